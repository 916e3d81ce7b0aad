// The kinds of document as the whole program takes them: with -a, a file
// without a type that is no document and no text is not shown; without
// -a, the hint at the end of a run that refused or showed as text files
// that -a reads as documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/clarisworks_builder.h"
#include "tests/run.h"
#include "tests/word_builder.h"

namespace
{

const std::string kBinary = "f: not a document tovrik reads (binary data).\n";

// Bytes that the pseudo-random sequence of seed gives, n of them.
fx::Bytes
Random(unsigned seed, std::size_t n)
{
    fx::Bytes b;
    for (std::size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        b += static_cast<char>(seed >> 16);
    }
    return b;
}

// Files without a type, with -a: text in any line-end convention is shown
// as it was; fonts, applications, pictures and noise are not.
TEST(Kinds, BinaryDataIsNotShown)
{
    fx::Bytes accents;
    for (int i = 0; i < 300; i++)
        accents += "\x8E\x87\x9A\x8A\x8D\xCA \xD2q\xD3\r";
    fx::Bytes pict = fx::Bytes(512, '\0') + fx::be16(0x0100) +
                     fx::bytes({0, 0, 0, 0, 0, 0x40, 0, 0x40, 0x11, 0x02,
                                0xFF, 0x0C, 0x00});
    fx::Bytes font = fx::be32(0x00010000) + fx::be16(12) +
                     fx::Bytes(10, '\0') + "cmap" + fx::be32(7) +
                     fx::be32(0xCC) + Random(3, 200);
    fx::Bytes code = fx::bytes({0x4E, 0x56, 0xFF, 0xFC, 0x2F, 0x0B, 0x20,
                                0x6E, 0x00, 0x08, 0x4E, 0x75}) +
                     Random(5, 400);
    fx::Bytes stray = "A text with one stray NUL" + fx::Bytes(1, '\0') +
                      " and an escape \x1B[1m here.\r";
    // clang-format off
    const struct {
        const char *what;
        fx::Bytes file;
        bool text;
    } kCases[] = {
        {"CR text",          "One\rTwo\r",                      true},
        {"LF text",          "One\nTwo\n",                      true},
        {"CRLF text",        "One\r\nTwo\r\n",                  true},
        {"tabs, form feed",  "a\tb\fc\r",                       true},
        {"Mac Roman accents", accents,                          true},
        {"a stray NUL",      stray,                             true},
        {"empty",            "",                                true},
        {"three controls",   "a\x01 b\x02 c\x03\r",             true},
        {"PICT",             pict,                              false},
        {"font",             font,                              false},
        {"application",      code,                              false},
        {"random bytes",     Random(1, 5000),                   false},
        {"controls, no NUL", fx::Bytes(40, '\x01') + "text\r",  false},
    };
    // clang-format on
    fx::Scratch dir;
    for (const auto &c : kCases) {
        fx::Run with = fx::tovrik_on(dir, c.file, {"-a"});
        fx::Run without = fx::tovrik_on(dir, c.file);
        EXPECT_EQ(without.status, 0) << c.what;
        EXPECT_EQ(without.err.find("binary"), std::string::npos) << c.what;
        if (c.text) {
            EXPECT_EQ(with.err, "") << c.what;
            EXPECT_EQ(with.status, 0) << c.what;
            EXPECT_EQ(with.out.empty(), c.file.empty()) << c.what;
        } else {
            EXPECT_EQ(with.out, "") << c.what;
            EXPECT_EQ(with.err, kBinary) << c.what;
            EXPECT_EQ(with.status, 2) << c.what;
        }
    }
    // Only the first 4 KiB are looked at; in a MacBinary file without a
    // type, the data fork alone.
    fx::Run r = fx::tovrik_on(dir, fx::Bytes(5000, 'x') + Random(2, 4000),
                              {"-a"});
    EXPECT_EQ(r.err, "");
    r = fx::tovrik_on(dir, fx::macbinary2({"doc", "????", "????", 0, 0},
                                          "Plain words\r", pict),
                      {"-a"});
    EXPECT_EQ(r.out, "Plain words\n");
    EXPECT_EQ(r.status, 0);
}

// The hint: counted over the run, once at its end, for what -a reads and
// only that; never with -a.
TEST(Kinds, HintOfWhatTheOptionReads)
{
    fx::Scratch dir;
    const std::string word = dir.file("word", fx::word_macbinary(fx::word("W\r")));
    const std::string word1 = dir.file(
        "word1", fx::word_macbinary(fx::put(fx::word("W\r"), 0,
                                             fx::bytes({0xFE, 0x32}))));
    const std::string claris = dir.file("claris", fx::cw_text("Claris\r"));
    const std::string typed = dir.file(
        "typed", fx::macbinary("CWWP", fx::cw_text("C\r"), "", "BOBO"));
    fx::CwDoc sheet;
    sheet.kind = fx::kCwSpreadsheet;
    sheet.zones.push_back(fx::CwTextZone{});
    const std::string cws = dir.file(
        "sheet", fx::macbinary("CWSS", fx::cw_file(sheet), "", "BOBO"));
    const std::string old = dir.file(
        "old", fx::macwrite_file(fx::macwrite3({fx::mw3_text("Old\r")})));
    const std::string text = dir.file("text", fx::macbinary("TEXT", "T\r"));
    // A MacWrite document whose text is cut short: its decoder has had its
    // try, and -a would fare no better.
    const fx::Bytes mw = fx::macwrite({fx::plain("Hello there\r")});
    const std::string cut = dir.file("cut", mw.substr(0, mw.size() - 4));
    const std::string other = dir.file("pict", fx::macbinary("PICT", "P"));

    // clang-format off
    const struct {
        std::vector<std::string> args;
        int hinted;
    } kCases[] = {
        {{word},                          1},
        {{claris},                        1},
        {{typed},                         1},
        {{old},                           1},
        {{word, claris, typed, old, text}, 4},
        {{word1},                         0},
        {{cws},                           0},
        {{text, other},                   0},
        {{cut},                           0},
        {{"-a", word, claris, typed},     0},
        {{"-l", word, claris},            0},
    };
    // clang-format on
    for (const auto &c : kCases) {
        fx::Run r = fx::tovrik(c.args);
        std::string err = r.err;
        EXPECT_EQ(fx::strip_hint(&err), c.hinted) << c.args.back();
        EXPECT_EQ(err.find("tovrik: -a"), std::string::npos) << c.args.back();
        if (c.hinted > 0) {
            EXPECT_EQ(r.err.substr(r.err.size() - fx::hint(c.hinted).size()),
                      fx::hint(c.hinted));
        }
    }
    // After a "q" at the prompt between files too, and the status is 1.
    fx::Run r = fx::tovrik({"-p", word, text}, "q\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, word + ": cannot tovrik MS Word documents (yet).\n" +
                         fx::hint(1));
}

} // namespace
