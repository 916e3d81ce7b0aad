// The decoded forks of a BinHex file in a seekable file, read from its body
// as they are asked for: what they hold wherever they are read from, in
// any order, against the temporary file a pipe's forks go into; the work a
// seek back costs; a read of the body that fails; damage found before any
// fork is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unistd.h>

#include "collections/collections.h"
#include "containers/containers.h"
#include "tests/builder.h"
#include "tests/run.h"
#include "tests/volume_builder.h"

namespace
{

// Bytes that the run-length escapes and the 0x90 bytes cut often: runs of
// 3 to 300 copies, 0x90 alone and in runs, and stretches of varied bytes.
fx::Bytes
Varied(std::size_t n, unsigned seed)
{
    fx::Bytes b;
    std::uint32_t x = seed;
    while (b.size() < n) {
        x = x * 1103515245u + 12345u;
        unsigned r = x >> 16;
        if (r % 7 == 0)
            b += fx::Bytes(3 + r % 298, static_cast<char>(r >> 3));
        else if (r % 11 == 0)
            b += fx::Bytes(1 + r % 4, '\x90');
        else
            for (int i = 0; i < 40; i++)
                b += static_cast<char>((x >> (i % 24)) + i * 37);
    }
    b.resize(n);
    return b;
}

// Read n bytes at offset at of the stream, as a reader of a fork does.
fx::Bytes
ReadAt(Stream *s, std::int64_t at, std::size_t n)
{
    fx::Bytes b(n, '\0');
    if (Sseek(s, at) != 0)
        return "";
    b.resize(Sread(s, &b[0], n));
    return b;
}

// A stream opened on the bytes of another reads them with windows of its
// own: reads and seeks of the two, interleaved, leave each where it was,
// and closing the second leaves the first open, over a file, memory in
// small windows, and a mapped stream.
TEST(Sopenalso, ReadsApartFromTheOther)
{
    static Stream a, b, under; // large
    fx::Scratch dir;
    const fx::Bytes bytes = Varied(200000, 5);
    static ExtentMap map;
    static Extent runs[4];
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE(kind);
        const std::string path = dir.file("f", bytes);
        if (kind == 0) {
            ASSERT_EQ(Sopen(&a, path.c_str()), kOpenOk);
        } else if (kind == 1) {
            Sopenmem(&a, reinterpret_cast<const unsigned char *>(bytes.data()),
                     bytes.size());
            Swindow(&a, 1000);
        } else {
            ASSERT_EQ(Sopen(&under, path.c_str()), kOpenOk);
            MapStart(&map, 0, 512, runs, 4);
            ASSERT_TRUE(MapAdd(&map, 0, 390));
            map.length = 390 * 512;
            Sopenmap(&a, &under, &map);
        }
        ASSERT_TRUE(Sopenalso(&b, &a));
        EXPECT_EQ(ReadAt(&a, 100, 10), bytes.substr(100, 10));
        EXPECT_EQ(ReadAt(&b, 150000, 70000),
                  bytes.substr(150000, kind == 2 ? 390 * 512 - 150000 : 70000));
        EXPECT_EQ(Stell(&a), 110);
        EXPECT_EQ(Sgetc(&a), static_cast<unsigned char>(bytes[110]));
        // On across the end of its window, where a file is read on from
        // where the descriptor stands.
        EXPECT_EQ(ReadAt(&a, 65000, 1000), bytes.substr(65000, 1000));
        EXPECT_EQ(ReadAt(&a, 120000, 100), bytes.substr(120000, 100));
        EXPECT_EQ(ReadAt(&b, 5, 5), bytes.substr(5, 5));
        Sclose(&b);
        EXPECT_EQ(ReadAt(&a, 60000, 65536 * 2), bytes.substr(60000, 65536 * 2));
        EXPECT_EQ(a.readerr, 0);
        Sclose(&a);
        Sclose(&under);
    }
    // A pipe's copy is the other's alone.
    Stream *pipe = &a;
    Sopenmem(pipe, nullptr, 0);
    pipe->src = 0;
    EXPECT_FALSE(Sopenalso(&b, pipe));
    pipe->src = -1;
}

// Where the BinHex file is read from.
enum Input { kMemory, kWindows, kFile };

// One BinHex file, recognised on a stream of each kind, the block decoder
// or a byte at a time, and the same file's forks in a temporary file.
class HqxForksTest : public testing::TestWithParam<std::tuple<Input, bool>> {
  protected:
    void SetUp() override
    {
        data_ = Varied(3 * 1024 * 1024 + 77, 1);
        rsrc_ = Varied(300 * 1000 + 5, 2);
        hqx_ = fx::binhex("TEXT", data_, rsrc_);
        hqxbytes = std::get<1>(GetParam());
    }
    void TearDown() override
    {
        ReleaseFile(&f_);
        Sclose(&s_);
        hqxbytes = false;
        hqxspool = false;
    }
    // Recognise the file on s_ into f_, with the forks in a temporary file
    // when spool is set.
    void Open(bool spool)
    {
        switch (std::get<0>(GetParam())) {
        case kMemory:
        case kWindows:
            Sopenmem(&s_, reinterpret_cast<const unsigned char *>(hqx_.data()),
                     hqx_.size());
            if (std::get<0>(GetParam()) == kWindows)
                Swindow(&s_, 4093);
            break;
        case kFile:
            path_ = dir_.file("f.hqx", hqx_);
            ASSERT_EQ(Sopen(&s_, path_.c_str()), kOpenOk);
            break;
        }
        hqxspool = spool;
        Recognise(&s_, "f.hqx", &f_, kMbLoose);
        hqxspool = false;
        ASSERT_EQ(f_.fault, kFaultNone);
    }
    fx::Scratch dir_;
    std::string path_;
    fx::Bytes data_, rsrc_, hqx_;
    static Stream s_;  // large
    static MacFile f_; // large
};

Stream HqxForksTest::s_;
MacFile HqxForksTest::f_;

// Each part read, in an order that goes back and forth across the places
// kept (64 KiB of the expansion apart), across the forks' ends and the
// padding between them, and from one fork to the other, holds what the
// temporary file holds there; the file's stream stands where it did.
TEST_P(HqxForksTest, ReadsInAnyOrderAsTheTemporaryFileHolds)
{
    Open(true);
    const std::int64_t tell = Stell(&s_);
    const std::int64_t size = Ssize(f_.data.s, true);
    const fx::Bytes all = ReadAt(f_.data.s, 0, static_cast<std::size_t>(size));
    ASSERT_EQ(all.substr(128, data_.size()), data_);
    ASSERT_EQ(f_.rsrc.start, 128 + std::int64_t((data_.size() + 127) / 128 * 128));
    ASSERT_EQ(all.substr(static_cast<std::size_t>(f_.rsrc.start), rsrc_.size()),
              rsrc_);
    ReleaseFile(&f_);
    Sclose(&s_);

    Open(false);
    EXPECT_EQ(Stell(&s_), tell);
    Stream *m = f_.data.s;
    ASSERT_EQ(m, &f_.side);
    ASSERT_EQ(f_.rsrc.s, m);
    EXPECT_EQ(Ssize(m, true), size);
    const std::int64_t r = f_.rsrc.start;
    const std::int64_t dend = 128 + std::int64_t(data_.size());
    const struct {
        std::int64_t at;
        std::size_t n;
    } reads[] = {
        {r, rsrc_.size()},               // the resource fork first
        {0, 300},                        // the header and the data's start
        {dend - 10, 200},                // the data's end, padding, beyond
        {65536 + 128 - 1, 3},            // across the first place kept
        {r - 5, 10},                     // padding into the resource fork
        {2 * 65536 + 128, 65536 * 3},    // a few places at once
        {100, 1},                        // back to the start
        {dend - 1, 1},                   // the data fork's last byte
        {r + std::int64_t(rsrc_.size()) - 3, 100}, // the stream's end
        {1000000, 70000},                // well inside
        {999999, 2},                     // back by one place
        {size, 10},                      // at the end: nothing
        {0, static_cast<std::size_t>(size)}, // all of it again
    };
    for (const auto &rd : reads) {
        SCOPED_TRACE(rd.at);
        std::size_t want = rd.at >= size ? 0
                                         : static_cast<std::size_t>(
                                               std::min<std::int64_t>(
                                                   std::int64_t(rd.n), size - rd.at));
        EXPECT_EQ(ReadAt(m, rd.at, rd.n),
                  all.substr(static_cast<std::size_t>(std::min(rd.at, size)), want));
    }
    // A look that leaves the stream where it stands, as the check of a disk
    // image's trailer makes.
    unsigned char peek[16];
    Sseek(m, 5000);
    ASSERT_EQ(Speek(m, size - 512, peek, sizeof peek), sizeof peek);
    EXPECT_EQ(fx::Bytes(reinterpret_cast<char *>(peek), sizeof peek),
              all.substr(static_cast<std::size_t>(size - 512), sizeof peek));
    EXPECT_EQ(Stell(m), 5000);
    EXPECT_EQ(ReadAt(m, 5000, 10), all.substr(5000, 10));
    EXPECT_EQ(m->readerr, 0);
    EXPECT_EQ(Stell(&s_), tell);
}

// A seek back costs the decoding of a spacing at most, not of the body up
// to it: many reads at places all over the data fork decode a spacing's
// characters each and a block more, where decoding from its start would
// decode half the body each.
TEST_P(HqxForksTest, ASeekBackCostsASpacingAtMost)
{
    Open(false);
    Stream *m = f_.data.s;
    const std::int64_t before = f_.hqx.h.read;
    std::uint32_t x = 7;
    const int kReads = 200;
    for (int i = 0; i < kReads; i++) {
        x = x * 1103515245u + 12345u;
        std::size_t at = (x >> 8) % data_.size();
        std::size_t n = std::min<std::size_t>(600, data_.size() - at);
        ASSERT_EQ(ReadAt(m, 128 + std::int64_t(at), n), data_.substr(at, n))
            << at;
    }
    // Four characters for three bytes, rounded up to whole blocks.
    const std::int64_t per = (kHqxFirstSpacing + 600) * 4 / 3 + kHqxChars + 4;
    EXPECT_LE(f_.hqx.h.read - before, kReads * per);
    EXPECT_GT(f_.hqx.h.nmarks, 40);
    EXPECT_EQ(f_.hqx.h.spacing, kHqxFirstSpacing);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HqxForksTest,
    testing::Combine(testing::Values(kMemory, kWindows, kFile), testing::Bool()));

// A body of more than kHqxMarks spacings keeps no more places than that,
// spread evenly, and still reads right anywhere.
TEST(HqxForks, PlacesStayBoundedAsTheSpacingDoubles)
{
    static Stream s;  // large
    static MacFile f; // large
    const fx::Bytes data = Varied(kHqxMarks * kHqxFirstSpacing * 5 / 4, 3);
    const fx::Bytes hqx = fx::binhex("TEXT", data);
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(hqx.data()), hqx.size());
    Recognise(&s, "f.hqx", &f, kMbLoose);
    ASSERT_EQ(f.fault, kFaultNone);
    const Hqx &h = f.hqx.h;
    EXPECT_LE(h.nmarks, kHqxMarks);
    EXPECT_GT(h.nmarks, kHqxMarks / 2);
    EXPECT_EQ(h.spacing, 2 * kHqxFirstSpacing);
    // A spacing apart, and at most a block's expansion (a run of 255 for
    // each three bytes of 12 KiB at worst) more.
    for (int i = 1; i < h.nmarks; i++) {
        ASSERT_GE(h.marks[i].made - h.marks[i - 1].made, h.spacing / 2) << i;
        ASSERT_LE(h.marks[i].made - h.marks[i - 1].made,
                  h.spacing + kHqxRaw / 3 * 255)
            << i;
    }
    for (std::size_t at : {data.size() - 1, std::size_t(5), data.size() / 2,
                           data.size() / 3}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(ReadAt(f.data.s, 128 + std::int64_t(at), 1000),
                  data.substr(at, 1000));
    }
    ReleaseFile(&f);
}

// A BinHexed disk image, walked as a volume is, file after file, each
// read where its pieces lie between reads of the catalog: every fork holds
// what the volume put there, and the body is decoded a few times over in
// all (twice, here), not from its start at each seek back (six times).
TEST(HqxForks, DiskImageWalkIsNotQuadratic)
{
    static Stream s;      // large
    static MacFile f, m;  // large
    static Image img;
    static VolumeFile vf;
    fx::VolPlan plan;
    for (int i = 0; i < 60; i++) {
        fx::VolFile v;
        v.path = "Folder " + std::to_string(i % 4) + ":Doc " + std::to_string(i);
        v.data = Varied(40000 + 997 * static_cast<std::size_t>(i), 10 + i);
        v.rsrc = i % 3 == 0 ? Varied(5000, 100 + i) : "";
        v.pieces = 1 + i % 4;
        plan.files.push_back(v);
    }
    const fx::Bytes hqx = fx::binhex("dImg", fx::hfs_volume(plan).bytes, "", "dCpy");
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(hqx.data()), hqx.size());
    Recognise(&s, "disk.hqx", &f, kMbLoose);
    ASSERT_EQ(f.fault, kFaultNone);
    ASSERT_EQ(RecogniseImage(f.data, f.type, f.creator, &img), kImageRead);
    const std::int64_t checked = f.hqx.h.read;
    int seen = 0;
    for (int r; (r = ImageNext(&img, &vf)) != kNextEnd;) {
        ASSERT_EQ(r, kNextFile);
        ASSERT_TRUE(OpenVolumeFile(&img, &vf, &m));
        const std::string name(vf.path + vf.name);
        const fx::VolFile *want = nullptr;
        for (const fx::VolFile &v : plan.files)
            if (name == v.path.substr(v.path.find(':') + 1))
                want = &v;
        ASSERT_NE(want, nullptr) << name;
        EXPECT_EQ(ReadAt(m.data.s, m.data.start, want->data.size()), want->data)
            << name;
        if (!want->rsrc.empty()) {
            EXPECT_EQ(ReadAt(m.rsrc.s, m.rsrc.start, want->rsrc.size()),
                      want->rsrc)
                << name;
        }
        ReleaseFile(&m);
        seen++;
    }
    EXPECT_EQ(seen, 60);
    EXPECT_LE(f.hqx.h.read - checked, 3 * checked);
    ReleaseFile(&f);
}

// A body that cannot be read again as it was checked (the file cut short
// after it was recognised) is a failed read of the forks' stream, its
// reason carried through, after the bytes that could be made; the damage
// that the check finds is told before anything is read, and leaves the
// file's stream where the temporary file's decoding leaves it.
TEST(HqxForks, FailedReadAndDamage)
{
    static Stream s;  // large
    static MacFile f; // large
    fx::Scratch dir;
    const fx::Bytes data = Varied(500000, 4);
    const fx::Bytes hqx = fx::binhex("TEXT", data);
    const std::string path = dir.file("f.hqx", hqx);
    ASSERT_EQ(Sopen(&s, path.c_str()), kOpenOk);
    Recognise(&s, "f.hqx", &f, kMbLoose);
    ASSERT_EQ(f.fault, kFaultNone);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(hqx.size() / 2)), 0);
    fx::Bytes got = ReadAt(f.data.s, 128, data.size());
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), data.size() * 3 / 4);
    EXPECT_EQ(got, data.substr(0, got.size()));
    EXPECT_TRUE(f.data.s->err);
    EXPECT_EQ(f.data.s->readerr, EIO);
    // What is still there reads again.
    EXPECT_EQ(ReadAt(f.data.s, 128 + 1000, 5000), data.substr(1000, 5000));
    ReleaseFile(&f);
    Sclose(&s);

    // The data fork spoilt: one character in the middle of the body
    // changed to another of the alphabet, so that its CRC is wrong.
    fx::Bytes bad = hqx;
    std::size_t mid = bad.size() / 2;
    while (bad[mid] == '\n' || bad[mid] == '\r')
        mid++;
    bad[mid] = bad[mid] == 'A' ? 'B' : 'A';
    std::int64_t tell[2];
    for (bool spool : {false, true}) {
        SCOPED_TRACE(spool);
        Sopenmem(&s, reinterpret_cast<const unsigned char *>(bad.data()),
                 bad.size());
        hqxspool = spool;
        Recognise(&s, "f.hqx", &f, kMbLoose);
        hqxspool = false;
        EXPECT_EQ(f.fault, kFaultBinHex);
        EXPECT_STREQ(f.reason, "data fork CRC mismatch");
        EXPECT_NE(f.data.s, &f.side);
        tell[spool] = Stell(&s);
        ReleaseFile(&f);
    }
    EXPECT_EQ(tell[0], tell[1]);
}

} // namespace
