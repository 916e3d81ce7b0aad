// The line builder: tab expansion, translation of Macintosh characters
// (to ASCII look-alikes, or with -u to UTF-8), removal of control
// characters and word wrap, a character at a time (wwPutchar) or a run of
// them (wwPutrun). Owns lyne1, out, maxwidth and the width they hold.
#include "output/output.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// A column is a byte, but with -u a Macintosh character takes 2 or 3 bytes
// for its one column. maxwidth then runs ahead of lyne1 + width by the
// bytes past the first of each such character held, so that out past it
// still means a line of more than width columns, and maxwidth - out is
// still the columns left.
char lyne1[kLineSize];  // the current line (wwPutchar, wrap)
char *out = lyne1;      // where the next character goes (wwInit, wwPutchar)
char *maxwidth = lyne1; // lyne1 + width (+ the extra bytes held, with -u);
                        // past it the line overflows (wwInit, wrap)
static int wwcols;      // the width, 0 or more, in columns (wwInit)

// ASCII look-alikes of the Macintosh characters 0x80 to 0xFF. Each entry
// is 8 bytes, so that one can be copied whole.
// clang-format off
constexpr char hibitTable[128][8] = {
    "A",     "A",   "C",    "E",   "N",    "O",  "U",  "a",   // 0x80
    "a",     "a",   "a",    "a",   "a",    "c",  "e",  "e",   // 0x88
    "e",     "e",   "i",    "i",   "i",    "i",  "n",  "o",   // 0x90
    "o",     "o",   "o",    "o",   "u",    "u",  "u",  "u",   // 0x98
    "*",     "*",   "c",    "L",   "S",    "*",  "P",  "B",   // 0xA0
    "(R)",   "(C)", "(tm)", "'",   "",     "",   "AE", "0",   // 0xA8
    "oo",    "+/-", "<=",   ">=",  "Y",    "m",  "d",  "E",   // 0xB0
    "PI",    "pi",  "|",    "a",   "o",    "O",  "ae", "o",   // 0xB8
    "?",     "!",   "",     "",    "f",    "",   "",   "<<",  // 0xC0
    ">>",    "...", " ",    "A",   "A",    "O",  "OE", "oe",  // 0xC8
    "-",     "--",  "\"",   "\"",  "'",    "'",  "/",  "",    // 0xD0
    "y",     "Y",   "|",    "",    "<",    ">",  "fi", "fl",  // 0xD8
    "",      ".",   ",",    ",,",  "o/oo", "A",  "E",  "A",   // 0xE0
    "E",     "E",   "I",    "I",   "I",    "I",  "O",  "O",   // 0xE8
    "Apple", "O",   "U",    "U",   "U",    "I",  "^",  "~",   // 0xF0
    "-",     "",    ".",    ".",   "",     "",   "",   "",    // 0xF8
};
// clang-format on

// Mac OS Roman 0x80 to 0xFF in Unicode, by Apple's published mapping:
// 0xDB is the euro sign, as from Mac OS 8.5 on, and 0xF0 the Apple logo,
// a character of Apple's private use area, which -u writes as it is.
// clang-format off
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, // 0xF8
};
// clang-format on

// kMacRoman in UTF-8, worked out when compiling: each character's bytes,
// padded with zeros to 4 so that one can be copied whole, and how many
// there are. None is below 0x80, so each takes 2 or 3 bytes.
struct Utf8Facts {
    char bytes[128][4];
    unsigned char length[128];
};
static constexpr Utf8Facts kUtf8 = [] {
    Utf8Facts f{};
    for (int i = 0; i < 128; i++) {
        unsigned u = kMacRoman[i];
        char *b = f.bytes[i];
        if (u < 0x800) {
            b[0] = static_cast<char>(0xC0 | u >> 6);
            b[1] = static_cast<char>(0x80 | (u & 0x3F));
            f.length[i] = 2;
        } else {
            b[0] = static_cast<char>(0xE0 | u >> 12);
            b[1] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
            b[2] = static_cast<char>(0x80 | (u & 0x3F));
            f.length[i] = 3;
        }
    }
    return f;
}();
static_assert(kColumnBytes == 3, "a column of UTF-8 takes up to 3 bytes");

// What the run entry needs of the table, worked out when compiling: the
// length of each look-alike, and for each byte whose look-alike is one
// character, that character (0 for every other byte).
struct HibitFacts {
    unsigned char length[128];
    char single[256];
};
static constexpr HibitFacts kHibit = [] {
    HibitFacts f{};
    for (int i = 0; i < 128; i++) {
        while (hibitTable[i][f.length[i]] != '\0')
            f.length[i]++;
        if (f.length[i] == 1)
            f.single[0x80 + i] = hibitTable[i][0];
    }
    return f;
}();

// Whether c is stored as it is: printable ASCII, 0x20 to 0x7E.
static inline bool
wwPlain(unsigned c)
{
    return c - 0x20 < 0x5F;
}

// Return the one character that c (0 to 255) puts on a line when it puts
// exactly one there, one column wide: c itself for printable ASCII, or the
// look-alike of a Macintosh character whose look-alike is one character
// (with -u, none is); -1 for anything else (a tab, a control character, a
// longer or an empty look-alike, UTF-8). Adding that character to a line
// is the same as adding c.
int
wwSingle(int c)
{
    c &= 0xFF;
    if (wwPlain(static_cast<unsigned>(c)))
        return c;
    return kHibit.single[c] != 0 && !utf8
               ? static_cast<unsigned char>(kHibit.single[c])
               : -1;
}

// Start a paragraph with an empty line, at the width set now.
// Deliberate: a negative width wraps as a width of 0 does (every character
// a line of its own), so maxwidth never points before lyne1.
void
wwInit()
{
    wwcols = width > 0 ? width : 0;
    out = lyne1;
    maxwidth = lyne1 + wwcols;
}

// The 0-based column of the next character: the bytes held, less the
// extra bytes of UTF-8 among them.
static inline std::ptrdiff_t
wwColumn()
{
    return wwcols - (maxwidth - out);
}

// How many of the n bytes at s continue a character of UTF-8: the bytes
// they hold beyond one a column.
static int
wwExtra(const char *s, int n)
{
    int extra = 0;
    for (int i = 0; i < n; i++)
        extra += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    return extra;
}

// Return the break point of a line whose bytes run from 0 to last: the
// highest byte from 1 to last that holds a space or a tab, or 0 when none
// does. A blank is a byte of its own, also in UTF-8, and byte 0 holds
// column 0.
static int
wwBreakPoint(int last)
{
    int p = last;

#ifdef __SSE2__
    // Sixteen at a time, the block that ends at p, while it lies after
    // column 0.
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tabc = _mm_set1_epi8('\t');
    for (; p >= 16; p -= 16) {
        __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(lyne1 + p - 15));
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tabc))));
        if (m != 0)
            return p - 15 + (31 - __builtin_clz(m));
    }
#endif
    while (p >= 1 && lyne1[p] != ' ' && lyne1[p] != '\t')
        p--;
    return p;
}

// Write the line that has just grown one column past the width: up to its
// last blank or tab after the first column, which is dropped, keeping what
// follows; or, with no such break point, all of it.
static void
wwWrap()
{
    int last = static_cast<int>(out - lyne1) - 1; // the last byte held
    int p = wwBreakPoint(last);

    if (p >= 1) {
        int rest = last - p;
        lyne1[p] = '\n';
        Owrite(lyne1, p + 1);
        if (rest <= 16 && p + 1 + 16 <= kLineSize) {
            // The usual few characters: one copy of 16 bytes, through a
            // temporary, as the two places may overlap.
            char word[16];
            std::memcpy(word, lyne1 + p + 1, sizeof word);
            std::memcpy(lyne1, word, sizeof word);
        } else {
            std::memmove(lyne1, lyne1 + p + 1, static_cast<std::size_t>(rest));
        }
        out = lyne1 + rest;
        maxwidth = lyne1 + wwcols + (utf8 ? wwExtra(lyne1, rest) : 0);
    } else {
        // Deliberate: a word longer than the width is cut with no hyphen
        // into lines one longer than the width.
        lyne1[last + 1] = '\n';
        Owrite(lyne1, last + 2);
        out = lyne1;
        maxwidth = lyne1 + wwcols;
    }
}

// Add the Macintosh character c (0x80 to 0xFF) as UTF-8, one column of 2
// or 3 bytes, wrapping the line when it overflows. Returns kCancel when a
// page prompt that this brought on was answered with "q" or "n". The line
// has room for 4 bytes at out: it holds at most the width in columns.
static inline int
wwPutUtf8(unsigned c)
{
    int n = kUtf8.length[c - 0x80];
    std::memcpy(out, kUtf8.bytes[c - 0x80], sizeof kUtf8.bytes[0]);
    out += n;
    maxwidth += n - 1;
    if (out > maxwidth) {
        wwWrap();
        return CheckPage() ? kCancel : kGoOn;
    }
    return kGoOn;
}

// Add one character c (0 to 255) of the paragraph, as wwPutchar does: any
// character, in any state of the line. Returns kCancel when a page prompt
// that this brought on was answered with "q" or "n".
int
wwPutcharSlow(int c)
{
    int repeat = 1;

    c &= 0xFF;
    if (c == '\t' && tab > 0) {
        repeat = tab - static_cast<int>(wwColumn() % tab);
        c = ' ';
    } else if (c == '\r') {
        if (out != lyne1)
            return kGoOn;
        Owrite("\n", 1);
        return CheckPage() ? kCancel : kGoOn;
    } else if (c > 0x7F) {
        if (utf8)
            return wwPutUtf8(static_cast<unsigned>(c));
        for (const char *r = hibitTable[c - 0x80]; *r != '\0'; r++)
            if (wwPutchar(static_cast<unsigned char>(*r)))
                return kCancel;
        return kGoOn;
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
        return kGoOn;
    }
    while (repeat-- > 0) {
        *out++ = static_cast<char>(c);
        if (out > maxwidth) {
            // Deliberate: the spaces still due from a tab are lost here.
            wwWrap();
            return CheckPage() ? kCancel : kGoOn;
        }
    }
    return kGoOn;
}

// End the paragraph: write what is held, if anything, as its last line.
int
wwFlush()
{
    if (out == lyne1)
        return kGoOn;
    *out = '\n';
    Owrite(lyne1, static_cast<int>(out - lyne1) + 1);
    return CheckPage() ? kCancel : kGoOn;
}

// How many more columns the line takes before the next character overflows
// it, plus that one: storing room characters makes it overflow. At least 1.
static inline std::ptrdiff_t
wwRoom(const char *o)
{
    std::ptrdiff_t room = maxwidth - o + 1;
    return room > 1 ? room : 1;
}

// No stop bytes.
static constexpr RunStops kNoStops{};
// With -u, every Macintosh character stands for itself, a column, in the
// characters that wwPutrun translates, and only the line writes its UTF-8.
struct Selves {
    char single[256];
};
static constexpr Selves kSelves = [] {
    Selves s{};
    for (int c = 0x80; c < 256; c++)
        s.single[c] = static_cast<char>(c);
    return s;
}();

// Characters translated at a time by wwPutrun, and the room past them: a
// block of 64 may be stored from kStageSize on, and the copies of a short
// line (kShortLine at most, see wwPutStaged) read past that.
constexpr std::size_t kStageSize = 2048;
constexpr std::size_t kShortLine = 256;
constexpr std::size_t kStageSlack = 64 + kShortLine;

#ifdef __SSE2__
// Copy the 16 bytes at q to d, and return the bits of those that are not
// printable.
static inline unsigned
wwCopyOdd16(char *d, const unsigned char *q)
{
    // As signed bytes, the printable ones are those above 0x1F (0x80 and
    // up are negative) that are not 0x7F.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
    __m128i ok = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)),
                                  _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)));
    return static_cast<unsigned>(_mm_movemask_epi8(ok)) ^ 0xFFFF;
}

// The same for -u, where a Macintosh character but the byte in hs (the one
// that stops a run, or 0x7F for none) stays itself and so counts as
// printable.
static inline unsigned
wwCopyOddUtf8(char *d, const unsigned char *q, __m128i hs)
{
    // The others: 0x00 to 0x1F (those that 0x1F bounds from above, as
    // unsigned bytes), 0x7F, and hs.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
    __m128i odd =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)),
                                  _mm_cmpeq_epi8(v, hs)));
    return static_cast<unsigned>(_mm_movemask_epi8(odd));
}

// wwCopyOdd16, or with u8 wwCopyOddUtf8.
static inline unsigned
wwCopyOdd(char *d, const unsigned char *q, bool u8, __m128i hs)
{
    return u8 ? wwCopyOddUtf8(d, q, hs) : wwCopyOdd16(d, q);
}
#endif

// Copy the 16 bytes at q to d.
static inline void
wwCopy16(char *d, const void *q)
{
#ifdef __SSE2__
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)));
#else
    std::memcpy(d, q, 16);
#endif
}

// Copy nblocks blocks of 16 bytes from q to d, in exactly that many
// copies. The empty statement keeps the compiler from making the loop a
// call of memcpy, whose cost would vary with the length.
static inline void
wwCopyBlocks(char *d, const char *q, std::size_t nblocks)
{
    for (std::size_t b = 0; b < nblocks; b++) {
        wwCopy16(d + 16 * b, q + 16 * b);
        __asm__("" : : : "memory");
    }
}

// Copy the n characters at s to d, each Macintosh character (0x80 to 0xFF)
// as its UTF-8, and return the bytes written. Reads up to kExpandSlack
// bytes past the n at s, and may write as far past the bytes it returns.
constexpr std::size_t kExpandSlack = 64;
static_assert(kLineSize >= kColumnBytes * (kWidest + 1) + 1 + kExpandSlack);
static_assert(kStageSlack >= kExpandSlack);
static inline std::size_t
wwExpand(char *d, const char *s, std::size_t n)
{
    std::size_t i = 0; // characters taken
    std::size_t k = 0; // bytes written

#ifdef __SSE2__
    // 64 at a time: the block is stored, then each Macintosh character in
    // it goes in as UTF-8 over its byte and the 64 characters after it
    // are stored again further on. The bits of the last block past n are
    // cleared.
    for (; i < n; i += 64) {
        std::uint64_t m = 0;
        for (int b = 0; b < 4; b++) {
            __m128i v = _mm_loadu_si128(
                reinterpret_cast<const __m128i *>(s + i + 16 * b));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k + 16 * b), v);
            m |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(v)))
                 << (16 * b);
        }
        if (n - i < 64)
            m &= (std::uint64_t(1) << (n - i)) - 1;
        for (; m != 0; m &= m - 1) {
            std::size_t j = static_cast<std::size_t>(__builtin_ctzll(m));
            unsigned c = static_cast<unsigned char>(s[i + j]);
            std::memcpy(d + k + j, kUtf8.bytes[c - 0x80],
                        sizeof kUtf8.bytes[0]);
            k += kUtf8.length[c - 0x80] - 1u;
            for (int b = 0; b < 4; b++)
                wwCopy16(d + k + j + 1 + 16 * b, s + i + j + 1 + 16 * b);
        }
        k += n - i < 64 ? n - i : 64;
    }
#else
    for (; i < n; i++) {
        unsigned c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            d[k++] = s[i];
        } else {
            std::memcpy(d + k, kUtf8.bytes[c - 0x80], sizeof kUtf8.bytes[0]);
            k += kUtf8.length[c - 0x80];
        }
    }
#endif
    return k;
}

// The bytes of a block at q, already copied to d, whose bits are set in m
// are not printable: put each one-character look-alike (from single, by
// byte) in the place of its byte, in order, up to the first byte that
// needs more (or is a stop). Returns the bits left, from that byte on.
static inline std::uint64_t
wwPatch(const unsigned char *q, char *d, std::uint64_t m,
        const unsigned char *stop, const char *single)
{
    for (; m != 0; m &= m - 1) {
        int j = __builtin_ctzll(m);
        char r = single[q[j]];
        if (r == 0 || stop[q[j]] != kRunOn)
            break;
        d[j] = r;
    }
    return m;
}

#ifdef __SSE2__
// Copy the bytes at q from *i on to d from *k on, 64 and then 16 at a
// time, putting one-character look-alikes (from single) in place, while
// the bytes of a block are printable or have one, and while k stays
// within kStageSize: wwTranslate's fast part. Returns the bits of the
// block that stopped it, 0 when none did, with *i and *k at that block.
// With fast (-u, and one stop byte at most among the Macintosh characters,
// in hs) Macintosh characters but hs count as printable. Inlined for each
// value of fast, which its callers give as a constant.
__attribute__((always_inline)) static inline std::uint64_t
wwScan(const unsigned char *q, std::size_t n, const unsigned char *stop,
       const char *single, bool fast, __m128i hs, char *d, std::size_t *pi,
       std::size_t *pk)
{
    std::size_t i = *pi, k = *pk;
    std::uint64_t m = 0;

    while (n - i >= 64 && k <= kStageSize) {
        m = wwCopyOdd(d + k, q + i, fast, hs) |
            std::uint64_t(wwCopyOdd(d + k + 16, q + i + 16, fast, hs)) << 16 |
            std::uint64_t(wwCopyOdd(d + k + 32, q + i + 32, fast, hs)) << 32 |
            std::uint64_t(wwCopyOdd(d + k + 48, q + i + 48, fast, hs)) << 48;
        if (m != 0 && (m = wwPatch(q + i, d + k, m, stop, single)) != 0)
            break;
        i += 64;
        k += 64;
    }
    while (m == 0 && n - i >= 16 && k <= kStageSize) {
        m = wwCopyOdd(d + k, q + i, fast, hs);
        if (m != 0 && (m = wwPatch(q + i, d + k, m, stop, single)) != 0)
            break;
        i += 16;
        k += 16;
    }
    *pi = i;
    *pk = k;
    return m;
}
#endif

// The places of the tabs among the characters that wwTranslate made, which
// only the line can expand.
constexpr int kMaxTabs = 64;
struct wwTabs {
    std::size_t at[kMaxTabs + 1]; // in order, and last the end
    int n;
};

// Translate the n bytes at q into the characters that they put on a line,
// into d: a printable character is itself, a Macintosh character its
// look-alike (with u8, for -u, itself), other control characters and 0x7F
// are dropped, and a tab stays a tab, its place noted in tabs. Stop at a
// carriage return or a byte that stop marks (which depend on the line or
// on the caller), at the tab after kMaxTabs, or once about kStageSize
// characters are made. With u8, hs is the one Macintosh character that
// stop marks, 0x7F when none is, or -1 when more are. d has room for
// kStageSize + kStageSlack. Sets *made to the characters made and returns
// the bytes taken. With no side effects, it can be run again to learn
// which byte made a given character.
static std::size_t
wwTranslate(const unsigned char *q, std::size_t n, const unsigned char *stop,
            bool u8, [[maybe_unused]] int hs, char *d, std::size_t *made,
            wwTabs *tabs)
{
    const char *single = u8 ? kSelves.single : kHibit.single;
    std::size_t i = 0; // bytes taken
    std::size_t k = 0; // characters made

    for (;;) {
#ifdef __SSE2__
        // Printable bytes and one-character look-alikes (with u8, and one
        // stop byte at most among them, the Macintosh characters), 64 and
        // then 16 at a time; the first byte of any other kind ends the
        // block.
        const __m128i hsv = _mm_set1_epi8(static_cast<char>(hs));
        std::uint64_t m =
            u8 && hs >= 0 ? wwScan(q, n, stop, single, true, hsv, d, &i, &k)
                          : wwScan(q, n, stop, single, false, hsv, d, &i, &k);
        if (m != 0) {
            int j = __builtin_ctzll(m);
            i += static_cast<std::size_t>(j);
            k += static_cast<std::size_t>(j);
        } else
#endif
        {
            for (; i < n && k < kStageSize; i++, k++) {
                unsigned c = q[i];
                if (wwPlain(c))
                    d[k] = static_cast<char>(c);
                else if (single[c] != 0 && stop[c] == kRunOn)
                    d[k] = single[c];
                else
                    break;
            }
            if (i == n || k >= kStageSize)
                break;
        }
        // A byte of another kind, or the end of the stage.
        if (k > kStageSize)
            break;
        unsigned c = q[i];
        if (stop[c] != kRunOn || c == '\r')
            break;
        if (c == '\t') {
            if (tabs->n == kMaxTabs)
                break;
            tabs->at[tabs->n++] = k;
            d[k++] = '\t';
        } else if (c > 0x7F) {
            std::memcpy(d + k, hibitTable[c - 0x80], sizeof hibitTable[0]);
            k += kHibit.length[c - 0x80];
        }
        i++;
    }
    tabs->at[tabs->n] = k;
    *made = k;
    return i;
}

// How many of the bytes at q wwTranslate takes to make the first chars of
// its characters, with u8 as it had: up to and including the byte that
// made the last one.
static std::size_t
wwTaken(const unsigned char *q, std::size_t chars, bool u8)
{
    std::size_t made = 0;
    std::size_t i = 0;

    while (made < chars) {
        unsigned c = q[i++];
        if (wwPlain(c) || c == '\t' || (c > 0x7F && u8))
            made++;
        else if (c > 0x7F)
            made += kHibit.length[c - 0x80];
    }
    return i;
}

// The highest index from lo to hi - 1 of s that holds a space or a tab, or
// -1 when none does.
static inline std::ptrdiff_t
wwLastBlank(const char *s, std::ptrdiff_t lo, std::ptrdiff_t hi)
{
#ifdef __SSE2__
    for (; hi - 16 >= lo; hi -= 16) {
        __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + hi - 16));
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')))));
        if (m != 0)
            return hi - 16 + (31 - __builtin_clz(m));
    }
#endif
    while (--hi >= lo)
        if (s[hi] == ' ' || s[hi] == '\t')
            return hi;
    return -1;
}

// Expand a tab that fits on the line, as wwPutcharSlow would, and return
// true; return false, doing nothing, for one that does not fit or is not
// expanded.
static inline bool
wwTab()
{
    if (tab <= 0)
        return false;
    std::ptrdiff_t repeat = tab - wwColumn() % tab;
    if (repeat >= wwRoom(out) || repeat > 16 || out + 16 > lyne1 + kLineSize)
        return false;
    std::memset(out, ' ', 16);
    out += repeat;
    return true;
}

// Put the k characters at st on the line, as k calls of wwPutchar would:
// printable characters (with u8, for -u, Macintosh characters too, each
// a column, which go on the line in UTF-8), and tabs at the places that
// tabs notes, whose last entry is k. Set *used to how many went: all k,
// or, after a cancel at a page prompt (the result is then kCancel), those
// up to and including the one that wrote the line. st has room to be read
// kShortLine bytes past its characters.
//
// Where the line overflows and its break point lies among the new
// characters, as it mostly does, the line goes straight into the output
// buffer, from the characters held and from st, and only what follows the
// break point is kept. Up to a width of 240, each copy is of a fixed
// number of 16-byte blocks, whatever it holds, so that it costs the same
// every time (with u8, wwExpand copies). Anything else stores the
// characters and lets wwWrap cut.
static int
wwPutStaged(const char *st, std::size_t k, const wwTabs &tabs, bool u8,
            std::size_t *used)
{
    char *o = out;
    std::ptrdiff_t room = wwRoom(o);
    const std::size_t span = static_cast<std::size_t>(wwcols) + 1;
    const bool blocks = span + 15 <= kShortLine && o <= maxwidth;
    const std::size_t nblocks = (span + 15) / 16;
    std::size_t j = 0; // characters used
    int ti = 0;        // the next tab

    for (;;) {
        // Up to the next tab, or the end.
        std::size_t next = tabs.at[ti];
        if (next - j >= static_cast<std::size_t>(room)) {
            // The line overflows with the room-th character.
            const char *seg = st + j;
            std::ptrdiff_t held = o - lyne1;
            std::ptrdiff_t t = blocks ? wwLastBlank(seg, held == 0, room) : -1;
            if (t >= 0) {
                // Write the characters held and those before the break
                // point, and keep those after it. (held is in bytes.)
                std::ptrdiff_t len = held + t;
                std::ptrdiff_t rest = room - t - 1;
                char *d = Oreserve(static_cast<int>(
                    held + kColumnBytes * 16 * nblocks + kExpandSlack));
                if (held <= 16)
                    wwCopy16(d, lyne1);
                else
                    std::memcpy(d, lyne1, static_cast<std::size_t>(held));
                if (u8)
                    len =
                        held + static_cast<std::ptrdiff_t>(wwExpand(
                                   d + held, seg, static_cast<std::size_t>(t)));
                else
                    wwCopyBlocks(d + held, seg, nblocks);
                d[len] = '\n';
                Ocommit(static_cast<int>(len + 1));
                if (u8) {
                    std::size_t b = wwExpand(lyne1, seg + t + 1,
                                             static_cast<std::size_t>(rest));
                    o = lyne1 + b;
                    maxwidth = lyne1 + wwcols + (b - rest);
                } else {
                    if (rest <= 16)
                        wwCopy16(lyne1, seg + t + 1);
                    else
                        std::memcpy(lyne1, seg + t + 1,
                                    static_cast<std::size_t>(rest));
                    o = lyne1 + rest;
                }
            } else {
                if (u8) {
                    std::size_t b =
                        wwExpand(o, seg, static_cast<std::size_t>(room));
                    maxwidth += b - room;
                    out = o + b;
                } else {
                    std::memcpy(o, seg, static_cast<std::size_t>(room));
                    out = o + room;
                }
                wwWrap();
                o = out;
            }
            j += static_cast<std::size_t>(room);
            room = wwRoom(o);
            if (CheckPage()) {
                out = o;
                *used = j;
                return kCancel;
            }
            continue;
        }
        // Fewer than fill the line: they all go on it.
        if (u8) {
            std::size_t b = wwExpand(o, st + j, next - j);
            maxwidth += b - (next - j);
            out = o + b;
        } else {
            if (blocks)
                wwCopyBlocks(o, st + j, nblocks);
            else
                std::memcpy(o, st + j, next - j);
            out = o + (next - j);
        }
        j = next;
        if (j == k)
            break;
        // The tab, which only the line can expand.
        j++;
        ti++;
        if (!wwTab() && wwPutcharSlow('\t')) {
            *used = j;
            return kCancel;
        }
        o = out;
        room = wwRoom(o);
    }
    *used = k;
    return kGoOn;
}

// Add the n characters at p (0 to 255 each) to the paragraph, exactly as n
// calls of wwPutchar would, and set *done to how many were taken. stops
// (none when it is nullptr) marks the bytes that mean more to the caller:
// wwPutrun stops before a kRunStop byte; a kRunEnd byte ends the
// paragraph as wwPutchar of a carriage return, wwFlush and wwInit would.
// Returns kCancel when a page prompt that a line brought on was answered
// with "q" or "n": the characters taken are then those up to and
// including the one that wrote that line. Else returns kGoOn, having taken
// all n or stopped before a stop byte, which the caller takes next.
//
// A batch of bytes is first translated into the printable characters they
// stand for, and tabs (wwTranslate); those are then put on the line a
// line's worth at a time, and the tabs expanded (wwPutStaged). With -u a
// Macintosh character stays itself, a column, through the translation, and
// goes on the line in UTF-8. A carriage return goes through wwPutcharSlow.
int
wwPutrun(const unsigned char *p, std::size_t n, const RunStops *stops,
         std::size_t *done)
{
    const unsigned char *stop = (stops != nullptr ? stops : &kNoStops)->at;
    const bool u8 = utf8;
    std::size_t i = 0; // bytes taken
    char stage[kStageSize + kStageSlack];

    // With -u, the one Macintosh character that stops the run (a picture
    // marker), 0x7F for none, or -1 when there are more.
    int hs = 0x7F;
    for (int c = 0x80; c < 256 && u8 && stops != nullptr; c++)
        if (stop[c] != kRunOn)
            hs = hs == 0x7F ? c : -1;

    while (i < n) {
        std::size_t k, used;
        wwTabs tabs;
        tabs.n = 0;
        std::size_t took =
            wwTranslate(p + i, n - i, stop, u8, hs, stage, &k, &tabs);
        if (wwPutStaged(stage, k, tabs, u8, &used)) {
            *done = i + wwTaken(p + i, used, u8);
            return kCancel;
        }
        i += took;
        if (i == n || stop[p[i]] == kRunStop)
            break;
        unsigned c = p[i];
        if (stop[c] == kRunEnd) {
            i++;
            if (wwPutcharSlow('\r') || wwFlush()) {
                *done = i;
                return kCancel;
            }
            wwInit();
            continue;
        }
        if (c != '\t' && c != '\r')
            continue; // the stage was full
        i++;
        if (c == '\t' && wwTab())
            continue;
        if (wwPutcharSlow(static_cast<int>(c))) {
            *done = i;
            return kCancel;
        }
    }
    *done = i;
    return kGoOn;
}

// Write the n Macintosh characters of a name at mac, as names are shown,
// into dst, which has room for size bytes (at least 1), and end them with
// a NUL: printable ASCII as it is, each character 0x80 to 0xFF as its
// look-alike, or with u8 as itself in UTF-8, and a control character or
// one without a look-alike as "?". Returns the bytes written; a character
// that does not fit whole ends the name there.
int
wwName(const unsigned char *mac, int n, bool u8, char *dst, int size)
{
    int put = 0;
    for (int i = 0; i < n; i++) {
        unsigned c = mac[i];
        const char *s = "?";
        int len = 1;
        char one[2] = {static_cast<char>(c), '\0'};
        if (wwPlain(c)) {
            s = one;
        } else if (c >= 0x80 && u8) {
            s = kUtf8.bytes[c - 0x80];
            len = kUtf8.length[c - 0x80];
        } else if (c >= 0x80 && kHibit.length[c - 0x80] > 0) {
            s = hibitTable[c - 0x80];
            len = kHibit.length[c - 0x80];
        }
        if (put + len >= size)
            break;
        std::memcpy(dst + put, s, static_cast<std::size_t>(len));
        put += len;
    }
    dst[put] = '\0';
    return put;
}

// Read the character of UTF-8 at p, of which n bytes are there, as a
// Macintosh character into *mac. Returns the bytes it took, or 0 when p
// holds no character of Mac OS Roman in UTF-8 (a byte of ASCII is itself).
int
wwFromUtf8(const unsigned char *p, int n, unsigned char *mac)
{
    if (n <= 0)
        return 0;
    if (p[0] < 0x80) {
        *mac = p[0];
        return 1;
    }
    for (int i = 0; i < 128; i++) {
        int len = kUtf8.length[i];
        if (len <= n && std::memcmp(p, kUtf8.bytes[i], len) == 0) {
            *mac = static_cast<unsigned char>(0x80 + i);
            return len;
        }
    }
    return 0;
}
