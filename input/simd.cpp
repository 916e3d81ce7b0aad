// Which vector instructions the block loops of the program use: the best
// that the processor and the build can run, or a lesser one asked for in
// the environment (TOVRIK_SIMD), so that every path can be run and
// compared. Owns the path chosen.
#include "input/input.h"

#include <cstdlib>
#include <cstring>

static int simdpath = -1; // the path in use; -1: not chosen yet (SimdPath,
                          // SimdForce)

// The best path of this build on this processor. The AVX2 path also uses
// the instructions that every processor with AVX2 has beside it (BMI1,
// BMI2, POPCNT, LZCNT, PCLMULQDQ), and asks for each.
int
SimdBest()
{
#if TOVRIK_HAVE_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
        __builtin_cpu_supports("pclmul"))
        return kSimdAvx2;
#endif
#ifdef __SSE2__
    return kSimdSse2;
#else
    return kSimdPortable;
#endif
}

// Use path from now on, or the best there is where it is beyond this
// build or processor; a negative path goes back to the choice of the
// environment.
void
SimdForce(int path)
{
    int best = SimdBest();
    simdpath = path < 0 ? -1 : path < best ? path : best;
}

// The path in use. Chosen at the first call: the best there is, unless
// TOVRIK_SIMD names a lesser one ("portable", "sse2" or "avx2").
int
SimdPath()
{
    if (simdpath >= 0)
        return simdpath;
    int best = SimdBest();
    const char *want = std::getenv("TOVRIK_SIMD");
    int path = best;
    if (want != nullptr) {
        if (std::strcmp(want, "portable") == 0)
            path = kSimdPortable;
        else if (std::strcmp(want, "sse2") == 0)
            path = kSimdSse2;
    }
    simdpath = path < best ? path : best;
    return simdpath;
}
