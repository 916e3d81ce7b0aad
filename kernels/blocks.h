// The kernels small enough to be inlined where they are used, 16 or 64
// bytes at a time: copies of blocks, the bits of a block's high bytes and
// blanks, the UTF-8 of a run of Macintosh characters. A call through the
// table for each block would cost more than the block, so these are
// picked when compiling: with SSE2 where the build has it (every x86-64
// build does), else a byte at a time. Each is static, so that every file
// that includes this one has its own copy, compiled with its own flags.
#ifndef TOVRIK_KERNELS_BLOCKS_H
#define TOVRIK_KERNELS_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The bits of those of the 16 bytes at q that are 0x80 or more.
static inline unsigned
BlockHigh16(const char *q)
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
BlockCopy16(char *d, const void *q)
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
BlockCopy64(char *d, const char *q)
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
BlockCopies(char *d, const char *q, std::size_t nblocks)
{
    for (std::size_t b = 0; b < nblocks; b += 2) {
        BlockCopy16(d + 16 * b, q + 16 * b);
        BlockCopy16(d + 16 * b + 16, q + 16 * b + 16);
        __asm__("" : : : "memory");
    }
}

// The highest byte of s from 1 to last that holds a space or a tab, or 0
// when none does.
static inline int
BlockLastBlank(const char *s, int last)
{
    int p = last;

#ifdef __SSE2__
    // Sixteen at a time, the block that ends at p, while it lies after
    // byte 0.
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tabc = _mm_set1_epi8('\t');
    for (; p >= 16; p -= 16) {
        __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + p - 15));
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tabc))));
        if (m != 0)
            return p - 15 + (31 - __builtin_clz(m));
    }
#endif
    while (p >= 1 && s[p] != ' ' && s[p] != '\t')
        p--;
    return p;
}

// The bits set in x and in y together, counted without the processor's
// own instruction, which not every x86-64 processor has: by fields of 2,
// 4 and 8 bits, and a multiplication that adds up the bytes.
static inline unsigned
BlockBits2(std::uint64_t x, std::uint64_t y)
{
    const std::uint64_t m1 = 0x5555555555555555, m2 = 0x3333333333333333;
    const std::uint64_t m4 = 0x0F0F0F0F0F0F0F0F, h01 = 0x0101010101010101;
    x -= x >> 1 & m1;
    y -= y >> 1 & m1;
    x = (x & m2) + (x >> 2 & m2);
    y = (y & m2) + (y >> 2 & m2);
    // Fields of 4 bits, each at most 8 in all.
    x += y;
    x = (x + (x >> 4)) & m4;
    return static_cast<unsigned>((x * h01) >> 56);
}

// What a function is compiled for that counts bits with the processor's
// own instruction, for the paths whose table says the processor has it
// (countsbits): every processor with AVX2 has POPCNT, BMI1 and BMI2.
#if defined(__x86_64__) && defined(__SSE2__) && !defined(TOVRIK_NO_AVX2)
#define TOVRIK_COUNTS_BITS __attribute__((target("popcnt,bmi,bmi2")))
#else
#define TOVRIK_COUNTS_BITS
#endif

// Copy the n characters at s to d, each Macintosh character (0x80 to 0xFF)
// c as its UTF-8, the length[c - 0x80] bytes of bytes[c - 0x80] (which
// holds 4, copied whole), and return the bytes written. Reads up to
// kExpandSlack bytes past the n at s, and may write as far past the bytes
// it returns.
constexpr std::size_t kExpandSlack = 64;
static inline std::size_t
BlockExpand(char *d, const char *s, std::size_t n, const char (*bytes)[4],
            const unsigned char *length)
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
            std::memcpy(d + k + j, bytes[c - 0x80], sizeof bytes[0]);
            k += length[c - 0x80] - 1u;
            for (int b = 0; b < 4; b++)
                BlockCopy16(d + k + j + 1 + 16 * b, s + i + j + 1 + 16 * b);
        }
        k += n - i < 64 ? n - i : 64;
    }
#else
    for (; i < n; i++) {
        unsigned c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            d[k++] = s[i];
        } else {
            std::memcpy(d + k, bytes[c - 0x80], sizeof bytes[0]);
            k += length[c - 0x80];
        }
    }
#endif
    return k;
}

#endif
