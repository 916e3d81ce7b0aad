// The fuzz target: arbitrary bytes through the whole path of one file, with
// the settings and the answers drawn from the input (see harness.h), from
// memory and from a file.
// No module state of its own.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"

// Most output of a run that is also made from a file.
constexpr std::size_t kSameLimit = 1 << 20;

extern "C" int
LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    static fz::Outcome o, f; // their room is kept from input to input

    fz::Run(data, size, fz::From::kMemory, o);
    std::string why = fz::Check(o);
    // The same bytes in a file must give the same run. Runs with megabytes
    // of output (a tab and a width in the thousands) are left out: they
    // cost much and seek no differently.
    if (why.empty() && o.out.size() <= kSameLimit) {
        fz::Run(data, size, fz::From::kFile, f);
        why = fz::CheckSame(o, f);
    }
    if (!why.empty()) {
        std::fprintf(stderr,
                     "fuzz: %s (tab %d, width %d, pager %d, result %d)\n",
                     why.c_str(), o.tab, o.width, o.pager, o.result);
        std::abort();
    }
    return 0;
}
