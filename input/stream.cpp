// The input stream: a buffered, read-only byte stream over a file or over
// memory, with an end-of-file indicator, one byte of push-back and seeks.
// Owns the hook that runs before a read that could wait; each stream is
// the caller's.
#include "input/input.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

static void (*onblock)(); // runs before a pipe read that could wait (SonBlock)

// Read up to n bytes, retrying when a signal interrupts the read. Returns
// the count, 0 at the end of the file, or -1 on an error.
static ssize_t
ReadSome(int fd, unsigned char *p, std::size_t n)
{
    ssize_t got;

    do
        got = read(fd, p, n);
    while (got < 0 && errno == EINTR);
    return got;
}

// Write n bytes at offset at; returns how many were written, all n unless
// a write failed, with errno saying why.
static std::size_t
WriteAt(int fd, const unsigned char *p, std::size_t n, std::int64_t at)
{
    std::size_t done = 0;

    while (done < n) {
        ssize_t put = pwrite(fd, p + done, n - done,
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

// Open an anonymous temporary file, one that has no name on disk and so is
// gone when it is closed, also after an interrupt, in $TMPDIR when it is
// set, else in /tmp. Returns its descriptor, open for reading and writing,
// or -1 on failure.
int
OpenAnonymous()
{
    const char *dir = std::getenv("TMPDIR");
    int fd;

    if (dir == nullptr || dir[0] == '\0')
        dir = "/tmp";
#ifdef O_TMPFILE
    fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    // Where the system has no unnamed files: a named one, removed at once.
    char path[PATH_MAX];
    int n = std::snprintf(path, sizeof path, "%s/tovrik-XXXXXX", dir);
    if (n < 0 || n >= static_cast<int>(sizeof path))
        return -1;
    fd = mkstemp(path);
    if (fd < 0)
        return -1;
    unlink(path);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// Whether a read from fd would return at once, with data or at the end.
static bool
Ready(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    int n;

    do
        n = poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n != 0;
}

// Copy from the pipe that the stream spools until the spool holds the byte
// at offset want, the pipe is used up, or copying fails, using the size
// bytes at chunk. Each read takes what the pipe holds, so that what has
// come can be shown before more comes; before a read that could wait, the
// hook runs (so that standard output shows what has been decoded). A
// failed read of the pipe is its end and a read error; a failed write of
// the spool ends the copy, with the bytes already written still there.
static void
Spool(Stream *s, std::int64_t want, unsigned char *chunk, std::size_t size)
{
    while (s->spooled <= want && !s->srcend) {
        if (onblock != nullptr && !Ready(s->src))
            onblock();
        ssize_t got = ReadSome(s->src, chunk, size);
        s->reads++;
        if (got <= 0) {
            if (got < 0 && s->readerr == 0)
                s->readerr = errno;
            s->srcend = true;
            break;
        }
        std::size_t n = static_cast<std::size_t>(got);
        std::size_t put = WriteAt(s->fd, chunk, n, s->spooled);
        s->spooled += static_cast<std::int64_t>(put);
        if (put < n) {
            s->spoolerr = errno != 0 ? errno : ENOSPC;
            s->srcend = true;
        }
    }
}

// Set the function that runs before a read from a pipe that could wait.
void
SonBlock(void (*hook)())
{
    onblock = hook;
}

// The identity of the file open on fd; not known when fstat fails.
FileId
Sfileid(int fd)
{
    struct stat st;

    if (fstat(fd, &st) != 0)
        return FileId{0, 0, false};
    return FileId{static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::uint64_t>(st.st_ino), true};
}

// Whether two identities, both known, are of the same file.
bool
SameFile(const FileId &a, const FileId &b)
{
    return a.known && b.known && a.dev == b.dev && a.ino == b.ino;
}

// Open the file called name for reading, as bytes. A directory cannot be
// opened. Input that cannot seek is copied into a spool as it is read; its
// first bytes are copied now, so that a spool that cannot be written is a
// file that cannot be opened. Returns kOpenOk with the stream at offset 0,
// or kOpenFailed.
int
Sopen(Stream *s, const char *name)
{
    struct stat st;
    int fd;

    do
        fd = open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kOpenFailed;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return kOpenFailed;
    }
    if (!S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) < 0) {
        int spool = OpenAnonymous();
        if (spool < 0) {
            close(fd);
            return kOpenFailed;
        }
        Sopenfd(s, spool);
        s->src = fd;
        Spool(s, 0, s->store[0], sizeof s->store[0]);
        if (s->spoolerr != 0) {
            Sclose(s);
            return kOpenFailed;
        }
    } else {
        Sopenfd(s, fd);
    }
    s->id = FileId{static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino), true};
    return kOpenOk;
}

// Start a stream on a descriptor that is already open, at offset 0.
void
Sopenfd(Stream *s, int fd)
{
    s->fd = fd;
    s->cur = 0;
    s->buf = s->store[0];
    s->pos = 0;
    s->len = 0;
    s->bufstart = 0;
    s->altlen = 0;
    s->altstart = 0;
    s->fdpos = 0;
    s->eof = false;
    s->err = false;
    s->mem = nullptr;
    s->memsize = 0;
    s->src = -1;
    s->spooled = 0;
    s->srcend = false;
    s->spoolerr = 0;
    s->readerr = 0;
    s->reads = 0;
    s->id = FileId{0, 0, false};
    s->memwindow = 0;
}

// Put a memory stream's window at offset: all of its bytes, or the
// memwindow bytes from offset on. Past the end, the window is empty.
static void
MemAt(Stream *s, std::int64_t offset)
{
    s->buf = s->mem;
    if (offset > s->memsize) {
        s->bufstart = offset;
        s->pos = s->len = 0;
    } else if (s->memwindow == 0) {
        s->bufstart = 0;
        s->len = static_cast<int>(s->memsize);
        s->pos = static_cast<int>(offset);
    } else {
        std::int64_t rest = s->memsize - offset;
        s->buf = s->mem + offset;
        s->bufstart = offset;
        s->len = static_cast<int>(rest < s->memwindow ? rest : s->memwindow);
        s->pos = 0;
    }
}

// Open a stream over size bytes at data, which must outlive it. Used where
// there is no file, for instance to feed the decoders from a fuzzer.
void
Sopenmem(Stream *s, const unsigned char *data, std::size_t size)
{
    s->fd = -1;
    s->mem = data;
    // A memory stream is one buffer, so it holds at most what an int counts.
    if (size > 0x7FFFFFFF)
        size = 0x7FFFFFFF;
    s->memsize = static_cast<std::int64_t>(size);
    s->memwindow = 0;
    MemAt(s, 0);
    s->eof = false;
    s->err = false;
    s->src = -1;
    s->spooled = 0;
    s->srcend = true;
    s->spoolerr = 0;
    s->readerr = 0;
    s->reads = 0;
    s->id = FileId{0, 0, false};
}

// For tests: let a memory stream hand out its bytes n at a time (0: all at
// once), so that readers meet the end of the buffer where a file's buffer
// would end. The position stays where it is.
void
Swindow(Stream *s, int n)
{
    s->memwindow = n > 0 ? n : 0;
    MemAt(s, Stell(s));
}

void
Sclose(Stream *s)
{
    if (s->fd >= 0)
        close(s->fd);
    if (s->src >= 0)
        close(s->src);
    s->fd = -1;
    s->src = -1;
    s->pos = s->len = 0;
}

// Refill the window being read once it is used up, with the bytes that
// follow it, and return the first of them, or -1 with the end-of-file
// indicator set. A spooled pipe is first copied as far as that. A failed
// read counts as the end of the file, so that every reader stops; it also
// sets the error indicator and, the first time, notes the reason.
int
Sfill(Stream *s)
{
    if (!s->eof && s->fd < 0 && s->bufstart + s->len < s->memsize) {
        MemAt(s, s->bufstart + s->len);
        return s->buf[s->pos++];
    }
    if (s->eof || s->fd < 0) {
        s->eof = true;
        return -1;
    }
    s->bufstart += s->len;
    s->pos = 0;
    s->len = 0;
    if (s->src >= 0)
        Spool(s, s->bufstart, s->store[s->cur], sizeof s->store[0]);
    // The descriptor stands elsewhere after reading the other window.
    if (s->fdpos != s->bufstart) {
        if (lseek(s->fd, static_cast<off_t>(s->bufstart), SEEK_SET) < 0) {
            if (s->readerr == 0)
                s->readerr = errno;
            s->err = true;
            s->eof = true;
            return -1;
        }
        s->fdpos = s->bufstart;
    }
    ssize_t got = ReadSome(s->fd, s->store[s->cur], sizeof s->store[0]);
    s->reads++;
    if (got <= 0) {
        if (got < 0) {
            if (s->readerr == 0)
                s->readerr = errno;
            s->err = true;
        }
        s->eof = true;
        return -1;
    }
    s->fdpos += got;
    s->len = static_cast<int>(got);
    return s->buf[s->pos++];
}

// Make the other window the one being read, and keep this one as the
// other, at file offset start with len bytes valid.
static void
SwapWindows(Stream *s, std::int64_t start, int len)
{
    std::int64_t oldstart = s->bufstart;
    int oldlen = s->len;

    s->cur ^= 1;
    s->buf = s->store[s->cur];
    s->bufstart = start;
    s->len = len;
    s->altstart = oldstart;
    s->altlen = oldlen;
}

// Seek to an absolute offset. Returns 0 and clears the end-of-file
// indicator when done; nonzero, with nothing changed, for a negative
// offset or when the system refuses. An offset beyond the end of the file
// succeeds, and the next read meets the end of the file. An offset inside
// either window costs no system call; any other offset starts a new
// window there in place of the one read less recently.
int
Sseek(Stream *s, std::int64_t offset)
{
    if (offset < 0)
        return -1;
    if (s->fd < 0) {
        MemAt(s, offset);
        s->eof = false;
        return 0;
    }
    if (offset >= s->bufstart && offset <= s->bufstart + s->len) {
        s->pos = static_cast<int>(offset - s->bufstart);
        s->eof = false;
        return 0;
    }
    if (offset >= s->altstart && offset <= s->altstart + s->altlen) {
        SwapWindows(s, s->altstart, s->altlen);
        s->pos = static_cast<int>(offset - s->bufstart);
        s->eof = false;
        return 0;
    }
    if (lseek(s->fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return -1;
    s->fdpos = offset;
    SwapWindows(s, offset, 0);
    s->pos = 0;
    s->eof = false;
    return 0;
}

std::int64_t
Stell(const Stream *s)
{
    return s->bufstart + s->pos;
}

// Back to offset 0, with the end-of-file and error indicators cleared.
// The reason of a failed read stays noted, for the report at the end.
void
Srewind(Stream *s)
{
    Sseek(s, 0);
    s->err = false;
}

// Push back c, which must be the byte just read.
void
Sungetc(Stream *s, int c)
{
    if (c >= 0 && s->pos > 0 && s->buf[s->pos - 1] == c)
        s->pos--;
}

// Read a line of at most n - 1 bytes into dst: stop after a newline or at
// the end of the file, and always end dst with a NUL. Returns dst.
char *
Sgets(char *dst, int n, Stream *s)
{
    int i = 0;

    while (i < n - 1) {
        int c = Sgetc(s);
        if (c < 0)
            break;
        dst[i++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (n > 0)
        dst[i] = '\0';
    return dst;
}
