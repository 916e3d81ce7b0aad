// The reference of every kernel, a byte or a word at a time: what the
// portable path runs, what the faster variants finish a buffer with, and
// what the tests hold them to. Owns the CRC's tables.
#include "kernels/kernels.h"

#include <cstring>

#include "kernels/variants.h"

// CRC-16/XMODEM: a byte at a time by one table, eight at a time by eight.
constexpr unsigned kCrcPoly = 0x1021;

static constexpr CrcTables
MakeCrcTables()
{
    CrcTables t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 0x8000 ? (crc << 1) ^ kCrcPoly : crc << 1;
        t.v[0][i] = static_cast<std::uint16_t>(crc);
    }
    for (int k = 1; k < 8; k++)
        for (unsigned i = 0; i < 256; i++) {
            unsigned prev = t.v[k - 1][i];
            t.v[k][i] = static_cast<std::uint16_t>((prev << 8) ^
                                                   t.v[0][prev >> 8 & 0xFF]);
        }
    return t;
}

extern const CrcTables kCrc = MakeCrcTables();

// The CRC crc, after the n bytes at p too, a byte at a time.
unsigned
Crc16(unsigned crc, const unsigned char *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++)
        crc = ((crc << 8) ^ kCrc.v[0][((crc >> 8) ^ p[i]) & 0xFF]) & 0xFFFF;
    return crc;
}

// The same, eight bytes at a time: the CRC so far goes into the first two,
// and each byte's share of the CRC of all eight comes from the table of
// the bytes that follow it.
unsigned
Crc16Slices(unsigned crc, const unsigned char *p, std::size_t n)
{
    for (; n >= 8; p += 8, n -= 8)
        crc = kCrc.v[7][(crc >> 8 ^ p[0]) & 0xFF] ^
              kCrc.v[6][(crc ^ p[1]) & 0xFF] ^ kCrc.v[5][p[2]] ^
              kCrc.v[4][p[3]] ^ kCrc.v[3][p[4]] ^ kCrc.v[2][p[5]] ^
              kCrc.v[1][p[6]] ^ kCrc.v[0][p[7]];
    return Crc16(crc, p, n);
}

// The BinHex squeeze (see KernelTable), a byte at a time.
int
HqxSqueezePortable(const unsigned char *p, const unsigned char *end,
                   unsigned char *chars, int max, const unsigned char **stop)
{
    int n = 0;
    for (; p < end && n < max; p++) {
        unsigned c = *p;
        if (HqxBlank(static_cast<int>(c)))
            continue;
        if (c <= 0x20 || c >= 0x7F || c == ':')
            break;
        chars[n++] = static_cast<unsigned char>(c);
    }
    *stop = p;
    return n;
}

// The BinHex group decode (see KernelTable), a group at a time.
int
HqxGroupsPortable(const signed char *value, const unsigned char *chars, int n,
                  unsigned char *raw)
{
    int g = 0;
    for (; 4 * g + 4 <= n; g++) {
        const unsigned char *c = chars + 4 * g;
        int v0 = value[c[0]], v1 = value[c[1]];
        int v2 = value[c[2]], v3 = value[c[3]];
        if ((v0 | v1 | v2 | v3) < 0)
            break;
        unsigned bits =
            static_cast<unsigned>(v0 << 18 | v1 << 12 | v2 << 6 | v3);
        raw[3 * g] = static_cast<unsigned char>(bits >> 16);
        raw[3 * g + 1] = static_cast<unsigned char>(bits >> 8);
        raw[3 * g + 2] = static_cast<unsigned char>(bits);
    }
    return g;
}

// The nibble n (0 to 65) of the block at q, the high half of a byte first.
static unsigned
Nibble(const unsigned char *q, std::size_t n)
{
    return n % 2 == 0 ? q[n / 2] >> 4 : q[n / 2] & 15u;
}

// Decode one block of kNibbleBlock bytes at q, as the nibble blocks do,
// into d from *k on, no further than limit; a nibble at a time. Returns
// the nibbles taken: an odd number when the last character ends in a
// byte's high half.
static std::size_t
NibbleBlock(const unsigned char *common, const unsigned char *q,
            unsigned char *d, std::size_t *k, std::size_t limit)
{
    std::size_t i = 0;
    while (i < 2 * kNibbleBlock && *k < limit) {
        unsigned n = Nibble(q, i);
        if (n != 15) {
            d[(*k)++] = common[n];
            i++;
        } else if (i == 2 * kNibbleBlock - 2) {
            // An escape in the last nibble but one waits for the next block.
            break;
        } else {
            d[(*k)++] = static_cast<unsigned char>(Nibble(q, i + 1) << 4 |
                                                   Nibble(q, i + 2));
            i += 3;
        }
    }
    return i;
}

// The nibble blocks (see KernelTable), a nibble at a time: the reference,
// which the portable and SSE2 paths do not use, the byte table of their
// caller being faster.
const unsigned char *
NibbleBlocksPortable(const unsigned char *common, const unsigned char *q,
                     const unsigned char *end, unsigned char *d, std::size_t *k,
                     std::size_t limit, bool *half)
{
    while (*k < limit && static_cast<std::size_t>(end - q) >= kNibbleBlockIn) {
        std::size_t nibbles = NibbleBlock(common, q, d, k, limit);
        q += (nibbles + 1) / 2;
        if (nibbles % 2 != 0) {
            *half = true;
            break;
        }
    }
    return q;
}

// The run translation (see KernelTable), a byte at a time: the path that
// every other one must match.
std::size_t
TranslatePortable(const unsigned char *q, std::size_t n, const RunTable &t,
                  bool u8, char *d, std::size_t *made)
{
    std::size_t i = 0, k = 0;

    for (; i < n && k < kStageSize; i++) {
        unsigned c = q[i];
        if (t.one[c] != 0)
            d[k++] = t.one[c];
        else if (!RunOdd(c, t, u8, d, &k))
            break;
    }
    *made = k;
    return i;
}

// The bit maps of the stage (see KernelTable), a word of 64 characters at
// a time.
void
MarksPortable(const char *st, std::size_t k, bool tabs, std::uint64_t *blank,
              std::uint64_t *stops)
{
    for (std::size_t w = 0; 64 * w < k; w++) {
        std::uint64_t b = 0, s = 0;
        for (int j = 0; j < 64; j++) {
            char c = st[64 * w + static_cast<std::size_t>(j)];
            b |= std::uint64_t(c == ' ' || c == '\t') << j;
            s |= std::uint64_t(c == '\n' || (tabs && c == '\t')) << j;
        }
        blank[w] = b;
        stops[w] = s;
    }
}

extern const KernelTable kPortable = {
    kSimdPortable,
    false,
    Crc16,
    HqxSqueezePortable,
    HqxGroupsPortable,
    nullptr,
    TranslatePortable,
    MarksPortable,
};
