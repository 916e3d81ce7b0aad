// The collections layer: what holds many files. For now, the decoders of
// the compression methods of StuffIt and Compact Pro archives, which turn
// one stored fork into its bytes, checked as they come.
#ifndef TOVRIK_COLLECTIONS_H
#define TOVRIK_COLLECTIONS_H

#include <cstddef>
#include <cstdint>

#include "input/input.h"

// Results of the method decoders.
constexpr int kUnpackOk = 0;         // the fork decoded whole and checked
constexpr int kUnpackDamaged = 1;    // the stored fork is damaged: reason
constexpr int kUnpackNotRead = 2;    // a method that is not read (yet)
constexpr int kUnpackSinkFailed = 3; // the sink could not keep the bytes:
                                     // err says why

// The Compact Pro methods, as the flags of an entry give them.
constexpr int kCptRle = 0; // the run-length layer alone
constexpr int kCptLzh = 1; // LZSS and Huffman codes under the run layer

// Where decoded bytes go: a file (the temporary file of an archive's
// member), memory, or nowhere (a check or a benchmark, which only wants
// the length and the CRC). Bytes beyond a memory sink's room fail it.
struct Sink {
    int fd;             // the file written; -1: memory or nowhere
    unsigned char *mem; // memory: where the bytes go; nullptr: nowhere
    std::size_t room;   // memory: its size in bytes
    std::int64_t kept;  // bytes taken so far
    int err;            // the errno of a failed write; 0: none
};

void SinkNone(Sink *k);
void SinkMemory(Sink *k, unsigned char *mem, std::size_t room);
bool SinkTemporary(Sink *k, const char **dir);
bool SinkTake(Sink *k, const unsigned char *p, std::size_t n);
bool SinkStream(Sink *k, Stream *s);
void SinkDrop(Sink *k);

// One fork to decode: where its stored bytes lie (a window of a stream
// that is never read outside), how long its bytes are said to be, the
// method and the CRC to check; the decoder fills in the rest.
struct Unpack {
    Fork in;             // the stored bytes; in.length must be known
    std::int64_t length; // the fork's length, as its entry declares
    int method;          // StuffIt: the method number; Compact Pro:
                         // kCptRle or kCptLzh
    unsigned crc16;      // StuffIt: the entry's CRC-16 of the fork (not
                         // used by method 15, whose stream has its own)
    std::uint32_t crc32; // Compact Pro: the CRC-32 register, carried in
                         // and out, since one CRC covers both forks;
                         // start it at kCptCrcStart
    Sink *out;           // where the bytes go
    std::int64_t made;   // out: bytes given to out
    unsigned sum16;      // out: StuffIt: the CRC-16 of those bytes
    bool cpt;            // a Compact Pro fork: which CRC is kept
    const char *reason;  // out: why the fork is damaged, or ""
};

// The CRC-32 register of Compact Pro before the first byte; the entry
// stores the register as it stands after the last (no final inversion).
constexpr std::uint32_t kCptCrcStart = 0xFFFFFFFF;

int UnpackStuffIt(Unpack *u);
int UnpackCompactPro(Unpack *u);
bool StuffItMethodRead(int method);
int Sit13Lengths(int set, int which, unsigned char *len);
unsigned CrcArc(unsigned crc, const unsigned char *p, std::size_t n);
std::uint32_t Crc32(std::uint32_t crc, const unsigned char *p, std::size_t n);

// What follows serves the method decoders, one file a family, and
// nothing else.

// The stored bytes of a fork as a method decoder reads them: bytes of
// the window not yet read, and whether a read went past its end.
struct Packed {
    Stream *s;         // the stream the window lies in
    std::int64_t left; // bytes of the window not yet read
    bool over;         // a read found the window (or the stream) ended
};

// Read the next stored byte, 0 to 255, or -1 at the end of the window
// (or of the stream, if it ends first), noting that in over.
inline int
GetPacked(Packed *p)
{
    if (p->left <= 0) {
        p->over = true;
        return -1;
    }
    int c = Sgetc(p->s);
    if (c < 0) {
        p->left = 0;
        p->over = true;
        return -1;
    }
    p->left--;
    return c;
}

// Bits of the stored bytes, taken least significant first (LE) or most
// significant first (BE) from each byte. Past the window's end the reader
// gives zero bits, counting them as fake; a taker that takes any of them
// sets cut, which the decoders test once a symbol.
struct Bits {
    Packed *p;       // where the bytes come from
    std::uint64_t v; // the bits waiting: LE low bits first, BE from the
                     // top of the word
    int n;           // bits waiting, fake ones included
    int fake;        // the last of them that are not in the window
    bool cut;        // a fake bit was taken: the stream ended early
};

void BitsStart(Bits *b, Packed *p);

// Top the LE reader up to at least 57 bits.
inline void
FillLE(Bits *b)
{
    while (b->n <= 56) {
        int c = GetPacked(b->p);
        if (c < 0) {
            c = 0;
            b->fake += 8;
        }
        b->v |= std::uint64_t(c) << b->n;
        b->n += 8;
    }
}

// The next k bits (k at most 32), the first taken as the lowest, without
// taking them; FillLE must have run since k bits were taken.
inline unsigned
PeekLE(const Bits *b, int k)
{
    return static_cast<unsigned>(b->v & ((std::uint64_t(1) << k) - 1));
}

inline void
DropLE(Bits *b, int k)
{
    b->v >>= k;
    b->n -= k;
    if (b->n < b->fake)
        b->cut = true;
}

inline unsigned
GetLE(Bits *b, int k)
{
    FillLE(b);
    unsigned x = PeekLE(b, k);
    DropLE(b, k);
    return x;
}

// Top the BE reader up to at least 57 bits.
inline void
FillBE(Bits *b)
{
    while (b->n <= 56) {
        int c = GetPacked(b->p);
        if (c < 0) {
            c = 0;
            b->fake += 8;
        }
        b->v |= std::uint64_t(c) << (56 - b->n);
        b->n += 8;
    }
}

// The next k bits (1 to 32), the first taken as the highest.
inline unsigned
PeekBE(const Bits *b, int k)
{
    return static_cast<unsigned>(b->v >> (64 - k));
}

inline void
DropBE(Bits *b, int k)
{
    b->v <<= k;
    b->n -= k;
    if (b->n < b->fake)
        b->cut = true;
}

inline unsigned
GetBE(Bits *b, int k)
{
    FillBE(b);
    unsigned x = PeekBE(b, k);
    DropBE(b, k);
    return x;
}

// A canonical prefix code (the shortest code all zeros, codes of one
// length in the order of their symbols) with its table for decoding:
// kCodeFast bits look a code up at once, longer ones go on by length.
constexpr int kCodeFast = 10;
constexpr int kCodeMaxLength = 32;
constexpr int kCodeMaxSymbols = 512;
struct Code {
    std::uint16_t fast[1 << kCodeFast];     // symbol << 6 | length; 0: longer
                                            // or no code
    int count[kCodeMaxLength + 1];          // codes of each length
    std::int64_t first[kCodeMaxLength + 1]; // the first code of each length
    int index[kCodeMaxLength + 1];          // where its symbols begin in sym
    std::uint16_t sym[kCodeMaxSymbols];     // the symbols, by code
    int symbols;                            // symbols of the alphabet
};

bool CodeBuild(Code *c, const unsigned char *lengths, int symbols, bool le);
int CodeSlowLE(const Code *c, Bits *b);
int CodeSlowBE(const Code *c, Bits *b);

// Decode one symbol of c, read LE (the code's first bit the lowest of the
// bits); -1 when the bits are no code.
inline int
CodeGetLE(const Code *c, Bits *b)
{
    FillLE(b);
    unsigned e = c->fast[PeekLE(b, kCodeFast)];
    if (e != 0) {
        DropLE(b, static_cast<int>(e & 63));
        return static_cast<int>(e >> 6);
    }
    return CodeSlowLE(c, b);
}

// The same, read BE.
inline int
CodeGetBE(const Code *c, Bits *b)
{
    FillBE(b);
    unsigned e = c->fast[PeekBE(b, kCodeFast)];
    if (e != 0) {
        DropBE(b, static_cast<int>(e & 63));
        return static_cast<int>(e >> 6);
    }
    return CodeSlowBE(c, b);
}

// The decoders of each family, which UnpackStuffIt and UnpackCompactPro
// call with u's window open in *p. Each returns a kUnpack result.
int UnpackPut(Unpack *u, const unsigned char *p, std::size_t n);
int UnpackRle90(Unpack *u, Packed *p);
int UnpackLzw(Unpack *u, Packed *p);
int UnpackHuffman(Unpack *u, Packed *p);
int UnpackLzah(Unpack *u, Packed *p);
int UnpackSit13(Unpack *u, Packed *p);
int UnpackArsenic(Unpack *u, Packed *p);
int UnpackCpt(Unpack *u, Packed *p);

// The steps between the bytes of a randomised Arsenic block whose low
// bit is turned (numbers of the format; the tests' encoder uses them).
extern const std::uint16_t kArsRandom[256];

// The reasons for damage that several decoders give.
extern const char kWhyShort[]; // the stream ends before the fork does
extern const char kWhyLong[];  // the stream holds more than the fork
extern const char kWhyCode[];  // bits that are no code of the stream

#endif
