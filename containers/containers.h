// The containers layer: the recognition of a file's container (MacBinary,
// BinHex, AppleSingle and AppleDouble, the forks that lie beside a file),
// which says of what type the file is and where its forks lie. The disk
// images, which hold many files, are in collections/.
#ifndef TOVRIK_CONTAINERS_H
#define TOVRIK_CONTAINERS_H

#include <cstdint>

#include "input/input.h"

// Length of a type code buffer.
constexpr int kTypeCodeSize = 8;

// Longest path built for a file that lies beside the one named, with its
// NUL; a longer one is not looked for.
constexpr int kPathSize = 4096;

// What stops a recognised file from being shown; the driver tells the user.
constexpr int kFaultNone = 0;        // the file can be shown
constexpr int kFaultBinHex = 1;      // damaged BinHex data; reason says why
constexpr int kFaultAppleSingle = 2; // damaged AppleSingle header
constexpr int kFaultAppleDouble = 3; // damaged AppleDouble header
constexpr int kFaultNoDataFork = 4;  // AppleDouble header, no data fork
constexpr int kFaultSpool = 5;       // no temporary file for decoded forks:
                                     // reason is its folder, err why
constexpr int kFaultDataFork = 6;    // AppleDouble header whose data fork
                                     // is there but cannot be opened:
                                     // beside and besideerr say which, why

// ---- The decoding of a BinHex body (binhex.cpp), which a MacFile holds
// while the forks of a BinHex file are read from its body.

// A body's characters are decoded into bytes ahead of the run-length
// expansion, a block at a time: at most this many characters at once, and
// so three quarters as many bytes.
constexpr int kHqxChars = 16 * 1024;
constexpr int kHqxRaw = kHqxChars / 4 * 3;
// Room after each block for what the kernels store past its end (at
// least their kHqxSlack; binhex.cpp checks).
constexpr int kHqxRoom = 128;

// A place in the decoding where the bytes decoded ahead are used up, from
// which it can go on again: where the next character is read, the bits
// not yet in a byte, the run under way, and how far the expansion is.
struct HqxMark {
    std::int64_t at;   // offset in the input of the next character
    std::int64_t made; // bytes the expansion has given
    unsigned bits;     // bits read, the newest lowest
    int nbits;         // how many of them are not yet in a byte
    int last;          // the byte the expansion gave last; -1: none yet
    int repeats;       // copies of last still to give
};

// The most places kept: when they are all taken, every other one goes and
// the spacing doubles, so that a body of any length has at most this many,
// spread evenly. The first spacing, in bytes of the expansion.
constexpr int kHqxMarks = 1024;
constexpr std::int64_t kHqxFirstSpacing = 64 * 1024;

// The state of a body's decoding: where its characters come from, the bits
// not yet made into bytes, the bytes decoded ahead, the run-length
// expansion, the CRC of the part being read, and the places kept.
struct Hqx {
    Stream *s;
    unsigned bits;         // bits read, the newest lowest
    int nbits;             // how many of them are not yet in a byte
    std::int64_t read;     // characters of the body read
    std::int64_t taken;    // bytes given to the expansion
    std::int64_t made;     // bytes the expansion has given
    bool closed;           // the closing colon has been read
    int last;              // the byte the expansion gave last; -1: none yet
    int repeats;           // copies of last still to give
    const char *fault;     // what is wrong with the body, or nullptr
    unsigned crc;          // CRC of the part being read
    int rawpos, rawlen;    // the bytes in raw not yet given, and all
    std::int64_t fillat;   // where in s the last block decode began
    std::int64_t fillread; // and read then
    int nmarks;            // places kept in marks, by made ascending;
                           // marks[0] is the body's start
    std::int64_t spacing;  // bytes of the expansion between two of them
    HqxMark marks[kHqxMarks];
    unsigned char raw[kHqxRaw + kHqxRoom];     // bytes decoded ahead
    unsigned char chars[kHqxChars + kHqxRoom]; // characters, blanks left out
};

// The decoded forks of a BinHex file in a seekable file, read from its
// body as they are asked for, laid out as MacBinary lays them out: the
// decoder, its own window on the body, and what the stream of the forks
// needs to make its bytes.
struct HqxForks {
    Hqx h;                   // the decoder, reading in
    Stream in;               // the body, read apart from the file's stream
    StreamSource source;     // what makes the bytes of the forks' stream
    unsigned char head[128]; // the MacBinary header
    std::int64_t datafrom;   // the data fork's first byte, in the expansion
    std::int64_t dlen, rlen; // the forks' lengths
    std::int64_t rsrcat;     // where the resource fork begins in the stream
};

// What recognition learnt of a file: its type code, its forks, what stops
// it from being shown, and a file beside it that was passed over. It owns
// the one further stream that recognition may open (the decoded forks of a
// BinHex file, or a file beside this one), which ReleaseFile closes.
struct MacFile {
    char type[kTypeCodeSize]; // the file type; "" when nothing names one
    char creator[kTypeCodeSize]; // its creator, the same way
    Fork data;                // the data fork
    Fork rsrc;                // the resource fork; rsrc.s is nullptr: none
    std::int64_t fallback;    // where the text fallback starts, in data.s
    int fault;                // a kFault value
    const char *reason;       // kFaultBinHex: what is wrong; kFaultSpool:
                              // the temporary file's folder; else ""
    int err;                  // kFaultSpool: the errno of the failure
    char beside[kPathSize];   // a file beside this one that is damaged or
                              // cannot be opened, as found; or ""
    bool unreadable;          // beside cannot be opened; else it is damaged
    int besideerr;            // why beside cannot be opened (see
                              // SysOpenBeside), or the errno of a failed
                              // read that made it look damaged; 0: damaged
    Stream side;              // the further stream (Recognise, ReleaseFile)
    HqxForks hqx;             // a BinHex body, which side reads the forks
                              // from when it is no temporary file
};

// MacBinary: the check of a header, and the places of the forks it gives.
int CheckMBHeader(Stream *s, char *type);
void MBCreator(Stream *s, char *creator);
bool CheckMBIIHeader(Stream *s);
bool CheckMBForks(Stream *s, int length);
std::int64_t MBResourceLength(Stream *s);
Fork MBDataFork(Stream *s, int length);
Fork MBResourceFork(Stream *s, int length,
                    std::int64_t rlength = kUnknownLength);

// The type code that the four type bytes of Finder info give, and the
// type "????" taken for no type.
void FinderType(const unsigned char *code, char *type);
void NoType(char *type);

// AppleSingle and AppleDouble: the check of the magic number and version,
// and the entries of the header.
constexpr std::uint32_t kAppleSingle = 0x00051600; // holds the data fork
constexpr std::uint32_t kAppleDouble = 0x00051607; // holds the rest
std::uint32_t CheckASHeader(Stream *s);
bool ReadASHeader(Stream *s, char *type, Fork *data, Fork *rsrc, char *creator);

// BinHex 4.0: the search for its marker line, the check of its body, and
// the stream of its decoded forks, opened on f->side: decoded from the body
// as it is read, or for input from a pipe decoded into a temporary file.
bool RecogniseBinHex(Stream *s, MacFile *f);
// Tests and the fuzzer only: set, a body is decoded a character and a byte
// at a time and never a block at a time, so that the two can be compared.
extern bool hqxbytes;
// Tests and the fuzzer only: set, the forks go into a temporary file for
// any input, as they do for a pipe, so that the two can be compared.
extern bool hqxspool;

// The forks that lie beside a file, in files of their own, opened on
// f->side.
void FindSidecar(const char *name, MacFile *f, char *type, Fork *rsrc,
                 char *creator);
bool OpenDataFork(const char *name, MacFile *f);

// How strictly a header is taken for MacBinary: by its zero bytes alone,
// or also by a name length of 1 to 63 and forks that fit in the file (-a).
constexpr int kMbLoose = 0;
constexpr int kMbStrict = 1;

void Recognise(Stream *s, const char *name, MacFile *f, int check);
void ReleaseFile(MacFile *f);
bool ForkCut(const Fork &f);

#endif
