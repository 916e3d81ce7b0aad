// Showing every document of an archive against unar extracting it, side
// by side in the same run: for each archive named (the real ones of the
// corpus, say) and for three of our own, written by our encoders (a
// classic StuffIt archive of 8 TEXT members of 6 MiB of prose each, one
// by each classic method and three by method 13 (the LZW member first:
// unar crashes on one that lies after 12 MB of others); a StuffIt 5 archive of
// Arsenic members; a Compact Pro archive of LZH members). For each, the
// best of three times of `tovrik ARCHIVE` (its output to /dev/null) with
// its peak resident memory, and of `unar` extracting the archive into a
// new folder, with its own.
//
//   bench_archives TOVRIK DIR [ARCHIVE...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/prose.h"
#include "tests/archive_builder.h"

namespace
{

constexpr std::size_t kMember = 6u << 20;

// Run the program argv three times, with its standard output and error
// to /dev/null, each time after the shell command before when it is not
// nullptr: the best time in seconds, and its largest peak resident memory
// in KiB; -1 when it fails. A spawned process's peak counts that of the
// process it was spawned from, which must be small (see main).
double
Time(char *const *argv, long *peak, const char *before = nullptr)
{
    double best = -1;
    *peak = 0;
    for (int i = 0; i < 3; i++) {
        if (before != nullptr && std::system(before) != 0)
            return -1;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid;
        int r = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        int status = 0;
        struct rusage ru;
        if (r != 0 || wait4(pid, &status, 0, &ru) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) > 2)
            return -1;
        double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                .count();
        if (best < 0 || t < best)
            best = t;
        if (ru.ru_maxrss > *peak)
            *peak = ru.ru_maxrss;
    }
    return best;
}

bool
Write(const std::string &file, const std::string &b)
{
    FILE *f = std::fopen(file.c_str(), "wb");
    return f != nullptr && std::fwrite(b.data(), 1, b.size(), f) == b.size() &&
           std::fclose(f) == 0;
}

// Eight members of prose, one for each method of methods.
std::vector<arch::Member>
Members(bool cpt, const std::vector<int> &methods)
{
    std::vector<arch::Member> m;
    for (std::size_t i = 0; i < methods.size(); i++)
        m.push_back(
            arch::Make("Chapter " + std::to_string(i + 1), cpt, methods[i],
                       bx::TextFork(static_cast<unsigned>(i + 1), kMember)));
    return m;
}

} // namespace

int Table(std::string tovrik, std::string dir,
          std::vector<std::string> archives);

int
main(int argc, char **argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--time")
        return Table(argv[2], argv[3],
                     std::vector<std::string>(argv + 4, argv + argc));
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_archives TOVRIK DIR [ARCHIVE...]\n");
        return 2;
    }
    std::string tovrik = argv[1], dir = argv[2];
    mkdir(dir.c_str(), 0777);
    std::vector<std::string> archives(argv + 3, argv + argc);
    struct Ours {
        const char *name;
        std::string bytes;
    } ours[] = {
        {"ours-classic.sit",
         arch::StuffIt(Members(false, {2, 3, 5, 13, 13, 13, 1, 0}))},
        {"ours-arsenic.sit", arch::StuffIt5(Members(false, {15, 15, 15, 15}))},
        {"ours-compactpro.cpt",
         arch::CompactPro(Members(true, {kCptLzh, kCptLzh, kCptLzh, kCptLzh}))},
    };
    for (const Ours &o : ours) {
        std::string file = dir + "/" + o.name;
        if (!Write(file, o.bytes)) {
            std::perror(file.c_str());
            return 1;
        }
        archives.push_back(file);
    }
    // The table is made by this program again, which has never held the
    // archives: a process it spawns starts from its small memory.
    std::vector<char *> again = {argv[0], const_cast<char *>("--time"), argv[1],
                                 argv[2]};
    for (std::string &a : archives)
        again.push_back(a.data());
    again.push_back(nullptr);
    std::fflush(stdout);
    execv("/proc/self/exe", again.data());
    std::perror("bench_archives: /proc/self/exe");
    return 1;
}

// Print the table for tovrik over the archives, working in dir.
int
Table(std::string tovrik, std::string dir, std::vector<std::string> archives)
{
    bool unar = std::system("command -v unar >/dev/null 2>&1") == 0;
    std::printf("%-48s %9s %8s %9s %8s %9s\n", "archive", "MB", "ours s",
                "peak KiB", "unar s", "peak KiB");
    for (const std::string &a : archives) {
        struct stat st;
        if (stat(a.c_str(), &st) != 0) {
            std::perror(a.c_str());
            continue;
        }
        long peak = 0, upeak = 0;
        std::string file = a;
        char *run[] = {tovrik.data(), file.data(), nullptr};
        double t = Time(run, &peak);
        double u = -1;
        if (unar) {
            // Each extraction into a new folder, which then goes.
            std::string out = dir + "/unar";
            std::string clear = "rm -rf '" + out + "'";
            char unarname[] = "unar", q[] = "-q", k[] = "-k", skip[] = "skip",
                 o[] = "-o";
            char *ex[] = {unarname, q,          k,           skip,
                          o,        out.data(), file.data(), nullptr};
            u = Time(ex, &upeak, clear.c_str());
            if (std::system(clear.c_str()) != 0)
                u = -1;
        }
        std::string name = a.substr(a.rfind('/') + 1);
        std::printf("%-48s %9.1f %8.3f %9ld %8.3f %9ld\n", name.c_str(),
                    st.st_size / 1e6, t, peak, u, upeak);
    }
    return 0;
}
