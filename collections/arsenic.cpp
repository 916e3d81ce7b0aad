// StuffIt 5's method 15, "Arsenic": blocks of a Burrows-Wheeler
// transform, their move-to-front indexes and runs of zeros coded by an
// adaptive arithmetic coder, runs of bytes before the transform, and a
// CRC-32 of the fork at the stream's end. Owns the block, its transform
// and the models of the fork decoded.
#include "collections/collections.h"

#include <cstring>

// The coder's precision: its code has 26 bits, its range is at most One
// and at least above Half after every symbol.
constexpr int kArsBits = 26;
constexpr std::uint32_t kArsOne = 1u << (kArsBits - 1);
constexpr std::uint32_t kArsHalf = 1u << (kArsBits - 2);
// The largest block: 2 to the 9 + 15 bytes. A block of 2 to the n bytes
// needs 5 times that in memory, the block and its transform.
constexpr int kArsMostBits = 24;
constexpr int kArsMostBlock = 1 << kArsMostBits;
// The models' largest alphabet; the number of move-to-front models.
constexpr int kArsMostSymbols = 128;
constexpr int kArsMtfModels = 7;

static const char kWhyArsenic[] = "not an Arsenic stream";
static const char kWhyBlock[] = "a block that overruns its size";
static const char kWhyFirst[] = "a block whose first byte lies outside it";
static const char kWhyCrc32[] = "CRC mismatch";

// An adaptive model: symbols first to first + count - 1, each with a
// count that grows by step when it is coded; when the total passes
// limit, every count is halved (rounding up).
struct ArsModel {
    int first;
    int count;
    unsigned step;
    unsigned limit;
    unsigned total;
    unsigned freq[kArsMostSymbols];
};

// The decoder: the code and the range of the coder, and the bits.
struct Ars {
    std::uint32_t code;
    std::uint32_t range;
    Bits b;
};

// The output of the blocks, through the runs layer: after four equal
// bytes comes a count of further copies.
struct ArsOut {
    unsigned char buf[8192];
    int n;
    int last; // the byte before; the runs start afresh each block
    int same; // how many equal bytes came last, up to 4
    std::uint32_t crc;
};

// The offsets at which a randomised block has its bytes' low bit turned,
// each from the one before. Numbers of the format.
const std::uint16_t kArsRandom[256] = {
    238, 86,  248, 195, 157, 159, 174, 44,  173, 205, 36,  157, 166, 257, 24,
    185, 161, 130, 117, 233, 159, 85,  102, 106, 134, 113, 220, 132, 86,  150,
    86,  161, 132, 120, 183, 50,  106, 3,   227, 2,   17,  257, 8,   68,  131,
    256, 67,  227, 28,  240, 134, 106, 107, 15,  3,   45,  134, 23,  123, 16,
    246, 128, 120, 122, 161, 225, 239, 140, 246, 135, 75,  167, 226, 119, 250,
    184, 129, 238, 119, 192, 157, 41,  32,  39,  113, 18,  224, 107, 209, 124,
    10,  137, 125, 135, 196, 257, 193, 49,  175, 56,  3,   104, 27,  118, 121,
    63,  219, 199, 27,  54,  123, 226, 99,  129, 238, 12,  99,  139, 120, 56,
    151, 155, 215, 143, 221, 242, 163, 119, 140, 195, 57,  32,  179, 18,  17,
    14,  23,  66,  128, 44,  196, 146, 89,  200, 219, 64,  118, 100, 180, 85,
    26,  158, 254, 95,  6,   60,  65,  239, 212, 170, 152, 41,  205, 31,  2,
    168, 135, 210, 160, 147, 152, 239, 12,  67,  237, 157, 194, 235, 129, 233,
    100, 35,  104, 30,  37,  87,  222, 154, 207, 127, 229, 186, 65,  234, 234,
    54,  26,  40,  121, 32,  94,  24,  78,  124, 142, 88,  122, 239, 145, 2,
    147, 187, 86,  161, 73,  27,  121, 146, 243, 88,  79,  82,  156, 2,   119,
    175, 42,  143, 73,  208, 153, 77,  152, 257, 96,  147, 256, 117, 49,  206,
    73,  32,  86,  87,  226, 245, 38,  43,  138, 191, 222, 208, 131, 52,  244,
    23,
};

static unsigned char block[kArsMostBlock];     // the block as stored
                                               // (ArsBlock)
static std::uint32_t transform[kArsMostBlock]; // its inverse transform
static_assert(kArsMostBits <= 24, "a place and its byte in 32 bits");
static ArsModel primary;             // flags, numbers, the CRC
static ArsModel selector;            // zeros, 1, the models, end
static ArsModel mtfs[kArsMtfModels]; // indexes 2-3, 4-7 ... 128-255
static Ars coder;                    // the coder (UnpackArsenic)
static ArsOut out;                   // its bytes (ArsUnblock)

static void
ModelReset(ArsModel *m)
{
    m->total = m->step * static_cast<unsigned>(m->count);
    for (int i = 0; i < m->count; i++)
        m->freq[i] = m->step;
}

static void
ModelStart(ArsModel *m, int first, int last, unsigned step, unsigned limit)
{
    m->first = first;
    m->count = last - first + 1;
    m->step = step;
    m->limit = limit;
    ModelReset(m);
}

// Take the next symbol of model m from the coder, and count it.
static int
ArsSymbol(Ars *a, ArsModel *m)
{
    std::uint32_t unit = a->range / m->total;
    std::uint32_t at = a->code / unit;
    std::uint32_t low = 0;
    int n = 0;
    while (n < m->count - 1 && low + m->freq[n] <= at)
        low += m->freq[n++];
    std::uint32_t size = m->freq[n];
    a->code -= unit * low;
    if (low + size == m->total)
        a->range -= unit * low;
    else
        a->range = unit * size;
    int k = 0;
    while ((a->range << k) <= kArsHalf)
        k++;
    if (k > 0) {
        a->range <<= k;
        a->code = a->code << k | GetBE(&a->b, k);
    }
    m->freq[n] += m->step;
    m->total += m->step;
    if (m->total > m->limit) {
        m->total = 0;
        for (int i = 0; i < m->count; i++) {
            m->freq[i] = (m->freq[i] + 1) >> 1;
            m->total += m->freq[i];
        }
    }
    return m->first + n;
}

// A number of bits bits, each a symbol of the primary model, the lowest
// first.
static std::uint32_t
ArsNumber(Ars *a, int bits)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bits; i++)
        if (ArsSymbol(a, &primary) != 0)
            v |= std::uint32_t(1) << i;
    return v;
}

// Whether the coder has taken more bits past the stream's end than its
// own width, which a whole stream never needs.
static bool
ArsPast(const Ars *a)
{
    return a->b.fake - a->b.n > kArsBits;
}

// Read one block of size bytes at most into block: its move-to-front
// indexes, zeros in runs. Sets *bytes to its length; returns false with
// the reason when it is damaged.
static bool
ArsBlock(Ars *a, Unpack *u, int size, int *bytes)
{
    unsigned char order[256];
    for (int i = 0; i < 256; i++)
        order[i] = static_cast<unsigned char>(i);
    int n = 0;
    int sel = ArsSymbol(a, &selector);
    for (;;) {
        if (sel < 2) {
            // A run of zeros: its length in digits 1 and 2 of growing
            // weight.
            std::int64_t zeros = 0;
            std::int64_t weight = 1;
            while (sel < 2) {
                zeros += weight * (sel + 1);
                weight *= 2;
                if (zeros > size - n || ArsPast(a)) {
                    u->reason = ArsPast(a) ? kWhyShort : kWhyBlock;
                    return false;
                }
                sel = ArsSymbol(a, &selector);
            }
            std::memset(block + n, order[0], static_cast<std::size_t>(zeros));
            n += static_cast<int>(zeros);
        }
        if (sel == 10)
            break;
        int index = sel == 2 ? 1 : ArsSymbol(a, &mtfs[sel - 3]);
        if (n >= size || ArsPast(a)) {
            u->reason = ArsPast(a) ? kWhyShort : kWhyBlock;
            return false;
        }
        unsigned char c = order[index];
        std::memmove(order + 1, order, static_cast<std::size_t>(index));
        order[0] = c;
        block[n++] = c;
        sel = ArsSymbol(a, &selector);
    }
    *bytes = n;
    return true;
}

// Make the inverse transform of the block of n bytes: for each byte in
// the order of the sorted block, where it stands in the block, and the
// byte.
static void
ArsInverse(int n)
{
    std::uint32_t start[256];
    std::uint32_t seen[256] = {};
    for (int i = 0; i < n; i++)
        seen[block[i]]++;
    std::uint32_t sum = 0;
    for (int c = 0; c < 256; c++) {
        start[c] = sum;
        sum += seen[c];
    }
    // Each entry holds its byte too, so that the walk through the block
    // reads one place for each byte: a block has at most 2 to the 24.
    for (int i = 0; i < n; i++)
        transform[start[block[i]]++] =
            static_cast<std::uint32_t>(i) << 8 | block[i];
}

// Put count copies of byte c. Returns a kUnpack result.
static int
ArsPut(Unpack *u, ArsOut *o, int c, int count)
{
    if (count > u->length - u->made - o->n) {
        u->reason = kWhyLong;
        return kUnpackDamaged;
    }
    while (count-- > 0) {
        if (o->n == static_cast<int>(sizeof o->buf)) {
            o->crc = Crc32(o->crc, o->buf, sizeof o->buf);
            int r = UnpackPut(u, o->buf, sizeof o->buf);
            if (r != kUnpackOk)
                return r;
            o->n = 0;
        }
        o->buf[o->n++] = static_cast<unsigned char>(c);
    }
    return kUnpackOk;
}

// Undo the transform of a block of n bytes whose first byte is at index
// first, its randomisation, and its runs, putting the bytes out.
static int
ArsUnblock(Unpack *u, ArsOut *o, int n, std::uint32_t first, bool random)
{
    int r;
    int turn = 0;                      // the entry of kArsRandom in use
    std::int64_t next = kArsRandom[0]; // the next byte turned
    o->last = 0;
    o->same = 0;
    for (int i = 0; i < n; i++) {
        std::uint32_t e = transform[first];
        first = e >> 8;
        int c = static_cast<int>(e & 0xFF);
        if (random && next == i) {
            c ^= 1;
            turn = (turn + 1) & 255;
            next += kArsRandom[turn];
        }
        if (o->same == 4) {
            o->same = 0;
            r = ArsPut(u, o, o->last, c);
        } else {
            if (c == o->last) {
                o->same++;
            } else {
                o->same = 1;
                o->last = c;
            }
            r = ArsPut(u, o, c, 1);
        }
        if (r != kUnpackOk)
            return r;
    }
    return kUnpackOk;
}

// Decode a method 15 fork. The stream begins with "As" and the block size,
// ends after its last block with the CRC-32 of the fork, which is checked
// here, and must end with the fork.
int
UnpackArsenic(Unpack *u, Packed *p)
{
    Ars &a = coder;
    ArsOut &o = out;
    BitsStart(&a.b, p);
    a.range = kArsOne;
    a.code = GetBE(&a.b, kArsBits);
    ModelStart(&primary, 0, 1, 1, 256);
    ModelStart(&selector, 0, 10, 8, 1024);
    for (int i = 0; i < kArsMtfModels; i++)
        ModelStart(&mtfs[i], 2 << i, (4 << i) - 1,
                   i == 0  ? 8
                   : i < 4 ? 4
                   : i < 6 ? 2
                           : 1,
                   1024);
    o.n = 0;
    o.crc = 0xFFFFFFFF;
    if (ArsNumber(&a, 8) != 'A' || ArsNumber(&a, 8) != 's') {
        u->reason = a.b.cut ? kWhyShort : kWhyArsenic;
        return kUnpackDamaged;
    }
    int bits = static_cast<int>(ArsNumber(&a, 4)) + 9;
    bool end = ArsSymbol(&a, &primary) != 0;
    std::uint32_t crc = 0;
    int r;

    while (!end) {
        bool random = ArsSymbol(&a, &primary) != 0;
        std::uint32_t first = ArsNumber(&a, bits);
        int n = 0;
        if (!ArsBlock(&a, u, 1 << bits, &n))
            return kUnpackDamaged;
        if (first >= static_cast<std::uint32_t>(n)) {
            u->reason = kWhyFirst;
            return kUnpackDamaged;
        }
        ModelReset(&selector);
        for (int i = 0; i < kArsMtfModels; i++)
            ModelReset(&mtfs[i]);
        if (ArsSymbol(&a, &primary) != 0) {
            crc = ArsNumber(&a, 32);
            end = true;
        }
        if (ArsPast(&a)) {
            u->reason = kWhyShort;
            return kUnpackDamaged;
        }
        ArsInverse(n);
        r = ArsUnblock(u, &o, n, first, random);
        if (r != kUnpackOk)
            return r;
    }
    o.crc = Crc32(o.crc, o.buf, static_cast<std::size_t>(o.n));
    r = UnpackPut(u, o.buf, static_cast<std::size_t>(o.n));
    if (r != kUnpackOk)
        return r;
    if (u->made != u->length) {
        u->reason = kWhyShort;
        return kUnpackDamaged;
    }
    if ((o.crc ^ 0xFFFFFFFF) != crc) {
        u->reason = kWhyCrc32;
        return kUnpackDamaged;
    }
    // The coder reads its last bits ahead of the last symbol (measured: 3
    // bits stay unread); as for the other codes, up to three bytes more
    // are no damage.
    if (p->left > 0 || a.b.n - a.b.fake >= 32) {
        u->reason = kWhyLong;
        return kUnpackDamaged;
    }
    return kUnpackOk;
}
