// The run builder: a run of characters through the stage (wwPutrun),
// translated and mapped by the kernels of the path in use, then cut into
// lines written straight into the output buffer (the sink), built there in
// place where they are short. Prints exactly what wwPutchar would. Owns
// the run entry's last table.
#include "output/output.h"

#include <cstring>

#include "kernels/blocks.h"
#include "kernels/kernels.h"

static RunTable runtable; // the table for runstops (wwTableFor)
static RunStops runstops; // the stops it was made for (wwTableFor)
static bool runu8;        // and the setting of -u (wwTableFor)
static bool runmade;      // runtable is made (wwTableFor)

// wwPutrun first translates a batch of bytes into the stage: one byte a
// column, each the character that goes on the line (with -u, a Macintosh
// character itself), a tab as a tab and the end of a paragraph as a
// newline. It makes kStageSize characters at a time; past them a block
// of 64 may be stored, and the copies of a line of up to kShortLine
// columns (see wwCutByCopy) and wwExpand read further.
constexpr std::size_t kShortLine = 256;
constexpr std::size_t kStageSlack = 64 + 4 * 64 + kShortLine + 64;
// Words of the stage's maps, a bit a character (see wwMarks), for the
// characters made, fewer than kStageSize + kStageOver, and a word after
// them. A block of 64 begun below kStageSize makes at most 5 characters
// a byte, and a byte after it 5.
constexpr std::size_t kStageOver = 5 * 64 + 8;
constexpr std::size_t kStageWords = (kStageSize + kStageOver + 63) / 64 + 1;

// Copy the n characters at s to d, each Macintosh character (0x80 to 0xFF)
// as its UTF-8, and return the bytes written. Reads up to kExpandSlack
// bytes past the n at s, and may write as far past the bytes it returns.
static_assert(kLineSize >= kColumnBytes * (kWidest + 1) + 1 + kExpandSlack);
static_assert(kStageSlack >= kExpandSlack);
static inline std::size_t
wwExpand(char *d, const char *s, std::size_t n)
{
    return BlockExpand(d, s, n, kUtf8.bytes, kUtf8.length);
}

// The table with no stops: printable ASCII and the tab are themselves, a
// Macintosh character its one-character look-alike, or with u8 itself.
static RunTable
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
    t.alike = hibitTable;
    t.alikes = kHibit.length;
    return t;
}

static const RunTable kRunAscii = MakeRunTable(false);
static const RunTable kRunUtf8 = MakeRunTable(true);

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

// Set the bits of the first k characters of the stage st in blank (the
// spaces and tabs, the break points) and in stopmap (the ends of
// paragraphs, and the tabs where tabs says they are expanded: where wwCutByCopy
// must look), by the kernel of the path in use. The bits past k are
// clear.
static void
wwMarks(const char *st, std::size_t k, bool tabs, std::uint64_t *blank,
        std::uint64_t *stopmap)
{
    kernels->marks(st, k, tabs, blank, stopmap);
    if (k % 64 != 0) {
        std::uint64_t keep = (std::uint64_t(1) << (k % 64)) - 1;
        blank[k / 64] &= keep;
        stopmap[k / 64] &= keep;
    }
    // The word after the last, which wwWindow may read.
    blank[(k + 63) / 64] = 0;
    stopmap[(k + 63) / 64] = 0;
}

// How many of the bytes at q the translation takes to make the first chars of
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

// The blanks that a tab puts on a line at column col, of w columns, with
// tab stops every tab columns: up to the next stop, with *fits set, when
// they fit on the line. Deliberate: a tab that overflows the line fills
// it with blanks up to the width, where it breaks (at a width of 0, the
// one blank that overflows it); the rest of its blanks are lost, as they
// are when wwPutcharSlow wraps the line among them.
static inline std::size_t
wwTabBlanks(std::size_t col, std::size_t w, bool *fits)
{
    std::size_t stop = static_cast<std::size_t>(tab);
    std::size_t repeat = stop - col % stop;
    *fits = col + repeat <= w;
    if (*fits)
        return repeat;
    return w > 0 ? w - col : 1;
}

// Put n blanks at d, where 16 may be written.
static inline void
wwPutBlanks(char *d, std::size_t n)
{
    if (n <= 16)
        std::memcpy(d, "                ", 16);
    else
        std::memset(d, ' ', n);
}

// Where wwCutByCopy writes the lines of up to kShortLine columns: room reserved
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
            BlockCopies(d, lyne1, nblocks);
        d += heldb;
    }
    if (u8) {
        d += wwExpand(d, seg, len);
    } else {
        BlockCopies(d, seg, nblocks);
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
            BlockCopies(lyne1 + *heldb, seg, nblocks);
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
wwCutByCopy(const char *st, std::size_t k, const std::uint64_t *blank,
            const std::uint64_t *stopmap, bool u8, std::size_t *used)
{
    std::size_t w = static_cast<std::size_t>(wwcols);
    std::ptrdiff_t col = wwColumn();
    std::size_t held = col > 0 ? static_cast<std::size_t>(col) : 0;
    std::size_t heldb = static_cast<std::size_t>(out - lyne1);
    std::size_t s = 0;                     // where the line goes on in st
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
                bool fits;
                std::size_t repeat = wwTabBlanks(at, w, &fits);
                if (fits) {
                    // It fits: held with the line so far.
                    wwHold(st + s, len, u8, nblocks, &held, &heldb);
                    wwPutBlanks(lyne1 + heldb, repeat);
                    held += repeat;
                    heldb += repeat;
                    s = q + 1;
                    q = wwNext(stopmap, s, k);
                    continue;
                }
                spaces = repeat;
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
                // A word longer than the width, cut as wwWrap cuts it.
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
        BlockCopy64(o, s);
        std::uint64_t m = BlockHigh16(s) |
                          std::uint64_t(BlockHigh16(s + 16)) << 16 |
                          std::uint64_t(BlockHigh16(s + 32)) << 32 |
                          std::uint64_t(BlockHigh16(s + 48)) << 48;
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
            BlockCopy64(o + j + 1, s + j + 1);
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
    BlockCopies(d, s, nblocks);
    if (u8 && need > 16 * nblocks)
        std::memcpy(d + 16 * nblocks, s + 16 * nblocks, need - 16 * nblocks);
}

// Put the k characters of the stage st on lines as wwCutByCopy does, for a
// width of at most kShortLine that the paragraph began with and that width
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
wwCutInPlace(const char *st, std::size_t k, const std::uint64_t *blank,
             const std::uint64_t *stopmap, bool u8, const char *u,
             const wwBytes *b, std::size_t *used)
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
    char *ls = o.base;                        // the line's start in the room
    std::size_t lc = held;                    // its columns
    std::size_t lb = heldb;                   // and bytes
    std::size_t c = 0;                        // the next character to place
    std::size_t from = 0;                     // where it lies in src
    std::size_t breakfrom = held > 0 ? 0 : 1; // the first character of st that
                                              // may be a break point
    std::size_t q = wwNext(stopmap, 0, k);    // the next tab or paragraph end
    // The break point when there is none in st from breakfrom on: the last
    // blank of a tab, or of those held, and its column; nullptr for none.
    char *mark = nullptr;
    std::size_t markcol = 0;
    // Without u8, the characters held are at most the width.
    if (u8)
        std::memcpy(ls, lyne1, heldb);
    else
        BlockCopies(ls, lyne1, nblocks);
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
                bool fits;
                std::size_t repeat = wwTabBlanks(col, w, &fits);
                if (fits) {
                    // It fits: its blanks, the last a break point.
                    wwPutBlanks(at, repeat);
                    lc = col + repeat;
                    lb = u8 ? static_cast<std::size_t>(at - ls) + repeat : lc;
                    c = breakfrom = q + 1;
                    from = qb + 1;
                    // Column 0 is no break point.
                    mark = lc >= 2 ? ls + lb - 1 : nullptr;
                    markcol = lc - 1;
                    q = wwNext(stopmap, c, k);
                    continue;
                }
                std::memset(at, ' ', repeat);
                at[repeat] = '\n';
                ls = at + repeat + 1;
            }
            lc = lb = 0;
            c = q + 1;
            from = qb + 1;
            breakfrom = c + 1;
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
            std::ptrdiff_t t = wwLast(blank, breakfrom, e);
            char *nl;
            if (t >= 0) {
                std::size_t tt = static_cast<std::size_t>(t);
                nl = d + ((u8 ? wwAt(*b, tt) : tt) - from);
                lc = e - tt - 1;
                // None of those after it is a blank.
                breakfrom = e + static_cast<std::size_t>(lc == 0);
            } else if (mark != nullptr) {
                nl = mark;
                lc = w - markcol;
                breakfrom = e;
            } else {
                // A word longer than the width, cut as wwWrap cuts it.
                nl = end;
                lc = 0;
                breakfrom = e + 1;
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
        BlockCopies(lyne1, ls, nblocks);
    wwSinkClose(&o);
    out = lyne1 + lb;
    maxwidth = lyne1 + w + (lb - lc);
    *used = k;
    return kGoOn;
}

// wwCutInPlace without -u.
static int
wwCutInPlaceAscii(const char *st, std::size_t k, const std::uint64_t *blank,
                  const std::uint64_t *stopmap, std::size_t *used)
{
    return wwCutInPlace(st, k, blank, stopmap, false, nullptr, nullptr, used);
}

// wwCutInPlace with -u.
static int
wwCutInPlaceUtf8(const char *st, std::size_t k, const std::uint64_t *blank,
                 const std::uint64_t *stopmap, const char *u, const wwBytes *b,
                 std::size_t *used)
{
    return wwCutInPlace(st, k, blank, stopmap, true, u, b, used);
}

// The same, compiled to count bits with the processor's own instruction,
// for the paths that have it: wwAt counts bits twice a line.
TOVRIK_COUNTS_BITS static int
wwCutInPlaceUtf8Popcnt(const char *st, std::size_t k,
                       const std::uint64_t *blank, const std::uint64_t *stopmap,
                       const char *u, const wwBytes *b, std::size_t *used)
{
    return wwCutInPlace(st, k, blank, stopmap, true, u, b, used);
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
// A batch of bytes is first translated into the stage, and its blanks,
// tabs and paragraph ends mapped (wwMarks), by the kernels of the path in
// use; the stage is then cut into lines (wwCutByCopy). With -u a
// Macintosh character stays itself, a column, through the stage, and goes
// on the line in UTF-8. A carriage return that ends no paragraph goes
// through wwPutcharSlow.
int
wwPutrun(const unsigned char *p, std::size_t n, const RunStops *stops,
         std::size_t *done)
{
    const bool u8 = utf8;
    const RunTable &t = *wwTableFor(stops, u8);
    std::size_t i = 0; // bytes taken
    alignas(64) char stage[kStageSize + kStageSlack];
    std::uint64_t blank[kStageWords], stopmap[kStageWords];
    char staged[kStageUtf8]; // with -u, the stage in UTF-8
    wwBytes bytes;           // and where its characters lie

    while (i < n) {
        std::size_t k, used;
        std::size_t took = kernels->translate(p + i, n - i, t, u8, stage, &k);
        if (k > 0) {
            wwMarks(stage, k, tab > 0, blank, stopmap);
            bool place = wwcols <= static_cast<int>(kShortLine) &&
                         wwcols == (width > 0 ? width : 0) &&
                         wwColumn() <= wwcols;
            int cancel;
            if (place && u8) {
                wwExpandStage(staged, stage, k, &bytes);
                if (kernels->countsbits)
                    cancel = wwCutInPlaceUtf8Popcnt(stage, k, blank, stopmap,
                                                    staged, &bytes, &used);
                else
                    cancel = wwCutInPlaceUtf8(stage, k, blank, stopmap, staged,
                                              &bytes, &used);
            } else if (place) {
                cancel = wwCutInPlaceAscii(stage, k, blank, stopmap, &used);
            } else {
                cancel = wwCutByCopy(stage, k, blank, stopmap, u8, &used);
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
