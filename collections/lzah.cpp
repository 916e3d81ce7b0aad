// StuffIt's method 5: LZSS over a 4 KiB window filled in advance, its
// literals and lengths in one adaptive Huffman code (the one of LHarc's
// first method, whose tree follows the counts of the symbols as they
// come), the high bits of its offsets in a fixed code. Owns the window
// and the tree of the fork decoded.
#include "collections/collections.h"

#include <cstring>

// The window; the symbols (256 literals, then lengths 3 to 60); the nodes
// of the tree; the count at the root that halves every count.
constexpr int kLzahWindow = 4096;
constexpr unsigned kLzahMask = kLzahWindow - 1;
constexpr int kLzahSymbols = 314;
constexpr int kLzahNodes = 2 * kLzahSymbols - 1;
constexpr int kLzahRoot = kLzahNodes - 1;
constexpr unsigned kLzahHalve = 0x8000;
constexpr int kLzahOffsets = 64;

// The tree, as an array of nodes in the order of their counts, the root
// last: a node's count, its parent, and for a branch its first child (the
// other is the next node) or for a leaf its symbol plus kLzahNodes.
static unsigned freq[kLzahNodes + 1];         // counts; the last a stop
static int parent[kLzahNodes + kLzahSymbols]; // of a node; of a symbol's
                                              // leaf at kLzahNodes + symbol
static int son[kLzahNodes];                   // see above
static unsigned char window[kLzahWindow];     // the bytes made (UnpackLzah)
static Code offsets;                          // the offsets' high bits

// Start the tree as the format does: every symbol counted once, paired
// in order.
static void
TreeStart()
{
    for (int i = 0; i < kLzahSymbols; i++) {
        freq[i] = 1;
        son[i] = i + kLzahNodes;
        parent[i + kLzahNodes] = i;
    }
    for (int i = 0, j = kLzahSymbols; j < kLzahNodes; i += 2, j++) {
        freq[j] = freq[i] + freq[i + 1];
        son[j] = i;
        parent[i] = parent[i + 1] = j;
    }
    freq[kLzahNodes] = 0xFFFFFFFF;
    parent[kLzahRoot] = 0;
}

// Halve every count (rounding up) and build the tree again from its
// leaves, each new branch placed after the nodes of a count not above
// its own.
static void
TreeHalve()
{
    int j = 0;
    for (int i = 0; i < kLzahNodes; i++) {
        if (son[i] >= kLzahNodes) {
            freq[j] = (freq[i] + 1) / 2;
            son[j] = son[i];
            j++;
        }
    }
    for (int i = 0, k = kLzahSymbols; k < kLzahNodes; i += 2, k++) {
        unsigned f = freq[i] + freq[i + 1];
        int at = k;
        while (at > 0 && f < freq[at - 1])
            at--;
        std::memmove(&freq[at + 1], &freq[at],
                     sizeof freq[0] * static_cast<std::size_t>(k - at));
        std::memmove(&son[at + 1], &son[at],
                     sizeof son[0] * static_cast<std::size_t>(k - at));
        freq[at] = f;
        son[at] = i;
    }
    for (int i = 0; i < kLzahNodes; i++) {
        int s = son[i];
        parent[s] = i;
        if (s < kLzahNodes)
            parent[s + 1] = i;
    }
}

// Count symbol once more, from its leaf up: a node whose count now passes
// the nodes after it changes places with the last of them.
static void
TreeCount(int symbol)
{
    if (freq[kLzahRoot] == kLzahHalve)
        TreeHalve();
    int c = parent[symbol + kLzahNodes];
    for (;;) {
        unsigned k = ++freq[c];
        int l = c + 1;
        if (k > freq[l]) {
            while (k > freq[l + 1])
                l++;
            freq[c] = freq[l];
            freq[l] = k;
            int i = son[c];
            parent[i] = l;
            if (i < kLzahNodes)
                parent[i + 1] = l;
            int m = son[l];
            son[l] = i;
            parent[m] = c;
            if (m < kLzahNodes)
                parent[m + 1] = c;
            son[c] = m;
            c = l;
        }
        if (c == kLzahRoot)
            break;
        c = parent[c];
    }
}

// Fill the window as the format does before the first byte: 18 zeros, 13
// of each byte value, the values up, the values down, 128 zeros and the
// rest spaces.
static void
WindowStart()
{
    int at = 0;
    std::memset(window, 0, 18);
    at = 18;
    for (int v = 0; v < 256; v++, at += 13)
        std::memset(window + at, v, 13);
    for (int v = 0; v < 256; v++)
        window[at++] = static_cast<unsigned char>(v);
    for (int v = 255; v >= 0; v--)
        window[at++] = static_cast<unsigned char>(v);
    std::memset(window + at, 0, 128);
    at += 128;
    std::memset(window + at, ' ', static_cast<std::size_t>(kLzahWindow - at));
}

// Decode a method 5 fork, which ends with its length (the stream has no
// end of its own).
int
UnpackLzah(Unpack *u, Packed *p)
{
    static const unsigned char kOffsetLengths[kLzahOffsets] = {
        3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
        6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
        7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    };
    Bits b;
    BitsStart(&b, p);
    CodeBuild(&offsets, kOffsetLengths, kLzahOffsets, false);
    TreeStart();
    WindowStart();

    unsigned pos = 0;  // where the next byte goes in the window
    unsigned from = 0; // the first byte there not yet given
    std::int64_t done = 0;
    std::int64_t goal = u->length;
    int r;

    while (done < goal) {
        int c = son[kLzahRoot];
        FillBE(&b);
        int taken = 0;
        while (c < kLzahNodes) {
            // A path is at most a node deep for each symbol.
            if (taken == 56) {
                DropBE(&b, taken);
                FillBE(&b);
                taken = 0;
            }
            c = son[c + static_cast<int>(b.v >> (63 - taken) & 1)];
            taken++;
        }
        DropBE(&b, taken);
        int sym = c - kLzahNodes;
        TreeCount(sym);
        unsigned length = 1;
        unsigned src = 0;
        if (sym >= 256) {
            length = static_cast<unsigned>(sym - 256 + 3);
            int high = CodeGetBE(&offsets, &b);
            unsigned offset = static_cast<unsigned>(high) << 6 | GetBE(&b, 6);
            src = pos - offset - 1;
        }
        if (b.cut) {
            u->reason = kWhyShort;
            return kUnpackDamaged;
        }
        if (length > goal - done) {
            u->reason = kWhyLong;
            return kUnpackDamaged;
        }
        done += length;
        for (unsigned i = 0; i < length; i++) {
            window[pos] = sym < 256 ? static_cast<unsigned char>(sym)
                                    : window[(src + i) & kLzahMask];
            // Give the window to the sink each time it fills.
            if (++pos == kLzahWindow) {
                r = UnpackPut(u, window + from, kLzahWindow - from);
                if (r != kUnpackOk)
                    return r;
                pos = from = 0;
            }
        }
    }
    r = UnpackPut(u, window + from, pos - from);
    if (r == kUnpackOk && (p->left > 0 || b.n - b.fake >= 32)) {
        u->reason = kWhyLong;
        r = kUnpackDamaged;
    }
    return r;
}
