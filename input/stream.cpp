// The input stream: a buffered, read-only byte stream over a file, over
// memory, over runs of blocks of another stream or over bytes that a
// function makes, with an end-of-file indicator, one byte of push-back and
// seeks.
// Owns the hook that runs before a read that could wait; each stream is
// the caller's.
#include "input/input.h"

#include <cerrno>
#include <cstring>

static void (*onblock)(); // runs before a pipe read that could wait (SonBlock)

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
        if (onblock != nullptr && !SysReady(s->src))
            onblock();
        std::ptrdiff_t got = SysRead(s->src, chunk, size);
        s->reads++;
        if (got <= 0) {
            if (got < 0 && s->readerr == 0)
                s->readerr = errno;
            s->srcend = true;
            break;
        }
        std::size_t n = static_cast<std::size_t>(got);
        std::size_t put = SysWriteAt(s->fd, chunk, n, s->spooled);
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

// The identity of the file open on fd; not known when it cannot be had.
FileId
Sfileid(int fd)
{
    return SysFileId(fd);
}

// The words for the reason err that a stream or a file gives: the system's
// own for an errno value.
const char *
Sreason(int err)
{
    if (err == kNotRegularFile)
        return "not a regular file";
    return std::strerror(err);
}

// Whether two identities, both known, are of the same file.
bool
SameFile(const FileId &a, const FileId &b)
{
    return a.known && b.known && a.dev == b.dev && a.ino == b.ino;
}

// Open the file called name for reading, as bytes. A directory cannot be
// opened. Input that cannot seek is copied into a spool as it is read; its
// first bytes are copied now, so that a spool that cannot be made or
// written is found here. Returns kOpenOk with the stream at offset 0;
// kOpenFailed; or kOpenNoSpool, with spooldir and spoolerr set and the
// stream closed.
int
Sopen(Stream *s, const char *name)
{
    FileId id;
    bool seekable;
    int fd = SysOpen(name, &id, &seekable);

    if (fd < 0)
        return kOpenFailed;
    if (!seekable) {
        const char *dir;
        int spool = SysOpenAnonymous(&dir);
        if (spool < 0) {
            int err = errno;
            SysClose(fd);
            Sopenmem(s, nullptr, 0);
            s->spooldir = dir;
            s->spoolerr = err;
            return kOpenNoSpool;
        }
        Sopenfd(s, spool);
        s->spooldir = dir;
        s->src = fd;
        Spool(s, 0, s->store[0], sizeof s->store[0]);
        if (s->spoolerr != 0) {
            Sclose(s);
            return kOpenNoSpool;
        }
    } else {
        Sopenfd(s, fd);
    }
    s->id = id;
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
    s->spooldir = "";
    s->readerr = 0;
    s->reads = 0;
    s->id = FileId{0, 0, false};
    s->memwindow = 0;
    s->under = nullptr;
    s->map = nullptr;
    s->source = nullptr;
    s->shared = false;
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
    s->spooldir = "";
    s->readerr = 0;
    s->reads = 0;
    s->id = FileId{0, 0, false};
    s->under = nullptr;
    s->map = nullptr;
    s->source = nullptr;
    s->shared = false;
}

// Open a stream over the blocks of under that map names, at offset 0: the
// bytes of a fork on a disk image, read where they lie in the image. The
// map and under must outlive the stream, which closes neither. Read
// errors of under become its own.
void
Sopenmap(Stream *s, Stream *under, const ExtentMap *map)
{
    Sopenmem(s, nullptr, 0);
    s->buf = s->store[0];
    s->cur = 0;
    s->altlen = 0;
    s->altstart = 0;
    s->srcend = false;
    s->under = under;
    s->map = map;
}

// Open a stream over the bytes that source makes, at offset 0. The source
// must outlive the stream. A failure to make them is a failed read.
void
Sopenmade(Stream *s, const StreamSource *source)
{
    Sopenmem(s, nullptr, 0);
    s->buf = s->store[0];
    s->cur = 0;
    s->altlen = 0;
    s->altstart = 0;
    s->srcend = false;
    s->source = source;
}

// Open s, at offset 0, on the bytes that the open stream other reads, with
// windows of its own, so that reading and seeking s never moves other,
// which must outlive it: a descriptor is read at offsets and left open, a
// map or a source is shared. Returns false, with s a stream of no bytes,
// for input from a pipe, whose copy only other keeps.
bool
Sopenalso(Stream *s, const Stream *other)
{
    if (other->src >= 0) {
        Sopenmem(s, nullptr, 0);
        return false;
    }
    if (other->map != nullptr) {
        Sopenmap(s, other->under, other->map);
    } else if (other->source != nullptr) {
        Sopenmade(s, other->source);
    } else if (other->fd >= 0) {
        Sopenfd(s, other->fd);
        s->shared = true;
        s->id = other->id;
    } else {
        Sopenmem(s, other->mem, static_cast<std::size_t>(other->memsize));
        s->memwindow = other->memwindow;
        MemAt(s, 0);
    }
    return true;
}

// Make map empty, for blocks of blocksize bytes from offset base of the
// underlying stream, with room for room runs at run.
void
MapStart(ExtentMap *map, std::int64_t base, std::int64_t blocksize, Extent *run,
         int room)
{
    map->base = base;
    map->blocksize = blocksize;
    map->length = 0;
    map->count = 0;
    map->room = room;
    map->run = run;
}

// The blocks that map holds so far.
std::int64_t
MapBlocks(const ExtentMap *map)
{
    if (map->count == 0)
        return 0;
    const Extent &last = map->run[map->count - 1];
    return std::int64_t(last.at) + last.count;
}

// Add count blocks from block first of the underlying stream to the end
// of map, joined to the last run when they follow it. Returns false, with
// map unchanged, when the blocks do not fit in 16-bit numbers or a new
// run finds no room.
bool
MapAdd(ExtentMap *map, std::uint32_t first, std::uint32_t count)
{
    if (count == 0 || first + std::uint64_t(count) > 0x10000)
        return false;
    std::int64_t at = MapBlocks(map);
    if (map->count > 0) {
        Extent &last = map->run[map->count - 1];
        if (std::uint32_t(last.first) + last.count == first &&
            std::uint32_t(last.count) + count <= 0xFFFF) {
            last.count = static_cast<std::uint16_t>(last.count + count);
            return true;
        }
    }
    if (map->count >= map->room)
        return false;
    map->run[map->count++] = Extent{static_cast<std::uint32_t>(at),
                                    static_cast<std::uint16_t>(first),
                                    static_cast<std::uint16_t>(count)};
    return true;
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
    if (s->fd >= 0 && !s->shared)
        SysClose(s->fd);
    if (s->src >= 0)
        SysClose(s->src);
    s->fd = -1;
    s->src = -1;
    s->pos = s->len = 0;
    s->map = nullptr;
    s->source = nullptr;
    s->shared = false;
}

// The run of map that holds the mapped stream's block, or -1 when none
// does: the runs are searched by halves, so that a fork in many pieces
// costs no more than a few steps a read.
static int
FindRun(const ExtentMap *map, std::int64_t block)
{
    int lo = 0, hi = map->count;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (map->run[mid].at <= block)
            lo = mid;
        else
            hi = mid;
    }
    if (map->count == 0 || block < map->run[lo].at ||
        block >= std::int64_t(map->run[lo].at) + map->run[lo].count)
        return -1;
    return lo;
}

// Note the first failed read or seek of the stream, and set its error
// indicator: the reason is told when the file is done with.
static void
Failed(Stream *s, int err)
{
    if (s->readerr == 0)
        s->readerr = err != 0 ? err : EIO;
    s->err = true;
}

// Refill a made stream's window with the bytes that follow it, a window
// of them (fewer only at the end or before a failure), and return the
// first of them, or -1 with the end-of-file indicator set at its end or
// where making them failed, which is a failed read.
static int
FillMade(Stream *s)
{
    const StreamSource *m = s->source;

    if (s->eof)
        return -1;
    s->bufstart += s->len;
    s->pos = 0;
    s->len = 0;
    std::int64_t want = m->length - s->bufstart;
    if (want > kStreamBufSize)
        want = kStreamBufSize;
    int err = 0;
    std::size_t got = 0;
    if (want > 0)
        got = m->make(m->ctx, s->bufstart, s->store[s->cur],
                      static_cast<std::size_t>(want), &err);
    s->reads++;
    if (got == 0) {
        if (err != 0)
            Failed(s, err);
        s->eof = true;
        return -1;
    }
    s->len = static_cast<int>(got);
    return s->buf[s->pos++];
}

// Refill a mapped stream's window with the bytes that follow it: as many
// as lie one after another in the underlying stream, up to a window, and
// return the first of them, or -1 with the end-of-file indicator set at
// the end of the map, where the underlying stream ends, or when reading
// it failed (whose reason then becomes this stream's).
static int
FillMapped(Stream *s)
{
    const ExtentMap *m = s->map;

    if (s->eof)
        return -1;
    s->bufstart += s->len;
    s->pos = 0;
    s->len = 0;
    std::int64_t at = s->bufstart;
    int r = at < m->length ? FindRun(m, at / m->blocksize) : -1;
    if (r < 0) {
        s->eof = true;
        return -1;
    }
    const Extent &run = m->run[r];
    std::int64_t within = at - std::int64_t(run.at) * m->blocksize;
    std::int64_t want = std::int64_t(run.count) * m->blocksize - within;
    if (want > m->length - at)
        want = m->length - at;
    if (want > kStreamBufSize)
        want = kStreamBufSize;
    std::size_t got = 0;
    if (Sseek(s->under,
              m->base + std::int64_t(run.first) * m->blocksize + within) == 0)
        got = Sread(s->under, s->store[s->cur], static_cast<std::size_t>(want));
    s->reads++;
    if (static_cast<std::int64_t>(got) < want && s->under->err) {
        if (s->readerr == 0)
            s->readerr = s->under->readerr != 0 ? s->under->readerr : EIO;
        s->err = true;
    }
    if (got == 0) {
        s->eof = true;
        return -1;
    }
    s->len = static_cast<int>(got);
    return s->buf[s->pos++];
}


// Refill the window being read once it is used up, with the bytes that
// follow it, and return the first of them, or -1 with the end-of-file
// indicator set. A spooled pipe is first copied as far as that. A failed
// read counts as the end of the file, so that every reader stops; it also
// sets the error indicator and, the first time, notes the reason.
int
Sfill(Stream *s)
{
    if (s->map != nullptr)
        return FillMapped(s);
    if (s->source != nullptr)
        return FillMade(s);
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
    if (s->fdpos != s->bufstart && !s->shared) {
        if (!SysSeek(s->fd, s->bufstart)) {
            Failed(s, errno);
            s->eof = true;
            return -1;
        }
        s->fdpos = s->bufstart;
    }
    std::ptrdiff_t got =
        s->shared ? SysReadAt(s->fd, s->store[s->cur], sizeof s->store[0],
                              s->bufstart)
                  : SysRead(s->fd, s->store[s->cur], sizeof s->store[0]);
    s->reads++;
    if (got <= 0) {
        if (got < 0)
            Failed(s, errno);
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
// offset or when the system refuses, which is noted as a failed read is.
// An offset beyond the end of the file succeeds, and the next read meets
// the end of the file. An offset inside either window costs no system
// call; any other offset starts a new window there in place of the one
// read less recently.
int
Sseek(Stream *s, std::int64_t offset)
{
    if (offset < 0)
        return -1;
    if (s->fd < 0 && s->map == nullptr && s->source == nullptr) {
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
    if (s->map == nullptr && s->source == nullptr && !s->shared) {
        if (!SysSeek(s->fd, offset)) {
            Failed(s, errno);
            return -1;
        }
        s->fdpos = offset;
    }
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

// Read up to n bytes into dst, as n calls of Sgetc would, and return how
// many came: fewer only at the end of the file or a failed read.
std::size_t
Sread(Stream *s, void *dst, std::size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dst);
    std::size_t got = 0;

    while (got < n) {
        std::size_t have = static_cast<std::size_t>(Sbuffered(s));
        if (have == 0) {
            int c = Sfill(s);
            if (c < 0)
                break;
            d[got++] = static_cast<unsigned char>(c);
            continue;
        }
        if (have > n - got)
            have = n - got;
        std::memcpy(d + got, Sbuffer(s), have);
        Sskip(s, static_cast<int>(have));
        got += have;
    }
    return got;
}

// Read up to n bytes at offset at into dst without touching what the
// stream holds or where it stands, so that a look far into a file, at
// its end, leaves the reads and seeks that come after as they would have
// been. Returns how many came; a failure is no read error of the stream.
// Input from a pipe is not read on: only what its copy holds comes.
std::size_t
Speek(Stream *s, std::int64_t at, void *dst, std::size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dst);
    if (at < 0)
        return 0;
    if (at >= s->bufstart && at + std::int64_t(n) <= s->bufstart + s->len) {
        std::memcpy(d, s->buf + (at - s->bufstart), n);
        return n;
    }
    if (s->source != nullptr) {
        const StreamSource *m = s->source;
        if (at >= m->length)
            return 0;
        if (std::int64_t(n) > m->length - at)
            n = static_cast<std::size_t>(m->length - at);
        int err = 0;
        return m->make(m->ctx, at, d, n, &err);
    }
    if (s->fd < 0 && s->map == nullptr) {
        if (at >= s->memsize)
            return 0;
        std::int64_t have = s->memsize - at;
        std::size_t got =
            have < std::int64_t(n) ? static_cast<std::size_t>(have) : n;
        std::memcpy(d, s->mem + at, got);
        return got;
    }
    if (s->fd < 0 || (s->src >= 0 && at + std::int64_t(n) > s->spooled))
        return 0;
    if (s->shared) {
        std::ptrdiff_t got = SysReadAt(s->fd, d, n, at);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    if (!SysSeek(s->fd, at))
        return 0;
    std::ptrdiff_t got = SysRead(s->fd, d, n);
    // The descriptor stands elsewhere now: the next fill seeks back.
    s->fdpos = -1;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// The length of the stream in bytes, or -1 when it cannot be told. Input
// that cannot seek is copied to its end first when wait is set, else its
// length is not told; the position stays where it is.
std::int64_t
Ssize(Stream *s, bool wait)
{
    if (s->map != nullptr)
        return s->map->length;
    if (s->source != nullptr)
        return s->source->length;
    if (s->fd < 0)
        return s->memsize;
    if (s->src >= 0) {
        if (!wait)
            return -1;
        // The other window is the room for the copy; it then holds
        // nothing that a seek could find.
        Spool(s, INT64_MAX, s->store[s->cur ^ 1], sizeof s->store[0]);
        s->altlen = 0;
        return s->spooled;
    }
    return SysSize(s->fd);
}
