// The fuzz target: arbitrary bytes through the whole path of one file, with
// the settings and the answers drawn from the input (see harness.h).
// No module state of its own.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "fuzz/harness.h"

extern "C" int
LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    fz::Outcome o = fz::Run(data, size);
    std::string why = fz::Check(o);
    if (!why.empty()) {
        std::fprintf(stderr,
                     "fuzz: %s (tab %d, width %d, pager %d, result %d)\n",
                     why.c_str(), o.tab, o.width, o.pager, o.result);
        std::abort();
    }
    return 0;
}
