// Which vector instructions the block loops of the program use: the best
// that the processor and the build can run, below a ceiling that a build
// or a test may lower (SimdCap), or a path forced for a while (SimdForce),
// so that every path can be run and compared. Owns the ceiling and the
// path forced.
#include "input/input.h"

static int simdcap = kSimdAvx2; // the best path that may be used (SimdCap)
static int simdpath = -1;       // the path forced; -1: none, the best
                                // below the ceiling (SimdForce)

// The best path of this build on this processor, below the ceiling. The
// AVX2 path also uses the instructions that every processor with AVX2 has
// beside it (BMI1, BMI2, POPCNT, LZCNT, PCLMULQDQ), and asks for each.
int
SimdBest()
{
    int best = kSimdPortable;
#ifdef __SSE2__
    best = kSimdSse2;
#endif
#if TOVRIK_HAVE_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
        __builtin_cpu_supports("pclmul"))
        best = kSimdAvx2;
#endif
    return best < simdcap ? best : simdcap;
}

// Use no path better than path from now on: for the builds of tovrik that
// keep to a lesser path and for the tests run on one. Ends a path forced.
void
SimdCap(int path)
{
    simdcap = path < kSimdPortable ? kSimdPortable : path;
    simdpath = -1;
}

// Use path from now on, or the best there is where it is beyond this
// build, processor or ceiling; a negative path goes back to the best.
void
SimdForce(int path)
{
    int best = SimdBest();
    simdpath = path < 0 ? -1 : path < best ? path : best;
}

// The path in use: the one forced, or else the best there is.
int
SimdPath()
{
    if (simdpath >= 0)
        return simdpath;
    simdpath = SimdBest();
    return simdpath;
}
