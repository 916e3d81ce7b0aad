// Files without a type under -a: the recognition of Word and MacWrite
// documents by their first bytes, and the text decoder's rule for 0xCA in
// a file shown as text, a picture marker only in a paragraph of nothing
// but 0xCA bytes and blanks.
#include <gtest/gtest.h>

#include <string>

#include "decoders/decoders.h"
#include "tests/builder.h"
#include "tests/capture.h"
#include "tests/run.h"
#include "tests/word_builder.h"

namespace
{

const std::string kMarker = "### picture omitted!\n";

struct Decoded {
    std::string out;
    std::int64_t tell; // where the decoder left the stream
};

// Decode bytes as a bare file shown as text under -a, from offset 0 to
// the end, through a window of window bytes (0: all at once).
Decoded
Alone(fx::Capture &cap, const std::string &bytes, int window = 0)
{
    Stream s;
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(bytes.data()),
             bytes.size());
    Swindow(&s, window);
    EXPECT_EQ(thrash_text(Fork{&s, 0, kUnknownLength}, "f", kTextPicturesAlone),
              kTextDone);
    return {cap.take(), Stell(&s)};
}

struct AloneCase {
    const char *what;
    std::string in;
    std::string out;
};

// clang-format off
const AloneCase kAloneCases[] = {
    {"a no-break space in a word", "a\xCA" "b\r",        "a b\n"},
    {"one at the end of a word", "word\xCA\r",           "word \n"},
    {"one before a word",        "\xCAword\r",           " word\n"},
    {"a paragraph of one",       "before\r\xCA\rafter\r",
                                 "before\n" + kMarker + "after\n"},
    {"the first paragraph",      "\xCA\rafter\r",        kMarker + "after\n"},
    {"the last, no CR",          "text\r\xCA",           "text\n" + kMarker},
    {"blanks and two",           "x\r  \xCA\t\xCA \rz\r",
                                 "x\n" + kMarker + kMarker + "     \nz\n"},
    {"CRs after it dropped",     "\xCA\r\r\rz\r",        kMarker + "z\n"},
    {"blank paragraph, a word later", "\xCA \xCA x\r",   "    x\n"},
    {"two paragraphs",           "a\xCA\r\xCA\r",        "a \n" + kMarker},
    {"Unix line ends",           "a\n\xCA\nb\xCA" "c\n", "a\n" + kMarker + "b c\n"},
    {"a CR beside the LFs",      "a\r\xCA\nb\r",         "a\n b\n"},
};
// clang-format on

TEST(Alone, PictureOnlyInAParagraphOfItsOwn)
{
    for (const AloneCase &c : kAloneCases)
        for (int window : {0, 1, 2, 5}) {
            fx::Capture cap;
            Decoded d = Alone(cap, c.in, window);
            EXPECT_EQ(d.out, c.out) << c.what << ", window " << window;
            EXPECT_EQ(d.tell, static_cast<std::int64_t>(c.in.size())) << c.what;
            perchar = true;
            d = Alone(cap, c.in, window);
            perchar = false;
            EXPECT_EQ(d.out, c.out) << c.what << ", per character";
        }
}

// Paragraphs of blanks and 0xCA bytes longer than a stream window, before
// and after the 0xCA looked at: each is looked through once.
TEST(Alone, LongParagraphs)
{
    const std::string blanks(150000, ' ');
    const std::string marks(100000, '\xCA');
    fx::Capture cap;
    width = 32767;
    std::string out =
        Alone(cap, "x\r" + blanks + "\xCA" + blanks + "\ry\r").out;
    EXPECT_EQ(out.substr(0, 2), "x\n");
    EXPECT_EQ(out.substr(out.size() - 2), "y\n");
    std::size_t at = out.find(kMarker);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(out.find(kMarker, at + 1), std::string::npos);
    // A word after 100,000 0xCA bytes: none of them is a marker.
    out = Alone(cap, marks + "x\r").out;
    EXPECT_EQ(out.find("###"), std::string::npos);
    // Nor is one with a word before it at any distance, around the ends
    // of the blocks the start of its paragraph is looked for in.
    for (std::size_t d = 2; d <= 128 * 1024; d *= 2) {
        for (std::size_t near : {d - 1, d, d + 1}) {
            out =
                Alone(cap, "a\rx" + std::string(near - 1, ' ') + "\xCA\r").out;
            EXPECT_EQ(out.find("###"), std::string::npos) << near;
        }
    }
    // And 100,000 alone: each one is.
    out = Alone(cap, "a\r" + marks + "\rb\r").out;
    std::string want = "a\n";
    for (int i = 0; i < 100000; i++)
        want += kMarker;
    EXPECT_EQ(out, want + "b\n");
}

// A paragraph of 0xCA bytes is looked through once, not once for each of
// them: from a file, the reads stay a handful.
TEST(Alone, EachParagraphLookedThroughOnce)
{
    fx::Scratch dir;
    const std::string file = "a\r" + std::string(200000, '\xCA') + "\r" +
                             std::string(3, 'b') + std::string(150000, '\xCA') +
                             "\r";
    Stream s;
    ASSERT_EQ(Sopen(&s, dir.file("f", file).c_str()), kOpenOk);
    fx::Capture cap;
    EXPECT_EQ(thrash_text(Fork{&s, 0, kUnknownLength}, "f", kTextPicturesAlone),
              kTextDone);
    // Some 350 KB: six windows of 64 KiB, read forward, back a block and
    // ahead to each paragraph's end once more.
    EXPECT_LE(s.reads, 40);
    std::string out = cap.take();
    EXPECT_EQ(out.substr(0, 2 + 21), "a\n### picture omitted!\n");
    EXPECT_EQ(out.find("bbb"), 2 + 21 * 200000u);
    Sclose(&s);

    // Many short paragraphs with a 0xCA each, far into a file: each looks
    // back no further than its start, not a window's worth of the file.
    std::string many(100000, 'x');
    for (int i = 0; i < 3000; i++)
        many += "\rword \xCA\r\xCA";
    ASSERT_EQ(Sopen(&s, dir.file("g", many).c_str()), kOpenOk);
    EXPECT_EQ(thrash_text(Fork{&s, 0, kUnknownLength}, "g", kTextPicturesAlone),
              kTextDone);
    EXPECT_LE(s.reads, 40);
    std::string want;
    for (int i = 0; i < 3000; i++)
        want += "word  \n### picture omitted!\n";
    out = cap.take();
    EXPECT_TRUE(out.size() > want.size() &&
                out.compare(out.size() - want.size(), want.size(), want) == 0);
    Sclose(&s);
}

// Typed TeachText documents keep their rule: every 0xCA is a marker.
TEST(Alone, TeachTextKeepsItsRule)
{
    fx::Capture cap;
    Stream s;
    const std::string in = "a\xCA"
                           "b\r";
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(in.data()), in.size());
    EXPECT_EQ(thrash_text(Fork{&s, 0, kUnknownLength}, "f", kTextPictures),
              kTextDone);
    EXPECT_EQ(cap.take(), kMarker + "ab\n");
}

// What a file's first bytes say it is: a Word 3, 4 or 5 document, or a
// MacWrite document whose header's counts and offsets fit the file.
TEST(Alone, DocumentsKnownByTheirContents)
{
    const fx::Bytes mw6 = fx::macwrite({fx::plain("Hi\r"), fx::plain("x\r")});
    const fx::Bytes mw3 = fx::macwrite3({fx::mw3_text("Hi\r")});
    // clang-format off
    const struct {
        const char *what;
        fx::Bytes data;
        bool word, macwrite;
    } kCases[] = {
        {"Word 5",                 fx::word("x\r"),                      true,  false},
        {"Word 4, fast saved",     fx::word_fast("x\r", 1, 4),           true,  false},
        {"Word 3",                 fx::word_fast("x\r", 1, 3),           true,  false},
        {"Word, magic alone",      fx::bytes({0xFE, 0x37, 0x00, 0x23}),  true,  false},
        {"Word 1",                 fx::bytes({0xFE, 0x32, 0x00, 0x00}),  false, false},
        {"Word, three bytes",      fx::bytes({0xFE, 0x37, 0x00}),        false, false},
        {"MacWrite 6",             mw6,                                  false, true},
        {"MacWrite 6, no paragraph", fx::put(mw6, 2, fx::be16(0)),      false, false},
        {"MacWrite 6, table cut",  mw6.substr(0, 272 + 31),              false, false},
        {"MacWrite 6, whole table", mw6.substr(0, 272 + 32),             false, true},
        {"MacWrite 6, table in the header", fx::put(mw6, 264, fx::be32(100)), false, false},
        {"MacWrite 6, header cut", mw6.substr(0, 266),                   false, false},
        {"MacWrite 3",             mw3,                                  false, true},
        {"MacWrite 3, no paragraph", fx::macwrite3({}),                  false, false},
        {"MacWrite 3, a ruler alone", fx::macwrite3({fx::mw3_ruler()}),  false, false},
        {"MacWrite 3, a ruler, then text", fx::macwrite3({fx::mw3_ruler(), fx::mw3_text("Hi\r")}), false, true},
        {"MacWrite 3, header text alone", fx::macwrite3({}, {fx::mw3_text("Head\r")}), false, false},
        {"MacWrite 3, text block a byte short", mw3.substr(0, mw3.size() - 1), false, false},
        {"MacWrite 3, count fills the block", fx::put(mw3, 254, fx::be16(14)), false, false},
        {"MacWrite 3, count a byte inside", fx::put(mw3, 254, fx::be16(13)), false, true},
        {"MacWrite 3, negative block size", fx::put(mw3, 252, fx::be16(0x8000)), false, false},
        {"MacWrite 3, kind with high bits", fx::put(mw3, 250, fx::be16(0xFF09)), false, true},
        {"MacWrite 3, negative count", fx::put(mw3, 6, fx::be16(0xFFFF)), false, false},
        {"MacWrite 3, entries past the zone", fx::put(mw3, 2, fx::be16(249)), false, false},
        {"MacWrite 3, zone past the end", fx::put(mw3, 2, fx::be16(0x7000)), false, false},
        {"MacWrite 3, header cut", mw3.substr(0, 9),                     false, false},
        // The first block's kind and size at the end of the fork.
        {"MacWrite 3, zone 2 bytes before the end", mw3.substr(0, 252), false, false},
        {"MacWrite 3, zone 3 bytes before the end", mw3.substr(0, 253), false, false},
        {"MacWrite 5",             fx::put(mw6, 0, fx::be16(5)),         false, false},
        {"text",                   "Hello\rWorld\r",                     false, false},
        {"empty",                  "",                                   false, false},
    };
    // clang-format on
    for (const auto &c : kCases)
        for (bool mb : {false, true}) {
            // As the data fork of a MacBinary file too, whose length is
            // known and after which more bytes follow.
            fx::Bytes file = mb ? fx::macbinary("", c.data, "RSRC") : c.data;
            Stream s;
            Sopenmem(&s, reinterpret_cast<const unsigned char *>(file.data()),
                     file.size());
            Fork data =
                mb ? Fork{&s, 128, static_cast<std::int64_t>(c.data.size())}
                   : Fork{&s, 0, kUnknownLength};
            EXPECT_EQ(IsWordDocument(data), c.word) << c.what;
            EXPECT_EQ(IsMacWriteDocument(data), c.macwrite) << c.what;
        }
}

} // namespace

// ---------------------------------------------------------------------
// The whole program on files without a type

namespace
{

// A MacWrite format 3 data fork whose bytes 0, 74 and 83 are zero and 65
// is not, as in MacWrite 1.0's sample memo: it passes the zero tests of a
// MacBinary header, whose name length (3) is sound but whose forks do not
// fit in the file.
fx::Bytes
Memo()
{
    fx::Bytes d = fx::macwrite3({fx::mw3_ruler(), fx::mw3_text("Memo\r")});
    d = fx::put(d, 65, "PR\x01\x02");
    d = fx::put(d, 83, fx::bytes({0x00, 0x01, 0xE0, 0x00}));
    d = fx::put(d, 87, fx::bytes({0x02, 0xD0, 0x00, 0x00}));
    return d;
}

// What tools that copy a file from another system write: the type "????".
const fx::MacInfo kQuestion = {"doc", "????", "????", 0, 0};

TEST(AlonePrograms, BareDocumentsKnownByTheirContents)
{
    fx::Scratch dir;
    // clang-format off
    const struct {
        const char *what;
        fx::Bytes file;
        std::string out_a, err_a; // with -a
        int status_a;
    } kCases[] = {
        {"bare Word 5",       fx::word("Hello\r"),                 "Hello\n", "", 0},
        {"bare Word 3",       fx::word_fast("Hi\rthere\r", 3, 3),  "Hi\nthere\n", "", 0},
        {"bare damaged Word", fx::word("Hello\r").substr(0, 0x90), "",
                              "f: damaged MS Word document.\n", 2},
        {"bare MacWrite 3",   fx::macwrite3({fx::mw3_text("Old\r")}), "Old\n", "", 0},
        {"MacWrite 3 header alone", fx::put(fx::macwrite3({}), 2, fx::be16(0x4142)) + "Text after it\r",
                              "", "f: not a document tovrik reads (binary data).\n", 2},
        {"MacWrite 3 that looks like MacBinary", Memo(),            "Memo\n", "", 0},
        {"bare MacWrite 6",   fx::macwrite({fx::plain("New\r")}),  "New\n", "", 0},
        {"typeless AppleSingle Word", fx::applesingle("", fx::word("In AS\r")), "In AS\n", "", 0},
        {"???? MacBinary II Word", fx::macbinary2(kQuestion, fx::word("Typed ????\r")),
                              "Typed ????\n", "", 0},
        {"???? AppleSingle MacWrite", fx::applesingle("????", fx::macwrite({fx::plain("AS\r")})),
                              "AS\n", "", 0},
        {"bare text",         "Just\xCA text\r\xCA\rend\r",
                              "Just  text\n### picture omitted!\nend\n", "", 0},
    };
    // clang-format on
    for (const auto &c : kCases) {
        fx::Run r = fx::tovrik_on(dir, c.file, {"-a"});
        EXPECT_EQ(r.out, c.out_a) << c.what;
        EXPECT_EQ(r.err, c.err_a) << c.what;
        EXPECT_EQ(r.status, c.status_a) << c.what;
    }
}

// Without -a, all of these print what they printed before: bare files and
// "????" as text after the MacWrite decoder's message.
TEST(AlonePrograms, WithoutTheOptionAsBefore)
{
    fx::Scratch dir;
    fx::Run r = fx::tovrik_on(dir, "Just\xCA text\r\xCA\rend\r");
    EXPECT_EQ(r.out, "### picture omitted!\nJust text\n### picture omitted!\n"
                     "end\n");
    EXPECT_EQ(r.err, "f: macwrite format too new (19061)\n");
    EXPECT_EQ(r.status, 0);
    r = fx::tovrik_on(dir, fx::macbinary2(kQuestion, fx::word("x\r")));
    EXPECT_EQ(r.err, "f: macwrite format too old (-457)\n" + fx::hint(1));
    EXPECT_EQ(r.status, 0);
    r = fx::tovrik_on(dir, Memo());
    EXPECT_EQ(r.err, "f: unrecognized file type (PR?\?)\n");
    EXPECT_EQ(r.status, 2);
}

// A sound MacBinary header is still one under -a; one whose name length is
// 0 or more than 63 is not.
TEST(AlonePrograms, MacBinaryHeadersThatCannotBe)
{
    fx::Scratch dir;
    const fx::Bytes mb = fx::macbinary("TEXT", "Text in MacBinary\r");
    fx::Run r = fx::tovrik_on(dir, mb, {"-a"});
    EXPECT_EQ(r.out, "Text in MacBinary\n");
    for (int length : {0, 64, 200}) {
        fx::Bytes bad = fx::put(mb, 1, fx::bytes({length}));
        r = fx::tovrik_on(dir, bad, {"-a"});
        // A bare file, whose header's zero bytes are no text.
        EXPECT_EQ(r.out, "") << length;
        EXPECT_EQ(r.err, "f: not a document tovrik reads (binary data).\n")
            << length;
        EXPECT_EQ(r.status, 2) << length;
        // Without -a it is MacBinary still.
        r = fx::tovrik_on(dir, bad);
        EXPECT_EQ(r.out, "Text in MacBinary\n") << length;
    }
    // A MacBinary II header proves itself by its CRC: a file cut short is
    // still MacBinary, and says so.
    const fx::Bytes mb2 = fx::macbinary2({"doc", "ttro", "ttxt", 0, 0},
                                         "Text\xCAin MacBinary II\r");
    r = fx::tovrik_on(dir, mb2.substr(0, 140), {"-a"});
    EXPECT_EQ(r.out, "### picture omitted!\nTextin MacB\n");
    EXPECT_EQ(r.err, "f: unexpected end of file.\n");
    EXPECT_EQ(r.status, 2);
    // Forks longer than the file: a bare file, which is no text.
    r = fx::tovrik_on(dir, fx::put(mb, 83, fx::be32(0x1000)), {"-a"});
    EXPECT_EQ(r.err, "f: not a document tovrik reads (binary data).\n");
    EXPECT_EQ(r.status, 2);
    r = fx::tovrik_on(dir, fx::put(mb, 87, fx::be32(0x1000)), {"-a"});
    EXPECT_EQ(r.err, "f: not a document tovrik reads (binary data).\n");
    EXPECT_EQ(r.status, 2);
    // Forks whose last byte is the file's last: MacBinary; a byte short,
    // not.
    for (const fx::Bytes &exact :
         {fx::macbinary("TEXT", "Fits.\r", fx::Bytes(128, 'r')),
          fx::macbinary("TEXT", "Fits.\r" + fx::Bytes(122, 'd'))}) {
        ASSERT_EQ(exact.size() % 128, 0u);
        r = fx::tovrik_on(dir, exact, {"-a"});
        EXPECT_EQ(r.out.substr(0, 6), "Fits.\n");
        // A byte short, a bare file, whose header is no text.
        r = fx::tovrik_on(dir, exact.substr(0, exact.size() - 1), {"-a"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "f: not a document tovrik reads (binary data).\n");
    }
}

} // namespace
