// The line builder: tab expansion, translation of Macintosh characters
// (to ASCII look-alikes, or with -u to UTF-8), removal of control
// characters and word wrap, a character at a time (wwPutchar) or a run of
// them (wwPutrun), on the vector path that SimdPath gives. Owns lyne1,
// out, maxwidth and the width they hold, and the run entry's last table.
#include "output/output.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if TOVRIK_HAVE_AVX2
#include <immintrin.h>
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

// What wwPutrun makes of each byte value, for one set of stops and one
// setting of -u. one: the one character that the byte puts in the stage,
// or 0 where it puts other than one (a longer or an empty look-alike, a
// control character, which is dropped) or where the run halts. halt:
// kHaltNot, or why the run halts before the byte.
constexpr unsigned char kHaltNot = 0;  // the run goes on
constexpr unsigned char kHaltStop = 1; // a kRunStop byte: the caller's
constexpr unsigned char kHaltSlow = 2; // a carriage return that ends no
                                       // paragraph: wwPutcharSlow's
struct RunTable {
    char one[256];
    unsigned char halt[256];
    int hs; // with -u, the one Macintosh character whose entry is not
            // itself, 0x7F for none, -1 for more (see wwCopyOddUtf8)
};
static RunTable runtable; // the table for runstops (wwTableFor)
static RunStops runstops; // the stops it was made for (wwTableFor)
static bool runu8;        // and the setting of -u (wwTableFor)
static bool runmade;      // runtable is made (wwTableFor)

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

// wwPutrun first translates a batch of bytes into the stage: one byte a
// column, each the character that goes on the line (with -u, a Macintosh
// character itself), a tab as a tab and the end of a paragraph as a
// newline. It makes kStageSize characters at a time; past them a block
// of 64 may be stored, and the copies of a line of up to kShortLine
// columns (see wwCut) and wwExpand read further.
constexpr std::size_t kStageSize = 4096;
constexpr std::size_t kShortLine = 256;
constexpr std::size_t kStageSlack = 64 + 4 * 64 + kShortLine + 64;
// Words of the stage's maps, a bit a character (see wwMarks), for the
// characters made, fewer than kStageSize + kStageOver, and a word after
// them. A block of 64 begun below kStageSize makes at most 5 characters
// a byte, and a byte after it 5.
constexpr std::size_t kStageOver = 5 * 64 + 8;
constexpr std::size_t kStageWords = (kStageSize + kStageOver + 63) / 64 + 1;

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

// The bits of those of the 16 bytes at q that are 0x80 or more.
static inline unsigned
wwHigh16(const char *q)
{
#ifdef __SSE2__
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(q))));
#else
    unsigned m = 0;
    for (int i = 0; i < 16; i++)
        m |= static_cast<unsigned>(static_cast<unsigned char>(q[i]) >> 7) << i;
    return m;
#endif
}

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

// Copy the 64 bytes at q to d, all loaded before any is stored, so that
// the two may overlap with d past q.
static inline void
wwCopy64(char *d, const char *q)
{
#ifdef __SSE2__
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 32));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 48), e);
#else
    std::memmove(d, q, 64);
#endif
}

// Copy nblocks blocks of 16 bytes from q to d, two at a time, so one more
// when nblocks is odd. The empty statement keeps the compiler from making
// the loop a call of memcpy, whose cost would vary with the length.
static inline void
wwCopyBlocks(char *d, const char *q, std::size_t nblocks)
{
    for (std::size_t b = 0; b < nblocks; b += 2) {
        wwCopy16(d + 16 * b, q + 16 * b);
        wwCopy16(d + 16 * b + 16, q + 16 * b + 16);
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

// The table with no stops: printable ASCII and the tab are themselves, a
// Macintosh character its one-character look-alike, or with u8 itself.
static constexpr RunTable
MakeRunTable(bool u8)
{
    RunTable t{};
    for (int c = 0x20; c < 0x7F; c++)
        t.one[c] = static_cast<char>(c);
    t.one[static_cast<unsigned char>('\t')] = '\t';
    for (int c = 0x80; c < 256; c++)
        t.one[c] = u8 ? static_cast<char>(c) : kHibit.single[c];
    t.halt[static_cast<unsigned char>('\r')] = kHaltSlow;
    t.hs = 0x7F;
    return t;
}

static constexpr RunTable kRunAscii = MakeRunTable(false);
static constexpr RunTable kRunUtf8 = MakeRunTable(true);

// The table for stops, and u8 for -u: the one without stops where stops is
// nullptr, else the one made last when it was made for the same, else one
// made now.
static const RunTable *
wwTableFor(const RunStops *stops, bool u8)
{
    const RunTable *base = u8 ? &kRunUtf8 : &kRunAscii;
    if (stops == nullptr)
        return base;
    if (runmade && runu8 == u8 &&
        std::memcmp(runstops.at, stops->at, sizeof stops->at) == 0)
        return &runtable;
    runtable = *base;
    runtable.hs = 0x7F;
    for (int c = 0; c < 256; c++) {
        if (stops->at[c] == kRunOn)
            continue;
        runtable.one[c] = stops->at[c] == kRunEnd ? '\n' : 0;
        runtable.halt[c] = stops->at[c] == kRunEnd ? kHaltNot : kHaltStop;
        if (c > 0x7F)
            runtable.hs = runtable.hs == 0x7F ? c : -1;
    }
    runstops = *stops;
    runu8 = u8;
    runmade = true;
    return &runtable;
}

// Put into the stage d at *k what the byte c, whose entry in t is 0,
// makes there: the look-alike of a Macintosh character that has other
// than one character (with u8, none has), or nothing for a control
// character. Returns false, doing nothing, when the run halts before c.
static inline bool
wwOdd(unsigned c, const RunTable &t, bool u8, char *d, std::size_t *k)
{
    if (t.halt[c] != kHaltNot)
        return false;
    if (c > 0x7F && !u8) {
        std::memcpy(d + *k, hibitTable[c - 0x80], sizeof hibitTable[0]);
        *k += kHibit.length[c - 0x80];
    }
    return true;
}

// Translate the n bytes at q into the stage d, as wwTranslate says, a byte
// at a time: the path that every other one must match.
static std::size_t
wwTranslatePortable(const unsigned char *q, std::size_t n, const RunTable &t,
                    bool u8, char *d, std::size_t *made)
{
    std::size_t i = 0, k = 0;

    for (; i < n && k < kStageSize; i++) {
        unsigned c = q[i];
        if (t.one[c] != 0)
            d[k++] = t.one[c];
        else if (!wwOdd(c, t, u8, d, &k))
            break;
    }
    *made = k;
    return i;
}

// Set the bits of the first k characters of the stage st in blank (the
// spaces and tabs, the break points) and in stopmap (the ends of paragraphs,
// and the tabs where tabs says they are expanded: where wwCut must look),
// a word of 64 characters at a time. The bits past k are clear.
static void
wwMarksPortable(const char *st, std::size_t k, bool tabs, std::uint64_t *blank,
                std::uint64_t *stopmap)
{
    for (std::size_t w = 0; 64 * w < k; w++) {
        std::uint64_t b = 0, s = 0;
        for (int j = 0; j < 64; j++) {
            char c = st[64 * w + static_cast<std::size_t>(j)];
            b |= std::uint64_t(c == ' ' || c == '\t') << j;
            s |= std::uint64_t(c == '\n' || (tabs && c == '\t')) << j;
        }
        blank[w] = b;
        stopmap[w] = s;
    }
}

#ifdef __SSE2__
// The bytes of a block at q, already copied to d, whose bits are set in m
// are not printable: put the entry in t of each in place of it, in order,
// up to the first whose entry is 0. Returns the bits left, from that byte
// on.
static inline std::uint64_t
wwPatch(const unsigned char *q, char *d, std::uint64_t m, const RunTable &t)
{
    for (; m != 0; m &= m - 1) {
        int j = __builtin_ctzll(m);
        char r = t.one[q[j]];
        if (r == 0)
            break;
        d[j] = r;
    }
    return m;
}

// wwTranslate with SSE2: bytes are copied 64 and then 16 at a time, and
// those that are not printable patched (wwPatch); with u8, when no more
// than one Macintosh character (t.hs) has an entry other than itself, the
// others count as printable.
static std::size_t
wwTranslateSse2(const unsigned char *q, std::size_t n, const RunTable &t,
                bool u8, char *d, std::size_t *made)
{
    const bool fast = u8 && t.hs >= 0;
    const __m128i hs = _mm_set1_epi8(static_cast<char>(t.hs));
    std::size_t i = 0, k = 0;

    for (;;) {
        std::uint64_t m = 0;
        while (n - i >= 64 && k < kStageSize) {
            m = wwCopyOdd(d + k, q + i, fast, hs) |
                std::uint64_t(wwCopyOdd(d + k + 16, q + i + 16, fast, hs))
                    << 16 |
                std::uint64_t(wwCopyOdd(d + k + 32, q + i + 32, fast, hs))
                    << 32 |
                std::uint64_t(wwCopyOdd(d + k + 48, q + i + 48, fast, hs))
                    << 48;
            if (m != 0 && (m = wwPatch(q + i, d + k, m, t)) != 0)
                break;
            i += 64;
            k += 64;
        }
        while (m == 0 && n - i >= 16 && k < kStageSize) {
            m = wwCopyOdd(d + k, q + i, fast, hs);
            if (m != 0 && (m = wwPatch(q + i, d + k, m, t)) != 0)
                break;
            i += 16;
            k += 16;
        }
        if (m != 0) {
            int j = __builtin_ctzll(m);
            i += static_cast<std::size_t>(j);
            k += static_cast<std::size_t>(j);
        } else {
            for (; i < n && k < kStageSize && t.one[q[i]] != 0; i++)
                d[k++] = t.one[q[i]];
            if (i == n || k >= kStageSize)
                break;
        }
        if (!wwOdd(q[i], t, u8, d, &k))
            break;
        i++;
    }
    *made = k;
    return i;
}

// wwMarks with SSE2, 16 characters at a time.
static void
wwMarksSse2(const char *st, std::size_t k, bool tabs, std::uint64_t *blank,
            std::uint64_t *stopmap)
{
    const __m128i sp = _mm_set1_epi8(' ');
    const __m128i tb = _mm_set1_epi8('\t');
    const __m128i nl = _mm_set1_epi8('\n');
    const __m128i tabon = _mm_set1_epi8(tabs ? -1 : 0);

    for (std::size_t w = 0; 64 * w < k; w++) {
        std::uint64_t b = 0, s = 0;
        for (int j = 0; j < 4; j++) {
            __m128i v = _mm_loadu_si128(
                reinterpret_cast<const __m128i *>(st + 64 * w + 16 * j));
            __m128i t = _mm_cmpeq_epi8(v, tb);
            std::uint64_t bj = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, sp), t)));
            std::uint64_t sj = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, nl), _mm_and_si128(t, tabon))));
            b |= bj << (16 * j);
            s |= sj << (16 * j);
        }
        blank[w] = b;
        stopmap[w] = s;
    }
}
#endif

#if TOVRIK_HAVE_AVX2
// The entries of t for the 16 bytes from c on, in both halves of a
// register, as _mm256_shuffle_epi8 looks them up.
TOVRIK_AVX2 static inline __m256i
wwRow(const RunTable &t, int c)
{
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.one + c)));
}

// The entries in t of the 32 bytes of v at once. The tables of the bytes
// 0x00 to 0x1F and 0x80 to 0xFF are looked up by their low four bits, in
// each row of 16 (rows), and the row picked by bits 4 to 6 (a shift puts
// each in the top bit, which a blend looks at); 0x20 to 0x7E are
// themselves, 0x7F has none.
TOVRIK_AVX2 static inline __m256i
wwLookup(__m256i v, const __m256i *rows)
{
    const __m256i x = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
    const __m256i b4 = _mm256_slli_epi16(v, 3);
    const __m256i b5 = _mm256_slli_epi16(v, 2);
    const __m256i b6 = _mm256_slli_epi16(v, 1);
    __m256i r0 = _mm256_blendv_epi8(_mm256_shuffle_epi8(rows[2], x),
                                    _mm256_shuffle_epi8(rows[3], x), b4);
    __m256i r1 = _mm256_blendv_epi8(_mm256_shuffle_epi8(rows[4], x),
                                    _mm256_shuffle_epi8(rows[5], x), b4);
    __m256i r2 = _mm256_blendv_epi8(_mm256_shuffle_epi8(rows[6], x),
                                    _mm256_shuffle_epi8(rows[7], x), b4);
    __m256i r3 = _mm256_blendv_epi8(_mm256_shuffle_epi8(rows[8], x),
                                    _mm256_shuffle_epi8(rows[9], x), b4);
    __m256i hi = _mm256_blendv_epi8(_mm256_blendv_epi8(r0, r1, b5),
                                    _mm256_blendv_epi8(r2, r3, b5), b6);
    __m256i ctl = _mm256_blendv_epi8(_mm256_shuffle_epi8(rows[0], x),
                                     _mm256_shuffle_epi8(rows[1], x), b4);
    // Below 0x20 as signed bytes: the controls, and (picked apart below by
    // the top bit) the Macintosh characters.
    __m256i low = _mm256_blendv_epi8(
        v, ctl, _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v));
    low =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)), low);
    return _mm256_blendv_epi8(low, hi, v);
}

// The entries in t of the 32 bytes of v, as wwLookup gives them, where
// every Macintosh character but hs is itself (with -u): only the control
// characters are looked up, and hs is given its entry, hsone.
TOVRIK_AVX2 static inline __m256i
wwLookupSelves(__m256i v, const __m256i *rows, __m256i hs, __m256i hsone)
{
    const __m256i x = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
    __m256i ctl = _mm256_blendv_epi8(_mm256_shuffle_epi8(rows[0], x),
                                     _mm256_shuffle_epi8(rows[1], x),
                                     _mm256_slli_epi16(v, 3));
    // Below 0x20 as unsigned bytes: the controls.
    __m256i low = _mm256_blendv_epi8(
        v, ctl,
        _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v));
    low =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)), low);
    return _mm256_blendv_epi8(low, hsone, _mm256_cmpeq_epi8(v, hs));
}

// The bits of the printable bytes of v, 0x20 to 0x7E.
TOVRIK_AVX2 static inline unsigned
wwPlain32(__m256i v)
{
    __m256i ok =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)),
                            _mm256_cmpgt_epi8(v, _mm256_set1_epi8(0x1F)));
    return static_cast<unsigned>(_mm256_movemask_epi8(ok));
}

// The bits of the bytes of r that are 0.
TOVRIK_AVX2 static inline std::uint64_t
wwZeros32(__m256i r)
{
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(r, _mm256_setzero_si256())));
}

// wwTranslate with AVX2: 64 bytes at a time, copied where all are
// printable, else each looked up in t at once (wwLookup); then 32.
TOVRIK_AVX2 static std::size_t
wwTranslateAvx2(const unsigned char *q, std::size_t n, const RunTable &t,
                bool u8, char *d, std::size_t *made)
{
    const __m256i rows[10] = {wwRow(t, 0x00), wwRow(t, 0x10), wwRow(t, 0x80),
                              wwRow(t, 0x90), wwRow(t, 0xA0), wwRow(t, 0xB0),
                              wwRow(t, 0xC0), wwRow(t, 0xD0), wwRow(t, 0xE0),
                              wwRow(t, 0xF0)};
    std::size_t i = 0, k = 0;
    std::size_t from = 0; // bytes from here on each made one character
    // A block as looked up, and zeros that may be read past it.
    alignas(32) char tb[128] = {};
    // With -u and one Macintosh character at most that is not itself
    // (t.hs), every other is, and needs no look-up.
    const bool selves = u8 && t.hs >= 0;
    const __m256i hs = _mm256_set1_epi8(static_cast<char>(t.hs));
    const __m256i hsone =
        _mm256_set1_epi8(t.one[static_cast<unsigned char>(t.hs)]);

    for (;;) {
        std::uint64_t z = 0; // the bytes with no entry, in the last block
        while (n - i >= 64 && k < kStageSize) {
            __m256i a =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + i));
            __m256i b = _mm256_loadu_si256(
                reinterpret_cast<const __m256i *>(q + i + 32));
            if (selves) {
                a = wwLookupSelves(a, rows, hs, hsone);
                b = wwLookupSelves(b, rows, hs, hsone);
                z = wwZeros32(a) | wwZeros32(b) << 32;
            } else if ((wwPlain32(a) & wwPlain32(b)) != 0xFFFFFFFFu) {
                a = wwLookup(a, rows);
                b = wwLookup(b, rows);
                z = wwZeros32(a) | wwZeros32(b) << 32;
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k + 32), b);
            if (z != 0) {
                // Each byte with no entry, in order: its look-alike in its
                // place (or nothing), and the rest of the block stored
                // again behind it, from a copy. The run halts at a byte
                // that halts it.
                _mm256_store_si256(reinterpret_cast<__m256i *>(tb), a);
                _mm256_store_si256(reinterpret_cast<__m256i *>(tb + 32), b);
                std::ptrdiff_t shift = 0; // characters made less the bytes
                for (; z != 0; z &= z - 1) {
                    std::size_t j =
                        static_cast<std::size_t>(__builtin_ctzll(z));
                    unsigned c = q[i + j];
                    char *o = d + k + shift + j;
                    if (t.halt[c] != kHaltNot) {
                        *made = static_cast<std::size_t>(o - d);
                        return i + j;
                    }
                    std::ptrdiff_t len = 0;
                    if (c > 0x7F && !u8) {
                        std::memcpy(o, hibitTable[c - 0x80],
                                    sizeof hibitTable[0]);
                        len = kHibit.length[c - 0x80];
                    }
                    shift += len - 1;
                    o += len;
                    _mm256_storeu_si256(
                        reinterpret_cast<__m256i *>(o),
                        _mm256_loadu_si256(
                            reinterpret_cast<const __m256i *>(tb + j + 1)));
                    _mm256_storeu_si256(
                        reinterpret_cast<__m256i *>(o + 32),
                        _mm256_loadu_si256(
                            reinterpret_cast<const __m256i *>(tb + j + 33)));
                }
                i += 64;
                k = static_cast<std::size_t>(
                    static_cast<std::ptrdiff_t>(k + 64) + shift);
                from = i;
                continue;
            }
            i += 64;
            k += 64;
        }
        if (z == 0 && n - i >= 32 && k < kStageSize) {
            __m256i a = wwLookup(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + i)),
                rows);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k), a);
            z = wwZeros32(a);
            if (z == 0) {
                i += 32;
                k += 32;
            }
        }
        if (z == 0 && i < n && n - i < 32 && n >= 32 && n - 32 >= from &&
            k < kStageSize) {
            // The last 32 bytes, of which those before i are made again
            // as they were, each one character since from.
            std::size_t back = i - (n - 32);
            __m256i a =
                wwLookup(_mm256_loadu_si256(
                             reinterpret_cast<const __m256i *>(q + n - 32)),
                         rows);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k - back), a);
            z = wwZeros32(a) >> back;
            if (z == 0) {
                k += n - i;
                i = n;
            }
        }
        if (z != 0) {
            int j = __builtin_ctzll(z);
            i += static_cast<std::size_t>(j);
            k += static_cast<std::size_t>(j);
        } else {
            for (; i < n && k < kStageSize && t.one[q[i]] != 0; i++)
                d[k++] = t.one[q[i]];
            if (i == n || k >= kStageSize)
                break;
        }
        if (!wwOdd(q[i], t, u8, d, &k))
            break;
        from = ++i;
    }
    *made = k;
    return i;
}

// wwMarks with AVX2, 32 characters at a time.
TOVRIK_AVX2 static void
wwMarksAvx2(const char *st, std::size_t k, bool tabs, std::uint64_t *blank,
            std::uint64_t *stopmap)
{
    const __m256i sp = _mm256_set1_epi8(' ');
    const __m256i tb = _mm256_set1_epi8('\t');
    const __m256i nl = _mm256_set1_epi8('\n');
    const __m256i tabon = _mm256_set1_epi8(tabs ? -1 : 0);

    for (std::size_t w = 0; 64 * w < k; w++) {
        __m256i v0 =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(st + 64 * w));
        __m256i v1 = _mm256_loadu_si256(
            reinterpret_cast<const __m256i *>(st + 64 * w + 32));
        __m256i t0 = _mm256_cmpeq_epi8(v0, tb);
        __m256i t1 = _mm256_cmpeq_epi8(v1, tb);
        std::uint64_t b0 = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v0, sp), t0)));
        std::uint64_t b1 = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v1, sp), t1)));
        std::uint64_t s0 =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(
                _mm256_cmpeq_epi8(v0, nl), _mm256_and_si256(t0, tabon))));
        std::uint64_t s1 =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(
                _mm256_cmpeq_epi8(v1, nl), _mm256_and_si256(t1, tabon))));
        blank[w] = b0 | b1 << 32;
        stopmap[w] = s0 | s1 << 32;
    }
}
#endif

// Translate the n bytes at q into the characters they put on a line, into
// the stage d, by the entries of t (see RunTable), on the given path:
// printable bytes and one-character look-alikes as they are, longer
// look-alikes in full, control characters dropped, tabs and paragraph
// ends as themselves. Stops before a byte at which the run halts, or once
// kStageSize characters or more are made. d has room for kStageSize +
// kStageSlack. Sets *made to the characters made and returns the bytes
// taken.
static std::size_t
wwTranslate(int path, const unsigned char *q, std::size_t n, const RunTable &t,
            bool u8, char *d, std::size_t *made)
{
#if TOVRIK_HAVE_AVX2
    if (path == kSimdAvx2)
        return wwTranslateAvx2(q, n, t, u8, d, made);
#endif
#ifdef __SSE2__
    if (path >= kSimdSse2)
        return wwTranslateSse2(q, n, t, u8, d, made);
#endif
    (void)path;
    return wwTranslatePortable(q, n, t, u8, d, made);
}

// Map the first k characters of the stage st (see wwMarksPortable), on
// the given path.
static void
wwMarks(int path, const char *st, std::size_t k, bool tabs,
        std::uint64_t *blank, std::uint64_t *stopmap)
{
#if TOVRIK_HAVE_AVX2
    if (path == kSimdAvx2)
        wwMarksAvx2(st, k, tabs, blank, stopmap);
    else
#endif
#ifdef __SSE2__
        if (path >= kSimdSse2)
        wwMarksSse2(st, k, tabs, blank, stopmap);
    else
#endif
        wwMarksPortable(st, k, tabs, blank, stopmap);
    (void)path;
    if (k % 64 != 0) {
        std::uint64_t keep = (std::uint64_t(1) << (k % 64)) - 1;
        blank[k / 64] &= keep;
        stopmap[k / 64] &= keep;
    }
    // The word after the last, which wwWindow may read.
    blank[(k + 63) / 64] = 0;
    stopmap[(k + 63) / 64] = 0;
}

// How many of the bytes at q wwTranslate takes to make the first chars of
// its characters, by the table t and u8 that it had: up to and including
// the byte that made the last one.
static std::size_t
wwTaken(const unsigned char *q, std::size_t chars, const RunTable &t, bool u8)
{
    std::size_t made = 0;
    std::size_t i = 0;

    while (made < chars) {
        unsigned c = q[i++];
        if (t.one[c] != 0)
            made++;
        else if (c > 0x7F && !u8)
            made += kHibit.length[c - 0x80];
    }
    return i;
}

// The 64 bits of bits from a on.
static inline std::uint64_t
wwWindow(const std::uint64_t *bits, std::size_t a)
{
    std::size_t w = a / 64, sh = a % 64;
    // Two shifts, so that none is by 64 when sh is 0.
    return bits[w] >> sh | (bits[w + 1] << 1) << (63 - sh);
}

// No bit set.
constexpr std::size_t kNone = ~std::size_t(0);

// The first bit set in bits from a on, up to k, where the bits end, or
// kNone when none is.
static inline std::size_t
wwNext(const std::uint64_t *bits, std::size_t a, std::size_t k)
{
    std::size_t w = a / 64;
    std::uint64_t m = bits[w] & (~std::uint64_t(0) << (a % 64));
    while (m == 0) {
        if (64 * ++w >= k)
            return kNone;
        m = bits[w];
    }
    return 64 * w + static_cast<std::size_t>(__builtin_ctzll(m));
}

// The last bit set in bits from a to b - 1, or -1 when none is; looked at
// 64 bits at a time, from the end.
static inline std::ptrdiff_t
wwLast(const std::uint64_t *bits, std::size_t a, std::size_t b)
{
    while (b > a) {
        // From 1 to 64 bits, without a branch.
        std::size_t span = b - a;
        std::size_t n = span < 64 ? span : 64;
        std::size_t from = b - n;
        std::uint64_t m =
            wwWindow(bits, from) & (~std::uint64_t(0) >> (64 - n));
        if (m != 0)
            return static_cast<std::ptrdiff_t>(
                from + 63 - static_cast<std::size_t>(__builtin_clzll(m)));
        b = from;
    }
    return -1;
}

// Where wwCut writes the lines of up to kShortLine columns: room reserved
// at the end of the pending output (Oreserve), and how many lines may go
// there before the next must go through CheckPage, and how far they may
// reach before the output limit is passed (see CheckPageFree, Oroom).
struct wwSink {
    char *base;         // the room's start; nullptr: none reserved
    char *d;            // where the next line goes
    char *stop;         // past it, a line is more than the room holds, or
                        // passes the output limit
    std::ptrdiff_t lim; // a line that ends past base + lim passes the limit
    int free;           // the lines that could go unchecked at the start
    int left;           // those that still may: free less those written
};
// Room reserved at a time, and the most that one line takes there, with
// what its copies may write past it.
constexpr int kSinkRoom = 16 * 1024;
constexpr std::ptrdiff_t kSinkLine = kColumnBytes * (kShortLine + 1) + 1 + 64;

// Hand on the lines in the room, as written and counted, and reserve none.
static void
wwSinkClose(wwSink *o)
{
    if (o->base != nullptr) {
        Ocommit(static_cast<int>(o->d - o->base));
        CheckPages(o->free - o->left);
    }
    o->base = o->d = o->stop = nullptr;
    o->free = o->left = 0;
}

// Hand on the lines in the room, and reserve room for more at the end of
// the pending output.
static void
wwSinkOpen(wwSink *o)
{
    wwSinkClose(o);
    o->base = o->d = Oreserve(kSinkRoom);
    // A limit beyond the room cannot be passed in it.
    std::int64_t room = Oroom();
    o->lim = room < kSinkRoom ? static_cast<std::ptrdiff_t>(room) : kSinkRoom;
    std::ptrdiff_t upto =
        o->lim < kSinkRoom - kSinkLine ? o->lim : kSinkRoom - kSinkLine;
    o->stop = o->base + (upto > 0 ? upto : 0);
    o->free = o->left = CheckPageFree();
}

// The line just written into the room, and counted, has ended past its
// stop, or is one more than may go unchecked. Returns kCancel when a page
// prompt was answered with "q" or "n", or the output limit was passed;
// reserves room again otherwise.
static int
wwSinkCheck(wwSink *o)
{
    if (o->left >= 0 && o->d - o->base <= o->lim) {
        // Only the room is used up.
        wwSinkOpen(o);
        return kGoOn;
    }
    // The line goes through CheckPage, after those before it.
    o->left++;
    wwSinkClose(o);
    if (CheckPage())
        return kCancel;
    wwSinkOpen(o);
    return kGoOn;
}

// Write a line into the room: the characters held in lyne1 (heldb bytes),
// the len characters at seg (with u8 in UTF-8; else copied in nblocks
// blocks of 16), spaces blanks, and a newline. Count it, and when it is
// one that CheckPage must see, hand on what the room holds and call it.
// Returns kCancel when a page prompt was answered with "q" or "n", or the
// output limit was passed.
static inline int
wwSinkLine(wwSink *o, const char *seg, std::size_t len, std::size_t heldb,
           std::size_t spaces, bool u8, std::size_t nblocks)
{
    char *d = o->d;
    if (heldb != 0) {
        // Without u8, heldb is at most the width.
        if (u8)
            std::memcpy(d, lyne1, heldb);
        else
            wwCopyBlocks(d, lyne1, nblocks);
        d += heldb;
    }
    if (u8) {
        d += wwExpand(d, seg, len);
    } else {
        wwCopyBlocks(d, seg, nblocks);
        d += len;
    }
    if (spaces != 0) {
        std::memset(d, ' ', spaces);
        d += spaces;
    }
    *d++ = '\n';
    o->d = d;
    if (--o->left >= 0 && d <= o->stop)
        return kGoOn;
    return wwSinkCheck(o);
}

// The same for a line of more than kShortLine columns, which is built in
// lyne1 behind what it holds and written from there.
static int
wwWideLine(wwSink *o, const char *seg, std::size_t len, std::size_t heldb,
           std::size_t spaces, bool u8)
{
    wwSinkClose(o);
    char *d = lyne1 + heldb;
    if (u8) {
        d += wwExpand(d, seg, len);
    } else {
        std::memcpy(d, seg, len);
        d += len;
    }
    std::memset(d, ' ', spaces);
    d += spaces;
    *d++ = '\n';
    Owrite(lyne1, static_cast<int>(d - lyne1));
    int cancel = CheckPage() ? kCancel : kGoOn;
    wwSinkOpen(o);
    return cancel;
}

// Add the len characters at seg to those held in lyne1, held columns in
// heldb bytes (with u8, in UTF-8). Without u8, copied in nblocks blocks of
// 16, or with none, as many as there are; len is then at most 16 times
// nblocks.
static inline void
wwHold(const char *seg, std::size_t len, bool u8, std::size_t nblocks,
       std::size_t *held, std::size_t *heldb)
{
    if (u8) {
        *heldb += wwExpand(lyne1 + *heldb, seg, len);
    } else {
        if (nblocks != 0)
            wwCopyBlocks(lyne1 + *heldb, seg, nblocks);
        else
            std::memcpy(lyne1 + *heldb, seg, len);
        *heldb += len;
    }
    *held += len;
}

// Put the k characters of the stage st on lines, as k calls of wwPutchar
// would (and for each newline, the end of a paragraph: wwPutchar of a
// carriage return, wwFlush and wwInit), after those that lyne1 holds. blank
// and stopmap are the stage's maps (wwMarks). What is left of the last line
// is held in lyne1. Sets *used to the characters taken: all k, or, after a
// cancel (the result is then kCancel), those up to and including the one
// that wrote the line.
//
// A line is cut from the stage at once: the next tab or paragraph end is
// known (stopmap), and unless it lies within the line's reach, its last blank
// is found in the map; the line is written straight into the output
// buffer (wwSinkLine) from the characters held, if any, and the stage,
// with copies of a fixed number of 16-byte blocks (with u8, wwExpand). A
// tab that fits is held with the line so far; a line with characters held
// and no blank among the new ones goes to wwWrap, which looks among the
// held ones too.
static int
wwCut(const char *st, std::size_t k, const std::uint64_t *blank,
      const std::uint64_t *stopmap, bool u8, std::size_t *used)
{
    std::size_t w = static_cast<std::size_t>(wwcols);
    std::ptrdiff_t col = wwColumn();
    std::size_t held = col > 0 ? static_cast<std::size_t>(col) : 0;
    std::size_t heldb = static_cast<std::size_t>(out - lyne1);
    std::size_t s = 0;                  // where the line goes on in st
    std::size_t q = wwNext(stopmap, 0, k); // the next tab or paragraph end
    // Blocks of 16 that hold a line and the character past it; 0 for a
    // line wider than kShortLine.
    std::size_t nblocks = w <= kShortLine ? (w + 16) / 16 : 0;
    wwSink o{};
    wwSinkOpen(&o);

    for (;;) {
        // The line overflows with the character at e - 1.
        std::size_t room = held <= w ? w + 1 - held : 1;
        std::size_t e = s + room;
        std::size_t len, spaces = 0, next, took;
        bool para = false; // the line ends the paragraph
        if (q < e) {
            len = q - s;
            para = st[q] == '\n';
            if (!para) {
                std::size_t at = held + len;
                std::size_t stop = static_cast<std::size_t>(tab);
                std::size_t repeat = stop - at % stop;
                if (at + repeat <= w) {
                    // It fits: held with the line so far.
                    wwHold(st + s, len, u8, nblocks, &held, &heldb);
                    if (repeat <= 16)
                        std::memcpy(lyne1 + heldb, "                ", 16);
                    else
                        std::memset(lyne1 + heldb, ' ', repeat);
                    held += repeat;
                    heldb += repeat;
                    s = q + 1;
                    q = wwNext(stopmap, s, k);
                    continue;
                }
                // Deliberate: a tab that overflows the line fills it with
                // blanks up to the width, where it breaks (at a width of
                // 0, the one blank that overflows it); the rest of its
                // blanks are lost.
                spaces = w > 0 ? w - at : 1;
            }
            next = took = q + 1;
            q = wwNext(stopmap, next, k);
        } else if (e > k) {
            // The characters end before the line is full.
            wwHold(st + s, k - s, u8, nblocks, &held, &heldb);
            break;
        } else {
            took = e;
            std::ptrdiff_t t = wwLast(blank, s + (held == 0), e);
            if (t >= 0) {
                len = static_cast<std::size_t>(t) - s;
                next = static_cast<std::size_t>(t) + 1;
            } else if (held == 0) {
                // Deliberate: a word longer than the width is cut with no
                // hyphen into lines one longer than the width.
                len = e - s;
                next = e;
            } else {
                // The break point may lie among the characters held.
                wwSinkClose(&o);
                wwHold(st + s, e - s, u8, nblocks, &held, &heldb);
                out = lyne1 + heldb;
                maxwidth = lyne1 + w + (heldb - held);
                wwWrap();
                heldb = static_cast<std::size_t>(out - lyne1);
                held = static_cast<std::size_t>(wwColumn());
                s = e;
                if (CheckPage()) {
                    *used = took;
                    return kCancel;
                }
                wwSinkOpen(&o);
                continue;
            }
        }
        int cancel =
            nblocks == 0
                ? wwWideLine(&o, st + s, len, heldb, spaces, u8)
                : wwSinkLine(&o, st + s, len, heldb, spaces, u8, nblocks);
        held = heldb = 0;
        s = next;
        if (cancel) {
            // What follows the break point stays held, as it would.
            wwSinkClose(&o);
            wwHold(st + s, took - s, u8, nblocks, &held, &heldb);
            out = lyne1 + heldb;
            maxwidth = lyne1 + w + (heldb - held);
            *used = took;
            return kCancel;
        }
        if (para) {
            // The end of a paragraph: the next begins at the width set now.
            wwInit();
            w = static_cast<std::size_t>(wwcols);
            nblocks = w <= kShortLine ? (w + 16) / 16 : 0;
        }
    }
    wwSinkClose(&o);
    out = lyne1 + heldb;
    maxwidth = lyne1 + w + (heldb - held);
    *used = k;
    return kGoOn;
}

// With -u, where the characters of the stage lie in its UTF-8 (see
// wwExpandStage): for each word of 64 characters, the bits of those that
// take two bytes or more (more) and three (three), and the bytes beyond
// one a character in the words before it (before).
struct wwBytes {
    std::uint64_t more[kStageWords];
    std::uint64_t three[kStageWords];
    std::uint32_t before[kStageWords];
};

// The byte at which the stage's character x begins in its UTF-8.
static inline std::size_t
wwAt(const wwBytes &b, std::size_t x)
{
    std::size_t w = x / 64;
    std::uint64_t below = (std::uint64_t(1) << (x % 64)) - 1;
    return x + b.before[w] +
           static_cast<std::size_t>(__builtin_popcountll(b.more[w] & below) +
                                    __builtin_popcountll(b.three[w] & below));
}

// Room for the stage in UTF-8, with what is written past it, and what the
// copies of a line read past it.
constexpr std::size_t kStageUtf8 =
    kColumnBytes * (kStageSize + kStageOver) + 128 + 16 * 20;

// Write the k characters of the stage st to u in UTF-8, as wwExpand does,
// 64 at a time, and map in b where each begins.
static void
wwExpandStage(char *u, const char *st, std::size_t k, wwBytes *b)
{
    std::size_t extra = 0; // bytes beyond one a character so far
    std::size_t w = 0;

    for (; 64 * w < k; w++) {
        const char *s = st + 64 * w;
        char *o = u + 64 * w + extra; // where s[0] goes
        wwCopy64(o, s);
        std::uint64_t m = wwHigh16(s) | std::uint64_t(wwHigh16(s + 16)) << 16 |
                          std::uint64_t(wwHigh16(s + 32)) << 32 |
                          std::uint64_t(wwHigh16(s + 48)) << 48;
        if (k - 64 * w < 64)
            m &= (std::uint64_t(1) << (k - 64 * w)) - 1;
        b->before[w] = static_cast<std::uint32_t>(extra);
        b->more[w] = m;
        std::uint64_t three = 0;
        for (; m != 0; m &= m - 1) {
            std::size_t j = static_cast<std::size_t>(__builtin_ctzll(m));
            unsigned c = static_cast<unsigned char>(s[j]);
            std::memcpy(o + j, kUtf8.bytes[c - 0x80], sizeof kUtf8.bytes[0]);
            std::size_t more = kUtf8.length[c - 0x80] - 1u;
            three |= std::uint64_t(more == 2) << j;
            o += more;
            extra += more;
            wwCopy64(o + j + 1, s + j + 1);
        }
        b->three[w] = three;
    }
    // The word after the last, which wwAt may look at.
    b->before[w] = static_cast<std::uint32_t>(extra);
    b->more[w] = b->three[w] = 0;
}

// Copy need bytes, at least, from s to d: nblocks blocks of 16 (see
// wwCopyBlocks), and with u8 the rest when there are more (without, there
// never are).
static inline void
wwCopyLine(char *d, const char *s, std::size_t need, std::size_t nblocks,
           bool u8)
{
    wwCopyBlocks(d, s, nblocks);
    if (u8 && need > 16 * nblocks)
        std::memcpy(d + 16 * nblocks, s + 16 * nblocks, need - 16 * nblocks);
}

// Put the k characters of the stage st on lines as wwCut does, for a width
// of at most kShortLine that the paragraph began with and that width
// still gives: each line is built in place in the room reserved at the
// end of the output, one copy of a fixed number of 16-byte blocks for
// each line, tab or paragraph end, from the stage or with u8 (-u) from
// its UTF-8, u, where b maps where each character lies. A line's break
// point is found in the map blank, or is the last blank of a tab in it,
// or the last among the characters that lyne1 held; the newline goes in
// its place, and what follows it, already in the room, begins the next
// line. What is left of the last line is held in lyne1 again. Inlined
// for each value of u8, which its callers give as a constant.
__attribute__((always_inline)) static inline int
wwPlace(const char *st, std::size_t k, const std::uint64_t *blank,
        const std::uint64_t *stopmap, bool u8, const char *u, const wwBytes *b,
        std::size_t *used)
{
    const std::size_t w = static_cast<std::size_t>(wwcols);
    // Blocks of 16 that hold a line and the character past it (and with
    // u8 that many more bytes as most lines take).
    const std::size_t nblocks = (w + 16 + (u8 ? 32 : 0)) / 16;
    const char *src = u8 ? u : st;
    std::ptrdiff_t col = wwColumn();
    const std::size_t held = col > 0 ? static_cast<std::size_t>(col) : 0;
    const std::size_t heldb = static_cast<std::size_t>(out - lyne1);
    wwSink o{};
    wwSinkOpen(&o);
    char *ls = o.base;                  // the line's start in the room
    std::size_t lc = held;              // its columns
    std::size_t lb = heldb;             // and bytes
    std::size_t c = 0;                  // the next character to place
    std::size_t from = 0;               // where it lies in src
    std::size_t lo = held > 0 ? 0 : 1;  // no break point before it in st
    std::size_t q = wwNext(stopmap, 0, k); // the next tab or paragraph end
    // The break point when there is none in st from lo on: the last blank
    // of a tab, or of those held, and its column; nullptr for none.
    char *mark = nullptr;
    std::size_t markcol = 0;
    // Without u8, the characters held are at most the width.
    if (u8)
        std::memcpy(ls, lyne1, heldb);
    else
        wwCopyBlocks(ls, lyne1, nblocks);
    if (heldb > 0) {
        int p = wwBreakPoint(static_cast<int>(heldb) - 1);
        if (p >= 1) {
            mark = ls + p;
            markcol =
                static_cast<std::size_t>(p - (u8 ? wwExtra(lyne1, p) : 0));
        }
    }

    for (;;) {
        // The line overflows with the character at e - 1.
        std::size_t e = c + (w + 1 - lc);
        char *d = ls + lb; // where the character at c goes
        std::size_t took;  // the characters taken with the line
        if (q < e) {
            std::size_t qb = u8 ? wwAt(*b, q) : q;
            wwCopyLine(d, src + from, qb - from + 1, nblocks, u8);
            char *at = d + (qb - from);
            took = q + 1;
            if (st[q] == '\n') {
                // The paragraph's last line, ended by its newline.
                ls = at + 1;
            } else {
                std::size_t col = lc + (q - c);
                std::size_t stop = static_cast<std::size_t>(tab);
                std::size_t repeat = stop - col % stop;
                if (col + repeat <= w) {
                    // It fits: its blanks, the last a break point.
                    if (repeat <= 16)
                        std::memcpy(at, "                ", 16);
                    else
                        std::memset(at, ' ', repeat);
                    lc = col + repeat;
                    lb = u8 ? static_cast<std::size_t>(at - ls) + repeat : lc;
                    c = lo = q + 1;
                    from = qb + 1;
                    // Column 0 is no break point.
                    mark = lc >= 2 ? ls + lb - 1 : nullptr;
                    markcol = lc - 1;
                    q = wwNext(stopmap, c, k);
                    continue;
                }
                // Deliberate: a tab that overflows the line fills it with
                // blanks up to the width, where it breaks (at a width of
                // 0, the one blank that overflows it); the rest of its
                // blanks are lost.
                std::size_t n = w > 0 ? w - col : 1;
                std::memset(at, ' ', n);
                at[n] = '\n';
                ls = at + n + 1;
            }
            lc = lb = 0;
            c = q + 1;
            from = qb + 1;
            lo = c + 1;
            q = wwNext(stopmap, c, k);
        } else if (e > k) {
            // The characters end before the line is full.
            std::size_t kb = u8 ? wwAt(*b, k) : k;
            wwCopyLine(d, src + from, kb - from, nblocks, u8);
            lc += k - c;
            lb += kb - from;
            break;
        } else {
            std::size_t eb = u8 ? wwAt(*b, e) : e;
            wwCopyLine(d, src + from, eb - from, nblocks, u8);
            took = e;
            char *end = d + (eb - from); // past the character that overflows
            std::ptrdiff_t t = wwLast(blank, lo, e);
            char *nl;
            if (t >= 0) {
                std::size_t tt = static_cast<std::size_t>(t);
                nl = d + ((u8 ? wwAt(*b, tt) : tt) - from);
                lc = e - tt - 1;
                // None of those after it is a blank.
                lo = e + static_cast<std::size_t>(lc == 0);
            } else if (mark != nullptr) {
                nl = mark;
                lc = w - markcol;
                lo = e;
            } else {
                // Deliberate: a word longer than the width is cut with no
                // hyphen into lines one longer than the width.
                nl = end;
                lc = 0;
                lo = e + 1;
            }
            *nl = '\n';
            ls = nl + 1;
            from = eb;
            if (u8)
                lb = lc != 0 ? static_cast<std::size_t>(end - ls) : 0;
            else
                lb = lc;
            c = e;
        }
        mark = nullptr;
        // A line is written, up to ls.
        o.d = ls;
        if (--o.left >= 0 && ls <= o.stop)
            continue;
        // Room is needed, or CheckPage: what follows the line waits in
        // lyne1 meanwhile.
        std::memcpy(lyne1, ls, lb);
        int cancel = wwSinkCheck(&o);
        if (cancel) {
            out = lyne1 + lb;
            maxwidth = lyne1 + w + (lb - lc);
            *used = took;
            return kCancel;
        }
        ls = o.base;
        std::memcpy(ls, lyne1, lb);
    }
    o.d = ls;
    if (u8)
        std::memcpy(lyne1, ls, lb);
    else
        wwCopyBlocks(lyne1, ls, nblocks);
    wwSinkClose(&o);
    out = lyne1 + lb;
    maxwidth = lyne1 + w + (lb - lc);
    *used = k;
    return kGoOn;
}

// wwPlace without -u.
static int
wwCutPlace(const char *st, std::size_t k, const std::uint64_t *blank,
           const std::uint64_t *stopmap, std::size_t *used)
{
    return wwPlace(st, k, blank, stopmap, false, nullptr, nullptr, used);
}

// wwPlace with -u.
static int
wwCutPlaceUtf8(const char *st, std::size_t k, const std::uint64_t *blank,
               const std::uint64_t *stopmap, const char *u, const wwBytes *b,
               std::size_t *used)
{
    return wwPlace(st, k, blank, stopmap, true, u, b, used);
}

#if TOVRIK_HAVE_AVX2
// The same, compiled for the AVX2 path, which counts bits at once.
TOVRIK_AVX2 static int
wwCutPlaceUtf8Avx2(const char *st, std::size_t k, const std::uint64_t *blank,
                   const std::uint64_t *stopmap, const char *u,
                   const wwBytes *b, std::size_t *used)
{
    return wwPlace(st, k, blank, stopmap, true, u, b, used);
}
#endif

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
// A batch of bytes is first translated into the stage (wwTranslate), and
// its blanks, tabs and paragraph ends mapped (wwMarks), on the path that
// SimdPath gives; the stage is then cut into lines (wwCut). With -u a
// Macintosh character stays itself, a column, through the stage, and goes
// on the line in UTF-8. A carriage return that ends no paragraph goes
// through wwPutcharSlow.
int
wwPutrun(const unsigned char *p, std::size_t n, const RunStops *stops,
         std::size_t *done)
{
    const bool u8 = utf8;
    const RunTable &t = *wwTableFor(stops, u8);
    const int path = SimdPath();
    std::size_t i = 0; // bytes taken
    alignas(64) char stage[kStageSize + kStageSlack];
    std::uint64_t blank[kStageWords], stopmap[kStageWords];
    char staged[kStageUtf8]; // with -u, the stage in UTF-8
    wwBytes bytes;           // and where its characters lie

    while (i < n) {
        std::size_t k, used;
        std::size_t took = wwTranslate(path, p + i, n - i, t, u8, stage, &k);
        if (k > 0) {
            wwMarks(path, stage, k, tab > 0, blank, stopmap);
            bool place = wwcols <= static_cast<int>(kShortLine) &&
                         wwcols == (width > 0 ? width : 0) &&
                         wwColumn() <= wwcols;
            int cancel;
            if (place && u8) {
                wwExpandStage(staged, stage, k, &bytes);
#if TOVRIK_HAVE_AVX2
                if (path == kSimdAvx2)
                    cancel = wwCutPlaceUtf8Avx2(stage, k, blank, stopmap,
                                                staged, &bytes, &used);
                else
#endif
                    cancel = wwCutPlaceUtf8(stage, k, blank, stopmap, staged,
                                            &bytes, &used);
            } else if (place) {
                cancel = wwCutPlace(stage, k, blank, stopmap, &used);
            } else {
                cancel = wwCut(stage, k, blank, stopmap, u8, &used);
            }
            if (cancel) {
                *done = i + wwTaken(p + i, used, t, u8);
                return kCancel;
            }
        }
        i += took;
        if (i == n || t.halt[p[i]] == kHaltNot)
            continue; // all taken, or the stage was full
        if (t.halt[p[i]] == kHaltStop)
            break;
        i++;
        if (wwPutcharSlow('\r')) {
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
