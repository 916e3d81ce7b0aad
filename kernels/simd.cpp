// The one place that picks the variant of the kernels: the best that the
// processor and the build can run, once at start-up, below a ceiling that
// a build or a test may lower (SimdCap), or a path forced for a while
// (SimdForce), so that every path can be run and compared. Owns the
// ceiling and the table in use.
#include "kernels/kernels.h"

#include "kernels/variants.h"

static const KernelTable *TableOf(int path);

static int simdcap = kSimdAvx2; // the best path that may be used (SimdCap)
// The table in use: the portable one until the start-up has picked the
// best (SimdCap, SimdForce, the start-up).
const KernelTable *kernels = &kPortable;
[[maybe_unused]] static const bool picked =
    (kernels = TableOf(SimdBest()), true);

// The best path of this build on this processor, below the ceiling. The
// AVX2 variant also uses the instructions that every processor with AVX2
// has beside it (BMI1, BMI2, POPCNT, PCLMULQDQ), and asks for each.
int
SimdBest()
{
    int best = kSimdPortable;
#if TOVRIK_HAVE_SSE2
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

// The table of the path, which must be one this build has.
static const KernelTable *
TableOf(int path)
{
#if TOVRIK_HAVE_AVX2
    if (path == kSimdAvx2)
        return &kAvx2;
#endif
#if TOVRIK_HAVE_SSE2
    if (path == kSimdSse2)
        return &kSse2;
#endif
    (void)path;
    return &kPortable;
}

// The table of path, or nullptr where this build or processor (whatever
// the ceiling) lacks it.
const KernelTable *
KernelsFor(int path)
{
    int cap = simdcap;
    simdcap = kSimdAvx2;
    int best = SimdBest();
    simdcap = cap;
    if (path < kSimdPortable || path > best)
        return nullptr;
    return TableOf(path);
}

// Use no path better than path from now on: for the builds of tovrik that
// keep to a lesser path and for the tests run on one. Ends a path forced.
void
SimdCap(int path)
{
    simdcap = path < kSimdPortable ? kSimdPortable : path;
    kernels = TableOf(SimdBest());
}

// Use path from now on, or the best there is where it is beyond this
// build, processor or ceiling; a negative path goes back to the best.
void
SimdForce(int path)
{
    int best = SimdBest();
    kernels = TableOf(path < 0 ? best : path < best ? path : best);
}

// The path in use: the one forced, or else the best there is.
int
SimdPath()
{
    return kernels->path;
}
