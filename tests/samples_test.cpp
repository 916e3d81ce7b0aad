// The bundled sample documents: the committed files are what mksamples
// makes now, and tovrik prints each of them as pinned here.
#include <gtest/gtest.h>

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
