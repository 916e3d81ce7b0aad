// The line builder, the character table and the pager, called directly,
// with standard output caught in a temporary file.
#include <gtest/gtest.h>

#include <string>

#include "kernels/kernels.h"
#include "output/output.h"
#include "tests/capture.h"

namespace {

using fx::kPagePrompt;

// Pass one paragraph through the line builder as a decoder does: wwInit,
// each byte, wwFlush. Stops at the first cancel and returns 1 then.
int
Paragraph(const std::string &text)
{
    wwInit();
    for (unsigned char c : text)
        if (wwPutchar(c))
            return 1;
    return wwFlush();
}

// n copies of s.
std::string
Repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

// Pass one paragraph through the line builder's run entry instead, in one
// run, as the decoders do with what their stream has buffered.
int
RunParagraph(const std::string &text)
{
    std::size_t done;
    wwInit();
    if (wwPutrun(reinterpret_cast<const unsigned char *>(text.data()),
                 text.size(), nullptr, &done))
        return 1;
    return wwFlush();
}

struct WrapCase {
    const char *what;
    int width;
    int tab;
    std::string in; // one paragraph, with its CR where it has one
    std::string out;
};

// clang-format off
const WrapCase kWrapCases[] = {
    // The wrap at and around the width.
    {"exactly the width",          10, 4, "abcdefghij\r",       "abcdefghij\n"},
    {"exactly the width, spaced",  10, 4, "abc de fgh\r",       "abc de fgh\n"},
    {"three words",                10, 4, "abcd efgh ijkl\r",   "abcd efgh\nijkl\n"},
    {"space past the width",       10, 4, "abcdefghij klm\r",   "abcdefghij\nklm\n"},
    {"blanks kept before a break", 10, 4, "abcd   efghijk\r",   "abcd  \nefghijk\n"},
    {"trailing blanks kept",       10, 4, "ab   \r",            "ab   \n"},
    {"blanks alone",               10, 4, "     \r",            "     \n"},
    {"width of blanks alone",      10, 4, "          \r",       "          \n"},
    {"long word cut, no hyphen",   10, 4, std::string(25, 'x') + "\r",
        std::string(11, 'x') + "\n" + std::string(11, 'x') + "\nxxx\n"},
    {"no break at column 0",       10, 4, " abcdefghijk\r",     " abcdefghij\nk\n"},
    {"11 letters, then CR",        10, 4, "abcdefghijk\r",      "abcdefghijk\n\n"},
    {"blank at the break, blank at column 0", 10, 4, "abcdefghij  klmnopqrstu\r",
        "abcdefghij\n klmnopqrst\nu\n"},
    {"tab at column 0 is no break", 10, 1, "\tabcdefghijklm\r", " abcdefghij\nklm\n"},
    {"overflowing space, then CR", 10, 4, "abcdefghij \r",      "abcdefghij\n\n"},
    {"no CR at the end",           10, 4, "abc",                "abc\n"},
    {"CR alone",                   10, 4, "\r",                 "\n"},
    {"nothing at all",             10, 4, "",                   ""},
    {"CR with text held: nothing", 10, 4, "ab\rcd",            "abcd\n"},

    // Tabs.
    {"tab to the next stop",       10, 4, "a\tb\r",             "a   b\n"},
    {"tab at a stop, whole stop",  10, 4, "abcd\te\r",          "abcd    e\n"},
    {"tab across the wrap",        10, 4, "abcdefghi\tj\r",     "abcdefghi \nj\n"},
    {"tab wider than the width",   10, 20, "\tab\r",           "          \nab\n"},
    {"tab of 8",                   78, 8, "a\tb\tc\r",          "a       b       c\n"},
    {"tab 0 kept as it is",        10, 0, "a\tb\r",             "a\tb\n"},
    {"tab 0 is a break point",     10, 0, "abcdefghi\tjk\r",    "abcdefghi\njk\n"},
    {"negative tab kept",          10, -3, "a\tb\r",            "a\tb\n"},
    // A tab of more blanks than a block of 16, on a line that wraps.
    {"a tab of 17 blanks",        78, 20, "abc\tdef " + std::string(50, 'g') + " " + std::string(30, 'x') + "\r",
        "abc" + std::string(17, ' ') + "def " + std::string(50, 'g') + "\n" + std::string(30, 'x') + "\n"},
    // More tabs than the run entry notes in one batch of its characters.
    {"70 tabs on a line",         300, 4, Repeat("a\t", 70) + "\r",  Repeat("a   ", 70) + "\n"},
    {"129 tabs kept as they are", 300, 0, Repeat("a\t", 129) + "\r", Repeat("a\t", 129) + "\n"},
    {"65 tabs of one column",     100, 1, Repeat("\t", 65) + "x\r",  Repeat(" ", 65) + "x\n"},
    // Lines wider than those the run entry builds in place.
    {"wide: a blank at column 0",  300, 4, std::string(300, 'a') + "  " + std::string(301, 'b') + "\r",
        std::string(300, 'a') + "\n " + std::string(300, 'b') + "\nb\n"},
    {"wide: a word cut",          300, 4, std::string(302, 'a') + "\r",
        std::string(301, 'a') + "\na\n"},
    {"wide: a tab of 17 blanks",  300, 20, "abc\tdef " + std::string(270, 'g') + " " + std::string(50, 'x') + "\r",
        "abc" + std::string(17, ' ') + "def " + std::string(270, 'g') + "\n" + std::string(50, 'x') + "\n"},

    // Translation and dropped characters.
    {"0xAA takes four columns",    10, 4, "ab\xAA\r",           "ab(tm)\n"},
    {"a look-alike wraps",         10, 4, "abcdefgh\xAA\r",     "abcdefgh(tm\n)\n"},
    {"0xAC gives nothing",         10, 4, "a\xAC" "b\r",        "ab\n"},
    {"0xCA is a space",            10, 4, "abcdefghij\xCAk\r",  "abcdefghij\nk\n"},
    {"line feed dropped",          10, 4, "ab\ncd\r",           "abcd\n"},
    {"controls and DEL dropped",   10, 4, std::string("a\0\x01\x1B\x7F" "b\r", 7), "ab\n"},
    {"control alone gives nothing", 10, 4, "\n",                ""},

    // Widths of 0 and less: every character a line of its own.
    {"width 0",                     0, 4, "ab\r",               "a\nb\n\n"},
    {"width 0, a tab",              0, 4, "\t\r",               " \n\n"},
    {"width 0, (tm)",               0, 4, "\xAA",               "(\nt\nm\n)\n"},
    {"negative width",             -5, 4, "ab\r",               "a\nb\n\n"},
    {"width 1",                     1, 4, "ab c\r",             "ab\n c\n\n"},
};
// clang-format on

// Write a few KiB of '#' and drop them, so that a byte of the output
// buffer that a run leaves unset shows as '#', not as what the run before
// left there.
void
Stain(fx::Capture &cap)
{
    const std::string stain(4096, '#');
    Owrite(stain.data(), static_cast<int>(stain.size()));
    cap.take();
}

// Each case one character at a time, and in one run on each vector path.
TEST(Wrap, Cases)
{
    fx::Capture cap;
    for (const WrapCase &c : kWrapCases) {
        width = static_cast<std::int16_t>(c.width);
        tab = static_cast<std::int16_t>(c.tab);
        EXPECT_EQ(Paragraph(c.in), 0) << c.what;
        EXPECT_EQ(cap.take(), c.out) << c.what << ", one at a time";
        for (int path : {kSimdPortable, kSimdSse2, kSimdAvx2}) {
            SimdForce(path);
            Stain(cap);
            EXPECT_EQ(RunParagraph(c.in), 0) << c.what;
            EXPECT_EQ(cap.take(), c.out)
                << c.what << ", in a run, path " << path;
        }
        SimdForce(-1);
    }
}

// A paragraph continues where the last one ended only after wwInit: the
// characters still held when a file is cancelled are discarded.
TEST(Wrap, InitDiscardsWhatIsHeld)
{
    fx::Capture cap;
    wwInit();
    for (char c : std::string("held"))
        wwPutchar(c);
    EXPECT_EQ(Paragraph("next\r"), 0);
    EXPECT_EQ(cap.take(), "next\n");
}

// The width is the one set when the paragraph began.
TEST(Wrap, WidthIsTakenAtInit)
{
    fx::Capture cap;
    width = 10;
    wwInit();
    width = 3;
    for (char c : std::string("abcde fghij klm\r"))
        wwPutchar(c);
    wwFlush();
    EXPECT_EQ(cap.take(), "abcde\nfghij klm\n");
}

// The stops of a run that ends its paragraphs at a CR, as the decoders'.
RunStops
CrEnds()
{
    RunStops stops = {};
    stops.at[static_cast<unsigned char>('\r')] = kRunEnd;
    return stops;
}

// Paragraphs that end inside one run each take the width set when they
// begin: one begun before the width changed keeps the old one, and the
// next, begun inside the run, the new one, as one character at a time,
// with -u too, on every vector path; also across the widths built in
// place and those built in lyne1.
TEST(Wrap, WidthChangesBetweenParagraphsOfARun)
{
    fx::Capture cap;
    const std::string text = "aaaa bbbb cccc dddd eeee\rAAAA BBBB CCCC DDDD "
                             "EEEE\r\x8E\x8E\x8E\x8E \x8E\x8E\x8E\x8E "
                             "\x8E\x8E\x8E\x8E\tz\r";
    const RunStops stops = CrEnds();
    const struct {
        int from, to;
    } kWidths[] = {{10, 20}, {20, 10}, {10, 0}, {0, 10}, {10, 300}, {300, 10}};
    for (bool u8 : {false, true})
        for (const auto &w : kWidths) {
            utf8 = u8;
            // One character at a time: the width changes after wwInit.
            width = static_cast<std::int16_t>(w.from);
            wwInit();
            width = static_cast<std::int16_t>(w.to);
            for (unsigned char c : text) {
                wwPutchar(c);
                if (c == '\r') {
                    wwFlush();
                    wwInit();
                }
            }
            wwFlush();
            const std::string want = cap.take();
            for (int path : {kSimdPortable, kSimdSse2, kSimdAvx2}) {
                SimdForce(path);
                width = static_cast<std::int16_t>(w.from);
                wwInit();
                width = static_cast<std::int16_t>(w.to);
                std::size_t done;
                EXPECT_EQ(wwPutrun(reinterpret_cast<const unsigned char *>(
                                       text.data()),
                                   text.size(), &stops, &done),
                          0);
                EXPECT_EQ(done, text.size());
                wwFlush();
                EXPECT_EQ(cap.take(), want)
                    << "width " << w.from << " then " << w.to << ", path "
                    << path << (u8 ? ", -u" : "");
            }
            SimdForce(-1);
        }
    utf8 = false;
    // What that is, written out, for one pair of widths.
    width = 10;
    wwInit();
    width = 20;
    std::size_t done;
    wwPutrun(reinterpret_cast<const unsigned char *>(text.data()), 50, &stops,
             &done);
    wwFlush();
    EXPECT_EQ(cap.take(), "aaaa bbbb\ncccc dddd\neeee\nAAAA BBBB CCCC DDDD\n"
                          "EEEE\n");
}

// A run may begin wherever one character at a time left the line: empty,
// part way, full to the width, just wrapped with a word kept, after a tab
// that ran past the width, in the middle of a word longer than the width.
// Split at every character, the paragraphs print as one at a time, at
// narrow and wide widths, with -u too, on every vector path.
TEST(Wrap, RunAfterCharacters)
{
    fx::Capture cap;
    const std::string text =
        "ab cdefghij klmnop\rabcdefghij klm nopqrstuvwxyzABCDEF ab\tcd "
        "efghij\tk  lm "
        "\x8E\xAA\xC9 x\xCAy\r\rone two three four five six seven\r"
        "\x8E\x8E ab\x8E"
        "cdefghijklm nop qr\r"
        "abcdefghi\tjklmnop qrs\ttuv";
    const RunStops stops = CrEnds();
    // The first split characters one at a time, the rest in one run.
    auto split_at = [&](std::size_t split) {
        wwInit();
        for (std::size_t i = 0; i < split; i++) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            wwPutchar(c);
            if (c == '\r') {
                wwFlush();
                wwInit();
            }
        }
        std::size_t done;
        wwPutrun(reinterpret_cast<const unsigned char *>(text.data() + split),
                 text.size() - split, &stops, &done);
        EXPECT_EQ(done, text.size() - split);
        wwFlush();
        return cap.take();
    };
    tab = 4;
    for (bool u8 : {false, true})
        for (int w : {0, 1, 5, 10, 11, 300}) {
            utf8 = u8;
            width = static_cast<std::int16_t>(w);
            const std::string want = split_at(text.size());
            for (int path : {kSimdPortable, kSimdSse2, kSimdAvx2}) {
                SimdForce(path);
                for (std::size_t split = 0; split < text.size(); split++)
                    EXPECT_EQ(split_at(split), want)
                        << "width " << w << ", split at " << split << ", path "
                        << path << (u8 ? ", -u" : "");
            }
            SimdForce(-1);
        }
    utf8 = false;
}

// Wide lines need a buffer of the width and two more bytes; every 16-bit
// width wraps as the narrow ones do.
TEST(Wrap, WideLines)
{
    fx::Capture cap;
    for (int w : {254, 255, 32767}) {
        width = static_cast<std::int16_t>(w);
        std::string full(static_cast<std::size_t>(w), 'a');
        EXPECT_EQ(Paragraph(full + "\r"), 0);
        EXPECT_EQ(cap.take(), full + "\n") << w;

        Paragraph(full + " bc\r");
        EXPECT_EQ(cap.take(), full + "\nbc\n") << w;

        Paragraph(std::string(static_cast<std::size_t>(w) - 1, 'a') + " bb\r");
        EXPECT_EQ(cap.take(),
                  std::string(static_cast<std::size_t>(w) - 1, 'a') + "\nbb\n")
            << w;

        Paragraph(full + "bc\r");
        EXPECT_EQ(cap.take(), full + "b\nc\n") << w;

        // A tab across the wrap of a wide line.
        Paragraph(std::string(static_cast<std::size_t>(w) - 1, 'a') + "\tz\r");
        EXPECT_EQ(cap.take(),
                  std::string(static_cast<std::size_t>(w) - 1, 'a') + " \nz\n")
            << w;
    }
}

// With -u each Macintosh character is written as UTF-8, 2 or 3 bytes, and
// takes one column; 0xCA is a no-break space, which is no break point.
// Everything else goes as without -u. (The expected lines are UTF-8.)
// clang-format off
const WrapCase kUtf8Cases[] = {
    // Columns, not bytes.
    {"résumé wraps as resume",     10, 4, "r\x8Esum\x8E r\x8Esum\x8E\r", "résumé\nrésumé\n"},
    {"exactly the width",          10, 4, "abcdefghi\x8E\r",    "abcdefghié\n"},
    {"overflowing, cut",           10, 4, "abcdefghij\x8E" "k\r", "abcdefghijé\nk\n"},
    {"overflowing, at a blank",    10, 4, "abcd \x8E\x8E\x8E\x8E\x8E\x8E\r", "abcd\néééééé\n"},
    {"kept behind the break",      10, 4, "\x8E\x8E\x8E \x8E\x8E\x8E \x8E\x8E\x8E" "abcdefg x\r",
        "ééé ééé\néééabcdefg\nx\n"},
    {"three bytes a column",       10, 4, "\xA0\xF0\xDB\xA0\xF0\xDB\xA0\xF0\xDB\xA0 x\r",
        "†\uF8FF€†\uF8FF€†\uF8FF€†\nx\n"},
    {"after a cut",                4, 4, "\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0 ab\r", "†††††\n†††\nab\n"},
    {"0xCA is no break point",     10, 4, "abc de\xCA" "fghij\r", "abc\nde\u00A0fghij\n"},
    {"0xCA overflowing",           10, 4, "abcdefghij\xCA" "k\r", "abcdefghij\u00A0\nk\n"},
    {"(tm) takes one column",      10, 4, "abcdefgh\xAA\r",     "abcdefgh™\n"},
    {"no empty look-alikes",       10, 4, "a\xAC\xFF" "b\r",    "a¨ˇb\n"},
    {"controls still dropped",     10, 4, "a\x01\x7F\n\x8E\r",  "aé\n"},
    {"CR with text held: nothing", 10, 4, "\x8E\r\x8E",         "éé\n"},

    // Tabs expand by columns.
    {"tab after one",              10, 4, "\x8E\tb\r",          "é   b\n"},
    {"tab after four, whole stop", 10, 4, "\x8E\x8E\x8E\x8E\tb\r", "éééé    b\n"},
    {"tab across the wrap",        10, 4, "\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\tj\r",
        "ééééééééé \nj\n"},
    {"tab after a break",          10, 4, "abcdefgh \x8E\x8E\tb\r", "abcdefgh\néé  b\n"},
    {"tab 0 kept as it is",        10, 0, "\x8E\tb\x8E\r",      "é\tbé\n"},
    {"tab 0 is a break point",     10, 0, "\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\t\x8E\x8E\r",
        "ééééééééé\néé\n"},

    // Widths of 0 and 1.
    {"width 0",                     0, 4, "\x8E\xCA\r",         "é\n\u00A0\n\n"},
    {"width 1",                     1, 4, "\x8E\x8E \x8D\r",    "éé\n ç\n\n"},
    {"width 1, no-break space",     1, 4, "a\xCA" "b\r",        "a\u00A0\nb\n"},
};
// clang-format on

TEST(Utf8, Cases)
{
    fx::Capture cap;
    utf8 = true;
    for (const WrapCase &c : kUtf8Cases) {
        width = static_cast<std::int16_t>(c.width);
        tab = static_cast<std::int16_t>(c.tab);
        EXPECT_EQ(Paragraph(c.in), 0) << c.what;
        EXPECT_EQ(cap.take(), c.out) << c.what << ", one at a time";
        EXPECT_EQ(RunParagraph(c.in), 0) << c.what;
        EXPECT_EQ(cap.take(), c.out) << c.what << ", in a run";
    }
}

// UTF-8 read back as Macintosh characters, for names typed by the user:
// every character that tovrik writes in UTF-8 reads as itself, and a
// letter with a combining mark as the accented letter Mac OS Roman has.
TEST(Utf8, ReadBack)
{
    for (int c = 0x80; c <= 0xFF; c++) {
        const unsigned char mac = static_cast<unsigned char>(c);
        char u[8];
        int n = wwName(&mac, 1, true, u, sizeof u);
        unsigned char back = 0;
        EXPECT_EQ(wwFromUtf8(reinterpret_cast<unsigned char *>(u), n, &back),
                  n)
            << c;
        EXPECT_EQ(back, mac) << c;
    }
    // clang-format off
    const struct {
        const char *in;
        int took;
        int mac;
    } kCases[] = {
        {"e\xcc\x81",  3, 0x8E}, // e, acute
        {"E\xcc\x81",  3, 0x83},
        {"A\xcc\x8a",  3, 0x81}, // ring
        {"c\xcc\xa7",  3, 0x8D}, // cedilla
        {"y\xcc\x88",  3, 0xD8}, // diaeresis
        {"U\xcc\x80",  3, 0xF4}, // grave
        {"o\xcc\x83",  3, 0x9B}, // tilde
        {"I\xcc\x82",  3, 0xEB}, // circumflex
        {"=\xcc\xb8",  3, 0xAD}, // not equal
        {"e\xcc\x84",  1, 'e'},  // a macron: Mac OS Roman has no e with one
        {"x\xcc\x81",  1, 'x'},  // nor an x with an acute
        {"e\xcc",       1, 'e'},  // a mark cut short
        {"e\xcd\x81",  1, 'e'},  // U+0341, not one of the marks
    };
    // clang-format on
    for (const auto &c : kCases) {
        unsigned char mac = 0;
        const int n = static_cast<int>(std::string(c.in).size());
        EXPECT_EQ(wwFromUtf8(reinterpret_cast<const unsigned char *>(c.in), n,
                             &mac),
                  c.took)
            << c.in;
        EXPECT_EQ(mac, c.mac) << c.in;
    }
}

// Without -u, 0xCA is an ordinary space and so a break point, as ever.
TEST(Utf8, OffLeavesNoBreakSpaceABlank)
{
    fx::Capture cap;
    width = 10;
    EXPECT_EQ(Paragraph("abc de\xCAghijk\r"), 0);
    EXPECT_EQ(cap.take(), "abc de\nghijk\n");
    EXPECT_EQ(RunParagraph("abc de\xCAghijk\r"), 0);
    EXPECT_EQ(cap.take(), "abc de\nghijk\n");
}

// The widest line holds 32767 columns, and a cut word one more, of 3 bytes
// each: the most the line buffer must hold.
TEST(Utf8, WidestLines)
{
    fx::Capture cap;
    utf8 = true;
    width = 32767;
    std::string dagger = "\xA0", shown = "†";
    auto times = [](const std::string &s, int n) {
        std::string r;
        for (int i = 0; i < n; i++)
            r += s;
        return r;
    };
    struct {
        std::string in, out;
    } cases[] = {
        {times(dagger, 32767) + "\r", times(shown, 32767) + "\n"},
        {times(dagger, 32767) + " bc\r", times(shown, 32767) + "\nbc\n"},
        {times(dagger, 32768) + "x\r", times(shown, 32768) + "\nx\n"},
        {times(dagger, 32766) + "\tz\r", times(shown, 32766) + " \nz\n"},
        // A rest of 32766 columns after the break, the no-break space last.
        {"a " + times(dagger, 32765) + "\xCAz\r",
         "a\n" + times(shown, 32765) + "\u00A0z\n"},
    };
    // Lines of 100 KB: say where they differ rather than print them.
    auto differs = [](const std::string &got, const std::string &want) {
        std::size_t i = 0;
        while (i < got.size() && i < want.size() && got[i] == want[i])
            i++;
        return got == want ? std::string()
                           : "differs at byte " + std::to_string(i) + " of " +
                                 std::to_string(got.size()) + " (want " +
                                 std::to_string(want.size()) + ")";
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Paragraph(c.in), 0);
        EXPECT_EQ(differs(cap.take(), c.out), "")
            << c.in.size() << " bytes, one at a time";
        EXPECT_EQ(RunParagraph(c.in), 0);
        EXPECT_EQ(differs(cap.take(), c.out), "")
            << c.in.size() << " bytes, in a run";
    }
}

// A cancel at a page prompt in the middle of a paragraph under -u: the run
// entry stops at the character that wrote the line, as wwPutchar does,
// each Macintosh character one character (0xAA, "(tm)" without -u, too).
TEST(Utf8, CancelStopsTheRunAtItsCharacter)
{
    fx::Capture cap;
    utf8 = true;
    width = 4;
    pager = 1;
    const std::string text = "\xAA\xAA \xAA\xAA\xAA \xAA";
    cap.answers("q\n");
    std::size_t done;
    wwInit();
    EXPECT_EQ(wwPutrun(reinterpret_cast<const unsigned char *>(text.data()),
                       text.size(), nullptr, &done),
              1);
    EXPECT_EQ(done, 5u); // the second ™ after the blank overflowed the line
    EXPECT_EQ(cap.take(), "™™\n" + kPagePrompt);
}

// A run stops before each byte that its caller takes itself, with -u and
// without, on every vector path, also where two or more of them are
// Macintosh characters, which -u then cannot let through as themselves:
// at each, after the characters before it, in blocks and near the end.
TEST(Utf8, RunsStopBeforeMacintoshCharactersTheCallerTakes)
{
    fx::Capture cap;
    RunStops stops = {};
    stops.at[0xA5] = kRunStop;
    stops.at[0xF0] = kRunStop;
    std::string body = Repeat("abc \x80\xA0 ", 20);
    for (bool u8 : {false, true}) {
        utf8 = u8;
        for (int path : {kSimdPortable, kSimdSse2, kSimdAvx2}) {
            SimdForce(path);
            for (std::size_t at : {0, 5, 17, 64, 100, 139}) {
                for (char stop : {'\xA5', '\xF0'}) {
                    std::string text = body;
                    text.insert(at, 1, stop);
                    std::size_t done;
                    wwInit();
                    EXPECT_EQ(wwPutrun(reinterpret_cast<const unsigned char *>(
                                           text.data()),
                                       text.size(), &stops, &done),
                              0);
                    EXPECT_EQ(done, at)
                        << "path " << path << (u8 ? ", -u" : "");
                    wwFlush();
                    cap.take();
                }
            }
        }
    }
    SimdForce(-1);
}

// The character table, written out again from the documentation of the
// Macintosh character set's look-alikes, entry by entry.
// clang-format off
const char *const kLookAlikes[128] = {
    "A", "A", "C", "E", "N", "O", "U", "a",            // 0x80
    "a", "a", "a", "a", "a", "c", "e", "e",            // 0x88
    "e", "e", "i", "i", "i", "i", "n", "o",            // 0x90
    "o", "o", "o", "o", "u", "u", "u", "u",            // 0x98
    "*", "*", "c", "L", "S", "*", "P", "B",            // 0xA0
    "(R)", "(C)", "(tm)", "'", "", "", "AE", "0",      // 0xA8
    "oo", "+/-", "<=", ">=", "Y", "m", "d", "E",       // 0xB0
    "PI", "pi", "|", "a", "o", "O", "ae", "o",         // 0xB8
    "?", "!", "", "", "f", "", "", "<<",               // 0xC0
    ">>", "...", " ", "A", "A", "O", "OE", "oe",       // 0xC8
    "-", "--", "\"", "\"", "'", "'", "/", "",          // 0xD0
    "y", "Y", "|", "", "<", ">", "fi", "fl",           // 0xD8
    "", ".", ",", ",,", "o/oo", "A", "E", "A",         // 0xE0
    "E", "E", "I", "I", "I", "I", "O", "O",            // 0xE8
    "Apple", "O", "U", "U", "U", "I", "^", "~",        // 0xF0
    "-", "", ".", ".", "", "", "", "",                 // 0xF8
};
// clang-format on

TEST(HibitTable, EveryEntry)
{
    fx::Capture cap;
    int empty = 0;
    for (int i = 0; i < 128; i++) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", 0x80 + i);
        EXPECT_STREQ(hibitTable[i], kLookAlikes[i]) << code;
        EXPECT_LE(std::string(hibitTable[i]).size(), 7u) << code;
        for (const char *p = hibitTable[i]; *p != '\0'; p++)
            EXPECT_TRUE(*p >= 0x20 && *p <= 0x7E) << code;
        if (hibitTable[i][0] == '\0')
            empty++;

        // Through the line builder: between two letters, so that an
        // entry of nothing and one of a single space both show.
        Paragraph(std::string("<") + static_cast<char>(0x80 + i) + ">\r");
        // Built by appending: g++ 12 at -O3 warns wrongly (-Wrestrict)
        // about "<" + std::string(...).
        std::string want("<");
        want += kLookAlikes[i];
        want += ">\n";
        EXPECT_EQ(cap.take(), want) << code;
    }
    EXPECT_EQ(empty, 14);
}

// Paging: a prompt after every pager lines, counted from linecount.
struct PageCase {
    const char *what;
    std::string answer;
    int cancel; // what the call that wrote the third line returns
};

// clang-format off
const PageCase kPageCases[] = {
    {"q",            "q\n",    1},
    {"n",            "n\n",    1},
    {"q and more",   "quit\n", 1},
    {"q, no newline", "q",     1},
    {"upper-case Q", "Q\n",    0},
    {"upper-case N", "N\n",    0},
    {"empty line",   "\n",     0},
    {"other answer", "yes\n",  0},
    {"blank first",  " q\n",   0},
    {"end of input", "",       0},
};
// clang-format on

TEST(Pager, Answers)
{
    for (const PageCase &c : kPageCases) {
        fx::Capture cap;
        pager = 3;
        cap.answers(c.answer);
        EXPECT_EQ(Paragraph("one\r"), 0) << c.what;
        EXPECT_EQ(Paragraph("two\r"), 0) << c.what;
        EXPECT_EQ(Paragraph("three\r"), c.cancel) << c.what;
        EXPECT_EQ(cap.take(), "one\ntwo\nthree\n" + kPagePrompt) << c.what;
        EXPECT_EQ(linecount, 0) << c.what;
    }
}

TEST(Pager, EveryPageAndEmptyLines)
{
    fx::Capture cap;
    pager = 3;
    cap.answers("\n\n\n");
    // Empty paragraphs are lines too; wrapped lines count one each.
    width = 10;
    EXPECT_EQ(Paragraph("\r"), 0);
    EXPECT_EQ(Paragraph("\r"), 0);
    EXPECT_EQ(Paragraph("abcd efgh ijkl mnop qrst\r"), 0);
    EXPECT_EQ(Paragraph("\r"), 0);
    EXPECT_EQ(Paragraph("end\r"), 0);
    EXPECT_EQ(cap.take(), "\n\nabcd efgh\n" + kPagePrompt +
                              "ijkl mnop\nqrst\n\n" + kPagePrompt + "end\n");
    EXPECT_EQ(linecount, 1);
}

// The end of the answers is sticky: every later prompt goes on at once.
TEST(Pager, EndOfInputGoesOnEveryTime)
{
    fx::Capture cap;
    pager = 1;
    cap.answers("");
    EXPECT_EQ(Paragraph("a\r"), 0);
    EXPECT_EQ(Paragraph("b\r"), 0);
    EXPECT_EQ(cap.take(), "a\n" + kPagePrompt + "b\n" + kPagePrompt);
}

// An answer of more than 77 characters is read in pieces.
TEST(Pager, LongAnswerIsReadInPieces)
{
    fx::Capture cap;
    pager = 1;
    cap.answers(std::string(77, 'x') + "q\n");
    EXPECT_EQ(Paragraph("a\r"), 0);
    EXPECT_EQ(Paragraph("b\r"), 1);
    EXPECT_EQ(cap.take(), "a\n" + kPagePrompt + "b\n" + kPagePrompt);

    cap.answers(std::string(76, 'x') + "q\n");
    EXPECT_EQ(Paragraph("a\r"), 0);
    EXPECT_EQ(Paragraph("b\r"), 0);
    EXPECT_EQ(Paragraph("c\r"), 0);
    EXPECT_EQ(cap.take(), "a\n" + kPagePrompt + "b\n" + kPagePrompt + "c\n" +
                              kPagePrompt);
}

// A cancel in the middle of a paragraph: the wrap that filled the page
// returns 1, and what the builder still holds is never written.
TEST(Pager, CancelInTheMiddleOfAParagraph)
{
    fx::Capture cap;
    width = 10;
    pager = 1;
    cap.answers("q\n");
    wwInit();
    int results = 0;
    std::string text = "abcd efgh ijkl";
    std::size_t i = 0;
    for (; i < text.size(); i++) {
        results = wwPutchar(static_cast<unsigned char>(text[i]));
        if (results)
            break;
    }
    EXPECT_EQ(results, 1);
    EXPECT_EQ(text[i], 'i'); // the character that overflowed the line
    EXPECT_EQ(cap.take(), "abcd efgh\n" + kPagePrompt);

    // The CR of an empty line, and a look-alike cut short by a cancel.
    cap.answers("n\nn\n");
    wwInit();
    EXPECT_EQ(wwPutchar('\r'), 1);
    width = 2;
    wwInit();
    wwPutchar('a');
    EXPECT_EQ(wwPutchar(0xF0), 1); // "Apple": wraps after "aAp"
    EXPECT_EQ(wwFlush(), 0);       // what is held: nothing after the wrap
    EXPECT_EQ(cap.take(), "\n" + kPagePrompt + "aAp\n" + kPagePrompt);
}

// Text for the run entry: paragraphs of words of every length, tabs, and
// Macintosh characters of one, more and no look-alike characters.
std::string
RunText()
{
    std::string t;
    const char *words[] = {"a",     "to",        "the", "word",       "\x8E",
                           "\xC9x", "\xAAy\xAC", "\t",  "longerword", "x\xF0"};
    for (unsigned i = 0; t.size() < 3000; i++) {
        t += words[(i * 7 + i / 3) % 10];
        t += i % 17 == 16 ? "\r" : " ";
    }
    return t;
}

// The text through wwPutchar, as the text decoder hands it over, up to the
// first cancel: returns how many characters went.
std::size_t
ByCharacter(const std::string &t)
{
    wwInit();
    for (std::size_t i = 0; i < t.size(); i++) {
        int c = static_cast<unsigned char>(t[i]);
        if (wwPutchar(c))
            return i + 1;
        if (c == '\r') {
            if (wwFlush())
                return i + 1;
            wwInit();
        }
    }
    wwFlush();
    return t.size();
}

// The same through wwPutrun, in one run.
std::size_t
ByRun(const std::string &t)
{
    RunStops stops = {};
    stops.at[static_cast<unsigned char>('\r')] = kRunEnd;
    std::size_t done;
    wwInit();
    if (wwPutrun(reinterpret_cast<const unsigned char *>(t.data()), t.size(),
                 &stops, &done))
        return done;
    wwFlush();
    return done;
}

// A run stops where one character at a time stops: at the line that
// passes the output limit, whatever the limit, and at a page prompt
// answered with "q", from every count of lines, on every vector path.
TEST(Pager, RunsStopWhereCharactersStop)
{
    fx::Capture cap;
    const std::string text = RunText();
    for (int path : {kSimdPortable, kSimdSse2, kSimdAvx2}) {
        SimdForce(path);
        // Lines of up to 256 columns are built in place, wider ones in
        // lyne1.
        for (int w : {0, 10, 78, 300}) {
            width = static_cast<std::int16_t>(w);
            for (int limit = 1; limit < 1200; limit += 7) {
                linecount = 0;
                Olimit(limit);
                std::size_t one = ByCharacter(text);
                std::string a = cap.take();
                std::int16_t count = linecount;
                linecount = 0;
                Olimit(limit);
                std::size_t run = ByRun(text);
                EXPECT_EQ(cap.take(), a)
                    << "limit " << limit << ", width " << w;
                EXPECT_EQ(run, one) << "limit " << limit << ", width " << w;
                EXPECT_EQ(linecount, count) << "limit " << limit;
            }
            Olimit(0);
            for (int p : {1, 2, 3, 7}) {
                pager = static_cast<std::int16_t>(p);
                for (int from = 0; from < p; from++) {
                    linecount = static_cast<std::int16_t>(from);
                    cap.answers("\n\nq\n");
                    std::size_t one = ByCharacter(text);
                    std::string a = cap.take();
                    std::int16_t count = linecount;
                    linecount = static_cast<std::int16_t>(from);
                    cap.answers("\n\nq\n");
                    std::size_t run = ByRun(text);
                    EXPECT_EQ(cap.take(), a)
                        << "pager " << p << " from " << from;
                    EXPECT_EQ(run, one) << "pager " << p << " from " << from;
                    EXPECT_EQ(linecount, count);
                }
            }
            pager = 0;
        }
    }
    SimdForce(-1);
}

// Without paging there is never a prompt, and the count still runs.
// Deliberate: the count is 16 bits and wraps.
TEST(Pager, OffCountsAndNeverPrompts)
{
    fx::Capture cap;
    for (int p : {0, -1, -32768}) {
        pager = static_cast<std::int16_t>(p);
        linecount = 32766;
        EXPECT_EQ(CheckPage(), 0);
        EXPECT_EQ(linecount, 32767);
        EXPECT_EQ(CheckPage(), 0);
        EXPECT_EQ(linecount, -32768);
        EXPECT_EQ(cap.take(), "");
    }
}

// The page prompt comes when the count reaches pager, from wherever the
// file loop set it: after a heading it starts at 1.
TEST(Pager, CountsFromLinecount)
{
    fx::Capture cap;
    pager = 3;
    linecount = 1;
    cap.answers("\n");
    Paragraph("a\r");
    Paragraph("b\r");
    Paragraph("c\r");
    EXPECT_EQ(cap.take(), "a\nb\n" + kPagePrompt + "c\n");
    EXPECT_EQ(linecount, 1);
}

} // namespace
