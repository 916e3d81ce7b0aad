// The TEXT and TeachText decoder over memory streams: the data-fork limit,
// picture markers and the carriage returns after them, paging and cancel.
#include <gtest/gtest.h>

#include <string>

#include "decoders/decoders.h"
#include "tests/builder.h"
#include "tests/capture.h"

namespace {

using fx::kPagePrompt;

const std::string kMarker = "### picture omitted!\n";

struct Decoded {
    std::string out;
    std::int64_t tell; // where the decoder left the stream
};

// Decode bytes with thrash_text from offset 0, with the line output caught.
Decoded
Text(fx::Capture &cap, const std::string &bytes, int length, int pictures,
     int result = kTextDone)
{
    Stream s;
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(bytes.data()),
             bytes.size());
    EXPECT_EQ(thrash_text(&s, "f", length, pictures), result);
    return {cap.take(), Stell(&s)};
}

struct TextCase {
    const char *what;
    std::string in;
    int length;
    int pictures;
    std::string out;
    std::int64_t tell;
    int result = kTextDone;
};

const std::string kIntro = "Intro\r\xCA\r\r\rCaption\r"; // 18 bytes

// clang-format off
const TextCase kTextCases[] = {
    // The data-fork limit.
    {"length 0",              "Hello\r",           0,  0, "",                     0},
    {"empty, no limit",       "",                  -1, 1, "",                     0},
    {"Hello World",           "Hello\rWorld",      11, 0, "Hello\nWorld\n",       11},
    {"stops at the limit",    "Hello\rWorldJUNK\r", 11, 0, "Hello\nWorld\n",      11},
    {"limit inside a word",   "Hello\rWorld",      8,  0, "Hello\nWo\n",          8},
    {"limit past the end",    "Hello",             500, 0, "Hello\n",             5,
        kTextCutShort},
    {"no limit: to the end",  "Hello\rWorld\r",    -1, 1, "Hello\nWorld\n",       12},
    {"damaged header length", "Hello\rWorld",  -65793, 1, "Hello\nWorld\n",       11},
    {"two CRs in a row",      "a\r\rb\r",          -1, 0, "a\n\nb\n",             5},
    {"only CRs",              "\r\r\r",            3,  0, "\n\n\n",               3},
    {"last paragraph no CR",  "a\rb",              -1, 0, "a\nb\n",               3},

    // Picture markers.
    {"Intro and Caption",     kIntro + "JUNK",     18, 1,
        "Intro\n" + kMarker + "Caption\n",                                        18},
    {"marker before held text", "ab\xCA\rcd\r",    -1, 1, kMarker + "abcd\n",     7},
    {"marker, then a letter", "\xCAx\r",           -1, 1, kMarker + "x\n",        3},
    {"marker, then a space",  "a\xCA b\r",         -1, 1, kMarker + "a b\n",      5},
    {"marker, then a LF",     "a\xCA\n\rb\r",      -1, 1, kMarker + "a\nb\n",     6},
    {"marker last byte",      "ab\xCA",            -1, 1, kMarker + "ab\n",       3},
    {"marker, CRs to the end", "ab\xCA\r\r",       -1, 1, kMarker + "ab\n",       5},
    {"marker alone",          "\xCA",              1,  1, kMarker,                1},
    {"two markers",           "\xCA\xCA\rx\r",     -1, 1, kMarker + kMarker + "x\n", 5},
    {"marker, CRs to the limit", "a\r\xCA\r\r" + std::string(123, '\0'), 5, 1,
        "a\n" + kMarker,                                                          5},
    {"no pictures for TEXT",  "a\xCA" "b\r",       -1, 0, "a b\n",                4},

    // The end of the file before the length: what is there, then the cut.
    {"empty, length 1",       "",                  1,  0, "",                     0,
        kTextCutShort},
    {"cut after a CR",        "a\r",               3,  0, "a\n",                  2,
        kTextCutShort},
    {"cut in a marker's CRs", "a\xCA\r\r",         10, 1, kMarker + "a\n",        4,
        kTextCutShort},
};
// clang-format on

TEST(ThrashText, Cases)
{
    fx::Capture cap;
    for (const TextCase &c : kTextCases) {
        testing::internal::CaptureStderr();
        Decoded d = Text(cap, c.in, c.length, c.pictures, c.result);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.out, c.out) << c.what;
        EXPECT_EQ(err,
                  c.result == kTextDone ? "" : "f: unexpected end of file.\n")
            << c.what;
        EXPECT_EQ(d.tell, c.tell) << c.what;
    }
}

// A TeachText data fork with several pictures in a MacBinary file: the
// count keeps pace with every marker and dropped CR, so the filler and
// the resource fork never reach the output.
TEST(ThrashText, TeachTextForkIsPrintedExactly)
{
    fx::Capture cap;
    std::string data = "One\r\xCA\r\rTwo\r\xCA\xCA\r\r\rThree\r\xCA\r";
    std::string file = fx::macbinary("ttro", data, "RSRC FORK TEXT\r");
    std::string fork = file.substr(128);
    Decoded d = Text(cap, fork, static_cast<int>(data.size()), 1);
    EXPECT_EQ(d.out, "One\n" + kMarker + "Two\n" + kMarker + kMarker +
                         "Three\n" + kMarker);
    EXPECT_EQ(d.tell, static_cast<std::int64_t>(data.size()));
}

// With paging on, marker lines are extra: the pause comes after the page
// length of counted lines.
TEST(ThrashText, MarkersAreNotCounted)
{
    fx::Capture cap;
    pager = 2;
    cap.answers("\n\n");
    Decoded d = Text(cap, "a\r\xCA\r\xCA\rb\rc\r", -1, 1);
    EXPECT_EQ(d.out, "a\n" + kMarker + kMarker + "b\n" + kPagePrompt + "c\n");
}

// A "q" in the middle of a paragraph ends the file at once: the rest of
// the paragraph, held or not yet read, is not printed.
TEST(ThrashText, CancelInTheMiddleOfAParagraph)
{
    fx::Capture cap;
    width = 10;
    pager = 2;
    cap.answers("q\n");
    Decoded d = Text(cap, "first\rabcd efgh ijkl mnop\rlast\r", -1, 1);
    EXPECT_EQ(d.out, "first\nabcd efgh\n" + kPagePrompt);
    EXPECT_EQ(d.tell, 17); // stopped at the character that overflowed
}

// A cancel ends a file cut short before its end shows: no cut, whether
// the prompt comes before the end or at the line the end flushes.
TEST(ThrashText, CancelIsNoCut)
{
    for (std::int16_t page : {1, 2}) {
        fx::Capture cap;
        pager = page;
        cap.answers("q\n");
        testing::internal::CaptureStderr();
        Decoded d = Text(cap, "one\rtwo", 100, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << page;
        EXPECT_EQ(d.out, page == 1 ? "one\n" + kPagePrompt
                                   : "one\ntwo\n" + kPagePrompt);
    }
}

// A cancel at the line that wwFlush writes, and at an empty line.
TEST(ThrashText, CancelAtTheEndOfAParagraph)
{
    for (const char *answer : {"q\n", "n\n"}) {
        fx::Capture cap;
        pager = 1;
        cap.answers(answer);
        Decoded d = Text(cap, "one\rtwo\r", -1, 0);
        EXPECT_EQ(d.out, "one\n" + kPagePrompt);
        EXPECT_EQ(d.tell, 4);

        cap.answers(answer);
        d = Text(cap, "\r\rthree\r", -1, 0);
        EXPECT_EQ(d.out, "\n" + kPagePrompt);
        EXPECT_EQ(d.tell, 1);
    }
}

// Whatever the bytes, what reaches standard output is lines of printable
// ASCII, each ended by a newline; a tab stays a tab only when tabs are
// not expanded.
TEST(ThrashText, EveryByteGivesAsciiLines)
{
    std::string all;
    for (int round = 0; round < 3; round++)
        for (int b = 0; b < 256; b++)
            all += static_cast<char>((b * (round * 2 + 1)) & 0xFF);
    fx::Capture cap;
    for (int w : {-1, 0, 1, 7, 78, 300}) {
        for (int t : {0, 4, 9}) {
            for (int pictures : {0, 1}) {
                width = static_cast<std::int16_t>(w);
                tab = static_cast<std::int16_t>(t);
                std::string out = Text(cap, all, -1, pictures).out;
                std::string what = "width " + std::to_string(w) + ", tab " +
                                   std::to_string(t) + ", pictures " +
                                   std::to_string(pictures);
                ASSERT_FALSE(out.empty()) << what;
                EXPECT_EQ(out.back(), '\n') << what;
                std::size_t bad = 0;
                for (char c : out)
                    if (!(c == '\n' || (c >= 0x20 && c <= 0x7E) ||
                          (c == '\t' && t == 0)))
                        bad++;
                EXPECT_EQ(bad, 0u) << what;
            }
        }
    }
}

// Other answers go on with the file.
TEST(ThrashText, OtherAnswersGoOn)
{
    fx::Capture cap;
    pager = 1;
    cap.answers("Q\nN\n");
    Decoded d = Text(cap, "one\rtwo\rthree", -1, 0);
    EXPECT_EQ(d.out, "one\n" + kPagePrompt + "two\n" + kPagePrompt +
                         "three\n" + kPagePrompt);
}

// Unix line ends: a fork with no CR before its first 64 KiB end, or its
// own end, but with a LF has each LF end a paragraph as a CR does. A fork
// that holds a CR there is read as it always was, LFs dropped as control
// characters.
struct LineEndCase {
    const char *what;
    std::string in;
    int length;
    int pictures;
    std::string out;
};

// clang-format off
const LineEndCase kLineEndCases[] = {
    {"LF ends paragraphs",     "Hello\nWorld\n",         -1, 0, "Hello\nWorld\n"},
    {"two LFs: an empty one",  "a\n\nb",                 -1, 0, "a\n\nb\n"},
    {"a lone LF",              "\n",                     -1, 0, "\n"},
    {"CRLF as before",         "Hello\r\nWorld\r\n",     -1, 0, "Hello\nWorld\n"},
    {"a CR after the LF",      "a\nb\rc",                -1, 0, "ab\nc\n"},
    {"a CR first",             "\ra\nb",                 -1, 0, "\nab\n"},
    {"no LF, no CR",           "abc",                    -1, 0, "abc\n"},
    {"LFs after a marker go",  "Intro\n\xCA\n\n\nCaption\n", -1, 1,
        "Intro\n" + kMarker + "Caption\n"},
    {"a marker, then a LF",    "a\xCA\nb\n",             -1, 1, kMarker + "ab\n"},
    {"LF with pictures off",   "a\xCA\nb",               -1, 0, "a \nb\n"},
    // The look ends at the fork's length: the CR beyond it is not seen.
    {"the limit ends the look", "a\nb\rc",                3, 0, "a\nb\n"},
};
// clang-format on

TEST(ThrashText, UnixLineEnds)
{
    fx::Capture cap;
    for (const LineEndCase &c : kLineEndCases) {
        Decoded d = Text(cap, c.in, c.length, c.pictures);
        EXPECT_EQ(d.out, c.out) << c.what;
        // The look ahead leaves no trace: reading ends where it would.
        std::int64_t end = c.length >= 0 ? c.length
                                         : static_cast<std::int64_t>(
                                               c.in.size());
        EXPECT_EQ(d.tell, end) << c.what;
    }
}

// Only the first 64 KiB are looked at: a CR after them is not seen (and
// still ends a paragraph), nor is a LF. Each file prints what the other
// one, with its line ends written out as they are taken, prints.
TEST(ThrashText, UnixLineEndsInTheFirst64KiB)
{
    const std::string words = [] {
        std::string w;
        while (w.size() < 65536)
            w += "word ";
        return w.substr(0, 65536);
    }();
    struct Case {
        const char *what;
        std::string in;
        std::string like;
    };
    const Case cases[] = {
        {"a CR past 64 KiB", "a\n" + words + "\rb\nc",
         "a\r" + words + "\rb\rc"},
        {"a LF at the last byte looked at", words.substr(1) + "\nb",
         words.substr(1) + "\rb"},
        {"a LF one byte too far", words + "\nb", words + "b"},
    };
    fx::Capture cap;
    for (const Case &c : cases) {
        std::string got = Text(cap, c.in, -1, 0).out;
        std::string want = Text(cap, c.like, -1, 0).out;
        EXPECT_TRUE(got == want) << c.what << ": " << got.size() << " and "
                                 << want.size() << " bytes";
    }
}

// The look ahead starts at the fork's start, wherever that lies in the
// file, and leaves the stream there.
TEST(ThrashText, UnixLineEndsInAMacBinaryFile)
{
    fx::Capture cap;
    std::string file = fx::macbinary("TEXT", "one\ntwo\n", "rsrc\r");
    Stream s;
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(file.data()),
             file.size());
    EXPECT_EQ(thrash_text(Fork{&s, 128, 8}, "f", 0), 0);
    EXPECT_EQ(cap.take(), "one\ntwo\n");
    EXPECT_EQ(Stell(&s), 136);
}

} // namespace
