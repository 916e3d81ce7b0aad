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

// File names stay cleaned in the headings and the prompt between files
// under -u: a name's bytes outside printable ASCII, UTF-8 too, are "?".
TEST(Utf8Run, NamesStayCleaned)
{
    fx::Scratch dir;
    std::string a = dir.file("caf\xC3\xA9", fx::macbinary("TEXT", "caf\x8E\r"));
    std::string b = dir.file("b", fx::macbinary("TEXT", "\xA5\r"));
    std::string shown = a.substr(0, a.size() - 2) + "??";
    fx::Run r = fx::tovrik({"-u", "-p", a, b}, "\n");
    EXPECT_EQ(r.out, "\n\nfile: " + shown + "\ncafé\n...end of file '" + shown +
                         "'...hit return, q to cancel...\n\nfile: " + b +
                         "\n•\n");
    r = fx::tovrik({"-u", a + "x"});
    EXPECT_EQ(r.err, shown + "x: could not open for reading.\n");
}

} // namespace
