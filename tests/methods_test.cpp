// The compression methods of StuffIt and Compact Pro: round trips through
// our own encoders over texts and edge lengths, and damage of every kind
// (a stream cut at each byte, a wrong CRC, a length that lies either way).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

#include "collections/collections.h"
#include "fuzz/methods.h"
#include "tests/method_builder.h"

namespace
{

using pack::Bytes;

// What a decoder made of one stored fork.
struct Outcome {
    int result;
    Bytes made;
    std::string reason;
    std::uint32_t crc32;
    bool inside; // it read nothing past the stored bytes
};

// Bytes around the stored ones, which a decoder must never read.
const Bytes kGuard = "\x90\x81\x82\xFF\x00GUARD";

// Decode stored (a fork of length bytes by its entry) with the method of
// a family: StuffIt, with crc the entry's CRC-16, or Compact Pro.
Outcome
Decode(bool cpt, int method, const Bytes &stored, std::int64_t length,
       unsigned crc, std::size_t room = 1 << 22)
{
    static Stream s;
    static Bytes all;
    static std::vector<unsigned char> mem;
    all = kGuard + stored + kGuard;
    mem.assign(room, 0);
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(all.data()),
             all.size());
    Sink k;
    SinkMemory(&k, mem.data(), mem.size());
    Unpack u{};
    u.in = Fork{&s, static_cast<std::int64_t>(kGuard.size()),
                static_cast<std::int64_t>(stored.size())};
    u.length = length;
    u.method = method;
    u.crc16 = crc;
    u.crc32 = kCptCrcStart;
    u.out = &k;
    Outcome o;
    o.result = cpt ? UnpackCompactPro(&u) : UnpackStuffIt(&u);
    o.made.assign(reinterpret_cast<const char *>(mem.data()),
                  static_cast<std::size_t>(k.kept));
    o.reason = u.reason;
    o.crc32 = u.crc32;
    o.inside =
        Stell(&s) <= static_cast<std::int64_t>(kGuard.size() + stored.size());
    EXPECT_EQ(u.made, k.kept);
    EXPECT_LE(k.kept, length);
    return o;
}

// A method, with the encoder that writes it.
struct Method {
    const char *name;
    bool cpt;
    int number;
    std::function<Bytes(const Bytes &)> encode;
};

pack::Sit13Set
Set(int n)
{
    pack::Sit13Set s;
    unsigned char len[321];
    std::vector<int> *v[3] = {&s.a, &s.b, &s.off};
    for (int k = 0; k < 3; k++) {
        int count = Sit13Lengths(n, k, len);
        v[k]->assign(len, len + count);
    }
    return s;
}

const std::vector<Method> &
Methods()
{
    static const pack::Sit13Set sets[5] = {Set(1), Set(2), Set(3), Set(4),
                                           Set(5)};
    static const std::vector<Method> m = {
        {"stored", false, 0, [](const Bytes &d) { return d; }},
        {"rle90", false, 1, pack::rle90},
        {"lzw", false, 2, [](const Bytes &d) { return pack::lzw(d); }},
        {"lzw clear after 5", false, 2,
         [](const Bytes &d) { return pack::lzw(d, 5); }},
        {"lzw clear after 8", false, 2,
         [](const Bytes &d) { return pack::lzw(d, 8); }},
        {"lzw clear after 300", false, 2,
         [](const Bytes &d) { return pack::lzw(d, 300); }},
        {"lzw full table kept", false, 2,
         [](const Bytes &d) { return pack::lzw(d, 0, false); }},
        {"huffman", false, 3, pack::huffman},
        {"lzah", false, 5, pack::lzah},
        {"sit13 stored codes", false, 13,
         [](const Bytes &d) { return pack::sit13(d, 0, 7); }},
        {"sit13 stored, one code", false, 13,
         [](const Bytes &d) { return pack::sit13(d, 0, 8 | 7); }},
        {"sit13 stored, 10 offsets", false, 13,
         [](const Bytes &d) { return pack::sit13(d, 0, 0); }},
        {"sit13 set 1", false, 13,
         [](const Bytes &d) { return pack::sit13(d, 1, 0, &sets[0]); }},
        {"sit13 set 2", false, 13,
         [](const Bytes &d) { return pack::sit13(d, 2, 0, &sets[1]); }},
        {"sit13 set 3", false, 13,
         [](const Bytes &d) { return pack::sit13(d, 3, 0, &sets[2]); }},
        {"sit13 set 4", false, 13,
         [](const Bytes &d) { return pack::sit13(d, 4, 0, &sets[3]); }},
        {"sit13 set 5", false, 13,
         [](const Bytes &d) { return pack::sit13(d, 5, 0, &sets[4]); }},
        {"arsenic", false, 15, [](const Bytes &d) { return pack::arsenic(d); }},
        {"arsenic randomised", false, 15,
         [](const Bytes &d) { return pack::arsenic(d, 12, kArsRandom); }},
        {"arsenic, blocks of 128 KiB", false, 15,
         [](const Bytes &d) { return pack::arsenic(d, 17); }},
        {"cpt rle", true, kCptRle, pack::cptrle},
        {"cpt lzh", true, kCptLzh,
         [](const Bytes &d) { return pack::cptlzh(pack::cptrle(d)); }},
    };
    return m;
}

// The bytes our encoder of m adds after the last code: two for method 3,
// for unar, which looks 10 bits ahead of every code.
std::size_t
Padding(const Method &m)
{
    return !m.cpt && m.number == 3 ? 2 : 0;
}

// Pseudo-random bytes, the same each run.
Bytes
Noise(std::size_t n, std::uint32_t seed)
{
    Bytes b;
    for (std::size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        b += static_cast<char>(seed >> 23);
    }
    return b;
}

// Text with the repeats of prose, some runs and the escapes of the run
// layers.
Bytes
Prose(std::size_t n)
{
    static const char *words[] = {
        "the ", "archive ", "of ",  "Macintosh ", "documents ", "read ",
        "\r",   "text, ",   "    ", "forks ",     "and ",       "method "};
    Bytes b;
    std::uint32_t seed = 7;
    while (b.size() < n) {
        seed = seed * 1103515245u + 12345u;
        b += words[(seed >> 16) % 12];
        if ((seed >> 8) % 97 == 0)
            b += Bytes(40 + (seed >> 4) % 300, '-');
        if ((seed >> 8) % 89 == 0)
            b += "\x90\x90\x81\x82\x81\x81\x82\x00\x90";
    }
    b.resize(n);
    return b;
}

// The inputs of the round trips, each with its name.
const std::vector<std::pair<std::string, Bytes>> &
Inputs()
{
    static const std::vector<std::pair<std::string, Bytes>> in = {
        {"empty", ""},
        {"one byte", "a"},
        {"two bytes", "ab"},
        {"one 0x90", "\x90"},
        {"one 0x81", "\x81"},
        {"ends on 0x81", "abc\x81"},
        {"0x81 0x82", "\x81\x82"},
        {"0x81 0x81 0x82", "\x81\x81\x82"},
        {"escapes and runs", Bytes("\x90\x90\x90\x90\x81\x81\x81\x81\x82\x82"
                                   "\x82\x00\x00\x00\x00\x81\x82\x00",
                                   18)},
        {"a run of 255", Bytes(255, 'x')},
        {"a run of 256", Bytes(256, 'x')},
        {"a run of 0x90", Bytes(600, '\x90')},
        {"a run of 0x81", Bytes(600, '\x81')},
        {"every byte",
         [] {
             Bytes b;
             for (int i = 0; i < 256; i++)
                 b += static_cast<char>(i);
             return b;
         }()},
        {"noise", Noise(5000, 1)},
        {"prose", Prose(20000)},
        {"prose past the windows", Prose(300000)},
        {"zeros past the windows", Bytes(200000, '\0')},
        {"noise past the windows", Noise(150000, 2)},
    };
    return in;
}

TEST(Methods, RoundTripEveryInputThroughEveryMethod)
{
    for (const Method &m : Methods()) {
        for (const auto &[name, data] : Inputs()) {
            SCOPED_TRACE(std::string(m.name) + ", " + name);
            Bytes stored = m.encode(data);
            Outcome o = Decode(m.cpt, m.number, stored,
                               static_cast<std::int64_t>(data.size()),
                               pack::crc16(data));
            ASSERT_EQ(o.result, kUnpackOk) << o.reason;
            EXPECT_TRUE(o.made == data);
            EXPECT_TRUE(o.inside);
            if (m.cpt) {
                EXPECT_EQ(o.crc32, pack::crc32(data));
            }
        }
    }
}

// Compact Pro's one CRC covers the resource fork and then the data fork.
TEST(Methods, CompactProCrcRunsOnFromOneForkToTheNext)
{
    Bytes a = Prose(3000), b = Noise(2000, 5);
    static Stream s;
    Bytes all = pack::cptrle(a) + pack::cptlzh(pack::cptrle(b));
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(all.data()),
             all.size());
    Sink k;
    SinkNone(&k);
    Unpack u{};
    u.in = Fork{&s, 0, static_cast<std::int64_t>(pack::cptrle(a).size())};
    u.length = static_cast<std::int64_t>(a.size());
    u.method = kCptRle;
    u.crc32 = kCptCrcStart;
    u.out = &k;
    ASSERT_EQ(UnpackCompactPro(&u), kUnpackOk);
    u.in = Fork{&s, u.in.length,
                static_cast<std::int64_t>(all.size()) - u.in.length};
    u.length = static_cast<std::int64_t>(b.size());
    u.method = kCptLzh;
    ASSERT_EQ(UnpackCompactPro(&u), kUnpackOk) << u.reason;
    EXPECT_EQ(u.crc32, pack::crc32(a + b));
    EXPECT_EQ(k.kept, static_cast<std::int64_t>(a.size() + b.size()));
}

// The CRCs against the check values of their catalogue.
TEST(Methods, CrcsAreArcAndZipWithoutItsInversion)
{
    const unsigned char nine[] = "123456789";
    EXPECT_EQ(CrcArc(0, nine, 9), 0xBB3Du);
    EXPECT_EQ(Crc32(0xFFFFFFFF, nine, 9) ^ 0xFFFFFFFF, 0xCBF43926u);
    Bytes p = Prose(1000);
    auto *q = reinterpret_cast<const unsigned char *>(p.data());
    // Every length around the eight bytes taken at once, from every
    // start.
    for (std::size_t at = 0; at < 8; at++)
        for (std::size_t n = 0; n < 40; n++) {
            Bytes part = p.substr(at, n);
            EXPECT_EQ(CrcArc(0, q + at, n), pack::crc16(part))
                << at << " " << n;
            EXPECT_EQ(Crc32(kCptCrcStart, q + at, n), pack::crc32(part))
                << at << " " << n;
        }
    EXPECT_EQ(CrcArc(0, q, p.size()), pack::crc16(p));
    EXPECT_EQ(Crc32(kCptCrcStart, q, p.size()), pack::crc32(p));
}

// A stream cut short anywhere before its padding is damage, never a
// fork made of less.
TEST(Methods, EveryCutIsDamage)
{
    Bytes data = Prose(700) + Bytes(300, '\x81') + Noise(200, 3);
    for (const Method &m : Methods()) {
        Bytes stored = m.encode(data);
        for (std::size_t cut = 0; cut + Padding(m) < stored.size(); cut++) {
            SCOPED_TRACE(std::string(m.name) + " cut at " +
                         std::to_string(cut));
            Outcome o = Decode(m.cpt, m.number, stored.substr(0, cut),
                               static_cast<std::int64_t>(data.size()),
                               pack::crc16(data));
            // The last bits of an arithmetic code may not change what it
            // says: the fork is whole then, and its CRC right.
            if (!m.cpt && m.number == 15 && cut + 4 >= stored.size() &&
                o.result == kUnpackOk) {
                EXPECT_TRUE(o.made == data);
                continue;
            }
            ASSERT_EQ(o.result, kUnpackDamaged);
            EXPECT_FALSE(o.reason.empty());
            EXPECT_TRUE(o.inside);
        }
    }
}

// A wrong CRC in the entry, and a fork longer or shorter than declared:
// damage, and never a byte past the length declared.
TEST(Methods, LengthsThatLieAndWrongCrcs)
{
    Bytes data = Prose(5000);
    for (const Method &m : Methods()) {
        SCOPED_TRACE(m.name);
        Bytes stored = m.encode(data);
        auto len = static_cast<std::int64_t>(data.size());
        unsigned crc = pack::crc16(data);
        if (!m.cpt) {
            // Arsenic has its CRC in its stream, and the entry's is not
            // looked at.
            Outcome bad =
                m.number == 15
                    ? Decode(false, 15, pack::arsenic(data, 12, nullptr, 1),
                             len, crc)
                    : Decode(false, m.number, stored, len, crc ^ 1);
            EXPECT_EQ(bad.result, kUnpackDamaged);
            EXPECT_EQ(bad.reason, "CRC mismatch");
            if (m.number == 15) {
                EXPECT_EQ(Decode(false, 15, stored, len, crc ^ 1).result,
                          kUnpackOk);
            }
        }
        // Only the streams with an end of their own can tell at once; for
        // the others the CRC of the bytes made tells.
        bool ends = m.cpt ? m.number == kCptRle
                          : m.number == 0 || m.number == 1 || m.number == 13;
        for (std::int64_t lie : {len - 1, len - 100, std::int64_t{0}}) {
            Outcome o = Decode(m.cpt, m.number, stored, lie, crc);
            EXPECT_TRUE(o.result == kUnpackDamaged ||
                        (m.cpt && o.crc32 != pack::crc32(data)))
                << lie;
            if (ends) {
                EXPECT_EQ(o.reason,
                          "the stream holds more than the fork's length")
                    << lie;
            }
            EXPECT_TRUE(o.made == data.substr(0, o.made.size()));
        }
        // A bomb: the entry declares gigabytes the stream does not hold.
        Outcome bomb =
            Decode(m.cpt, m.number, stored, std::int64_t{4} << 30, crc);
        EXPECT_EQ(bomb.result, kUnpackDamaged);
        EXPECT_EQ(bomb.reason, "the stream ends early");
        EXPECT_LE(bomb.made.size(), data.size() + 300);
    }
}

// A stream with damage inside never makes more than its length, never
// reads past its bytes, and ends.
TEST(Methods, FlippedBitsEndInDamageOrAFork)
{
    Bytes data = Prose(3000);
    for (const Method &m : Methods()) {
        Bytes stored = m.encode(data);
        for (std::size_t i = 0; i < stored.size(); i += 7) {
            Bytes hit = stored;
            hit[i] = static_cast<char>(hit[i] ^ (1 << (i % 8)));
            Outcome o = Decode(m.cpt, m.number, hit,
                               static_cast<std::int64_t>(data.size()),
                               pack::crc16(data));
            EXPECT_TRUE(o.inside) << m.name << " " << i;
            if (o.result == kUnpackOk) {
                EXPECT_TRUE(o.made == data ||
                            (m.cpt && o.crc32 != pack::crc32(data)))
                    << m.name << " " << i;
            }
        }
    }
}

// Damage the encoders cannot make, byte by byte.
TEST(Methods, DamageOfEachFormat)
{
    struct Case {
        const char *what;
        bool cpt;
        int method;
        Bytes stored;
        std::int64_t length;
        const char *reason;
    };
    const Case cases[] = {
        {"rle90 run of one", false, 1, Bytes("a\x90\x01", 3), 5,
         "a run with no byte before it"},
        {"rle90 run first", false, 1, Bytes("\x90\x05", 2), 4,
         "a run with no byte before it"},
        {"rle90 run past the end", false, 1, Bytes("a\x90\x05", 3), 4,
         "the stream holds more than the fork's length"},
        {"rle90 bytes after the end", false, 1, "abc", 2,
         "the stream holds more than the fork's length"},
        {"stored longer than its fork", false, 0, "abc", 2,
         "the stream holds more than the fork's length"},
        {"lzw code not yet made", false, 2, Bytes("\x61\x04\x02", 3), 5,
         "a code that is no code of the stream"},
        {"huffman lone leaf", false, 3, Bytes("\xB0\x80", 2), 3,
         "a code tree that is no tree of bytes"},
        {"sit13 header 6", false, 13, Bytes("\x60\x00", 2), 1,
         "method 13 header byte not known"},
        {"sit13 header only", false, 13, Bytes("\x10", 1), 1,
         "the stream ends early"},
        {"arsenic without its mark", false, 15, Bytes(40, '\0'), 5,
         "not an Arsenic stream"},
        {"cpt run of one", true, kCptRle, Bytes("a\x81\x82\x01", 4), 5,
         "a run with no byte before it"},
        {"cpt run first", true, kCptRle, Bytes("\x81\x82\x05", 3), 4,
         "a run with no byte before it"},
        {"cpt lzh table too long", true, kCptLzh, Bytes("\x81", 1), 1,
         "bad code lengths"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = Decode(c.cpt, c.method, c.stored, c.length, 0);
        EXPECT_EQ(o.result, kUnpackDamaged);
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_TRUE(o.inside);
    }
}

// Stored bytes left over after the fork's last code: damage, but for the
// up to three bytes of padding that may follow a stream of codes.
TEST(Methods, BytesAfterTheLastCode)
{
    Bytes data = Prose(2000);
    for (const Method &m : Methods()) {
        Bytes stored = m.encode(data);
        for (std::size_t extra : {1, 3, 4, 9}) {
            SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(extra));
            Outcome o = Decode(m.cpt, m.number, stored + Bytes(extra, '\0'),
                               static_cast<std::int64_t>(data.size()),
                               pack::crc16(data));
            bool padded = m.cpt ? m.number == kCptLzh : m.number > 1;
            if (padded && extra + Padding(m) <= 3) {
                EXPECT_EQ(o.result, kUnpackOk) << o.reason;
                continue;
            }
            EXPECT_EQ(o.result, kUnpackDamaged);
            EXPECT_EQ(o.reason, "the stream holds more than the fork's length");
        }
    }
}

// The windows start as zeros, which a match may copy from before the
// fork's first byte: Compact Pro does so.
TEST(Methods, MatchesBeforeTheStartCopyZeros)
{
    const Bytes want("a\0a\0", 4);
    pack::Sit13Set one = Set(1);
    auto ca = pack::canonical(one.a);
    auto cb = pack::canonical(one.b);
    auto co = pack::canonical(one.off);
    pack::BitWriter w(true);
    w.put(0x10, 8);
    w.code(ca['a'], one.a['a']);
    w.code(ca[0x100], one.a[0x100]); // length 3
    w.code(co[1], one.off[1]);       // offset 2
    w.code(cb[0x140], one.b[0x140]); // the end
    Outcome o = Decode(false, 13, w.done(), 4, pack::crc16(want));
    EXPECT_EQ(o.result, kUnpackOk) << o.reason;
    EXPECT_TRUE(o.made == want);

    // Compact Pro: the literal 'a', then a match from two bytes back.
    pack::BitWriter c(false);
    c.put(49, 8);
    for (int i = 0; i < 48; i++)
        c.put(0, 8);
    c.put(0x01, 8); // 'a' has a code of 1 bit
    c.put(2, 8);
    c.put(0x00, 8);
    c.put(0x01, 8); // length 3 has a code of 1 bit
    c.put(1, 8);
    c.put(0x10, 8); // offset high bits 0: 1 bit
    c.put(1, 1);
    c.put(0, 1); // 'a'
    c.put(0, 1);
    c.put(0, 1); // length 3
    c.put(0, 1); // high bits 0
    c.put(2, 6); // offset 2
    Outcome p = Decode(true, kCptLzh, c.done(), 4, 0);
    EXPECT_EQ(p.result, kUnpackOk) << p.reason;
    EXPECT_TRUE(p.made == want);
    EXPECT_EQ(p.crc32, pack::crc32(want));
}

TEST(Methods, MethodsNotReadAreSaidSoBeforeAnyRead)
{
    for (int method : {4, 6, 7, 8, 9, 14, 16, 32, -1}) {
        Outcome o = Decode(false, method, "", 10, 0);
        EXPECT_EQ(o.result, kUnpackNotRead) << method;
        EXPECT_FALSE(StuffItMethodRead(method));
    }
    EXPECT_EQ(Decode(true, 2, "", 10, 0).result, kUnpackNotRead);
}

// An Arsenic block whose first byte would lie past its end.
TEST(Methods, ArsenicFirstByteOutsideItsBlock)
{
    Bytes data = Prose(1000);
    for (int first : {1000, 4095}) {
        Outcome o = Decode(false, 15,
                           pack::arsenic(data, 12, nullptr, 0, first), 1000, 0);
        EXPECT_EQ(o.result, kUnpackDamaged) << first;
        EXPECT_EQ(o.reason, "a block whose first byte lies outside it");
    }
}

// A sink that cannot keep the bytes stops the decoder.
TEST(Methods, SinkThatFillsUpStopsTheFork)
{
    Bytes data = Prose(100000);
    for (const Method &m : Methods()) {
        Outcome o = Decode(m.cpt, m.number, m.encode(data),
                           static_cast<std::int64_t>(data.size()),
                           pack::crc16(data), 1000);
        EXPECT_EQ(o.result, kUnpackSinkFailed) << m.name;
    }
}

// The temporary file holds the fork, and a window outside the stream is
// damage.
TEST(Methods, TemporaryFileAndWindowOutsideTheStream)
{
    Bytes data = Prose(70000);
    Bytes stored = pack::sit13(data, 0, 7);
    static Stream s;
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(stored.data()),
             stored.size());
    Sink k;
    const char *dir = "";
    ASSERT_TRUE(SinkTemporary(&k, &dir)) << dir;
    Unpack u{};
    u.in = Fork{&s, 0, static_cast<std::int64_t>(stored.size())};
    u.length = static_cast<std::int64_t>(data.size());
    u.method = 13;
    u.crc16 = pack::crc16(data);
    u.out = &k;
    ASSERT_EQ(UnpackStuffIt(&u), kUnpackOk) << u.reason;
    static Stream back;
    ASSERT_TRUE(SinkStream(&k, &back));
    EXPECT_EQ(k.fd, -1);
    Bytes got(data.size() + 1, '\0');
    EXPECT_EQ(Sread(&back, got.data(), got.size()), data.size());
    got.resize(data.size());
    EXPECT_TRUE(got == data);
    Sclose(&back);

    // A damaged fork's file is dropped unread.
    ASSERT_TRUE(SinkTemporary(&k, &dir)) << dir;
    int fd = k.fd;
    u.length = static_cast<std::int64_t>(data.size()) + 1;
    EXPECT_EQ(UnpackStuffIt(&u), kUnpackDamaged);
    SinkDrop(&k);
    EXPECT_EQ(k.fd, -1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    u.length = static_cast<std::int64_t>(data.size());

    SinkNone(&k);
    u.in = Fork{&s, -5, 10};
    EXPECT_EQ(UnpackStuffIt(&u), kUnpackDamaged);
    u.in = Fork{&s, 0, kUnknownLength};
    EXPECT_EQ(UnpackStuffIt(&u), kUnpackDamaged);
    // A window that runs past the end of its stream ends early.
    u.in = Fork{&s, 1, static_cast<std::int64_t>(stored.size())};
    EXPECT_EQ(UnpackStuffIt(&u), kUnpackDamaged);
}

// The methods' fuzz seeds, and inputs the fuzzer found, hold what the
// fuzz target checks.
TEST(Methods, FuzzSeedsHoldTheChecks)
{
    std::string dir = std::string(TOVRIK_SOURCE_DIR) + "/fuzz/method-seeds";
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int seen = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        FILE *f = std::fopen((dir + "/" + e->d_name).c_str(), "rb");
        ASSERT_NE(f, nullptr) << e->d_name;
        std::string in;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            in.append(buf, n);
        std::fclose(f);
        EXPECT_EQ(
            fz::CheckMethod(reinterpret_cast<const unsigned char *>(in.data()),
                            in.size()),
            "")
            << e->d_name;
        seen++;
    }
    closedir(d);
    EXPECT_GE(seen, 18);
}

} // namespace
