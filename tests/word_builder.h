// Builders of MS Word 3, 4 and 5 documents for the Macintosh, plain and
// fast saved, with hidden text, and of MacWrite 1.0-2.2 (format 3)
// documents, for test fixtures and the benchmark's inputs. Each part of a
// Word file can be had alone (the header, the piece-table zone, the
// character-property pages) for fixtures that damage one of them.
#ifndef TOVRIK_TESTS_WORD_BUILDER_H
#define TOVRIK_TESTS_WORD_BUILDER_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/builder.h"

namespace fx
{

// ----- MS Word -----

// Where the text begins: right after the header.
constexpr std::uint32_t kWordText = 0x100;

// What a Word header says: its generation, where the text lies and how
// long the stories are, and the zones of the piece table and of the
// character-property bin table (offset and length; 0 and 0: none).
struct WordHeader {
    int version = 5;                 // 3, 4 or 5
    std::uint32_t start = kWordText; // CP 0 of a plain document (4, 5)
    std::uint32_t end = kWordText;   // the end of the text
    std::uint32_t used = 0;          // the end of the used part (4, 5)
    std::uint32_t main = 0, notes = 0, headers = 0; // story lengths
    std::uint32_t pieces = 0, pieceslength = 0;     // piece-table zone
    std::uint32_t chars = 0, charslength = 0;       // bin table zone
};

// Offsets of the header fields, by generation: the zone table and the
// entries in it of the piece table and of the character properties, the
// story lengths, the end of the text.
inline std::size_t
word_zone_entry(int version, int zone)
{
    return (version == 3 ? 0x1E : 0x40) + 6 * static_cast<std::size_t>(zone);
}
inline std::size_t
word_piece_entry(int version)
{
    return word_zone_entry(version, version == 3 ? 14 : 18);
}
inline std::size_t
word_counts_at(int version)
{
    return version == 3 ? 0x7C : 0x24;
}

// The 256-byte header.
inline Bytes
word_header(const WordHeader &h)
{
    Bytes b(kWordText, '\0');
    if (h.version == 3) {
        b = put(b, 0, be32(0xFE340000u));
        b[0x0B] = 1;
        b = put(b, 0x0E, be32(h.end));
        b = put(b, 0x78, be32(kWordText));
    } else {
        b = put(b, 0, be32(h.version == 4 ? 0xFE37001Cu : 0xFE370023u));
        b[0x0A] = h.pieceslength != 0 ? 0x20 : 0;
        b = put(b, 0x0C, be16(0x19));
        b = put(b, 0x14, be32(h.start));
        b = put(b, 0x18, be32(h.end));
        b = put(b, 0x1C, be32(h.used));
    }
    std::size_t c = word_counts_at(h.version);
    b = put(b, c, be32(h.main) + be32(h.notes) + be32(h.headers));
    b = put(b, word_piece_entry(h.version),
            be32(h.pieces) + be16(h.pieceslength));
    b = put(b, word_zone_entry(h.version, 9),
            be32(h.chars) + be16(h.charslength));
    return b;
}

// One piece of a fast-saved document: where its text lies in the file.
struct WordPiece {
    std::uint32_t cp; // its first CP
    std::uint32_t fc; // the file offset of its first character
};

// A piece-table zone: modifiers blocks of property modifiers (kind 1, of
// modifier_size bytes each) before the table (kind 2), whose CPs end at
// end.
inline Bytes
word_piece_zone(const std::vector<WordPiece> &pieces, std::uint32_t end,
                int modifiers = 0, std::size_t modifier_size = 4)
{
    Bytes z;
    for (int i = 0; i < modifiers; i++) {
        z += bytes({1}) + be16(static_cast<unsigned>(modifier_size));
        for (std::size_t k = 0; k < modifier_size; k++)
            z += static_cast<char>(0x10 * (k % 4 + 1));
    }
    Bytes t;
    for (const WordPiece &p : pieces)
        t += be32(p.cp);
    t += be32(end);
    for (const WordPiece &p : pieces)
        t += bytes({0x00, 0x04}) + be32(p.fc) + be16(0);
    return z + bytes({2}) + be16(static_cast<unsigned>(t.size())) + t;
}

// A run of the character properties: the file offsets it spans, and
// whether its text is hidden.
struct WordRun {
    std::uint32_t from, to;
    bool hidden;
};

// The character-property pages for runs that follow each other, at most
// per_page runs to a page, pages of 512 bytes (Word 3: 128) from file
// offset at on, a multiple of the page size; and their bin table, in
// *table.
inline Bytes
word_char_pages(int version, const std::vector<WordRun> &runs, std::uint32_t at,
                Bytes *table, std::size_t per_page = 100)
{
    const std::size_t size = version == 3 ? 128 : 512;
    const std::size_t unit = version == 3 ? 1 : 2;
    // The hidden properties: length 1, flags 0x01, near the page's end.
    const std::size_t props = size - 8;
    // The most runs whose offsets and property offsets end before them.
    per_page = std::min(per_page, (props - 4) / 5);
    Bytes pages, firsts, numbers;
    for (std::size_t i = 0; i < runs.size(); i += per_page) {
        std::size_t n = std::min(per_page, runs.size() - i);
        Bytes page(size, '\0');
        for (std::size_t k = 0; k <= n; k++)
            page = put(page, 4 * k,
                       be32(k < n ? runs[i + k].from : runs[i + k - 1].to));
        for (std::size_t k = 0; k < n; k++)
            page[4 * (n + 1) + k] =
                runs[i + k].hidden ? static_cast<char>(props / unit) : 0;
        page = put(page, props, bytes({1, 0x01}));
        page[size - 1] = static_cast<char>(n);
        firsts += be32(runs[i].from);
        numbers += be16(static_cast<unsigned>((at + pages.size()) / size));
        pages += page;
    }
    *table = firsts + be32(runs.empty() ? 0 : runs.back().to) + numbers;
    return pages;
}

// What a Word document holds, and how it is laid out.
struct WordPlan {
    int version = 5;
    Bytes main;    // the main text, as stored
    Bytes notes;   // the footnotes
    Bytes headers; // the headers and footers
    // Fast saved: the CPs where a new piece begins (0 is implied), and
    // the order in which the pieces lie in the file (empty: last first).
    // Plain when both are empty and fast is false.
    bool fast = false;
    std::vector<std::uint32_t> cuts;
    std::vector<std::size_t> order;
    int modifiers = 0;    // property-modifier blocks before the piece table
    bool final_cr = true; // one more CR after the stories, in a piece
    std::size_t modifier_size = 4; // the bytes of each modifier block
    // CP ranges of hidden text, [from, to).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hidden;
    std::size_t runs_per_page = 100;
};

// A Word document, and where its parts lie.
struct WordFile {
    Bytes bytes;
    std::size_t zone = 0, zonelength = 0;   // the piece-table zone
    std::size_t chars = 0, charslength = 0; // the bin table
    std::size_t pages = 0;                  // the first property page
};

// Build the document plan describes: header, text, piece table (fast
// saved), character properties (when some text is hidden), padded to
// 512 bytes as Word pads its files.
inline WordFile
word_file(const WordPlan &plan)
{
    const Bytes all =
        plan.main + plan.notes + plan.headers + (plan.final_cr ? "\r" : "");
    const std::uint32_t total = static_cast<std::uint32_t>(all.size());
    WordHeader h;
    h.version = plan.version;
    h.main = static_cast<std::uint32_t>(plan.main.size());
    h.notes = static_cast<std::uint32_t>(plan.notes.size());
    h.headers = static_cast<std::uint32_t>(plan.headers.size());

    // The pieces in CP order, and the file offset of each.
    std::vector<std::uint32_t> starts{0};
    bool fast = plan.fast || !plan.cuts.empty();
    for (std::uint32_t c : plan.cuts)
        if (c > starts.back() && c < total)
            starts.push_back(c);
    std::vector<std::size_t> order = plan.order;
    if (order.empty())
        for (std::size_t i = starts.size(); i-- > 0;)
            order.push_back(i);
    std::vector<WordPiece> pieces(starts.size());
    Bytes text;
    for (std::size_t k : order) {
        std::uint32_t from = starts[k];
        std::uint32_t to = k + 1 < starts.size() ? starts[k + 1] : total;
        pieces[k] = {from, kWordText + static_cast<std::uint32_t>(text.size())};
        text += all.substr(from, to - from);
    }
    if (!fast)
        text = all;

    // The character runs, in file order, hidden where the CP is.
    auto hidden = [&](std::uint32_t cp) {
        for (auto [a, b] : plan.hidden)
            if (cp >= a && cp < b)
                return true;
        return false;
    };
    std::vector<WordRun> runs;
    for (std::uint32_t i = 0; i < text.size(); i++) {
        std::uint32_t fc = kWordText + i;
        std::uint32_t cp = i; // plain
        if (fast)
            for (std::size_t k = 0; k < pieces.size(); k++) {
                std::uint32_t len =
                    (k + 1 < pieces.size() ? pieces[k + 1].cp : total) -
                    pieces[k].cp;
                if (fc >= pieces[k].fc && fc < pieces[k].fc + len)
                    cp = pieces[k].cp + (fc - pieces[k].fc);
            }
        bool hid = hidden(cp);
        if (!runs.empty() && runs.back().hidden == hid)
            runs.back().to = fc + 1;
        else
            runs.push_back({fc, fc + 1, hid});
    }

    WordFile f;
    Bytes body = text;
    if (fast) {
        Bytes zone =
            word_piece_zone(pieces, total, plan.modifiers, plan.modifier_size);
        f.zone = kWordText + body.size();
        f.zonelength = zone.size();
        body += zone;
        h.pieces = static_cast<std::uint32_t>(f.zone);
        h.pieceslength = static_cast<std::uint32_t>(zone.size());
    }
    h.start = kWordText;
    h.end = kWordText + (fast ? 0 : static_cast<std::uint32_t>(text.size()));
    if (!plan.hidden.empty()) {
        const std::size_t page = plan.version == 3 ? 128 : 512;
        body = pad(Bytes(kWordText, '\0') + body, page).substr(kWordText);
        f.pages = kWordText + body.size();
        Bytes table;
        body += word_char_pages(plan.version, runs,
                                static_cast<std::uint32_t>(f.pages), &table,
                                plan.runs_per_page);
        f.chars = kWordText + body.size();
        f.charslength = table.size();
        body += table;
        h.chars = static_cast<std::uint32_t>(f.chars);
        h.charslength = static_cast<std::uint32_t>(table.size());
    }
    h.used = kWordText + static_cast<std::uint32_t>(body.size());
    f.bytes = pad(word_header(h) + body, 512);
    return f;
}

// The usual fixtures: a Word 3, 4 or 5 document, plain or fast saved (in
// pieces of at most piece characters), of these stories.
inline Bytes
word(const Bytes &main, int version = 5, const Bytes &notes = "",
     const Bytes &headers = "")
{
    WordPlan s;
    s.version = version;
    s.main = main;
    s.notes = notes;
    s.headers = headers;
    return word_file(s).bytes;
}

inline Bytes
word_fast(const Bytes &main, std::uint32_t piece, int version = 5,
          const Bytes &notes = "", const Bytes &headers = "")
{
    WordPlan s;
    s.version = version;
    s.main = main;
    s.notes = notes;
    s.headers = headers;
    s.fast = true;
    std::uint32_t total =
        static_cast<std::uint32_t>(main.size() + notes.size() + headers.size());
    for (std::uint32_t c = piece; c < total; c += piece)
        s.cuts.push_back(c);
    return word_file(s).bytes;
}

// A MacBinary "WDBN" file (creator "MSWD") around a Word data fork.
inline Bytes
word_macbinary(const Bytes &data)
{
    return macbinary("WDBN", data, "", "MSWD");
}

// ----- MacWrite 1.0 to 2.2 (format 3) -----

// A paragraph of a format 3 document: its data-zone kind (by its low 3
// bits: 0 ruler, 1 text, 2 page break; the bits above may be set) and,
// for text, its characters; a ruler's block size.
struct Mw3Paragraph {
    int kind = 1;
    Bytes text;
    std::size_t ruler = 34;
};

inline Mw3Paragraph
mw3_text(const Bytes &text)
{
    return Mw3Paragraph{1, text};
}
inline Mw3Paragraph
mw3_ruler(std::size_t size = 34)
{
    return Mw3Paragraph{0, "", size};
}

// The block of a paragraph: a ruler (of 34 bytes unless said), a page
// break of none, or the text: its count, the characters, a pad byte to an
// even offset, one style run (6 bytes, with its byte size first) and one
// line height.
inline Bytes
mw3_block(const Mw3Paragraph &p)
{
    if ((p.kind & 7) == 0)
        return Bytes(p.ruler, '\0');
    if ((p.kind & 7) != 1)
        return "";
    Bytes b = be16(static_cast<unsigned>(p.text.size())) + p.text;
    if (b.size() % 2 != 0)
        b += '\0';
    return b + be16(6) + be16(0) + bytes({12, 0}) + be16(3) + be16(16);
}

// A format 3 data fork: the 20-byte header (version 3, the data zone, the
// three paragraph counts, first page 1), a print record and the three
// window records (zeros here), the 8-byte entries at 242, then the data
// zone with each paragraph's kind, size and block, main paragraphs first.
inline Bytes
macwrite3(const std::vector<Mw3Paragraph> &main,
          const std::vector<Mw3Paragraph> &header = {},
          const std::vector<Mw3Paragraph> &footer = {})
{
    const std::size_t n = main.size() + header.size() + footer.size();
    const std::size_t zone = 242 + 8 * n;
    Bytes d(242, '\0');
    d = put(d, 0,
            be16(3) + be16(static_cast<unsigned>(zone)) +
                be16(static_cast<unsigned>(main.size())) +
                be16(static_cast<unsigned>(header.size())) +
                be16(static_cast<unsigned>(footer.size())));
    d = put(d, 0x12, be16(1));
    Bytes data;
    for (const auto *part : {&main, &header, &footer})
        for (const Mw3Paragraph &p : *part) {
            int low = p.kind & 7;
            int height = low == 1 ? 16 : low == 0 ? 0 : -1;
            d += be16(static_cast<unsigned>(height) & 0xFFFF) + be16(0) +
                 Bytes(4, '\0');
            Bytes block = mw3_block(p);
            data += be16(static_cast<unsigned>(p.kind)) +
                    be16(static_cast<unsigned>(block.size())) + block;
        }
    return d + data;
}

} // namespace fx

#endif
