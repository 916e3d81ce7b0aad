// Makes the benchmark's input files, the same bytes on every run: Mac Roman
// prose as bare and MacBinary TEXT files, and MacWrite documents.
// Usage: tovrik_mkinputs DIR. A file that is already there is kept.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/builder.h"

namespace {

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
const char *const kWords[] = {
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
void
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
std::size_t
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
fx::Bytes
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
fx::Bytes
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

bool
Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Write b to path, unless path is already there. Returns false on failure.
bool
Write(const std::string &path, const fx::Bytes &b)
{
    std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr ||
        std::fwrite(b.data(), 1, b.size(), f) != b.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "mkinputs: %s: %s\n", tmp.c_str(),
                     std::strerror(errno));
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// A TEXT file of size bytes made in pieces of 16 MB, so that even the
// largest input needs little memory to make.
bool
WriteBigText(const std::string &path, std::size_t size)
{
    if (Exists(path))
        return true;
    std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr)
        return false;
    constexpr std::size_t kPiece = 16u << 20;
    for (std::size_t done = 0, i = 1; done < size; done += kPiece, i++) {
        std::size_t n = size - done < kPiece ? size - done : kPiece;
        fx::Bytes b = TextFork(0x9E3779B97F4A7C15u * i, n);
        if (std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    bool ok = true;

    ok = ok && WriteBigText(dir + "/text200.txt", 200u << 20);
    ok = ok && WriteBigText(dir + "/text1m.txt", 1u << 20);
    ok = ok && WriteBigText(dir + "/text1g.txt", std::size_t(1) << 30);
    if (!Exists(dir + "/oneline.txt"))
        ok = ok && Write(dir + "/oneline.txt", "A line of text.\r");
    if (!Exists(dir + "/text15.bin"))
        ok = ok && Write(dir + "/text15.bin",
                         fx::macbinary("TEXT", TextFork(15, 15u << 20)));

    // The paragraph table's limit of entries, and up to 1000 characters
    // each; then few paragraphs near the limit of a paragraph's length.
    // Both must keep their text within the 24-bit text positions.
    struct Doc {
        const char *name;
        int paragraphs;
        unsigned first, last;
        bool macbinary;
    } docs[] = {
        {"mw32767.data", 32767, 1, 1000, false},
        {"mw32767.bin", 32767, 1, 1000, true},
        {"mwlong.data", 400, 20000, 32767, false},
    };
    for (const Doc &d : docs) {
        std::string path = dir + "/" + d.name;
        std::string sizes = path + ".chars";
        if (Exists(path) && Exists(sizes))
            continue;
        std::uint64_t chars = 0;
        fx::Bytes b = MacWriteDoc(7, d.paragraphs, d.first, d.last, &chars);
        if (b.size() > 0xFFFFFF) {
            std::fprintf(stderr, "mkinputs: %s: %zu bytes, too large\n",
                         d.name, b.size());
            return 1;
        }
        ok = ok && Write(path, d.macbinary ? fx::macwrite_file(b) : b);
        ok = ok && Write(sizes, std::to_string(chars) + "\n");
    }
    return ok ? 0 : 1;
}
