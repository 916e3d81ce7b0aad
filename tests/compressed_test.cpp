// The nibble reader, compressed characters, and the search for a document's
// own common-character table in a MacBinary resource fork.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "decoders/decoders.h"
#include "kernels/kernels.h"
#include "tests/builder.h"
#include "tests/capture.h"

namespace
{

// One stream for every test: its buffer is large.
Stream stream;
// The bytes it reads; they must outlive the stream's use.
fx::Bytes bytes;

void
Open(const fx::Bytes &b)
{
    bytes = b;
    Sopenmem(&stream, reinterpret_cast<const unsigned char *>(bytes.data()),
             bytes.size());
}

std::string
Hex(const unsigned char *p, int n)
{
    std::string s;
    char buf[4];
    for (int i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, " %02x", p[i]);
        s += buf;
    }
    return s;
}

std::string
Table()
{
    return Hex(CommonChars, kCommonSize);
}

// ---------------------------------------------------------------------
// Getn and GetCompressedChar

// The table and the nibble reader start, and are left, as at program start.
class Nibbles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fx::ResetCompressed();
    }
    void TearDown() override
    {
        fx::ResetCompressed();
    }
};

TEST_F(Nibbles, GetnGivesHighHalfThenLowHalfThenMinusOneAtTheEnd)
{
    Open(fx::bytes({0xA7}));
    EXPECT_EQ(Getn(&stream), 0xA);
    EXPECT_EQ(GNNeedToReadByte, 0);
    EXPECT_EQ(Getn(&stream), 0x7);
    EXPECT_EQ(GNNeedToReadByte, 1);
    EXPECT_EQ(Stell(&stream), 1);
    // At the end a byte is still needed, and every further call tries to
    // read one again.
    EXPECT_EQ(Getn(&stream), -1);
    EXPECT_EQ(GNNeedToReadByte, 1);
    EXPECT_EQ(GNSavedByte, -1);
    EXPECT_EQ(Getn(&stream), -1);
    EXPECT_EQ(GNNeedToReadByte, 1);
}

TEST_F(Nibbles, LowHalfPendingReadsNothing)
{
    Open(fx::bytes({0x12, 0x34}));
    GNNeedToReadByte = 0;
    GNSavedByte = 0x5C;
    EXPECT_EQ(Getn(&stream), 0xC);
    EXPECT_EQ(Stell(&stream), 0);
    EXPECT_EQ(Getn(&stream), 0x1);
}

struct DecodeCase {
    const char *what;
    fx::Bytes stored;
    int count;             // characters to take
    fx::Bytes expected;    // the characters, as bytes
    bool eof;              // the next character after them is -1
    std::int64_t consumed; // bytes read when done
};

TEST_F(Nibbles, DecodesWithTheDefaultTable)
{
    const DecodeCase cases[] = {
        {"The cat: an escape, then table characters; last low half unused",
         fx::bytes({0xF5, 0x4B, 0x10, 0xC6, 0x20}), 7, "The cat", false, 5},
        {"a B: an escape from the high half of one byte to the next",
         fx::bytes({0x60, 0xF4, 0x20}), 3, "a B", false, 3},
        {"an escape that begins in a low half", fx::bytes({0x0F, 0x54}), 2,
         " T", false, 2},
        {"every table entry",
         fx::bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xE0}), 15,
         " etnroaisdlhcfp", false, 8},
        {"15, 15, 15 is the character 0xFF, not the end",
         fx::bytes({0xFF, 0xF1}), 2, fx::bytes({0xFF, 0x65}), false, 2},
        {"escaped NUL and CR", fx::bytes({0xF0, 0x0F, 0x0D}), 2,
         fx::bytes({0x00, 0x0D}), false, 3},
        {"the end at the first nibble", fx::bytes({}), 0, "", true, 0},
        {"the end at the first nibble after a whole byte", fx::bytes({0x12}), 2,
         "et", true, 1},
        {"the end at the escape's high half", fx::bytes({0x6F}), 1, "a", true,
         1},
        {"the end at the escape's low half", fx::bytes({0xF5}), 0, "", true, 1},
        {"the end at an escape that begins in a low half", fx::bytes({0x0F}), 1,
         " ", true, 1},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Open(c.stored);
        fx::Bytes got;
        for (int i = 0; i < c.count; i++) {
            int ch = GetCompressedChar(&stream);
            ASSERT_GE(ch, 0) << "character " << i;
            ASSERT_LE(ch, 255);
            got += static_cast<char>(ch);
        }
        EXPECT_EQ(got, c.expected);
        if (c.eof) {
            EXPECT_EQ(GetCompressedChar(&stream), -1);
        }
        EXPECT_EQ(Stell(&stream), c.consumed);
    }
}

// The nibble reader's state and the stream's place, as the decoders leave
// them between characters.
struct Place {
    int need, saved;
    std::int64_t at;
    bool operator==(const Place &o) const
    {
        return need == o.need && saved == o.saved && at == o.at;
    }
};

Place
PlaceOf(const Stream *s)
{
    return {GNNeedToReadByte, GNSavedByte, Stell(s)};
}

void
Resume(const Place &p)
{
    GNNeedToReadByte = p.need;
    GNSavedByte = p.saved;
}

// Bytes whose nibbles are 15 more often than in text, so that escapes come
// at every distance from each other, escaped bytes hold 15s too, and
// escapes fall on every nibble of a block: from a fixed seed, with 15 in
// one nibble of many.
fx::Bytes
EscapeHeavy(std::uint32_t seed, std::size_t n, int often)
{
    fx::Bytes b;
    for (std::size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        unsigned hi = seed >> 16 & 15, lo = seed >> 20 & 15;
        if ((seed >> 24) % 16 < static_cast<unsigned>(often))
            hi = 15;
        if ((seed >> 28) % 16 < static_cast<unsigned>(often))
            lo = 15;
        b += static_cast<char>(hi << 4 | lo);
    }
    return b;
}

// GetCompressedRun gives, on every vector path, the characters that as many
// calls of GetCompressedChar give, and leaves the stream and the nibble
// reader as they would: for runs of every length up to past a block, in
// streams whose buffer ends every few bytes or holds it all, over text and
// over bytes heavy with escapes (the block decoder's hard cases: escapes
// next to each other, escaped 15s, escapes in the last nibbles of a block,
// a run ending in a byte's high half).
TEST_F(Nibbles, RunsGiveWhatSingleCharactersGive)
{
    const fx::Bytes inputs[] = {
        fx::compress("It was a bright cold day in April, \x8E"
                     "and the clocks "
                     "were striking thirteen: \x9F\xAF\x0F/?O_ 1984.\r"
                     "Winston Smith, his chin nuzzled into his breast...\t"),
        EscapeHeavy(1, 3000, 2),
        EscapeHeavy(2, 3000, 6),
        EscapeHeavy(3, 3000, 12),
    };
    static unsigned char dst[4096 + kCompressedSlack];
    Stream ref;
    for (int path : {kSimdPortable, kSimdSse2, kSimdAvx2}) {
        SimdForce(path);
        for (const fx::Bytes &in : inputs) {
            for (int window : {0, 5, 33, 100}) {
                for (int want : {1, 2, 3, 31, 32, 33, 63, 64, 65, 100, 4096}) {
                    SCOPED_TRACE(testing::Message()
                                 << "path " << path << ", window " << window
                                 << ", want " << want << ", input of "
                                 << in.size());
                    fx::ResetCompressed();
                    Open(in);
                    Swindow(&stream, window);
                    Sopenmem(&ref,
                             reinterpret_cast<const unsigned char *>(in.data()),
                             in.size());
                    Place run = PlaceOf(&stream), one = PlaceOf(&ref);
                    for (int calls = 0; calls < 100000; calls++) {
                        Resume(run);
                        int n = GetCompressedRun(&stream, dst, want);
                        ASSERT_GE(n, 0);
                        ASSERT_LE(n, want);
                        if (n == 0) {
                            // The next one comes from GetCompressedChar.
                            int c = GetCompressedChar(&stream);
                            if (c < 0)
                                break;
                            dst[0] = static_cast<unsigned char>(c);
                            n = 1;
                        }
                        run = PlaceOf(&stream);
                        Resume(one);
                        for (int i = 0; i < n; i++)
                            ASSERT_EQ(dst[i], GetCompressedChar(&ref))
                                << "character " << i << " of call " << calls;
                        one = PlaceOf(&ref);
                        ASSERT_TRUE(run == one)
                            << "after call " << calls << ": " << run.need << "/"
                            << run.saved << "/" << run.at << " against "
                            << one.need << "/" << one.saved << "/" << one.at;
                    }
                    Resume(one);
                    EXPECT_EQ(GetCompressedChar(&ref), -1) << "not all taken";
                }
            }
        }
    }
    SimdForce(-1);
}

TEST_F(Nibbles, TableEntryFFIsACharacter)
{
    CommonChars[3] = 0xFF;
    CommonChars[0] = 0x00;
    Open(fx::bytes({0x30}));
    EXPECT_EQ(GetCompressedChar(&stream), 0xFF);
    EXPECT_EQ(GetCompressedChar(&stream), 0x00);
}

TEST_F(Nibbles, DefaultLoadKeepsTheSpareEntries)
{
    for (int i = 0; i < kCommonSize; i++)
        CommonChars[i] = static_cast<unsigned char>(0xA0 + i);
    LoadDefaultCommon();
    EXPECT_EQ(Table(), Hex(reinterpret_cast<const unsigned char *>(
                               " etnroaisdlhcfp\0\xb0\xb1\xb2\xb3"),
                           kCommonSize));
}

// ---------------------------------------------------------------------
// FindCommon

// A MacBinary "WORD" file whose data fork holds length bytes, followed by
// the resource fork rsrc, not padded, so that its last byte is the last
// byte of the file.
fx::Bytes
WithFork(std::size_t length, const fx::Bytes &rsrc)
{
    return fx::macbinary_header("WORD", static_cast<std::uint32_t>(length),
                                static_cast<std::uint32_t>(rsrc.size()),
                                "MACA") +
           fx::pad(fx::Bytes(length, 'd'), 128) + rsrc;
}

std::uint32_t
At32(const fx::Bytes &b, std::size_t off)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v = v << 8 | static_cast<unsigned char>(b[off + i]);
    return v;
}

// Where the builder's fork puts the fields the search reads: the map M,
// the type list T (its count word), the first type entry and the first
// reference.
struct Layout {
    std::size_t map, types, type0, ref0;
};

Layout
LayoutOf(const fx::Bytes &fork)
{
    Layout l;
    l.map = At32(fork, 4);
    l.types = l.map + (static_cast<unsigned char>(fork[l.map + 24]) << 8 |
                       static_cast<unsigned char>(fork[l.map + 25]));
    l.type0 = l.types + 2;
    l.ref0 = l.types + (static_cast<unsigned char>(fork[l.type0 + 6]) << 8 |
                        static_cast<unsigned char>(fork[l.type0 + 7]));
    return l;
}

// A fork whose "STR " 700 is the string s, alone.
fx::Bytes
TableFork(const fx::Bytes &s)
{
    return fx::resource_fork({{"STR ", 700, fx::pstring(s)}});
}

// A table unlike the default in every byte, so that any change shows.
void
Sentinel()
{
    for (int i = 0; i < kCommonSize; i++)
        CommonChars[i] = static_cast<unsigned char>(0xA0 + i);
}

// The sentinel table, untouched.
std::string
Unchanged()
{
    unsigned char t[kCommonSize];
    for (int i = 0; i < kCommonSize; i++)
        t[i] = static_cast<unsigned char>(0xA0 + i);
    return Hex(t, kCommonSize);
}

// The sentinel table after a table read: these bytes from index 0 on (the
// copied ones and the 0 after them), and the 0 that always goes to 16.
std::string
Copied(const fx::Bytes &front)
{
    unsigned char t[kCommonSize];
    for (int i = 0; i < kCommonSize; i++)
        t[i] = static_cast<unsigned char>(0xA0 + i);
    for (std::size_t i = 0; i < front.size(); i++)
        t[i] = static_cast<unsigned char>(front[i]);
    t[16] = 0;
    return Hex(t, kCommonSize);
}

// Run the search on a file with its end-of-file indicator set beforehand,
// and check that it always ends at offset 128, ready to read.
void
Find(const fx::Bytes &file, int length)
{
    Open(file);
    Sseek(&stream, static_cast<std::int64_t>(file.size()));
    Sgetc(&stream);
    ASSERT_TRUE(Seof(&stream));
    EXPECT_EQ(FindCommon(&stream, length), 0);
    EXPECT_EQ(Stell(&stream), 128);
    EXPECT_FALSE(Seof(&stream));
}

const fx::Bytes kOwn = "abcdefghijklmno";

using CommonTable = Nibbles;

TEST_F(CommonTable, TakesTheStringOfSTR700)
{
    // 17 bytes are copied: the 15 characters and the two bytes after them
    // (the start of the map); then a 0 at 17 and at 16.
    Sentinel();
    Find(WithFork(10, TableFork(kOwn)), 10);
    EXPECT_EQ(Table(), Copied(kOwn + fx::bytes({0, 0, 0})));
}

TEST_F(CommonTable, FourthCharacterLineFeedEndsTheCopy)
{
    LoadDefaultCommon();
    Find(WithFork(3, TableFork(fx::bytes({'X', 'Y', 'Z', 0x0A, 'Q', 'R'}))), 3);
    EXPECT_EQ(
        Table().substr(0, 3 * 17),
        Hex(reinterpret_cast<const unsigned char *>("XYZ\n\0oaisdlhcfp\0\0"),
            17));
    // Nibble 4 now decodes to the character 0, nibble 5 to the default.
    GNNeedToReadByte = 1;
    Open(fx::bytes({0x34, 0x5F, 0x41}));
    EXPECT_EQ(GetCompressedChar(&stream), 0x0A);
    EXPECT_EQ(GetCompressedChar(&stream), 0x00);
    EXPECT_EQ(GetCompressedChar(&stream), 'o');
    EXPECT_EQ(GetCompressedChar(&stream), 'A');
}

TEST_F(CommonTable, ShortStringTakesTheBytesAfterIt)
{
    // The length byte is not consulted: what follows "xyz" in the data
    // area (the next resource's length word and data) fills the table.
    Sentinel();
    fx::Bytes fork = fx::resource_fork(
        {{"STR ", 700, fx::pstring("xyz")}, {"STR ", 701, "PQRSTUVWXYZ"}});
    Find(WithFork(0, fork), 0);
    EXPECT_EQ(Table(), Copied(fx::Bytes("xyz") + fx::bytes({0, 0, 0, 11}) +
                              "PQRSTUVWX" + fx::bytes({0, 0})));
}

TEST_F(CommonTable, StringAtTheEndOfTheFile)
{
    // The string is moved to the very end of the fork, and the reference
    // pointed at it. The copy stops at the end of the file.
    struct {
        fx::Bytes tail; // the string's characters, the file's last bytes
        fx::Bytes expected;
    } cases[] = {
        {"", fx::bytes({0})},
        {"x", fx::bytes({'x', 0})},
        {"uvw", fx::bytes({'u', 'v', 'w', 0})},
        {"abcdefghijklmn", fx::Bytes("abcdefghijklmn") + fx::bytes({0})},
        {"abcdefghijklmnop", fx::Bytes("abcdefghijklmnop") + fx::bytes({0})},
        {"abcdefghijklmnopq",
         fx::Bytes("abcdefghijklmnop") + fx::bytes({0, 0})},
        {"abcdefghijklmnopqrs",
         fx::Bytes("abcdefghijklmnop") + fx::bytes({0, 0})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("tail \"" + c.tail + "\"");
        fx::Bytes fork = TableFork("ignored");
        Layout l = LayoutOf(fork);
        std::uint32_t dataarea = At32(fork, 0);
        fork = fx::put(
            fork, l.ref0 + 4,
            fx::be32(static_cast<std::uint32_t>(fork.size()) - dataarea));
        fork += fx::be32(static_cast<std::uint32_t>(c.tail.size() + 1)) +
                fx::pstring(c.tail);
        Sentinel();
        Find(WithFork(200, fork), 200);
        EXPECT_EQ(Table(), Copied(c.expected));
    }
}

TEST_F(CommonTable, FoundAmongOtherTypesAndIds)
{
    // "STR " as the third type and 700 as the third of its resources, and
    // the attributes byte of the reference set: the high byte is ignored.
    fx::Bytes fork = fx::resource_fork({{"STR#", 700, fx::pstring("wrong1")},
                                        {"str ", 700, fx::pstring("wrong2")},
                                        {"STR ", 128, fx::pstring("wrong3")},
                                        {"STR ", -700, fx::pstring("wrong4")},
                                        {"STR ", 700, fx::pstring(kOwn)}});
    Layout l = LayoutOf(fork);
    std::size_t strtype = l.type0 + 16;
    std::size_t reflist =
        l.types + (static_cast<unsigned char>(fork[strtype + 6]) << 8 |
                   static_cast<unsigned char>(fork[strtype + 7]));
    std::size_t attr = reflist + 2 * 12 + 4;
    ASSERT_EQ(fork.substr(strtype, 4), "STR ");
    ASSERT_EQ(fork[attr], '\0');
    fork = fx::put(fork, attr, fx::bytes({0x58}));
    Sentinel();
    Find(WithFork(1, fork), 1);
    EXPECT_EQ(Table(), Copied(kOwn + fx::bytes({0, 0, 0})));
}

TEST_F(CommonTable, ResourceForkFollowsTheWholeBlocksOfTheDataFork)
{
    const struct {
        int length;
        std::size_t r;
    } cases[] = {{0, 128},   {1, 256},   {127, 256}, {128, 256},
                 {129, 384}, {256, 384}, {257, 512}};
    for (const auto &c : cases) {
        SCOPED_TRACE("data-fork length " + std::to_string(c.length));
        fx::Bytes file =
            WithFork(static_cast<std::size_t>(c.length), TableFork(kOwn));
        ASSERT_EQ(file.substr(c.r, 4), fx::be32(256));
        Sentinel();
        Find(file, c.length);
        EXPECT_EQ(Table(), Copied(kOwn + fx::bytes({0, 0, 0})));
    }
}

// A change to the good fork that makes the search fail.
struct Damage {
    const char *what;
    std::size_t at; // offset in the fork
    fx::Bytes value;
};

TEST_F(CommonTable, EveryFailureLeavesTheTableAsItWas)
{
    const fx::Bytes good =
        fx::resource_fork({{"TEXT", 1, "t"},
                           {"STR ", 3, fx::pstring("s")},
                           {"STR ", 700, fx::pstring(kOwn)}});
    const Layout l = LayoutOf(good);
    const Damage cases[] = {
        {"data-area offset negative", 0, fx::be32(0x80000000u)},
        {"map offset negative", 4, fx::be32(0x80000000u)},
        {"map offset past the end", 4, fx::be32(0x7FFFFFFFu)},
        {"type-list offset negative", l.map + 24, fx::be16(0x8000)},
        {"type-list offset past the end", l.map + 24, fx::be16(0x7FFF)},
        {"count word 0xFFFF: no types", l.types, fx::be16(0xFFFF)},
        {"count word 0x8000", l.types, fx::be16(0x8000)},
        {"count word 0x7FFF examines none", l.types, fx::be16(0x7FFF)},
        {"count word 0: only the first type", l.types, fx::be16(0)},
        {"no type STR: one letter off", l.type0 + 8 + 3, "_"},
        {"reference-list offset negative", l.type0 + 8 + 6, fx::be16(0x8000)},
        {"reference-list offset past the end", l.type0 + 8 + 6,
         fx::be16(0x7FFF)},
        {"resources 0xFFFF: none", l.type0 + 8 + 4, fx::be16(0xFFFF)},
        {"resources 0x8000: none", l.type0 + 8 + 4, fx::be16(0x8000)},
        {"resources 0: only the first, id 3", l.type0 + 8 + 4, fx::be16(0)},
        {"no id 700: the third reference 701", l.ref0 + 24, fx::be16(701)},
    };
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Bytes file = WithFork(5, fx::put(good, c.at, c.value));
        Sentinel();
        Find(file, 5);
        EXPECT_EQ(Table(), Unchanged());
    }
    // The undamaged fork is found, so each case fails by its change.
    Sentinel();
    Find(WithFork(5, good), 5);
    EXPECT_EQ(Table(), Copied(kOwn + fx::bytes({0, 0, 0})));
}

TEST_F(CommonTable, NoResourceForkOrNoTable)
{
    const struct {
        const char *what;
        fx::Bytes file;
        int length;
    } cases[] = {
        {"no resource fork", WithFork(40, ""), 40},
        {"an empty file", "", 0},
        {"resource fork beyond a huge data fork", WithFork(0, TableFork(kOwn)),
         0x7FFFFFFF},
        {"no type STR", WithFork(0, fx::resource_fork({{"TEXT", 700, "x"}})),
         0},
        {"STR without id 700",
         WithFork(0, fx::resource_fork({{"STR ", 701, fx::pstring(kOwn)},
                                        {"STR ", -700, fx::pstring(kOwn)}})),
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sentinel();
        Find(c.file, c.length);
        EXPECT_EQ(Table(), Unchanged());
    }
}

TEST_F(CommonTable, HugeDataAreaOffsetReadsNothingButIsNoFailure)
{
    // The sum R + data area + data offset + 5 is taken in 64 bits: it lies
    // past the end of the file, so the copy meets the end at once.
    fx::Bytes fork = fx::put(TableFork(kOwn), 0, fx::be32(0x7FFFFFFFu));
    Sentinel();
    Find(WithFork(5, fork), 5);
    EXPECT_EQ(Table(), Copied(fx::bytes({0})));
}

TEST_F(CommonTable, ForkCutAnywhereBeforeItsLastFieldFails)
{
    // The builder's map ends with the reference list, so every cut short
    // of the whole fork ends the walk at one of its reads.
    const fx::Bytes file = WithFork(7, TableFork(kOwn));
    for (std::size_t cut = 0; cut < file.size(); cut++) {
        SCOPED_TRACE("file cut to " + std::to_string(cut) + " bytes");
        Sentinel();
        Find(file.substr(0, cut), 7);
        EXPECT_EQ(Table(), Unchanged());
    }
    Sentinel();
    Find(file, 7);
    EXPECT_EQ(Table(), Copied(kOwn + fx::bytes({0, 0, 0})));
}

TEST_F(CommonTable, ForkLaidOutBeforeItsHeader)
{
    // The resource header's offsets are negative from R and lead back into
    // the data fork, which holds a whole fork; the file ends with the
    // header. A cut anywhere in the header must end the search even so,
    // although everything after it lies within the file.
    const fx::Bytes inner = TableFork(kOwn);
    const std::size_t r = 128 + fx::pad(inner, 128).size();
    const std::uint32_t back = static_cast<std::uint32_t>(128 - r);
    const fx::Bytes header = fx::be32(At32(inner, 0) + back) +
                             fx::be32(At32(inner, 4) + back) + fx::be32(0) +
                             fx::be32(0);
    const int length = static_cast<int>(inner.size());
    const fx::Bytes file =
        fx::macbinary_header("WORD", static_cast<std::uint32_t>(length),
                             static_cast<std::uint32_t>(header.size()),
                             "MACA") +
        fx::pad(inner, 128) + header;
    for (std::size_t cut = r; cut < file.size(); cut++) {
        SCOPED_TRACE("file cut to R + " + std::to_string(cut - r));
        Sentinel();
        Find(file.substr(0, cut), length);
        EXPECT_EQ(Table(), Unchanged());
    }
    Sentinel();
    Find(file, length);
    EXPECT_EQ(Table(), Copied(kOwn + fx::bytes({0, 0, 0})));
}

TEST_F(CommonTable, WorksOnAFileToo)
{
    // The descriptor stream seeks with the system, not in memory.
    char path[] = "/tmp/tovrik-common-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    fx::Bytes file = WithFork(300, TableFork(kOwn));
    ASSERT_EQ(write(fd, file.data(), file.size()),
              static_cast<ssize_t>(file.size()));
    close(fd);
    static Stream fs;
    ASSERT_EQ(Sopen(&fs, path), kOpenOk);
    Sentinel();
    EXPECT_EQ(FindCommon(&fs, 300), 0);
    EXPECT_EQ(Stell(&fs), 128);
    EXPECT_EQ(Sgetc(&fs), 'd');
    EXPECT_EQ(Table(), Copied(kOwn + fx::bytes({0, 0, 0})));
    Sclose(&fs);
    unlink(path);
}

} // namespace
