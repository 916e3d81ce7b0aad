// The kernels with SSE2, 16 bytes at a time: the run translation and the
// bit maps of the stage; the rest as the reference has it, the CRC eight
// bytes at a time. Compiled with -msse2. Owns no state.
#include "kernels/kernels.h"

#include "kernels/variants.h"

#if TOVRIK_HAVE_SSE2
#include <emmintrin.h>

// Copy the 16 bytes at q to d, and return the bits of those that are not
// printable.
static inline unsigned
CopyOdd16(char *d, const unsigned char *q)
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
CopyOddUtf8(char *d, const unsigned char *q, __m128i hs)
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

// CopyOdd16, or with u8 CopyOddUtf8.
static inline unsigned
CopyOdd(char *d, const unsigned char *q, bool u8, __m128i hs)
{
    return u8 ? CopyOddUtf8(d, q, hs) : CopyOdd16(d, q);
}

// The bytes of a block at q, already copied to d, whose bits are set in m
// are not printable: put the entry in t of each in place of it, in order,
// up to the first whose entry is 0. Returns the bits left, from that byte
// on.
static inline std::uint64_t
Patch(const unsigned char *q, char *d, std::uint64_t m, const RunTable &t)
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

// The run translation with SSE2: bytes are copied 64 and then 16 at a time, and
// those that are not printable patched (Patch); with u8, when no more
// than one Macintosh character (t.hs) has an entry other than itself, the
// others count as printable.
static std::size_t
TranslateSse2(const unsigned char *q, std::size_t n, const RunTable &t, bool u8,
              char *d, std::size_t *made)
{
    const bool fast = u8 && t.hs >= 0;
    const __m128i hs = _mm_set1_epi8(static_cast<char>(t.hs));
    std::size_t i = 0, k = 0;

    for (;;) {
        std::uint64_t m = 0;
        while (n - i >= 64 && k < kStageSize) {
            m = CopyOdd(d + k, q + i, fast, hs) |
                std::uint64_t(CopyOdd(d + k + 16, q + i + 16, fast, hs)) << 16 |
                std::uint64_t(CopyOdd(d + k + 32, q + i + 32, fast, hs)) << 32 |
                std::uint64_t(CopyOdd(d + k + 48, q + i + 48, fast, hs)) << 48;
            if (m != 0 && (m = Patch(q + i, d + k, m, t)) != 0)
                break;
            i += 64;
            k += 64;
        }
        while (m == 0 && n - i >= 16 && k < kStageSize) {
            m = CopyOdd(d + k, q + i, fast, hs);
            if (m != 0 && (m = Patch(q + i, d + k, m, t)) != 0)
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
        if (!RunOdd(q[i], t, u8, d, &k))
            break;
        i++;
    }
    *made = k;
    return i;
}

// The bit maps of the stage with SSE2, 16 characters at a time.
static void
MarksSse2(const char *st, std::size_t k, bool tabs, std::uint64_t *blank,
          std::uint64_t *stops)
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
        stops[w] = s;
    }
}

extern const KernelTable kSse2 = {
    kSimdSse2,         false,   Crc16Slices,   HqxSqueezePortable,
    HqxGroupsPortable, nullptr, TranslateSse2, MarksSse2,
};
#endif
