// End-to-end: BinHex 4.0 files through the built binary. A sound file
// prints exactly what its MacBinary form prints; a file that only quotes
// the marker line is shown as it always was; damage anywhere gives one
// line and status 2, and nothing of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/builder.h"
#include "tests/expect.h"
#include "tests/run.h"

namespace
{

constexpr int kNotInFull = 2;

void
ExpectDamaged(const fx::Run &r, const std::string &reason)
{
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "f: damaged BinHex data (" + reason + ").\n");
    EXPECT_EQ(r.status, kNotInFull);
}

// The forks of a document, and the type and creator that go with them.
struct Doc {
    const char *what;
    std::string type;
    fx::Bytes data;
    fx::Bytes rsrc;
    std::string creator;
};

const std::string kTable = "ETAOINSHRDLU., ";

std::vector<Doc>
Docs()
{
    fx::Bytes own = fx::resource_fork({{"STR ", 700, fx::pstring(kTable)}});
    // Long runs, 0x90 bytes and a data fork larger than the spool's
    // buffer.
    fx::Bytes runs = std::string(300, 'a') + "\x90\x90\x90\x90" +
                     std::string(70000, ' ') + "\x90z\r" + "end\r";
    return {
        {"TEXT", "TEXT", "Hello\rWorld\r", "", "ttxt"},
        {"TeachText", "ttro", "Intro\r\xCA\r\r\rCaption\r", own, "ttxt"},
        {"MacWrite with its own table", "WORD",
         fx::macwrite({fx::packed("TEA, SALT\r", kTable), fx::picture(),
                       fx::plain("plain \xA5 text\r")}),
         own, "MACA"},
        {"MacWrite, default table", "WORD",
         fx::macwrite({fx::packed("the cat\r")}), "", "MACA"},
        {"runs and 0x90", "TEXT", runs, "", "ttxt"},
        {"empty data fork", "TEXT", "", own, "ttxt"},
        {"MS Word", "WDBN", "word", "", "MSWD"},
        {"unknown type", "APPL", "code", "", "????"},
        {"type of two letters", std::string("AB\0\0", 4), "x", "", "ttxt"},
        {"MacWrite version 3", "WORD", fx::macwrite({fx::plain("x\r")}, 3), "",
         "MACA"},
    };
}

// Each document as BinHex prints what it prints as MacBinary, whatever
// the encoder's line length, line ends and the text before the marker.
TEST(BinHex, PrintsWhatItsMacBinaryFormPrints)
{
    struct Wrapping {
        const char *what;
        std::size_t line;
        std::string eol;
        std::string before;
        std::string marker;
    };
    const Wrapping wrappings[] = {
        {"BinHex's own", 64, "\r", "", fx::kHqxMarkerLine},
        {"macutils", 64, "\n", "",
         "(This file must be converted; you knew that already.)"},
        {"CRLF, short lines, a posting", 13, "\r\n",
         "From: someone@example.com\r\nSubject: notes\r\n\r\n"
         "Here is the file.\r\n\r\n",
         fx::kHqxMarkerLine},
        {"one long line", 1 << 20, "\n", "", fx::kHqxMarkerLine},
        {"one character a line", 1, " \t\n", "", fx::kHqxMarkerLine},
    };
    fx::Scratch dir;
    for (const Doc &d : Docs()) {
        fx::Run mb = fx::tovrik_on(
            dir, fx::macbinary(d.type, d.data, d.rsrc, d.creator));
        fx::Bytes stream = fx::binhex_stream(d.type, d.data, d.rsrc, d.creator);
        for (const Wrapping &w : wrappings) {
            SCOPED_TRACE(std::string(d.what) + ", " + w.what);
            fx::expect_same(
                fx::tovrik_on(dir,
                              fx::hqx_file(fx::hqx_chars(fx::hqx_rle(stream)),
                                           w.line, w.eol, w.before, w.marker)),
                mb);
        }
        SCOPED_TRACE(std::string(d.what) + ", no run-length escapes");
        fx::Bytes plain;
        for (char c : stream)
            plain += c == '\x90' ? fx::bytes({0x90, 0}) : fx::Bytes(1, c);
        fx::expect_same(fx::tovrik_on(dir, fx::hqx_file(fx::hqx_chars(plain))),
                        mb);
    }
}

// The run-length escape: 0x90 0 is one 0x90, a run may follow it and
// repeat 0x90, a count of 1 adds nothing, and a run may follow a run.
TEST(BinHex, RunLengthEscapes)
{
    // A body that gives the header and the data fork "xxxxxyy\x90\x90\x90\r".
    fx::Bytes want = "xxxxxyy\x90\x90\x90\r";
    fx::Bytes stream = fx::binhex_stream("TEXT", want);
    std::size_t at = stream.find("xxxxx");
    fx::Bytes escaped = stream.substr(0, at) +
                        fx::bytes({'x', 0x90, 2, 0x90, 4, 'y', 0x90, 1, 'y',
                                   0x90, 0, 0x90, 3, '\r'}) +
                        stream.substr(at + want.size());
    fx::Scratch dir;
    fx::Run r = fx::tovrik_on(dir, fx::hqx_file(fx::hqx_chars(escaped)));
    EXPECT_EQ(r.out, "xxxxxyyeee\n"); // 0x90 is e with a circumflex
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A file without a type is shown as a bare data fork would be: the
// MacWrite decoder gives up and its data fork is shown as text.
TEST(BinHex, NoTypeIsABareDataFork)
{
    fx::Scratch dir;
    fx::Run bare = fx::tovrik_on(dir, "Hello\r\xCA\rthere\r");
    fx::Run r = fx::tovrik_on(
        dir, fx::binhex(std::string(4, '\0'), "Hello\r\xCA\rthere\r", "rsrc"));
    fx::expect_same(r, bare);
    EXPECT_EQ(r.err, "f: macwrite format too new (18533)\n");
    // A zero byte in a type that is not all zero shows as "?".
    r = fx::tovrik_on(dir, fx::binhex(std::string("\0EXT", 4), "x"));
    EXPECT_EQ(r.err, "f: unrecognized file type (?EXT)\n");
    EXPECT_EQ(r.status, kNotInFull);
}

// Name lengths, flags, fork lengths and the version byte at their limits.
TEST(BinHex, HeaderFieldsAtTheirLimits)
{
    fx::Scratch dir;
    fx::Run hello = fx::tovrik_on(dir, fx::macbinary("TEXT", "Hello\r"));
    for (std::size_t n : {1u, 63u}) {
        SCOPED_TRACE("a name of " + std::to_string(n));
        fx::expect_same(
            fx::tovrik_on(dir, fx::binhex("TEXT", "Hello\r", "", "ttxt",
                                          std::string(n, 'n'))),
            hello);
    }
    for (std::size_t n : {0u, 64u, 255u}) {
        SCOPED_TRACE("a name of " + std::to_string(n));
        ExpectDamaged(
            fx::tovrik_on(dir, fx::binhex("TEXT", "Hello\r", "", "ttxt",
                                          std::string(n, 'n'))),
            "bad name length");
    }
    // Every flag set, and a version byte other than 0: not used.
    fx::Bytes s = fx::binhex_stream("TEXT", "Hello\r", "", "ttxt", "n", 0xFFFF);
    fx::expect_same(fx::tovrik_on(dir, fx::hqx_file(fx::hqx_chars(s))), hello);
    fx::Bytes h = s.substr(0, 1 + 1 + 1 + 18);
    h[2] = '\x7F';
    s = h + fx::be16(fx::crc16_xmodem(h)) + s.substr(h.size() + 2);
    fx::expect_same(fx::tovrik_on(dir, fx::hqx_file(fx::hqx_chars(s))), hello);
}

// The header, with a correct CRC, of a file "n" whose forks are said to
// be dlen and rlen bytes long.
fx::Bytes
LyingHeader(std::uint32_t dlen, std::uint32_t rlen)
{
    fx::Bytes h = fx::Bytes(1, 1) + "n" + fx::Bytes(1, 0) + "TEXTttxt" +
                  fx::be16(0) + fx::be32(dlen) + fx::be32(rlen);
    return h + fx::be16(fx::crc16_xmodem(h));
}

// Damage anywhere gives one line and status 2, and nothing is shown, not
// even a data fork that was sound.
TEST(BinHex, Damage)
{
    const fx::Bytes data = "Hello\rWorld\r";
    const fx::Bytes rsrc = "resource fork";
    const fx::Bytes s = fx::binhex_stream("TEXT", data, rsrc);
    const std::size_t head = 1 + 6 + 1 + 18; // name length to lengths
    const std::size_t dcrc = head + 2 + data.size();
    const std::size_t rcrc = dcrc + 2 + rsrc.size();
    auto flip = [&](std::size_t at) {
        fx::Bytes b = s;
        b[at] = static_cast<char>(b[at] ^ 0x01);
        return fx::hqx_file(fx::hqx_chars(b));
    };
    auto body = [](const fx::Bytes &stream) {
        return fx::hqx_file(fx::hqx_chars(stream));
    };
    struct Case {
        const char *what;
        fx::Bytes file;
        const char *reason;
    };
    const fx::Bytes good = body(s);
    const std::size_t colon = good.find(':');
    // A file whose last CRC, of its empty resource fork, is two zeros.
    const fx::Bytes empty = fx::binhex_stream("TEXT", "abc");
    const Case cases[] = {
        {"a header byte", flip(5), "header CRC mismatch"},
        {"the header CRC", flip(head + 1), "header CRC mismatch"},
        {"a data fork byte", flip(head + 2 + 3), "data fork CRC mismatch"},
        {"the data fork CRC", flip(dcrc), "data fork CRC mismatch"},
        {"a resource fork byte", flip(dcrc + 2), "resource fork CRC mismatch"},
        {"the resource fork CRC", flip(rcrc + 1), "resource fork CRC mismatch"},
        {"a character outside the alphabet", fx::put(good, colon + 30, "o"),
         "bad character"},
        {"a byte 0x80 in the body", fx::put(good, colon + 30, "\x80"),
         "bad character"},
        {"no closing colon", good.substr(0, good.rfind(':')), "body cut short"},
        {"closed early", good.substr(0, colon + 20) + ":", "body cut short"},
        {"nothing after the colon", good.substr(0, colon + 1),
         "body cut short"},
        {"a run before any byte", body(fx::bytes({0x90, 5}) + s),
         "run with no byte before it"},
        {"0x90 at the very end", body(s.substr(0, head) + "\x90"),
         "body cut short"},
        {"a group after the last CRC", body(s + "abc"),
         "more data than its header says"},
        {"a run after the last CRC", body(s + fx::bytes({0x90, 3})),
         "more data than its header says"},
        {"a run that runs past the last CRC",
         body(empty.substr(0, empty.size() - 1) + fx::bytes({0x90, 3})),
         "more data than its header says"},
        {"a data fork longer than the body",
         body(LyingHeader(0xFFFFFFFF, 0) + "abc"), "body cut short"},
        {"a resource fork longer than the body",
         body(LyingHeader(0, 0x7FFFFFFF) + fx::be16(0) + "abc"),
         "body cut short"},
        {"a data fork one byte short",
         body(LyingHeader(2, 0) + "abc" + fx::be16(fx::crc16_xmodem("abc")) +
              fx::be16(0)),
         "data fork CRC mismatch"},
        // Deliberate: the CRC of a fork and the first byte of its CRC is
        // that CRC's second byte and a zero, so this data fork's CRC
        // matches; the body then ends too soon.
        {"a data fork one byte long",
         body(LyingHeader(4, 0) + "abc" + fx::be16(fx::crc16_xmodem("abc")) +
              fx::be16(0)),
         "body cut short"},
    };
    fx::Scratch dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectDamaged(fx::tovrik_on(dir, c.file), c.reason);
    }
}

// A body cut after any of its characters is damaged, however the cut
// falls in the header, the forks or the CRCs.
TEST(BinHex, CutAnywhere)
{
    const fx::Bytes good = fx::binhex(
        "WORD", fx::macwrite({fx::plain("Hi\r")}),
        fx::resource_fork({{"STR ", 700, fx::pstring(kTable)}}), "MACA");
    const std::size_t colon = good.find(':');
    const std::size_t end = good.rfind(':');
    const std::size_t last = good.find_last_not_of("\n", end - 1);
    fx::Scratch dir;
    for (std::size_t cut = colon + 1; cut <= last; cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ExpectDamaged(fx::tovrik_on(dir, good.substr(0, cut)),
                      "body cut short");
        ExpectDamaged(fx::tovrik_on(dir, good.substr(0, cut) + ":"),
                      "body cut short");
    }
}

// Text that only mentions the marker line is shown as it always was: as a
// bare file, tried as a MacWrite document and then shown as text.
TEST(BinHex, QuotingTheMarkerIsNoBinHex)
{
    const std::string marker = fx::kHqxMarkerLine;
    struct Case {
        const char *what;
        fx::Bytes file;
    };
    // The marker line, starting at offset at: after a first line that
    // fills the file up to it.
    auto at = [&](std::size_t offset, const fx::Bytes &after) {
        return "x" + std::string(offset - 2, 'y') + "\n" + marker + "\n" +
               after;
    };
    const fx::Bytes body =
        fx::hqx_file(fx::hqx_chars(fx::binhex_stream("TEXT", "Found\r")));
    const fx::Bytes colon_on = body.substr(body.find(':'));
    const Case cases[] = {
        {"a README", "(This file must be converted with BinHex 4.0) is "
                     "what the first line says.\r\rIt is text.\r"},
        {"text after the line", marker + "\rThen the body: not here.\r"},
        {"the colon on the marker line", marker + ":" + colon_on},
        {"an indented line", "x\n " + marker + "\n" + colon_on},
        {"a lower-case line",
         "(this file must be converted with BinHex)\n" + colon_on},
        {"no body at all", marker + "\n\n"},
        {"a file that begins with a zero byte",
         fx::Bytes(1, '\0') + "\n" + marker + "\n" + colon_on},
        {"the line after 64 KiB", at(65536, colon_on)},
        {"a long first line",
         std::string(70000, 'y') + "\n" + marker + "\n" + colon_on},
        // The body's colon must come within 64 KiB of the marker line's
        // start, so that no file is read far ahead.
        {"a marker line of 64 KiB",
         marker + std::string(65536 - marker.size(), '.') + "\n" + colon_on},
        {"64 KiB of blank lines after it",
         marker + std::string(65536, '\n') + colon_on},
        {"64 KiB of blanks after it",
         marker + "\n" + std::string(65536, ' ') + colon_on},
    };
    fx::Scratch dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Run r = fx::tovrik_on(dir, c.file);
        fx::Run text = fx::tovrik_on(dir, fx::macbinary("ttro", c.file));
        EXPECT_EQ(r.out, text.out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.find("BinHex"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("f: macwrite format too ", 0), 0u) << r.err;
    }
    // The last line start that counts, and a body after blank lines; the
    // last place for the body's colon.
    fx::Run found = fx::tovrik_on(dir, at(65535, "\r\n \t\r\n" + colon_on));
    EXPECT_EQ(found.out, "Found\n");
    EXPECT_EQ(found.err, "");
    found = fx::tovrik_on(dir, marker + "\n" +
                                   std::string(65534 - marker.size(), '\n') +
                                   colon_on);
    EXPECT_EQ(found.out, "Found\n");
    EXPECT_EQ(found.err, "");
}

// The body's last group: after the last CRC come the characters that end
// its group of four, as encoders write them, and one more at most, a
// group of one character, which holds six bits and no byte (old encoders
// write one); a second is a byte more than the header says. For bodies
// whose bytes end a group (4n characters) or leave one or two characters
// of it (4n + 2, 4n + 3).
TEST(BinHex, LastGroupOfOneCharacter)
{
    fx::Scratch dir;
    const fx::Bytes fills[] = {"", "!", "!!"};
    for (const char *data : {"Hello\r", "Hello!\r", "Hello!!\r"}) {
        fx::Bytes stream = fx::hqx_rle(fx::binhex_stream("TEXT", data));
        const std::size_t left = stream.size() % 3;
        SCOPED_TRACE("a stream of 3n + " + std::to_string(left) + " bytes");
        const fx::Bytes chars = fx::hqx_chars(stream);
        // The characters that complete the last group.
        const fx::Bytes whole = chars + fills[(3 - left) % 3];
        ASSERT_EQ(whole.size() % 4, 0u);
        fx::Run want = fx::tovrik_on(dir, fx::macbinary("TEXT", data));
        for (const char *tail : {"", "!", "r"}) {
            SCOPED_TRACE(std::string("then '") + tail + "'");
            fx::expect_same(fx::tovrik_on(dir, fx::hqx_file(whole + tail)),
                            want);
        }
        if (left == 0)
            ExpectDamaged(fx::tovrik_on(dir, fx::hqx_file(whole + "!!")),
                          "more data than its header says");
        ExpectDamaged(fx::tovrik_on(dir, fx::hqx_file(whole + "!\n!")),
                      "more data than its header says");
        ExpectDamaged(fx::tovrik_on(dir, fx::hqx_file(whole + "!!!!")),
                      "more data than its header says");
    }
}

// Whatever follows the closing colon, a signature or another file, is not
// read.
TEST(BinHex, WhatFollowsTheBodyIsIgnored)
{
    fx::Scratch dir;
    fx::Bytes hqx = fx::binhex("TEXT", "Hello\r");
    fx::Run r =
        fx::tovrik_on(dir, hqx + "-- \nA signature: not BinHex!\n" + hqx);
    EXPECT_EQ(r.out, "Hello\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The forks are decoded from the body again as they are read: a read of
// the body that fails then (a block gone bad since the check read it) is
// a read error of the file, after the text decoded before it, which is
// cut short as a MacBinary file's would be.
TEST(BinHex, ReadErrorAfterTheCheck)
{
    fx::Scratch dir;
    std::string text;
    for (int i = 0; i < 20000; i++)
        text += "line " + std::to_string(i) + "\r";
    dir.file("f", fx::binhex("TEXT", text));
    const fx::Run whole = fx::tovrik_on(dir, fx::binhex("TEXT", text));
    ASSERT_EQ(whole.err, "");
    fx::Run r = fx::shell(fx::failing_preads("f", 100000) + "\"$0\" f", {}, "",
                          dir.path());
    EXPECT_GT(r.out.size(), 0u);
    EXPECT_LT(r.out.size(), whole.out.size());
    EXPECT_EQ(r.out, whole.out.substr(0, r.out.size()));
    EXPECT_EQ(r.err, "f: unexpected end of file.\n"
                     "f: read error: Input/output error\n");
    EXPECT_EQ(r.status, kNotInFull);
}

// Every stream opened for a file is closed when it is done: a run over
// many BinHex files, each with its own temporary file, and many data forks
// with their forks beside them, needs no more descriptors than one does.
TEST(BinHex, ManyFilesInOneRunCloseWhatTheyOpen)
{
    fx::Scratch dir;
    dir.file("doc.hqx", fx::binhex("TEXT", "Hello\r"));
    dir.file("mb", fx::macbinary("TEXT", "Hello\r"));
    dir.file("._mb", fx::appledouble("BINA"));
    dir.file("bare", "Hello\r");
    dir.file("._bare", fx::appledouble("TEXT", "rsrc"));
    dir.file("bad", "Hello\r");
    dir.file("._bad", "damaged");
    for (const char *name : {"doc.hqx", "mb", "bare", "bad"}) {
        SCOPED_TRACE(name);
        fx::Run r =
            fx::shell("cd \"$1\" && ulimit -n 32 && "
                      "\"$0\" $(for i in $(seq 100); do echo \"$2\"; done) | "
                      "grep -c '^Hello$'",
                      {dir.path(), name});
        EXPECT_EQ(r.out, "100\n");
        EXPECT_EQ(r.err.find("could not open"), std::string::npos) << r.err;
    }
}

} // namespace
