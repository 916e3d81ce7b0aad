// The driver: the input stream, the big-endian readers, file recognition
// and the settings that the command line sets.
#ifndef TOVRIK_DRIVER_H
#define TOVRIK_DRIVER_H

#include <cstddef>
#include <cstdint>

// Size of the input stream's buffer.
constexpr int kStreamBufSize = 64 * 1024;

// A buffered, read-only byte stream over a file descriptor or over memory.
// The fields are public only so that Sgetc can be inline; use the functions.
// A descriptor stream keeps two windows on the file, the one being read
// and the one read before, so that a reader that goes back and forth
// between two places (a table and the text it points to) finds both in
// memory.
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
    int cur;                          // store[cur] is buf (descriptor)
    int altlen;                       // bytes valid in the other window
    std::int64_t altstart;            // file offset of the other window
    std::int64_t fdpos;               // the descriptor's file offset
    unsigned char store[2][kStreamBufSize]; // the two windows
};

// Results of Sopen.
constexpr int kOpenOk = 0;     // the stream is open
constexpr int kOpenFailed = 1; // the file cannot be opened for reading

int Sopen(Stream *s, const char *name);
void Sopenfd(Stream *s, int fd);
void Sopenmem(Stream *s, const unsigned char *data, std::size_t size);
void Sclose(Stream *s);
int Sfill(Stream *s);
int Sseek(Stream *s, std::int64_t offset);
std::int64_t Stell(const Stream *s);
void Srewind(Stream *s);
void Sungetc(Stream *s, int c);
char *Sgets(char *dst, int n, Stream *s);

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

int Getw(Stream *s);
int Getl(Stream *s);

// Length of a type code buffer.
constexpr int kTypeCodeSize = 8;

int CheckMBHeader(Stream *s, char *type);
int thrash(const char *name);
int thrash_stream(Stream *s, const char *name);

// Results of thrash.
constexpr int kThrashDone = 0;       // shown by a decoder
constexpr int kThrashCannotOpen = 1; // the file cannot be opened
constexpr int kThrashRefused = 2;    // a MacBinary file not shown in full

// The settings, written only by the option pass.
extern std::int16_t tab;   // tab stop spacing; 0 or less: no expansion
extern std::int16_t width; // line width
extern std::int16_t pager; // lines per page; 0 or less: no paging

std::int16_t AtoiLow16(const char *p);

#endif
