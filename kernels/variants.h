// What the variants of the kernels share among themselves, and no file
// outside kernels/ includes: which variants this build has, the tables
// they fill in, the reference routines the faster ones finish with, and
// the small steps that every variant takes alike.
#ifndef TOVRIK_KERNELS_VARIANTS_H
#define TOVRIK_KERNELS_VARIANTS_H

#include <cstring>

#include "kernels/kernels.h"

// Whether this build has the SSE2 and the AVX2 variants. AVX2 not on
// Windows, whose compilers do not keep the stack aligned for 32-byte
// registers (the build then defines TOVRIK_NO_AVX2). kernels/avx2.cpp is
// compiled for AVX2 and the instructions that every processor with it has
// beside it (BMI1, BMI2, POPCNT, PCLMULQDQ); nothing else is.
#ifdef __SSE2__
#define TOVRIK_HAVE_SSE2 1
#else
#define TOVRIK_HAVE_SSE2 0
#endif
#if defined(__x86_64__) && defined(__SSE2__) && !defined(TOVRIK_NO_AVX2)
#define TOVRIK_HAVE_AVX2 1
#else
#define TOVRIK_HAVE_AVX2 0
#endif

extern const KernelTable kPortable;
extern const KernelTable kSse2;
extern const KernelTable kAvx2;

// The references, which the variants finish a buffer's tail with.
unsigned Crc16Slices(unsigned crc, const unsigned char *p, std::size_t n);
int HqxSqueezePortable(const unsigned char *p, const unsigned char *end,
                       unsigned char *chars, int max,
                       const unsigned char **stop);
int HqxGroupsPortable(const signed char *value, const unsigned char *chars,
                      int n, unsigned char *raw);
std::size_t TranslatePortable(const unsigned char *q, std::size_t n,
                              const RunTable &t, bool u8, char *d,
                              std::size_t *made);
void MarksPortable(const char *st, std::size_t k, bool tabs,
                   std::uint64_t *blank, std::uint64_t *stops);

// The CRC's tables: v[k][b] is the CRC of the byte b followed by k zero
// bytes, so that eight bytes may be taken at once.
struct CrcTables {
    std::uint16_t v[8][256];
};
extern const CrcTables kCrc;

// The functions below are static, so that each variant has its own copy,
// compiled with its own flags, and no copy compiled for AVX2 can stand in
// for another's.

// Whether c is a blank, which a BinHex body may hold anywhere.
static inline bool
HqxBlank(int c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// Put into the stage d at *k what the byte c, whose entry in t is 0,
// makes there: the look-alike of a Macintosh character that has other
// than one character (with u8, none has), or nothing for a control
// character. Returns false, doing nothing, when the run halts before c.
static inline bool
RunOdd(unsigned c, const RunTable &t, bool u8, char *d, std::size_t *k)
{
    if (t.halt[c] != kHaltNot)
        return false;
    if (c > 0x7F && !u8) {
        std::memcpy(d + *k, t.alike[c - 0x80], sizeof t.alike[0]);
        *k += t.alikes[c - 0x80];
    }
    return true;
}

#endif
