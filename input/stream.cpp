// The input stream: a buffered, read-only byte stream over a file or over
// memory, with an end-of-file indicator, one byte of push-back and seeks.
// It owns no module state; each stream is the caller's.
#include "input/input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Write all n bytes; returns 0, or -1 on an error.
static int
WriteAll(int fd, const unsigned char *p, std::size_t n)
{
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return 0;
}

// Open an anonymous temporary file, one that has no name on disk and so is
// gone when it is closed, also after an interrupt. Returns its descriptor,
// open for reading and writing, or -1 on failure.
int
OpenAnonymous()
{
    const char *dir = P_tmpdir;
    int fd;

#ifdef O_TMPFILE
    fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    FILE *f = tmpfile();
    if (f == nullptr)
        return -1;
    fd = dup(fileno(f));
    fclose(f);
    return fd;
}

// Copy what a descriptor that cannot seek (a pipe, a FIFO, a terminal)
// delivers into an anonymous temporary file, so that the decoders can seek
// in it like in any other file. Returns the new descriptor, positioned at
// offset 0, or -1 when the copy failed (no room, a read error).
static int
CopyToAnonymous(int fd, unsigned char *chunk, std::size_t size)
{
    int tmp = OpenAnonymous();
    if (tmp < 0)
        return -1;
    for (;;) {
        ssize_t got = ReadSome(fd, chunk, size);
        if (got == 0)
            break;
        if (got < 0 || WriteAll(tmp, chunk, static_cast<std::size_t>(got))) {
            close(tmp);
            return -1;
        }
    }
    if (lseek(tmp, 0, SEEK_SET) != 0) {
        close(tmp);
        return -1;
    }
    return tmp;
}

// Open the file called name for reading, as bytes. A directory cannot be
// opened, and input that cannot seek is first copied aside. Returns
// kOpenOk with the stream at offset 0, or kOpenFailed.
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
        int copy = CopyToAnonymous(fd, s->store[0], sizeof s->store[0]);
        close(fd);
        if (copy < 0)
            return kOpenFailed;
        fd = copy;
    }
    Sopenfd(s, fd);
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
    s->buf = data;
    s->pos = 0;
    s->len = static_cast<int>(size);
    s->bufstart = 0;
    s->eof = false;
    s->err = false;
}

void
Sclose(Stream *s)
{
    if (s->fd >= 0)
        close(s->fd);
    s->fd = -1;
    s->pos = s->len = 0;
}

// Refill the window being read once it is used up, with the bytes that
// follow it, and return the first of them, or -1 with the end-of-file
// indicator set. A failed read counts as the end of the file, so that
// every reader stops; it also sets the error indicator.
int
Sfill(Stream *s)
{
    if (s->eof || s->fd < 0) {
        s->eof = true;
        return -1;
    }
    s->bufstart += s->len;
    s->pos = 0;
    s->len = 0;
    // The descriptor stands elsewhere after reading the other window.
    if (s->fdpos != s->bufstart) {
        if (lseek(s->fd, static_cast<off_t>(s->bufstart), SEEK_SET) < 0) {
            s->err = true;
            s->eof = true;
            return -1;
        }
        s->fdpos = s->bufstart;
    }
    ssize_t got = ReadSome(s->fd, s->store[s->cur], sizeof s->store[0]);
    if (got <= 0) {
        if (got < 0)
            s->err = true;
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
        s->buf = s->mem;
        if (offset <= s->memsize) {
            s->bufstart = 0;
            s->len = static_cast<int>(s->memsize);
            s->pos = static_cast<int>(offset);
        } else {
            s->bufstart = offset;
            s->pos = s->len = 0;
        }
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
