// The archives' walk: members, folders, Macintosh names and both forks of
// classic StuffIt, StuffIt 5 and Compact Pro archives our builder writes,
// each fork decoded where the walk says it lies; recognition by the first
// bytes and the type; and damage of every kind: cuts at every byte, wrong
// CRCs, counts and offsets that lie, folders nested too deep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/collections.h"
#include "tests/archive_builder.h"

namespace
{

using arch::Bytes;

// The archive kinds the builder writes, each with how it writes one.
struct Kind {
    const char *name;
    const char *type;
    int kind;
    bool cpt;
    Bytes (*write)(const std::vector<arch::Member> &);
};

const Kind kKinds[] = {
    {"classic", "SITD", kArchiveSit, false, arch::StuffIt},
    {"StuffIt 5", "SIT5", kArchiveSit5, false, arch::StuffIt5},
    {"Compact Pro", "PACT", kArchiveCpt, true, arch::CompactPro},
};

// What a walk gave: each member's path, with "/" after a folder's, its
// type and its forks decoded; and how the walk ended.
struct Walk {
    int recognised = kArcNone;
    std::string reason;
    std::vector<std::string> paths;
    std::vector<std::string> types;
    std::vector<Bytes> data, rsrc;
    int end = -1;
    bool forks = true; // every fork decoded and checked
};

Archive archive;
Member member;
Stream stream;

// Decode one stored fork of member in the bytes of b.
bool
DecodeFork(bool cpt, const StoredFork &f, std::uint32_t *crc, Bytes *out)
{
    static unsigned char mem[1 << 20];
    Sink k;
    SinkMemory(&k, mem, sizeof mem);
    Unpack u{};
    u.in = Fork{&stream, f.at, f.stored};
    u.length = f.length;
    u.method = f.method;
    u.crc16 = f.crc16;
    u.crc32 = *crc;
    u.out = &k;
    int r = cpt ? UnpackCompactPro(&u) : UnpackStuffIt(&u);
    *crc = u.crc32;
    out->assign(reinterpret_cast<const char *>(mem), std::size_t(u.made));
    return r == kUnpackOk;
}

// Walk the archive b (of type, or none), decoding each file's forks.
Walk
WalkOf(const Bytes &b, bool cpt, const char *type = nullptr)
{
    Walk w;
    Sopenmem(&stream, reinterpret_cast<const unsigned char *>(b.data()),
             b.size());
    Fork f{&stream, 0, static_cast<std::int64_t>(b.size())};
    w.recognised = RecogniseArchive(
        f, reinterpret_cast<const unsigned char *>(type), nullptr, &archive);
    if (w.recognised != kArcRead) {
        w.reason =
            w.recognised == kArcRefused ? archive.refused : archive.reason;
        return w;
    }
    int r;
    while ((r = ArchiveNext(&archive, &member)) == kMemberFile ||
           r == kMemberFolder) {
        std::string p(member.path, std::size_t(member.pathlen));
        if (r == kMemberFolder) {
            w.paths.push_back(p + "/");
            continue;
        }
        w.paths.push_back(p);
        w.types.push_back(
            std::string(reinterpret_cast<const char *>(member.type), 4) +
            std::string(reinterpret_cast<const char *>(member.creator), 4));
        std::uint32_t crc = kCptCrcStart;
        Bytes d, rs;
        bool ok = DecodeFork(cpt, member.rsrc, &crc, &rs) &&
                  DecodeFork(cpt, member.data, &crc, &d);
        if (cpt && crc != member.crc32)
            ok = false;
        w.forks = w.forks && ok;
        w.data.push_back(d);
        w.rsrc.push_back(rs);
    }
    w.end = r;
    if (r == kMemberDamaged)
        w.reason = archive.reason;
    return w;
}

// A tree of members: files at the root and in folders two deep, a
// Macintosh name (Mac Roman e acute), resource forks, an empty fork.
std::vector<arch::Member>
Tree(bool cpt, int method)
{
    Bytes text = "Dear reader,\rThis is a note.\r";
    for (int i = 0; i < 40; i++)
        text += "The quick brown fox jumps over the lazy dog " +
                std::to_string(i) + ".\r";
    arch::Member app = arch::Make("App", cpt, method, "", "resource " + text);
    app.type = "APPL";
    app.creator = "ttxt";
    return {
        arch::Make("Read Me", cpt, method, text),
        arch::Folder(
            "Docs",
            {arch::Make("Caf\x8E", cpt, method, text, "rsrc"),
             arch::Folder("Deep", {arch::Make("Note", cpt, method, "short")}),
             app}),
        arch::Make("Last", cpt, method, ""),
    };
}

TEST(Archives, EachKindWalksFoldersNamesAndForks)
{
    for (const Kind &k : kKinds) {
        for (int method : k.cpt ? std::vector<int>{kCptRle, kCptLzh}
                                : std::vector<int>{0, 1, 2, 3, 13}) {
            SCOPED_TRACE(std::string(k.name) + " method " +
                         std::to_string(method));
            std::vector<arch::Member> t = Tree(k.cpt, method);
            Walk w = WalkOf(k.write(t), k.cpt);
            ASSERT_EQ(w.recognised, kArcRead) << w.reason;
            EXPECT_EQ(archive.kind, k.kind);
            EXPECT_EQ(w.end, kMemberEnd) << w.reason;
            EXPECT_TRUE(w.forks);
            std::vector<std::string> paths = {
                "Read Me",        "Docs/",    "Docs:Caf\x8E", "Docs:Deep/",
                "Docs:Deep:Note", "Docs:App", "Last"};
            EXPECT_EQ(w.paths, paths);
            ASSERT_EQ(w.data.size(), 5u);
            EXPECT_EQ(w.data[0], t[0].data.bytes);
            EXPECT_EQ(w.data[1], t[1].kids[0].data.bytes);
            EXPECT_EQ(w.rsrc[1], "rsrc");
            EXPECT_EQ(w.data[2], "short");
            EXPECT_EQ(w.rsrc[3], t[1].kids[2].rsrc.bytes);
            EXPECT_EQ(w.types[3], "APPLttxt");
            EXPECT_EQ(w.data[4], "");
        }
    }
}

TEST(Archives, StuffIt5StoresArsenicForks)
{
    std::vector<arch::Member> t = Tree(false, 15);
    Walk w = WalkOf(arch::StuffIt5(t), false);
    ASSERT_EQ(w.recognised, kArcRead) << w.reason;
    EXPECT_EQ(w.end, kMemberEnd) << w.reason;
    EXPECT_TRUE(w.forks);
    ASSERT_EQ(w.data.size(), 5u);
    EXPECT_EQ(w.data[0], t[0].data.bytes);
}

TEST(Archives, RecognitionByBytesAndType)
{
    Bytes sit = arch::StuffIt(Tree(false, 0));
    Bytes bad = sit;
    bad[22 + 5] ^= 1; // the first entry's CRC is wrong
    Bytes magic = sit;
    magic.replace(0, 4, "ST46");
    Bytes sit5 = arch::StuffIt5(Tree(false, 0));
    Bytes locked = sit5;
    locked[83] = '\x80';
    Bytes cpt = arch::CompactPro(Tree(true, kCptRle));
    Bytes cptbad = cpt;
    cptbad[cptbad.size() - 3] ^= 1; // the directory's CRC is wrong
    struct Case {
        const char *what;
        Bytes bytes;
        const char *type;
        int result;
        const char *why; // refused kind or reason; nullptr: not checked
    } cases[] = {
        {"classic", sit, nullptr, kArcRead, nullptr},
        {"another classic magic", magic, nullptr, kArcRead, nullptr},
        {"a bad first entry, untyped", bad, nullptr, kArcNone, nullptr},
        {"a bad first entry, typed", bad, "SITD", kArcDamaged,
         "an entry whose CRC is wrong"},
        {"text typed SIT!", "Just some text.\r", "SIT!", kArcDamaged,
         "no archive header"},
        {"text typed PACT", "Just some text.\r", "PACT", kArcDamaged,
         "no archive header"},
        {"text", "Just some text.\r", "TEXT", kArcNone, nullptr},
        {"StuffIt X", Bytes("StuffIt!\0\0\0\0", 12), nullptr, kArcRefused,
         "StuffIt X"},
        {"StuffIt X?", Bytes("StuffIt?\0\0\0\0", 12), "SIT5", kArcRefused,
         "StuffIt X"},
        {"StuffIt 5", sit5, nullptr, kArcRead, nullptr},
        {"encrypted StuffIt 5", locked, nullptr, kArcRefused,
         "encrypted StuffIt 5"},
        {"StuffIt 5 cut in its header", sit5.substr(0, 90), "SIT5", kArcDamaged,
         "a header cut short"},
        {"Compact Pro", cpt, nullptr, kArcRead, nullptr},
        {"Compact Pro, wrong CRC", cptbad, nullptr, kArcNone, nullptr},
        {"Compact Pro, wrong CRC, typed", cptbad, "PACT", kArcDamaged,
         "a directory whose CRC is wrong"},
        {"a lone 1", "\x01", nullptr, kArcNone, nullptr},
        {"empty", "", "SIT!", kArcDamaged, "no archive header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Walk w = WalkOf(c.bytes, false, c.type);
        EXPECT_EQ(w.recognised, c.result);
        if (c.why != nullptr) {
            EXPECT_EQ(w.reason, c.why);
        }
    }
}

// Every cut of an archive short of its end is either no archive or a
// walk that ends in damage, never a crash or a clean end.
TEST(Archives, CutAtEveryByte)
{
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        Bytes b = k.write(Tree(k.cpt, k.cpt ? kCptLzh : 13));
        for (std::size_t n = 0; n < b.size(); n++) {
            Walk w = WalkOf(b.substr(0, n), k.cpt);
            if (w.recognised == kArcRead) {
                EXPECT_EQ(w.end, kMemberDamaged) << "cut at " << n;
            }
        }
    }
}

// Change one thing in an archive that b holds and tell the walk's reason.
std::string
Damaged(const Kind &k, Bytes b)
{
    Walk w = WalkOf(b, k.cpt, k.type);
    if (w.recognised != kArcRead)
        return "not read: " + w.reason;
    EXPECT_NE(w.end, kMemberEnd);
    return w.reason;
}

TEST(Archives, ClassicDamage)
{
    const Kind &k = kKinds[0];
    Bytes b = arch::StuffIt(Tree(false, 13));
    std::size_t second = 22 + 112 + b.size(); // found below
    second = 22 + 112 +
             std::uint32_t(GetBE32(
                 reinterpret_cast<const unsigned char *>(b.data()) + 22 + 96));
    Bytes crc = b;
    crc[second + 20] ^= 1;
    EXPECT_EQ(Damaged(k, crc), "an entry whose CRC is wrong");
    Bytes more = b;
    more[5] = 9; // the header counts more root entries than there are
    EXPECT_EQ(Damaged(k, more), "fewer entries than its header counts");
    Bytes longer = b;
    longer.replace(6, 4, arch::Be(std::uint32_t(b.size() + 1000), 4));
    EXPECT_EQ(Damaged(k, longer), "the archive is cut short");
    // A fork that declares gigabytes.
    arch::Member bomb = arch::Make("Bomb", false, 0, "x");
    bomb.data.stored = "x";
    Bytes h = arch::StuffIt({bomb});
    Bytes e = h.substr(22, 112);
    e.replace(96, 4, arch::Be(0xFFFFFFF0, 4));
    e.replace(110, 2, arch::Be(pack::crc16(e.substr(0, 110)), 2));
    h.replace(22, 112, e);
    EXPECT_EQ(Damaged(k, h), "the archive is cut short");
    // A folder closed that was never opened, one that never closes, and
    // folders nested deeper than are followed.
    Bytes stray = arch::StuffIt({arch::Make("A", false, 0, "a")});
    stray.insert(22, arch::SitEntry(arch::Folder("F", {}), true));
    stray.replace(6, 4, arch::Be(std::uint32_t(stray.size()), 4));
    EXPECT_EQ(Damaged(k, stray), "a folder's end outside any folder");
    Bytes open = arch::StuffIt({arch::Folder("F", {})});
    open.resize(open.size() - 112);
    open.replace(6, 4, arch::Be(std::uint32_t(open.size()), 4));
    EXPECT_EQ(Damaged(k, open), "a folder that does not end");
    arch::Member deep = arch::Make("N", false, 0, "n");
    for (int i = 0; i <= kArcMaxDepth; i++)
        deep = arch::Folder("F", {deep});
    EXPECT_EQ(Damaged(k, arch::StuffIt({deep})), "folders nested too deep");
    arch::Member fits = arch::Make("N", false, 0, "n");
    for (int i = 0; i < kArcMaxDepth; i++)
        fits = arch::Folder("F", {fits});
    EXPECT_EQ(WalkOf(arch::StuffIt({fits}), false).end, kMemberEnd);
}

TEST(Archives, StuffIt5Damage)
{
    const Kind &k = kKinds[1];
    Bytes b = arch::StuffIt5(Tree(false, 13));
    auto entry = [](Bytes &a, std::size_t at, std::size_t field,
                    std::uint32_t v) {
        a.replace(at + field, 4, arch::Be(v, 4));
        unsigned size =
            GetBE16(reinterpret_cast<const unsigned char *>(a.data()) + at + 6);
        Bytes h = a.substr(at, size);
        h.replace(32, 2, arch::Be(0, 2));
        a.replace(at + 32, 2, arch::Be(pack::crc16(h), 2));
    };
    // The second root entry is the folder "Docs", after "Read Me".
    std::size_t docs =
        100 + 48 + 7 + 36 +
        GetBE32(reinterpret_cast<const unsigned char *>(b.data()) + 100 + 38);
    ASSERT_EQ(b.substr(docs + 48, 4), "Docs");
    // After the folder's header, the entry of no member StuffIt writes.
    std::size_t caf = docs + 48 + 4 + 36 + 48;
    struct Case {
        const char *what;
        std::size_t at, field;
        std::uint32_t value;
        const char *why;
    } cases[] = {
        {"next outside", 100, 22, 0x7FFFFFFF,
         "an entry offset outside the archive"},
        {"previous outside", caf, 18, std::uint32_t(b.size()),
         "an entry offset outside the archive"},
        {"parent elsewhere", caf, 26, 100,
         "an entry outside the folder it lies in"},
        {"parent outside", caf, 26, 0xFFFFFF00,
         "an entry offset outside the archive"},
        {"first child before the folder", docs, 34, 100,
         "an entry offset outside the archive"},
        {"first child outside", docs, 34, 0x7FFFFFF0,
         "an entry offset outside the archive"},
        {"a bomb of a stored length", 100, 38, 0xFFFFFFF0,
         "a member whose forks run past the archive"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes d = b;
        entry(d, c.at, c.field, c.value);
        EXPECT_EQ(Damaged(k, d), c.why);
    }
    Bytes crc = b;
    crc[caf + 40] ^= 1;
    EXPECT_EQ(Damaged(k, crc), "an entry whose CRC is wrong");
    Bytes mark = b;
    mark[caf] = 0;
    EXPECT_EQ(Damaged(k, mark), "an entry without its mark");
    Bytes more = b;
    more.replace(92, 2, arch::Be(4, 2));
    EXPECT_EQ(Damaged(k, more), "an entry cut short");
}

TEST(Archives, CompactProDamage)
{
    const Kind &k = kKinds[2];
    // Rewrite the directory of b with f done to it, its CRC made right.
    auto redo = [](const Bytes &b, auto f) {
        std::uint32_t dir =
            GetBE32(reinterpret_cast<const unsigned char *>(b.data()) + 4);
        Bytes d = b.substr(dir + 4);
        f(d);
        return b.substr(0, dir) + arch::Be(pack::crc32(d), 4) + d;
    };
    Bytes b = arch::CompactPro(Tree(true, kCptLzh));
    // The directory: u16 count, comment length, "Read Me" (1 + 7 + 45),
    // then the folder "Docs" and its count.
    Bytes lie =
        redo(b, [](Bytes &d) { d.replace(3 + 53 + 5, 2, arch::Be(9, 2)); });
    EXPECT_EQ(Damaged(k, lie),
              "a folder that counts more entries than hold it");
    Bytes forks = redo(
        b, [](Bytes &d) { d.replace(3 + 8 + 1, 4, arch::Be(0x10000000, 4)); });
    EXPECT_EQ(Damaged(k, forks),
              "a member whose forks lie outside the archive");
    Bytes count = redo(b, [](Bytes &d) { d.replace(0, 2, arch::Be(200, 2)); });
    EXPECT_EQ(Damaged(k, count),
              "not read: a directory that overruns the file");
    Bytes comment = redo(b, [](Bytes &d) { d[2] = '\xFF'; });
    EXPECT_EQ(Damaged(k, comment),
              "not read: a directory that overruns the file");
    Bytes outside = b;
    outside.replace(4, 4, arch::Be(std::uint32_t(b.size()), 4));
    EXPECT_EQ(Damaged(k, outside), "not read: a directory outside the file");
}

} // namespace
