// End to end through the built binary with -u: every Macintosh character
// against an independent decoder (Python's mac_roman codec), and -u with
// the other options, the file formats and the file loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/builder.h"
#include "tests/run.h"

namespace
{

// The lines of text, each without its newline.
std::vector<std::string>
Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos;
         start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// Each of the 128 characters 0x80 to 0xFF in a paragraph of its own,
// between two letters, so that one written wrongly, not at all or as more
// than one character shows, and which it is. Python's mac_roman codec
// follows Apple's published table, as tovrik's must: 0xDB the euro sign,
// 0xF0 the Apple logo U+F8FF (glibc's iconv differs at 0xC6 and 0xF0).
TEST(Utf8Run, EveryMacintoshCharacterAsPythonDecodesIt)
{
    if (fx::shell("command -v python3 >/dev/null").status != 0)
        GTEST_SKIP() << "python3 is not installed";
    fx::Scratch dir;
    fx::Bytes data;
    for (int c = 0x80; c <= 0xFF; c++) {
        data += '<';
        data += static_cast<char>(c);
        data += ">\r";
    }
    std::string doc = dir.file("table.bin", fx::macbinary("TEXT", data));
    std::string fork = dir.file("table.data", data);

    fx::Run py =
        fx::shell("exec python3 -c 'import sys; "
                  "sys.stdout.buffer.write(open(sys.argv[1], "
                  "\"rb\").read().decode(\"mac_roman\").replace(\"\\r\", "
                  "\"\\n\").encode(\"utf-8\"))' \"$1\"",
                  {fork});
    ASSERT_EQ(py.status, 0) << py.err;
    fx::Run r = fx::tovrik({"-u", doc});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    std::vector<std::string> got = Lines(r.out), want = Lines(py.out);
    ASSERT_EQ(want.size(), 128u) << "python3 printed " << py.out;
    ASSERT_EQ(got.size(), 128u);
    for (int i = 0; i < 128; i++) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", 0x80 + i);
        EXPECT_EQ(got[i], want[i]) << code;
    }
    // Python is the judge; these are the points where tables differ.
    EXPECT_EQ(got[0xDB - 0x80], "<\u20AC>");
    EXPECT_EQ(got[0xF0 - 0x80], "<\uF8FF>");
    EXPECT_EQ(got[0xC6 - 0x80], "<\u2206>");
    EXPECT_EQ(got[0xCA - 0x80], "<\u00A0>");
}

struct Utf8Case {
    const char *what;
    std::vector<std::string> args; // "FILE" stands for the document's path
    fx::Bytes file;
    std::string out;
};

// -u goes with every other option and every kind of document; what is
// not a Macintosh character comes out as without it.
TEST(Utf8Run, WithTheOtherOptions)
{
    // Octal where a hex escape would swallow the letters after it.
    const fx::Bytes text =
        "R\x8Esum\x8E: caf\x8E cr\x8Fme \322br\x9El\216e\xD3\r";
    // clang-format off
    const Utf8Case cases[] = {
        {"default width", {"-u", "FILE"}, fx::macbinary("TEXT", text),
            "Résumé: café crème “brûlée”\n"},
        {"option after the file", {"FILE", "-u"}, fx::macbinary("TEXT", text),
            "Résumé: café crème “brûlée”\n"},
        {"width in columns", {"-u", "-w12", "FILE"}, fx::macbinary("TEXT", text),
            "Résumé: café\ncrème\n“brûlée”\n"},
        {"tab 0, width 1", {"-w1", "-t0", "-u", "FILE"},
            fx::macbinary("TEXT", "\x8E\t\x8E\xCA\r"), "é\né\u00A0\n\n"},
        {"tabs by columns", {"-u", "-t8", "FILE"},
            fx::macbinary("TEXT", "\x8E\x8E\x8E\tx\r"), "ééé     x\n"},
        {"TeachText markers", {"-u", "FILE"},
            fx::macbinary("ttro", "a\x8E\r0123456789\xCA\r\r\x8E" "b, and more after it\r"),
            "aé\n### picture omitted!\n0123456789éb, and more after it\n"},
        {"TEXT: 0xCA is a no-break space", {"-u", "-w5", "FILE"},
            fx::macbinary("TEXT", "ab\xCA" "cd ef\r"), "ab\u00A0cd\nef\n"},
        {"without -u: a blank", {"-w5", "FILE"},
            fx::macbinary("TEXT", "ab\xCA" "cd ef\r"), "ab cd\nef\n"},
        {"MacWrite, plain and compressed", {"-u", "FILE"},
            fx::macwrite_file(fx::macwrite({fx::plain("\xA5 d\x8Ej\x88 vu\r"),
                                            fx::packed("\xA5 compress\x8E\r")})),
            "• déjà vu\n• compressé\n"},
        {"MacWrite, its own table of Macintosh characters", {"-u", "-w8", "FILE"},
            fx::macwrite_file(
                fx::macwrite({fx::packed("\x8E\x8F\x88 \x8E\x8F\x88\x8E\x8F\x88\r",
                                         "\x8E\x8F\x88 abcdefghijk")}),
                fx::resource_fork({{"STR ", 700,
                                    fx::pstring("\x8E\x8F\x88 abcdefghijk")}})),
            "éèà\néèàéèà\n"},
        {"paged", {"-u", "-w4", "-p2", "FILE"},
            fx::macbinary("TEXT", "\x8E\x8E \x8E\x8E \x8E\x8E\r"),
            "éé\néé\n...hit return to continue, q to cancel...éé\n"},
    };
    // clang-format on
    for (const Utf8Case &c : cases) {
        fx::Scratch dir;
        std::string path = dir.file("doc.bin", c.file);
        std::vector<std::string> args = c.args;
        for (std::string &a : args)
            if (a == "FILE")
                a = path;
        fx::Run r = fx::tovrik(args, "\n");
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
}

// File names under -u: one that is UTF-8 shows as it is, in the headings,
// the prompt between files, the messages and the lines of -l, so that they
// can be fed back; a control character (C0, DEL, C1) and a byte that is
// not UTF-8 show as "?". Without -u each byte outside printable ASCII is
// "?", as ever.
TEST(Utf8Run, FileNames)
{
    fx::Scratch dir;
    std::string a = dir.file("caf\xC3\xA9", fx::macbinary("TEXT", "caf\x8E\r"));
    std::string b = dir.file("b", fx::macbinary("TEXT", "\xA5\r"));
    std::string folder = a.substr(0, a.size() - 5);
    fx::Run r = fx::tovrik({"-u", "-p", a, b}, "\n");
    EXPECT_EQ(r.out, "\n\nfile: " + a + "\ncafé\n...end of file '" + a +
                         "'...hit return, q to cancel...\n\nfile: " + b +
                         "\n•\n");
    r = fx::tovrik({"-u", "-l", a});
    EXPECT_EQ(r.out, "TEXT ttxt        5        0 " + a + "\n");
    r = fx::tovrik({"-p", a, b}, "\n");
    EXPECT_EQ(r.out.substr(0, folder.size() + 14),
              "\n\nfile: " + folder + "caf??\n");
    // clang-format off
    const struct {
        const char *what;
        std::string name, with_u, without_u;
    } kNames[] = {
        {"precomposed",       "caf\xC3\xA9",           "caf\xC3\xA9",           "caf??"},
        {"decomposed",        "cafe\xCC\x81",          "cafe\xCC\x81",          "cafe??"},
        {"three bytes",       "\xE2\x80\xA2",          "\xE2\x80\xA2",          "???"},
        {"four bytes",        "\xF0\x9F\x98\x80",      "\xF0\x9F\x98\x80",      "????"},
        {"last below C1",     "\x7E",                  "\x7E",                  "\x7E"},
        {"C0",                "a\x07" "b\x1B",         "a?b?",                  "a?b?"},
        {"DEL",               "a\x7F",                 "a?",                    "a?"},
        {"C1, one character", "a\xC2\x85" "b\xC2\x9F", "a?b?",                  "a??b??"},
        {"after C1",          "\xC2\xA0",              "\xC2\xA0",              "??"},
        {"Latin-1",           "caf\xE9",               "caf?",                  "caf?"},
        {"cut short",         "x\xE2\x82",             "x??",                   "x??"},
        {"cut at the end",    "x\xC3",                 "x?",                    "x?"},
        {"too long",          "\xC0\xAF" "\xE0\x80\xAF", "?????",               "?????"},
        {"a surrogate",       "\xED\xA0\x80",          "???",                   "???"},
        {"last before them",  "\xED\x9F\xBF",          "\xED\x9F\xBF",          "???"},
        {"past U+10FFFF",     "\xF4\x90\x80\x80",      "????",                  "????"},
        {"U+10FFFF",          "\xF4\x8F\xBF\xBF",      "\xF4\x8F\xBF\xBF",      "????"},
        {"a lone follower",   "\x80" "a",              "?a",                    "?a"},
    };
    // clang-format on
    // Names of files that are not there, in a folder of none.
    fx::Scratch none;
    for (const auto &c : kNames) {
        SCOPED_TRACE(c.what);
        r = fx::tovrik({"-u", c.name}, "", none.path());
        EXPECT_EQ(r.err, c.with_u + ": could not open for reading.\n");
        r = fx::tovrik({c.name}, "", none.path());
        EXPECT_EQ(r.err, c.without_u + ": could not open for reading.\n");
    }
}

} // namespace
