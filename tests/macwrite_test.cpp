// The MacWrite decoder: its results, what it prints and writes to standard
// error, and the whole program on MacWrite documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "tests/builder.h"
#include "tests/capture.h"
#include "tests/run.h"

namespace
{

// One stream for every test: its buffer is large.
Stream stream;
// The bytes it reads; they must outlive the stream's use.
fx::Bytes bytes;

using fx::Decoded;

// Where things stand in the builder's documents.
constexpr std::size_t kTableAt = 264; // the paragraph table's offset
constexpr std::size_t kEntry0 = 272;  // the first paragraph entry
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kStatusAt = 8; // status and position, in an entry

// Decode file as thrash would hand it over: a MacBinary file (length 0 or
// more) at offset 128, a bare data fork (length -1) at offset 0.
Decoded
Decode(fx::Capture &cap, const fx::Bytes &file, int length)
{
    bytes = file;
    Sopenmem(&stream, reinterpret_cast<const unsigned char *>(bytes.data()),
             bytes.size());
    if (length >= 0)
        Sseek(&stream, 128);
    return fx::decoded(cap,
                       [&] { return thrash_macwrite(&stream, "doc", length); });
}

// Decode a bare data fork.
Decoded
Bare(fx::Capture &cap, const fx::Bytes &data)
{
    return Decode(cap, data, -1);
}

// Decode a data fork as a MacBinary "WORD" file with this resource fork.
Decoded
Word(fx::Capture &cap, const fx::Bytes &data, const fx::Bytes &rsrc = "")
{
    return Decode(cap, fx::macwrite_file(data, rsrc),
                  static_cast<int>(data.size()));
}

// A MacBinary "WORD" file whose data fork, not padded, ends the file.
fx::Bytes
WordEndingWith(const fx::Bytes &data)
{
    return fx::macbinary_header("WORD", static_cast<std::uint32_t>(data.size()),
                                0, "MACA") +
           data;
}

// The status-and-position number of entry i.
fx::Bytes
SetStatus(const fx::Bytes &doc, int i, std::uint32_t value)
{
    return fx::put(doc, kEntry0 + kEntrySize * i + kStatusAt, fx::be32(value));
}

std::uint32_t
StatusOf(const fx::Bytes &doc, int i)
{
    std::uint32_t v = 0;
    for (int k = 0; k < 4; k++)
        v = v << 8 | static_cast<unsigned char>(
                         doc[kEntry0 + kEntrySize * i + kStatusAt + k]);
    return v;
}

// Each test leaves the table and the nibble reader as at program start.
class MacWrite : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        fx::ResetCompressed();
    }
};

const std::string kPicture = "### picture omitted!\n";
const fx::Bytes kABC =
    fx::macwrite({fx::plain("A\r"), fx::plain("B\r"), fx::plain("C\r")});

// ---------------------------------------------------------------------
// Documents that decode

TEST_F(MacWrite, HiDocument)
{
    fx::Capture cap;
    const fx::Bytes doc = fx::macwrite({fx::plain("Hi\r"), fx::picture()});
    // The bytes of the worked example: 309 bytes, all 0 but these.
    fx::Bytes expected(309, '\0');
    expected = fx::put(expected, 0, fx::be16(6));
    expected = fx::put(expected, 2, fx::be16(2));
    expected = fx::put(expected, 264, fx::be32(272));
    expected = fx::put(expected, 272, fx::be16(0x0010));
    expected = fx::put(expected, 280, fx::be32(0x130));
    expected = fx::put(expected, 288, fx::be16(0x8000));
    expected = fx::put(expected, 304, fx::be16(3) + "Hi\r");
    ASSERT_EQ(doc, expected);

    for (int macbinary = 0; macbinary <= 1; macbinary++) {
        SCOPED_TRACE(macbinary ? "MacBinary" : "bare");
        Decoded d = macbinary ? Word(cap, doc) : Bare(cap, doc);
        EXPECT_EQ(d.result, kMwDone);
        EXPECT_EQ(d.out, "Hi\n" + kPicture);
        EXPECT_EQ(d.err, "");
    }
}

TEST_F(MacWrite, StatusBitThreeAloneMeansCompressed)
{
    fx::Capture cap;
    const struct {
        int status;
        const char *out;
    } cases[] = {
        {0x00, "Hi\n"},  {0x08, "rsa\n"}, {0xF7, "Hi\n"},
        {0xFF, "rsa\n"}, {0x80, "Hi\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("status byte " + std::to_string(c.status));
        fx::Paragraph p{0x10, static_cast<std::uint8_t>(c.status), "Hi\r", 3};
        fx::Bytes doc = fx::macwrite({p, fx::picture()});
        ASSERT_EQ(StatusOf(doc, 0), std::uint32_t(c.status) << 24 | 304);
        Decoded d = Word(cap, doc);
        EXPECT_EQ(d.result, kMwDone);
        EXPECT_EQ(d.out, c.out + kPicture);
        EXPECT_EQ(d.err, "");
    }
}

TEST_F(MacWrite, ParagraphCountIsTestedAfterEachEntry)
{
    fx::Capture cap;
    const struct {
        unsigned stored;
        const char *out;
        bool cut; // the count asks for more entries than the file holds
    } cases[] = {
        {0x0000, "A\n", false},
        {0x0001, "A\n", false},
        {0x0002, "A\nB\n", false},
        {0x0003, "A\nB\nC\n", false},
        {0x8000, "A\n", false},
        {0xFFFF, "A\n", false},
        // More entries than the table holds: the next "entry" runs into the
        // end of the file, which is a file cut short.
        {0x0004, "A\nB\nC\n", true},
        {0x7FFF, "A\nB\nC\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("paragraph count " + std::to_string(c.stored));
        Decoded d = Bare(cap, fx::put(kABC, 2, fx::be16(c.stored)));
        EXPECT_EQ(d.result, c.cut ? kMwTextEof : kMwDone);
        EXPECT_EQ(d.out, c.out);
        EXPECT_EQ(d.err, c.cut ? "doc: unexpected end of file.\n" : "");
    }
}

TEST_F(MacWrite, TableCutShortSaysSo)
{
    // A copy of the table moved to the end of the file, after the text
    // blocks, so that cutting the file cuts the table alone. The count of 9
    // asks for more entries than there are, so every cut, also one between
    // entries, ends the table in an entry.
    fx::Capture cap;
    fx::Bytes doc = fx::macwrite(
        {fx::plain("One\r"), fx::picture(), fx::plain("Three\r")}, 6, 9);
    const std::size_t moved = doc.size();
    doc = fx::put(doc, kTableAt, fx::be32(static_cast<std::uint32_t>(moved)));
    doc += doc.substr(kEntry0, 3 * kEntrySize);
    const std::string lines[] = {"One\n", kPicture, "Three\n"};
    for (std::size_t cut = 0; cut <= 3 * kEntrySize; cut++) {
        SCOPED_TRACE("table cut to " + std::to_string(cut) + " bytes");
        std::string out;
        for (std::size_t i = 0; i < cut / kEntrySize; i++)
            out += lines[i];
        Decoded d = Bare(cap, doc.substr(0, moved + cut));
        EXPECT_EQ(d.result, kMwTextEof);
        EXPECT_EQ(d.out, out);
        EXPECT_EQ(d.err, "doc: unexpected end of file.\n");
    }
}

TEST_F(MacWrite, KindWords)
{
    // The middle entry's kind changes; its text position still points at
    // the block "B".
    fx::Capture cap;
    const struct {
        unsigned kind;
        std::string out;
    } cases[] = {
        {0x0001, "A\nB\nC\n"},
        {0x7FFF, "A\nB\nC\n"},
        {0x8000, "A\n" + kPicture + "C\n"},
        {0xFFFF, "A\n" + kPicture + "C\n"},
        {0x0000, "A\nC\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Decoded d =
            Bare(cap, fx::put(kABC, kEntry0 + kEntrySize, fx::be16(c.kind)));
        EXPECT_EQ(d.result, kMwDone);
        EXPECT_EQ(d.out, c.out);
        EXPECT_EQ(d.err, "");
    }
}

TEST_F(MacWrite, CharacterCountOfZeroOrLessPrintsNothing)
{
    fx::Capture cap;
    for (int count : {0, 0x8000, 0xFFFF}) {
        SCOPED_TRACE("character count " + std::to_string(count));
        for (std::uint8_t status : {0x00, 0x08}) {
            fx::Bytes doc = fx::macwrite(
                {fx::plain("A\r"), fx::Paragraph{0x10, status, "XY\r", count},
                 fx::plain("C\r")});
            Decoded d = Bare(cap, doc);
            EXPECT_EQ(d.result, kMwDone);
            EXPECT_EQ(d.out, "A\nC\n");
            EXPECT_EQ(d.err, "");
        }
    }
}

TEST_F(MacWrite, BlocksFollowTheEntriesWhereverTheyLie)
{
    // Entry 0 points at the last block, entries 1 and 2 both at the first.
    fx::Capture cap;
    fx::Bytes doc = kABC;
    doc = SetStatus(doc, 0, StatusOf(kABC, 2));
    doc = SetStatus(doc, 1, StatusOf(kABC, 0));
    doc = SetStatus(doc, 2, StatusOf(kABC, 0));
    Decoded d = Bare(cap, doc);
    EXPECT_EQ(d.result, kMwDone);
    EXPECT_EQ(d.out, "C\nA\nA\n");
}

TEST_F(MacWrite, EachCompressedParagraphStartsOnAByteOfItsOwn)
{
    // "The cat" ends in the high half of its last byte; the next paragraph
    // starts with the high half of its own first byte.
    fx::Capture cap;
    ASSERT_EQ(fx::compress("The cat"),
              fx::bytes({0xF5, 0x4B, 0x10, 0xC6, 0x20}));
    ASSERT_EQ(fx::compress("a B"), fx::bytes({0x60, 0xF4, 0x20}));
    Decoded d =
        Word(cap, fx::macwrite({fx::packed("The cat"), fx::packed("a B"),
                                fx::plain("x\r"), fx::packed("The cat")}));
    EXPECT_EQ(d.result, kMwDone);
    EXPECT_EQ(d.out, "The cat\na B\nx\nThe cat\n");
    EXPECT_EQ(d.err, "");
}

TEST_F(MacWrite, MacintoshCharactersAndTabsGoToTheLineOutput)
{
    fx::Capture cap;
    Decoded d = Word(cap, fx::macwrite({fx::plain("a\tb \xaa\x0a\r"),
                                        fx::packed("caf\x8e\tx\r")}));
    EXPECT_EQ(d.out, "a   b (tm)\ncafe    x\n");
}

TEST_F(MacWrite, OwnTableFromTheResourceFork)
{
    // The same compressed bytes decode with the document's own table in a
    // MacBinary file, and with the default table everywhere else.
    fx::Capture cap;
    const std::string own = "ABCDEFGHIJKLMN ";
    const fx::Bytes rsrc = fx::resource_fork({{"STR ", 700, fx::pstring(own)}});
    const fx::Bytes doc = fx::macwrite({fx::packed("BAD CAB\r", own)});
    ASSERT_EQ(fx::compress("BAD CAB\r", own),
              fx::bytes({0x10, 0x3E, 0x20, 0x1F, 0x0D}));

    Decoded d = Word(cap, doc, rsrc);
    EXPECT_EQ(d.out, "BAD CAB\n");
    EXPECT_EQ(d.result, kMwDone);

    // A MacBinary file without a resource fork, then a bare data fork
    // followed by the same resource fork: the default table.
    d = Word(cap, doc);
    EXPECT_EQ(d.out, "e npt e\n");
    d = Bare(cap, fx::pad(doc, 128) + rsrc);
    EXPECT_EQ(d.out, "e npt e\n");

    // A table read that stops at a 0x0A: entry 4 becomes 0, and the
    // default characters from entry 5 on.
    const fx::Bytes cut = fx::resource_fork(
        {{"STR ", 700, fx::pstring(fx::bytes({'W', 'X', 'Y', 0x0A, 'Z'}))}});
    d = Word(cap,
             fx::macwrite({fx::Paragraph{
                 0x10, 0x08, fx::bytes({0x01, 0x24, 0x56, 0xE0}), 7}}),
             cut);
    EXPECT_EQ(d.out, "WXYoap\n");
}

// ---------------------------------------------------------------------
// Paging and cancelling

TEST_F(MacWrite, PicturesAndLinesCountTowardThePage)
{
    const fx::Bytes doc =
        fx::macwrite({fx::plain("one\r"), fx::picture(),
                      fx::plain("alpha beta gamma\r"), fx::plain("last\r")});
    const std::string &P = fx::kPagePrompt;
    const struct {
        const char *what;
        int pager;
        const char *answers;
        std::string out;
    } cases[] = {
        {"go on at every prompt", 2, "\n\n",
         "one\n" + kPicture + P + "alpha\nbeta\n" + P + "gamma\nlast\n" + P},
        {"q at the picture's prompt", 2, "q\n", "one\n" + kPicture + P},
        {"n in the middle of a paragraph", 3, "n\n",
         "one\n" + kPicture + "alpha\n" + P},
        {"q at the prompt after a paragraph's last line", 5, "q\n",
         "one\n" + kPicture + "alpha\nbeta\ngamma\n" + P},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Capture cap;
        width = 8;
        pager = static_cast<std::int16_t>(c.pager);
        cap.answers(c.answers);
        Decoded d = Word(cap, doc);
        EXPECT_EQ(d.result, kMwDone);
        EXPECT_EQ(d.out, c.out);
        EXPECT_EQ(d.err, "");
    }
}

// ---------------------------------------------------------------------
// Failures

TEST_F(MacWrite, TextBlockEndingEarly)
{
    // The last block is the end of the file. What the line builder still
    // holds of the paragraph is not written.
    const struct {
        const char *what;
        fx::Paragraph last;
        int width;
        const char *out;
    } cases[] = {
        {"plain", fx::Paragraph{0x10, 0, "Hello", 10}, 78, "A\n"},
        {"plain, a line already written", fx::Paragraph{0x10, 0, "Hello", 10},
         3, "A\nHell\n"},
        {"no character at all", fx::Paragraph{0x10, 0, "", 1}, 78, "A\n"},
        {"compressed, at a first nibble",
         fx::Paragraph{0x10, 0x08, fx::bytes({0x63}), 3}, 78, "A\n"},
        {"compressed, at an escape's high half",
         fx::Paragraph{0x10, 0x08, fx::bytes({0x66, 0x6F}), 4}, 1, "A\naa\n"},
        {"compressed, at an escape's low half",
         fx::Paragraph{0x10, 0x08, fx::bytes({0x10, 0xF6}), 3}, 78, "A\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Capture cap;
        width = static_cast<std::int16_t>(c.width);
        Decoded d =
            Bare(cap, fx::macwrite({fx::plain("A\r"), c.last, fx::picture()}));
        EXPECT_EQ(d.result, kMwTextEof);
        EXPECT_EQ(d.out, c.out);
        EXPECT_EQ(d.err, "doc: unexpected end of file.\n");
    }
}

TEST_F(MacWrite, EndOfFileInTheHeader)
{
    // Cut the "Hi" document short: in the format version, the paragraph
    // count, the table offset (the seek to 264 succeeds beyond the end).
    fx::Capture cap;
    const fx::Bytes doc = fx::macwrite({fx::plain("Hi\r")});
    for (std::size_t cut : {0, 1, 3, 4, 5, 100, 264, 265, 267}) {
        SCOPED_TRACE("data fork cut to " + std::to_string(cut) + " bytes");
        for (int macbinary = 0; macbinary <= 1; macbinary++) {
            fx::Bytes data = doc.substr(0, cut);
            Decoded d = macbinary ? Decode(cap, WordEndingWith(data),
                                           static_cast<int>(cut))
                                  : Bare(cap, data);
            EXPECT_EQ(d.result, kMwHeaderEof);
            EXPECT_EQ(d.out, "");
            EXPECT_EQ(d.err,
                      "doc: error occurred while trying to read the file.\n");
        }
    }
    // With the table offset whole, the table lies beyond the end: its
    // first entry meets the end of the file.
    Decoded d = Bare(cap, doc.substr(0, 268));
    EXPECT_EQ(d.result, kMwTextEof);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "doc: unexpected end of file.\n");
}

TEST_F(MacWrite, OffsetsFarOutside)
{
    // The base plus an offset is taken in 64 bits: a negative position
    // fails the seek; a position beyond the end is read there and meets
    // the end of the file.
    fx::Capture cap;
    const std::string seek = "doc: seek error occurred.\n";
    const std::string read =
        "doc: error occurred while trying to read the file.\n";
    const std::string cut = "doc: unexpected end of file.\n";
    const fx::Bytes hi = fx::macwrite({fx::plain("Hi\r"), fx::plain("yo\r")});
    const struct {
        const char *what;
        fx::Bytes doc;
        bool macbinary;
        int result;
        std::string out, err;
    } cases[] = {
        {"table offset negative", fx::put(hi, kTableAt, fx::be32(0x80000000u)),
         false, kMwSeekError, "", seek},
        {"table offset -1", fx::put(hi, kTableAt, fx::be32(0xFFFFFFFFu)), false,
         kMwSeekError, "", seek},
        {"table offset -256 from base 128",
         fx::put(hi, kTableAt, fx::be32(0xFFFFFF00u)), true, kMwSeekError, "",
         seek},
        {"table offset 0x7FFFFFFF", fx::put(hi, kTableAt, fx::be32(0x7FFFFFFF)),
         false, kMwTextEof, "", cut},
        {"table offset 0x7FFFFFFF from base 128",
         fx::put(hi, kTableAt, fx::be32(0x7FFFFFFF)), true, kMwTextEof, "",
         cut},
        {"text position 0xFFFFFF", SetStatus(hi, 1, 0x00FFFFFF), false,
         kMwHeaderEof, "Hi\n", read},
        {"text position 0xFFFFFF from base 128", SetStatus(hi, 1, 0x08FFFFFF),
         true, kMwHeaderEof, "Hi\n", read},
        {"text position at the end of the file",
         SetStatus(hi, 1, static_cast<std::uint32_t>(hi.size())), false,
         kMwHeaderEof, "Hi\n", read},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = c.macbinary ? Word(cap, c.doc) : Bare(cap, c.doc);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.out, c.out);
        EXPECT_EQ(d.err, c.err);
    }
}

TEST_F(MacWrite, EveryDocumentStartsWithTheDefaultTable)
{
    fx::Capture cap;
    const std::string own = "ABCDEFGHIJKLMN ";
    const fx::Bytes doc = fx::macwrite({fx::packed("BAD CAB\r", own)});
    Word(cap, doc, fx::resource_fork({{"STR ", 700, fx::pstring(own)}}));
    EXPECT_EQ(CommonChars[0], 'A');
    // A refused document loads the default too.
    Bare(cap, fx::macwrite({}, 5));
    EXPECT_EQ(CommonChars[0], ' ');
}

// ---------------------------------------------------------------------
// The whole program

TEST(MacWriteRun, FormatVersionsAreRefused)
{
    // Bare files are then shown as text; MacBinary "WORD" files are not
    // shown and give exit status 2.
    fx::Scratch dir;
    const struct {
        unsigned version;
        int length;      // -1: bare; else the data-fork length in the header
        std::string err; // after the path
        std::string out;
        int status;
    } cases[] = {
        {3, -1, ": macwrite format too old (2.2)\n", "x\n", 0},
        {5, -1, ": macwrite format too old (5)\n", "x\n", 0},
        {0, -1, ": macwrite format too old (0)\n", "x\n", 0},
        {7, -1, ": macwrite format too new (7)\n", "x\n", 0},
        {0xFFFF, -1, ": macwrite format too old (-1)\n", "x\n", 0},
        {3, 4, ": macwrite format too old (2.2)\n", "", 2},
        {5, 4, ": macwrite format too old (5)\n", "", 2},
        {7, 4, ": macwrite format too new (7)\n", "", 2},
        {0x7FFF, 4, ": macwrite format too new (32767)\n", "", 2},
        {0x8000, 4, ": macwrite format too old (-32768)\n", "", 2},
        {0xFFFF, 4, ": macwrite format too old (-1)\n", "", 2},
        // An empty data fork: the version is read from what follows the
        // header, and only version 3 gets a message.
        {3, 0, ": macwrite format too old (2.2)\n", "", 2},
        {5, 0, "", "", 2},
        {7, 0, "", "", 2},
        {0xFFFF, 0, "", "", 2},
    };
    for (const auto &c : cases) {
        std::string what = "version " + std::to_string(c.version) +
                           ", length " + std::to_string(c.length);
        SCOPED_TRACE(what);
        fx::Bytes data = fx::be16(c.version) + "x\r";
        fx::Bytes file =
            c.length < 0
                ? data
                : fx::macbinary_header(
                      "WORD", static_cast<std::uint32_t>(c.length), 0, "MACA") +
                      data;
        std::string f = dir.file("doc", file);
        fx::Run r = fx::tovrik({f});
        EXPECT_EQ(r.err, c.err.empty() ? "" : f + c.err);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(MacWriteRun, NotAMacWriteDocumentIsShownAsText)
{
    fx::Scratch dir;
    std::string f = dir.file("he.txt", "Hello\rworld\r");
    fx::Run r = fx::tovrik({f});
    EXPECT_EQ(r.err, f + ": macwrite format too new (18533)\n");
    EXPECT_EQ(r.out, "Hello\nworld\n");
    EXPECT_EQ(r.status, 0);
}

TEST(MacWriteRun, ResultsAndExitStatus)
{
    fx::Scratch dir;
    const fx::Bytes hi = fx::macwrite({fx::plain("Hi\r"), fx::picture()});
    const fx::Bytes early =
        fx::macwrite({fx::plain("Hi\r"), fx::Paragraph{0x10, 0, "Hello", 9}});
    const struct {
        const char *what;
        fx::Bytes file;
        std::vector<std::string> args;
        const char *input;
        std::string out, err; // err after the path
        int status;
    } cases[] = {
        {"bare", hi, {}, "", "Hi\n" + kPicture, "", 0},
        {"MacBinary", fx::macwrite_file(hi), {}, "", "Hi\n" + kPicture, "", 0},
        {"MacBinary, text ends early",
         WordEndingWith(early),
         {},
         "",
         "Hi\n",
         ": unexpected end of file.\n",
         2},
        {"MacBinary, seek error",
         fx::macwrite_file(fx::put(hi, kTableAt, fx::be32(0xFFFFF000u))),
         {},
         "",
         "",
         ": seek error occurred.\n",
         2},
        {"MacBinary, header cut short",
         WordEndingWith(hi.substr(0, 100)),
         {},
         "",
         "",
         ": error occurred while trying to read the file.\n",
         2},
        {"MacBinary, cancelled at a page prompt",
         fx::macwrite_file(hi),
         {"-p1"},
         "q\n",
         "Hi\n" + fx::kPagePrompt,
         "",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string f = dir.file("doc", c.file);
        std::vector<std::string> args = c.args;
        args.push_back(f);
        fx::Run r = fx::tovrik(args, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err.empty() ? "" : f + c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// Each document in a run decodes with its own table or the default one,
// whichever came before it: the first with its own table and the second
// without, and the other way round with a table whose first entry is the
// default's (the byte reader's steps, built for a table, are built again
// for any entry that differs).
TEST(MacWriteRun, EachDocumentUsesItsOwnTable)
{
    struct Case {
        const char *what;
        std::string first;  // the first document's table; "": the default
        std::string second; // the second's
        std::string out;    // what each prints
        std::string out2;
    };
    const Case cases[] = {
        {"own, then the default", "ABCDEFGHIJKLMN ", "", "BAD CAB", "e npt e"},
        {"the default, then own with a space first", "", " ABCDEFGHIJKLMN",
         "ter net", "BAD CAB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Scratch dir;
        const std::string table = c.first.empty() ? c.second : c.first;
        const fx::Bytes doc = fx::macwrite({fx::packed("BAD CAB\r", table)});
        auto file = [&](const std::string &own) {
            return fx::macwrite_file(
                doc, own.empty() ? fx::Bytes()
                                 : fx::resource_fork(
                                       {{"STR ", 700, fx::pstring(own)}}));
        };
        std::string first = dir.file("first.bin", file(c.first));
        std::string second = dir.file("second.bin", file(c.second));
        fx::Run r = fx::tovrik({first, second});
        EXPECT_EQ(r.out, "\n\nfile: " + first + "\n" + c.out +
                             "\n\n\nfile: " + second + "\n" + c.out2 + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

} // namespace
