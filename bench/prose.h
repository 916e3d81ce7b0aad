// The benchmark's generators of deterministic documents: Mac Roman prose
// as TEXT data forks, MacWrite documents of many paragraphs, plain and
// compressed, and MS Word documents, plain and fast saved. Shared by the
// input maker and by the tests, which run small ones through both paths of
// line output.
#ifndef TOVRIK_BENCH_PROSE_H
#define TOVRIK_BENCH_PROSE_H

#include <cstdint>
#include <vector>

#include "tests/builder.h"
#include "tests/word_builder.h"

namespace bx {

// A small generator with a fixed seed, so that the inputs never change.
struct Rng {
    std::uint64_t s;
    std::uint64_t
    next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // 0 to n - 1.
    unsigned
    below(unsigned n)
    {
        return static_cast<unsigned>(next() % n);
    }
};

// Words of the prose; a few carry Mac Roman characters 0x80 to 0xFF
// (accents, quotes, dashes, the ellipsis, the bullet). Octal where a hex
// escape would swallow the letters after it.
inline const char *const kWords[] = {
    "the",      "of",       "and",       "to",        "a",
    "in",       "that",     "is",        "was",       "he",
    "for",      "it",       "with",      "as",        "his",
    "on",       "be",       "at",        "by",        "had",
    "document", "paragraph", "Macintosh", "window",   "letter",
    "written",  "printed",  "between",   "together",  "afternoon",
    "remember", "question", "certainly", "character", "thousand",
    "little",   "morning",  "evening",   "children",  "everything",
    "caf\x8E",  "na\x95ve", "r\x8Esum\x8E", "\xD2quoted\xD3", "it\xD5s",
    "\xD0",     "\xC9",     "\xA5",      "se\x96or",  "\237ber",
};
constexpr unsigned kWordCount = sizeof kWords / sizeof kWords[0];

// Append n characters of prose to b: words, blanks, now and then a comma
// or a full stop, and a tab after some full stops.
inline void
Prose(Rng &r, fx::Bytes &b, std::size_t n)
{
    std::size_t end = b.size() + n;
    while (b.size() < end) {
        b += kWords[r.below(kWordCount)];
        unsigned p = r.below(16);
        if (p == 0)
            b += ',';
        else if (p == 1)
            b += '.';
        b += p == 1 && r.below(4) == 0 ? '\t' : ' ';
    }
    b.resize(end);
}

// Length of a paragraph of the TEXT files: mostly short, a few long.
inline std::size_t
ParagraphLength(Rng &r)
{
    switch (r.below(8)) {
    case 0:
        return 0; // an empty paragraph
    case 1:
    case 2:
        return 1 + r.below(80); // one line or less
    case 7:
        return 1 + r.below(4000); // long
    default:
        return 1 + r.below(800);
    }
}

// size bytes of Mac Roman paragraphs, each ended by a carriage return; a
// tab starts a quarter of them.
inline fx::Bytes
TextFork(std::uint64_t seed, std::size_t size)
{
    Rng r{seed};
    fx::Bytes b;
    b.reserve(size + 8192);
    while (b.size() < size) {
        if (r.below(4) == 0)
            b += '\t';
        Prose(r, b, ParagraphLength(r));
        b += '\r';
    }
    b.resize(size);
    return b;
}

// A MacWrite document of n paragraphs of first to last characters each
// (the carriage return included), every other one compressed, or with
// allpacked every one. Adds the number of characters a reader decodes to
// *chars.
inline fx::Bytes
MacWriteDoc(std::uint64_t seed, int n, unsigned first, unsigned last,
            std::uint64_t *chars, bool allpacked = false)
{
    Rng r{seed};
    std::vector<fx::Paragraph> paras;
    paras.reserve(static_cast<std::size_t>(n));
    *chars = 0;
    for (int i = 0; i < n; i++) {
        fx::Bytes text;
        Prose(r, text, first - 1 + r.below(last - first + 1));
        text += '\r';
        *chars += text.size();
        paras.push_back(i % 2 || allpacked ? fx::packed(text)
                                           : fx::plain(text));
    }
    return fx::macwrite(paras);
}

// A Word 5 data fork whose main text is size characters of the prose of
// TextFork, the same plain and fast saved, handed to put in file order in
// parts of at most 16 MB, so that
// the largest needs little memory to make. Plain, the text lies in one
// piece; fast saved, in pieces of 8 to 64 KiB that lie in the file in
// another order than the document's, as fast saves leave them. Its
// character properties change every 64 KiB of the file, between plain and
// bold text, 100 runs to a page. Returns the characters of the main text,
// and gives in *npieces the pieces of the piece table (1 when plain).
template <typename Put>
std::uint64_t
WordDoc(std::uint64_t seed, std::size_t size, bool fast, Put put,
        std::size_t *npieces = nullptr)
{
    Rng r{seed};
    // The pieces in the document's order: their lengths and seeds.
    std::vector<std::uint32_t> length;
    constexpr std::size_t kPart = 16u << 20;
    for (std::size_t done = 0; done < size;) {
        std::size_t n = fast ? 8192 + r.below(57345) : kPart;
        n = n < size - done ? n : size - done;
        length.push_back(static_cast<std::uint32_t>(n));
        done += n;
    }
    // Their order in the file: shuffled.
    std::vector<std::size_t> order(length.size());
    for (std::size_t i = 0; i < order.size(); i++)
        order[i] = i;
    for (std::size_t i = order.size(); fast && i > 1; i--)
        std::swap(order[i - 1], order[r.below(static_cast<unsigned>(i))]);
    std::vector<fx::WordPiece> pieces(length.size());
    std::uint32_t cp = 0;
    for (std::size_t i = 0; i < length.size(); i++) {
        pieces[i].cp = cp;
        cp += length[i];
    }
    std::uint32_t fc = fx::kWordText;
    for (std::size_t k : order) {
        pieces[k].fc = fc;
        fc += length[k];
    }
    const std::uint32_t end = fc + 1; // and the final CR, a piece of its own
    pieces.push_back({cp, fc});
    if (npieces != nullptr)
        *npieces = fast ? pieces.size() : 1;
    const fx::Bytes zone =
        fast ? fx::word_piece_zone(pieces, cp + 1, 1) : fx::Bytes();
    // The character runs and their pages, after the text and the zone.
    std::vector<fx::WordRun> runs;
    for (std::uint32_t at = fx::kWordText; at < end; at += 65536)
        runs.push_back({at, std::min(end, at + 65536), false});
    const std::uint32_t pages =
        (end + static_cast<std::uint32_t>(zone.size()) + 511) / 512 * 512;
    fx::Bytes table;
    fx::Bytes props = fx::word_char_pages(5, runs, pages, &table);
    // Every other run bold: its own properties, length 1 and flags 0x80.
    for (std::size_t p = 0; p < props.size(); p += 512) {
        props = fx::put(props, p + 500, fx::bytes({1, 0x80}));
        unsigned n = static_cast<unsigned char>(props[p + 511]);
        for (unsigned k = 1; k < n; k += 2)
            props[p + 4 * (n + 1) + k] = static_cast<char>(250);
    }

    fx::WordHeader h;
    h.version = 5;
    h.start = fx::kWordText;
    h.end = fast ? fx::kWordText : end;
    h.main = cp;
    h.pieces = fast ? end : 0;
    h.pieceslength = static_cast<std::uint32_t>(zone.size());
    h.chars = pages + static_cast<std::uint32_t>(props.size());
    h.charslength = static_cast<std::uint32_t>(table.size());
    h.used = h.chars + h.charslength;
    put(fx::word_header(h));
    // The text, the same whatever the pieces: blocks of 64 KiB of prose,
    // each of its own seed, of which each piece takes its span.
    constexpr std::uint32_t kBlock = 65536;
    for (std::size_t k : order) {
        fx::Bytes b;
        std::uint32_t from = pieces[k].cp, to = from + length[k];
        for (std::uint32_t at = from / kBlock * kBlock; at < to; at += kBlock) {
            fx::Bytes block = TextFork(seed * 0x9E3779B97F4A7C15u + at, kBlock);
            std::uint32_t lo = std::max(from, at),
                          hi = std::min(to, at + kBlock);
            b += block.substr(lo - at, hi - lo);
        }
        put(b);
    }
    // What follows the text, up to a multiple of 512 bytes from at.
    auto padded = [](const fx::Bytes &b, std::uint32_t at) {
        return b + fx::Bytes((512 - (at + b.size()) % 512) % 512, '\0');
    };
    put(padded("\r" + zone, end - 1));
    put(props);
    put(padded(table, h.chars));
    return cp;
}

} // namespace bx

#endif
