// The two ways the decoders feed line output, one character at a time and
// in runs of bytes, must print the same, byte for byte, with the same
// messages and result: checked on small documents made like the
// benchmark's, at the widths and tab stops where wrapping differs most,
// with the stream's buffer ending every few bytes, and with page prompts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/prose.h"
#include "fuzz/harness.h"
#include "input/input.h"
#include "kernels/kernels.h"
#include "tests/builder.h"

namespace
{

struct Document {
    const char *what;
    fx::Bytes bytes;
    bool all = false; // shown with -a
};

// TeachText data: prose with picture markers, some followed by carriage
// returns, some by text.
fx::Bytes
WithPictures(fx::Bytes text)
{
    for (std::size_t at = 500; at < text.size(); at += 2099)
        text.insert(at, at % 3 ? "\xCA\r\r" : "\xCA");
    return text;
}

// A TEXT data fork whose carriage returns became line feeds, each of which
// then ends a paragraph.
fx::Bytes
LineFeeds(fx::Bytes text)
{
    for (char &c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

// A MacWrite document compressed with its own table, which the resource
// fork carries.
fx::Bytes
OwnTable()
{
    const std::string own = "aeiou tnsrhldcm";
    bx::Rng r{99};
    std::vector<fx::Paragraph> paras;
    for (int i = 0; i < 60; i++) {
        fx::Bytes text;
        bx::Prose(r, text, 1 + r.below(900));
        text += '\r';
        paras.push_back(fx::packed(text, own));
    }
    return fx::macwrite_file(
        fx::macwrite(paras),
        fx::resource_fork({{"STR ", 700, fx::pstring(own)}}));
}

// A Word document made like the benchmark's, in an AppleSingle file.
fx::Bytes
WordLikeTheBench(bool fast)
{
    fx::Bytes data;
    bx::WordDoc(8, 150000, fast, [&](const fx::Bytes &b) { data += b; });
    return fx::applesingle("WDBN", data, "", "MSWD");
}

// A Word document of prose with every character that means more than its
// byte, a footnote, and hidden text, fast saved.
fx::Bytes
WordSpecials()
{
    static const char *const kSpecial[] = {
        "\x01", "\x05", "\x07", "\x07\x07", "\x0B", "\x0C", "\x14",
        "\x1E", "\x1F", "\x02", "\xCA",     "\r\r", "\t\t"};
    bx::Rng r{5};
    fx::WordPlan s;
    while (s.main.size() < 60000) {
        bx::Prose(r, s.main, 1 + r.below(300));
        s.main += kSpecial[r.below(13)];
    }
    s.notes = "\x05"
              "A note that is longer than a line, and then some more of it.\r";
    s.fast = true;
    for (std::uint32_t c = 1000; c < 60000; c += 1000 + r.below(5000))
        s.cuts.push_back(c);
    for (std::uint32_t c = 500; c < 60000; c += 3000)
        s.hidden.push_back({c, c + 1 + r.below(40)});
    return fx::word_macbinary(fx::word_file(s).bytes);
}

std::vector<Document>
Documents()
{
    std::uint64_t chars;
    return {
        {"bare TEXT", bx::TextFork(1, 150000)},
        {"MacBinary TEXT", fx::macbinary("TEXT", bx::TextFork(2, 90000))},
        {"TEXT with Unix line ends", LineFeeds(bx::TextFork(7, 80000))},
        {"TeachText",
         fx::macbinary("ttro", WithPictures(bx::TextFork(3, 60000)))},
        {"MacWrite, bare", bx::MacWriteDoc(4, 300, 1, 1000, &chars)},
        {"MacWrite, MacBinary",
         fx::macwrite_file(bx::MacWriteDoc(5, 200, 1, 1000, &chars))},
        {"MacWrite, long paragraphs",
         bx::MacWriteDoc(6, 6, 20000, 32767, &chars)},
        {"MacWrite, own table", OwnTable()},
        {"Word, plain", WordLikeTheBench(false), true},
        {"Word, fast saved", WordLikeTheBench(true), true},
        {"Word, every special character", WordSpecials(), true},
    };
}

// Windows of the stream's buffer, so that runs end at every kind of byte.
const int kWindows[] = {1, 7, 64, 1000, 4093};

// Runs the document by one character, in runs (on the best vector path,
// on SSE2 and on the portable one), in runs with small windows and in runs
// from a file (whose windows are the stream's own), with -u where u8 is
// set, and expects all six to agree, with at least least
// bytes of output, which passes the fuzzer's check.
void
ExpectSame(const Document &d, std::int16_t tab, std::int16_t width,
           std::int16_t pager, bool u8, const std::string &answers, int window,
           std::size_t least)
{
    fz::Outcome bychar, runs, windows, file, sse2, portable;
    fz::RunFile(tab, width, pager, u8, answers, d.bytes, fz::From::kMemory,
                fz::Path::kPerChar, bychar, 0, d.all);
    fz::RunFile(tab, width, pager, u8, answers, d.bytes, fz::From::kMemory,
                fz::Path::kRuns, runs, 0, d.all);
    fz::RunFile(tab, width, pager, u8, answers, d.bytes, fz::From::kMemory,
                fz::Path::kRunsSse2, sse2, 0, d.all);
    fz::RunFile(tab, width, pager, u8, answers, d.bytes, fz::From::kMemory,
                fz::Path::kRunsPortable, portable, 0, d.all);
    fz::RunFile(tab, width, pager, u8, answers, d.bytes, fz::From::kWindows,
                fz::Path::kRuns, windows, window, d.all);
    fz::RunFile(tab, width, pager, u8, answers, d.bytes, fz::From::kFile,
                fz::Path::kRuns, file, 0, d.all);
    std::string how = std::string(d.what) + ", tab " + std::to_string(tab) +
                      ", width " + std::to_string(width) + ", pager " +
                      std::to_string(pager) + (u8 ? ", -u" : "") + ", window " +
                      std::to_string(window);
    EXPECT_GE(bychar.out.size(), least) << how;
    EXPECT_EQ(fz::Check(bychar), "") << how;
    EXPECT_EQ(fz::CheckSame(bychar, runs, "per character", "in runs"), "")
        << how;
    EXPECT_EQ(fz::CheckSame(bychar, sse2, "per character", "SSE2"), "") << how;
    EXPECT_EQ(fz::CheckSame(bychar, portable, "per character", "portable"), "")
        << how;
    EXPECT_EQ(fz::CheckSame(bychar, windows, "per character", "in windows"), "")
        << how;
    EXPECT_EQ(fz::CheckSame(bychar, file, "per character", "from a file"), "")
        << how;
}

TEST(Paths, RunsPrintWhatSingleCharactersPrint)
{
    int n = 0;
    for (const Document &d : Documents())
        for (std::int16_t width : {0, 1, 10, 78, 200, 32767})
            for (std::int16_t tab : {0, 1, 4, 8})
                for (bool u8 : {false, true})
                    ExpectSame(d, tab, width, 0, u8, "", kWindows[n++ % 5],
                               10000);
}

// A page prompt answered with "q" or "n" stops the file in the middle of a
// run; Q, an empty answer and the end of the answers go on.
TEST(Paths, CancelsStopBothAtTheSameCharacter)
{
    int n = 0;
    for (const Document &d : Documents())
        for (std::int16_t width : {1, 10, 78})
            for (const char *answers :
                 {"\n\n\nq\n", "Q\n\n\n\n\n\n\nn\n", "\n"})
                for (bool u8 : {false, true})
                    // At least a page of lines and the prompt.
                    ExpectSame(d, 4, width, 7, u8, answers, kWindows[n++ % 5],
                               7 * 2 + 41);
}

// BinHex forms of a TEXT file whose body is decoded a block at a time
// where a byte at a time would do the same: forks around the sizes of the
// blocks, of the CRC's folding and of the bytes decoded ahead, escapes
// where the bytes decoded ahead end, line ends of every kind and none,
// blanks inside lines, and damage of every kind in a long fork, and bytes
// after its last CRC. Each is compared, result and messages too, with
// what a character and a byte at a time give, on every vector path and
// with the forks decoded into a temporary file.
TEST(Paths, BinHexInBlocksDecodesWhatBytesDecode)
{
    std::vector<Document> docs;
    auto add = [&docs](const char *what, const fx::Bytes &b) {
        docs.push_back({what, b});
    };
    for (std::size_t n : {0u, 1u, 2u, 3u, 127u, 128u, 129u, 200u, 4096u, 12287u,
                          12288u, 12289u, 16384u, 70000u}) {
        fx::Bytes data = bx::TextFork(n, n);
        add("fork size", fx::binhex("TEXT", data));
        add("fork size, CRLF",
            fx::hqx_file(
                fx::hqx_chars(fx::hqx_rle(fx::binhex_stream("TEXT", data))), 64,
                "\r\n"));
    }
    // A run, and so an escape and its count, at every place around the end
    // of the first block of bytes decoded ahead (12288 bytes, from the
    // first after the header and its CRC, 28 bytes, that begins a group
    // of four characters); prose has no run of its own.
    for (std::size_t at = 12270; at < 12300; at++)
        add("escape at the end of a block",
            fx::binhex("TEXT", bx::TextFork(1, at) + "aaaa" +
                                   bx::TextFork(2, 20000) + "\x90\x90\x90"));
    fx::Bytes long_text = bx::TextFork(9, 70000) + "\r";
    fx::Bytes chars =
        fx::hqx_chars(fx::hqx_rle(fx::binhex_stream("TEXT", long_text)));
    struct Wrap {
        std::size_t line;
        const char *eol;
    } wraps[] = {{64, "\r"},      {63, "\n"}, {65, "\r\n"}, {1, " \t\n"},
                 {1 << 20, "\n"}, {7, "  "},  {5, " "},     {3, "\n \n"}};
    // A CRC found wrong after bytes decoded ahead, in every wrapping: the
    // file must be left where one at a time leaves it, before the blanks
    // after the last character read.
    fx::Bytes wrong = fx::binhex_stream("TEXT", long_text);
    wrong[wrong.size() - 4] ^= 1;
    fx::Bytes wrongchars = fx::hqx_chars(fx::hqx_rle(wrong));
    for (const Wrap &w : wraps) {
        add("wrapping", fx::hqx_file(chars, w.line, w.eol));
        add("wrapping, CRC wrong", fx::hqx_file(wrongchars, w.line, w.eol));
    }
    // Damage: a character outside the alphabet, a colon, a line cut, the
    // file cut, a CRC wrong, each at places of every kind.
    for (std::size_t at :
         {std::size_t(100), std::size_t(20001), std::size_t(20002),
          std::size_t(20003), std::size_t(40000), chars.size() - 3,
          chars.size() - 1}) {
        for (char bad : {'!' + 0, 'o' + 0, ':' + 0, '\x7F' + 0, '\0' + 0}) {
            fx::Bytes c = chars;
            c[at] = bad;
            add("damage", fx::hqx_file(c));
        }
        add("cut", fx::hqx_file(chars).substr(0, at + 50));
    }
    // A CRC found wrong just as the characters decoded ahead end, with
    // blanks before the colon that ends the body early.
    for (std::size_t n : {3000u, 3001u, 3002u}) {
        fx::Bytes cut = fx::binhex_stream("TEXT", bx::TextFork(n, n));
        cut.resize(cut.size() - 2);
        cut[cut.size() - 1] ^= 1;
        add("CRC wrong before blanks",
            fx::kHqxMarkerLine + "\n:" + fx::hqx_chars(fx::hqx_rle(cut)) +
                "  \n \t:\n");
    }
    // Letters after the last CRC: those that finish the last group, more.
    for (const char *more : {"", "!", "!!", "!!!", "!!!!", "!!!!!", "a\nb"})
        add("after the last CRC", fx::hqx_file(chars + more));

    fz::Outcome bybyte, runs;
    for (const Document &d : docs)
        for (fz::Path path :
             {fz::Path::kRuns, fz::Path::kRunsSse2, fz::Path::kRunsPortable,
              fz::Path::kSpool}) {
            fz::RunFile(4, 78, 0, false, "", d.bytes, fz::From::kMemory,
                        fz::Path::kPerChar, bybyte);
            fz::RunFile(4, 78, 0, false, "", d.bytes, fz::From::kMemory, path,
                        runs);
            EXPECT_EQ(
                fz::CheckSame(bybyte, runs, "a byte at a time", "in blocks"),
                "")
                << d.what << ", path " << static_cast<int>(path) << ", "
                << d.bytes.size() << " bytes: " << runs.err;
        }
}

// A ceiling holds against every path forced below and above it, until it
// is lifted; and the tests of this process keep to the path that
// $TOVRIK_TEST_SIMD names, as .ci/simd.sh asks.
TEST(Paths, NoPathAboveTheCeiling)
{
    const int started = SimdBest();
    const char *want = std::getenv("TOVRIK_TEST_SIMD");
    if (want != nullptr && want[0] != '\0') {
        EXPECT_EQ(started,
                  std::string(want) == "sse2" ? kSimdSse2 : kSimdPortable)
            << want;
    }

    SimdCap(kSimdAvx2);
    const int best = SimdBest();
    EXPECT_GE(best, started);
    for (int cap : {kSimdPortable, kSimdSse2, kSimdAvx2}) {
        SimdCap(cap);
        const int top = std::min(cap, best);
        EXPECT_EQ(SimdPath(), top) << cap;
        for (int path : {kSimdPortable, kSimdSse2, kSimdAvx2}) {
            SimdForce(path);
            EXPECT_EQ(SimdPath(), std::min(path, top)) << cap << " " << path;
        }
        SimdForce(-1);
        EXPECT_EQ(SimdPath(), top) << cap;
    }
    SimdCap(started);
    EXPECT_EQ(SimdPath(), started);
}

} // namespace
