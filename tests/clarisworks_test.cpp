// The ClarisWorks decoder: what it prints of each special character, of
// each version's layout, of footnotes and frames and of Windows text; its
// refusal of the other kinds; its message on damage (zones outside the
// file, footnotes that loop, a file cut at every byte); and the whole
// program with and without -a on ClarisWorks documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "tests/capture.h"
#include "tests/clarisworks_builder.h"
#include "tests/run.h"

namespace
{

// One stream for every test: its buffer is large.
Stream stream;
// The bytes it reads; they must outlive the stream's use.
fx::Bytes bytes;

using fx::Decoded;

const std::string kDamaged = "doc: damaged ClarisWorks document.\n";
const std::string kPicture = "### picture omitted!\n";

// What thrash_clarisworks gave for the kind of the last document.
const char *lastkind = "";

// Decode the data fork data as thrash would hand it over: a bare data
// fork of unknown length, or with macbinary set the data fork of a
// MacBinary file (at 128, its length known, a resource fork after it).
// window, when not 0, is the stream's window, to put buffer ends in the
// text.
Decoded
Decode(fx::Capture &cap, const fx::Bytes &data, bool macbinary = false,
       int window = 0)
{
    Fork fork{&stream, 0, kUnknownLength};
    if (macbinary) {
        bytes = fx::macbinary("CWWP", data, fx::Bytes(300, 'R'), "BOBO");
        fork = Fork{&stream, 128, static_cast<std::int64_t>(data.size())};
    } else {
        bytes = data;
    }
    Sopenmem(&stream, reinterpret_cast<const unsigned char *>(bytes.data()),
             bytes.size());
    Swindow(&stream, window);
    return fx::decoded(
        cap, [&] { return thrash_clarisworks(fork, "doc", &lastkind); });
}

// A MacBinary file whose data fork, as long as its header says, is cut
// after its first cut bytes.
Decoded
DecodeCut(fx::Capture &cap, const fx::Bytes &data, std::size_t cut)
{
    bytes = fx::macbinary_header(
                "CWWP", static_cast<std::uint32_t>(data.size()), 0, "BOBO") +
            data.substr(0, cut);
    Sopenmem(&stream, reinterpret_cast<const unsigned char *>(bytes.data()),
             bytes.size());
    const Fork fork{&stream, 128, static_cast<std::int64_t>(data.size())};
    return fx::decoded(
        cap, [&] { return thrash_clarisworks(fork, "doc", &lastkind); });
}

// Whether got is what the decoder may print of want before it stops: the
// whole lines of want it begins with, and then at most the beginning of
// the next line.
bool
ShowsPartOf(const std::string &got, const std::string &want)
{
    if (got.empty())
        return true;
    if (got.back() != '\n')
        return false;
    std::size_t last = got.rfind('\n', got.size() - 2);
    std::size_t head = last == std::string::npos ? 0 : last + 1;
    if (want.compare(0, head, got, 0, head) != 0)
        return false;
    std::string line = got.substr(head, got.size() - head - 1);
    return want.compare(head, line.size(), line) == 0;
}

// A document with a footnote zone before the main text, a header zone, a
// field token before the footnote tokens, and a second footnote after.
fx::CwDoc
WithNotes(int version)
{
    fx::CwDoc doc;
    doc.version = version;
    fx::CwTextZone first, main, head, second;
    first.id = 7;
    first.place = 6;
    first.text = "\x07 first note\r";
    main.tokens = {{1, 3, 0}, {5, 0, 7}, {9, 1, 12}, {12, 0, 9}};
    main.text = "A\x04 text\x02\x03more\x02\r";
    main.chunk = 6;
    head.id = 8;
    head.place = 2;
    head.text = "Running head\r";
    second.id = 9;
    second.place = 6;
    second.text = "\x07second\x02\r";
    doc.zones = {first, main, head, second};
    return doc;
}
const std::string kWithNotes = "A text[1]\n" + kPicture +
                               "more[2]\n[1] first note\n[2] second\n";

// ---------------------------------------------------------------------
// What is printed

TEST(ClarisWorks, EachCharacter)
{
    // clang-format off
    const struct {
        const char *what;
        fx::Bytes text;
        std::string want;
    } kCases[] = {
        {"paragraphs",        "one\rtwo",              "one\ntwo\n"},
        {"empty paragraphs",  "one\r\r\rtwo\r",        "one\n\n\ntwo\n"},
        {"the last CR",       "end\r\r",               "end\n"},
        {"line break",        "one\ntwo",              "one\ntwo\n"},
        {"tab",               "a\tb",                  "a   b\n"},
        {"page break",        "one\x0Btwo\r",          "one\ntwo\n"},
        {"section break",     "one\x0C\rtwo",          "one\n\ntwo\n"},
        {"column break",      "one\x01two",            "one\ntwo\n"},
        {"frame",             "see\x03\rnext",         "see\n" + kPicture + "next\n"},
        {"frame alone",       "\x03",                  kPicture},
        {"fields left out",   "a\x04\x05\x06\x08z",    "az\n"},
        {"NUL left out",      fx::Bytes("a\0b", 3),    "ab\n"},
        {"reference unnamed", "x\x02y",                "x[1]y\n"},
        {"Mac Roman",         "caf\x8E \xD2q\xD3",     "cafe \"q\"\n"},
        {"empty",             "",                      ""},
    };
    // clang-format on
    for (const auto &c : kCases) {
        fx::Capture cap;
        for (bool one : {false, true}) {
            perchar = one;
            Decoded d = Decode(cap, fx::cw_text(c.text, 5, 3));
            EXPECT_EQ(d.result, kCwDone) << c.what;
            EXPECT_EQ(d.out, c.want) << c.what << (one ? " (per char)" : "");
            EXPECT_EQ(d.err, "") << c.what;
        }
        perchar = false;
    }
}

// Every version's layout, in one chunk and in many, as a bare data fork
// and in a MacBinary file, through windows of every few bytes.
TEST(ClarisWorks, EveryVersion)
{
    for (int v = 1; v <= 6; v++) {
        fx::Capture cap;
        const fx::Bytes doc = fx::cw_file(WithNotes(v));
        for (bool mb : {false, true})
            for (int window : {0, 5, 64}) {
                Decoded d = Decode(cap, doc, mb, window);
                EXPECT_EQ(d.result, kCwDone) << v;
                EXPECT_EQ(d.out, kWithNotes) << "version " << v << ", window "
                                             << window;
                EXPECT_EQ(d.err, "");
            }
    }
}

// The kind byte of each version, and the name each kind is refused by;
// nothing is printed of them.
TEST(ClarisWorks, OtherKindsAreRefused)
{
    // clang-format off
    const struct {
        int kind;
        const char *name5;
        const char *name6;
    } kCases[] = {
        {fx::kCwDrawing,     "drawing",        "drawing"},
        {fx::kCwSpreadsheet, "spreadsheet",    "spreadsheet"},
        {fx::kCwDatabase,    "database",       "database"},
        {fx::kCwPainting,    "painting",       "painting"},
        {fx::kCwFifth,       "communications", "presentation"},
        {9,                  "other",          "other"},
    };
    // clang-format on
    for (const auto &c : kCases)
        for (int v = 1; v <= 6; v++) {
            fx::Capture cap;
            fx::CwDoc doc = WithNotes(v);
            doc.kind = c.kind;
            Decoded d = Decode(cap, fx::cw_file(doc));
            EXPECT_EQ(d.result, kCwOtherKind) << v;
            EXPECT_STREQ(lastkind, v == 6 ? c.name6 : c.name5) << v;
            EXPECT_EQ(d.out, "");
            EXPECT_EQ(d.err, "");
        }
}

// Text saved by the Windows version, in its character set: the characters
// the Macintosh has as those, the others as look-alikes or, with -u, as
// themselves. The same bytes saved by the Macintosh version, or by it over
// a Windows document, are Mac Roman.
TEST(ClarisWorks, WindowsText)
{
    const fx::Bytes text = "caf\xE9 \x93q\x94 \x8A\xBD\xAD\x81\xDE\tend";
    // clang-format off
    const struct {
        bool windows, resaved, u8;
        std::string want;
    } kCases[] = {
        {true,  false, false, "cafe \"q\" S1/2Th end\n"},
        {true,  false, true,  "caf\u00E9 \u201Cq\u201D \u0160\u00BD\u00DE    end\n"},
        {false, false, true,  "caf\u00C8 \u00ECq\u00EE \u00E4\u03A9\u2260\u00C5\uFB01  end\n"},
        {true,  true,  true,  "caf\u00C8 \u00ECq\u00EE \u00E4\u03A9\u2260\u00C5\uFB01  end\n"},
    };
    // clang-format on
    for (const auto &c : kCases) {
        fx::CwDoc doc;
        doc.windows = c.windows;
        doc.resaved = c.resaved;
        fx::CwTextZone z;
        z.text = text;
        doc.zones.push_back(z);
        for (bool one : {false, true}) {
            fx::Capture cap;
            utf8 = c.u8;
            perchar = one;
            Decoded d = Decode(cap, fx::cw_file(doc));
            perchar = false;
            EXPECT_EQ(d.out, c.want) << c.windows << c.resaved << c.u8 << one;
            EXPECT_EQ(d.result, kCwDone);
        }
    }
}

TEST(ClarisWorks, CancelAtAPrompt)
{
    fx::Capture cap;
    pager = 2;
    cap.answers("q\n");
    Decoded d = Decode(cap, fx::cw_file(WithNotes(5)));
    EXPECT_EQ(d.result, kCwDone);
    EXPECT_EQ(d.out, "A text[1]\n" + kPicture + fx::kPagePrompt);
}

// ---------------------------------------------------------------------
// Damage

// A text zone of the document at index i, with its tokens replaced.
fx::CwDoc
Tokens(std::vector<fx::CwToken> tokens)
{
    fx::CwDoc doc = WithNotes(6);
    doc.zones[1].tokens = tokens;
    return doc;
}

TEST(ClarisWorks, DamageIsSaid)
{
    const fx::Bytes good = fx::cw_file(WithNotes(4));
    const std::size_t main = good.rfind("DSET", good.find("A\x04 te"));
    fx::CwDoc nomain = WithNotes(4);
    nomain.zones[1].id = 2;
    // clang-format off
    const struct {
        const char *what;
        fx::Bytes file;
        std::string out; // what is shown before the message
    } kCases[] = {
        {"no creator",         fx::put(good, 4, "BOBA"), ""},
        {"version 0",          fx::put(good, 0, fx::Bytes(1, '\0')), ""},
        {"version 7",          fx::put(good, 0, "\x07"), ""},
        {"short of its kind",  good.substr(0, 200), ""},
        {"no main text",       fx::cw_file(nomain), ""},
        {"main zone too long", fx::put(good, main + 4, fx::be32(0x7FFFFF00)), ""},
        {"a chunk too long",   fx::put(good, good.find("A\x04 te") - 4,
                                       fx::be32(0x01000000)), ""},
        {"a note twice",       fx::cw_file(Tokens({{5, 0, 7}, {12, 0, 7}})),
                               "A text[1]\n" + kPicture + "more[2]\n[1] first note\n"},
        {"a note is the main", fx::cw_file(Tokens({{5, 0, 1}})),
                               "A text[1]\n" + kPicture + "more[2]\n"},
        {"a missing note",     fx::cw_file(Tokens({{5, 0, 7}, {12, 0, 40}})),
                               "A text[1]\n" + kPicture + "more[2]\n[1] first note\n"},
    };
    // clang-format on
    for (const auto &c : kCases)
        for (bool mb : {false, true}) {
            fx::Capture cap;
            Decoded d = Decode(cap, c.file, mb);
            EXPECT_EQ(d.result, kCwDamaged) << c.what;
            EXPECT_EQ(d.out, c.out) << c.what;
            EXPECT_EQ(d.err, kDamaged) << c.what;
        }
}

// A zone that only looks like one, in bytes that are no text, is passed
// over; so is a zone numbered 0 in a token.
TEST(ClarisWorks, TagsThatAreNoZones)
{
    fx::CwDoc doc = WithNotes(5);
    doc.zones[1].tokens.push_back({13, 0, 0});
    fx::Bytes file = fx::cw_file(doc);
    // A tag in the header with a zone too long, and one with a zone of
    // text that does not fit, after the main text.
    file = fx::put(file, 100,
                   "DSET" + fx::be32(0x7FFFFFF0) + fx::Bytes(12, '\0') + "\x01");
    file += "DSET" + fx::be32(26) + fx::Bytes(10, '\0') +
            fx::bytes({0x10, 0, 1, 0, 0, 9});
    fx::Capture cap;
    Decoded d = Decode(cap, file);
    EXPECT_EQ(d.result, kCwDone);
    EXPECT_EQ(d.out, kWithNotes);
}

// The chunks of a text zone are stepped over: a zone written out in the
// main text is text, not the footnote it would be.
TEST(ClarisWorks, NoZonesInText)
{
    fx::CwDoc doc = WithNotes(5);
    fx::CwTextZone fake;
    fake.id = 9;
    fake.place = 6;
    fake.text = "fake";
    doc.zones[1].text = "See " + fx::cw_text_zone(fake, 5) + " done\r";
    doc.zones[1].chunk = 0;
    fx::Capture cap;
    Decoded d = Decode(cap, fx::cw_file(doc));
    EXPECT_EQ(d.result, kCwDone);
    EXPECT_NE(d.out.find("[2] second\n"), std::string::npos) << d.out;
    EXPECT_EQ(d.out.find("[2] fake"), std::string::npos) << d.out;
}

// Cut anywhere, a document is damaged, with part of its text at most,
// until everything it needs is there; then all of it.
TEST(ClarisWorks, CutAtEveryByte)
{
    for (int v : {2, 6}) {
        const fx::Bytes file = fx::cw_file(WithNotes(v));
        fx::Capture cap;
        // The end: the last footnote's final NUL is the last byte needed.
        const std::size_t needed = file.find("second") + 9;
        for (std::size_t cut = 0; cut < file.size(); cut++) {
            Decoded bare = Decode(cap, file.substr(0, cut));
            Decoded mb = DecodeCut(cap, file, cut);
            Decoded fork = Decode(cap, file.substr(0, cut), true);
            for (const Decoded *d : {&bare, &mb, &fork}) {
                if (cut < needed) {
                    EXPECT_EQ(d->result, kCwDamaged) << v << ", cut " << cut;
                    EXPECT_EQ(d->err, kDamaged) << v << ", cut " << cut;
                    EXPECT_TRUE(ShowsPartOf(d->out, kWithNotes))
                        << v << ", cut at " << cut << ":\n"
                        << d->out;
                } else {
                    EXPECT_EQ(d->result, kCwDone) << v << ", cut " << cut;
                    EXPECT_EQ(d->out, kWithNotes);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------
// The whole program

TEST(ClarisWorksProgram, TypedAndWithoutAType)
{
    fx::Scratch dir;
    const fx::Bytes doc = fx::cw_text("Hello\rworld\r", 6);
    fx::CwDoc drawing = WithNotes(5);
    drawing.kind = fx::kCwDrawing;
    // clang-format off
    const struct {
        const char *what;
        fx::Bytes file;
        std::string out_a, err_a; // with -a
        int status_a;
        std::string out, err;     // without
        int status;
    } kCases[] = {
        {"typed", fx::macbinary("CWWP", doc, "", "BOBO"),
         "Hello\nworld\n", "", 0,
         "", "f: unrecognized file type (CWWP)\n" + fx::hint(1), 2},
        {"typed drawing", fx::macbinary("CWGR", fx::cw_file(drawing), "", "BOBO"),
         "", "f: cannot tovrik ClarisWorks drawing documents (yet).\n", 2,
         "", "f: unrecognized file type (CWGR)\n", 2},
        {"typed, its kind inside", fx::macbinary("CWWP", fx::cw_file(drawing), "", "BOBO"),
         "", "f: cannot tovrik ClarisWorks drawing documents (yet).\n", 2,
         "", "f: unrecognized file type (CWWP)\n", 2},
        {"typed, no document", fx::macbinary("CWWP", "plain text\r", "", "BOBO"),
         "", "f: damaged ClarisWorks document.\n", 2,
         "", "f: unrecognized file type (CWWP)\n", 2},
        {"typeless drawing", fx::cw_file(drawing),
         "", "f: cannot tovrik ClarisWorks drawing documents (yet).\n", 2,
         "", "", 0},
    };
    // clang-format on
    for (const auto &c : kCases) {
        fx::Run r = fx::tovrik_on(dir, c.file, {"-a"});
        EXPECT_EQ(r.out, c.out_a) << c.what;
        EXPECT_EQ(r.err, c.err_a) << c.what;
        EXPECT_EQ(r.status, c.status_a) << c.what;
        r = fx::tovrik_on(dir, c.file);
        if (c.status != 0) {
            EXPECT_EQ(r.out, c.out) << c.what;
            EXPECT_EQ(r.err, c.err) << c.what;
        }
        EXPECT_EQ(r.status, c.status) << c.what;
    }
    // A bare document is known by its contents with -a.
    fx::Run r = fx::tovrik_on(dir, doc, {"-a", "-w5"});
    EXPECT_EQ(r.out, "Hello\nworld\n");
    EXPECT_EQ(r.status, 0);
}

} // namespace
