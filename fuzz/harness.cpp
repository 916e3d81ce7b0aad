// Running one input through the whole path of one file, from memory or a
// file, and catching what it printed. Owns the memory files for that.
#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "decoders/decoders.h"
#include "driver/driver.h"
#include "kernels/kernels.h"
#include "output/output.h"

// Sanitizers write their reports to standard error, which a run points
// elsewhere; this sends the reports to the real one. Weak: it exists only
// in a sanitized build.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace fz
{

static int outfd = -1;   // memory file for standard output (Open)
static int errfd = -1;   // memory file for standard error (Open)
static int infd = -1;    // memory file for the input file (Open)
static int realerr = -1; // the real standard error, kept aside (Open)

// Most output a run makes before it stops as at a "q": a table of 16,000
// entries that each print a paragraph of 32,767 characters makes half a
// gigabyte, which takes the instrumented build most of a minute.
constexpr std::int64_t kOutputLimit = 4 << 20;

// clang-format off
static const std::int16_t kSpecial[16] = {
    32767, -32768, -1, 0, 1, 2, 3, 4, 8, 78, 254, 255, 256, 1000, 32766, -2,
};
// Deliberate: no tab of more than 1000 columns. With a width in the
// thousands, tabs of 32767 columns made megabytes of output from a few
// hundred bytes of input, and the fuzzer spent its time copying them; 33
// tabs of 1000 columns reach the widest line as well.
static const std::int16_t kSpecialTab[16] = {
    1000, -32768, -1, 0, 1, 2, 3, 4, 8, 78, 254, 255, 256, 999, 77, -2,
};
// clang-format on

std::int16_t
SettingFromByte(unsigned char b, bool fortab)
{
    if (b >= 0xF0)
        return (fortab ? kSpecialTab : kSpecial)[b - 0xF0];
    return static_cast<std::int8_t>(b);
}

int
ByteFromSetting(std::int16_t v, bool fortab)
{
    for (int i = 0; i < 16; i++)
        if ((fortab ? kSpecialTab : kSpecial)[i] == v)
            return 0xF0 + i;
    if (v >= -128 && v <= 127 && static_cast<std::uint8_t>(v) < 0xF0)
        return static_cast<std::uint8_t>(v);
    return -1;
}

std::string
MakeInput(std::int16_t tab, std::int16_t width, std::int16_t pager,
          const std::string &answers, const std::string &file, bool u8,
          bool all)
{
    std::string in;
    for (std::int16_t v : {tab, width, pager}) {
        int b = ByteFromSetting(v, in.empty());
        if (b < 0) {
            std::fprintf(stderr, "fuzz: no setting byte gives %d\n", v);
            std::abort();
        }
        in += static_cast<char>(b);
    }
    if (answers.size() > kAnswerCount) {
        std::fprintf(stderr, "fuzz: more than %d answer bytes\n", kAnswerCount);
        std::abort();
    }
    in += static_cast<char>(answers.size() | (u8 ? kUtf8Bit : 0) |
                            (all ? kAllBit : 0));
    return in + answers + file;
}

// Make the memory files once. Before each run only their offsets go back
// to 0: emptying them would free and fetch megabytes of pages per run,
// which many fuzzers side by side pay for dearly in the kernel.
static void
Open()
{
    if (outfd < 0) {
        outfd = memfd_create("tovrik-out", MFD_CLOEXEC);
        errfd = memfd_create("tovrik-err", MFD_CLOEXEC);
        infd = memfd_create("tovrik-in", MFD_CLOEXEC);
        realerr = dup(2);
        if (outfd < 0 || errfd < 0 || infd < 0 || realerr < 0) {
            std::perror("fuzz: memfd_create");
            std::abort();
        }
        if (__sanitizer_set_report_fd != nullptr)
            __sanitizer_set_report_fd(
                reinterpret_cast<void *>(static_cast<std::intptr_t>(realerr)));
    }
    for (int fd : {outfd, errfd, infd}) {
        if (lseek(fd, 0, SEEK_SET) != 0) {
            std::perror("fuzz: lseek");
            std::abort();
        }
    }
}

// Copy what was written to a memory file since Open, which is everything
// before its offset, into s.
static void
Slurp(int fd, std::string &s)
{
    off_t n = lseek(fd, 0, SEEK_CUR);
    s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0 && pread(fd, s.data(), s.size(), 0) != n) {
        std::perror("fuzz: pread");
        std::abort();
    }
}

// Put the file into infd, exactly: the stream must meet its end there.
static void
Fill(const unsigned char *file, std::size_t size)
{
    if (ftruncate(infd, static_cast<off_t>(size)) != 0 ||
        pwrite(infd, file, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("fuzz: pwrite");
        std::abort();
    }
}

int
WindowFor(std::size_t size)
{
    static const int kWindows[12] = {1,  2,  3,  5,  8,   13,
                                     16, 17, 31, 64, 129, 1000};
    return kWindows[size % 12];
}

Outcome
Run(const unsigned char *data, std::size_t size, From from, Path path)
{
    Outcome o;
    Run(data, size, from, o, path);
    return o;
}

// Run the file with the settings and answers in o and the arguments, as
// Run and RunFile describe; window is the window of a kWindows run.
static void
RunParts(const unsigned char *answers, std::size_t nanswers,
         const unsigned char *file, std::size_t filesize, From from, int window,
         Path path, Outcome &o)
{
    static Stream s; // large: one at a time
    const std::int16_t oldtab = tab, oldwidth = width, oldpager = pager;
    const bool oldperchar = perchar, oldutf8 = utf8, oldall = alltypes;
    const bool oldhqxbytes = hqxbytes, oldhqxspool = hqxspool;
    const int oldsimd = SimdPath();

    // What the option pass and the file loop set before a file.
    tab = o.tab;
    width = o.width;
    pager = o.pager;
    utf8 = o.utf8;
    alltypes = o.alltypes;
    linecount = 0;
    // What earlier files may have left behind.
    out = maxwidth = lyne1;
    std::memset(CommonChars, 0, sizeof CommonChars);
    GNNeedToReadByte = 1;
    GNSavedByte = 0;
    perchar = hqxbytes = path == Path::kPerChar;
    hqxspool = path == Path::kSpool;
    if (path == Path::kRunsSse2)
        SimdForce(kSimdSse2);
    else if (path == Path::kRunsPortable)
        SimdForce(kSimdPortable);
    Aredirect(answers, nanswers);

    Open();
    Oredirect(outfd);
    std::fflush(stderr);
    dup2(errfd, 2); // shares errfd's offset
    if (from == From::kFile) {
        // The stream closes its descriptor: give it a copy of infd, which
        // shares its offset, now 0.
        Fill(file, filesize);
        Sopenfd(&s, dup(infd));
    } else {
        Sopenmem(&s, file, filesize);
        if (from == From::kWindows)
            Swindow(&s, window);
    }
    Olimit(kOutputLimit);
    o.result = thrash_stream(&s, kFileName);
    Olimit(0);
    o.tell = Stell(&s);
    Sclose(&s);
    Oflush();
    std::fflush(stderr);
    dup2(realerr, 2);
    Oredirect(1);

    Slurp(outfd, o.out);
    Slurp(errfd, o.err);
    tab = oldtab;
    width = oldwidth;
    pager = oldpager;
    perchar = oldperchar;
    hqxbytes = oldhqxbytes;
    hqxspool = oldhqxspool;
    if (path == Path::kRunsSse2 || path == Path::kRunsPortable)
        SimdForce(oldsimd);
    utf8 = oldutf8;
    alltypes = oldall;
}

void
Run(const unsigned char *data, std::size_t size, From from, Outcome &o,
    Path path)
{
    o.tab = size > 0 ? SettingFromByte(data[0], true) : 4;
    o.width = size > 1 ? SettingFromByte(data[1]) : 78;
    o.pager = size > 2 ? SettingFromByte(data[2]) : 0;
    o.utf8 = size > 3 && (data[3] & kUtf8Bit) != 0;
    o.alltypes = size > 3 && (data[3] & kAllBit) != 0;
    std::size_t skip = size < kHeaderSize ? size : kHeaderSize;
    std::size_t nanswers = size > 3 ? data[3] & kAnswerCount : 0;
    if (nanswers > size - skip)
        nanswers = size - skip;
    const unsigned char *answers = data + skip;
    const unsigned char *file = answers + nanswers;
    RunParts(answers, nanswers, file, size - skip - nanswers, from,
             WindowFor(size), path, o);
}

void
RunFile(std::int16_t tab, std::int16_t width, std::int16_t pager, bool u8,
        const std::string &answers, const std::string &file, From from,
        Path path, Outcome &o, int window, bool all)
{
    o.tab = tab;
    o.width = width;
    o.pager = pager;
    o.utf8 = u8;
    o.alltypes = all;
    RunParts(reinterpret_cast<const unsigned char *>(answers.data()),
             answers.size(),
             reinterpret_cast<const unsigned char *>(file.data()), file.size(),
             from, window, path, o);
}

} // namespace fz
