// Micro-benchmarks of line output and of the nibble decoder: characters
// per second through the per-character paths and through the run entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "decoders/decoders.h"
#include "driver/driver.h"
#include "kernels/kernels.h"
#include "output/output.h"
#include "tests/builder.h"

namespace {

// About 64 KiB of paragraphs: the words of text, repeated, with a
// carriage return every so often.
std::string
Paragraphs(const std::string &text)
{
    std::string b;
    while (b.size() < 64 * 1024) {
        for (int i = 0; i < 7; i++)
            b += text;
        b += '\r';
    }
    return b;
}

const std::string kProse = Paragraphs(
    "It was a bright cold day in April, and the clocks were striking "
    "thirteen. ");

std::string
HighHalf()
{
    std::string s;
    for (int c = 0x80; c <= 0xFF; c++) {
        s += static_cast<char>(c);
        s += c % 5 == 0 ? " " : "";
    }
    return Paragraphs(s);
}

const std::string kHigh = HighHalf();
const std::string kTabs = Paragraphs("a\tbc\t\tdef\tghij\t word\t");

// Send output nowhere, with the default settings, and -u where u8 is set.
void
Discarding(bool u8)
{
    Oredirect(-1);
    tab = 4;
    width = 78;
    pager = 0;
    utf8 = u8;
}

// Feed text through the line builder as the decoders do: wwInit, each
// character, wwFlush after each carriage return, with -u where u8 is set.
// Output is discarded.
void
PutAll(benchmark::State &state, const std::string &text, bool u8 = false)
{
    Discarding(u8);
    for (auto _ : state) {
        wwInit();
        for (unsigned char c : text) {
            wwPutchar(c);
            if (c == '\r') {
                wwFlush();
                wwInit();
            }
        }
        wwFlush();
        benchmark::ClobberMemory();
    }
    utf8 = false;
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(text.size()));
}

void
BM_wwPutcharProse(benchmark::State &state)
{
    PutAll(state, kProse);
}

void
BM_wwPutcharHighHalf(benchmark::State &state)
{
    PutAll(state, kHigh);
}

void
BM_wwPutcharHighHalfUtf8(benchmark::State &state)
{
    PutAll(state, kHigh, true);
}

void
BM_wwPutcharTabs(benchmark::State &state)
{
    PutAll(state, kTabs);
}

// The same through the run entry, a paragraph at a time, as the text
// decoder hands it over, on the vector path that the benchmark's argument
// names (see SimdForce; the best there is when it is beyond the machine).
void
PutRuns(benchmark::State &state, const std::string &text, bool u8 = false)
{
    Discarding(u8);
    SimdForce(static_cast<int>(state.range(0)));
    RunStops stops = {};
    stops.at[static_cast<unsigned char>('\r')] = kRunEnd;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (auto _ : state) {
        std::size_t done;
        wwInit();
        wwPutrun(p, text.size(), &stops, &done);
        wwFlush();
        benchmark::ClobberMemory();
    }
    utf8 = false;
    SimdForce(-1);
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(text.size()));
}

void
BM_wwPutrunProse(benchmark::State &state)
{
    PutRuns(state, kProse);
}

void
BM_wwPutrunHighHalf(benchmark::State &state)
{
    PutRuns(state, kHigh);
}

void
BM_wwPutrunHighHalfUtf8(benchmark::State &state)
{
    PutRuns(state, kHigh, true);
}

void
BM_wwPutrunTabs(benchmark::State &state)
{
    PutRuns(state, kTabs);
}

// Decode compressed prose from a memory stream, one paragraph of all of
// it, with the default table.
void
BM_GetCompressedChar(benchmark::State &state)
{
    static const fx::Bytes packed = fx::compress(kProse);
    Stream s;
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(packed.data()),
             packed.size());
    LoadDefaultCommon();
    std::int64_t sum = 0;
    for (auto _ : state) {
        Sseek(&s, 0);
        GNNeedToReadByte = 1;
        for (std::size_t i = 0; i < kProse.size(); i++)
            sum += GetCompressedChar(&s);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(kProse.size()));
}

// The same a byte at a time, or on the AVX2 path a block at a time, into
// a staging buffer, on the vector path that the argument names.
void
BM_GetCompressedRun(benchmark::State &state)
{
    SimdForce(static_cast<int>(state.range(0)));
    static const fx::Bytes packed = fx::compress(kProse);
    Stream s;
    Sopenmem(&s, reinterpret_cast<const unsigned char *>(packed.data()),
             packed.size());
    LoadDefaultCommon();
    static unsigned char stage[2048 + kCompressedSlack];
    std::int64_t sum = 0;
    for (auto _ : state) {
        Sseek(&s, 0);
        GNNeedToReadByte = 1;
        for (std::size_t i = 0; i < kProse.size();) {
            int n = GetCompressedRun(&s, stage, 2048);
            if (n == 0) {
                sum += GetCompressedChar(&s);
                n = 1;
            }
            i += static_cast<std::size_t>(n);
            sum += stage[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    SimdForce(-1);
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(kProse.size()));
}

} // namespace

BENCHMARK(BM_wwPutcharProse);
BENCHMARK(BM_wwPutcharHighHalf);
BENCHMARK(BM_wwPutcharHighHalfUtf8);
BENCHMARK(BM_wwPutcharTabs);
// The run entries on each vector path: 0 portable, 1 SSE2, 2 AVX2.
BENCHMARK(BM_wwPutrunProse)->ArgName("path")->DenseRange(0, 2);
BENCHMARK(BM_wwPutrunHighHalf)->ArgName("path")->DenseRange(0, 2);
BENCHMARK(BM_wwPutrunHighHalfUtf8)->ArgName("path")->DenseRange(0, 2);
BENCHMARK(BM_wwPutrunTabs)->ArgName("path")->DenseRange(0, 2);
BENCHMARK(BM_GetCompressedChar);
BENCHMARK(BM_GetCompressedRun)->ArgName("path")->DenseRange(0, 2);
BENCHMARK_MAIN();
