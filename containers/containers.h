// The containers layer: the recognition of a file's container (MacBinary,
// BinHex, AppleSingle and AppleDouble, the forks that lie beside a file),
// which says of what type the file is and where its forks lie, and of the
// disk images in a file (MFS and HFS volumes, bare, after a Disk Copy 4.2
// header or in an Apple partition map) with the files on them.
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

// ---- Disk images and the files on their volumes.

// Kinds of volume that are read.
constexpr int kVolumeMFS = 1; // the flat volumes of the first Macintosh
constexpr int kVolumeHFS = 2; // the Hierarchical File System

// Results of RecogniseImage.
constexpr int kImageNone = 0;    // no disk image: the file is read as before
constexpr int kImageRead = 1;    // a disk image whose volumes are read
constexpr int kImageRefused = 2; // an image or volume of a kind not read;
                                 // refused names the kind

// Results of ImageNext.
constexpr int kNextFile = 0;    // the next file of the image
constexpr int kNextEnd = 1;     // every file has been given
constexpr int kNextDamaged = 2; // the volume is damaged (reason says how)
                                // and its walk is over; the next call goes
                                // on with the next volume
constexpr int kNextRefused = 3; // a volume of a kind not read (refused)
constexpr int kNextNoPath = 4;  // a file whose path cannot be made (reason
                                // says why: folders nested too deep, or in
                                // a loop); its path is the volume's name,
                                // an ellipsis and its own name, and the
                                // walk goes on with the next file

// Longest path of a file on a volume, with its NUL: the volume's name, the
// folders and the file's name (HFS names have up to 31 characters, an MFS
// name up to 255 in a volume with no folders), with a colon between each.
constexpr int kVolumePathSize = 4096;
// Most folders between a volume and a file that are followed: as many as
// the path holds when every name has 31 characters. A deeper file's path
// cannot be made.
constexpr int kMaxDepth = (kVolumePathSize - 1 - 28 - 32) / 32;
static_assert(28 + kMaxDepth * 32 + 32 < kVolumePathSize,
              "an HFS path of the deepest folders fits");

// A file on a volume, as the walk of its directory or catalog gives it.
struct VolumeFile {
    char path[kVolumePathSize];  // VOLUME:FOLDER:...:NAME, Mac Roman bytes,
                                 // with a NUL after them
    int pathlen;                 // bytes in path (a name may hold a NUL)
    int name;                    // offset in path of the file's own name
    char type[kTypeCodeSize];    // its type, as FinderType gives it
    char creator[kTypeCodeSize]; // its creator, the same way
    std::int64_t datalength;     // bytes in the data fork
    std::int64_t rsrclength;     // bytes in the resource fork
    std::uint32_t id;            // its file number
    std::uint16_t data[6];       // where the data fork starts: HFS, its
                                 // first three extents (block, count);
                                 // MFS, its first allocation block in [0]
    std::uint16_t rsrc[6];       // the same for the resource fork
};

// Most entries of a partition map that are looked at: the map of a disk
// whose size is not known (input from a pipe) is believed that far.
constexpr std::uint32_t kPmMostEntries = 0xFFFF;

// A disk image, and where the walk over its volumes and files stands.
// Large: keep one in static storage.
struct Image {
    Fork file;             // the fork that holds the image
    std::int64_t size;     // its bytes, or -1 when that is not known
                           // without reading it all (input from a pipe)
    std::int64_t disk;     // offset in the image of the disk: after a
                           // Disk Copy 4.2 header, else 0
    bool partitioned;      // the disk has an Apple partition map
    std::uint32_t entries; // partition map: its entries
    std::uint32_t entry;   // partition map: the next entry looked at;
                           // a bare volume: 1 once it has been opened
    std::int64_t pmblock;  // partition map: bytes in one of its blocks,
                           // in which its entries and partitions lie
    std::uint32_t walked;  // partition map: volumes walked so far
    std::uint32_t starts[kPmMostEntries]; // the first block of each
    const char *refused;   // the kind of image or volume not read
    const char *reason;    // after kNextDamaged: what is wrong
    // The volume being walked, or the last one.
    bool open;              // its walk is under way
    int kind;               // kVolumeMFS or kVolumeHFS
    std::int64_t start;     // offset in the image of its block 0
    unsigned char name[28]; // its name: a length byte, the characters
    std::int64_t abstart;   // offset in the image of its first allocation
                            // block (HFS 0, MFS 2)
    std::int64_t blocksize; // bytes in an allocation block
    std::uint32_t blocks;   // allocation blocks
};

int RecogniseImage(const Fork &data, const char *type, const char *creator,
                   Image *img);
int ImageNext(Image *img, VolumeFile *f);
// Most disk images open at once, each in a file on a volume of the one
// before: the image a file holds and up to seven inside it. The forks of
// a file of each have streams of their own.
constexpr int kMaxNesting = 8;
bool OpenVolumeFile(Image *img, const VolumeFile *f, MacFile *m,
                    int nesting = 0);
bool MacNamesEqual(const unsigned char *a, int alen, const unsigned char *b,
                   int blen);

// Between the files of this folder: reading the image, and the volume kinds.
bool ImageRead(const Image *img, std::int64_t at, void *buf, int n);
bool ImageHolds(const Image *img, std::int64_t end);
bool MapInImage(const Image *img, const ExtentMap *map);
constexpr int kMdbSize = 1024; // blocks 2 and 3 of a volume
void VolumePath(VolumeFile *f, const char *dir, int dirlen,
                const unsigned char *name, int namelen);
bool MfsVolume(Image *img, const unsigned char *mdb);
int MfsOpen(Image *img);
int MfsNext(Image *img, VolumeFile *f);
bool MfsForkMap(Image *img, std::uint16_t first, std::int64_t length,
                ExtentMap *map);
int HfsVolume(Image *img, const unsigned char *mdb);
int HfsOpen(Image *img);
int HfsNext(Image *img, VolumeFile *f);
bool HfsForkMap(Image *img, const VolumeFile *f, bool rsrc, ExtentMap *map);

#endif
