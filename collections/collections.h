// The collections layer: what holds many files. The disk images (MFS and
// HFS volumes, bare, after a Disk Copy 4.2 header or in an Apple partition
// map) with the files on them, and the decoders of the compression
// methods of StuffIt and Compact Pro archives, which turn one stored fork
// into its bytes, checked as they come.
#ifndef TOVRIK_COLLECTIONS_H
#define TOVRIK_COLLECTIONS_H

#include <cstddef>
#include <cstdint>

#include "containers/containers.h"
#include "input/input.h"

// ---- Archives and their members.

// The archives: classic StuffIt, StuffIt 5 and Compact Pro, read as a
// walk over their members in the order they are stored, each with where
// its stored forks lie and how they are stored.

// Kinds of archive.
constexpr int kArchiveSit = 1;  // classic StuffIt (1.5 to 4.x)
constexpr int kArchiveSit5 = 2; // StuffIt 5
constexpr int kArchiveCpt = 3;  // Compact Pro

// Results of RecogniseArchive.
constexpr int kArcNone = 0;    // no archive: the file is read as before
constexpr int kArcRead = 1;    // an archive whose members can be walked
constexpr int kArcRefused = 2; // an archive of a kind not read: refused
                               // names the kind
constexpr int kArcDamaged = 3; // typed as an archive, yet its data fork
                               // is none that is read: reason says why

// Results of ArchiveNext.
constexpr int kMemberFile = 0;    // the next member, a file
constexpr int kMemberFolder = 1;  // the next member, a folder
constexpr int kMemberEnd = 2;     // every member has been given
constexpr int kMemberDamaged = 3; // the archive is damaged (reason says
                                  // how) and its walk is over

// Longest path of a member, with its NUL: its folders and its name, a
// colon between each. Names longer than kArcNameMost bytes are damage,
// and folders nest at most kArcMaxDepth deep, so a path always fits.
constexpr int kArcNameMost = 255;
constexpr int kArcMaxDepth = 15;
constexpr int kArcPathSize = (kArcMaxDepth + 1) * (kArcNameMost + 1);

// One fork of a member as it is stored.
struct StoredFork {
    std::int64_t at;     // offset in the archive of its stored bytes
    std::int64_t stored; // bytes stored
    std::int64_t length; // bytes of the fork, as the entry declares
    int method;          // StuffIt: the method; Compact Pro: kCptRle or
                         // kCptLzh
    unsigned crc16;      // StuffIt: the entry's CRC-16 of the fork
};

// A member of an archive, as its entry gives it.
struct Member {
    char path[kArcPathSize];     // FOLDER:...:NAME, Mac Roman bytes, NUL
    int pathlen;                 // bytes in path (a name may hold a NUL)
    int name;                    // offset in path of the member's own name
    unsigned char type[4];       // its type code, as stored
    unsigned char creator[4];    // its creator code, as stored
    StoredFork data;             // its data fork
    StoredFork rsrc;             // its resource fork (stored first)
    std::uint32_t crc32;         // Compact Pro: the CRC-32 register after
                                 // both forks, resource fork first
    bool encrypted;              // its forks are encrypted
};

// An archive and where the walk over its members stands. Kept in static
// storage by whoever walks it; several may be open at once.
struct Archive {
    Fork file;                     // the fork that holds the archive
    std::int64_t size;             // its bytes
    int kind;                      // kArchiveSit, kArchiveSit5, kArchiveCpt
    const char *refused;           // the kind not read, after kArcRefused
    const char *reason;            // what is wrong, after kArcDamaged or
                                   // kMemberDamaged
    std::int64_t at;               // where the next entry lies
    std::int64_t end;              // where the entries end
    std::uint32_t left;            // root: entries still to come
                                   // (classic: root entries; Compact Pro:
                                   // all entries below)
    int depth;                     // folders open
    std::uint32_t inside[kArcMaxDepth + 1]; // StuffIt 5 and Compact Pro:
                                   // entries still to come in each open
                                   // folder
    std::int64_t folder[kArcMaxDepth + 1]; // StuffIt 5: the entry of
                                   // each open folder
    int dirlen[kArcMaxDepth + 1];  // bytes of dir before each folder's name
    char dir[kArcPathSize];        // the open folders' path, a colon after
                                   // each
    int dirsize;                   // bytes in dir
    bool over;                     // the walk has ended
};

int RecogniseArchive(const Fork &data, const unsigned char *type,
                     const unsigned char *creator, Archive *a);
int ArchiveNext(Archive *a, Member *m);
const char *ArchiveKindName(int kind);

// Between the archive kinds of this folder.
bool ArcRead(const Archive *a, std::int64_t at, void *buf, int n);
bool ArcMember(Archive *a, Member *m, const unsigned char *name, int len);
bool ArcEnter(Archive *a, const unsigned char *name, int len);
void ArcLeave(Archive *a);
void ArcStore(StoredFork *f, std::int64_t at, std::uint32_t stored,
              std::uint32_t length, int method, unsigned crc);
std::uint32_t GetBE32(const unsigned char *p);
unsigned GetBE16(const unsigned char *p);
int SitCheck(Archive *a);
int SitNext(Archive *a, Member *m);
int Sit5Check(Archive *a);
int Sit5Next(Archive *a, Member *m);
int CptCheck(Archive *a);
int CptNext(Archive *a, Member *m);


// ---- Disk images and the files on their volumes.

// Kinds of volume that are read.
constexpr int kVolumeMFS = 1; // the flat volumes of the first Macintosh
constexpr int kVolumeHFS = 2; // the Hierarchical File System

// Results of RecogniseImage.
constexpr int kImageNone = 0;    // no disk image: the file is read as before
constexpr int kImageRead = 1;    // a disk image whose volumes are read
constexpr int kImageRefused = 2; // an image or volume of a kind not read;
                                 // refused names the kind
constexpr int kImageDamaged = 3; // a file typed as an archive whose data
                                 // fork is none: reason says why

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
    // An archive in place of a disk: its walk, the member ImageNext gave
    // last, and why OpenVolumeFile could not open a member's forks.
    bool archive;           // the collection is an archive
    Archive arc;            // the archive and where its walk stands
    Member member;          // the member given last
    int fault;              // after OpenVolumeFile failed: a kFork value
    int method;             // kForkMethod: the method not read
    int err;                // kForkNoTemporary: the errno; kForkSink: the
                            // errno of the temporary file's write
    const char *tmpdir;     // kForkNoTemporary: the folder tried
};

// Why the forks of a member of an archive could not be opened.
constexpr int kForkDamaged = 1;     // a fork is damaged: reason says how
constexpr int kForkMethod = 2;      // a method that is not read (method)
constexpr int kForkEncrypted = 3;   // its forks are encrypted
constexpr int kForkNoTemporary = 4; // no temporary file (tmpdir, err)

// The one interface to a collection, whatever its kind: open it
// (RecogniseImage), walk its files in order (ImageNext), and open a file's
// forks (OpenVolumeFile); a path is found among the files the walk gives,
// each name compared as a volume compares names (MacNamesEqual, MacUpper).
// Each kind of volume is one file and one row of the table in
// collections/image.cpp.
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
unsigned char MacUpper(unsigned char c);
const char *VolumeKindName(int kind);
int MemberNext(Image *img, VolumeFile *f);
bool OpenMember(Image *img, MacFile *m, int nesting);

// ---- The compression methods of archives.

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
