// The line builder: tab expansion, translation of Macintosh characters,
// removal of control characters and word wrap, a character at a time
// (wwPutchar) or a run of them (wwPutrun). Owns lyne1, out, maxwidth.
#include "output/output.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

char lyne1[kLineSize];  // the current line (wwPutchar, wrap)
char *out = lyne1;      // where the next character goes (wwInit, wwPutchar)
char *maxwidth = lyne1; // lyne1 + width; past it the line overflows (wwInit)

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
// look-alike of a Macintosh character whose look-alike is one character;
// -1 for anything else (a tab, a control character, a longer or an empty
// look-alike). Adding that character to a line is the same as adding c.
int
wwSingle(int c)
{
    c &= 0xFF;
    if (wwPlain(static_cast<unsigned>(c)))
        return c;
    return kHibit.single[c] != 0 ? static_cast<unsigned char>(kHibit.single[c])
                                 : -1;
}

// Start a paragraph with an empty line, at the width set now.
// Deliberate: a negative width wraps as a width of 0 does (every character
// a line of its own), so maxwidth never points before lyne1.
void
wwInit()
{
    out = lyne1;
    maxwidth = lyne1 + (width > 0 ? width : 0);
}

// Return the break point of a line of w + 1 characters: the highest
// position from 1 to w that holds a space or a tab, or 0 when none does.
static int
wwBreakPoint(int w)
{
    int p = w;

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

// Write the line that has just grown one past the width: up to its last
// blank or tab after the first column, which is dropped, keeping what
// follows; or, with no such break point, all of it.
static void
wwWrap()
{
    int w = static_cast<int>(maxwidth - lyne1);
    int p = wwBreakPoint(w);

    if (p >= 1) {
        int rest = w - p;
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
    } else {
        // Deliberate: a word longer than the width is cut with no hyphen
        // into lines one longer than the width.
        lyne1[w + 1] = '\n';
        Owrite(lyne1, w + 2);
        out = lyne1;
    }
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
        repeat = tab - static_cast<int>(out - lyne1) % tab;
        c = ' ';
    } else if (c == '\r') {
        if (out != lyne1)
            return kGoOn;
        Owrite("\n", 1);
        return CheckPage() ? kCancel : kGoOn;
    } else if (c > 0x7F) {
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

// How many more characters the line takes before the next one overflows
// it, plus that one: storing room characters makes it overflow. At least 1.
static inline std::ptrdiff_t
wwRoom(const char *o)
{
    std::ptrdiff_t room = maxwidth - o + 1;
    return room > 1 ? room : 1;
}

// No stop bytes.
static constexpr RunStops kNoStops{};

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

// The bytes of a block at q, already copied to d, whose bits are set in m
// are not printable: put each one-character look-alike in the place of its
// byte, in order, up to the first byte that needs more (or is a stop).
// Returns the bits left, from that byte on.
static inline std::uint64_t
wwPatch(const unsigned char *q, char *d, std::uint64_t m,
        const unsigned char *stop)
{
    for (; m != 0; m &= m - 1) {
        int j = __builtin_ctzll(m);
        char r = kHibit.single[q[j]];
        if (r == 0 || stop[q[j]] != kRunOn)
            break;
        d[j] = r;
    }
    return m;
}

// The places of the tabs among the characters that wwTranslate made, which
// only the line can expand.
constexpr int kMaxTabs = 64;
struct wwTabs {
    std::size_t at[kMaxTabs + 1]; // in order, and last the end
    int n;
};

// Translate the n bytes at q into the characters that they put on a line,
// into d: a printable character is itself, a Macintosh character its
// look-alike, other control characters and 0x7F are dropped, and a tab
// stays a tab, its place noted in tabs. Stop at a carriage return or a byte
// that stop marks (which depend on the line or on the caller), at the tab
// after kMaxTabs, or once about kStageSize characters are made. d has room
// for kStageSize + kStageSlack. Sets *made to the characters made and
// returns the bytes taken. With no side effects, it can be run again to
// learn which byte made a given character.
static std::size_t
wwTranslate(const unsigned char *q, std::size_t n, const unsigned char *stop,
            char *d, std::size_t *made, wwTabs *tabs)
{
    std::size_t i = 0; // bytes taken
    std::size_t k = 0; // characters made

    for (;;) {
#ifdef __SSE2__
        // Printable bytes and one-character look-alikes, 64 and then 16
        // at a time; the first byte of any other kind ends the block.
        std::uint64_t m = 0;
        while (n - i >= 64 && k <= kStageSize) {
            m = wwCopyOdd16(d + k, q + i) |
                std::uint64_t(wwCopyOdd16(d + k + 16, q + i + 16)) << 16 |
                std::uint64_t(wwCopyOdd16(d + k + 32, q + i + 32)) << 32 |
                std::uint64_t(wwCopyOdd16(d + k + 48, q + i + 48)) << 48;
            if (m != 0 && (m = wwPatch(q + i, d + k, m, stop)) != 0)
                break;
            i += 64;
            k += 64;
        }
        while (m == 0 && n - i >= 16 && k <= kStageSize) {
            m = wwCopyOdd16(d + k, q + i);
            if (m != 0 && (m = wwPatch(q + i, d + k, m, stop)) != 0)
                break;
            i += 16;
            k += 16;
        }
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
                else if (kHibit.single[c] != 0 && stop[c] == kRunOn)
                    d[k] = kHibit.single[c];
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
// its characters: up to and including the byte that made the last one.
static std::size_t
wwTaken(const unsigned char *q, std::size_t chars)
{
    std::size_t made = 0;
    std::size_t i = 0;

    while (made < chars) {
        unsigned c = q[i++];
        if (wwPlain(c) || c == '\t')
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
    std::ptrdiff_t repeat = tab - (out - lyne1) % tab;
    if (repeat >= wwRoom(out) || repeat > 16 || out + 16 > lyne1 + kLineSize)
        return false;
    std::memset(out, ' ', 16);
    out += repeat;
    return true;
}

// Put the k characters at st on the line, as k calls of wwPutchar would:
// printable characters, and tabs at the places that tabs notes, whose
// last entry is k. Set *used
// to how many went: all k, or, after a cancel at a page prompt (the result
// is then kCancel), those up to and including the one that wrote the line.
// st has room to be read kShortLine bytes past its characters.
//
// Where the line overflows and its break point lies among the new
// characters, as it mostly does, the line goes straight into the output
// buffer, from the characters held and from st, and only what follows the
// break point is kept. Up to a width of 254, each copy is of a fixed
// number of 16-byte blocks, whatever it holds, so that it costs the same
// every time. Anything else stores the characters and lets wwWrap cut.
static int
wwPutStaged(const char *st, std::size_t k, const wwTabs &tabs,
            std::size_t *used)
{
    char *o = out;
    std::ptrdiff_t room = wwRoom(o);
    const std::size_t span = static_cast<std::size_t>(maxwidth - lyne1) + 1;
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
                // point, and keep those after it.
                std::ptrdiff_t len = held + t;
                std::ptrdiff_t rest = room - t - 1;
                char *d = Oreserve(static_cast<int>(held + 16 * nblocks + 16));
                if (held <= 16)
                    wwCopy16(d, lyne1);
                else
                    std::memcpy(d, lyne1, static_cast<std::size_t>(held));
                wwCopyBlocks(d + held, seg, nblocks);
                d[len] = '\n';
                Ocommit(static_cast<int>(len + 1));
                if (rest <= 16)
                    wwCopy16(lyne1, seg + t + 1);
                else
                    std::memcpy(lyne1, seg + t + 1,
                                static_cast<std::size_t>(rest));
                o = lyne1 + rest;
            } else {
                std::memcpy(o, seg, static_cast<std::size_t>(room));
                out = o + room;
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
        if (blocks)
            wwCopyBlocks(o, st + j, nblocks);
        else
            std::memcpy(o, st + j, next - j);
        out = o + (next - j);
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
// line's worth at a time, and the tabs expanded (wwPutStaged). A carriage
// return goes through wwPutcharSlow.
int
wwPutrun(const unsigned char *p, std::size_t n, const RunStops *stops,
         std::size_t *done)
{
    const unsigned char *stop = (stops != nullptr ? stops : &kNoStops)->at;
    std::size_t i = 0; // bytes taken
    char stage[kStageSize + kStageSlack];

    while (i < n) {
        std::size_t k, used;
        wwTabs tabs;
        tabs.n = 0;
        std::size_t took = wwTranslate(p + i, n - i, stop, stage, &k, &tabs);
        if (wwPutStaged(stage, k, tabs, &used)) {
            *done = i + wwTaken(p + i, used);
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
