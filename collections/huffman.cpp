// StuffIt's method 3: bytes in a prefix code whose tree the stream gives
// first. Owns the tree and its lookup table for the fork decoded.
#include "collections/collections.h"

// Nodes of a tree of 256 leaves; the bits a lookup takes at once.
constexpr int kTreeNodes = 511;
constexpr int kTreeFast = 8;
constexpr int kHuffOut = 8192;

static const char kWhyTree[] = "a code tree that is no tree of bytes";

static std::int16_t child[kTreeNodes][2];  // a branch's two nodes; a leaf:
                                           // -1 and its byte (TreeRead)
static std::uint16_t fast[1 << kTreeFast]; // by the next 8 bits: a leaf's
                                           // byte << 4 | the bits, 1 to 8,
                                           // or 9 << 12 | the node reached
                                           // after 8 bits (TreeFast)

// Read the tree: a bit 1 is a leaf, with its byte in the next 8 bits; a
// bit 0 a branch, its 0 side then its 1 side. Bits come most significant
// first. Returns false when the stream ends in it, it has more nodes than
// a tree of bytes can, or it is a lone leaf, which would make a byte of
// no bits.
static bool
TreeRead(Bits *b)
{
    std::int16_t stack[kTreeNodes]; // branches whose 1 side is to come
    int depth = 0;
    int nodes = 0;
    int at = -1; // the branch the next node hangs from; -1: the root
    int side = 0;

    for (;;) {
        if (nodes == kTreeNodes)
            return false;
        int me = nodes++;
        if (at >= 0)
            child[at][side] = static_cast<std::int16_t>(me);
        if (GetBE(b, 1) == 0) {
            child[me][0] = child[me][1] = 0;
            stack[depth++] = static_cast<std::int16_t>(me);
            at = me;
            side = 0;
        } else {
            child[me][0] = -1;
            child[me][1] = static_cast<std::int16_t>(GetBE(b, 8));
            if (depth == 0)
                return me != 0 && !b->cut;
            at = stack[--depth];
            side = 1;
        }
        if (b->cut)
            return false;
    }
}

// Fill the lookup table from the tree.
static void
TreeFast()
{
    for (unsigned bits = 0; bits < (1u << kTreeFast); bits++) {
        int node = 0;
        int k = 0;
        while (child[node][0] >= 0 && k < kTreeFast) {
            node = child[node][bits >> (kTreeFast - 1 - k) & 1];
            k++;
        }
        if (child[node][0] < 0)
            fast[bits] = static_cast<std::uint16_t>(child[node][1] << 4 | k);
        else
            fast[bits] = static_cast<std::uint16_t>(9 << 12 | node);
    }
}

// Decode a method 3 fork: the tree, then the bytes, as many as the fork
// has. As after the other codes of StuffIt, up to three bytes may follow
// the one that holds the last code (a reader that looks 10 bits ahead, as
// unar's does, needs some).
int
UnpackHuffman(Unpack *u, Packed *p)
{
    Bits b;
    BitsStart(&b, p);
    if (!TreeRead(&b)) {
        u->reason = b.cut ? kWhyShort : kWhyTree;
        return kUnpackDamaged;
    }
    TreeFast();

    unsigned char out[kHuffOut];
    std::int64_t left = u->length;
    int r;

    while (left > 0) {
        int n = left < kHuffOut ? static_cast<int>(left) : kHuffOut;
        for (int i = 0; i < n; i++) {
            FillBE(&b);
            unsigned e = fast[PeekBE(&b, kTreeFast)];
            if (e >> 12 != 9) {
                DropBE(&b, static_cast<int>(e & 15));
                out[i] = static_cast<unsigned char>(e >> 4);
                continue;
            }
            DropBE(&b, kTreeFast);
            int node = static_cast<int>(e & 0x1FF);
            while (child[node][0] >= 0) {
                node = child[node][GetBE(&b, 1)];
            }
            out[i] = static_cast<unsigned char>(child[node][1]);
        }
        if (b.cut) {
            u->reason = kWhyShort;
            return kUnpackDamaged;
        }
        r = UnpackPut(u, out, static_cast<std::size_t>(n));
        if (r != kUnpackOk)
            return r;
        left -= n;
    }
    if (p->left > 0 || b.n - b.fake >= 32) {
        u->reason = kWhyLong;
        return kUnpackDamaged;
    }
    return kUnpackOk;
}
