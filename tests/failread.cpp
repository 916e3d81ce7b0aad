// A library for LD_PRELOAD, built for the tests only: read(2) of one file
// fails with EIO from a given offset on, as a disk with a bad block does.
// Set by the environment:
//   TOVRIK_FAIL_FILE   the file whose reads fail (matched by device and
//                      inode, whatever name opened it)
//   TOVRIK_FAIL_AT     the offset of the first byte that cannot be read;
//                      a read that would cross it stops short before it
//   TOVRIK_FAIL_TIMES  how many reads fail before the block reads again
//                      (default: every read fails)
// Owns what it learnt of the environment on its first call.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using ReadFn = ssize_t (*)(int, void *, std::size_t);

ReadFn real;         // the read(2) this one stands in front of (Setup)
bool armed;          // the environment names a file (Setup)
dev_t faildev;       // the file's device (Setup)
ino_t failino;       // the file's inode (Setup)
off_t failat;        // the first offset that fails (Setup)
long failsleft = -1; // failures still to come; -1: no end (Setup, read)

// Find the real read(2), and the file and offset that fail from the
// environment; with no file named, nothing fails.
void
Setup()
{
    real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
    const char *file = std::getenv("TOVRIK_FAIL_FILE");
    const char *at = std::getenv("TOVRIK_FAIL_AT");
    const char *times = std::getenv("TOVRIK_FAIL_TIMES");
    struct stat st;
    if (file == nullptr || at == nullptr || stat(file, &st) != 0)
        return;
    faildev = st.st_dev;
    failino = st.st_ino;
    failat = static_cast<off_t>(std::atoll(at));
    if (times != nullptr)
        failsleft = std::atol(times);
    armed = true;
}

// Whether fd is the failing file, and its failures are not spent.
bool
Failing(int fd)
{
    struct stat st;
    return armed && failsleft != 0 && fstat(fd, &st) == 0 &&
           st.st_dev == faildev && st.st_ino == failino;
}

} // namespace

extern "C" ssize_t
read(int fd, void *buf, std::size_t n)
{
    if (real == nullptr)
        Setup();
    if (Failing(fd)) {
        off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= failat) {
            if (failsleft > 0)
                failsleft--;
            errno = EIO;
            return -1;
        }
        if (at >= 0 && static_cast<off_t>(n) > failat - at)
            n = static_cast<std::size_t>(failat - at);
    }
    return real(fd, buf, n);
}
