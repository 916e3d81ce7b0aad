// The sample documents bundled in examples/, made with the fixture
// builder: a TEXT file, a TeachText document and a MacWrite document, each
// as a MacBinary II file with its own Macintosh name, creator and dates.
// tools/mksamples.cpp writes them; a test checks that the committed files
// are what this makes.
#ifndef TOVRIK_TOOLS_SAMPLES_H
#define TOVRIK_TOOLS_SAMPLES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/builder.h"

namespace samples {

// The samples' dates, fixed so that the files come out the same on every
// build: created 1994-03-01 09:30:00, last changed 1994-03-14 16:05:00,
// in seconds since 1904-01-01 00:00 as the Macintosh counts them.
inline constexpr std::uint32_t kCreated = 2845359000;
inline constexpr std::uint32_t kModified = 2846505900;

struct Sample {
    std::string name; // file name in examples/
    fx::Bytes bytes;
};

// A plain TEXT file: characters and a carriage return after each
// paragraph, nothing else.
inline fx::Bytes
TextNotes()
{
    const std::string text =
        "Notes on tovrik\r"
        "\r"
        "tovrik prints the text of documents from classic Macintosh "
        "computers on any console. Give it a MacWrite document, a TeachText "
        "document or a plain TEXT file, as a bare data fork or wrapped in "
        "MacBinary, and it writes the words as plain lines of ASCII.\r"
        "\r"
        "It wraps each paragraph to the line width (78 columns, or N with "
        "-wN), expands tabs to a stop every four columns (or every N with "
        "-tN), and can pause after every page of lines (-p for 23 lines, "
        "-pN for N). At a pause, press Return to read on, or q to leave the "
        "file.\r"
        "\r"
        "This file is the simplest kind that tovrik reads: a TEXT file, "
        "nothing but characters, with a carriage return at the end of each "
        "paragraph. Its MacBinary header says which kind it is.\r";
    return fx::macbinary2({"Text Notes", "TEXT", "ttxt", kCreated, kModified},
                          text);
}

// A TeachText document: a picture marker, Macintosh characters and tabs.
inline fx::Bytes
TeachTextWelcome()
{
    const std::string text =
        "Welcome to tovrik\r"
        "\r"
        "TeachText was the little reader that came with every Macintosh. "
        "Its documents are plain text with one twist: the place of a "
        "picture is marked by a single byte in the text, and tovrik shows "
        "that place with a line of its own:\r"
        "\r"
        "\xCA\r\r"
        "(Here was a picture of a Macintosh Classic.)\r"
        "\r"
        "The pictures themselves live in the document\xD5s resource fork, "
        "which tovrik leaves alone.\r"
        "\r"
        "Macintosh characters above 0x7F become their nearest ASCII "
        "look-alikes:\r"
        "\r"
        "\t\xA5 quotes:\t\xD2" "double\xD3 and \xD4single\xD5\r"
        "\t\xA5 dashes:\tan en dash \xD0 and an em dash \xD1\r"
        "\t\xA5 accents:\tcaf\x8E, na\x95ve, \x9F" "ber, \x8C la carte\r"
        "\t\xA5 symbols:\t\xA9 1994, \xAA, \xB9 \xB3 3.14, 5 \xB1 1\r"
        "\r"
        "Other control characters are dropped, so nothing but printable "
        "ASCII reaches your terminal\xC9 and the text stays readable.\r";
    return fx::macbinary2(
        {"TeachText Welcome", "ttro", "ttxt", kCreated, kModified}, text);
}

// The MacWrite document's own common-character table: the fifteen
// characters that its compressed paragraphs store in half a byte.
inline const std::string kGuideTable = " etaoinsrhldcum";

// A MacWrite document with its own "STR " 700 table in its resource
// fork, compressed and plain paragraphs, a picture, tabs and Macintosh
// characters.
inline fx::Bytes
MacWriteGuide()
{
    const std::string &t = kGuideTable;
    std::vector<fx::Paragraph> paras = {
        fx::plain("A short guide to MacWrite documents\r"),
        fx::plain("\r"),
        fx::packed("MacWrite keeps the text of a document paragraph by "
                   "paragraph. To save room on a floppy disk it may store a "
                   "paragraph compressed: each of fifteen common characters "
                   "takes half a byte, and any other character a byte and a "
                   "half.\r",
                   t),
        fx::plain("\r"),
        fx::packed("Which fifteen characters are common is up to the "
                   "document. This one carries its own table, a string "
                   "resource of type \xD2STR \xD3 with the id 700 in its "
                   "resource fork, and tovrik reads it from there before it "
                   "decodes a word.\r",
                   t),
        fx::plain("\r"),
        fx::picture(),
        fx::plain("\r"),
        fx::plain("Each entry of the paragraph table has a kind:\r"),
        fx::plain("\r"),
        fx::plain("\ttext\tplain or compressed, as above\r"),
        fx::plain("\tpicture\tmarked with a line, which the pager counts\r"),
        fx::plain("\tother\tskipped without a word\r"),
        fx::Paragraph{0, 0, "", 0}, // an entry of the third kind
        fx::plain("\r"),
        fx::packed("Characters above 0x7F come out as plain ASCII, "
                   "compressed or not: \xD2quotes\xD3, caf\x8E, \xA9 and "
                   "\xAA\xC9 all of them.\r",
                   t),
        fx::plain("\r"),
        fx::plain("Try tovrik -w40 -p5 on this file to see the wrap and the "
                  "pager at work.\r"),
    };
    fx::Bytes rsrc = fx::resource_fork({
        {"STR ", 128, fx::pstring("A short guide")},
        {"STR ", 700, fx::pstring(kGuideTable)},
    });
    return fx::macbinary2(
        {"MacWrite Guide", "WORD", "MACA", kCreated, kModified},
        fx::macwrite(paras), rsrc);
}

// Every sample, by its name in examples/.
inline std::vector<Sample>
All()
{
    return {
        {"macwrite-guide.bin", MacWriteGuide()},
        {"teachtext-welcome.bin", TeachTextWelcome()},
        {"text-notes.bin", TextNotes()},
    };
}

} // namespace samples

#endif
