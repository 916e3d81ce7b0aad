// MFS volumes, the flat volumes of the first Macintosh: the check of the
// master directory block, the allocation block map, the walk over the file
// directory, and where a fork's blocks lie. Owns the map and where the
// walk of the directory stands.
#include "collections/collections.h"

#include <cstring>

#include "collections/volumes.h"

// The master directory block, from the start of block 2: 64 bytes of
// volume information, then the allocation block map.
constexpr int kMfsDirStart = 0x0E;  // first block of the directory, 2 bytes
constexpr int kMfsDirLength = 0x10; // its blocks, 2 bytes
constexpr int kMfsBlocks = 0x12;    // allocation blocks, 2 bytes
constexpr int kMfsBlockSize = 0x14; // bytes in one, 4 bytes
constexpr int kMfsAlStart = 0x1C;   // block of allocation block 2, 2 bytes
constexpr int kMfsName = 0x24;      // volume name: length byte, 27 bytes
constexpr int kMfsMap = 0x40;       // the map: 12 bits an allocation block
// The map lies in blocks 2 and 3 after the volume information: 960 bytes
// hold the entries of 640 allocation blocks.
constexpr std::uint32_t kMfsMostBlocks = (kMdbSize - kMfsMap) * 2 / 3;
// The first allocation block is number 2: a map entry of 0 (free) or 1
// (the end of a fork) is no next block.
constexpr std::uint32_t kMfsFirstBlock = 2;

// A directory entry: its fixed fields, then the name.
constexpr int kDirBlock = 512;
constexpr int kEntryFlags = 0x00; // bit 7: the entry is in use
constexpr int kEntryType = 0x02;  // Finder info: type, then creator
constexpr int kEntryCreator = 0x06;
constexpr int kEntryNumber = 0x12; // file number, 4 bytes
constexpr int kEntryData = 0x16;   // data fork: first block (2), length (4)
constexpr int kEntryRsrc = 0x20;   // resource fork: the same
constexpr int kEntryName = 0x32;   // name: length byte, characters
constexpr unsigned kEntryInUse = 0x80;

// The map entry of each allocation block (MfsOpen).
static std::uint16_t mfsmap[kMfsMostBlocks + kMfsFirstBlock];
static unsigned char dirblock[kDirBlock]; // the directory block being
                                          // walked (MfsNext)
static std::uint32_t dirnext; // the next directory block to read (MfsOpen,
                              // MfsNext)
static std::uint32_t dirend;  // the block after the directory (MfsOpen)
static int diroff; // offset of the next entry in dirblock; kDirBlock: the
                   // next block is to be read (MfsOpen, MfsNext)

// Decide whether the master directory block at mdb (blocks 2 and 3 of the
// volume at img->start) is a sound MFS one: a block size that is a
// multiple of 512, 1 to 640 allocation blocks (their map fits in the two
// blocks), a directory and an allocation area after the map, and a name
// of 1 to 27 characters. Returns kImageRead with the volume's kind, name
// and geometry in img, or kImageNone.
int
MfsVolume(Image *img, const unsigned char *mdb)
{
    std::uint32_t blocksize = GetlAt(mdb + kMfsBlockSize);
    std::uint32_t blocks = GetwAt(mdb + kMfsBlocks);
    unsigned namelen = mdb[kMfsName];
    if (blocksize == 0 || blocksize % 512 != 0 || blocks == 0 ||
        blocks > kMfsMostBlocks || GetwAt(mdb + kMfsDirStart) < 4 ||
        GetwAt(mdb + kMfsDirLength) == 0 || GetwAt(mdb + kMfsAlStart) < 4 ||
        namelen < 1 || namelen > kLongestVolumeName)
        return kImageNone;
    img->kind = kVolumeMFS;
    std::memcpy(img->name, mdb + kMfsName, sizeof img->name);
    img->blocksize = blocksize;
    img->blocks = blocks;
    img->abstart = img->start + 512 * std::int64_t(GetwAt(mdb + kMfsAlStart));
    return kImageRead;
}

// Start the walk of the MFS volume that img describes: read its map, and
// stand before the first directory block. Returns kNextFile, or
// kNextDamaged when the image ends inside the map or the directory.
int
MfsOpen(Image *img)
{
    unsigned char mdb[kMdbSize];
    std::uint32_t n = img->blocks;
    int bytes = static_cast<int>((n * 3 + 1) / 2);
    if (!ImageRead(img, img->start + 1024, mdb, kMfsMap + bytes)) {
        img->reason = kWhyCutShort;
        return kNextDamaged;
    }
    // Two entries in three bytes: AB CD EF give 0xABC and 0xDEF.
    for (std::uint32_t k = 0; k < n; k++) {
        const unsigned char *p = mdb + kMfsMap + k / 2 * 3;
        unsigned v = k % 2 == 0 ? (unsigned(p[0]) << 4 | p[1] >> 4)
                                : (unsigned(p[1] & 0x0F) << 8 | p[2]);
        mfsmap[k + kMfsFirstBlock] = static_cast<std::uint16_t>(v);
    }
    dirnext = GetwAt(mdb + kMfsDirStart);
    dirend = dirnext + GetwAt(mdb + kMfsDirLength);
    diroff = kDirBlock;
    // An image cut short anywhere in the directory is damaged, however
    // few of its blocks hold entries.
    if (!ImageHolds(img, img->start + std::int64_t(dirend) * kDirBlock)) {
        img->reason = kWhyCutShort;
        return kNextDamaged;
    }
    return kNextFile;
}

// Give the next file of the directory in f. Entries never cross a block;
// the first byte of a block without bit 7 set ends that block's entries.
// Returns kNextFile, kNextEnd after the directory's last block, or
// kNextDamaged when the image ends inside the directory or an entry runs
// past the end of its block.
int
MfsNext(Image *img, VolumeFile *f)
{
    for (;;) {
        if (diroff >= kDirBlock ||
            !(dirblock[diroff + kEntryFlags] & kEntryInUse)) {
            if (dirnext >= dirend)
                return kNextEnd;
            if (!ImageRead(img, img->start + std::int64_t(dirnext) * kDirBlock,
                           dirblock, kDirBlock)) {
                img->reason = kWhyCutShort;
                return kNextDamaged;
            }
            dirnext++;
            diroff = 0;
            continue;
        }
        const unsigned char *e = dirblock + diroff;
        if (diroff + kEntryName + 1 > kDirBlock ||
            diroff + kEntryName + 1 + e[kEntryName] > kDirBlock) {
            img->reason = kWhyEntryOverruns;
            return kNextDamaged;
        }
        int namelen = e[kEntryName];
        int size = kEntryName + 1 + namelen;
        diroff += size + size % 2;

        VolumePath(f, reinterpret_cast<const char *>(img->name + 1),
                   img->name[0], e + kEntryName + 1, namelen);
        FinderType(e + kEntryType, f->type);
        FinderType(e + kEntryCreator, f->creator);
        f->id = GetlAt(e + kEntryNumber);
        std::memset(f->data, 0, sizeof f->data);
        std::memset(f->rsrc, 0, sizeof f->rsrc);
        f->data[0] = static_cast<std::uint16_t>(GetwAt(e + kEntryData));
        f->datalength = GetlAt(e + kEntryData + 2);
        f->rsrc[0] = static_cast<std::uint16_t>(GetwAt(e + kEntryRsrc));
        f->rsrclength = GetlAt(e + kEntryRsrc + 2);
        return kNextFile;
    }
}

// Make map the blocks of the data fork of the file f, or with rsrc its
// resource fork, by following the allocation block map from the fork's
// first block from block to block, as far as its length needs. Returns
// false when the chain leaves the volume's blocks, comes back to a block
// it has passed (a loop), or ends before the length.
bool
MfsForkMap(Image *img, const VolumeFile *f, bool rsrc, ExtentMap *map)
{
    std::uint16_t first = rsrc ? f->rsrc[0] : f->data[0];
    std::int64_t length = rsrc ? f->rsrclength : f->datalength;
    std::uint8_t seen[(kMfsMostBlocks + kMfsFirstBlock + 7) / 8] = {};
    std::int64_t need = (length + img->blocksize - 1) / img->blocksize;
    std::uint32_t last = img->blocks + kMfsFirstBlock - 1;

    map->length = 0;
    if (need > img->blocks)
        return false;
    std::uint32_t k = first;
    for (std::int64_t i = 0; i < need; i++) {
        if (k < kMfsFirstBlock || k > last || (seen[k / 8] >> k % 8 & 1) != 0)
            return false;
        seen[k / 8] = static_cast<std::uint8_t>(seen[k / 8] | 1 << k % 8);
        if (!MapAdd(map, k - kMfsFirstBlock, 1))
            return false;
        k = mfsmap[k];
    }
    map->length = length;
    return true;
}
