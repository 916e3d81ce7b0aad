// The methods' fuzz target: arbitrary bytes through the method decoders of
// StuffIt and Compact Pro (see methods.h), checked after each input.
// No module state of its own.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/methods.h"

extern "C" int
LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    std::string why = fz::CheckMethod(data, size);
    if (!why.empty()) {
        std::fprintf(stderr, "fuzz_methods: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}
