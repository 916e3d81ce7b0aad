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

// BinHex 4.0: the search for its marker line, and the decoding of its body
// into a temporary file, on which f->side is opened.
bool RecogniseBinHex(Stream *s, MacFile *f);
// Tests and the fuzzer only: set, a body is decoded a character and a byte
// at a time and never a block at a time, so that the two can be compared.
extern bool hqxbytes;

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
