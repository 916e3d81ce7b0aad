// The speed and the memory of each method decoder of StuffIt and Compact
// Pro, on 24 MiB of prose that our own encoders compress. Each decoder
// runs in a process of its own (this program again, with --decode), which
// reads the stored fork from a file and reports its best time of three and
// its peak resident memory. Where unar is installed, beside it the best
// of three times unar takes to extract a one-member archive of that fork
// into a folder.
//
//   bench_methods DIR    writes the stored forks into DIR and prints a table
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench/prose.h"
#include "collections/collections.h"
#include "tests/archive_builder.h"
#include "tests/method_builder.h"

namespace
{

constexpr std::size_t kInput = 24u << 20;

// The peak resident memory of this process, in KiB (Linux).
long
PeakKiB()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atol(line + 6);
    std::fclose(f);
    return kib;
}

// Decode the stored fork in file, three times; print the best time in
// seconds and the peak memory.
int
Decode(const char *file, bool cpt, int method, std::int64_t length,
       std::uint32_t crc)
{
    static Stream s;
    double best = 1e9;
    for (int round = 0; round < 3; round++) {
        if (Sopen(&s, file) != kOpenOk)
            return 2;
        Sink k;
        SinkNone(&k);
        Unpack u{};
        u.in = Fork{&s, 0, Ssize(&s, true)};
        u.length = length;
        u.method = method;
        u.crc16 = crc;
        u.crc32 = kCptCrcStart;
        u.out = &k;
        auto t0 = std::chrono::steady_clock::now();
        int r = cpt ? UnpackCompactPro(&u) : UnpackStuffIt(&u);
        auto t1 = std::chrono::steady_clock::now();
        Sclose(&s);
        if (r != kUnpackOk || u.made != length || (cpt && u.crc32 != crc)) {
            std::fprintf(stderr, "bench_methods: %s: %s\n", file, u.reason);
            return 1;
        }
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    std::printf("%.6f %ld\n", best, PeakKiB());
    return 0;
}

struct Method {
    const char *name;
    bool cpt;
    int number;
    pack::Bytes (*encode)(const pack::Bytes &);
};

pack::Bytes
Stored(const pack::Bytes &d)
{
    return d;
}

pack::Bytes
Lzw(const pack::Bytes &d)
{
    return pack::lzw(d);
}

pack::Bytes
Sit13Stored(const pack::Bytes &d)
{
    return pack::sit13(d, 0, 7);
}

pack::Bytes
Sit13Set1(const pack::Bytes &d)
{
    static pack::Sit13Set set;
    unsigned char len[321];
    std::vector<int> *v[3] = {&set.a, &set.b, &set.off};
    for (int k = 0; k < 3; k++) {
        int n = Sit13Lengths(1, k, len);
        v[k]->assign(len, len + n);
    }
    return pack::sit13(d, 1, 0, &set);
}

pack::Bytes
Arsenic(const pack::Bytes &d)
{
    return pack::arsenic(d, 19);
}

pack::Bytes
CptLzh(const pack::Bytes &d)
{
    return pack::cptlzh(pack::cptrle(d));
}

// Seconds of the best of three runs of a shell command; -1 when it
// fails.
double
Time(const std::string &cmd)
{
    double best = -1;
    for (int i = 0; i < 3; i++) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0)
            return -1;
        double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                .count();
        if (best < 0 || t < best)
            best = t;
    }
    return best;
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--decode") == 0)
        return Decode(
            argv[2], std::atoi(argv[3]) != 0, std::atoi(argv[4]),
            std::atoll(argv[5]),
            static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10)));
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_methods DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0777);
    pack::Bytes input = bx::TextFork(1, kInput);
    unsigned crc16 = pack::crc16(input);
    std::uint32_t crc32 = pack::crc32(input);
    const Method methods[] = {
        {"StuffIt 0 (none)", false, 0, Stored},
        {"StuffIt 1 (RLE90)", false, 1, pack::rle90},
        {"StuffIt 2 (LZW)", false, 2, Lzw},
        {"StuffIt 3 (Huffman)", false, 3, pack::huffman},
        {"StuffIt 5 (LZAH)", false, 5, pack::lzah},
        {"StuffIt 13, stored codes", false, 13, Sit13Stored},
        {"StuffIt 13, set 1", false, 13, Sit13Set1},
        {"StuffIt 15 (Arsenic), 512 KiB", false, 15, Arsenic},
        {"Compact Pro RLE", true, kCptRle, pack::cptrle},
        {"Compact Pro LZH+RLE", true, kCptLzh, CptLzh},
    };
    bool unar = std::system("command -v unar >/dev/null 2>&1") == 0;
    std::printf("%-30s %9s %9s %7s %9s %8s %8s\n", "method", "input MB",
                "stored MB", "MB/s", "peak KiB", "ours s", "unar s");
    for (const Method &m : methods) {
        std::string file = dir + "/method-" + std::to_string(m.cpt) + "-" +
                           std::to_string(m.number) + "-" +
                           std::to_string(&m - methods) + ".bin";
        pack::Bytes stored = m.encode(input);
        FILE *f = std::fopen(file.c_str(), "wb");
        if (f == nullptr ||
            std::fwrite(stored.data(), 1, stored.size(), f) != stored.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "bench_methods: %s: %s\n", file.c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::string cmd = std::string("'") + argv[0] + "' --decode '" + file +
                          "' " + std::to_string(m.cpt) + " " +
                          std::to_string(m.number) + " " +
                          std::to_string(input.size()) + " " +
                          std::to_string(m.cpt ? crc32 : crc16);
        FILE *p = popen(cmd.c_str(), "r");
        double secs = 0;
        long kib = 0;
        if (p == nullptr || std::fscanf(p, "%lf %ld", &secs, &kib) != 2) {
            std::fprintf(stderr, "bench_methods: %s failed\n", m.name);
            return 1;
        }
        pclose(p);
        double theirs = -1;
        if (unar) {
            arch::Member e;
            e.name = "fork";
            e.data = {m.number, input, stored};
            e.rsrc = {m.number, "", ""};
            pack::Bytes a = m.cpt ? arch::CompactPro({e}) : arch::StuffIt({e});
            std::string ar = dir + (m.cpt ? "/bench.cpt" : "/bench.sit");
            std::string out = dir + "/unar";
            FILE *af = std::fopen(ar.c_str(), "wb");
            if (af != nullptr &&
                std::fwrite(a.data(), 1, a.size(), af) == a.size() &&
                std::fclose(af) == 0)
                theirs = Time("rm -rf '" + out +
                              "' && unar -q -D -nr -k skip "
                              "-o '" +
                              out + "' '" + ar + "' >/dev/null 2>&1");
        }
        std::printf("%-30s %9.1f %9.1f %7.0f %9ld %8.3f ", m.name,
                    input.size() / 1e6, stored.size() / 1e6,
                    input.size() / 1e6 / secs, kib, secs);
        if (theirs >= 0)
            std::printf("%8.3f\n", theirs);
        else
            std::printf("%8s\n", "-");
        std::fflush(stdout);
    }
    return 0;
}
