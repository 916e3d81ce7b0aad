// The containers layer: the recognition of a file's container (MacBinary,
// BinHex, AppleSingle and AppleDouble, the forks that lie beside a file),
// which says of what type the file is and where its forks lie.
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
constexpr int kFaultSpool = 5;       // no temporary file for decoded forks

// What recognition learnt of a file: its type code, and its forks.
struct MacFile {
    char type[kTypeCodeSize]; // the file type; "" when nothing names one
    Fork data;                // the data fork
    Fork rsrc;                // the resource fork; rsrc.s is nullptr: none
    std::int64_t fallback;    // where the text fallback starts, in data.s
    int fault;                // a kFault value
    const char *reason;       // kFaultBinHex: what is wrong, else ""
    char ignored[kPathSize];  // a damaged sidecar that was ignored, or ""
    int sideerr;              // errno of a failed read that made the
                              // ignored sidecar look damaged, or 0
};

// MacBinary: the check of a header, and the places of the forks it gives.
int CheckMBHeader(Stream *s, char *type);
Fork MBDataFork(Stream *s, int length);
Fork MBResourceFork(Stream *s, int length);

// The type code that the four type bytes of Finder info give.
void FinderType(const unsigned char *code, char *type);

// AppleSingle and AppleDouble: the check of the magic number and version,
// and the entries of the header.
constexpr std::uint32_t kAppleSingle = 0x00051600; // holds the data fork
constexpr std::uint32_t kAppleDouble = 0x00051607; // holds the rest
std::uint32_t CheckASHeader(Stream *s);
bool ReadASHeader(Stream *s, char *type, Fork *data, Fork *rsrc);

// BinHex 4.0: the search for its marker line, and the decoding of its body
// into a temporary file, on which spool is opened.
bool RecogniseBinHex(Stream *s, Stream *spool, MacFile *f);

// The forks that lie beside a file, in files of their own.
void FindSidecar(const char *name, Stream *side, MacFile *f);
bool OpenDataFork(const char *name, Stream *side);

void Recognise(Stream *s, const char *name, MacFile *f);
void ReleaseFile(MacFile *f);

#endif
