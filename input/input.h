// The input layer: the buffered input stream, the big-endian readers on
// it, and the forks of a file as places in a stream.
#ifndef TOVRIK_INPUT_H
#define TOVRIK_INPUT_H

#include <cstddef>
#include <cstdint>

#include "input/platform.h"

// Size of the input stream's buffer.
constexpr int kStreamBufSize = 64 * 1024;

struct ExtentMap;
struct StreamSource;

// A buffered, read-only byte stream over a file descriptor, over memory,
// over runs of blocks of another stream (a mapped stream: a fork on a
// disk image, read where its blocks lie, without a copy of the image), or
// over bytes that a function makes on demand (a made stream: the decoded
// forks of a BinHex file, decoded from its body as they are read).
// The fields are public only so that Sgetc can be inline; use the functions.
// A descriptor stream keeps two windows on the file, the one being read
// and the one read before, so that a reader that goes back and forth
// between two places (a table and the text it points to) finds both in
// memory. Input that cannot seek (a pipe) is copied into an anonymous
// temporary file, the spool, as far as the reader has asked for, and read
// from there.
struct Stream {
    const unsigned char *buf;         // buffered bytes (store or memory)
    int pos;                          // next byte in buf
    int len;                          // bytes valid in buf
    std::int64_t bufstart;            // file offset of buf[0]
    int fd;                           // descriptor, or -1 for memory
    bool eof;                         // end-of-file indicator
    bool err;                         // error indicator
    const unsigned char *mem;         // memory stream: its bytes
    std::int64_t memsize;             // memory stream: their number
    int memwindow;                    // memory stream: window, 0: all
    int cur;                          // store[cur] is buf (descriptor)
    int altlen;                       // bytes valid in the other window
    std::int64_t altstart;            // file offset of the other window
    std::int64_t fdpos;               // the descriptor's file offset
    int src;                          // the pipe copied into fd, or -1
    std::int64_t spooled;             // bytes of src copied into fd so far
    bool srcend;                      // src is used up, or copying stopped
    int spoolerr;                     // errno of a failed copy; 0: none
    const char *spooldir;             // the folder of the copy, or where
                                      // it was tried; "" without one
    int readerr;                      // errno of the first failed read;
                                      // 0: none. A rewind keeps it
    std::int64_t reads;               // system reads made, for the tests
    FileId id;                        // the file opened (Sopen)
    Stream *under;                    // mapped stream: the stream read
    const ExtentMap *map;             // mapped stream: where its blocks
                                      // lie in under; nullptr: not mapped
    const StreamSource *source;       // made stream: what makes its bytes;
                                      // nullptr: not made
    bool shared;                      // fd is another stream's: read at
                                      // offsets, never moved nor closed
    unsigned char store[2][kStreamBufSize]; // the two windows
};

// One run of a mapped stream: count blocks that lie one after another in
// the underlying stream from its block first on, and are the mapped
// stream's blocks from its block at on. Volumes number their allocation
// blocks in 16 bits.
struct Extent {
    std::uint32_t at;    // the run's first block, in the mapped stream
    std::uint16_t first; // the same block, in the underlying stream
    std::uint16_t count; // blocks in the run, 1 or more
};

// The most runs that one mapped stream can be made of: as many as a volume
// of 65535 allocation blocks can give one fork, each run a block.
constexpr int kMaxExtents = 65536;

// Where the bytes of a mapped stream lie in the stream under it: its
// blocks, run by run, in order. The caller owns the map and its runs, and
// keeps both while the stream is open.
struct ExtentMap {
    std::int64_t base;      // offset in the underlying stream of its block 0
    std::int64_t blocksize; // bytes in a block
    std::int64_t length;    // bytes of the mapped stream; it ends there
    int count;              // runs used
    int room;               // runs that run has room for
    Extent *run;            // the runs, by at ascending, with no gaps
};

// What makes the bytes of a made stream: make puts up to n of them from
// offset at into dst and returns how many it put, fewer than n only at
// the end of the stream or where making them failed; when it can put none
// for a failure, it sets *err to the errno that says why. The caller owns
// the source and keeps it while the stream is open.
struct StreamSource {
    std::size_t (*make)(void *ctx, std::int64_t at, unsigned char *dst,
                        std::size_t n, int *err);
    void *ctx;           // handed to make
    std::int64_t length; // bytes of the stream; it ends there
};

// Results of Sopen.
constexpr int kOpenOk = 0;      // the stream is open
constexpr int kOpenFailed = 1;  // the file cannot be opened for reading
constexpr int kOpenNoSpool = 2; // input that cannot seek, and its copy
                                // cannot be made: spooldir and spoolerr
                                // say where and why

int Sopen(Stream *s, const char *name);
void Sopenfd(Stream *s, int fd);
void Sopenmem(Stream *s, const unsigned char *data, std::size_t size);
void Sopenmap(Stream *s, Stream *under, const ExtentMap *map);
void Sopenmade(Stream *s, const StreamSource *source);
bool Sopenalso(Stream *s, const Stream *other);
void MapStart(ExtentMap *map, std::int64_t base, std::int64_t blocksize,
              Extent *run, int room);
bool MapAdd(ExtentMap *map, std::uint32_t first, std::uint32_t count);
std::int64_t MapBlocks(const ExtentMap *map);
void Swindow(Stream *s, int n);
void Sclose(Stream *s);
int Sfill(Stream *s);
int Sseek(Stream *s, std::int64_t offset);
std::int64_t Stell(const Stream *s);
void Srewind(Stream *s);
void Sungetc(Stream *s, int c);
char *Sgets(char *dst, int n, Stream *s);
std::size_t Sread(Stream *s, void *dst, std::size_t n);
std::size_t Speek(Stream *s, std::int64_t at, void *dst, std::size_t n);
std::int64_t Ssize(Stream *s, bool wait);
FileId Sfileid(int fd);
bool SameFile(const FileId &a, const FileId &b);
void SonBlock(void (*hook)());
const char *Sreason(int err);

// Sgetc returns the next byte, 0 to 255, or -1 at the end of the file
// (setting the end-of-file indicator). The end-of-file indicator is only
// ever set with the buffer used up, so the common case is one compare.
inline int
Sgetc(Stream *s)
{
    if (s->pos < s->len)
        return s->buf[s->pos++];
    return Sfill(s);
}

inline bool
Seof(const Stream *s)
{
    return s->eof;
}

// The bytes already buffered at the stream's position, for readers that
// take a run of bytes at once: Sbuffered says how many there are (0 when
// the next read must fill the buffer), Sbuffer where they are, and Sskip
// takes n of them (at most Sbuffered) as read, as n calls of Sgetc would.
inline int
Sbuffered(const Stream *s)
{
    return s->len - s->pos;
}

inline const unsigned char *
Sbuffer(const Stream *s)
{
    return s->buf + s->pos;
}

inline void
Sskip(Stream *s, int n)
{
    s->pos += n;
}

int GetwSlow(Stream *s);
int GetlSlow(Stream *s);

// Read two bytes as a big-endian signed 16-bit number (see GetwSlow, which
// reads them one at a time, as this does when fewer are buffered).
inline int
Getw(Stream *s)
{
    if (Sbuffered(s) < 2)
        return GetwSlow(s);
    const unsigned char *p = Sbuffer(s);
    Sskip(s, 2);
    return static_cast<std::int16_t>(p[0] << 8 | p[1]);
}

// Read four bytes as a big-endian signed 32-bit number (see GetlSlow).
inline int
Getl(Stream *s)
{
    if (Sbuffered(s) < 4)
        return GetlSlow(s);
    const unsigned char *p = Sbuffer(s);
    Sskip(s, 4);
    return static_cast<std::int32_t>(std::uint32_t(p[0]) << 24 |
                                     std::uint32_t(p[1]) << 16 |
                                     std::uint32_t(p[2]) << 8 | p[3]);
}

// Big-endian numbers in a buffer that bytes were read into with Sread:
// unsigned, of 16 and of 32 bits.
inline unsigned
GetwAt(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}

inline std::uint32_t
GetlAt(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
           std::uint32_t(p[2]) << 8 | p[3];
}

// Where one fork of a file lies: in which stream, from which offset, and
// how long it is.
struct Fork {
    Stream *s;           // the stream that holds it; nullptr: no such fork
    std::int64_t start;  // offset of its first byte in s
    std::int64_t length; // its length in bytes; kUnknownLength: to the end
};

// The length of a fork that runs to the end of its stream.
constexpr std::int64_t kUnknownLength = -1;

#endif
