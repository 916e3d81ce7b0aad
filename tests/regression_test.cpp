// Inputs from the fuzz target, run through the same harness in the ordinary
// suite: the seed corpus, every input that ever made the fuzzer fail, and
// the harness's own check, which must be able to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "driver/driver.h"
#include "fuzz/harness.h"
#include "tests/builder.h"

namespace
{

const std::string kPrompt = "...hit return to continue, q to cancel...";
const std::string kBetween =
    "...end of file 'fuzz:D:A'...hit return, q to cancel...";

fz::Outcome
RunInput(const std::string &in)
{
    return fz::Run(reinterpret_cast<const unsigned char *>(in.data()),
                   in.size());
}

// Show the bytes of an input that failed, for a report.
std::string
Hex(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s.substr(0, 256)) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return s.size() > 256 ? h + "..." : h;
}

TEST(FuzzHarness, SettingBytesReachTheExtremes)
{
    for (int v : {32767, -32768, -1, -2, 0, 1, 78, 127, -128, 254, 255})
        EXPECT_EQ(fz::SettingFromByte(static_cast<unsigned char>(
                      fz::ByteFromSetting(static_cast<std::int16_t>(v)))),
                  v);
    for (int v : {1000, -32768, -1, 0, 1, 8, 127, -128, 255, 256})
        EXPECT_EQ(
            fz::SettingFromByte(static_cast<unsigned char>(fz::ByteFromSetting(
                                    static_cast<std::int16_t>(v), true)),
                                true),
            v);
    EXPECT_EQ(fz::ByteFromSetting(-3), -1) << "-3 has no byte";
    EXPECT_EQ(fz::ByteFromSetting(32767, true), -1) << "no tab of 32767";
    EXPECT_EQ(fz::SettingFromByte(0x7F), 127);
    EXPECT_EQ(fz::SettingFromByte(0x80), -128);
}

TEST(FuzzHarness, RunsTheFileWithItsSettingsAndAnswers)
{
    const std::int16_t tab0 = tab, width0 = width, pager0 = pager;
    fx::Bytes hi =
        fx::macwrite_file(fx::macwrite({fx::plain("Hi\r"), fx::picture()}));

    fz::Outcome o = RunInput(fz::MakeInput(4, 78, 1, "\n\n", hi));
    EXPECT_EQ(o.out, "Hi\n" + kPrompt + "### picture omitted!\n" + kPrompt);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.result, kThrashDone);

    // A "q" at the first prompt ends the file there.
    o = RunInput(fz::MakeInput(4, 78, 1, "q\n", hi));
    EXPECT_EQ(o.out, "Hi\n" + kPrompt);

    // Messages are caught too; the settings come from the input.
    o = RunInput(fz::MakeInput(
        0, 3, 0, "", fx::macwrite_file(fx::macwrite({fx::plain("x\r")}, 5))));
    EXPECT_EQ(o.err, "fuzz: macwrite format too old (5)\n");
    EXPECT_EQ(o.result, kThrashRefused);
    EXPECT_EQ(o.width, 3);
    EXPECT_EQ(o.tab, 0);

    // Bit 7 of the answer count asks for -u; the rest is the count.
    o = RunInput(fz::MakeInput(4, 78, 1, "\n\n", hi, true));
    EXPECT_EQ(o.out, "Hi\n" + kPrompt + "### picture omitted!\n" + kPrompt);
    EXPECT_TRUE(o.utf8);
    o = RunInput(fz::MakeInput(
        4, 3, 0, "", fx::macbinary("TEXT", "\x8E\x8E\x8E\x8E\r"), true));
    EXPECT_EQ(o.out, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\n");
    EXPECT_EQ(utf8, false) << "the setting is put back";

    // Too short for the settings: the defaults, and the rest is the file.
    o = RunInput("\x10");
    EXPECT_EQ(o.width, 78);
    EXPECT_EQ(o.out, "");

    EXPECT_EQ(tab, tab0);
    EXPECT_EQ(width, width0);
    EXPECT_EQ(pager, pager0);
}

TEST(FuzzHarness, CheckFindsBrokenOutput)
{
    struct Case {
        const char *what;
        std::int16_t tab, width, pager;
        int result;
        std::string out, err;
        bool good;
        bool u8 = false; // the run had -u
    };
    // clang-format off
    const Case cases[] = {
        {"lines",             4, 10, 0, 0, "abc\n\n", "", true},
        {"nothing",           4, 10, 0, 2, "", "fuzz: unrecognized file type (A?BC)\n", true},
        {"no last newline",   4, 10, 0, 0, "abc\nd", "", false},
        {"high byte",         4, 10, 0, 0, "\xA5\n", "", false},
        {"control",           4, 10, 0, 0, "a\rb\n", "", false},
        {"tab expanded",      4, 10, 0, 0, "a\tb\n", "", false},
        {"tab kept",          0, 10, 0, 0, "a\tb\n", "", true},
        {"cut word",          4, 10, 0, 0, "abcdefghijk\n", "", true},
        {"too long",          4, 10, 0, 0, "abcdefghijkl\n", "", false},
        {"width 0",          -1,  0, 0, 0, "a\n\nb\n", "", true},
        {"marker",            4,  1, 0, 0, "### picture omitted!\n", "", true},
        {"not the marker",    4,  1, 0, 0, "### picture omitted?\n", "", false},
        {"prompt",            4, 10, 1, 0, "a\n" + kPrompt + "b\n" + kPrompt, "", true},
        {"prompt, no paging", 4, 10, 0, 0, "a\n" + kPrompt + "b\n", "", false},
        {"prompt first",      4, 10, 1, 0, kPrompt + "a\n", "", false},
        {"prompt twice",      4, 10, 1, 0, "a\n" + kPrompt + kPrompt + "b\n", "", false},
        {"bad result",        4, 10, 0, 1, "", "", false},
        {"message unnamed",   4, 10, 0, 0, "", "oops\n", false},
        {"message cut",       4, 10, 0, 0, "", "fuzz: oops", false},
        {"message control",   4, 10, 0, 0, "", "fuzz: \x1b[2J\n", false},
        {"message unknown",   4, 10, 0, 2, "", "fuzz: something broke.\n", false},
        {"message longer",    4, 10, 0, 2, "", "fuzz: seek error occurred.!\n", false},
        {"message with a number", 4, 10, 0, 2, "", "fuzz: macwrite format too new (7)\n", true},
        {"two messages",      4, 10, 0, 2, "", "fuzz: unexpected end of file.\n"
                                               "fuzz: read error: Input/output error\n", true},
        {"message twice",     4, 10, 0, 2, "", "fuzz: unexpected end of file.\n"
                                               "fuzz: unexpected end of file.\n", false},
        {"damaged BinHex",    4, 10, 0, 2, "", "fuzz: damaged BinHex data (bad character).\n", true},
        {"damaged, output",   4, 10, 0, 2, "x\n", "fuzz: damaged BinHex data (bad character).\n", false},
        {"damaged, shown",    4, 10, 0, 0, "", "fuzz: damaged AppleSingle header.\n", false},
        {"damaged, twice",    4, 10, 0, 2, "", "fuzz: damaged AppleDouble header.\nfuzz: x\n", false},
        {"damaged, no reason", 4, 10, 0, 2, "", "fuzz: damaged BinHex data (bad\n", false},
        {"no data fork",      4, 10, 0, 2, "", "fuzz: AppleDouble header without its data fork.\n", true},

        // The documents of a disk image: headings, the prompt between
        // them, and messages about the files on it.
        {"heading",           4, 10, 0, 0, "\n\nfile: fuzz:Disk:A long name\nabc\n", "", true},
        {"heading, no empty lines", 4, 10, 0, 0, "abc\nfile: fuzz:Disk:A long name\n", "", false},
        {"heading of another file", 4, 10, 0, 0, "\n\nfile: other:Disk:A long name\n", "", false},
        {"prompt between",    4, 10, 1, 0, "\n\nfile: fuzz:D:A\na\n" + kBetween + "\n\nfile: fuzz:D:B\nb\n", "", true},
        {"prompt between, no paging", 4, 10, 0, 0, "\n\nfile: fuzz:D:A\na\n" + kBetween + "\n\nfile: fuzz:D:B\n", "", false},
        {"prompt between, no heading", 4, 10, 1, 0, "\n\nfile: fuzz:D:A\na\n" + kBetween + "b\n", "", false},
        {"prompt between, last", 4, 10, 1, 0, "\n\nfile: fuzz:D:A\na\n" + kBetween, "", false},
        {"quit between",      4, 10, 1, 3, "\n\nfile: fuzz:D:A\na\n" + kBetween, "", true},
        {"quit",              4, 10, 1, 3, "", "", true},
        {"about a file on a volume", 4, 10, 0, 2, "", "fuzz:Disk:Docs:A: unexpected end of file.\n", true},
        {"about two files of one name", 4, 10, 0, 2, "", "fuzz:D:A: damaged fork.\nfuzz:D:A: damaged fork.\n", true},
        {"damaged volume",    4, 10, 0, 2, "", "fuzz: damaged HFS volume (cut short).\n", true},
        {"two damaged volumes", 4, 10, 0, 2, "", "fuzz: damaged MFS volume (cut short).\nfuzz: damaged MFS volume (cut short).\n", true},
        {"unknown, on a volume", 4, 10, 0, 2, "", "fuzz:Disk:A: gone.\n", false},
        {"a volume's name in UTF-8", 4, 10, 0, 2, "", "fuzz:Disk\xE2\x84\xA2:A: damaged fork.\n", true, true},

        // With -u: UTF-8, its width counted in characters.
        {"UTF-8",             4, 10, 0, 0, "caf\xC3\xA9 \xE2\x80\xA0\xEF\xA3\xBF\n", "", true, true},
        {"UTF-8 cut word",    4,  4, 0, 0, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n", "", true, true},
        {"UTF-8 too long",    4,  4, 0, 0, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" "e\n", "", false, true},
        {"UTF-8 width 0",    -1,  0, 0, 0, "\xC3\xA9\n\xC2\xA0\n\n", "", true, true},
        {"UTF-8 marker",      4,  1, 0, 0, "### picture omitted!\n", "", true, true},
        {"UTF-8 tab kept",    0, 10, 0, 0, "\xC3\xA9\t\n", "", true, true},
        {"UTF-8 tab expanded", 4, 10, 0, 0, "\xC3\xA9\t\n", "", false, true},
        {"UTF-8 prompt",      4, 10, 1, 0, "\xC3\xA9\n" + kPrompt, "", true, true},
        {"UTF-8 cut short",   4, 10, 0, 0, "caf\xC3\n", "", false, true},
        {"UTF-8 at the end",  4, 10, 0, 0, "caf\xC3", "", false, true},
        {"stray continuation", 4, 10, 0, 0, "\xA9\n", "", false, true},
        {"overlong",          4, 10, 0, 0, "\xC0\xAF\n", "", false, true},
        {"surrogate",         4, 10, 0, 0, "\xED\xA0\x80\n", "", false, true},
        {"past U+10FFFF",     4, 10, 0, 0, "\xF4\x90\x80\x80\n", "", false, true},
        {"C1 control",        4, 10, 0, 0, "\xC2\x9B[2J\n", "", false, true},
        {"DEL",               4, 10, 0, 0, "\x7F\n", "", false, true},
        {"control",           4, 10, 0, 0, "a\x1B\n", "", false, true},
        {"message in UTF-8",  4, 10, 0, 2, "", "fuzz: unrecognized file type (\xC3\xA9)\n", false, true},
    };
    // clang-format on
    for (const Case &c : cases) {
        fz::Outcome o{c.tab, c.width, c.pager, c.result, c.out, c.err};
        o.utf8 = c.u8;
        EXPECT_EQ(fz::Check(o).empty(), c.good)
            << c.what << ": " << fz::Check(o);
    }
}

// Every seed holds all that the fuzzer checks: from memory, from a file,
// one character at a time, and in small windows.
TEST(FuzzSeeds, EachPassesTheCheck)
{
    int n = 0;
    for (const auto &entry :
         std::filesystem::directory_iterator(TOVRIK_SEEDS)) {
        std::ifstream f(entry.path(), std::ios::binary);
        std::string in{std::istreambuf_iterator<char>(f),
                       std::istreambuf_iterator<char>()};
        fz::Outcome o = RunInput(in);
        EXPECT_EQ(fz::Check(o), "")
            << entry.path().filename() << ": " << Hex(in);
        fz::Outcome fromfile =
            fz::Run(reinterpret_cast<const unsigned char *>(in.data()),
                    in.size(), fz::From::kFile);
        EXPECT_EQ(fz::CheckSame(o, fromfile), "") << entry.path().filename();
        for (fz::From from : {fz::From::kMemory, fz::From::kWindows}) {
            fz::Outcome perchar =
                fz::Run(reinterpret_cast<const unsigned char *>(in.data()),
                        in.size(), from, fz::Path::kPerChar);
            EXPECT_EQ(fz::CheckSame(o, perchar, "in runs", "per character"), "")
                << entry.path().filename();
        }
        fz::Outcome windows =
            fz::Run(reinterpret_cast<const unsigned char *>(in.data()),
                    in.size(), fz::From::kWindows);
        EXPECT_EQ(fz::CheckSame(o, windows, "whole", "in windows"), "")
            << entry.path().filename();
        n++;
    }
    EXPECT_GT(n, 20) << "the seed corpus is missing";
}

// Inputs that made the fuzzer fail, each with what it gives now.

// The fuzzer learned the page prompt from the check's own search for it
// and printed it as document text with paging off, so the check took it
// for a prompt. The check now gives no such hints and only takes the text
// at the start of a line for a prompt; in a line it is document text.
TEST(FuzzFindings, PromptTextInADocument)
{
    fz::Outcome o = RunInput(fz::MakeInput(
        4, 78, 0, "", fx::macbinary("TEXT", "see " + kPrompt + "\r")));
    EXPECT_EQ(o.out, "see " + kPrompt + "\n");
    EXPECT_EQ(fz::Check(o), "");
}

// With inputs of up to 256 KiB, a table of thousands of entries that all
// print one paragraph of 32,767 characters made half a gigabyte of output,
// most of a minute in the instrumented build, a timeout. A run now stops
// at 4 MiB of output, on a whole line, as at a "q".
TEST(FuzzFindings, OutputOfAQuarterGigabyteStopsEarly)
{
    const fx::Bytes para = std::string(32766, 'w') + "\r";
    std::vector<fx::Paragraph> paras(1, fx::plain(para));
    fx::Bytes doc = fx::macwrite(paras, 6, 0x7FFF);
    // Entries after the first, all pointing to the first one's block.
    const fx::Bytes entry = doc.substr(272, 16);
    fx::Bytes table;
    for (int i = 0; i < 2000; i++)
        table += entry;
    doc = fx::put(doc, 264, fx::be32(static_cast<std::uint32_t>(doc.size())));
    doc += table;
    fz::Outcome o = RunInput(fz::MakeInput(4, 78, 0, "", doc));
    EXPECT_GE(o.out.size(), std::size_t(4) << 20);
    EXPECT_LT(o.out.size(), (std::size_t(4) << 20) + 100);
    EXPECT_EQ(fz::Check(o), "");
    EXPECT_EQ(o.result, kThrashDone);
}

// A MacBinary II file without a type, cut inside its data fork, said that
// the file ended early twice: once when it was tried as a MacWrite
// document, and once more when its data fork was shown as text. It is said
// once, and the text runs to the end of the file: cut in a paragraph's
// text, or at the character count of one.
TEST(FuzzFindings, TypelessDataForkCutShortIsSaidOnce)
{
    const fx::Bytes doc =
        fx::macwrite({fx::plain("one\r"), fx::plain("two\r")});
    const fx::Bytes file = fx::macbinary2(
        fx::MacInfo{"doc", "????", "????", 0, 0}, doc,
        fx::resource_fork({{"STR ", 700, fx::pstring("etaoinshrdlucm ")}}));
    const std::string lead = std::string(fz::kFileName) + ": ";
    const struct {
        std::size_t cut; // bytes of the data fork left
        std::string err;
    } cases[] = {
        {313, lead + "unexpected end of file.\n"},
        {300, lead + "error occurred while trying to read the file.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cut);
        fz::Outcome o =
            RunInput(fz::MakeInput(4, 78, 0, "", file.substr(0, 128 + c.cut)));
        EXPECT_EQ(o.err, c.err);
        EXPECT_NE(o.out, "");
        EXPECT_EQ(fz::Check(o), "");
        EXPECT_EQ(o.result, kThrashRefused);
    }
}

// A BinHex body found damaged after characters decoded a block at a time
// left the file further on than one character at a time would: where its
// fork CRC was wrong just where those characters ended, with blanks after
// them (the blanks are now given back too), and where a run went on past
// the last CRC (the characters read ahead are now given back there too).
TEST(FuzzFindings, BinHexBlocksLeaveTheFileWhereBytesDo)
{
    // The last CRC, two zero bytes for an empty resource fork, as part of
    // a run of five: three copies left over, and bytes after them, which
    // the characters decoded ahead hold.
    for (std::size_t n : {300u, 301u, 302u}) {
        fx::Bytes data;
        for (std::size_t i = 0; i < n; i++)
            data += static_cast<char>('a' + i % 26);
        fx::Bytes raw = fx::binhex_stream("TEXT", data);
        raw.resize(raw.size() - 2);
        raw += fx::bytes({0x00, 0x90, 0x05}) + "abcdef";
        std::string in =
            fz::MakeInput(4, 78, 0, "", fx::hqx_file(fx::hqx_chars(raw)));
        fz::Outcome runs = RunInput(in);
        fz::Outcome bytes =
            fz::Run(reinterpret_cast<const unsigned char *>(in.data()),
                    in.size(), fz::From::kMemory, fz::Path::kPerChar);
        EXPECT_EQ(runs.err,
                  "fuzz: damaged BinHex data (more data than its header "
                  "says).\n");
        EXPECT_EQ(fz::CheckSame(runs, bytes, "in blocks", "a byte at a time"),
                  "")
            << n;
    }
    // Data of each length modulo 3, so that one of them ends its CRC with
    // a whole group of characters.
    for (std::size_t n : {300u, 301u, 302u}) {
        fx::Bytes data;
        for (std::size_t i = 0; i < n; i++)
            data += static_cast<char>('a' + i % 26);
        fx::Bytes cut = fx::binhex_stream("TEXT", data);
        cut.resize(cut.size() - 2); // no resource fork CRC
        cut[cut.size() - 1] ^= 1;   // the data fork CRC wrong
        fx::Bytes file = fx::kHqxMarkerLine +
                         "\n:" + fx::hqx_chars(fx::hqx_rle(cut)) +
                         std::string(200, ' ') + ":\n";
        std::string in = fz::MakeInput(4, 78, 0, "", file);
        fz::Outcome runs = RunInput(in);
        fz::Outcome bytes =
            fz::Run(reinterpret_cast<const unsigned char *>(in.data()),
                    in.size(), fz::From::kMemory, fz::Path::kPerChar);
        EXPECT_EQ(runs.err,
                  "fuzz: damaged BinHex data (data fork CRC mismatch).\n");
        EXPECT_EQ(fz::CheckSame(runs, bytes, "in blocks", "a byte at a time"),
                  "")
            << n;
    }
}

} // namespace
