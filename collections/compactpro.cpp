// Compact Pro's two methods: a run-length layer over the fork's bytes,
// alone or fed by an LZSS layer with prefix codes (an 8 KiB window, codes
// read afresh for each block). Owns the run layer's output, the window and
// the codes of the fork decoded.
#include "collections/collections.h"

#include <cstring>

// The run layer's buffer; the LZSS window; the LZSS codes' alphabets; the
// amount of a block (2 for a literal, 3 for a match) after which the next
// block, with codes of its own, begins.
constexpr int kCptOut = 8192;
constexpr int kCptWindow = 8192;
constexpr unsigned kCptMask = kCptWindow - 1;
constexpr int kCptLiterals = 256;
constexpr int kCptLengths = 64;
constexpr int kCptOffsets = 128;
constexpr int kCptBlock = 0x1FFF0;

static const char kWhyRun[] = "a run with no byte before it";
static const char kWhyLengths[] = "bad code lengths";
static const char kWhyMatch[] = "a match of no bytes, or from no distance";

// The run layer: the byte 0x81 escapes. 0x81 0x82 N, N from 2 up, makes N
// of the byte before in all; 0x81 0x82 0 is the bytes 0x81 0x82; 0x81 and
// any other byte are those two bytes, and a second 0x81 escapes again.
struct Runs {
    int state;         // 0; 1: after 0x81; 2: after 0x81 0x82
    int saved;         // the byte made last; -1: none yet
    int n;             // bytes waiting in out
    std::int64_t left; // bytes of the fork not yet made
    bool spill;        // the fork ended on the first byte of a pair
                       // whose second byte lies past its end
    int fault;         // a kUnpack result that stops the fork
    unsigned char out[kCptOut];
};

static Runs runs;                       // the run layer (UnpackCpt)
static unsigned char lzwin[kCptWindow]; // the LZSS window (CptLzh)
static Code literals;                   // the block's codes (CptTables)
static Code lengths;
static Code offsets;

// Give the waiting bytes of the run layer to the sink.
static void
RunsFlush(Unpack *u)
{
    if (runs.fault == kUnpackOk && runs.n > 0)
        runs.fault = UnpackPut(u, runs.out, static_cast<std::size_t>(runs.n));
    runs.n = 0;
}

// Make count copies of byte c. second: c is the second byte of a pair,
// which may lie past the fork's end if the pair's first byte ended it.
static void
RunsMake(Unpack *u, int c, int count, bool second)
{
    if (count > runs.left) {
        if (second && runs.left == 0 && count == 1) {
            runs.spill = true;
            return;
        }
        u->reason = kWhyLong;
        runs.fault = kUnpackDamaged;
        return;
    }
    runs.saved = c;
    runs.left -= count;
    while (count-- > 0) {
        if (runs.n == kCptOut)
            RunsFlush(u);
        runs.out[runs.n++] = static_cast<unsigned char>(c);
    }
}

// Feed one byte to the run layer.
static void
RunsFeed(Unpack *u, int c)
{
    switch (runs.state) {
    case 0:
        if (c == 0x81)
            runs.state = 1;
        else
            RunsMake(u, c, 1, false);
        break;
    case 1:
        if (c == 0x82) {
            runs.state = 2;
        } else if (c == 0x81) {
            RunsMake(u, 0x81, 1, false);
        } else {
            RunsMake(u, 0x81, 1, false);
            RunsMake(u, c, 1, true);
            runs.state = 0;
        }
        break;
    default:
        runs.state = 0;
        if (c == 0) {
            RunsMake(u, 0x81, 1, false);
            RunsMake(u, 0x82, 1, true);
        } else if (c == 1 || runs.saved < 0) {
            u->reason = kWhyRun;
            runs.fault = kUnpackDamaged;
        } else {
            RunsMake(u, runs.saved, c - 1, false);
        }
        break;
    }
}

// Whether the run layer has made the whole fork, or stopped on a fault.
static bool
RunsDone()
{
    return runs.fault != kUnpackOk || (runs.left == 0 && runs.state == 0);
}

// Read one code of a block: a count of bytes, then two 4-bit lengths in
// each. Returns false when they are damaged.
static bool
CptCode(Bits *b, Code *c, int symbols)
{
    unsigned char len[kCptLiterals];
    int bytes = static_cast<int>(GetBE(b, 8));

    if (2 * bytes > symbols)
        return false;
    for (int i = 0; i < symbols; i++)
        len[i] = 0;
    for (int i = 0; i < bytes; i++) {
        unsigned v = GetBE(b, 8);
        len[2 * i] = static_cast<unsigned char>(v >> 4);
        len[2 * i + 1] = static_cast<unsigned char>(v & 15);
    }
    return !b->cut && CodeBuild(c, len, symbols, false);
}

// Bits taken so far of the fork's stored bytes.
static std::int64_t
BitsTaken(const Unpack *u, const Bits *b)
{
    return (u->in.length - b->p->left) * 8 + b->fake - b->n;
}

// The LZSS layer, feeding the run layer until the fork is made. The
// window starts as zeros, which a match may copy from. A block
// starts at a byte: after the first, the stream skips to the next byte,
// then two bytes more, or three when the block's bytes since its codes
// are odd in number. Returns false with u's reason when it is damaged.
static bool
CptLzh(Unpack *u, Packed *p)
{
    Bits b;
    BitsStart(&b, p);
    int count = kCptBlock;   // the amount of the block so far
    std::int64_t start = -1; // where the block's codes ended, in bytes
    unsigned pos = 0;        // where the next byte goes in the window

    // The window starts as zeros, and matches may reach into them.
    std::memset(lzwin, 0, sizeof lzwin);

    while (!RunsDone()) {
        if (count >= kCptBlock) {
            if (start >= 0) {
                DropBE(&b, b.n % 8);
                std::int64_t at = BitsTaken(u, &b) / 8;
                int skip = (at - start) % 2 != 0 ? 3 : 2;
                for (int i = 0; i < skip; i++)
                    GetBE(&b, 8);
            }
            if (!CptCode(&b, &literals, kCptLiterals) ||
                !CptCode(&b, &lengths, kCptLengths) ||
                !CptCode(&b, &offsets, kCptOffsets)) {
                u->reason = b.cut ? kWhyShort : kWhyLengths;
                return false;
            }
            start = BitsTaken(u, &b) / 8;
            count = 0;
        }
        if (GetBE(&b, 1) != 0) {
            int c = CodeGetBE(&literals, &b);
            if (c < 0 || b.cut) {
                u->reason = b.cut ? kWhyShort : kWhyCode;
                return false;
            }
            lzwin[pos] = static_cast<unsigned char>(c);
            pos = (pos + 1) & kCptMask;
            RunsFeed(u, c);
            count += 2;
            continue;
        }
        int length = CodeGetBE(&lengths, &b);
        int high = CodeGetBE(&offsets, &b);
        if (length < 0 || high < 0) {
            u->reason = b.cut ? kWhyShort : kWhyCode;
            return false;
        }
        unsigned offset = static_cast<unsigned>(high) << 6 | GetBE(&b, 6);
        if (b.cut) {
            u->reason = kWhyShort;
            return false;
        }
        if (length == 0 || offset == 0) {
            u->reason = kWhyMatch;
            return false;
        }
        unsigned src = (pos - offset) & kCptMask;
        for (int i = 0; i < length; i++) {
            if (RunsDone()) {
                // The match runs on past the fork.
                if (runs.fault == kUnpackOk) {
                    u->reason = kWhyLong;
                    runs.fault = kUnpackDamaged;
                }
                break;
            }
            int c = lzwin[src];
            lzwin[pos] = static_cast<unsigned char>(c);
            src = (src + 1) & kCptMask;
            pos = (pos + 1) & kCptMask;
            RunsFeed(u, c);
        }
        count += 3;
    }
    // Compact Pro ends the stream as it ends a block (measured: 26 bits
    // after the last code), so up to three bytes after the one that holds
    // the last code are no damage.
    if (runs.fault == kUnpackOk && start >= 0 &&
        (p->left > 0 || b.n - b.fake >= 32)) {
        u->reason = kWhyLong;
        runs.fault = kUnpackDamaged;
    }
    return true;
}

// Decode a Compact Pro fork with its method. Its stored bytes must end
// with the fork: the run layer's with the byte that makes its last byte
// (or the one after, see RunsMake), the LZSS layer's within the padding
// of a block after its last code.
int
UnpackCpt(Unpack *u, Packed *p)
{
    runs.state = 0;
    runs.saved = -1;
    runs.n = 0;
    runs.left = u->length;
    runs.spill = false;
    runs.fault = kUnpackOk;

    if (u->method == kCptLzh) {
        if (!CptLzh(u, p) && runs.fault == kUnpackOk)
            runs.fault = kUnpackDamaged;
    } else {
        while (!RunsDone()) {
            int c = GetPacked(p);
            if (c < 0) {
                u->reason = kWhyShort;
                runs.fault = kUnpackDamaged;
                break;
            }
            RunsFeed(u, c);
        }
        if (runs.fault == kUnpackOk && p->left > 0) {
            u->reason = kWhyLong;
            runs.fault = kUnpackDamaged;
        }
    }
    RunsFlush(u);
    return runs.fault;
}
