// Disk images: the Disk Copy 4.2 header, the Apple partition map, the
// volumes they hold (through one table of the volume kinds), the kinds of
// image and volume that are refused, the forks of a file on a volume as
// streams over the image, and the comparison of names on a volume. Owns
// those streams and the maps of their blocks.
#include "collections/collections.h"

#include <cstring>

#include "collections/volumes.h"

// Disk Copy 4.2: an 84-byte header, then the disk, then its tags.
constexpr int kDcHeader = 84;      // bytes of the header
constexpr int kDcName = 0;         // the image's name: a length byte, 1-63
constexpr int kDcDataSize = 0x40;  // bytes of the disk, a multiple of 512
constexpr int kDcTagSize = 0x44;   // bytes of tags, a multiple of 12
constexpr int kDcMagic = 0x52;     // the bytes 01 00
constexpr int kDcNameLongest = 63; // longest name

// A disk's blocks, and the Apple partition map on it: block 0 the driver
// descriptor, then one block for each entry of the map.
constexpr int kBlock = 512;
constexpr int kDdrBlockSize = 2; // the device's block size, 2 bytes
constexpr int kPmPad = 2;        // 2 bytes, 0
constexpr int kPmEntries = 4;    // entries in the map, 4 bytes
constexpr int kPmStart = 8;      // first block of the partition, 4 bytes
constexpr int kPmType = 0x30;    // its type, 32 bytes of text
constexpr int kPmTypeSize = 32;
// The block size of a map that CD mastering tools write: its entries and
// partitions in blocks of 2048 bytes, the first entry at byte 2048.
constexpr int kCdBlock = 2048;

// Where a volume's master directory block lies, from its start, and the
// fields of an HFS Plus or HFSX one that its check reads.
constexpr int kMdbAt = 1024;
constexpr int kPlusVersion = 2;      // the version word, 2 bytes
constexpr int kPlusBlockSize = 0x28; // allocation block size, 4 bytes

// UDIF: a 512-byte trailer at the end of the file (or, written by an
// early Disk Copy, at its start) that begins "koly", version 4, and its
// own size.
constexpr int kKolySize = 512;

// How much of a file the test reads at once: a Disk Copy header, then the
// blocks of a disk up to the end of a volume's master directory block and
// the rest of an MFS allocation block map.
constexpr int kHeadSize = kDcHeader + kMdbAt + kMdbSize;

// The forks of the file opened last on the image of each nesting, one
// image inside another (OpenVolumeFile).
static Extent datarun[kMaxNesting][kMaxExtents]; // the data fork's runs
static Extent rsrcrun[kMaxNesting][kMaxExtents]; // the resource fork's
static ExtentMap datamap[kMaxNesting];           // the data fork's map
static ExtentMap rsrcmap[kMaxNesting];           // the resource fork's
static Stream datafork[kMaxNesting];             // the data fork
static Stream rsrcfork[kMaxNesting];             // the resource fork

// Set the path of the file f on a volume: the folder's path dir (dirlen
// bytes, the volume's name first), a colon, and the file's own name.
// Callers keep dirlen + 1 + namelen below kVolumePathSize.
void
VolumePath(VolumeFile *f, const char *dir, int dirlen,
           const unsigned char *name, int namelen)
{
    std::memcpy(f->path, dir, static_cast<std::size_t>(dirlen));
    f->path[dirlen] = ':';
    std::memcpy(f->path + dirlen + 1, name, static_cast<std::size_t>(namelen));
    f->name = dirlen + 1;
    f->pathlen = dirlen + 1 + namelen;
    f->path[f->pathlen] = '\0';
}

// Whether the image holds its bytes up to end (an offset in the image,
// one past the last byte): beyond a size that is known there are none,
// and input from a pipe is copied as far as that to see.
bool
ImageHolds(const Image *img, std::int64_t end)
{
    if (end <= 0)
        return true;
    if (img->size >= 0)
        return end <= img->size;
    if (Sseek(img->file.s, img->file.start + end - 1) != 0)
        return false;
    return Sgetc(img->file.s) >= 0;
}

// Read n bytes at offset at of the image into buf. Returns false when the
// image ends before their last, or reading fails.
bool
ImageRead(const Image *img, std::int64_t at, void *buf, int n)
{
    if (at < 0 || (img->size >= 0 && at + n > img->size))
        return false;
    if (Sseek(img->file.s, img->file.start + at) != 0)
        return false;
    return Sread(img->file.s, buf, static_cast<std::size_t>(n)) ==
           static_cast<std::size_t>(n);
}

// Read up to n bytes at offset at of the image into buf, zero-filling
// what the image does not hold, and return how many it held.
static int
ReadSome(const Image *img, std::int64_t at, unsigned char *buf, int n)
{
    std::memset(buf, 0, static_cast<std::size_t>(n));
    if (img->size >= 0) {
        if (at >= img->size)
            return 0;
        if (img->size - at < n)
            n = static_cast<int>(img->size - at);
    }
    if (Sseek(img->file.s, img->file.start + at) != 0)
        return 0;
    return static_cast<int>(
        Sread(img->file.s, buf, static_cast<std::size_t>(n)));
}

// Whether the 16 bytes at p begin a UDIF trailer.
static bool
IsKoly(const unsigned char *p)
{
    return std::memcmp(p, "koly", 4) == 0 && GetlAt(p + 4) == 4 &&
           GetlAt(p + 8) == kKolySize;
}

// The kinds of volume that are read, one row each, in the order of
// their kind numbers: the signature of the master directory block, the
// name that messages give, the check of that block (a kImage result, the
// kind, name and geometry set in img), the start of the walk and its next
// file (kNext results), and the map of a file's fork.
struct VolumeKind {
    int kind;           // kVolumeMFS, kVolumeHFS
    unsigned signature; // at the start of the master directory block
    const char *name;   // as messages give it
    int (*check)(Image *img, const unsigned char *mdb);
    int (*open)(Image *img);
    int (*next)(Image *img, VolumeFile *f);
    bool (*forkmap)(Image *img, const VolumeFile *f, bool rsrc,
                    ExtentMap *map);
};
static constexpr VolumeKind kVolumeKinds[] = {
    {kVolumeMFS, kSigMfs, "MFS", MfsVolume, MfsOpen, MfsNext, MfsForkMap},
    {kVolumeHFS, kSigHfs, "HFS", HfsVolume, HfsOpen, HfsNext, HfsForkMap},
};
static_assert(kVolumeKinds[kVolumeMFS - 1].kind == kVolumeMFS &&
              kVolumeKinds[kVolumeHFS - 1].kind == kVolumeHFS);

// The row of img's volume kind.
static const VolumeKind &
KindOf(const Image *img)
{
    return kVolumeKinds[img->kind - 1];
}

// The name of the volume kind kind (kVolumeMFS, kVolumeHFS), as messages
// give it.
const char *
VolumeKindName(int kind)
{
    return kVolumeKinds[kind - 1].name;
}

// Decide what the two blocks at mdb, blocks 2 and 3 of a volume that
// starts at offset start of the image, say: an MFS or HFS volume whose
// master directory block is sound (kImageRead, with the volume's kind,
// name and geometry in img), one of a kind that is not read
// (kImageRefused, img->refused saying which), or none (kImageNone).
static int
ProbeVolume(Image *img, std::int64_t start, const unsigned char *mdb)
{
    unsigned sig = GetwAt(mdb);
    img->start = start;
    for (const VolumeKind &k : kVolumeKinds)
        if (sig == k.signature)
            return k.check(img, mdb);
    std::uint32_t blocksize = GetlAt(mdb + kPlusBlockSize);
    bool sized = blocksize != 0 && blocksize % kBlock == 0;
    if (sig == kSigHfsPlus && GetwAt(mdb + kPlusVersion) == 4 && sized) {
        img->refused = kRefusedHfsPlus;
        return kImageRefused;
    }
    if (sig == kSigHfsx && GetwAt(mdb + kPlusVersion) == 5 && sized) {
        img->refused = kRefusedHfsx;
        return kImageRefused;
    }
    return kImageNone;
}

// Whether the block at p begins an entry of a partition map.
static bool
IsMapEntry(const unsigned char *p)
{
    return p[0] == 'P' && p[1] == 'M' && GetwAt(p + kPmPad) == 0;
}

// Decide whether the disk at offset disk of the image, whose first n
// bytes (up to kMdbAt + kMdbSize) are at p, has a partition map or a
// volume. A map's entries lie in blocks of 512 bytes from block 1, or,
// when the driver descriptor says 2048 and there is none at 512, in
// blocks of 2048 bytes. Returns a kImage result; for a partition map,
// img is made ready to walk its entries.
static int
ProbeDisk(Image *img, std::int64_t disk, const unsigned char *p, int n)
{
    img->disk = disk;
    if (n >= 2 * kBlock && p[0] == 'E' && p[1] == 'R') {
        unsigned blocksize = GetwAt(p + kDdrBlockSize);
        unsigned char entry[kBlock] = {};
        std::int64_t pmblock = kBlock;
        std::memcpy(entry, p + kBlock, kBlock);
        if (!IsMapEntry(entry) && blocksize == kCdBlock) {
            pmblock = kCdBlock;
            ReadSome(img, disk + kCdBlock, entry, kBlock);
        }
        std::uint32_t entries = GetlAt(entry + kPmEntries);
        std::uint32_t most = kPmMostEntries;
        std::int64_t room = (img->size - disk) / pmblock - 1;
        if (img->size >= 0 && room < most)
            most = room > 0 ? static_cast<std::uint32_t>(room) : 0;
        if (IsMapEntry(entry) && blocksize != 0 && blocksize % kBlock == 0 &&
            entries >= 1 && entries <= most) {
            img->partitioned = true;
            img->pmblock = pmblock;
            img->entries = entries;
            img->entry = 1;
            img->walked = 0;
            return kImageRead;
        }
    }
    if (n < kMdbAt + 2)
        return kImageNone;
    unsigned char mdb[kMdbSize] = {};
    std::memcpy(mdb, p + kMdbAt, static_cast<std::size_t>(n - kMdbAt));
    return ProbeVolume(img, disk, mdb);
}

// Whether the file's type and creator say Disk Copy 6 made it (NDIF):
// "rohd", "dimg" or "hdro" by "ddsk".
static bool
IsNdif(const char *type, const char *creator)
{
    return std::strcmp(creator, "ddsk") == 0 &&
           (std::strcmp(type, "rohd") == 0 || std::strcmp(type, "dimg") == 0 ||
            std::strcmp(type, "hdro") == 0);
}

// Decide whether the data fork data of a file of the type and creator
// given holds a disk image, and make img ready to walk its volumes: a
// Disk Copy 4.2 header (its name up to 63 bytes, none among them, the
// bytes 01 00 at 82, a data size that is a multiple of 512 and a tag size
// that is one of 12) before a disk, or a disk at the fork's start; the
// disk with an Apple partition map ("ER", then "PM" entries), or a volume
// whose master directory block is sound. Returns kImageRead;
// kImageRefused for an HFS Plus or HFSX volume (UDIF when a UDIF trailer
// follows it), UDIF, or an NDIF image (by its type and creator, unless
// its data fork is a plain volume), with img->refused naming it;
// kImageNone for any other file, which is read as it always was. Only the
// first bytes are read (and the last 512, when the size is known), so
// that a pipe is not read to its end.
static int
RecogniseDisk(const Fork &data, const char *type, const char *creator,
              Image *img)
{
    img->file = data;
    img->size = data.length;
    img->disk = 0;
    img->partitioned = false;
    img->entries = img->entry = 0;
    img->pmblock = kBlock;
    img->walked = 0;
    img->refused = "";
    img->reason = "";
    img->open = false;
    img->kind = 0;
    if (img->size < 0) {
        std::int64_t all = Ssize(data.s, false);
        img->size = all < 0 ? -1 : all > data.start ? all - data.start : 0;
    }
    // Nothing that is looked for fits in less than two blocks; a small
    // file is not even read.
    if (img->size >= 0 && img->size < 2 * kBlock) {
        if (!IsNdif(type, creator))
            return kImageNone;
        img->refused = kRefusedNdif;
        return kImageRefused;
    }

    unsigned char head[kHeadSize];
    int n = ReadSome(img, 0, head, kHeadSize);
    if (n >= kKolySize && IsKoly(head)) {
        img->refused = kRefusedUdif;
        return kImageRefused;
    }
    if (n >= kDcHeader && head[kDcName] <= kDcNameLongest &&
        head[kDcMagic] == 0x01 && head[kDcMagic + 1] == 0x00 &&
        GetlAt(head + kDcDataSize) % kBlock == 0 &&
        GetlAt(head + kDcDataSize) != 0 &&
        GetlAt(head + kDcTagSize) % 12 == 0) {
        int r = ProbeDisk(img, kDcHeader, head + kDcHeader, n - kDcHeader);
        if (r != kImageNone)
            return r;
    }
    int r =
        ProbeDisk(img, 0, head, n < kMdbAt + kMdbSize ? n : kMdbAt + kMdbSize);
    if (r == kImageRead)
        return r;
    if (r == kImageNone && IsNdif(type, creator)) {
        img->refused = kRefusedNdif;
        return kImageRefused;
    }
    // The trailer is looked at without moving the stream, which a file that
    // is no image is read from next, as it would have been. A raw UDIF
    // image is a plain volume before it: one of a kind not read is refused
    // as the UDIF image it is.
    unsigned char trailer[16];
    if (img->size >= kKolySize &&
        Speek(data.s, data.start + img->size - kKolySize, trailer,
              sizeof trailer) == sizeof trailer &&
        IsKoly(trailer)) {
        img->refused = kRefusedUdif;
        return kImageRefused;
    }
    return r;
}

// Decide whether the fork data, the data fork of a file of type and
// creator, is a collection of files: a disk image (RecogniseDisk), else
// an archive (RecogniseArchive). kImageRead with img ready for the walk;
// kImageRefused with img->refused naming the kind not read; kImageDamaged
// for a file typed as an archive whose data fork is none, with the kind
// in img->arc and the reason in img->reason; kImageNone for any other
// file, which is read as it always was.
int
RecogniseImage(const Fork &data, const char *type, const char *creator,
               Image *img)
{
    img->archive = false;
    int r = RecogniseDisk(data, type, creator, img);
    if (r != kImageNone)
        return r;
    unsigned char code[4] = {0, 0, 0, 0};
    std::size_t n = type != nullptr ? std::strlen(type) : 0;
    std::memcpy(code, type, n < 4 ? n : 4);
    unsigned char maker[4] = {0, 0, 0, 0};
    n = creator != nullptr ? std::strlen(creator) : 0;
    std::memcpy(maker, creator, n < 4 ? n : 4);
    switch (RecogniseArchive(data, code, maker, &img->arc)) {
    case kArcRead:
        img->archive = true;
        img->size = img->arc.size;
        return kImageRead;
    case kArcRefused:
        img->archive = true;
        img->refused = img->arc.refused;
        return kImageRefused;
    case kArcDamaged:
        img->archive = true;
        img->reason = img->arc.reason;
        return kImageDamaged;
    default:
        return kImageNone;
    }
}

// Whether the partition type of 32 bytes at p, up to its first NUL, is
// name, letter case ignored (name is ASCII, so a Macintosh character never
// matches it).
static bool
IsPartitionType(const unsigned char *p, const char *name)
{
    int i = 0;
    for (; i < kPmTypeSize && p[i] != 0; i++)
        if (MacUpper(p[i]) != MacUpper(static_cast<unsigned char>(name[i])))
            return false;
    return name[i] == '\0';
}

// Open the volume that img's geometry describes for its walk. Returns
// kNextFile when the walk can begin, or kNextDamaged.
static int
OpenVolume(Image *img)
{
    int r = KindOf(img).open(img);
    img->open = r == kNextFile;
    return r;
}

// Find and open the next volume of the image: the one volume of a disk
// without a partition map, else the volume of the next Apple_HFS or
// Apple_MFS partition. Partitions of other kinds, ones that hold no
// volume, and ones that start where a volume already met starts, are
// passed over; an entry without its signature ends the map. Returns
// kNextFile with the volume open, kNextEnd when there is none left,
// kNextDamaged, or kNextRefused for a volume of a kind not read.
static int
NextVolume(Image *img)
{
    unsigned char mdb[kMdbSize];
    if (!img->partitioned) {
        if (img->entry != 0)
            return kNextEnd;
        img->entry = 1;
        ReadSome(img, img->disk + kMdbAt, mdb, kMdbSize);
        int r = ProbeVolume(img, img->disk, mdb);
        if (r == kImageRefused)
            return kNextRefused;
        return r == kImageRead ? OpenVolume(img) : kNextEnd;
    }
    while (img->entry <= img->entries) {
        unsigned char pm[kBlock];
        if (!ImageRead(img, img->disk + img->entry * img->pmblock, pm,
                       kBlock) ||
            pm[0] != 'P' || pm[1] != 'M') {
            img->entry = img->entries + 1;
            return kNextEnd;
        }
        img->entry++;
        if (!IsPartitionType(pm + kPmType, "Apple_HFS") &&
            !IsPartitionType(pm + kPmType, "Apple_MFS"))
            continue;
        std::uint32_t first = GetlAt(pm + kPmStart);
        std::int64_t start = img->disk + first * img->pmblock;
        bool walked = false;
        for (std::uint32_t i = 0; i < img->walked && !walked; i++)
            walked = img->starts[i] == first;
        if (first == 0 || walked ||
            ReadSome(img, start + kMdbAt, mdb, kMdbSize) < 2)
            continue;
        int r = ProbeVolume(img, start, mdb);
        if (r != kImageNone)
            img->starts[img->walked++] = first;
        if (r == kImageRefused)
            return kNextRefused;
        if (r == kImageRead)
            return OpenVolume(img);
    }
    return kNextEnd;
}

// Give the next file of the image in f: volume by volume, each in the
// order of its directory or catalog. Returns kNextFile; kNextEnd after
// the last; kNextDamaged when a volume turns out damaged (img->reason
// says how, img->kind of which kind it is), after which the walk
// goes on with the next volume; kNextRefused for a volume of a kind that
// is not read (img->refused); kNextNoPath for a file whose path cannot be
// made (img->reason says why), after which the walk goes on.
int
ImageNext(Image *img, VolumeFile *f)
{
    if (img->archive)
        return MemberNext(img, f);
    for (;;) {
        if (!img->open) {
            int r = NextVolume(img);
            if (r != kNextFile)
                return r;
        }
        int r = KindOf(img).next(img, f);
        if (r == kNextFile || r == kNextNoPath)
            return r;
        img->open = false;
        if (r == kNextDamaged)
            return r;
    }
}

// Whether the runs of map, as far as its length needs them, lie inside
// the image: input from a pipe is copied as far as their farthest byte.
bool
MapInImage(const Image *img, const ExtentMap *map)
{
    std::int64_t end = 0;
    for (int i = 0; i < map->count; i++) {
        const Extent &run = map->run[i];
        std::int64_t used = map->length - std::int64_t(run.at) * map->blocksize;
        if (used <= 0)
            break;
        std::int64_t bytes = std::int64_t(run.count) * map->blocksize;
        std::int64_t last = map->base - img->file.start +
                            std::int64_t(run.first) * map->blocksize +
                            (used < bytes ? used : bytes);
        if (last > end)
            end = last;
    }
    return ImageHolds(img, end);
}

// Make m the file f of the image's volume being walked: its type, and its
// forks as streams over the image, each read where its blocks lie.
// Returns false, with nothing open, when a fork is damaged: its blocks
// loop, lie outside the volume or the image, or are fewer than its
// length needs. The streams stay open until the next call for an image
// of the same nesting (0 to kMaxNesting - 1): an image that lies in a
// file of the one before it keeps that file's streams open.
bool
OpenVolumeFile(Image *img, const VolumeFile *f, MacFile *m, int nesting)
{
    if (img->archive)
        return OpenMember(img, m, nesting);
    ExtentMap *dmap = &datamap[nesting], *rmap = &rsrcmap[nesting];
    std::int64_t base = img->file.start + img->abstart;
    MapStart(dmap, base, img->blocksize, datarun[nesting], kMaxExtents);
    MapStart(rmap, base, img->blocksize, rsrcrun[nesting], kMaxExtents);
    bool sound = KindOf(img).forkmap(img, f, false, dmap) &&
                 KindOf(img).forkmap(img, f, true, rmap);
    if (!sound || !MapInImage(img, dmap) || !MapInImage(img, rmap))
        return false;
    Sopenmap(&datafork[nesting], img->file.s, dmap);
    Sopenmap(&rsrcfork[nesting], img->file.s, rmap);
    std::memcpy(m->type, f->type, sizeof m->type);
    m->data = Fork{&datafork[nesting], 0, f->datalength};
    m->rsrc = f->rsrclength > 0 ? Fork{&rsrcfork[nesting], 0, f->rsrclength}
                                : Fork{nullptr, 0, 0};
    m->fallback = 0;
    m->fault = kFaultNone;
    m->reason = "";
    m->err = 0;
    m->beside[0] = '\0';
    m->unreadable = false;
    m->besideerr = 0;
    Sopenmem(&m->side, nullptr, 0);
    return true;
}

// The capital letter of each Macintosh character, the character itself
// when it has none: HFS takes names that differ in letter case alone for
// the same name. Accented letters have their accented capitals.
// clang-format off
static const unsigned char kUpperHigh[128] = {
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0xE7, // Ä Å Ç É Ñ Ö Ü á
    0xCB, 0xE5, 0x80, 0xCC, 0x81, 0x82, 0x83, 0xE9, // à â ä ã å ç é è
    0xE6, 0xE8, 0xEA, 0xED, 0xEB, 0xEC, 0x84, 0xEE, // ê ë í ì î ï ñ ó
    0xF1, 0xEF, 0x85, 0xCD, 0xF2, 0xF4, 0xF3, 0x86, // ò ô ö õ ú ù û ü
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
    0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xAE, 0xAF, // æ ø
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
    0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCE, // œ
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
    0xD9, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, // ÿ
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
    0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
// clang-format on

// The capital of the Macintosh character c, as a volume compares names:
// the one upper-casing of Mac OS Roman for every caller.
unsigned char
MacUpper(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 'A');
    return c < 0x80 ? c : kUpperHigh[c - 0x80];
}

// Whether two names of alen and blen Macintosh characters are the same
// name on a volume: equal once each letter is a capital.
bool
MacNamesEqual(const unsigned char *a, int alen, const unsigned char *b,
              int blen)
{
    if (alen != blen)
        return false;
    for (int i = 0; i < alen; i++)
        if (MacUpper(a[i]) != MacUpper(b[i]))
            return false;
    return true;
}
