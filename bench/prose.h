// The benchmark's generators of deterministic documents: Mac Roman prose
// as TEXT data forks, and MacWrite documents of many paragraphs, plain and
// compressed. Shared by the input maker and by the tests, which run small
// ones through both paths of line output.
#ifndef TOVRIK_BENCH_PROSE_H
#define TOVRIK_BENCH_PROSE_H

#include <cstdint>
#include <vector>

#include "tests/builder.h"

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
// (the carriage return included), every other one compressed. Adds the
// number of characters a reader decodes to *chars.
inline fx::Bytes
MacWriteDoc(std::uint64_t seed, int n, unsigned first, unsigned last,
            std::uint64_t *chars)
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
        paras.push_back(i % 2 ? fx::packed(text) : fx::plain(text));
    }
    return fx::macwrite(paras);
}

} // namespace bx

#endif
