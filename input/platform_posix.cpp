// The system calls of POSIX systems behind the platform interface: each
// function does what input/platform.h says of it, and a comment here says
// only how. Owns the handler that the interrupt signal calls.
#include "input/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

static void (*interrupt)(); // called at SIGINT (SysCatchInterrupt)

// The identity that st describes.
static FileId
IdOf(const struct stat &st)
{
    return FileId{static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::uint64_t>(st.st_ino), true};
}

int
SysOpen(const char *name, FileId *id, bool *seekable)
{
    struct stat st;
    int fd;

    do
        fd = open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    *seekable = S_ISREG(st.st_mode) || lseek(fd, 0, SEEK_CUR) >= 0;
    *id = IdOf(st);
    return fd;
}

// A name that cannot be there (ENOTDIR: a file on the way; ENAMETOOLONG)
// is no file, as ENOENT is.
int
SysOpenBeside(const char *path, int *why)
{
    struct stat st;
    int fd;

    do
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *why = errno == ENOTDIR || errno == ENAMETOOLONG ? ENOENT : errno;
        return -1;
    }
    if (fstat(fd, &st) != 0)
        *why = errno;
    else if (S_ISDIR(st.st_mode))
        *why = EISDIR;
    else if (!S_ISREG(st.st_mode))
        *why = kNotRegularFile;
    else
        return fd;
    close(fd);
    return -1;
}

// The folder for temporary files when $TMPDIR is not set or cannot be used.
static const char kTmp[] = "/tmp";

// An anonymous file in the folder dir, or -1 with errno set.
static int
AnonymousIn(const char *dir)
{
    int fd;

#ifdef O_TMPFILE
    fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    // Where the system has no unnamed files: a named one, removed at once.
    char path[PATH_MAX];
    int n = std::snprintf(path, sizeof path, "%s/tovrik-XXXXXX", dir);
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    fd = mkstemp(path);
    if (fd < 0)
        return -1;
    unlink(path);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// The file has no name on disk, in $TMPDIR when it is set, else in /tmp;
// when $TMPDIR cannot hold one (it is missing, no folder, not writable),
// in /tmp all the same.
int
SysOpenAnonymous(const char **dir)
{
    const char *env = std::getenv("TMPDIR");

    if (env != nullptr && env[0] != '\0' && std::strcmp(env, kTmp) != 0) {
        *dir = env;
        int fd = AnonymousIn(env);
        if (fd >= 0)
            return fd;
    }
    *dir = kTmp;
    return AnonymousIn(kTmp);
}

std::ptrdiff_t
SysRead(int fd, void *p, std::size_t n)
{
    ssize_t got;

    do
        got = read(fd, p, n);
    while (got < 0 && errno == EINTR);
    return got;
}

std::ptrdiff_t
SysReadAt(int fd, void *p, std::size_t n, std::int64_t at)
{
    ssize_t got;

    do
        got = pread(fd, p, n, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
    return got;
}

std::ptrdiff_t
SysWrite(int fd, const void *p, std::size_t n)
{
    return write(fd, p, n);
}

std::size_t
SysWriteAt(int fd, const void *p, std::size_t n, std::int64_t at)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    std::size_t done = 0;

    while (done < n) {
        ssize_t put = pwrite(fd, b + done, n - done,
                             static_cast<off_t>(at + std::int64_t(done)));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

bool
SysSeek(int fd, std::int64_t offset)
{
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void
SysClose(int fd)
{
    close(fd);
}

std::int64_t
SysSize(int fd)
{
    struct stat st;

    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool
SysReady(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    int n;

    do
        n = poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n != 0;
}

FileId
SysFileId(int fd)
{
    struct stat st;

    if (fstat(fd, &st) != 0)
        return FileId{0, 0, false};
    return IdOf(st);
}

bool
SysRegularFile(int fd)
{
    struct stat st;

    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool
SysRealPath(const char *path, char *real, std::size_t size)
{
    char got[PATH_MAX];

    if (realpath(path, got) == nullptr)
        return false;
    std::size_t n = std::strlen(got);
    if (n >= size)
        return false;
    std::memcpy(real, got, n + 1);
    return true;
}

bool
SysSeparator(int c)
{
    return c == '/';
}

bool
SysTerminal(int fd)
{
    return isatty(fd) != 0;
}

// A closed standard output stays unwritable: its stand-in is opened
// read-only, so writing it fails as writing the closed descriptor would
// have.
void
SysHoldStandard()
{
    static const int modes[3] = {O_RDONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int got = open("/dev/null", modes[fd]);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}

static void
OnSignal(int sig)
{
    (void)sig;
    interrupt();
}

void
SysCatchInterrupt(void (*handler)())
{
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old);
    if (old.sa_handler != SIG_IGN) {
        interrupt = handler;
        struct sigaction catcher = {};
        catcher.sa_handler = OnSignal;
        sigemptyset(&catcher.sa_mask);
        sigaction(SIGINT, &catcher, nullptr);
    }
}

// A pipe's spool that reaches the file-size limit must fail as a write
// does, not end tovrik with SIGXFSZ.
void
SysIgnoreFileSizeLimit()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

// The name the program was started by, as it is.
const char *
SysProgramName(const char *argv0)
{
    return argv0;
}

static DIR *folder; // the folder being read (SysFolderOpen), or nullptr

// What path is: lstat, or stat when follow is set.
int
SysPathKind(const char *path, bool follow)
{
    struct stat st;
    if ((follow ? stat(path, &st) : lstat(path, &st)) != 0)
        return kPathMissing;
    if (S_ISREG(st.st_mode))
        return kPathFile;
    return S_ISDIR(st.st_mode) ? kPathFolder : kPathOther;
}

// Begin reading the folder at path with opendir.
bool
SysFolderOpen(const char *path, int *err)
{
    folder = opendir(path);
    *err = folder == nullptr ? errno : 0;
    return folder != nullptr;
}

// The next name readdir gives, "." and ".." passed over.
const char *
SysFolderNext(int *err)
{
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(folder);
        if (e == nullptr) {
            *err = errno;
            return nullptr;
        }
        const char *n = e->d_name;
        if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) {
            *err = 0;
            return n;
        }
    }
}

// End the reading with closedir.
void
SysFolderClose()
{
    if (folder != nullptr)
        closedir(folder);
    folder = nullptr;
}
