// The bundled sample documents: the committed files are what mksamples
// makes now, their MacBinary II headers are what other tools want, and
// tovrik prints each of them as pinned here.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/run.h"
#include "tools/samples.h"

namespace {

std::string
Committed(const std::string &name)
{
    std::ifstream in(std::string(TOVRIK_SOURCE_DIR) + "/examples/" + name,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
}

TEST(Samples, CommittedFilesAreWhatMksamplesMakes)
{
    for (const samples::Sample &s : samples::All())
        EXPECT_TRUE(Committed(s.name) == s.bytes)
            << "examples/" << s.name
            << " is out of date: cmake --build build --target samples";
}

// A 32-bit big-endian number at offset at of b.
std::uint32_t
BigEndian32(const std::string &b, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; i++)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// CRC-16/XMODEM worked out with a table of the 256 byte values, apart
// from the bit-by-bit loop in the builder, so that one cannot hide a
// fault of the other.
unsigned
Crc16Table(const std::string &b)
{
    static unsigned table[256];
    if (table[1] == 0)
        for (unsigned i = 0; i < 256; i++) {
            unsigned c = i << 8;
            for (int bit = 0; bit < 8; bit++)
                c = (c & 0x8000 ? c << 1 ^ 0x1021 : c << 1) & 0xFFFF;
            table[i] = c;
        }
    unsigned crc = 0;
    for (unsigned char c : b)
        crc = (crc << 8 & 0xFFFF) ^ table[(crc >> 8 ^ c) & 0xFF];
    return crc;
}

TEST(Samples, Crc16TableGivesTheCheckValue)
{
    EXPECT_EQ(Crc16Table("123456789"), 0x31C3u);
    EXPECT_EQ(Crc16Table(""), 0u);
}

// Each sample's MacBinary II header, as other Macintosh tools read it.
struct Header {
    const char *file;    // in examples/
    const char *name;    // the Macintosh name
    const char *type;    // four characters
    const char *creator; // four characters
};

// clang-format off
const Header kHeaders[] = {
    {"macwrite-guide.bin",    "MacWrite Guide",    "WORD", "MACA"},
    {"teachtext-welcome.bin", "TeachText Welcome", "ttro", "ttxt"},
    {"text-notes.bin",        "Text Notes",        "TEXT", "ttxt"},
};
// clang-format on

// Dates from the Macintosh's first year to the end of its classic system,
// in seconds since 1904-01-01: 1984-01-24 and 2001-01-01.
constexpr std::uint32_t kFirstMacDay = 2526595200u;
constexpr std::uint32_t kClassicEnd = 3061152000u;

TEST(Samples, AreMacBinaryII)
{
    for (const Header &h : kHeaders) {
        SCOPED_TRACE(h.file);
        std::string f = Committed(h.file);
        ASSERT_GE(f.size(), 128u);
        std::string name = h.name;
        EXPECT_EQ(f[0], 0) << "old version";
        EXPECT_EQ(static_cast<unsigned char>(f[1]), name.size());
        EXPECT_EQ(f.substr(2, name.size()), name);
        EXPECT_EQ(f.substr(2 + name.size(), 63 - name.size()),
                  std::string(63 - name.size(), '\0'))
            << "the name's unused bytes";
        EXPECT_EQ(f.substr(65, 4), h.type);
        EXPECT_EQ(f.substr(69, 4), h.creator);
        EXPECT_EQ(f[74], 0);
        EXPECT_EQ(f[82], 0);

        // The forks, each padded to 128 bytes, fill the rest of the file.
        // Every sample's data fork ends with the carriage return of its
        // last paragraph, and a resource fork's own header says how long
        // it is.
        std::uint32_t data = BigEndian32(f, 83);
        std::uint32_t rsrc = BigEndian32(f, 87);
        std::size_t data_blocks = (data + 127) / 128 * 128;
        EXPECT_EQ(f.size(), 128 + data_blocks + (rsrc + 127) / 128 * 128);
        if (data > 0 && f.size() >= 128 + data_blocks) {
            EXPECT_EQ(f[128 + data - 1], '\r') << "data fork length";
            EXPECT_EQ(f.substr(128 + data, data_blocks - data),
                      std::string(data_blocks - data, '\0'));
        }
        if (rsrc > 0 && f.size() >= 128 + data_blocks + 16) {
            std::size_t at = 128 + data_blocks;
            EXPECT_EQ(rsrc, BigEndian32(f, at + 4) + BigEndian32(f, at + 12))
                << "resource fork length: map offset + map length";
        }

        std::uint32_t created = BigEndian32(f, 91);
        std::uint32_t modified = BigEndian32(f, 95);
        EXPECT_GE(created, kFirstMacDay);
        EXPECT_LE(created, modified);
        EXPECT_LT(modified, kClassicEnd);

        EXPECT_EQ(f.substr(99, 23), std::string(23, '\0'))
            << "comment length, flags, unpacked and second header lengths";
        EXPECT_EQ(static_cast<unsigned char>(f[122]), 129) << "written by";
        EXPECT_EQ(static_cast<unsigned char>(f[123]), 129) << "needed to read";
        unsigned crc = static_cast<unsigned char>(f[124]) << 8 |
                       static_cast<unsigned char>(f[125]);
        EXPECT_EQ(crc, Crc16Table(f.substr(0, 124)));
    }
}

// What tovrik prints for each sample at the default settings.
struct Shown {
    const char *name;
    const char *out;
};

// clang-format off
const Shown kShown[] = {
{"macwrite-guide.bin", R"txt(A short guide to MacWrite documents

MacWrite keeps the text of a document paragraph by paragraph. To save room on
a floppy disk it may store a paragraph compressed: each of fifteen common
characters takes half a byte, and any other character a byte and a half.

Which fifteen characters are common is up to the document. This one carries
its own table, a string resource of type "STR " with the id 700 in its
resource fork, and tovrik reads it from there before it decodes a word.

### picture omitted!

Each entry of the paragraph table has a kind:

    text    plain or compressed, as above
    picture marked with a line, which the pager counts
    other   skipped without a word

Characters above 0x7F come out as plain ASCII, compressed or not: "quotes",
cafe, (C) and (tm)... all of them.

Try tovrik -w40 -p5 on this file to see the wrap and the pager at work.
)txt"},
{"teachtext-welcome.bin", R"txt(Welcome to tovrik

TeachText was the little reader that came with every Macintosh. Its documents
are plain text with one twist: the place of a picture is marked by a single
byte in the text, and tovrik shows that place with a line of its own:

### picture omitted!
(Here was a picture of a Macintosh Classic.)

The pictures themselves live in the document's resource fork, which tovrik
leaves alone.

Macintosh characters above 0x7F become their nearest ASCII look-alikes:

    * quotes:   "double" and 'single'
    * dashes:   an en dash - and an em dash --
    * accents:  cafe, naive, uber, a la carte
    * symbols:  (C) 1994, (tm), pi >= 3.14, 5 +/- 1

Other control characters are dropped, so nothing but printable ASCII reaches
your terminal... and the text stays readable.
)txt"},
{"text-notes.bin", R"txt(Notes on tovrik

tovrik prints the text of documents from classic Macintosh computers on any
console. Give it a MacWrite document, a TeachText document or a plain TEXT
file, as a bare data fork or wrapped in MacBinary, and it writes the words as
plain lines of ASCII.

It wraps each paragraph to the line width (78 columns, or N with -wN), expands
tabs to a stop every four columns (or every N with -tN), and can pause after
every page of lines (-p for 23 lines, -pN for N). At a pause, press Return to
read on, or q to leave the file.

This file is the simplest kind that tovrik reads: a TEXT file, nothing but
characters, with a carriage return at the end of each paragraph. Its MacBinary
header says which kind it is.
)txt"},
};
// clang-format on

TEST(Samples, WhatTovrikPrints)
{
    for (const Shown &s : kShown) {
        fx::Run r = fx::tovrik(
            {std::string(TOVRIK_SOURCE_DIR) + "/examples/" + s.name});
        EXPECT_EQ(r.out, s.out) << s.name;
        EXPECT_EQ(r.err, "") << s.name;
        EXPECT_EQ(r.status, 0) << s.name;
    }
}

// The MacWrite sample decodes only with its own table: the same paragraphs
// read with the default table would be different text.
TEST(Samples, GuideNeedsItsOwnTable)
{
    fx::Scratch dir;
    fx::Bytes guide = samples::MacWriteGuide();
    // The data fork alone, given bare, has no resource fork to take the
    // table from.
    std::size_t length = static_cast<unsigned char>(guide[83]) << 24 |
                         static_cast<unsigned char>(guide[84]) << 16 |
                         static_cast<unsigned char>(guide[85]) << 8 |
                         static_cast<unsigned char>(guide[86]);
    std::string bare = dir.file("bare", guide.substr(128, length));
    fx::Run r = fx::tovrik({bare});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out, kShown[0].out);
    EXPECT_NE(r.out.find("A short guide to MacWrite documents\n"),
              std::string::npos); // a plain paragraph, the same either way
    EXPECT_EQ(r.out.find("MacWrite keeps the text"), std::string::npos);
}

} // namespace
