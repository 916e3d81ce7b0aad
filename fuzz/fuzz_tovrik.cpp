// The fuzz target: arbitrary bytes through the whole path of one file, with
// the settings and the answers drawn from the input (see harness.h), from
// memory and from a file, and one character at a time as well as in runs
// on each vector path, with a BinHex file's forks read from its body and
// from a temporary file.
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
    static fz::Outcome o, c, w, f, v; // their room is kept between inputs

    fz::Run(data, size, fz::From::kMemory, o);
    std::string why = fz::Check(o);
    // Runs of bytes and single characters must give the same run, always,
    // on every vector path, also where the runs meet the ends of a small
    // buffer.
    if (why.empty()) {
        fz::Run(data, size, fz::From::kMemory, c, fz::Path::kPerChar);
        why = fz::CheckSame(o, c, "in runs", "per character");
    }
    if (why.empty()) {
        fz::Run(data, size, fz::From::kMemory, v, fz::Path::kRunsSse2);
        why = fz::CheckSame(o, v, "in runs", "in runs, SSE2");
    }
    if (why.empty()) {
        fz::Run(data, size, fz::From::kMemory, v, fz::Path::kRunsPortable);
        why = fz::CheckSame(o, v, "in runs", "in runs, portable");
    }
    // A BinHex file's forks read from its body, as from a file, and from
    // the temporary file that a pipe's go into must be the same.
    if (why.empty()) {
        fz::Run(data, size, fz::From::kMemory, v, fz::Path::kSpool);
        why = fz::CheckSame(o, v, "in runs", "in runs, forks spooled");
    }
    if (why.empty()) {
        fz::Run(data, size, fz::From::kWindows, w);
        why = fz::CheckSame(o, w, "in runs", "in runs, small windows");
    }
    // The same bytes in a file must give the same run. Runs with megabytes
    // of output (a tab and a width in the thousands) are left out: they
    // cost much and seek no differently.
    if (why.empty() && o.out.size() <= kSameLimit) {
        fz::Run(data, size, fz::From::kFile, f);
        why = fz::CheckSame(o, f);
    }
    if (!why.empty()) {
        std::fprintf(stderr,
                     "fuzz: %s (tab %d, width %d, pager %d%s%s, result %d)\n",
                     why.c_str(), o.tab, o.width, o.pager, o.utf8 ? ", -u" : "",
                     o.alltypes ? ", -a" : "", o.result);
        std::abort();
    }
    return 0;
}
