// The MS Word decoder: what it prints of each special character, of each
// shape of piece table, of hidden text and footnotes; its results and its
// message on damage, also cut at every byte; and the whole program with
// and without -a on Word documents in the forms they travel in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "tests/capture.h"
#include "tests/expect.h"
#include "tests/run.h"
#include "tests/word_builder.h"

namespace
{

// One stream for every test: its buffer is large.
Stream stream;
// The bytes it reads; they must outlive the stream's use.
fx::Bytes bytes;

using fx::Decoded;

const std::string kDamaged = "doc: damaged MS Word document.\n";
const std::string kPicture = "### picture omitted!\n";

// Decode the data fork data as thrash would hand it over: a bare data
// fork of unknown length, or with macbinary set the data fork of a
// MacBinary file (at 128, its length known, a resource fork after it).
Decoded
Decode(fx::Capture &cap, const fx::Bytes &data, bool macbinary = false,
       int window = 0)
{
    Fork fork{&stream, 0, kUnknownLength};
    if (macbinary) {
        bytes = fx::macbinary("WDBN", data, fx::Bytes(300, 'R'), "MSWD");
        fork = Fork{&stream, 128, static_cast<std::int64_t>(data.size())};
    } else {
        bytes = data;
    }
    Sopenmem(&stream, reinterpret_cast<const unsigned char *>(bytes.data()),
             bytes.size());
    Swindow(&stream, window);
    return fx::decoded(cap, [&] { return thrash_word(fork, "doc"); });
}

// A MacBinary file whose data fork, as long as its header says, is cut
// after its first cut bytes.
Decoded
DecodeCut(fx::Capture &cap, const fx::Bytes &data, std::size_t cut)
{
    bytes = fx::macbinary_header(
                "WDBN", static_cast<std::uint32_t>(data.size()), 0, "MSWD") +
            data.substr(0, cut);
    Sopenmem(&stream, reinterpret_cast<const unsigned char *>(bytes.data()),
             bytes.size());
    const Fork fork{&stream, 128, static_cast<std::int64_t>(data.size())};
    return fx::decoded(cap, [&] { return thrash_word(fork, "doc"); });
}

// Whether got is what want shows up to some point: its lines but the
// last are want's first lines, and its last line begins the next line of
// want (a paragraph shown up to where the file ended).
bool
ShowsPartOf(const std::string &got, const std::string &want)
{
    if (got.empty())
        return true;
    if (got.back() != '\n')
        return false;
    std::size_t last = got.rfind('\n', got.size() - 2);
    std::size_t head = last == std::string::npos ? 0 : last + 1;
    if (want.compare(0, head, got, 0, head) != 0)
        return false;
    std::string line = got.substr(head, got.size() - head - 1);
    return want.compare(head, line.size(), line) == 0;
}

// The shapes a document's text may be stored in: every generation, plain
// and fast saved in pieces of several sizes and orders.
struct Shape {
    const char *name;
    int version;
    bool fast;
    std::uint32_t piece; // fast saved: characters a piece, 0: one piece
    int modifiers;       // property-modifier blocks before the table
    bool inorder;        // pieces in file order as in CP order
    std::size_t modifier_size = 4; // the bytes of each modifier block
};

// clang-format off
const Shape kShapes[] = {
    {"Word 5, plain",                      5, false, 0, 0, false},
    {"Word 4, plain",                      4, false, 0, 0, false},
    {"Word 3, plain",                      3, false, 0, 0, false},
    {"Word 5, one piece",                  5, true,  0, 0, false},
    {"Word 5, pieces of 1, last first",    5, true,  1, 0, false},
    {"Word 5, pieces of 3, in order",      5, true,  3, 0, true},
    {"Word 4, pieces of 2, modifiers",     4, true,  2, 3, false},
    {"Word 3, pieces of 5",                3, true,  5, 0, false},
    {"Word 3, pieces of 1, a modifier",    3, true,  1, 1, true},
    {"Word 5, pieces of 2, odd modifiers", 5, true,  2, 2, false, 3},
};
// clang-format on

fx::WordFile
Build(const Shape &sh, const fx::Bytes &main, const fx::Bytes &notes = "",
      const fx::Bytes &headers = "",
      std::vector<std::pair<std::uint32_t, std::uint32_t>> hidden = {})
{
    fx::WordPlan s;
    s.version = sh.version;
    s.main = main;
    s.notes = notes;
    s.headers = headers;
    s.fast = sh.fast;
    s.modifiers = sh.modifiers;
    s.modifier_size = sh.modifier_size;
    s.hidden = hidden;
    std::uint32_t total = static_cast<std::uint32_t>(
        main.size() + notes.size() + headers.size() + 1);
    for (std::uint32_t c = sh.piece; sh.piece > 0 && c < total; c += sh.piece)
        s.cuts.push_back(c);
    if (sh.inorder)
        for (std::size_t i = 0; i <= s.cuts.size(); i++)
            s.order.push_back(i);
    return fx::word_file(s);
}

// ---------------------------------------------------------------------
// What each character prints, in every shape

struct CharCase {
    const char *what;
    fx::Bytes main;
    fx::Bytes notes;
    std::string out;
};

// clang-format off
const CharCase kChars[] = {
    {"nothing",               "",                       "", ""},
    {"paragraphs",            "One\rTwo\r",             "", "One\nTwo\n"},
    {"empty paragraphs",      "a\r\r\rb\r",             "", "a\n\n\nb\n"},
    {"no CR at the end",      "a\rlast",                "", "a\nlast\n"},
    {"line break",            "one\x0Btwo\r",           "", "one\ntwo\n"},
    {"two line breaks",       "one\x0B\x0Btwo\r",       "", "one\n\ntwo\n"},
    {"page break",            "end\r\x0Cnext\r",        "", "end\nnext\n"},
    {"section break inside",  "end\x0Cnext\r",          "", "end\nnext\n"},
    {"tab",                   "a\tb\r",                 "", "a   b\n"},
    {"table row",             "c1\x07" "c2\x07\x07" "after\r", "",
                              "c1  c2\nafter\n"},
    {"two rows",              "a\x07" "b\x07\x07" "c\x07" "d\x07\x07", "",
                              "a   b\nc   d\n"},
    {"empty first cell",      "\x07" "b\x07\x07", "",   "    b\n"},
    {"picture paragraph",     "before\r\x01\rafter\r", "",
                              "before\n### picture omitted!\nafter\n"},
    {"picture in a line",     "a \x01 b\r",             "",
                              "a \n### picture omitted!\n b\n"},
    {"two pictures",          "\x01\x01\r",             "",
                              "### picture omitted!\n### picture omitted!\n"},
    {"non-breaking hyphen",   "x\x1Ey\r",               "", "x-y\n"},
    {"optional hyphen",       "co\x1Foperate\r",        "", "cooperate\n"},
    {"page number, date, time", "Page \x02 \x03\x04.\r", "", "Page  .\n"},
    {"formula leader",        "\x06" "f(1,2)\r",        "", "f(1,2)\n"},
    {"date parts",            "\x10\x13\x15\x16\x1D!\r", "", "!\n"},
    {"command key",           "\x11-O\r",               "", "-O\n"},
    {"Apple logo",            "\x14 menu\r",            "", "Apple menu\n"},
    {"no-break space",        "a\xCA" "b\r",            "", "a b\n"},
    {"Macintosh characters",  "caf\x8E \xD2q\xD3\r",    "", "cafe \"q\"\n"},
    {"zero byte",             fx::Bytes("a\0b\r", 4),   "", "ab\n"},
    {"footnote",              "see\x05 here\r",         "\x05Note.\r",
                              "see[1] here\n[1] Note.\n"},
    {"footnote with a blank", "x\x05\r",                "\x05 Note.\r",
                              "x[1]\n[1] Note.\n"},
    {"two footnotes",         "a\x05 b\x05\r",          "\x05One\r\x05Two\r",
                              "a[1] b[2]\n[1] One\n[2] Two\n"},
    {"text ends in a cell",   "a\x07", "",              "a\n"},
    {"a cell just before the notes", "a\x07",          "\x05N\r",
                              "a\n[1] N\n"},
    {"main text without CR",  "x",                      "\x05N\r",
                              "x\n[1] N\n"},
};
// clang-format on

TEST(Word, EachCharacterInEveryShape)
{
    for (const Shape &sh : kShapes)
        for (const CharCase &c : kChars) {
            fx::Capture cap;
            Decoded d = Decode(cap, Build(sh, c.main, c.notes).bytes);
            EXPECT_EQ(d.out, c.out) << sh.name << ": " << c.what;
            EXPECT_EQ(d.err, "") << sh.name << ": " << c.what;
            EXPECT_EQ(d.result, kWordDone) << sh.name << ": " << c.what;
        }
}

// Each piece is read where the piece table says, also when the stream
// hands out its bytes a few at a time and from a MacBinary file, and
// one character at a time; the pieces' order in the file is not theirs.
TEST(Word, PiecesInTheOrderTheDocumentReads)
{
    const fx::Bytes text = "The quick brown fox\rjumps over\tthe lazy "
                           "dog.\x0BOne more\rlast line\r";
    const std::string want = "The quick brown fox\njumps over  the lazy "
                             "dog.\nOne more\nlast line\n";
    for (const Shape &sh : kShapes)
        for (int window : {0, 1, 2, 7})
            for (bool mb : {false, true})
                for (bool one : {false, true}) {
                    fx::Capture cap;
                    perchar = one;
                    Decoded d = Decode(cap, Build(sh, text).bytes, mb, window);
                    perchar = false;
                    EXPECT_EQ(d.out, want) << sh.name << ", window " << window
                                           << (mb ? ", MacBinary" : "")
                                           << (one ? ", per character" : "");
                    EXPECT_EQ(d.result, kWordDone);
                }
}

// A piece may span the end of the main text, and one the footnotes; the
// headers and footers that follow are never shown.
TEST(Word, StoriesAcrossPieces)
{
    for (std::uint32_t piece : {1u, 2u, 4u, 7u, 100u}) {
        fx::WordPlan s;
        s.main = "Main\x05.\r";
        s.notes = "\x05"
                  "Foot\rsecond\r";
        s.headers = "Header\rFooter\x02\r";
        s.fast = true;
        for (std::uint32_t c = piece; c < 40; c += piece)
            s.cuts.push_back(c);
        fx::Capture cap;
        Decoded d = Decode(cap, fx::word_file(s).bytes);
        EXPECT_EQ(d.out, "Main[1].\n[1] Foot\nsecond\n") << piece;
        EXPECT_EQ(d.result, kWordDone);
    }
}

// Hidden text is left out, wherever its runs begin and end and however
// many pages their properties take.
TEST(Word, HiddenTextLeftOut)
{
    const fx::Bytes text = "Index .i.entry;here, .c.and there.\r";
    // "Index " 0-5, ".i.entry;" 6-14, "here, " 15-20, ".c." 21-23.
    for (const Shape &sh : kShapes) {
        fx::Capture cap;
        Decoded d =
            Decode(cap, Build(sh, text, "", "", {{6, 15}, {21, 24}}).bytes);
        EXPECT_EQ(d.out, "Index here, and there.\n") << sh.name;
        EXPECT_EQ(d.result, kWordDone) << sh.name;
    }
    // Many runs: every other character hidden, over one page or many.
    fx::Bytes many;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> odd;
    std::string want;
    for (std::uint32_t i = 0; i < 300; i++) {
        many += static_cast<char>('a' + i % 26);
        if (i % 2)
            odd.push_back({i, i + 1});
        else
            want += static_cast<char>('a' + i % 26);
    }
    // Deliberate: a word longer than the width is cut into lines one
    // longer than the width.
    want = want.substr(0, 79) + "\n" + want.substr(79) + "\n";
    for (const Shape &sh : kShapes)
        for (std::size_t per : {1u, 7u, 100u}) {
            fx::WordPlan s;
            s.version = sh.version;
            s.main = many;
            s.fast = sh.fast;
            for (std::uint32_t c = sh.piece; sh.piece > 0 && c < 300;
                 c += sh.piece)
                s.cuts.push_back(c);
            s.hidden = odd;
            s.runs_per_page = per;
            fx::Capture cap;
            Decoded d = Decode(cap, fx::word_file(s).bytes);
            EXPECT_EQ(d.out, want) << sh.name << ", " << per << " runs a page";
        }
}

// Through the run entry and one character at a time alike, with -u too,
// at narrow widths where the special characters meet the wrap.
TEST(Word, RunsPrintWhatCharactersPrint)
{
    fx::Bytes text;
    for (const CharCase &c : kChars)
        text += c.main + " ";
    text += "\r";
    for (const Shape &sh : kShapes)
        for (int w : {0, 1, 5, 78})
            for (bool u8 : {false, true}) {
                std::string got[2];
                for (int one = 0; one < 2; one++) {
                    fx::Capture cap;
                    width = static_cast<std::int16_t>(w);
                    utf8 = u8;
                    perchar = one != 0;
                    got[one] = Decode(cap, Build(sh, text, "\x05N\r").bytes,
                                      false, one ? 0 : 3)
                                   .out;
                    perchar = false;
                }
                EXPECT_EQ(got[0], got[1]) << sh.name << ", width " << w;
                EXPECT_NE(got[0], "");
            }
}

// A "q" at a page prompt ends the document with kWordDone, no more text.
TEST(Word, CancelAtAPrompt)
{
    for (const Shape &sh : kShapes) {
        fx::Capture cap;
        pager = 2;
        cap.answers("\nq\n");
        Decoded d = Decode(cap, Build(sh, "1\r2\r\x01\r3\r4\r5\r").bytes);
        EXPECT_EQ(d.out, "1\n2\n" + fx::kPagePrompt + kPicture + "3\n" +
                             fx::kPagePrompt)
            << sh.name;
        EXPECT_EQ(d.result, kWordDone);
    }
}

// ---------------------------------------------------------------------
// Other generations, and damage

TEST(Word, OtherGenerationsAreNotMine)
{
    const fx::Bytes good = fx::word("Text\r");
    // clang-format off
    const struct {
        const char *what;
        fx::Bytes first;
    } kCases[] = {
        {"Word 1",                  fx::bytes({0xFE, 0x32, 0x00, 0x00})},
        {"OLE2, Word 6 and later",  fx::bytes({0xD0, 0xCF, 0x11, 0xE0})},
        {"FE37 of another release", fx::bytes({0xFE, 0x37, 0x00, 0x1D})},
        {"FE34 with a second word", fx::bytes({0xFE, 0x34, 0x00, 0x01})},
        {"MacWrite",                fx::bytes({0x00, 0x06, 0x00, 0x01})},
    };
    // clang-format on
    for (const auto &c : kCases)
        for (bool mb : {false, true}) {
            fx::Capture cap;
            Decoded d = Decode(cap, fx::put(good, 0, c.first), mb);
            EXPECT_EQ(d.result, kWordNotMine) << c.what;
            EXPECT_EQ(d.out, "") << c.what;
            EXPECT_EQ(d.err, "") << c.what;
        }
}

// Overwrite the 32-bit value at offset at of b.
fx::Bytes
Put32(const fx::Bytes &b, std::size_t at, std::uint32_t v)
{
    return fx::put(b, at, fx::be32(v));
}

// The 32-bit value at offset at of b.
std::uint32_t
Get32(const fx::Bytes &b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The Word 5 document d with its piece-table zone length set to length.
fx::Bytes
ZoneLength(const fx::Bytes &d, std::size_t length)
{
    return fx::put(d, fx::word_piece_entry(5) + 4,
                   fx::be16(static_cast<unsigned>(length)));
}

TEST(Word, DamageIsSaid)
{
    // A plain document and a fast-saved one of three pieces, with a
    // modifier block, and hidden text.
    fx::WordPlan ps;
    ps.main = "Hello\rWorld\r";
    ps.hidden = {{0, 1}};
    const fx::WordFile plain = fx::word_file(ps);
    fx::WordPlan fs = ps;
    fs.fast = true;
    fs.cuts = {4, 9};
    fs.modifiers = 1;
    const fx::WordFile fast = fx::word_file(fs);
    const std::size_t zone = fast.zone;  // its first block: a modifier
    const std::size_t table = zone + 10; // the piece table's bounds
    const std::size_t desc = table + 16; // its descriptors
    const std::size_t counts = fx::word_counts_at(5);
    const fx::Bytes &p = plain.bytes;
    const fx::Bytes &f = fast.bytes;

    // clang-format off
    const struct {
        const char *what;
        fx::Bytes doc;
        std::string out; // shown before the message
    } kCases[] = {
        {"magic alone",              p.substr(0, 4), ""},
        {"header cut short",         p.substr(0, 0x30), ""},
        {"main count past the end",  Put32(p, counts, 100), ""},
        {"notes past the end",       Put32(p, counts + 4, 2), ""},
        {"header count past the end", Put32(p, counts + 8, 2), ""},
        {"count of 2^32 - 1",        Put32(p, counts, 0xFFFFFFFFu), ""},
        {"text starts in the header", Put32(p, 0x14, 0xFF), ""},
        {"text ends before its stories", Put32(p, 0x18, 0x100 + 11), ""},
        {"zone past the end",        Put32(f, fx::word_piece_entry(5), 0x10000), ""},
        {"zone in the middle",       fx::put(f, fx::word_piece_entry(5) + 4, fx::be16(3)), ""},
        {"block of kind 3",          fx::put(f, zone, fx::bytes({3})), ""},
        {"block of kind 0",          fx::put(f, zone, fx::bytes({0})), ""},
        {"modifier past the zone",   fx::put(f, zone + 1, fx::be16(200)), ""},
        {"table size not 12N + 4",   fx::put(f, zone + 8, fx::be16(39)), ""},
        {"table past the zone",      fx::put(f, zone + 8, fx::be16(52)), ""},
        {"table 1 byte past the zone", ZoneLength(f, fast.zonelength - 1), ""},
        {"table 2 bytes past the zone", ZoneLength(f, fast.zonelength - 2), ""},
        {"table 3 bytes past the zone", ZoneLength(f, fast.zonelength - 3), ""},
        {"first CP not 0",           Put32(f, table, 1), ""},
        {"CPs that stand still",     Put32(f, table + 4, 0), ""},
        {"CPs that go back",         Put32(f, table + 8, 3), ""},
        {"CPs that loop to 0",       Put32(f, table + 12, 0), ""},
        {"too few CPs for the text", Put32(f, table + 12, 11), ""},
        {"piece in the header",      Put32(f, desc + 2, 0x80), ""},
        {"bin table of 9 bytes",     fx::put(p, fx::word_zone_entry(5, 9) + 4, fx::be16(9)), ""},
        {"bin table past the end",   Put32(p, fx::word_zone_entry(5, 9), 0x20000), ""},
        {"property page past the end", fx::put(p, plain.chars + 8, fx::be16(0x7000)), ""},
    };
    // clang-format on
    for (const auto &c : kCases)
        for (bool mb : {false, true}) {
            fx::Capture cap;
            Decoded d = Decode(cap, c.doc, mb);
            EXPECT_EQ(d.result, kWordDamaged) << c.what;
            EXPECT_EQ(d.err, kDamaged) << c.what;
            EXPECT_EQ(d.out, c.out) << c.what;
        }
    ASSERT_EQ(Get32(f, table + 12), 13u) << "the fixture's last CP";
}

// Where the text ends, in a plain document, may be right after the
// stories (no final CR) or later.
TEST(Word, PlainTextEndsAfterItsStories)
{
    for (bool cr : {false, true}) {
        fx::WordPlan s;
        s.main = "Main\r";
        s.final_cr = cr;
        fx::Capture cap;
        Decoded d = Decode(cap, fx::word_file(s).bytes);
        EXPECT_EQ(d.out, "Main\n");
        EXPECT_EQ(d.result, kWordDone);
    }
}

// The text of a plain document, and the piece-table zone or a piece of a
// fast-saved one, may end with the data fork's last byte; one byte less is
// damage. The pieces may end with the stories, with no CR after them.
TEST(Word, PartsThatEndWithTheFork)
{
    fx::WordPlan s;
    s.main = "Main\r";
    s.notes = "\x05N\r";
    const std::string want = "Main\n[1] N\n";
    const fx::WordFile plain = fx::word_file(s);
    s.fast = true;
    s.cuts = {3};
    const fx::WordFile fast = fx::word_file(s);
    s.final_cr = false;
    const fx::WordFile nocr = fx::word_file(s);
    const std::size_t text = 0x100 + s.main.size() + s.notes.size() + 1;
    // The first piece, "Mai", again after the zone, where its descriptor
    // (after the block's kind and size and three CPs) now points.
    const std::size_t end = fast.zone + fast.zonelength;
    const fx::Bytes moved =
        Put32(fast.bytes.substr(0, end) + "Mai", fast.zone + 3 + 12 + 2,
              static_cast<std::uint32_t>(end));
    const struct {
        const char *what;
        fx::Bytes doc;
    } kCases[] = {
        {"plain", plain.bytes.substr(0, text)},
        {"fast saved", fast.bytes.substr(0, end)},
        {"a piece last", moved},
        {"no CR after the stories",
         nocr.bytes.substr(0, nocr.zone + nocr.zonelength)},
    };
    for (const auto &c : kCases)
        for (bool mb : {false, true}) {
            fx::Capture cap;
            Decoded d = Decode(cap, c.doc, mb);
            EXPECT_EQ(d.out, want) << c.what;
            EXPECT_EQ(d.err, "") << c.what;
            EXPECT_EQ(d.result, kWordDone) << c.what;
            // The data fork of a MacBinary file one byte shorter, with
            // more bytes after it.
            if (!mb)
                continue;
            d = Decode(cap, c.doc.substr(0, c.doc.size() - 1), true);
            EXPECT_EQ(d.out, "") << c.what;
            EXPECT_EQ(d.err, kDamaged) << c.what;
        }
}

// The runs of a property page may stop short of where the next page
// begins: what lies between is shown, and the next page's runs hold again.
TEST(Word, GapBetweenPropertyPages)
{
    fx::WordPlan s;
    s.main = "abcdefgh";
    s.hidden = {{4, 8}};
    s.runs_per_page = 1;
    fx::WordFile f = fx::word_file(s);
    // The first page's one run ends at 0x102 instead of 0x104.
    fx::Bytes gap = Put32(f.bytes, f.pages + 4, 0x102);
    fx::Capture cap;
    Decoded d = Decode(cap, gap);
    EXPECT_EQ(d.out, "abcd\n");
    EXPECT_EQ(d.result, kWordDone);
    // A page whose runs begin after the place looked for shows up to them.
    fx::Bytes late = Put32(f.bytes, f.pages + 512, 0x106);
    d = Decode(cap, late);
    EXPECT_EQ(d.out, "abcdef\n");
}

// A piece that lies past the end of a bare file is met as the text is
// shown: what came before it stays shown, and the message follows.
TEST(Word, DamageAfterTheTextShown)
{
    fx::WordPlan s;
    s.main = "First\rSecond\r";
    s.fast = true;
    s.cuts = {6};
    s.order = {0, 1};
    fx::WordFile f = fx::word_file(s);
    // The second piece's offset past the end of the file.
    fx::Bytes lying = Put32(f.bytes, f.zone + 3 + 12 + 8 + 2, 0x7FFFFF00);
    fx::Capture cap;
    Decoded d = Decode(cap, lying);
    EXPECT_EQ(d.out, "First\n");
    EXPECT_EQ(d.err, kDamaged);
    EXPECT_EQ(d.result, kWordDamaged);
    // Where the data fork's length is known, before anything is shown.
    d = Decode(cap, lying, true);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, kDamaged);
    EXPECT_EQ(d.result, kWordDamaged);
    // A plain document cut in its text shows the text up to the cut.
    fx::Bytes plain = fx::word("First\rSecond\r").substr(0, 0x100 + 9);
    d = Decode(cap, plain);
    EXPECT_EQ(d.out, "First\nSec\n");
    EXPECT_EQ(d.err, kDamaged);
    EXPECT_EQ(d.result, kWordDamaged);
}

// Cut after every byte, as a bare data fork, as a MacBinary file whose
// header promises all of it, and as a data fork of that length with a
// resource fork after it: damaged, with part of the text at most, until
// everything the document needs is there; then all of it.
TEST(Word, CutAtEveryByte)
{
    for (const Shape &sh : kShapes) {
        fx::WordFile f = Build(sh,
                               "Para one\x05\rtwo\x07"
                               "cell\x07\x07\r",
                               "\x05"
                               "foot\r",
                               "head\r", {{2, 4}});
        fx::Capture cap;
        const std::string full = Decode(cap, f.bytes).out;
        ASSERT_EQ(full, "Pa one[1]\ntwo cell\n\n[1] foot\n") << sh.name;
        const std::size_t needed = f.chars + f.charslength;
        for (std::size_t cut = 0; cut < f.bytes.size(); cut++) {
            Decoded bare = Decode(cap, f.bytes.substr(0, cut));
            Decoded mb = DecodeCut(cap, f.bytes, cut);
            // A data fork that ends there, with other bytes after it.
            Decoded fork = Decode(cap, f.bytes.substr(0, cut), true);
            for (const Decoded *d : {&bare, &mb, &fork}) {
                if (cut < needed) {
                    EXPECT_EQ(d->result, kWordDamaged)
                        << sh.name << ", cut at " << cut;
                    EXPECT_EQ(d->err, kDamaged);
                    EXPECT_TRUE(ShowsPartOf(d->out, full))
                        << sh.name << ", cut at " << cut << ":\n"
                        << d->out;
                } else {
                    EXPECT_EQ(d->result, kWordDone) << sh.name << cut;
                    EXPECT_EQ(d->out, full);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------
// The whole program

const std::string kRefusal = "f: cannot tovrik MS Word documents (yet).\n";

TEST(WordProgram, OnlyWithTheOption)
{
    fx::Scratch dir;
    const fx::Bytes doc = fx::word_macbinary(fx::word_fast("Hello\r", 2));
    fx::Run r = fx::tovrik_on(dir, doc);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kRefusal + fx::hint(1));
    EXPECT_EQ(r.status, 2);

    for (auto opts : std::vector<std::vector<std::string>>{
             {"-a"}, {"-all"}, {"-u", "-a", "-w40"}}) {
        r = fx::tovrik_on(dir, doc, opts);
        EXPECT_EQ(r.out, "Hello\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    // The option after the file name counts as well.
    fx::Scratch d2;
    std::string path = d2.file("g", doc);
    r = fx::tovrik({path, "-a"});
    EXPECT_EQ(r.out, "Hello\n");
    EXPECT_EQ(r.status, 0);
}

TEST(WordProgram, OtherGenerationsAndDamage)
{
    fx::Scratch dir;
    const fx::Bytes word1 =
        fx::put(fx::word("x\r"), 0, fx::bytes({0xFE, 0x32}));
    const fx::Bytes ole =
        fx::bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) +
        fx::Bytes(504, '\0');
    // clang-format off
    const struct {
        const char *what;
        fx::Bytes file;
        std::string err_a;  // with -a
        int status_a;
        std::string err;    // without (and the hint, when -a reads it)
    } kCases[] = {
        {"Word 1",         fx::macbinary("WDBN", word1, "", "WORD"), kRefusal, 2, kRefusal},
        {"Word 6",         fx::macbinary("W6BN", ole, "", "MSWD"), kRefusal, 2,
                           "f: unrecognized file type (W6BN)\n"},
        {"Word 98",        fx::macbinary("W8BN", ole, "", "MSWD"), kRefusal, 2,
                           "f: unrecognized file type (W8BN)\n"},
        {"OLE2 as WDBN",   fx::macbinary("WDBN", ole, "", "MSWD"), kRefusal, 2, kRefusal},
        {"damaged",        fx::word_macbinary(fx::word("x\r").substr(0, 0x40)),
                           "f: damaged MS Word document.\n", 2, kRefusal + fx::hint(1)},
        {"empty data fork", fx::word_macbinary(""),
                           "f: damaged MS Word document.\n", 2, kRefusal},
    };
    // clang-format on
    for (const auto &c : kCases) {
        fx::Run r = fx::tovrik_on(dir, c.file, {"-a"});
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err_a) << c.what;
        EXPECT_EQ(r.status, c.status_a) << c.what;
        r = fx::tovrik_on(dir, c.file);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, 2) << c.what;
    }
}

// A Word document prints the same in every container that carries its
// type, paged and headed as any document.
TEST(WordProgram, EveryContainer)
{
    fx::Scratch dir;
    const fx::Bytes data =
        fx::word_fast("A Word document\rin pieces\r\x01\r", 5, 4);
    const fx::Run want = fx::tovrik_on(dir, fx::word_macbinary(data), {"-a"});
    ASSERT_EQ(want.out, "A Word document\nin pieces\n" + kPicture);
    for (const fx::Bytes &file : {fx::binhex("WDBN", data, "", "MSWD"),
                                  fx::applesingle("WDBN", data, "", "MSWD")})
        fx::expect_same(fx::tovrik_on(dir, file, {"-a"}), want);

    fx::Scratch two;
    std::string a = two.file("a", fx::word_macbinary(data));
    std::string b = two.file("b", fx::macbinary("TEXT", "text\r"));
    fx::Run r = fx::tovrik({"-a", "-p2", a, b}, "\n\n\n\n");
    EXPECT_EQ(r.out, "\n\nfile: " + a + "\nA Word document\n" +
                         fx::kPagePrompt + "in pieces\n" + kPicture +
                         fx::kPagePrompt + "...end of file '" + a +
                         "'...hit return, q to cancel..." + "\n\nfile: " + b +
                         "\ntext\n" + fx::kPagePrompt);
    EXPECT_EQ(r.status, 0);
}

} // namespace
