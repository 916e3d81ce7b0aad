// MacWrite 1.0 to 2.2 documents (format version 3) with -a: what the
// MacWrite decoder prints of them, its results and messages on damage,
// also cut at every byte, and the whole program with and without -a.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "tests/capture.h"
#include "tests/run.h"
#include "tests/word_builder.h"

namespace
{

Stream stream;
fx::Bytes bytes;

using fx::Decoded;

// Decode file with -a as thrash would hand it over: a MacBinary file
// (length 0 or more) at offset 128, a bare data fork (length -1).
Decoded
Decode(fx::Capture &cap, const fx::Bytes &file, int length, bool all = true)
{
    bytes = file;
    Sopenmem(&stream, reinterpret_cast<const unsigned char *>(bytes.data()),
             bytes.size());
    if (length >= 0)
        Sseek(&stream, 128);
    alltypes = all;
    Decoded d = fx::decoded(
        cap, [&] { return thrash_macwrite(&stream, "doc", length); });
    alltypes = false;
    return d;
}

Decoded
Bare(fx::Capture &cap, const fx::Bytes &data)
{
    return Decode(cap, data, -1);
}

Decoded
Word(fx::Capture &cap, const fx::Bytes &data)
{
    return Decode(cap, fx::macwrite_file(data), static_cast<int>(data.size()));
}

const fx::Bytes kMemo = fx::macwrite3(
    {fx::mw3_ruler(), fx::mw3_text("Date:\tJuly 16\r"), fx::mw3_text("\r"),
     fx::mw3_text("A paragraph\r"), fx::Mw3Paragraph{2, ""}, fx::mw3_ruler(),
     fx::mw3_text("Last, no CR")},
    {fx::mw3_ruler(), fx::mw3_text("HEADER\r")}, {fx::mw3_text("FOOTER p.\r")});
const std::string kMemoText = "Date:   July 16\n\nA paragraph\nLast, no CR\n";
// Where the main paragraphs' blocks end: the header's ruler block begins
// 44 bytes before its text (kind, size, 34 bytes; kind, size, count).
const std::size_t kMainEnd = kMemo.find("HEADER") - 44;

TEST(MacWrite3, MainParagraphsOnly)
{
    for (bool mb : {false, true}) {
        fx::Capture cap;
        Decoded d = mb ? Word(cap, kMemo) : Bare(cap, kMemo);
        EXPECT_EQ(d.out, kMemoText);
        EXPECT_EQ(d.err, "");
        EXPECT_EQ(d.result, kMwDone);
    }
    // One at a time, and through a window of a few bytes, the same.
    for (int window : {1, 3}) {
        fx::Capture cap;
        perchar = window == 1;
        bytes = kMemo;
        Sopenmem(&stream, reinterpret_cast<const unsigned char *>(bytes.data()),
                 bytes.size());
        Swindow(&stream, window);
        alltypes = true;
        EXPECT_EQ(thrash_macwrite(&stream, "doc", -1), kMwDone);
        alltypes = false;
        perchar = false;
        EXPECT_EQ(cap.take(), kMemoText);
    }
}

// Without -a format 3 keeps its refusal; with it, other versions keep
// theirs.
TEST(MacWrite3, RefusedWithoutTheOption)
{
    fx::Capture cap;
    Decoded d = Decode(cap, fx::macwrite_file(kMemo),
                       static_cast<int>(kMemo.size()), false);
    EXPECT_EQ(d.err, "doc: macwrite format too old (2.2)\n");
    EXPECT_EQ(d.result, kMwBadVersion);
    EXPECT_EQ(d.out, "");
    d = Word(cap, fx::put(kMemo, 0, fx::be16(4)));
    EXPECT_EQ(d.err, "doc: macwrite format too old (4)\n");
    EXPECT_EQ(d.result, kMwBadVersion);
}

TEST(MacWrite3, Damage)
{
    const fx::Bytes &m = kMemo;
    const std::size_t zone = 242 + 8 * 10;  // the data zone
    const std::size_t text = zone + 4 + 34; // the first text block's kind
    const std::string kDamaged = "doc: damaged MacWrite document.\n";
    const std::string kCut = "doc: unexpected end of file.\n";
    const std::string kHeader =
        "doc: error occurred while trying to read the file.\n";
    // clang-format off
    const struct {
        const char *what;
        fx::Bytes doc;
        int result;
        std::string err;
        std::string out;
    } kCases[] = {
        {"a negative count",        fx::put(m, 4, fx::be16(0xFFFF)),   kMwDamaged, kDamaged, ""},
        {"a negative footer count", fx::put(m, 8, fx::be16(0x8000)),   kMwDamaged, kDamaged, ""},
        {"entries past the zone",   fx::put(m, 2, fx::be16(zone - 1)), kMwDamaged, kDamaged, ""},
        {"a negative block size",   fx::put(m, text + 2, fx::be16(0xFFFE)), kMwDamaged, kDamaged, ""},
        {"text longer than its block", fx::put(m, text + 4, fx::be16(100)), kMwDamaged, kDamaged, ""},
        {"text that fills its block", fx::put(m, text + 2, fx::be16(16)), kMwDamaged, kDamaged, ""},
        {"a negative text count",   fx::put(m, text + 4, fx::be16(0x8001)), kMwDamaged, kDamaged, ""},
        {"a block past the end",    fx::put(m, text + 2, fx::be16(0x7000)), kMwTextEof, kCut, ""},
        {"the zone past the end",   fx::put(m, 2, fx::be16(0xF000)),   kMwTextEof, kCut, ""},
        {"more paragraphs than blocks",
                                    fx::put(m, 4, fx::be16(9) + fx::be16(0) + fx::be16(0))
                                        .substr(0, kMainEnd),          kMwTextEof, kCut,
                                    kMemoText},
        {"header cut short",        m.substr(0, 7),                    kMwHeaderEof, kHeader, ""},
        {"header of 9 bytes",       m.substr(0, 9),                    kMwHeaderEof, kHeader, ""},
        // The whole header and nothing more, one paragraph in a zone
        // right after its entry: the zone is what is missing.
        {"header of 10 bytes",      fx::put(m, 2, fx::be16(250) + fx::be16(1) + fx::be16(0) +
                                               fx::be16(0)).substr(0, 10),
                                                                       kMwTextEof, kCut, ""},
    };
    // clang-format on
    for (const auto &c : kCases)
        for (bool mb : {false, true}) {
            const fx::Bytes &doc = c.doc;
            fx::Capture cap;
            Decoded d = mb ? Word(cap, doc) : Bare(cap, doc);
            EXPECT_EQ(d.result, c.result)
                << c.what << (mb ? ", MacBinary" : "");
            EXPECT_EQ(d.err, c.err) << c.what;
            EXPECT_EQ(d.out, c.out) << c.what;
        }
}

// A block's kind is its low 3 bits, whatever the bits above say; every
// block is stepped over by its size, odd or even.
TEST(MacWrite3, BlocksByKindAndSize)
{
    const fx::Bytes next = "next\r";
    // clang-format off
    const struct {
        const char *what;
        fx::Bytes doc;
        std::string out;
    } kCases[] = {
        {"text of kind 0xFFF9",     fx::macwrite3({{0xFFF9, "High\r"}, fx::mw3_text(next)}), "High\nnext\n"},
        {"text of kind 9",          fx::macwrite3({{9, "Nine\r"}, fx::mw3_text(next)}),      "Nine\nnext\n"},
        {"a ruler of kind 0xFFF8",  fx::macwrite3({{0xFFF8, ""}, fx::mw3_text(next)}),        "next\n"},
        {"a block of kind 5",       fx::macwrite3({{5, ""}, fx::mw3_text(next)}),             "next\n"},
        {"a ruler of 33 bytes",     fx::macwrite3({fx::mw3_ruler(33), fx::mw3_text(next)}),   "next\n"},
        {"a ruler of 35 bytes",     fx::macwrite3({fx::mw3_ruler(35), fx::mw3_text(next)}),   "next\n"},
        {"rulers of 1 and 3 bytes", fx::macwrite3({fx::mw3_ruler(1), fx::mw3_ruler(3),
                                                   fx::mw3_text(next)}),                      "next\n"},
    };
    // clang-format on
    for (const auto &c : kCases)
        for (bool mb : {false, true}) {
            fx::Capture cap;
            Decoded d = mb ? Word(cap, c.doc) : Bare(cap, c.doc);
            EXPECT_EQ(d.out, c.out) << c.what << (mb ? ", MacBinary" : "");
            EXPECT_EQ(d.err, "") << c.what;
            EXPECT_EQ(d.result, kMwDone) << c.what;
        }
}

// Cut after every byte: a message and a failing result, never a crash,
// and what was shown is the text up to the cut, until the last main
// paragraph's block is all there.
TEST(MacWrite3, CutAtEveryByte)
{
    const std::size_t needed = kMainEnd;
    for (std::size_t cut = 0; cut < kMemo.size(); cut++)
        for (bool mb : {false, true}) {
            fx::Bytes doc = kMemo.substr(0, cut);
            fx::Capture cap;
            Decoded d = mb ? Decode(cap,
                                    fx::macbinary_header(
                                        "WORD", static_cast<std::uint32_t>(cut),
                                        0, "MACA") +
                                        doc,
                                    static_cast<int>(cut))
                           : Bare(cap, doc);
            if (cut < needed) {
                EXPECT_NE(d.result, kMwDone) << cut;
                EXPECT_NE(d.err, "") << cut;
                EXPECT_EQ(kMemoText.compare(0, d.out.size(), d.out), 0)
                    << cut << ": " << d.out;
            } else {
                EXPECT_EQ(d.result, kMwDone) << cut;
                EXPECT_EQ(d.out, kMemoText) << cut;
            }
        }
}

TEST(MacWrite3Program, WithAndWithoutTheOption)
{
    fx::Scratch dir;
    const fx::Bytes file = fx::macwrite_file(kMemo);
    fx::Run r = fx::tovrik_on(dir, file);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "f: macwrite format too old (2.2)\n" + fx::hint(1));
    EXPECT_EQ(r.status, 2);
    r = fx::tovrik_on(dir, file, {"-a"});
    EXPECT_EQ(r.out, kMemoText);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // A bare data fork: shown as text after the MacWrite decoder's
    // message without -a, decoded with it.
    r = fx::tovrik_on(dir, kMemo);
    EXPECT_EQ(r.err, "f: macwrite format too old (2.2)\n" + fx::hint(1));
    EXPECT_EQ(r.status, 0);
    r = fx::tovrik_on(dir, kMemo, {"-a"});
    EXPECT_EQ(r.out, kMemoText);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

} // namespace
