// Files without a type under -a: the recognition of Word and MacWrite
// documents by their first bytes, and the text decoder's rule for 0xCA in
// a file shown as text, a picture marker only in a paragraph of nothing
// but 0xCA bytes and blanks.
#include <gtest/gtest.h>

#include <string>

#include "decoders/decoders.h"
#include "tests/builder.h"
#include "tests/capture.h"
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
    // And 100,000 alone: each one is.
    out = Alone(cap, "a\r" + marks + "\rb\r").out;
    std::string want = "a\n";
    for (int i = 0; i < 100000; i++)
        want += kMarker;
    EXPECT_EQ(out, want + "b\n");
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
        {"MacWrite 3, no paragraph", fx::macwrite3({}),                  false, true},
        {"MacWrite 3, negative count", fx::put(mw3, 6, fx::be16(0xFFFF)), false, false},
        {"MacWrite 3, entries past the zone", fx::put(mw3, 2, fx::be16(249)), false, false},
        {"MacWrite 3, zone past the end", fx::put(mw3, 2, fx::be16(0x7000)), false, false},
        {"MacWrite 3, header cut", mw3.substr(0, 9),                     false, false},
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
