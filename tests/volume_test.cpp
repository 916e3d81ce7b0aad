// The volume layer: recognising disk images, walking MFS directories and
// HFS catalogs in their order with full paths, reading fragmented forks
// through mapped streams, and telling damage, on volumes that the volume
// builder makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "collections/collections.h"
#include "containers/containers.h"
#include "tests/run.h"
#include "tests/volume_builder.h"

namespace
{

// Where a walk reads its image from.
enum class From {
    kMemory,  // a memory stream, all at once
    kWindows, // a memory stream that hands out 7 bytes at a time
    kFile,    // a file
};

// What a walk over an image gave: how it was recognised, a line for each
// file ("PATH TYPE CREATOR DATA RSRC", with " damaged fork" when its forks
// could not be opened, " no path (WHY)" when its path could not be made)
// and a line for each volume that was damaged or refused, and the bytes of
// the forks it read.
struct Walk {
    int recognised = -1;
    std::string refused;
    std::vector<std::string> lines;
    std::map<std::string, std::pair<fx::Bytes, fx::Bytes>> forks;
    std::vector<std::string> overflow; // HFS files whose data fork needs
                                       // the extents overflow file
};

// Read the fork f to its length, and check that its stream ends there.
fx::Bytes
ReadFork(const Fork &f)
{
    fx::Bytes b;
    if (f.s == nullptr)
        return b;
    Sseek(f.s, f.start);
    for (std::int64_t i = 0; i < f.length; i++) {
        int c = Sgetc(f.s);
        if (c < 0)
            break;
        b += static_cast<char>(c);
    }
    EXPECT_EQ(Sgetc(f.s), -1) << "the fork's stream goes on past its length";
    EXPECT_EQ(Ssize(f.s, false), f.length);
    return b;
}

std::string
Shown(const VolumeFile &vf)
{
    return std::string(vf.path, static_cast<std::size_t>(vf.pathlen)) + " " +
           (vf.type[0] ? vf.type : "-") + " " +
           (vf.creator[0] ? vf.creator : "-") + " " +
           std::to_string(vf.datalength) + " " + std::to_string(vf.rsrclength);
}

// Walk the image of these bytes, found as the data fork that recognition
// gives, read as from says.
Walk
WalkImage(const fx::Bytes &bytes, From from = From::kMemory)
{
    static Stream s;
    static Image img;
    static VolumeFile vf;
    Walk w;
    if (from == From::kFile) {
        fx::Scratch dir;
        std::string path = dir.file("image", bytes);
        EXPECT_EQ(Sopen(&s, path.c_str()), kOpenOk);
    } else {
        Sopenmem(&s, reinterpret_cast<const unsigned char *>(bytes.data()),
                 bytes.size());
        if (from == From::kWindows)
            Swindow(&s, 7);
    }
    MacFile f;
    Recognise(&s, "volume-test-image", &f, kMbLoose);
    w.recognised = RecogniseImage(f.data, f.type, f.creator, &img);
    w.refused = img.refused;
    for (int steps = 0; w.recognised == kImageRead && steps < 10000; steps++) {
        int r = ImageNext(&img, &vf);
        if (r == kNextEnd)
            break;
        if (r == kNextDamaged) {
            w.lines.push_back(std::string("damaged ") +
                              (img.kind == kVolumeMFS ? "MFS" : "HFS") + " (" +
                              img.reason + ")");
            continue;
        }
        if (r == kNextRefused) {
            w.lines.push_back(std::string("refused ") + img.refused);
            continue;
        }
        if (r == kNextNoPath) {
            w.lines.push_back(Shown(vf) + " no path (" + img.reason + ")");
            continue;
        }
        MacFile m;
        if (!OpenVolumeFile(&img, &vf, &m)) {
            w.lines.push_back(Shown(vf) + " damaged fork");
            continue;
        }
        w.lines.push_back(Shown(vf));
        w.forks[std::string(vf.path)] = {ReadFork(m.data), ReadFork(m.rsrc)};
        std::int64_t three = std::int64_t(vf.data[1] + vf.data[3] + vf.data[5]);
        if (img.kind == kVolumeHFS && three * img.blocksize < vf.datalength)
            w.overflow.push_back(vf.path);
    }
    ReleaseFile(&f);
    Sclose(&s);
    return w;
}

// Text of n numbered lines, long enough to need many blocks.
fx::Bytes
Lines(int n)
{
    fx::Bytes b;
    for (int i = 0; i < n; i++)
        b += "line " + std::to_string(i) + "\r";
    return b;
}

// An HFS volume with folders three deep, an empty folder, a file with a
// resource fork, forks in nine and five pieces (the extents overflow file
// holds all but their first three), names with Macintosh characters, and
// enough files in one folder for a catalog of several leaves under an
// index.
fx::VolPlan
HfsPlan()
{
    fx::VolPlan plan;
    plan.name = "Test Disk";
    plan.files = {
        {"Read Me", "ttro", "ttxt", "Hello from the root\r", ""},
        {"Docs:Letter", "TEXT", "ttxt", "Dear Sir\r", "its resource fork"},
        {"Docs:Deep:Deeper:Note \xa5 caf\x8e", "TEXT", "ttxt", "deep\r", ""},
        {"Big", "TEXT", "ttxt", Lines(3000), "", 9},
        {"App", "APPL", "ttxt", "", std::string(3000, 'x'), 5},
    };
    for (int i = 0; i < 12; i++)
        plan.files.push_back({"Docs:File " + std::to_string(i), "TEXT", "ttxt",
                              "file " + std::to_string(i) + "\r", ""});
    plan.folders = {"Empty"};
    return plan;
}

// The files of HfsPlan in catalog order: folder by folder (the root,
// then the folders by their numbers), each folder's by name.
std::vector<std::string>
HfsOrder()
{
    std::vector<std::string> want = {
        "Test Disk:App APPL ttxt 0 3000",
        "Test Disk:Big TEXT ttxt 28890 0",
        "Test Disk:Read Me ttro ttxt 20 0",
    };
    for (const char *n :
         {"0", "1", "10", "11", "2", "3", "4", "5", "6", "7", "8", "9"})
        want.push_back(std::string("Test Disk:Docs:File ") + n + " TEXT ttxt " +
                       (n[1] ? "8" : "7") + " 0");
    want.push_back("Test Disk:Docs:Letter TEXT ttxt 9 17");
    want.push_back(
        "Test Disk:Docs:Deep:Deeper:Note \xa5 caf\x8e TEXT ttxt 5 0");
    return want;
}

// Check that every file of plan was read back with the bytes put there.
void
ExpectForks(const Walk &w, const fx::VolPlan &plan)
{
    for (const fx::VolFile &f : plan.files) {
        SCOPED_TRACE(f.path);
        auto at = w.forks.find(plan.name + ":" + f.path);
        ASSERT_NE(at, w.forks.end());
        EXPECT_EQ(at->second.first, f.data);
        EXPECT_EQ(at->second.second, f.rsrc);
    }
}

// An MFS volume: three files, one in several pieces, one with a resource
// fork, and a name with Macintosh characters.
fx::VolPlan
MfsPlan()
{
    fx::VolPlan plan;
    plan.name = "Write";
    plan.files = {
        {"Sample Memo", "WORD", "MACA", Lines(400), "a resource fork", 4},
        {"Caf\x8e \xa5 Notes", "TEXT", "ttxt", "Notes\r", ""},
        {"MacWrite", "APPL", "MACA", "", std::string(2500, 'c')},
    };
    return plan;
}

const std::vector<std::string> kMfsOrder = {
    "Write:Sample Memo WORD MACA 3490 15",
    "Write:Caf\x8e \xa5 Notes TEXT ttxt 6 0",
    "Write:MacWrite APPL MACA 0 2500",
};

// ----- Walks in order, with the forks read back

TEST(Volume, HfsCatalogInOrderWithItsForks)
{
    const fx::VolPlan plan = HfsPlan();
    const fx::BuiltVolume v = fx::hfs_volume(plan);
    ASSERT_GT(v.leaves.size(), 2u);
    for (From from : {From::kMemory, From::kWindows, From::kFile}) {
        SCOPED_TRACE(static_cast<int>(from));
        Walk w = WalkImage(v.bytes, from);
        EXPECT_EQ(w.recognised, kImageRead);
        EXPECT_EQ(w.lines, HfsOrder());
        ExpectForks(w, plan);
    }
}

// What the layout of the catalog may be: leaves numbered against their
// order, three index levels, the catalog in one piece or in four, a
// larger allocation block.
TEST(Volume, HfsLayouts)
{
    struct {
        const char *what;
        void (*change)(fx::VolPlan &);
    } cases[] = {
        {"leaves numbered backwards",
         [](fx::VolPlan &s) { s.reverseleaves = true; }},
        {"three index levels",
         [](fx::VolPlan &s) {
             s.leafrecords = 2;
             s.indexrecords = 2;
         }},
        {"catalog in one piece", [](fx::VolPlan &s) { s.catalogpieces = 1; }},
        {"catalog in four pieces", [](fx::VolPlan &s) { s.catalogpieces = 4; }},
        {"2048-byte allocation blocks",
         [](fx::VolPlan &s) { s.blocksize = 2048; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::VolPlan plan = HfsPlan();
        c.change(plan);
        Walk w = WalkImage(fx::hfs_volume(plan).bytes);
        EXPECT_EQ(w.recognised, kImageRead);
        EXPECT_EQ(w.lines, HfsOrder());
        ExpectForks(w, plan);
    }
}

TEST(Volume, MfsDirectoryInOrderWithItsForks)
{
    const fx::VolPlan plan = MfsPlan();
    const fx::BuiltVolume v = fx::mfs_volume(plan);
    for (From from : {From::kMemory, From::kWindows, From::kFile}) {
        SCOPED_TRACE(static_cast<int>(from));
        Walk w = WalkImage(v.bytes, from);
        EXPECT_EQ(w.recognised, kImageRead);
        EXPECT_EQ(w.lines, kMfsOrder);
        ExpectForks(w, plan);
    }
}

// A directory of many entries fills several blocks; each block's entries
// end where the next would not fit.
TEST(Volume, MfsDirectoryOfSeveralBlocks)
{
    fx::VolPlan plan;
    plan.name = "Many";
    std::vector<std::string> want;
    for (int i = 0; i < 40; i++) {
        std::string name =
            "A file with a long name, number " + std::to_string(i);
        plan.files.push_back({name, "TEXT", "ttxt", name + "\r", ""});
        want.push_back("Many:" + name + " TEXT ttxt " +
                       std::to_string(name.size() + 1) + " 0");
    }
    fx::BuiltVolume v = fx::mfs_volume(plan);
    ASSERT_GT(v.directory.size(), 4u);
    Walk w = WalkImage(v.bytes);
    EXPECT_EQ(w.lines, want);
    ExpectForks(w, plan);
}

// ----- Wrappings: Disk Copy 4.2, partition maps, MacBinary, BinHex

TEST(Volume, Wrappings)
{
    const fx::VolPlan hplan = HfsPlan(), mplan = MfsPlan();
    const fx::Bytes hfs = fx::hfs_volume(hplan).bytes;
    const fx::Bytes mfs = fx::mfs_volume(mplan).bytes;
    std::vector<std::string> both = HfsOrder();
    both.insert(both.end(), kMfsOrder.begin(), kMfsOrder.end());
    struct {
        const char *what;
        fx::Bytes bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"Disk Copy 4.2, HFS", fx::diskcopy42(hfs), HfsOrder()},
        {"Disk Copy 4.2 with tags, MFS", fx::diskcopy42(mfs, "Disk", 12 * 20),
         kMfsOrder},
        {"partition map: HFS, a ProDOS volume, MFS",
         fx::partitioned({{"Apple_HFS", "HFS", hfs},
                          {"Apple_PRODOS", "ProDOS", mfs},
                          {"apple_mfs", "MFS", mfs}}),
         both},
        {"Disk Copy 4.2 of a partitioned disk",
         fx::diskcopy42(fx::partitioned({{"Apple_HFS", "HFS", hfs}})),
         HfsOrder()},
        {"partition map of 2048-byte blocks: HFS, a ProDOS volume, MFS",
         fx::partitioned({{"Apple_HFS", "HFS", hfs},
                          {"Apple_PRODOS", "ProDOS", mfs},
                          {"Apple_MFS", "MFS", mfs}},
                         2048),
         both},
        {"Disk Copy 4.2 of a disk of 2048-byte blocks",
         fx::diskcopy42(fx::partitioned({{"Apple_HFS", "HFS", hfs}}, 2048)),
         HfsOrder()},
        {"partition map that says 2048, of 512-byte blocks",
         fx::partitioned({{"Apple_HFS", "HFS", hfs}}, 512, 2048), HfsOrder()},
        {"Disk Copy 4.2 with a name of 0 bytes", fx::diskcopy42(mfs, ""),
         kMfsOrder},
        {"MacBinary of a Disk Copy 4.2 image",
         fx::macbinary("dImg", fx::diskcopy42(mfs), "", "dCpy"), kMfsOrder},
        {"BinHex of a bare volume", fx::binhex("dImg", hfs, "rsrc", "dCpy"),
         HfsOrder()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (From from : {From::kMemory, From::kFile}) {
            Walk w = WalkImage(c.bytes, from);
            EXPECT_EQ(w.recognised, kImageRead);
            EXPECT_EQ(w.lines, c.lines);
        }
    }
}

// ----- Recognition: every check, and the near misses that are no image

// The big-endian word and long at offset at of b.
unsigned
Word(const fx::Bytes &b, std::size_t at)
{
    return static_cast<unsigned>(static_cast<unsigned char>(b[at]) << 8 |
                                 static_cast<unsigned char>(b[at + 1]));
}

std::uint32_t
Long(const fx::Bytes &b, std::size_t at)
{
    return std::uint32_t(Word(b, at)) << 16 | Word(b, at + 2);
}

// The bytes of a volume with the master directory block changed at
// offset (from its start) to value.
fx::Bytes
Mdb(const fx::Bytes &volume, std::size_t offset, const fx::Bytes &value)
{
    return fx::put(volume, 1024 + offset, value);
}

TEST(Volume, Recognition)
{
    const fx::Bytes hfs = fx::hfs_volume(HfsPlan()).bytes;
    const fx::Bytes mfs = fx::mfs_volume(MfsPlan()).bytes;
    fx::Bytes plus(8192, '\0');
    plus = fx::put(plus, 1024, "H+" + fx::be16(4));
    plus = fx::put(plus, 1024 + 0x28, fx::be32(4096));
    fx::Bytes koly = fx::Bytes("koly") + fx::be32(4) + fx::be32(512);
    koly.resize(512, '\0');
    fx::Bytes part = fx::partitioned({{"Apple_HFS", "HFS", hfs}});
    // The end of the catalog's last extent, the last allocation block it
    // may end on.
    unsigned catalog_end = 0;
    for (std::size_t i = 0; i < 3; i++) {
        std::size_t e = 1024 + 0x96 + 4 * i;
        catalog_end = std::max(catalog_end, Word(hfs, e) + Word(hfs, e + 2));
    }
    struct {
        const char *what;
        fx::Bytes bytes;
        int want;
        const char *refused;
    } cases[] = {
        // clang-format off
        {"HFS", hfs, kImageRead, ""},
        {"MFS", mfs, kImageRead, ""},
        {"HFS block size not a multiple of 512", Mdb(hfs, 0x14, fx::be32(1000)), kImageNone, ""},
        {"HFS block size 0", Mdb(hfs, 0x14, fx::be32(0)), kImageNone, ""},
        {"HFS of no allocation blocks", Mdb(hfs, 0x12, fx::be16(0)), kImageNone, ""},
        {"HFS name of 0 bytes", Mdb(hfs, 0x24, fx::bytes({0})), kImageNone, ""},
        {"HFS name of 28 bytes", Mdb(hfs, 0x24, fx::bytes({28})), kImageNone, ""},
        {"HFS name of 27 bytes", Mdb(hfs, 0x24, fx::bytes({27})), kImageRead, ""},
        {"HFS catalog of 0 bytes", Mdb(hfs, 0x92, fx::be32(0)), kImageNone, ""},
        {"HFS catalog extent past the blocks", Mdb(hfs, 0x98, fx::be16(0xFFF0)), kImageNone, ""},
        {"HFS extents file extent past the blocks", Mdb(hfs, 0x88, fx::be16(0xFFF0)), kImageNone, ""},
        {"HFS allocation area before the bitmap", Mdb(hfs, 0x1C, fx::be16(3)), kImageNone, ""},
        {"HFS bitmap at block 2", Mdb(hfs, 0x0E, fx::be16(2)), kImageNone, ""},
        {"HFS catalog that ends on the last allocation block", Mdb(hfs, 0x12, fx::be16(catalog_end)), kImageRead, ""},
        {"HFS catalog that ends past the last allocation block", Mdb(hfs, 0x12, fx::be16(catalog_end - 1)), kImageNone, ""},
        {"HFS wrapper of HFS Plus", Mdb(hfs, 0x7C, fx::be16(0x482B)), kImageRefused, "HFS Plus"},
        {"MFS block size not a multiple of 512", Mdb(mfs, 0x14, fx::be32(700)), kImageNone, ""},
        {"MFS of 641 allocation blocks", Mdb(mfs, 0x12, fx::be16(641)), kImageNone, ""},
        {"MFS of 640 allocation blocks", Mdb(mfs, 0x12, fx::be16(640)), kImageRead, ""},
        {"MFS directory in the map's blocks", Mdb(mfs, 0x0E, fx::be16(3)), kImageNone, ""},
        {"MFS directory of no blocks", Mdb(mfs, 0x10, fx::be16(0)), kImageNone, ""},
        {"MFS name of 0 bytes", Mdb(mfs, 0x24, fx::bytes({0})), kImageNone, ""},
        {"MFS allocation area at block 3", Mdb(mfs, 0x1C, fx::be16(3)), kImageNone, ""},
        {"HFS Plus", plus, kImageRefused, "HFS Plus"},
        {"HFS Plus of version 5", fx::put(plus, 1026, fx::be16(5)), kImageNone, ""},
        {"HFSX", fx::put(fx::put(plus, 1024, "HX"), 1026, fx::be16(5)), kImageRefused, "HFSX"},
        {"HFS Plus block size 0", fx::put(plus, 1024 + 0x28, fx::be32(0)), kImageNone, ""},
        {"UDIF trailer", fx::Bytes(4096, 'x') + koly, kImageRefused, "UDIF"},
        {"UDIF at the start", koly + fx::Bytes(4096, 'x'), kImageRefused, "UDIF"},
        {"UDIF trailer of another version", fx::Bytes(4096, 'x') + fx::put(koly, 4, fx::be32(3)), kImageNone, ""},
        {"UDIF trailer of another header size", fx::Bytes(4096, 'x') + fx::put(koly, 8, fx::be32(1024)), kImageNone, ""},
        {"raw UDIF of an HFS Plus volume", plus + koly, kImageRefused, "UDIF"},
        {"raw UDIF of an HFS volume, which is read", hfs + koly, kImageRead, ""},
        {"Disk Copy 4.2", fx::diskcopy42(hfs), kImageRead, ""},
        {"Disk Copy 4.2 of HFS Plus", fx::diskcopy42(plus), kImageRefused, "HFS Plus"},
        {"Disk Copy name of 0 bytes", fx::diskcopy42(hfs, ""), kImageRead, ""},
        {"Disk Copy name of 0 bytes, of no volume", fx::diskcopy42(fx::Bytes(8192, '\0'), ""), kImageNone, ""},
        {"Disk Copy data size 0", fx::put(fx::diskcopy42(hfs), 0x40, fx::be32(0)), kImageNone, ""},
        {"Disk Copy name of 64 bytes", fx::put(fx::diskcopy42(hfs), 0, fx::bytes({64})), kImageNone, ""},
        {"Disk Copy without 01 00", fx::put(fx::diskcopy42(hfs), 0x52, fx::be16(0x0101)), kImageNone, ""},
        {"Disk Copy data size not a multiple of 512", fx::put(fx::diskcopy42(hfs), 0x40, fx::be32(1000)), kImageNone, ""},
        {"Disk Copy tag size not a multiple of 12", fx::put(fx::diskcopy42(hfs), 0x44, fx::be32(10)), kImageNone, ""},
        {"Disk Copy of no volume", fx::diskcopy42(fx::Bytes(8192, '\0')), kImageNone, ""},
        {"partition map", part, kImageRead, ""},
        {"partition map without PM", fx::put(part, 512, "XM"), kImageNone, ""},
        {"partition map entry padding not 0", fx::put(part, 514, fx::be16(1)), kImageNone, ""},
        {"partition map of no entries", fx::put(part, 516, fx::be32(0)), kImageNone, ""},
        {"partition map of more entries than blocks", fx::put(part, 516, fx::be32(0x100000)), kImageNone, ""},
        {"partition map of device blocks of 0 bytes", fx::put(part, 2, fx::be16(0)), kImageNone, ""},
        {"partition map of 2048-byte blocks", fx::partitioned({{"Apple_HFS", "HFS", hfs}}, 2048), kImageRead, ""},
        {"partition map of 2048-byte blocks that says 1024", fx::partitioned({{"Apple_HFS", "HFS", hfs}}, 2048, 1024), kImageNone, ""},
        {"partition map of 2048-byte blocks of more entries than blocks", fx::put(fx::partitioned({{"Apple_HFS", "HFS", hfs}}, 2048), 2048 + 4, fx::be32(0x1000)), kImageNone, ""},
        {"text that begins ER and has PM at 512", fx::put(fx::Bytes(4096, 'E'), 512, "PM  "), kImageNone, ""},
        {"NDIF", fx::macbinary("rohd", fx::Bytes(4096, 'n'), "", "ddsk"), kImageRefused, "NDIF"},
        {"NDIF of a few bytes", fx::macbinary("dimg", "n", "", "ddsk"), kImageRefused, "NDIF"},
        {"NDIF that is a plain volume", fx::macbinary("hdro", hfs, "", "ddsk"), kImageRead, ""},
        {"NDIF's type by another creator", fx::macbinary("rohd", fx::Bytes(4096, 'n'), "", "dCpy"), kImageNone, ""},
        {"a file of 1023 bytes", fx::Bytes(1023, '\0'), kImageNone, ""},
        {"bare text", Lines(1000), kImageNone, ""},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Walk w = WalkImage(c.bytes);
        EXPECT_EQ(w.recognised, c.want);
        EXPECT_EQ(w.refused, c.refused);
    }
}

// A small file is settled with one read at most: a regular file is known
// to be too short for an image, and only its first bytes are looked at
// for the mark of an archive.
TEST(Volume, SmallFileIsNotRead)
{
    static Stream s;
    static Image img;
    fx::Scratch dir;
    std::string path = dir.file("small", fx::Bytes(1000, '\0'));
    ASSERT_EQ(Sopen(&s, path.c_str()), kOpenOk);
    EXPECT_EQ(RecogniseImage(Fork{&s, 0, kUnknownLength}, "", "", &img),
              kImageNone);
    EXPECT_LE(s.reads, 1);
    Sclose(&s);
}

// A partitioned disk with an HFS Plus volume among others: that one is
// refused, the others are walked.
TEST(Volume, PartitionOfARefusedKind)
{
    fx::Bytes plus(8192, '\0');
    plus = fx::put(plus, 1024,
                   "H+" + fx::be16(4) + fx::Bytes(0x24, '\0') + fx::be32(4096));
    Walk w = WalkImage(fx::partitioned(
        {{"Apple_HFS", "Plus", plus},
         {"Apple_MFS", "MFS", fx::mfs_volume(MfsPlan()).bytes}}));
    std::vector<std::string> want = {"refused HFS Plus"};
    want.insert(want.end(), kMfsOrder.begin(), kMfsOrder.end());
    EXPECT_EQ(w.lines, want);
    w = WalkImage(fx::partitioned({{"Apple_HFS", "Plus", plus}}, 2048));
    EXPECT_EQ(w.lines, std::vector<std::string>{"refused HFS Plus"});
}

// The entry of the partition map at index i (its own entry is 0), in a
// map of 512-byte blocks.
std::size_t
MapEntryAt(std::size_t i)
{
    return 512 * (1 + i);
}

// Partitions whose type only begins as a volume's does are passed over;
// so are partitions that start where a volume already met starts, which
// would walk the same volume again and again.
TEST(Volume, PartitionsPassedOver)
{
    const fx::Bytes hfs = fx::hfs_volume(HfsPlan()).bytes;
    const fx::Bytes mfs = fx::mfs_volume(MfsPlan()).bytes;
    Walk w = WalkImage(fx::partitioned({{"Apple_", "A", hfs},
                                        {"Apple_HF", "B", hfs},
                                        {"Apple_MFS", "C", mfs}}));
    EXPECT_EQ(w.lines, kMfsOrder);

    fx::Bytes plus(8192, '\0');
    plus = fx::put(plus, 1024,
                   "H+" + fx::be16(4) + fx::Bytes(0x24, '\0') + fx::be32(4096));
    fx::Bytes disk = fx::partitioned({{"Apple_HFS", "HFS", hfs},
                                      {"Apple_MFS", "MFS", mfs},
                                      {"Apple_HFS", "Plus", plus},
                                      {"Apple_HFS", "Again", hfs},
                                      {"Apple_MFS", "Again", mfs},
                                      {"Apple_HFS", "Again", plus}});
    for (std::size_t i = 4; i <= 6; i++)
        disk = fx::put(disk, MapEntryAt(i) + 8,
                       disk.substr(MapEntryAt(i - 3) + 8, 4));
    std::vector<std::string> want = HfsOrder();
    want.insert(want.end(), kMfsOrder.begin(), kMfsOrder.end());
    want.push_back("refused HFS Plus");
    EXPECT_EQ(WalkImage(disk).lines, want);
    // Every entry at the one volume.
    std::vector<fx::Partition> parts = {{"Apple_MFS", "MFS", mfs}};
    parts.resize(300, {"Apple_MFS", "Again", fx::Bytes(512, '\0')});
    fx::Bytes same = fx::partitioned(parts);
    for (std::size_t i = 2; i <= parts.size(); i++)
        same =
            fx::put(same, MapEntryAt(i) + 8, same.substr(MapEntryAt(1) + 8, 4));
    EXPECT_EQ(WalkImage(same).lines, kMfsOrder);
}

// ----- Names

TEST(Volume, NamesCompareAsHfsComparesThem)
{
    struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"Read Me", "read me", true},
        {"Read Me", "Read Me ", false},
        {"Caf\x8e", "CAF\x83", true},           // é and É
        {"\x8a\x9a\x9f", "\x80\x85\x86", true}, // ä ö ü and Ä Ö Ü
        {"\xbe\xbf\xcf", "\xae\xaf\xce", true}, // æ ø œ and Æ Ø Œ
        {"\x88\x8b\x9b", "\xcb\xcc\xcd", true}, // à ã õ and À Ã Õ
        {"Caf\x8e", "Cafe", false},             // an accent is not a case
        {"\xa5", "*", false},
        {"", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(MacNamesEqual(reinterpret_cast<const unsigned char *>(c.a),
                                static_cast<int>(std::strlen(c.a)),
                                reinterpret_cast<const unsigned char *>(c.b),
                                static_cast<int>(std::strlen(c.b))),
                  c.same);
    }
}

// ----- Images that hfsutils made

// Whether every one of the commands is on the path.
bool
Installed(const std::vector<std::string> &commands)
{
    for (const std::string &c : commands)
        if (fx::shell("command -v " + c + " >/dev/null").status != 0)
            return false;
    return true;
}

fx::Bytes
Slurp(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    fx::Bytes b;
    if (f == nullptr)
        return b;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.append(buf, n);
    std::fclose(f);
    return b;
}

// An 800K volume that hformat made, with folders that hmkdir made and
// files that hcopy put there: one with both forks, a name with a
// Macintosh character, and a file written when only scattered single
// blocks were free, so that its data fork lies in more than three pieces
// and the extents overflow file holds the rest.
TEST(Volume, ImageThatHfsutilsMade)
{
    if (!Installed({"hformat", "hmount", "hmkdir", "hcopy", "hattrib", "hdel",
                    "hvol", "humount"}))
        GTEST_SKIP() << "hfsutils is not installed";
    fx::Scratch dir;
    const fx::Bytes readme = "Read me first.\r\rThen the letters.\r";
    const fx::Bytes letter = "Dear John,\r" + Lines(20);
    const fx::Bytes rsrc = "a resource fork of a few bytes";
    const fx::Bytes one(512, 'o');
    dir.file("readme", readme);
    dir.file("letter.bin",
             fx::macbinary2({"Dear John", "TEXT", "ttxt", 0, 0}, letter, rsrc));
    dir.file("note", "Caf\x8e notes\r");
    dir.file("one", one);
    // hfsutils keeps the volume it has mounted in ~/.hcwd.
    fx::Run made = fx::shell(
        R"sh(set -e
        cd "$1"
        export HOME="$1"
        dd if=/dev/zero of=disk.hfs bs=1k count=800 2>/dev/null
        hformat -l "Tool Disk" disk.hfs >/dev/null
        hmount disk.hfs >/dev/null
        hmkdir :Letters
        hmkdir :Letters:Old
        hcopy -r readme ":Read Me"
        hattrib -t ttro -c ttxt ":Read Me"
        hcopy -m letter.bin ":Letters:Dear John"
        hcopy -r note ":Letters:Caf"$'\x8e'
        for i in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20; do
          hcopy -r one ":x$i"
        done
        free() { hvol | sed -n 's/^Volume has \([0-9]*\) bytes free$/\1/p'; }
        head -c $(( $(free) - 4 * 512 )) /dev/zero >filler
        hcopy -r filler :zfiller
        for i in 02 04 06 08 10 12 14 16 18 20; do hdel ":x$i"; done
        awk 'BEGIN { for (i = 0; i < 2000; i++) printf "Line %d of the big letter\r", i }' |
          head -c $(free) >big
        hcopy -r big ":Letters:Old:Big Letter"
        hattrib -t TEXT -c ttxt ":Letters:Old:Big Letter"
        humount >/dev/null
        )sh",
        {dir.path()});
    ASSERT_EQ(made.status, 0) << made.err;
    const fx::Bytes big = Slurp(dir.path() + "/big");
    const fx::Bytes filler = Slurp(dir.path() + "/filler");
    ASSERT_GT(big.size(), 4 * 512u);

    Walk w = WalkImage(Slurp(dir.path() + "/disk.hfs"), From::kFile);
    std::vector<std::string> want = {"Tool Disk:Read Me ttro ttxt 34 0"};
    for (const char *n :
         {"01", "03", "05", "07", "09", "11", "13", "15", "17", "19"})
        want.push_back(std::string("Tool Disk:x") + n + " - UNIX 512 0");
    want.push_back("Tool Disk:zfiller - UNIX " + std::to_string(filler.size()) +
                   " 0");
    want.push_back("Tool Disk:Letters:Caf\x8e - UNIX 11 0");
    want.push_back("Tool Disk:Letters:Dear John TEXT ttxt " +
                   std::to_string(letter.size()) + " " +
                   std::to_string(rsrc.size()));
    want.push_back("Tool Disk:Letters:Old:Big Letter TEXT ttxt " +
                   std::to_string(big.size()) + " 0");
    EXPECT_EQ(w.lines, want);
    EXPECT_EQ(w.overflow,
              std::vector<std::string>{"Tool Disk:Letters:Old:Big Letter"});
    EXPECT_TRUE(w.forks["Tool Disk:Letters:Old:Big Letter"].first == big);
    EXPECT_TRUE(w.forks["Tool Disk:Letters:Dear John"] ==
                std::make_pair(letter, rsrc));
    EXPECT_TRUE(w.forks["Tool Disk:Read Me"].first == readme);
}

// ----- Damage: the volume's walk ends with its reason, or one file's
// fork is damaged and the others are still given

// Where record i of the node at offset node begins.
std::size_t
RecordAt(const fx::Bytes &b, std::size_t node, int i)
{
    return node + Word(b, node + 510 - 2 * static_cast<std::size_t>(i));
}

// Where the bytes of needle first stand in b.
std::size_t
Find(const fx::Bytes &b, const fx::Bytes &needle)
{
    std::size_t at = b.find(needle);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? 0 : at;
}

// Where the data of the catalog record of name in folder parent begin.
std::size_t
CatalogData(const fx::Bytes &b, std::uint32_t parent, const std::string &name)
{
    fx::Bytes key = fx::vb::catkey(parent, name, parent == 2 && name.empty());
    return Find(b, key) + key.size();
}

// The files that the leaves before leaf k hold, in catalog order.
std::vector<std::string>
FilesBefore(const fx::BuiltVolume &v, std::size_t k)
{
    std::size_t files = 0;
    for (std::size_t i = 0; i < k; i++) {
        std::size_t node = v.catalog[v.leaves[i]];
        for (unsigned r = 0; r < Word(v.bytes, node + 10); r++) {
            std::size_t rec = RecordAt(v.bytes, node, static_cast<int>(r));
            std::size_t key = static_cast<unsigned char>(v.bytes[rec]);
            files += v.bytes[rec + ((key + 2) & ~std::size_t(1))] == 2;
        }
    }
    std::vector<std::string> want = HfsOrder();
    want.resize(files);
    return want;
}

// HfsOrder with the file at path marked as having a damaged fork, its
// line first made what is given when that is not empty.
std::vector<std::string>
ForkDamaged(const std::string &path, const std::string &line = "")
{
    std::vector<std::string> want = HfsOrder();
    for (std::string &l : want)
        if (l.compare(0, path.size() + 1, path + " ") == 0)
            l = (line.empty() ? l : line) + " damaged fork";
    return want;
}

std::vector<std::string>
Then(std::vector<std::string> lines, const std::string &last)
{
    lines.push_back(last);
    return lines;
}

TEST(Volume, DamagedHfs)
{
    const fx::BuiltVolume v = fx::hfs_volume(HfsPlan());
    const fx::Bytes &b = v.bytes;
    const std::size_t header = v.catalog[0];
    const std::size_t first = v.catalog[v.leaves[0]];
    const std::size_t second = v.catalog[v.leaves[1]];
    const std::size_t last = v.catalog[v.leaves.back()];
    const std::size_t root = v.catalog[v.root];
    const std::uint32_t docs = v.id.at("Docs"), deep = v.id.at("Docs:Deep"),
                        deeper = v.id.at("Docs:Deep:Deeper");
    const std::size_t big = CatalogData(b, 2, "Big");
    const std::size_t readme = CatalogData(b, 2, "Read Me");
    const std::size_t letter = CatalogData(b, docs, "Letter");
    // Every child of the root index node out of range.
    fx::Bytes orphans = b;
    for (unsigned r = 0; r < Word(b, root + 10); r++)
        orphans = fx::put(orphans, RecordAt(b, root, static_cast<int>(r)) + 38,
                          fx::be32(999));
    // The threads of two folders that name each other as parent.
    fx::Bytes loop =
        fx::put(b, CatalogData(b, deep, "") + 10, fx::be32(deeper));
    loop = fx::put(loop, CatalogData(b, deeper, "") + 10, fx::be32(deep));
    const std::vector<std::string> all = HfsOrder();
    const std::vector<std::string> root_files(all.begin(), all.begin() + 3);
    const std::uint32_t nodes = Long(b, header + 0x24);
    // Record offsets of the second leaf: R records, the free space at
    // offset[R].
    const unsigned records = Word(b, second + 10);
    auto offset = [&](unsigned i) { return second + 510 - 2 * i; };
    // The second leaf's last record made to start where free space does,
    // so that it has no bytes: two equal offsets.
    const fx::Bytes equal =
        fx::put(b, offset(records - 1), b.substr(offset(records), 2));
    // The free space at the start of the offsets, and one word into them.
    const unsigned table = 512 - 2 * (records + 1);
    // The first leaf's last record, a folder's, cut to its key.
    const unsigned firsts = Word(b, first + 10);
    const std::size_t lastrec =
        RecordAt(b, first, static_cast<int>(firsts - 1));
    const unsigned lastkey = static_cast<unsigned char>(b[lastrec]);
    const std::size_t lastdata = lastrec + ((lastkey + 2) & ~1u);
    const fx::Bytes allkey =
        fx::put(b, first + 510 - 2 * firsts, fx::be16(lastdata - first));
    // Big's key a byte shorter than its name needs.
    const std::size_t bigkey = Find(b, fx::vb::catkey(2, "Big"));
    // Big's second extent the same blocks as its first.
    const fx::Bytes twice = fx::put(b, big + 0x4A + 4, b.substr(big + 0x4A, 2));
    // Read Me two blocks long, its second extent the block before its first
    // and the first again, which its length does not reach.
    fx::Bytes unneeded = fx::put(b, readme + 0x1A, fx::be32(600));
    unneeded = fx::put(unneeded, readme + 0x4A + 4,
                       fx::be16(Word(b, readme + 0x4A) - 1) + fx::be16(2));
    std::vector<std::string> readme600 = all;
    readme600[2] = "Test Disk:Read Me ttro ttxt 600 0";
    // App's resource fork extents record, the last of the extents leaf, cut
    // by 2 bytes.
    const std::size_t extleaf = v.extents[1];
    const unsigned extrecords = Word(b, extleaf + 10);
    const std::size_t apprec =
        Find(b, fx::bytes({7, 0xFF}) + fx::be32(v.id.at("App")));
    const fx::Bytes shortext =
        fx::put(b, extleaf + 510 - 2 * extrecords,
                fx::be16(Word(b, extleaf + 510 - 2 * extrecords) - 2));
    // The catalog's second extent the same blocks as its first.
    const fx::Bytes cattwice = Mdb(b, 0x96 + 4, b.substr(1024 + 0x96, 2));
    struct {
        const char *what;
        fx::Bytes bytes;
        std::vector<std::string> lines;
    } cases[] = {
        // clang-format off
        // The header node and the tree files.
        {"more nodes than the catalog file holds", fx::put(b, header + 0x24, fx::be32(4096)), {"damaged HFS (bad header node)"}},
        {"nodes of 1024 bytes", fx::put(b, header + 0x20, fx::be16(1024)), {"damaged HFS (bad header node)"}},
        {"a header node of 2 records", fx::put(b, header + 10, fx::be16(2)), {"damaged HFS (bad header node)"}},
        {"a tree 9 levels deep", fx::put(b, header + 0x0E, fx::be16(9)), {"damaged HFS (bad header node)"}},
        {"the root out of range", fx::put(b, header + 0x10, fx::be32(999)), {"damaged HFS (node number out of range)"}},
        {"the first leaf out of range", fx::put(b, header + 0x18, fx::be32(999)), {"damaged HFS (node number out of range)"}},
        {"the first leaf no leaf", fx::put(b, header + 0x18, fx::be32(v.root)), {"damaged HFS (node of the wrong kind)"}},
        {"extents tree header of the wrong kind", fx::put(b, v.extents[0] + 8, fx::bytes({0xFF})), {"damaged HFS (node of the wrong kind)"}},
        {"catalog longer than its extents", fx::put(b, 1024 + 0x92, fx::be32(Long(b, 1024 + 0x92) + 4096)), {"damaged HFS (fork extents missing)"}},
        // The leaves and their links.
        {"leaf links that loop", fx::put(b, last, fx::be32(v.leaves[0])), Then(all, "damaged HFS (B-tree links loop)")},
        {"a leaf that links to itself", fx::put(b, first, fx::be32(v.leaves[0])), Then(FilesBefore(v, 1), "damaged HFS (B-tree links loop)")},
        {"a leaf link out of range", fx::put(b, first, fx::be32(999)), Then(FilesBefore(v, 1), "damaged HFS (node number out of range)")},
        {"a leaf link equal to the node count", fx::put(b, first, fx::be32(nodes)), Then(FilesBefore(v, 1), "damaged HFS (node number out of range)")},
        {"a leaf of the wrong kind", fx::put(b, second + 8, fx::bytes({0})), Then(FilesBefore(v, 1), "damaged HFS (node of the wrong kind)")},
        {"a leaf of the wrong height", fx::put(b, second + 9, fx::bytes({2})), Then(FilesBefore(v, 1), "damaged HFS (node of the wrong kind)")},
        {"a leaf of 36 records", fx::put(b, second + 10, fx::be16(36)), Then(FilesBefore(v, 1), "damaged HFS (too many records in a node)")},
        {"record offsets that fall", fx::put(b, second + 508, fx::be16(14)), Then(FilesBefore(v, 1), "damaged HFS (record overruns its node)")},
        {"a first record not at 14", fx::put(b, second + 510, fx::be16(16)), Then(FilesBefore(v, 1), "damaged HFS (record overruns its node)")},
        {"free space among the offsets", fx::put(b, second + 510 - 2 * Word(b, second + 10), fx::be16(505)), Then(FilesBefore(v, 1), "damaged HFS (record overruns its node)")},
        {"two equal record offsets", equal, Then(FilesBefore(v, 1), "damaged HFS (record overruns its node)")},
        {"free space up to the offsets", fx::put(b, offset(records), fx::be16(table)), all},
        {"free space one word into the offsets", fx::put(b, offset(records), fx::be16(table + 2)), Then(FilesBefore(v, 1), "damaged HFS (record overruns its node)")},
        {"a record that is all key", allkey, Then(FilesBefore(v, 1), "damaged HFS (record overruns its node)")},
        {"a key shorter than its name", fx::put(b, bigkey, fx::bytes({8})), Then({all[0]}, "damaged HFS (record overruns its node)")},
        {"a key longer than 37", fx::put(b, RecordAt(b, second, 0), fx::bytes({38})), Then(FilesBefore(v, 1), "damaged HFS (record overruns its node)")},
        // The index, threads and folders that a path climbs through.
        {"index children out of range", orphans, Then(root_files, "damaged HFS (node number out of range)")},
        {"a folder thread missing", fx::put(b, CatalogData(b, docs, "") - 6, fx::be32(docs + 1000)), Then(root_files, "damaged HFS (folder thread missing)")},
        {"the first file in folder 0", fx::put(b, Find(b, fx::vb::catkey(2, "App")) + 2, fx::be32(0)), {"damaged HFS (folder thread missing)"}},
        {"a folder thread of another kind", fx::put(b, CatalogData(b, docs, ""), fx::bytes({4})), Then(root_files, "damaged HFS (bad folder thread)")},
        {"a folder thread with a name of 32", fx::put(b, CatalogData(b, docs, "") + 14, fx::bytes({32})), Then(root_files, "damaged HFS (bad folder thread)")},
        {"folders that are each other's parent", loop, Then(std::vector<std::string>(all.begin(), all.end() - 1), "Test Disk:\xc9:Note \xa5 caf\x8e TEXT ttxt 5 0 no path (folders in a loop)")},
        // One file's forks.
        {"an extent outside the volume", fx::put(b, big + 0x4A, fx::be16(v.blocks - 1)), ForkDamaged("Test Disk:Big")},
        {"an extents record missing", fx::put(b, Find(b, fx::bytes({7, 0}) + fx::be32(v.id.at("Big"))) + 6, fx::be16(1)), ForkDamaged("Test Disk:Big")},
        {"an extents record of no blocks", fx::put(b, Find(b, fx::bytes({7, 0}) + fx::be32(v.id.at("Big"))) + 8, fx::Bytes(12, '\0')), ForkDamaged("Test Disk:Big")},
        {"data longer than its extents", fx::put(b, readme + 0x1A, fx::be32(5000)), ForkDamaged("Test Disk:Read Me", "Test Disk:Read Me ttro ttxt 5000 0")},
        {"data longer than the volume", fx::put(b, readme + 0x1A, fx::be32(0x7FFFFFFF)), ForkDamaged("Test Disk:Read Me", "Test Disk:Read Me ttro ttxt 2147483647 0")},
        {"a first extent of 0 blocks", fx::put(b, letter + 0x4C, fx::be16(0)), ForkDamaged("Test Disk:Docs:Letter")},
        {"a resource fork outside the volume", fx::put(b, letter + 0x56, fx::be16(0xFFFF)), ForkDamaged("Test Disk:Docs:Letter")},
        {"extents that name a block twice", twice, ForkDamaged("Test Disk:Big")},
        {"an extent past the length that names a block again", unneeded, readme600},
        {"an extents record 2 bytes short", apprec > extleaf ? shortext : b, ForkDamaged("Test Disk:App")},
        {"catalog extents that name a block twice", cattwice, {"damaged HFS (blocks used twice)"}},
        // clang-format on
    };
    // What the cases rely on.
    ASSERT_EQ(b[lastdata], 1) << "the first leaf ends with a folder";
    ASSERT_EQ(b[bigkey], 9) << "Big's key: 6 bytes and the name's 3";
    ASSERT_GT(apprec, extleaf);
    ASSERT_EQ(RecordAt(b, extleaf, static_cast<int>(extrecords - 1)), apprec);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Walk w = WalkImage(c.bytes);
        EXPECT_EQ(w.recognised, kImageRead);
        EXPECT_EQ(w.lines, c.lines);
    }
}

// Leaves padded with deleted records (a key length of 0) to the most
// records that fit in a node, and to one more.
TEST(Volume, HfsLeafOfTheMostRecords)
{
    fx::VolPlan plan = HfsPlan();
    plan.leafrecords = 2;
    const fx::BuiltVolume v = fx::hfs_volume(plan);
    for (unsigned most : {35u, 36u}) {
        SCOPED_TRACE(most);
        fx::Bytes b = v.bytes;
        const std::size_t leaf = v.catalog[v.leaves[1]];
        const unsigned records = Word(b, leaf + 10);
        unsigned at = Word(b, leaf + 510 - 2 * records);
        for (unsigned i = records; i <= most; i++, at += 2)
            b = fx::put(b, leaf + 510 - 2 * i, fx::be16(at));
        ASSERT_LE(at - 2, 512 - 2 * (most + 1));
        b = fx::put(b, leaf + 10, fx::be16(most));
        Walk w = WalkImage(b);
        EXPECT_EQ(w.lines, most == 35 ? HfsOrder()
                                      : Then(FilesBefore(v, 1),
                                             "damaged HFS (too many records "
                                             "in a node)"));
    }
}

// An extents tree of two levels, its leaves of two records, with
// overflow records for both forks of one file: every record that a fork
// looks up is the first of its leaf, whose key the index holds.
TEST(Volume, HfsExtentsTreeOfTwoLevels)
{
    fx::VolPlan plan = HfsPlan();
    plan.extentsleafrecords = 2;
    plan.files.push_back(
        {"Both", "TEXT", "ttxt", Lines(500), std::string(4000, 'r'), 7});
    const fx::BuiltVolume v = fx::hfs_volume(plan);
    ASSERT_EQ(Word(v.bytes, v.extents[0] + 0x0E), 2u);
    std::vector<std::string> want = HfsOrder();
    want.insert(want.begin() + 2, "Test Disk:Both TEXT ttxt 4390 4000");
    Walk w = WalkImage(v.bytes);
    EXPECT_EQ(w.lines, want);
    ExpectForks(w, plan);
}

// A path that cannot be made is the fault of the file in that folder: a
// folder deeper than a path holds, or one that is its own ancestor. The
// walk goes on with the next file. As deep as a path holds, with names
// of 31 characters in a volume of 27, is read.
TEST(Volume, HfsPathsTooDeepOrInALoop)
{
    auto deep = [](int depth, const std::string &folder) {
        std::string path;
        for (int i = 0; i < depth; i++)
            path += folder + ":";
        return path;
    };
    const std::string name31(31, 'n'), folder31(31, 'f');
    struct {
        const char *what;
        int depth;
        std::string folder, name;
        bool made;
    } cases[] = {
        {"101 folders deep", 101, "F", "Deep", true},
        {"105 folders deep", 105, "F", "Deep", true},
        {"the deepest, of the longest names", kMaxDepth, folder31, name31,
         true},
        {"one deeper than a path holds", kMaxDepth + 1, "F", "Deep", false},
        {"one deeper, of the longest names", kMaxDepth + 1, folder31, name31,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::VolPlan plan;
        plan.name = std::string(27, 'V');
        plan.files = {
            {"First", "TEXT", "ttxt", "first\r", ""},
            {deep(c.depth, c.folder) + c.name, "TEXT", "ttxt", "deep\r", ""},
            {"Later:Last", "TEXT", "ttxt", "last\r", ""}};
        const fx::BuiltVolume v = fx::hfs_volume(plan);
        Walk w = WalkImage(v.bytes);
        std::vector<std::string> want = {plan.name + ":First TEXT ttxt 6 0"};
        if (c.made)
            want.push_back(plan.name + ":" + plan.files[1].path +
                           " TEXT ttxt 5 0");
        else
            want.push_back(plan.name + ":\xc9:" + c.name +
                           " TEXT ttxt 5 0 no path (folders nested too deep)");
        want.push_back(plan.name + ":Later:Last TEXT ttxt 5 0");
        EXPECT_EQ(w.lines, want);
        if (c.made && c.folder == folder31) {
            // The volume's name, the folders, the name: 4091 bytes.
            EXPECT_EQ(want[1].size() - 14,
                      27 + 32 * static_cast<std::size_t>(kMaxDepth) + 32);
        }
    }

    // A folder whose thread names itself as its parent; and one that names
    // the folder below it, which names it in turn.
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = {{"A:One", "TEXT", "ttxt", "one\r", ""},
                  {"A:Also", "TEXT", "ttxt", "also\r", ""},
                  {"A:B:Two", "TEXT", "ttxt", "two\r", ""},
                  {"A:B:C:Three", "TEXT", "ttxt", "three\r", ""},
                  {"Later:Last", "TEXT", "ttxt", "last\r", ""}};
    const fx::BuiltVolume v = fx::hfs_volume(plan);
    const std::uint32_t a = v.id.at("A"), bb = v.id.at("A:B");
    fx::Bytes self =
        fx::put(v.bytes, CatalogData(v.bytes, bb, "") + 10, fx::be32(bb));
    fx::Bytes below =
        fx::put(v.bytes, CatalogData(v.bytes, a, "") + 10, fx::be32(bb));
    const std::string loop = " TEXT ttxt 4 0 no path (folders in a loop)";
    EXPECT_EQ(WalkImage(self).lines,
              (std::vector<std::string>{
                  "Disk:A:Also TEXT ttxt 5 0", "Disk:A:One TEXT ttxt 4 0",
                  "Disk:\xc9:Two" + loop,
                  "Disk:\xc9:Three TEXT ttxt 6 0 no path (folders in a loop)",
                  "Disk:Later:Last TEXT ttxt 5 0"}));
    EXPECT_EQ(WalkImage(below).lines,
              (std::vector<std::string>{
                  "Disk:\xc9:Also TEXT ttxt 5 0 no path (folders in a loop)",
                  "Disk:\xc9:One" + loop, "Disk:\xc9:Two" + loop,
                  "Disk:\xc9:Three TEXT ttxt 6 0 no path (folders in a loop)",
                  "Disk:Later:Last TEXT ttxt 5 0"}));
}

// Set MFS allocation block k's map entry in the volume b to value.
fx::Bytes
MapEntry(fx::Bytes b, std::uint32_t k, unsigned value)
{
    std::size_t at = 1024 + 64 + (k - 2) / 2 * 3;
    unsigned char *p = reinterpret_cast<unsigned char *>(&b[at]);
    if ((k - 2) % 2 == 0) {
        p[0] = static_cast<unsigned char>(value >> 4);
        p[1] = static_cast<unsigned char>((p[1] & 0x0F) | (value & 0x0F) << 4);
    } else {
        p[1] = static_cast<unsigned char>((p[1] & 0xF0) | value >> 8);
        p[2] = static_cast<unsigned char>(value & 0xFF);
    }
    return b;
}

TEST(Volume, DamagedMfs)
{
    const fx::BuiltVolume v = fx::mfs_volume(MfsPlan());
    const fx::Bytes &b = v.bytes;
    const std::size_t memo = v.entry.at("Sample Memo");
    const std::uint32_t start = Word(b, memo + 0x16);
    std::vector<std::string> memo_damaged = kMfsOrder;
    memo_damaged[0] += " damaged fork";
    std::vector<std::string> memo_long = memo_damaged;
    memo_long[0] = "Write:Sample Memo WORD MACA 1048576 15 damaged fork";
    struct {
        const char *what;
        fx::Bytes bytes;
        std::vector<std::string> lines;
    } cases[] = {
        // clang-format off
        {"a chain that loops", MapEntry(b, start, start), memo_damaged},
        {"a chain that leaves the volume", MapEntry(b, start, v.blocks + 2), memo_damaged},
        {"a chain that goes to block 0", MapEntry(b, start, 0), memo_damaged},
        {"a chain that ends too soon", MapEntry(b, start, 1), memo_damaged},
        {"a fork that starts at block 0", fx::put(b, memo + 0x16, fx::be16(0)), memo_damaged},
        {"a fork longer than the volume", fx::put(b, memo + 0x18, fx::be32(0x100000)), memo_long},
        {"a resource fork that starts past the volume", fx::put(b, memo + 0x20, fx::be16(0x800)), memo_damaged},
        {"a directory past the end of the image", fx::put(b, 1024 + 0x10, fx::be16(4000)), {"damaged MFS (cut short)"}},
        // The chain's last block one past the last, in an image that goes on.
        {"a chain to the block one past the last", MapEntry(b, start + 4, v.blocks + 2) + fx::Bytes(4096, 'x'), memo_damaged},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Walk w = WalkImage(c.bytes);
        EXPECT_EQ(w.recognised, kImageRead);
        EXPECT_EQ(w.lines, c.lines);
    }
}

// An odd number of allocation blocks: the last one's map entry is the
// first half of the map's last three bytes. A fork that begins in that
// block and goes on elsewhere is read through it.
TEST(Volume, MfsForkInTheLastOfAnOddCount)
{
    fx::VolPlan plan = MfsPlan();
    plan.spare = 9;
    const fx::BuiltVolume v = fx::mfs_volume(plan);
    ASSERT_EQ(v.blocks % 2, 1u);
    const std::size_t memo = v.entry.at("Sample Memo");
    const std::uint32_t start = Word(v.bytes, memo + 0x16);
    const std::uint32_t last = v.blocks + 1;
    // The memo's first block moved to the last one, which leads on to the
    // memo's second block.
    fx::Bytes b = fx::put(v.bytes, memo + 0x16, fx::be16(last));
    b = fx::put(b, v.abstart + (last - 2) * std::size_t(v.blocksize),
                b.substr(v.abstart + (start - 2) * std::size_t(v.blocksize),
                         v.blocksize));
    b = MapEntry(MapEntry(b, last, start + 2), start, 0);
    Walk w = WalkImage(b);
    EXPECT_EQ(w.lines, kMfsOrder);
    ExpectForks(w, plan);
}

// An entry that would run past the end of its directory block: the
// entries before it are given, then the volume is damaged. One whose name
// ends on the block's last byte is given.
TEST(Volume, MfsEntryOverrunsItsBlock)
{
    fx::VolPlan plan;
    plan.name = "Many";
    for (int i = 0; i < 6; i++)
        plan.files.push_back(
            {"A file with a longer name, number " + std::to_string(i), "TEXT",
             "ttxt", "text\r", ""});
    fx::BuiltVolume v = fx::mfs_volume(plan);
    ASSERT_EQ(v.entry.at(plan.files[5].path), v.directory[1]);
    // The first block holds five entries of 86 bytes; one more at 430,
    // with a name of 100 bytes, would not fit.
    fx::Bytes b = fx::put(v.bytes, v.directory[0] + 430, fx::bytes({0x80}));
    b = fx::put(b, v.directory[0] + 430 + 0x32, fx::bytes({100}));
    Walk w = WalkImage(b);
    ASSERT_EQ(w.lines.size(), 6u);
    EXPECT_EQ(w.lines[4].substr(0, 40),
              "Many:A file with a longer name, number 4");
    EXPECT_EQ(w.lines[5], "damaged MFS (directory entry overruns its block)");
    // A name of 31 bytes ends on the block's last byte; of 32, one past it.
    for (int name : {31, 32}) {
        SCOPED_TRACE(name);
        b = fx::put(b, v.directory[0] + 430 + 0x32,
                    fx::bytes({name}) + fx::Bytes(31, 'n'));
        w = WalkImage(b);
        ASSERT_EQ(w.lines.size(), name == 31 ? 7u : 6u);
        EXPECT_EQ(w.lines[5],
                  name == 31
                      ? "Many:" + fx::Bytes(31, 'n') + " - - 0 0"
                      : "damaged MFS (directory entry overruns its block)");
    }
}

// An image cut at any block: short of the end of its catalog, directory
// or map, the volume is damaged; past it, each file is given, and those
// whose forks the cut took are damaged.
void
ExpectCuts(const fx::Bytes &image, std::size_t skip, std::size_t structures,
           const std::vector<std::string> &lines, const char *kind)
{
    for (std::size_t cut = skip + 1536; cut < image.size(); cut += 512) {
        SCOPED_TRACE(cut);
        Walk w = WalkImage(image.substr(0, cut));
        ASSERT_EQ(w.recognised, kImageRead);
        if (cut < skip + structures) {
            EXPECT_EQ(w.lines,
                      std::vector<std::string>{std::string("damaged ") + kind +
                                               " (cut short)"});
            continue;
        }
        ASSERT_EQ(w.lines.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); i++) {
            if (w.lines[i] != lines[i]) {
                EXPECT_EQ(w.lines[i], lines[i] + " damaged fork");
            }
        }
    }
}

std::size_t
End(const std::vector<std::size_t> &nodes)
{
    std::size_t end = 0;
    for (std::size_t at : nodes)
        end = std::max(end, at + 512);
    return end;
}

TEST(Volume, CutAtEveryBlock)
{
    const fx::BuiltVolume h = fx::hfs_volume(HfsPlan());
    const std::size_t trees = std::max(End(h.catalog), End(h.extents));
    ExpectCuts(h.bytes, 0, trees, HfsOrder(), "HFS");
    ExpectCuts(fx::diskcopy42(h.bytes), 84, trees, HfsOrder(), "HFS");
    const fx::BuiltVolume m = fx::mfs_volume(MfsPlan());
    ExpectCuts(m.bytes, 0, End(m.directory), kMfsOrder, "MFS");
}

// Random bytes in the catalog, the extents tree, the directory and the
// map: every walk ends, each line is a file or a damaged volume with one
// of the reasons, and no read goes outside the image (the sanitizers and
// the memory stream's bounds would tell).
TEST(Volume, RandomDamage)
{
    const fx::BuiltVolume h = fx::hfs_volume(HfsPlan());
    const fx::BuiltVolume m = fx::mfs_volume(MfsPlan());
    std::vector<std::size_t> hfsblocks = h.catalog;
    hfsblocks.insert(hfsblocks.end(), h.extents.begin(), h.extents.end());
    std::vector<std::size_t> mfsblocks = m.directory;
    mfsblocks.push_back(1024);
    const char *const reasons[] = {
        "cut short",
        "bad header node",
        "node number out of range",
        "node of the wrong kind",
        "too many records in a node",
        "record overruns its node",
        "B-tree links loop",
        "folder thread missing",
        "bad folder thread",
        "fork extents missing",
        "blocks used twice",
        "directory entry overruns its block",
    };
    std::mt19937 random(17);
    for (int round = 0; round < 3000; round++) {
        bool hfs = round % 2 == 0;
        const std::vector<std::size_t> &blocks = hfs ? hfsblocks : mfsblocks;
        fx::Bytes b = hfs ? h.bytes : m.bytes;
        std::size_t block = blocks[random() % blocks.size()];
        int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; i++)
            b[block + random() % 512] = static_cast<char>(random());
        SCOPED_TRACE(round);
        Walk w = WalkImage(b);
        ASSERT_LT(w.lines.size(), 200u);
        for (const std::string &line : w.lines) {
            if (line.compare(0, 8, "damaged ") != 0)
                continue;
            bool known = false;
            for (const char *r : reasons)
                known = known || line.find(std::string("(") + r + ")") !=
                                     std::string::npos;
            EXPECT_TRUE(known) << line;
        }
    }
}

} // namespace
