// End-to-end: each class of damaged, cut or wrong input through the built
// binary, with the output, messages and exit status that the rules give.
// Where a loop runs over every cut, the expected result is worked out from
// the layout, one rule per range of cuts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/builder.h"
#include "tests/run.h"

namespace {

const std::string kReadError = ": error occurred while trying to read the file.\n";
const std::string kSeekError = ": seek error occurred.\n";
const std::string kTextEof = ": unexpected end of file.\n";
const std::string kPicture = "### picture omitted!\n";

// Exit statuses.
constexpr int kShown = 0;
constexpr int kCannotOpen = 1;
constexpr int kNotInFull = 2;

struct Want {
    std::string out;
    std::string err;
    int status;
};

void
Expect(const fx::Run &r, const Want &w)
{
    EXPECT_EQ(r.out, w.out);
    EXPECT_EQ(r.err, w.err);
    EXPECT_EQ(r.status, w.status);
}

// What the line output makes of bytes that are printable ASCII or control
// characters other than tab and CR, with no CR among them and fewer than
// a line's width of printable ones: those, on one line.
std::string
PrintableLine(const fx::Bytes &b)
{
    std::string line;
    for (unsigned char c : b) {
        EXPECT_TRUE((c >= 0x20 && c < 0x7F) || (c < 0x20 && c != 9 && c != 13))
            << "fixture byte " << int(c) << " is outside this simple model";
        if (c >= 0x20)
            line += static_cast<char>(c);
    }
    EXPECT_LT(line.size(), 78u);
    return line.empty() ? "" : line + "\n";
}

// Output is lines of 7-bit ASCII, each ended by a newline, none longer than
// the width plus the one character of a cut word.
void
ExpectAsciiLines(const std::string &out, std::size_t width = 78)
{
    std::size_t len = 0;
    for (unsigned char c : out) {
        if (c == '\n') {
            len = 0;
            continue;
        }
        ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c);
        ASSERT_LE(++len, width + 1);
    }
    ASSERT_EQ(len, 0u) << "last line has no newline";
}

// ----- What cannot be read, or holds nothing -----

TEST(Hostile, NothingToRead)
{
    fx::Scratch dir;
    dir.file("empty", "");
    std::string sub = dir.path() + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    // Each alone, for its exit status.
    struct {
        const char *name;
        Want want;
    } cases[] = {
        {"empty", {"", std::string("empty") + kReadError, kShown}},
        {"/dev/null", {"", "/dev/null" + kReadError, kShown}},
        {"sub", {"", "sub: could not open for reading.\n", kCannotOpen}},
        {"sub/", {"", "sub/: could not open for reading.\n", kCannotOpen}},
        {".", {"", ".: could not open for reading.\n", kCannotOpen}},
        {"missing", {"", "missing: could not open for reading.\n", kCannotOpen}},
        {"", {"", ": could not open for reading.\n", kCannotOpen}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Expect(fx::tovrik({c.name}, "", dir.path()), c.want);
    }
    // All in one run: each is reported, and the run goes on to the next.
    fx::Run all = fx::tovrik({"missing", "sub", "/dev/null", "empty"}, "",
                             dir.path());
    // The status is the last nonzero one, that of "sub".
    Expect(all, {"\n\nfile: missing\n\n\nfile: sub\n\n\nfile: /dev/null\n"
                 "\n\nfile: empty\n",
                 "missing: could not open for reading.\n"
                 "sub: could not open for reading.\n"
                 "/dev/null" + kReadError + "empty" + kReadError,
                 kCannotOpen});
}

// ----- MacBinary headers cut short -----

// A header cut to every length from 1 to 127 bytes, for a TEXT and a
// MacWrite header; the other types from 84 bytes on, where the type code
// can matter. The name "hostile" makes bytes 0 and 1 read as format
// version 7.
TEST(Hostile, MacBinaryHeaderCutShort)
{
    fx::Scratch dir;
    struct {
        const char *type;
        Want whole; // the header alone, 87 bytes or more of it
    } types[] = {
        // The data fork of 5 bytes is missing: a file cut short.
        {"TEXT", {"", std::string("f") + kTextEof, kNotInFull}},
        {"ttro", {"", std::string("f") + kTextEof, kNotInFull}},
        {"WORD", {"", std::string("f") + kReadError, kNotInFull}},
        {"WDBN", {"", "f: cannot tovrik MS Word documents (yet).\n", kNotInFull}},
        {"PICT", {"", "f: unrecognized file type (PICT)\n", kNotInFull}},
    };
    for (const auto &t : types) {
        fx::Bytes h = fx::macbinary_header(t.type, 5, 0, "ttxt", "hostile");
        bool every = t.type == std::string("TEXT") || t.type == std::string("WORD");
        for (std::size_t n = every ? 1 : 84; n <= 127; n++) {
            SCOPED_TRACE(std::string(t.type) + " header cut to " +
                         std::to_string(n) + " bytes");
            fx::Bytes cut = h.substr(0, n);
            Want w;
            if (n == 1) {
                // No byte 74: no header. The format version meets the end.
                w = {"", "f" + kReadError, kShown};
            } else if (n < 84) {
                // No byte 74 or 83: no header. Version 7 is refused, and
                // the whole file is shown as text.
                w = {PrintableLine(cut), "f: macwrite format too new (7)\n",
                     kShown};
            } else if (n < 87) {
                // The zero tests pass, and Getl forms a negative length
                // from the missing bytes: no header, but the stream stands
                // at 128, where the decoder meets the end of the file.
                w = {PrintableLine(cut), "f" + kReadError, kShown};
            } else {
                w = t.whole;
            }
            Expect(fx::tovrik_on(dir, cut), w);
        }
    }
}

// Damaged header fields other than by length.
TEST(Hostile, DamagedHeaderFields)
{
    fx::Scratch dir;
    const fx::Bytes text = "Hello\rWorld";
    const fx::Bytes good = fx::macbinary("TEXT", text);
    struct {
        const char *what;
        fx::Bytes file;
        Want want;
    } cases[] = {
        // A type code with control characters cannot reach the terminal.
        {"type with an escape", fx::put(good, 65, fx::bytes({'A', 0x1B, 'B', 'C'})),
         {"", "f: unrecognized file type (A?BC)\n", kNotInFull}},
        {"type ended by a newline", fx::put(good, 65, fx::bytes({'A', 0x0A, 'B', 'C'})),
         {"", "f: unrecognized file type (A?)\n", kNotInFull}},
        {"type of high bytes", fx::put(good, 65, fx::bytes({0xCA, 0xFF, 0x80, 0x7F})),
         {"", "f: unrecognized file type (?\?\?\?)\n", kNotInFull}},
        // No type code at all: no header. The name's length byte, 6,
        // makes bytes 0 and 1 read as format version 6, but the file ends
        // before the table offset at 264; so the whole file is text.
        {"empty type code", fx::put(good, 65, fx::bytes({0, 'E', 'X', 'T'})),
         {"sampleEXTttxtHello\nWorld\n", "f" + kReadError, kShown}},
        // Cut inside the length after a byte that is not 0: the length
        // that Getl forms is positive, so the header stands, and the
        // decoder meets the end of the file: a file cut short.
        {"TEXT cut to 85 bytes, length 0x10000",
         fx::macbinary_header("TEXT", 0x10000).substr(0, 85),
         {"", "f" + kTextEof, kNotInFull}},
        {"WORD cut to 85 bytes, length 0x10000",
         fx::macbinary_header("WORD", 0x10000).substr(0, 85),
         {"", "f" + kReadError, kNotInFull}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Expect(fx::tovrik_on(dir, c.file), c.want);
    }
}

// ----- Data-fork lengths past the end of the file -----

TEST(Hostile, DataForkLengthPastTheEnd)
{
    fx::Scratch dir;
    const fx::Bytes hi = fx::macwrite({fx::plain("Hi\r"), fx::picture()});
    auto header = [](const char *type, std::uint32_t length) {
        return fx::macbinary_header(type, length, 0, "ttxt", "hostile");
    };
    struct {
        const char *what;
        fx::Bytes file;
        Want want;
    } cases[] = {
        // A TEXT or ttro file shows what there is, then says it is cut.
        {"TEXT, 1000 stated, 11 there", header("TEXT", 1000) + "Hello\rWorld",
         {"Hello\nWorld\n", "f" + kTextEof, kNotInFull}},
        {"TEXT, largest length", header("TEXT", 0x00FFFFFF) + "Hello\rWorld",
         {"Hello\nWorld\n", "f" + kTextEof, kNotInFull}},
        // The stated length runs over the filler into what follows.
        {"TEXT over its filler", header("TEXT", 1000) + fx::pad("Hello", 128) + "tail",
         {"Hellotail\n", "f" + kTextEof, kNotInFull}},
        {"ttro ending in a marker", header("ttro", 1000) + "a\xca\r\r",
         {kPicture + "a\n", "f" + kTextEof, kNotInFull}},
        {"WORD, largest length", header("WORD", 0x00FFFFFF) + hi,
         {"Hi\n" + kPicture, "", kShown}},
        // 16 MiB or more: byte 83 is not 0, so there is no header; version
        // 7 is refused and the whole file is text.
        {"TEXT, 16 MiB", header("TEXT", 0x01000000) + "Hello",
         {"hostileTEXTttxtHello\n", "f: macwrite format too new (7)\n", kShown}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Expect(fx::tovrik_on(dir, c.file), c.want);
    }
}

// ----- Negative and huge offsets and counts in MacWrite documents -----

// Offsets in the "Hi" document: the paragraph count, the table offset,
// the first entry's text position and its block's character count.
constexpr std::size_t kHiCount = 2;
constexpr std::size_t kHiTable = 264;
constexpr std::size_t kHiFirstPosition = 272 + 9;
constexpr std::size_t kHiFirstCharCount = 304;

TEST(Hostile, MacWriteOffsetsAndCounts)
{
    fx::Scratch dir;
    const fx::Bytes hi = fx::macwrite({fx::plain("Hi\r"), fx::picture()});
    auto file = [&](std::size_t at, const fx::Bytes &v) {
        return fx::macwrite_file(fx::put(hi, at, v));
    };
    struct {
        const char *what;
        fx::Bytes file;
        Want want;
    } cases[] = {
        // The base is 128: -129 is the first offset before the file.
        {"table offset -129", file(kHiTable, fx::be32(0xFFFFFF7F)),
         {"", "f" + kSeekError, kNotInFull}},
        {"table offset -2^31", file(kHiTable, fx::be32(0x80000000)),
         {"", "f" + kSeekError, kNotInFull}},
        // The table lies past the end: its first entry is cut short.
        {"table offset 2^31 - 1", file(kHiTable, fx::be32(0x7FFFFFFF)),
         {"", "f" + kTextEof, kNotInFull}},
        {"largest text position", file(kHiFirstPosition, fx::bytes({0xFF, 0xFF, 0xFF})),
         {"", "f" + kReadError, kNotInFull}},
        {"character count -32768", file(kHiFirstCharCount, fx::be16(0x8000)),
         {kPicture, "", kShown}},
        {"character count -1", file(kHiFirstCharCount, fx::be16(0xFFFF)),
         {kPicture, "", kShown}},
        // H, i, CR, the filler's zeros, then the end of the file: what the
        // line builder holds is never written.
        {"character count 32767", file(kHiFirstCharCount, fx::be16(0x7FFF)),
         {"", "f" + kTextEof, kNotInFull}},
        {"paragraph count -32768", file(kHiCount, fx::be16(0x8000)),
         {"Hi\n", "", kShown}},
        {"paragraph count 0", file(kHiCount, fx::be16(0)), {"Hi\n", "", kShown}},
        // Bare, the third entry would begin at the first text block, which
        // is too short for an entry: the file is cut short there, and the
        // text fallback shows the whole file, of which the text position
        // 0x130 ("0"), the picture's kind 0x8000 (0x80 is "A") and the
        // paragraph "Hi" are printable.
        {"paragraph count 32767, bare", fx::put(hi, kHiCount, fx::be16(0x7FFF)),
         {"Hi\n" + kPicture + "0AHi\n", "f" + kTextEof, kShown}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Expect(fx::tovrik_on(dir, c.file), c.want);
    }
}

// ----- Paragraph tables and text blocks cut short -----

// A MacBinary MacWrite document cut after every byte of its data fork,
// header fields, paragraph table and text blocks alike.
TEST(Hostile, MacWriteCutAnywhere)
{
    fx::Scratch dir;
    const fx::Bytes doc = fx::macwrite({fx::plain("First\r"), fx::plain("Second\r")});
    // Layout: header fields at 0, 2 and 264; entries at 272 and 288;
    // blocks at 304 (count, 6 characters) and 312 (count, 7 characters).
    ASSERT_EQ(doc.size(), 321u);
    const fx::Bytes file = fx::macwrite_file(doc);
    for (std::size_t n = 0; n <= doc.size(); n++) {
        SCOPED_TRACE("data fork cut to " + std::to_string(n) + " bytes");
        Want w;
        if (n < 268)
            w = {"", "f" + kReadError, kNotInFull}; // in the header fields
        else if (n < 288)
            w = {"", "f" + kTextEof, kNotInFull}; // in the first entry
        else if (n < 306)
            w = {"", "f" + kReadError, kNotInFull}; // at the first count
        else if (n < 312)
            w = {"", "f" + kTextEof, kNotInFull}; // in "First"
        else if (n < 314)
            w = {"First\n", "f" + kReadError, kNotInFull}; // second count
        else if (n < 321)
            w = {"First\n", "f" + kTextEof, kNotInFull}; // in "Second"
        else
            w = {"First\nSecond\n", "", kShown};
        Expect(fx::tovrik_on(dir, file.substr(0, 128 + n)), w);
    }

    // A compressed block cut anywhere in its nibbles: an escape ("T")
    // first, table characters after it, the last in a high half.
    const fx::Bytes packed = fx::macwrite({fx::packed("The cat\r")});
    const std::size_t block = 272 + 16;
    const fx::Bytes pfile = fx::macwrite_file(packed);
    for (std::size_t n = block; n <= packed.size(); n++) {
        SCOPED_TRACE("compressed data fork cut to " + std::to_string(n));
        Want w;
        if (n < block + 2)
            w = {"", "f" + kReadError, kNotInFull};
        else if (n < packed.size())
            w = {"", "f" + kTextEof, kNotInFull};
        else
            w = {"The cat\n", "", kShown};
        Expect(fx::tovrik_on(dir, pfile.substr(0, 128 + n)), w);
    }
}

// ----- Read errors -----

// Lines of text, numbered, up to n bytes or a little more.
fx::Bytes
NumberedLines(std::size_t n)
{
    fx::Bytes b;
    for (int i = 0; b.size() < n; i++)
        b += "line " + std::to_string(i) + "\r";
    return b;
}

// A MacWrite document whose paragraph table lies after its text blocks,
// so that a fault in the table leaves the text before it readable.
fx::Bytes
TableAfterText()
{
    fx::Bytes doc = fx::macwrite(
        {fx::plain("One\r"), fx::plain("Two\r"), fx::plain("Three\r")});
    const std::size_t moved = doc.size();
    doc = fx::put(doc, 264, fx::be32(static_cast<std::uint32_t>(moved)));
    return doc + doc.substr(272, 3 * 16);
}

const std::string kEio = ": read error: Input/output error\n";

// A read that fails stops reading as the end of the file would: tovrik
// does what it does for the file cut at the fault, then says "read error"
// once, and the file's status is 2.
TEST(Hostile, ReadErrorIsAnEndOfFileThatIsSaid)
{
    const fx::Bytes text = NumberedLines(200000);
    const fx::Bytes plain = fx::macwrite({fx::plain("One\r"), fx::plain("Two\r")});
    const fx::Bytes moved = TableAfterText();
    const std::size_t table = moved.size() - 3 * 16;
    struct {
        const char *what;
        fx::Bytes file;
        std::size_t at; // the first byte that cannot be read
    } cases[] = {
        // The fault in the stream's second window.
        {"bare text", text, 100000},
        {"MacBinary TEXT", fx::macbinary("TEXT", text), 100000},
        {"MacBinary TEXT, fault in the first window", fx::macbinary("TEXT", text), 300},
        // The fault in the first entry: nothing is shown of the document.
        {"bare MacWrite, first entry", plain, 272 + 5},
        {"MacBinary MacWrite, first entry", fx::macwrite_file(plain), 128 + 272 + 5},
        // The fault in the second entry, after the text of the first.
        {"bare MacWrite, second entry", moved, table + 16 + 9},
        {"MacBinary MacWrite, second entry", fx::macwrite_file(moved),
         128 + table + 16 + 9},
        {"MacWrite, a text block", fx::macwrite_file(plain), 128 + 272 + 32 + 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Scratch faulty, cut;
        faulty.file("f", c.file);
        fx::Run want = fx::tovrik_on(cut, c.file.substr(0, c.at));
        fx::Run got = fx::shell(fx::failing_reads(faulty.path() + "/f",
                                                  static_cast<long long>(c.at)) +
                                    "\"$0\" f",
                                {}, "", faulty.path());
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.err, want.err + "f" + kEio);
        EXPECT_EQ(got.status, kNotInFull);
    }
}

// A fault that the MacWrite decoder meets and the text fallback, after its
// rewind, reads past (a block that reads the second time): the whole file
// is shown as text, and the failed read is still said.
TEST(Hostile, ReadErrorBeforeTheRewindIsKept)
{
    fx::Scratch dir;
    const fx::Bytes doc = fx::macwrite({fx::plain("One\r"), fx::plain("Two\r")});
    dir.file("f", doc);
    fx::Run r = fx::shell(fx::failing_reads(dir.path() + "/f", 272 + 5, 1) +
                              "\"$0\" f",
                          {}, "", dir.path());
    fx::Scratch teach;
    EXPECT_EQ(r.out, fx::tovrik_on(teach, fx::macbinary("ttro", doc)).out);
    EXPECT_NE(r.out, "");
    EXPECT_EQ(r.err, "f" + kTextEof + "f" + kEio);
    EXPECT_EQ(r.status, kNotInFull);
}

// A read that fails in each kind of input is said once, as a read error,
// and never as the damage it made the file look like: a FIFO (whose copy
// stops there; what came before is shown as for the file cut there), an
// AppleSingle file in its header and in its data fork (which recognition
// reads the last byte of), a BinHex file in its body.
TEST(Hostile, ReadErrorInEachKindOfInputIsSaidOnce)
{
    const fx::Bytes text = NumberedLines(200000);
    fx::Scratch cut;
    const fx::Bytes as = fx::applesingle("TEXT", text);
    const std::size_t data = as.size() - text.size();
    struct {
        const char *what;
        fx::Bytes file;
        bool fifo;
        std::size_t at;
        fx::Run want; // without the read error
    } cases[] = {
        {"a FIFO", text, true, 100000,
         fx::tovrik_on(cut, text.substr(0, 100000))},
        {"AppleSingle, in the header", as, false, 30, fx::Run{"", "", 0}},
        {"AppleSingle, in the data fork", as, false, data + 10000,
         fx::Run{"", "", 0}},
        {"BinHex, in the body", fx::binhex("TEXT", text), false, 5000,
         fx::Run{"", "", 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Scratch dir;
        dir.file("data", c.file);
        std::string run =
            fx::failing_reads(dir.path() + "/f", static_cast<long long>(c.at)) +
            "\"$0\" f";
        if (c.fifo)
            run = "mkfifo f && { cat data >f & } && " + run;
        else
            run = "mv data f && " + run;
        fx::Run got = fx::shell(run, {}, "", dir.path());
        EXPECT_EQ(got.out, c.want.out);
        EXPECT_EQ(got.err, c.want.err + "f" + kEio);
        EXPECT_EQ(got.status, kNotInFull);
    }
}

// A seek that the system refuses is a failed read, said as one: in the
// search for a MacWrite document's own table, past the first 64 KiB of a
// MacBinary file and in the decoded forks of a BinHex file (the default
// table is then used, as when a read fails there); and the text decoder's
// seek to its data fork.
TEST(Hostile, FailedSeekIsAReadError)
{
    const std::string table = "ETAOINSHRDLU., ";
    const fx::Bytes own =
        fx::resource_fork({{"STR ", 700, fx::pstring(table)}});
    const fx::Bytes long_text = NumberedLines(30000);
    const fx::Bytes doc =
        fx::macwrite({fx::packed("TEA, SALT\r", table), fx::plain(long_text),
                      fx::plain(long_text), fx::plain(long_text)});
    ASSERT_GT(doc.size(), 65536u);
    // The resource fork, after the data fork's last block.
    const long long rsrc =
        128 + static_cast<long long>((doc.size() + 127) / 128 * 128);
    fx::Scratch dir;
    const fx::Run dflt = fx::tovrik_on(dir, fx::macwrite_file(doc));
    ASSERT_EQ(dflt.out.find("TEA, SALT"), std::string::npos);
    // A BinHex file from a pipe has its decoded forks in a temporary file
    // too, whose seeks fail as the file's own would.
    const struct {
        const char *what;
        fx::Bytes file;
        long long at;
        std::string out;
        bool pipe;
    } cases[] = {
        {"MacBinary", fx::macwrite_file(doc, own), rsrc, dflt.out, false},
        {"BinHex", fx::binhex("WORD", doc, own, "MACA"), rsrc, dflt.out, true},
        {"BinHex TEXT", fx::binhex("TEXT", "Hello\r"), 128, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dir.file("f", c.file);
        fx::Run got = fx::shell(std::string(c.pipe ? "cat f | " : "") +
                                    fx::failing_seeks(c.at) +
                                    (c.pipe ? "\"$0\" /dev/stdin" : "\"$0\" f"),
                                {}, "", dir.path());
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, (c.pipe ? "/dev/stdin" : "f") + kEio);
        EXPECT_EQ(got.status, kNotInFull);
    }
}

// ----- Resource forks: damaged fields, cuts, the table at the very end ----

// One compressed paragraph of the nibbles 0 to 14 and a CR: it prints the
// common-character table as the document has it.
const fx::Paragraph kTableRamp{
    0x10, 0x08,
    fx::bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x0D}), 16};
const std::string kDefaultShown = " etnroaisdlhcfp\n";
const std::string kOwn = "ZYXWVUTSRQPONML";

// A resource fork laid out by hand, so that each field's offset is known:
// the header at 0, the data area at 256 with the "STR " 700 resource, the
// map at 276, its type list at 304 and the one reference at 314.
constexpr std::size_t kForkDataOffset = 0;
constexpr std::size_t kForkMapOffset = 4;
constexpr std::size_t kForkData = 256;
constexpr std::size_t kForkMap = 276;
constexpr std::size_t kForkTypeListOffset = kForkMap + 24;
constexpr std::size_t kForkTypeList = kForkMap + 28;
constexpr std::size_t kForkTypeCode = kForkTypeList + 2;
constexpr std::size_t kForkRefCount = kForkTypeList + 6;
constexpr std::size_t kForkRefListOffset = kForkTypeList + 8;
constexpr std::size_t kForkRef = kForkTypeList + 10;
constexpr std::size_t kForkRefAttr = kForkRef + 4;
constexpr std::size_t kForkEnd = kForkRef + 12;

fx::Bytes
Fork(const std::string &table)
{
    fx::Bytes data = fx::be32(static_cast<std::uint32_t>(table.size() + 1)) +
                     fx::pstring(table);
    fx::Bytes f = fx::be32(kForkData) + fx::be32(kForkMap) +
                  fx::be32(static_cast<std::uint32_t>(data.size())) +
                  fx::be32(kForkEnd - kForkMap);
    f = fx::put(f, kForkData, data);
    f = fx::put(f, kForkTypeListOffset, fx::be16(kForkTypeList - kForkMap));
    f = fx::put(f, kForkTypeList, fx::be16(0) + "STR " + fx::be16(0) +
                                      fx::be16(kForkRef - kForkTypeList));
    f = fx::put(f, kForkRef, fx::be16(700) + fx::be16(0xFFFF) + fx::be32(0) +
                                 fx::be32(0));
    EXPECT_EQ(f.size(), kForkEnd);
    return f;
}

// A MacBinary MacWrite file of the ramp paragraph with this resource fork,
// which ends the file.
fx::Bytes
RampWith(const fx::Bytes &fork)
{
    fx::Bytes doc = fx::macwrite({kTableRamp});
    return fx::macbinary_header("WORD", static_cast<std::uint32_t>(doc.size()),
                                static_cast<std::uint32_t>(fork.size()),
                                "MACA") +
           fx::pad(doc, 128) + fork;
}

TEST(Hostile, ResourceForkOffsetsAndCounts)
{
    fx::Scratch dir;
    const fx::Bytes fork = Fork(kOwn);
    auto with = [&](std::size_t at, const fx::Bytes &v) {
        return RampWith(fx::put(fork, at, v));
    };
    const std::string own = kOwn + "\n";
    // A seek past the end of the file to the string finds no byte: the
    // table is then the empty string, and nibble 0 gives the character 0.
    const std::string empty = "etnroaisdlhcfp\n";
    struct {
        const char *what;
        fx::Bytes file;
        std::string out;
    } cases[] = {
        {"intact", RampWith(fork), own},
        {"data area at -2^31", with(kForkDataOffset, fx::be32(0x80000000)), kDefaultShown},
        {"data area at 2^31 - 1", with(kForkDataOffset, fx::be32(0x7FFFFFFF)), empty},
        {"map at -2^31", with(kForkMapOffset, fx::be32(0x80000000)), kDefaultShown},
        {"map at -1", with(kForkMapOffset, fx::be32(0xFFFFFFFF)), kDefaultShown},
        {"map far past the end", with(kForkMapOffset, fx::be32(0x7FFFFF00)), kDefaultShown},
        {"type list at -32768", with(kForkTypeListOffset, fx::be16(0x8000)), kDefaultShown},
        {"type count 0x7FFF", with(kForkTypeList, fx::be16(0x7FFF)), kDefaultShown},
        {"type count 0xFFFF", with(kForkTypeList, fx::be16(0xFFFF)), kDefaultShown},
        {"type count 0x7FFE", with(kForkTypeList, fx::be16(0x7FFE)), own},
        {"type \"str \"", with(kForkTypeCode, "str "), kDefaultShown},
        {"reference count 0x8000", with(kForkRefCount, fx::be16(0x8000)), kDefaultShown},
        {"reference count 0xFFFF", with(kForkRefCount, fx::be16(0xFFFF)), kDefaultShown},
        {"reference list at -32768", with(kForkRefListOffset, fx::be16(0x8000)), kDefaultShown},
        {"reference list past the end", with(kForkRefListOffset, fx::be16(0x7FF0)), kDefaultShown},
        {"id 701", with(kForkRef, fx::be16(701)), kDefaultShown},
        {"id -700", with(kForkRef, fx::be16(0x10000 - 700)), kDefaultShown},
        {"attributes in the high byte", with(kForkRefAttr, fx::be32(0xFF000000)), own},
        {"largest data offset", with(kForkRefAttr, fx::be32(0x00FFFFFF)), empty},
        {"data length and string length wrong",
         with(kForkData, fx::be32(0xFFFFFFFF) + fx::bytes({0})), own},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Expect(fx::tovrik_on(dir, c.file), {c.out, "", kShown});
    }
}

// The resource fork cut after every byte, shorter than the header says:
// every cut before the end of the reference leaves the default table, and
// the cut is said after the text, as for a data fork cut short; the whole
// fork gives the document's table.
TEST(Hostile, ResourceForkCutAnywhere)
{
    fx::Scratch dir;
    const fx::Bytes file = RampWith(Fork(kOwn));
    const std::size_t r = file.size() - kForkEnd;
    for (std::size_t k = 0; k <= kForkEnd; k++) {
        SCOPED_TRACE("resource fork cut to " + std::to_string(k) + " bytes");
        if (k < kForkEnd)
            Expect(fx::tovrik_on(dir, file.substr(0, r + k)),
                   {kDefaultShown, "f" + kTextEof, kNotInFull});
        else
            Expect(fx::tovrik_on(dir, file), {kOwn + "\n", "", kShown});
    }
}

// A "STR " 700 string that ends the file, of every length up to past the
// 17 bytes that are copied: the table takes what is there, a 0 after it,
// and keeps the default for the rest.
TEST(Hostile, TableStringAtTheVeryEnd)
{
    fx::Scratch dir;
    const std::string letters = "ABCDEFGHIJKLMNOPQRST";
    const std::string def = " etnroaisdlhcfp";
    for (std::size_t m = 0; m <= letters.size(); m++) {
        SCOPED_TRACE("string of " + std::to_string(m) + " characters");
        // The data area after the map, so that the string ends the file.
        const std::size_t data = kForkEnd;
        fx::Bytes fork = fx::put(Fork(""), kForkDataOffset, fx::be32(data));
        fork += fx::be32(static_cast<std::uint32_t>(m + 1)) +
                fx::pstring(letters.substr(0, m));
        std::string table = def;
        for (std::size_t i = 0; i < 15; i++) {
            if (i < m)
                table[i] = letters[i];
            else if (i == m)
                table[i] = '\0';
        }
        std::string shown;
        for (char c : table)
            if (c != '\0')
                shown += c;
        Expect(fx::tovrik_on(dir, RampWith(fork)), {shown + "\n", "", kShown});
    }
}

// ----- Random bytes -----

fx::Bytes
RandomBytes(std::mt19937 &rng, std::size_t n)
{
    fx::Bytes b(n, '\0');
    for (char &c : b)
        c = static_cast<char>(rng() & 0xFF);
    return b;
}

// Random bytes that do not begin with a zero byte: no header, the format
// version refused, and the whole file shown as text exactly as a TeachText
// file of the same bytes is shown.
TEST(Hostile, RandomBytesAreText)
{
    fx::Scratch dir;
    std::mt19937 rng(20240611);
    for (std::size_t n : {1u, 2u, 127u, 128u, 4096u, 70000u}) {
        SCOPED_TRACE(std::to_string(n) + " random bytes");
        fx::Bytes b = RandomBytes(rng, n);
        b[0] = static_cast<char>(b[0] | 0x01);
        fx::Run bare = fx::tovrik_on(dir, b);
        fx::Run teach = fx::tovrik_on(dir, fx::macbinary("ttro", b));
        EXPECT_EQ(bare.out, teach.out);
        EXPECT_EQ(teach.err, "");
        ExpectAsciiLines(bare.out);
        std::string err;
        if (n == 1) {
            err = "f" + kReadError;
        } else {
            int v = static_cast<std::int16_t>(
                static_cast<unsigned char>(b[0]) << 8 |
                static_cast<unsigned char>(b[1]));
            err = "f: macwrite format " + std::string(v >= 7 ? "too new" : "too old") +
                  " (" + std::to_string(v) + ")\n";
        }
        EXPECT_EQ(bare.err, err);
        EXPECT_EQ(bare.status, kShown);
    }
}

// Random MacWrite documents and resource forks: a version-6 header with a
// random paragraph table and random text, bare and as MacBinary with a
// random resource fork. tovrik ends, prints ASCII lines, and says at most
// one of its own messages.
TEST(Hostile, RandomMacWrite)
{
    fx::Scratch dir;
    std::mt19937 rng(6);
    const std::vector<std::string> messages = {
        kReadError, kSeekError, kTextEof};
    for (int i = 0; i < 40; i++) {
        SCOPED_TRACE("random document " + std::to_string(i));
        fx::Bytes doc = RandomBytes(rng, 272 + rng() % 2000);
        doc = fx::put(doc, 0, fx::be16(6));
        doc = fx::put(doc, 264, fx::be32(272));
        // Small text positions, so that most entries lead somewhere.
        for (std::size_t e = 272; e + 16 <= doc.size(); e += 16)
            doc[e + 9] = 0;
        fx::Bytes fork = RandomBytes(rng, rng() % 600);
        if (i % 2 == 0 && fork.size() >= 16)
            fork = fx::put(fork, 0, fx::be32(rng() % 512) + fx::be32(rng() % 512));

        fx::Run mb = fx::tovrik_on(dir, fx::macwrite_file(doc, fork));
        ExpectAsciiLines(mb.out);
        EXPECT_TRUE(mb.status == kShown || mb.status == kNotInFull);
        if (mb.status == kShown) {
            EXPECT_EQ(mb.err, "");
        } else {
            bool known = false;
            for (const std::string &m : messages)
                known = known || mb.err == "f" + m;
            EXPECT_TRUE(known) << mb.err;
        }

        // Bare, a failure falls back to the text decoder.
        fx::Run bare = fx::tovrik_on(dir, doc);
        ExpectAsciiLines(bare.out);
        EXPECT_EQ(bare.status, kShown);
        EXPECT_TRUE(bare.err.empty() || bare.err == "f" + kReadError ||
                    bare.err == "f" + kSeekError || bare.err == "f" + kTextEof)
            << bare.err;
    }
}

} // namespace
