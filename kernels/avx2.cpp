// The kernels with AVX2, 32 or 64 bytes at a time: the CRC by carry-less
// multiplication, the BinHex squeeze and group decode, the nibble blocks,
// the run translation and the bit maps of the stage. Compiled for AVX2,
// BMI1, BMI2, POPCNT and PCLMULQDQ; nothing here is called but through
// its table, which the start-up picks only where the processor has them
// all. Owns no state.
#include "kernels/kernels.h"

#include "kernels/variants.h"

#if TOVRIK_HAVE_AVX2
#include <immintrin.h>

constexpr unsigned kCrcPoly = 0x1021;

// x^e modulo the polynomial, worked out when compiling: the factors by
// which carry-less multiplication moves bits e places on.
static constexpr std::uint64_t
CrcPower(int e)
{
    unsigned r = 1; // x^0
    for (int i = 0; i < e; i++)
        r = r & 0x8000 ? ((r << 1) ^ kCrcPoly) & 0xFFFF : r << 1;
    return r;
}

// a moved on by the factors in by (x^(e + 64) and x^e modulo the
// polynomial, high and low), and the 16 bytes at p added.
static inline __m128i
CrcMove(__m128i a, __m128i by, const unsigned char *p)
{
    const __m128i swap =
        _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m128i d = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), swap);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, by, 0x11),
                                       _mm_clmulepi64_si128(a, by, 0x00)),
                         d);
}

// The CRC crc, after the n bytes at p too, by folding: the bytes, 16 at a
// time read as one number with the first byte highest, are kept as four
// numbers of 128 bits that each stand for what they are worth modulo the
// polynomial, moved 512 places on (two carry-less multiplications by
// x^576 and x^512 modulo it) as the next 64 bytes come. The four are
// folded into one at the end, whose 16 bytes then go through the table.
static unsigned
Crc16Fold(unsigned crc, const unsigned char *p, std::size_t n)
{
    if (n < 128)
        return Crc16Slices(crc, p, n);
    const __m128i swap =
        _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i by512 = _mm_set_epi64x(CrcPower(576), CrcPower(512));
    const __m128i by128 = _mm_set_epi64x(CrcPower(192), CrcPower(128));
    __m128i a[4];
    for (int i = 0; i < 4; i++)
        a[i] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)),
            swap);
    // The CRC so far goes into the first two bytes.
    a[0] = _mm_xor_si128(a[0], _mm_set_epi64x(std::int64_t(crc) << 48, 0));
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        a[0] = CrcMove(a[0], by512, p);
        a[1] = CrcMove(a[1], by512, p + 16);
        a[2] = CrcMove(a[2], by512, p + 32);
        a[3] = CrcMove(a[3], by512, p + 48);
    }
    __m128i f = a[0];
    for (int i = 1; i < 4; i++)
        f = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(f, by128, 0x11),
                                        _mm_clmulepi64_si128(f, by128, 0x00)),
                          a[i]);
    for (; n >= 16; p += 16, n -= 16)
        f = CrcMove(f, by128, p);
    alignas(16) unsigned char last[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(last),
                    _mm_shuffle_epi8(f, swap));
    return Crc16Slices(Crc16Slices(0, last, 16), p, n);
}
// The bits of those of the 32 bytes of v that are no printable ASCII
// other than a space, or are a colon.
static inline unsigned
HqxNotChars(__m256i v)
{
    // Printable but the space: 0x21 to 0x7E, as signed bytes above 0x20
    // and not 0x7F.
    __m256i ok = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(':'))),
        _mm256_cmpgt_epi8(v, _mm256_set1_epi8(0x20)));
    return ~static_cast<unsigned>(_mm256_movemask_epi8(ok));
}

// The BinHex squeeze with AVX2, 64 bytes at a time while kHqxFillMin are
// left: the block is stored, and taken up to its first byte that is no
// character (a line end, mostly); blanks there are stepped over, and any
// other byte ends the copy. A body in lines of 64 characters takes two
// steps a line, each the same as the line before.
static int
HqxSqueezeAvx2(const unsigned char *p, const unsigned char *end,
               unsigned char *chars, int max, const unsigned char **stop)
{
    int n = 0;
    while (end - p >= kHqxFillMin && max - n >= 64) {
        __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        __m256i v1 =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        std::uint64_t odd = HqxNotChars(v0) | std::uint64_t(HqxNotChars(v1))
                                                  << 32;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(chars + n), v0);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(chars + n + 32), v1);
        if (odd == 0) {
            // The line end after a line of 64 characters, at once.
            n += 64;
            p += 64;
            while (p < end && HqxBlank(*p))
                p++;
            continue;
        }
        int j = __builtin_ctzll(odd);
        n += j;
        p += j;
        if (!HqxBlank(*p))
            break;
        do
            p++;
        while (p < end && HqxBlank(*p));
    }
    // Near the buffer's end, a byte at a time; near max, the rest waits.
    const unsigned char *q = p;
    if (end - p < kHqxFillMin)
        n += HqxSqueezePortable(p, end, chars + n, max - n, &q);
    *stop = q;
    return n;
}

// The 6-bit values of the characters 0x20 to 0x7F, by row of 16 (0xFF
// for a character outside the alphabet), as _mm256_shuffle_epi8 looks
// them up.
static inline __m256i
HqxRow(const signed char *value, int hi)
{
    alignas(16) unsigned char row[16];
    for (int i = 0; i < 16; i++)
        row[i] = static_cast<unsigned char>(value[16 * hi + i]);
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i *>(row)));
}

// The BinHex group decode with AVX2, 32 characters (8 groups) at a time: each
// character's value looked up by its low four bits in the row that its
// bits 4 to 6 pick (a shift puts each in the top bit, which a blend looks
// at), and the four values of each group joined into three bytes by two
// multiplications and a shuffle.
static int
HqxGroupsAvx2(const signed char *value, const unsigned char *chars, int n,
              unsigned char *raw)
{
    const __m256i r2 = HqxRow(value, 2), r3 = HqxRow(value, 3);
    const __m256i r4 = HqxRow(value, 4);
    const __m256i r5 = HqxRow(value, 5), r6 = HqxRow(value, 6);
    const __m256i r7 = HqxRow(value, 7);
    const __m256i none = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i pick = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13,
                                          12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                          10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int g = 0;

    for (; n - 4 * g >= 32; g += 8) {
        __m256i v = _mm256_loadu_si256(
            reinterpret_cast<const __m256i *>(chars + 4 * g));
        __m256i x = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
        __m256i b4 = _mm256_slli_epi16(v, 3);
        __m256i b5 = _mm256_slli_epi16(v, 2);
        __m256i b6 = _mm256_slli_epi16(v, 1);
        __m256i p23 = _mm256_blendv_epi8(_mm256_shuffle_epi8(r2, x),
                                         _mm256_shuffle_epi8(r3, x), b4);
        __m256i p45 = _mm256_blendv_epi8(_mm256_shuffle_epi8(r4, x),
                                         _mm256_shuffle_epi8(r5, x), b4);
        __m256i p67 = _mm256_blendv_epi8(_mm256_shuffle_epi8(r6, x),
                                         _mm256_shuffle_epi8(r7, x), b4);
        __m256i val = _mm256_blendv_epi8(_mm256_blendv_epi8(none, p23, b5),
                                         _mm256_blendv_epi8(p45, p67, b5), b6);
        // 0x80 and up: outside.
        val =
            _mm256_or_si256(val, _mm256_cmpgt_epi8(_mm256_setzero_si256(), v));
        if (_mm256_movemask_epi8(val) != 0)
            break;
        __m256i t = _mm256_maddubs_epi16(val, _mm256_set1_epi32(0x01400140));
        t = _mm256_madd_epi16(t, _mm256_set1_epi32(0x00011000));
        t = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(t, pick), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(raw + 3 * g), t);
    }
    return g + HqxGroupsPortable(value, chars + 4 * g, n - 4 * g, raw + 3 * g);
}
// The bytes of v, each 0xFF where its bit in bits is set, else 0.
static inline __m256i
GnBytes(std::uint32_t bits)
{
    const __m256i pick =
        _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                         2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(0x8040201008040201);
    __m256i x =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), pick);
    return _mm256_cmpeq_epi8(_mm256_and_si256(x, bit), bit);
}

// For each 8 bits, the 8 bytes each 0xFF where its bit is set, else 0.
struct GnMasks {
    std::uint64_t of[256];
};
static constexpr GnMasks kGnMasks = [] {
    GnMasks t{};
    for (unsigned m = 0; m < 256; m++)
        for (int b = 0; b < 8; b++)
            if ((m >> b & 1) != 0)
                t.of[m] |= std::uint64_t(0xFF) << (8 * b);
    return t;
}();

// Store at o those of the 8 bytes at v whose bits are set in the low 8 of
// keep, in order, and 8 bytes in all; return o past those.
static inline unsigned char *
GnSqueeze(unsigned char *o, const unsigned char *v, std::uint64_t keep)
{
    std::uint64_t m = keep & 0xFF;
    std::uint64_t eight;
    std::memcpy(&eight, v, sizeof eight);
    eight = _pext_u64(eight, kGnMasks.of[m]);
    std::memcpy(o, &eight, sizeof eight);
    return o + _mm_popcnt_u64(m);
}

// Decode the kNibbleBlock bytes at q, which begin a character, at once, into d
// from *k on, as many characters as they hold, but no more than make *k
// limit. Where each character begins follows from where the escape
// nibbles (15) are: where no two stand within two nibbles of each other,
// each begins an escape; elsewhere they are told apart one by one. A
// character is then the table entry of its nibble (a shuffle of the table
// by the nibbles), or for an escape the byte of the two nibbles after it
// (two shifts), and the nibbles that escapes take are squeezed out, 8 at
// a time. An escape in the block's last nibble takes the next byte whole;
// one in the last but one is left for the next block. Adds to *k the
// characters made, and returns the nibbles taken: an odd number when the
// last character taken ends in a byte's high half.
static inline std::size_t
GnBlock(const unsigned char *common, const unsigned char *q, unsigned char *d,
        std::size_t *k, std::size_t limit)
{
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i table = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(common)));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
    __m256i hi = _mm256_and_si256(_mm256_srli_epi16(b, 4), low4);
    __m256i lo = _mm256_and_si256(b, low4);
    // The nibbles in order, high half first: 0 to 31, and 32 to 63.
    __m256i ua = _mm256_unpacklo_epi8(hi, lo);
    __m256i ub = _mm256_unpackhi_epi8(hi, lo);
    __m256i n0 = _mm256_permute2x128_si256(ua, ub, 0x20);
    __m256i n1 = _mm256_permute2x128_si256(ua, ub, 0x31);
    __m256i f0 = _mm256_cmpeq_epi8(n0, _mm256_set1_epi8(15));
    __m256i f1 = _mm256_cmpeq_epi8(n1, _mm256_set1_epi8(15));
    std::uint64_t esc =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(f0)) |
        std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(f1)))
            << 32;
    if ((esc & (esc << 1 | esc << 2)) != 0) {
        // An escaped byte holds a 15: the escapes are found in order, each
        // taking the two nibbles after it.
        std::uint64_t starts = 0;
        for (std::uint64_t m = esc; m != 0;) {
            int e = __builtin_ctzll(m);
            starts |= std::uint64_t(1) << e;
            m &= ~(std::uint64_t(7) << e);
        }
        esc = starts;
        f0 = GnBytes(static_cast<std::uint32_t>(esc));
        f1 = GnBytes(static_cast<std::uint32_t>(esc >> 32));
    }
    // The nibbles one and two on, from the byte after the block too.
    unsigned next = q[kNibbleBlock];
    __m256i n2 = _mm256_castsi128_si256(
        _mm_cvtsi32_si128(static_cast<int>(next >> 4 | (next & 15) << 8)));
    __m256i m01 = _mm256_permute2x128_si256(n0, n1, 0x21);
    __m256i m12 = _mm256_permute2x128_si256(n1, n2, 0x21);
    __m256i high = _mm256_set1_epi8(static_cast<char>(0xF0));
    __m256i e0 = _mm256_or_si256(
        _mm256_and_si256(_mm256_slli_epi16(_mm256_alignr_epi8(m01, n0, 1), 4),
                         high),
        _mm256_alignr_epi8(m01, n0, 2));
    __m256i e1 = _mm256_or_si256(
        _mm256_and_si256(_mm256_slli_epi16(_mm256_alignr_epi8(m12, n1, 1), 4),
                         high),
        _mm256_alignr_epi8(m12, n1, 2));
    alignas(32) unsigned char v[64];
    _mm256_store_si256(
        reinterpret_cast<__m256i *>(v),
        _mm256_blendv_epi8(_mm256_shuffle_epi8(table, n0), e0, f0));
    _mm256_store_si256(
        reinterpret_cast<__m256i *>(v + 32),
        _mm256_blendv_epi8(_mm256_shuffle_epi8(table, n1), e1, f1));
    // The nibbles that begin a character, and where the block ends.
    std::uint64_t keep = ~(esc << 1 | esc << 2);
    std::size_t nibbles = 2 * kNibbleBlock;
    if ((esc >> 62 & 1) != 0) {
        keep &= ~(std::uint64_t(1) << 62);
        nibbles -= 2;
    } else if ((esc >> 63) != 0) {
        nibbles += 2;
    }
    std::size_t made = static_cast<std::size_t>(_mm_popcnt_u64(keep));
    if (made > limit - *k) {
        // Up to the end of the last character wanted.
        made = limit - *k;
        int last =
            __builtin_ctzll(_pdep_u64(std::uint64_t(1) << (made - 1), keep));
        nibbles = static_cast<std::size_t>(last) + 1 +
                  2 * static_cast<std::size_t>(esc >> last & 1);
    }
    unsigned char *o = d + *k;
    o = GnSqueeze(o, v, keep);
    o = GnSqueeze(o, v + 8, keep >> 8);
    o = GnSqueeze(o, v + 16, keep >> 16);
    o = GnSqueeze(o, v + 24, keep >> 24);
    o = GnSqueeze(o, v + 32, keep >> 32);
    o = GnSqueeze(o, v + 40, keep >> 40);
    o = GnSqueeze(o, v + 48, keep >> 48);
    GnSqueeze(o, v + 56, keep >> 56);
    *k += made;
    return nibbles;
}

// The nibble blocks (see KernelTable) with GnBlock.
static const unsigned char *
NibbleBlocksAvx2(const unsigned char *common, const unsigned char *q,
                 const unsigned char *end, unsigned char *d, std::size_t *k,
                 std::size_t limit, bool *half)
{
    std::size_t made = *k;
    while (made < limit &&
           static_cast<std::size_t>(end - q) >= kNibbleBlockIn) {
        std::size_t nibbles = GnBlock(common, q, d, &made, limit);
        q += (nibbles + 1) / 2;
        if (nibbles % 2 != 0) {
            *half = true;
            break;
        }
    }
    *k = made;
    return q;
}
// The entries of t for the 16 bytes from c on, in both halves of a
// register, as _mm256_shuffle_epi8 looks them up.
static inline __m256i
RunRow(const RunTable &t, int c)
{
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.one + c)));
}

// The entries in t of the 32 bytes of v at once. The tables of the bytes
// 0x00 to 0x1F and 0x80 to 0xFF are looked up by their low four bits, in
// each row of 16 (rows), and the row picked by bits 4 to 6 (a shift puts
// each in the top bit, which a blend looks at); 0x20 to 0x7E are
// themselves, 0x7F has none.
static inline __m256i
Lookup(__m256i v, const __m256i *rows)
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

// The entries in t of the 32 bytes of v, as Lookup gives them, where
// every Macintosh character but hs is itself (with -u): only the control
// characters are looked up, and hs is given its entry, hsone.
static inline __m256i
LookupSelves(__m256i v, const __m256i *rows, __m256i hs, __m256i hsone)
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

// The bits of the bytes of r that are 0.
static inline std::uint64_t
Zeros32(__m256i r)
{
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(r, _mm256_setzero_si256())));
}

// The run translation with AVX2: 64 bytes at a time, each looked up in t
// at once (Lookup); then 32.
static std::size_t
TranslateAvx2(const unsigned char *q, std::size_t n, const RunTable &t, bool u8,
              char *d, std::size_t *made)
{
    const __m256i rows[10] = {RunRow(t, 0x00), RunRow(t, 0x10), RunRow(t, 0x80),
                              RunRow(t, 0x90), RunRow(t, 0xA0), RunRow(t, 0xB0),
                              RunRow(t, 0xC0), RunRow(t, 0xD0), RunRow(t, 0xE0),
                              RunRow(t, 0xF0)};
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
                a = LookupSelves(a, rows, hs, hsone);
                b = LookupSelves(b, rows, hs, hsone);
                z = Zeros32(a) | Zeros32(b) << 32;
            } else {
                // Every block is looked up: more than half hold a byte
                // that needs it, so a test for a plain one costs more
                // than it saves.
                a = Lookup(a, rows);
                b = Lookup(b, rows);
                z = Zeros32(a) | Zeros32(b) << 32;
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
                        std::memcpy(o, t.alike[c - 0x80], sizeof t.alike[0]);
                        len = t.alikes[c - 0x80];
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
            __m256i a = Lookup(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + i)),
                rows);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k), a);
            z = Zeros32(a);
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
                Lookup(_mm256_loadu_si256(
                           reinterpret_cast<const __m256i *>(q + n - 32)),
                       rows);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k - back), a);
            z = Zeros32(a) >> back;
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
        if (!RunOdd(q[i], t, u8, d, &k))
            break;
        from = ++i;
    }
    *made = k;
    return i;
}

// The bit maps of the stage with AVX2, 32 characters at a time.
static void
MarksAvx2(const char *st, std::size_t k, bool tabs, std::uint64_t *blank,
          std::uint64_t *stops)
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
        stops[w] = s0 | s1 << 32;
    }
}

extern const KernelTable kAvx2 = {
    kSimdAvx2,        true,          Crc16Fold, HqxSqueezeAvx2, HqxGroupsAvx2,
    NibbleBlocksAvx2, TranslateAvx2, MarksAvx2,
};
#endif
