// A library for LD_PRELOAD, built for the tests only: read(2) of one file
// fails with EIO from a given offset on, as a disk with a bad block does;
// and lseek(2) to a given offset or past it fails with EIO. Set by the
// environment:
//   TOVRIK_FAIL_FILE   the file whose reads fail (matched by device and
//                      inode, whatever name opened it; a pipe too)
//   TOVRIK_FAIL_AT     the offset of the first byte that cannot be read;
//                      a read that would cross it stops short before it.
//                      Of a pipe, the offset is the bytes read from it
//   TOVRIK_FAIL_TIMES  how many reads fail before the block reads again
//                      (default: every read fails)
//   TOVRIK_FAIL_SEEK   the lowest offset that a seek from the start fails
//                      to, in the file named, or in every file when none
//                      is (an anonymous temporary file has no name)
//   TOVRIK_FAIL_PREAD  the offset of the first byte that pread(2) of the
//                      file named cannot read, while read(2) reads it: a
//                      block that goes bad after a first reading
//   TOVRIK_FAIL_OPENDIR  a folder, by the path opendir(3) is given, that
//                      cannot be opened: EACCES, as for one without read
//                      permission, which the superuser does not meet
// Owns what it learnt of the environment on its first call.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using ReadFn = ssize_t (*)(int, void *, std::size_t);
using SeekFn = off_t (*)(int, off_t, int);
using PreadFn = ssize_t (*)(int, void *, std::size_t, off_t);

ReadFn real;         // the read(2) this one stands in front of (Setup)
SeekFn realseek;     // the lseek(2) this one stands in front of (Setup)
PreadFn realpread;   // the pread(2) this one stands in front of (Setup)
bool named;          // the environment names a file (Setup)
bool armed;          // reads of it fail (Setup)
dev_t faildev;       // the file's device (Setup)
ino_t failino;       // the file's inode (Setup)
off_t failat;        // the first offset that fails (Setup)
long failsleft = -1; // failures still to come; -1: no end (Setup, read)
off_t seekat = -1;   // the first offset a seek fails to; -1: none (Setup)
off_t preadat = -1;  // the first offset pread fails at; -1: none (Setup)
off_t piperead;      // bytes read so far from the file, when it is a pipe

// Find the real read(2) and lseek(2), and the file and offsets that fail
// from the environment; with nothing named, nothing fails.
void
Setup()
{
    real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
    realseek = reinterpret_cast<SeekFn>(dlsym(RTLD_NEXT, "lseek"));
    realpread = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread"));
    const char *file = std::getenv("TOVRIK_FAIL_FILE");
    const char *at = std::getenv("TOVRIK_FAIL_AT");
    const char *times = std::getenv("TOVRIK_FAIL_TIMES");
    const char *seek = std::getenv("TOVRIK_FAIL_SEEK");
    struct stat st;
    const char *pat = std::getenv("TOVRIK_FAIL_PREAD");
    if (seek != nullptr)
        seekat = static_cast<off_t>(std::atoll(seek));
    if (pat != nullptr)
        preadat = static_cast<off_t>(std::atoll(pat));
    if (file == nullptr || stat(file, &st) != 0)
        return;
    named = true;
    faildev = st.st_dev;
    failino = st.st_ino;
    if (at == nullptr)
        return;
    failat = static_cast<off_t>(std::atoll(at));
    if (times != nullptr)
        failsleft = std::atol(times);
    armed = true;
}

// Whether fd is the file named.
bool
Named(int fd)
{
    struct stat st;
    return named && fstat(fd, &st) == 0 && st.st_dev == faildev &&
           st.st_ino == failino;
}

} // namespace

extern "C" ssize_t
read(int fd, void *buf, std::size_t n)
{
    if (real == nullptr)
        Setup();
    if (!armed || failsleft == 0 || !Named(fd))
        return real(fd, buf, n);
    off_t at = realseek(fd, 0, SEEK_CUR);
    bool pipe = at < 0;
    if (pipe)
        at = piperead;
    if (at >= failat) {
        if (failsleft > 0)
            failsleft--;
        errno = EIO;
        return -1;
    }
    if (static_cast<off_t>(n) > failat - at)
        n = static_cast<std::size_t>(failat - at);
    ssize_t got = real(fd, buf, n);
    if (pipe && got > 0)
        piperead += got;
    return got;
}

extern "C" off_t
lseek(int fd, off_t offset, int whence)
{
    if (real == nullptr)
        Setup();
    if (seekat >= 0 && whence == SEEK_SET && offset >= seekat &&
        (!named || Named(fd))) {
        errno = EIO;
        return -1;
    }
    return realseek(fd, offset, whence);
}

extern "C" off_t
lseek64(int fd, off_t offset, int whence)
{
    return lseek(fd, offset, whence);
}

extern "C" ssize_t
pread(int fd, void *buf, std::size_t n, off_t at)
{
    if (real == nullptr)
        Setup();
    if (preadat < 0 || !Named(fd))
        return realpread(fd, buf, n, at);
    if (at >= preadat) {
        errno = EIO;
        return -1;
    }
    if (static_cast<off_t>(n) > preadat - at)
        n = static_cast<std::size_t>(preadat - at);
    return realpread(fd, buf, n, at);
}

extern "C" ssize_t
pread64(int fd, void *buf, std::size_t n, off_t at)
{
    return pread(fd, buf, n, at);
}

// opendir(3): the folder named by TOVRIK_FAIL_OPENDIR cannot be opened.
extern "C" DIR *
opendir(const char *path)
{
    using OpendirFn = DIR *(*)(const char *);
    static OpendirFn realopendir =
        reinterpret_cast<OpendirFn>(dlsym(RTLD_NEXT, "opendir"));
    const char *fail = std::getenv("TOVRIK_FAIL_OPENDIR");
    if (fail != nullptr && std::strcmp(fail, path) == 0) {
        errno = EACCES;
        return nullptr;
    }
    return realopendir(path);
}
