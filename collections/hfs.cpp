// HFS volumes: the check of the master directory block, the catalog and
// extents overflow B-trees, the walk along the catalog's leaves with the
// path of each file, and where a fork's blocks lie. Owns the trees'
// streams and maps, where the walk stands, the nodes it has visited and
// the path of the folder last seen.
#include "collections/collections.h"

#include <cstring>

#include "collections/volumes.h"

// The master directory block, from the start of block 2.
constexpr int kHfsBitmap = 0x0E;    // first block of the volume bitmap, 2
constexpr int kHfsBlocks = 0x12;    // allocation blocks, 2 bytes
constexpr int kHfsBlockSize = 0x14; // bytes in one, 4 bytes
constexpr int kHfsAlStart = 0x1C;   // block of allocation block 0, 2 bytes
constexpr int kHfsName = 0x24;      // volume name: length byte, 27 bytes
constexpr int kHfsEmbedded = 0x7C;  // signature of a volume inside, 2 bytes
constexpr int kHfsExtents = 0x82;   // extents file: length (4), 3 extents
constexpr int kHfsCatalog = 0x92;   // catalog file: the same

// B-tree nodes: a descriptor, the records, and their offsets at the end.
constexpr int kNodeSize = 512;
constexpr int kNodeNext = 0x00;    // next node at this level, 4 bytes
constexpr int kNodeKind = 0x08;    // the kind of node, 1 byte
constexpr int kNodeHeight = 0x09;  // 1 for leaves, 1 byte
constexpr int kNodeRecords = 0x0A; // records in the node, 2 bytes
constexpr int kFirstRecord = 0x0E; // where the first record begins
constexpr int kMostRecords = 35;   // most records that fit in a node
constexpr int kIndexNode = 0x00;
constexpr int kHeaderNode = 0x01;
constexpr int kLeafNode = 0xFF;
// The header node's header record, by offset in the node.
constexpr int kHeadDepth = 0x0E;     // levels of the tree, 2 bytes
constexpr int kHeadRoot = 0x10;      // the root node, 4 bytes
constexpr int kHeadFirstLeaf = 0x18; // the first leaf, 4 bytes
constexpr int kHeadNodeSize = 0x20;  // 512, 2 bytes
constexpr int kHeadKeyLength = 0x22; // longest key, 2 bytes
constexpr int kHeadNodes = 0x24;     // nodes in the tree file, 4 bytes
// The deepest tree: a catalog of a million nodes holds at most six levels.
constexpr int kMostDepth = 8;
// The most nodes of a tree whose visits are kept: 512 MiB of catalog.
constexpr std::uint32_t kMostNodes = 1u << 20;
// The most runs of a tree file: three in the master directory block, the
// rest in the extents overflow file.
constexpr int kTreeExtents = 1024;

// Catalog keys and records.
constexpr int kCatalogKey = 37; // longest catalog key
constexpr int kExtentsKey = 7;  // the length of every extents key
constexpr int kKeyParent = 2;   // catalog key: parent folder, 4 bytes
constexpr int kKeyName = 6;     // catalog key: name, length byte first
constexpr int kLongestName = 31;
constexpr int kFolderThread = 3;
constexpr int kFileRecord = 2;
constexpr int kFileRecordSize = 102;
constexpr int kFileType = 0x04; // Finder info: type, then creator
constexpr int kFileCreator = 0x08;
constexpr int kFileId = 0x14;          // file number, 4 bytes
constexpr int kFileDataLength = 0x1A;  // data fork length, 4 bytes
constexpr int kFileRsrcLength = 0x24;  // resource fork length, 4 bytes
constexpr int kFileDataExtents = 0x4A; // data fork's first 3 extents
constexpr int kFileRsrcExtents = 0x56; // resource fork's
constexpr int kThreadSize = 46;
constexpr int kThreadParent = 0x0A; // folder thread: parent folder, 4 bytes
constexpr int kThreadName = 0x0E;   // folder thread: the folder's name
// Folder numbers: the root folder, its parent, and the two tree files.
constexpr std::uint32_t kRootFolder = 2;
constexpr std::uint32_t kExtentsFile = 3;
constexpr std::uint32_t kCatalogFile = 4;
// The fork types of extents keys.
constexpr int kDataFork = 0x00;
constexpr int kRsrcFork = 0xFF;

// A B-tree file, read through a stream over its blocks, and what its
// header node says.
struct Tree {
    Stream s;                 // the tree file
    ExtentMap map;            // where its blocks lie
    Extent run[kTreeExtents]; // the map's runs
    std::uint32_t root;       // the root node; 0: the tree is empty
    std::uint32_t first;      // the first leaf
    std::uint32_t nodes;      // nodes in the file
    int depth;                // levels
    int keylength;            // the longest key its records may have
};

static Tree catalog;                      // the catalog (HfsOpen)
static Tree extents;                      // the extents overflow file (HfsOpen)
static unsigned char leafnode[kNodeSize]; // the leaf being walked (HfsNext)
static unsigned char looknode[kNodeSize]; // a node of a search (Find...)
static std::uint32_t leaf; // the leaf in leafnode; 0: the walk is over
                           // (HfsOpen, HfsNext)
static int record;         // the next record of leafnode to look at (the
                           // same)
static bool loaded;        // leafnode holds leaf (HfsNext)
static std::uint8_t visited[kMostNodes / 8]; // catalog leaves walked (the
                                             // same)
static std::uint32_t dirid; // folder whose path is in dirpath; 0: none
                            // (HfsOpen, FolderPath)
static const char *dirwhy;  // why that path cannot be made; nullptr: it is
                            // in dirpath (FolderPath)
static int dirlen;          // bytes of dirpath (FolderPath)
static char dirpath[kVolumePathSize]; // that folder's path (FolderPath)
static std::uint8_t claimed[0x10000 / 8]; // allocation blocks of the fork
                                          // being checked (RepeatsBlock)

// Decide whether the master directory block at mdb (from block 2 of the
// volume at img->start) is a sound HFS one: a block size that is a
// multiple of 512, at least one allocation block, the allocation area
// after the volume bitmap, a name of 1 to 27 characters, and the extents
// and catalog files within the allocation blocks. Returns kImageRead with
// the volume's kind, name and geometry in img, kImageRefused for the
// wrapper of an HFS Plus volume, or kImageNone.
int
HfsVolume(Image *img, const unsigned char *mdb)
{
    std::uint32_t blocksize = GetlAt(mdb + kHfsBlockSize);
    std::uint32_t blocks = GetwAt(mdb + kHfsBlocks);
    unsigned namelen = mdb[kHfsName];
    unsigned bitmap = GetwAt(mdb + kHfsBitmap);
    if (blocksize == 0 || blocksize % 512 != 0 || blocks == 0 || bitmap < 3 ||
        GetwAt(mdb + kHfsAlStart) <= bitmap || namelen < 1 ||
        namelen > kLongestVolumeName)
        return kImageNone;
    static const int kTreeFiles[2] = {kHfsExtents, kHfsCatalog};
    for (int file : kTreeFiles) {
        if (GetlAt(mdb + file) == 0)
            return kImageNone;
        for (int i = 0; i < 3; i++) {
            const unsigned char *e = mdb + file + 4 + 4 * i;
            if (GetwAt(e) + std::uint32_t(GetwAt(e + 2)) > blocks)
                return kImageNone;
        }
    }
    img->kind = kVolumeHFS;
    std::memcpy(img->name, mdb + kHfsName, sizeof img->name);
    img->blocksize = blocksize;
    img->blocks = blocks;
    img->abstart = img->start + 512 * std::int64_t(GetwAt(mdb + kHfsAlStart));
    if (GetwAt(mdb + kHfsEmbedded) == kSigHfsPlus) {
        img->refused = kRefusedHfsPlus;
        return kImageRefused;
    }
    return kImageRead;
}

// Read node n of tree into buf and check its layout: a number below the
// tree's nodes, the kind wanted, at most 35 records whose offsets begin
// at 14 and rise, and room for them at the end. Returns nullptr, or the
// reason the volume is damaged.
static const char *
ReadNode(Tree *t, std::uint32_t n, int kind, unsigned char *buf)
{
    if (n >= t->nodes)
        return kWhyNodeNumber;
    if (Sseek(&t->s, std::int64_t(n) * kNodeSize) != 0 ||
        Sread(&t->s, buf, kNodeSize) != kNodeSize)
        return kWhyCutShort;
    if (buf[kNodeKind] != kind)
        return kWhyNodeKind;
    int records = static_cast<int>(GetwAt(buf + kNodeRecords));
    if (records > kMostRecords)
        return kWhyManyRecords;
    unsigned at = kFirstRecord;
    for (int i = 0; i <= records; i++) {
        unsigned off = GetwAt(buf + kNodeSize - 2 - 2 * i);
        if ((i == 0 && off != kFirstRecord) || (i > 0 && off <= at) ||
            off > unsigned(kNodeSize - 2 * (records + 1)))
            return kWhyRecordOverruns;
        at = off;
    }
    return nullptr;
}

// Record i of the node at buf, which ReadNode has checked: where it
// begins, and in *size its bytes.
static const unsigned char *
Record(const unsigned char *buf, int i, int *size)
{
    unsigned at = GetwAt(buf + kNodeSize - 2 - 2 * i);
    *size = static_cast<int>(GetwAt(buf + kNodeSize - 4 - 2 * i) - at);
    return buf + at;
}

// Where the data of a record of size bytes begin, after its key (a length
// byte, then the key, padded to an even size): their offset in the
// record, 0 for a deleted record (a key of length 0), or -1 when the key
// is longer than the tree allows or leaves no room for data.
static int
RecordData(const Tree *t, const unsigned char *rec, int size)
{
    int key = rec[0];
    if (key == 0)
        return 0;
    int data = (1 + key + 1) & ~1;
    if (key > t->keylength || data >= size)
        return -1;
    return data;
}

// Whether the first need blocks of map name an allocation block more than
// once: a fork whose extents overlap would be read through the same
// blocks again and again.
static bool
RepeatsBlock(const ExtentMap *map, std::int64_t need)
{
    bool repeats = false;
    int i = 0;
    std::int64_t left = need;
    for (; i < map->count && left > 0 && !repeats; i++) {
        const Extent &run = map->run[i];
        for (std::uint32_t k = run.first; k < run.first + run.count && left > 0;
             k++, left--) {
            repeats = repeats || (claimed[k / 8] >> k % 8 & 1) != 0;
            claimed[k / 8] =
                static_cast<std::uint8_t>(claimed[k / 8] | 1 << k % 8);
        }
    }
    // The marks are taken off again, run by run, for the next fork.
    for (int j = 0; j < i; j++) {
        const Extent &run = map->run[j];
        for (std::uint32_t k = run.first; k < run.first + run.count; k++)
            claimed[k / 8] = 0;
    }
    return repeats;
}

static const char *ForkExtents(Image *img, std::uint32_t id, int fork,
                               const std::uint16_t *ext, std::int64_t length,
                               ExtentMap *map);

// Open the tree whose file is the fork of the file numbered id that the
// 16 bytes at fields give (its length, then three extents), check that
// the image holds all of it, and check its header node, which must give
// keys of keylength bytes. The extents overflow file must be open already
// when the tree is the catalog, whose further extents lie there. Returns
// nullptr, or the reason the volume is damaged.
static const char *
OpenTree(Image *img, Tree *t, std::uint32_t id, const unsigned char *fields,
         int keylength)
{
    std::uint16_t ext[6];
    for (int i = 0; i < 6; i++)
        ext[i] = static_cast<std::uint16_t>(GetwAt(fields + 4 + 2 * i));
    MapStart(&t->map, img->file.start + img->abstart, img->blocksize, t->run,
             kTreeExtents);
    t->root = t->first = 0;
    t->nodes = 1;
    t->depth = 0;
    t->keylength = keylength;
    Sopenmap(&t->s, img->file.s, &t->map);
    const char *why =
        ForkExtents(img, id, kDataFork, ext, GetlAt(fields), &t->map);
    if (why != nullptr)
        return why;
    // A tree is read whole before its walk, so that an image cut short
    // anywhere in it is damaged however little of it a walk needs.
    if (!MapInImage(img, &t->map))
        return kWhyCutShort;
    unsigned char *h = looknode;
    why = ReadNode(t, 0, kHeaderNode, h);
    if (why != nullptr)
        return why;
    static const unsigned kHeaderRecords[4] = {0x0E, 0x78, 0xF8, 0x1F8};
    if (GetwAt(h + kNodeRecords) != 3)
        return kWhyHeaderNode;
    for (int i = 0; i < 4; i++)
        if (GetwAt(h + kNodeSize - 2 - 2 * i) != kHeaderRecords[i])
            return kWhyHeaderNode;
    t->depth = static_cast<int>(GetwAt(h + kHeadDepth));
    t->root = GetlAt(h + kHeadRoot);
    t->first = GetlAt(h + kHeadFirstLeaf);
    t->nodes = GetlAt(h + kHeadNodes);
    if (GetwAt(h + kHeadNodeSize) != kNodeSize ||
        GetwAt(h + kHeadKeyLength) != unsigned(keylength) ||
        t->depth > kMostDepth || t->nodes > kMostNodes ||
        std::int64_t(t->nodes) * kNodeSize > t->map.length)
        return kWhyHeaderNode;
    if ((t->root == 0) != (t->depth == 0) || t->root >= t->nodes ||
        t->first >= t->nodes)
        return kWhyNodeNumber;
    return nullptr;
}

// Start the walk of the HFS volume that img describes: open its extents
// overflow file and its catalog, and stand before the first leaf.
// Returns kNextFile, or kNextDamaged with the reason in img.
int
HfsOpen(Image *img)
{
    unsigned char mdb[kNodeSize];
    const char *why = kWhyCutShort;
    if (ImageRead(img, img->start + 1024, mdb, kNodeSize)) {
        // The extents file is looked up in while the catalog opens.
        extents.nodes = 0;
        why = OpenTree(img, &extents, kExtentsFile, mdb + kHfsExtents,
                       kExtentsKey);
        if (why == nullptr)
            why = OpenTree(img, &catalog, kCatalogFile, mdb + kHfsCatalog,
                           kCatalogKey);
    }
    if (why != nullptr) {
        img->reason = why;
        return kNextDamaged;
    }
    leaf = catalog.root != 0 ? catalog.first : 0;
    record = 0;
    loaded = false;
    std::memset(visited, 0, (catalog.nodes + 7) / 8);
    dirid = 0;
    return kNextFile;
}

// Compare the extents key at key (a fork type, a file number, a first
// block) with the one sought: below 0, 0 or above 0. File numbers come
// first, then fork types, then first blocks.
static int
CompareExtentsKey(const unsigned char *key, std::uint32_t id, int fork,
                  unsigned block)
{
    std::uint32_t kid = GetlAt(key + 2);
    if (kid != id)
        return kid < id ? -1 : 1;
    if (key[1] != fork)
        return key[1] < fork ? -1 : 1;
    unsigned kblock = GetwAt(key + 6);
    return kblock < block ? -1 : kblock > block ? 1 : 0;
}

// Find the extents record of the fork of file id whose first block within
// the fork is block, by a descent from the root of the extents overflow
// tree, and put its three extents in ext. Returns nullptr, or why it is
// not found or the tree is damaged.
static const char *
FindExtents(std::uint32_t id, int fork, unsigned block, std::uint16_t *ext)
{
    std::uint32_t n = extents.root;
    const char *missing = kWhyExtentsMissing;
    if (n == 0)
        return missing;
    for (int level = extents.depth; level >= 1; level--) {
        const char *why = ReadNode(
            &extents, n, level == 1 ? kLeafNode : kIndexNode, looknode);
        if (why != nullptr)
            return why;
        if (looknode[kNodeHeight] != level)
            return kWhyNodeKind;
        int records = static_cast<int>(GetwAt(looknode + kNodeRecords));
        int found = -1;
        const unsigned char *hit = nullptr;
        for (int i = 0; i < records; i++) {
            int size;
            const unsigned char *rec = Record(looknode, i, &size);
            int data = RecordData(&extents, rec, size);
            if (data < 0 || (data > 0 && rec[0] != kExtentsKey))
                return kWhyRecordOverruns;
            if (data == 0)
                continue;
            int c = CompareExtentsKey(rec, id, fork, block);
            if (level == 1 ? c == 0 : c <= 0) {
                if (size < data + (level == 1 ? 12 : 4))
                    return kWhyRecordOverruns;
                found = i;
                hit = rec + data;
            }
        }
        if (found < 0)
            return missing;
        if (level == 1) {
            for (int i = 0; i < 6; i++)
                ext[i] = static_cast<std::uint16_t>(GetwAt(hit + 2 * i));
            return nullptr;
        }
        n = GetlAt(hit);
    }
    return missing;
}

// Make map the blocks of the fork (kDataFork or kRsrcFork) of file id, of
// length bytes, whose first three extents are the (block, count) pairs
// at ext: those, and as many further ones from the extents overflow file
// as the length needs. Returns nullptr, or why the fork is damaged: an
// extent outside the volume, or not enough of them.
static const char *
ForkExtents(Image *img, std::uint32_t id, int fork, const std::uint16_t *ext,
            std::int64_t length, ExtentMap *map)
{
    std::int64_t need = (length + img->blocksize - 1) / img->blocksize;
    std::uint16_t more[6];

    map->length = 0;
    if (need > img->blocks)
        return kWhyForkTooLarge;
    while (MapBlocks(map) < need) {
        std::int64_t had = MapBlocks(map);
        for (int i = 0; i < 3 && MapBlocks(map) < need; i++) {
            std::uint32_t start = ext[2 * i], count = ext[2 * i + 1];
            if (count == 0)
                break;
            if (start + count > img->blocks)
                return kWhyExtentOutside;
            if (!MapAdd(map, start, count))
                return kWhyManyPieces;
        }
        if (MapBlocks(map) >= need)
            break;
        if (MapBlocks(map) == had || extents.nodes == 0)
            return kWhyExtentsMissing;
        const char *why =
            FindExtents(id, fork, static_cast<unsigned>(MapBlocks(map)), more);
        if (why != nullptr)
            return why;
        ext = more;
    }
    if (RepeatsBlock(map, need))
        return kWhyBlocksTwice;
    map->length = length;
    return nullptr;
}

// Make map the blocks of a fork of the file f of the volume being walked:
// its resource fork when rsrc is set, else its data fork. Returns false
// when the fork is damaged.
bool
HfsForkMap(Image *img, const VolumeFile *f, bool rsrc, ExtentMap *map)
{
    return ForkExtents(img, f->id, rsrc ? kRsrcFork : kDataFork,
                       rsrc ? f->rsrc : f->data,
                       rsrc ? f->rsrclength : f->datalength, map) == nullptr;
}

// Find the thread record of folder id in the catalog, by a descent from
// its root: its key is the folder's number and an empty name, which comes
// before every name in that folder. Puts the folder's parent in *parent
// and its name (a length byte, then up to 31 characters) at name.
// Returns nullptr, or the reason the volume is damaged.
static const char *
FindThread(std::uint32_t id, std::uint32_t *parent, unsigned char *name)
{
    std::uint32_t n = catalog.root;
    for (int level = catalog.depth; level >= 1; level--) {
        const char *why = ReadNode(
            &catalog, n, level == 1 ? kLeafNode : kIndexNode, looknode);
        if (why != nullptr)
            return why;
        if (looknode[kNodeHeight] != level)
            return kWhyNodeKind;
        int records = static_cast<int>(GetwAt(looknode + kNodeRecords));
        const unsigned char *hit = nullptr;
        int hitsize = 0;
        for (int i = 0; i < records; i++) {
            int size;
            const unsigned char *rec = Record(looknode, i, &size);
            int data = RecordData(&catalog, rec, size);
            if (data < 0 || (data > 0 && rec[0] < kKeyName))
                return kWhyRecordOverruns;
            if (data == 0)
                continue;
            std::uint32_t kparent = GetlAt(rec + kKeyParent);
            bool empty = rec[kKeyName] == 0;
            bool before = kparent < id || (kparent == id && empty);
            if (level == 1 ? kparent == id && empty : before) {
                hit = rec + data;
                hitsize = size - data;
            }
        }
        if (hit == nullptr)
            break;
        if (level > 1) {
            if (hitsize < 4)
                return kWhyRecordOverruns;
            n = GetlAt(hit);
            continue;
        }
        if (hit[0] != kFolderThread || hitsize < kThreadSize ||
            hit[kThreadName] > kLongestName)
            return kWhyBadThread;
        *parent = GetlAt(hit + kThreadParent);
        std::memcpy(name, hit + kThreadName, 1 + hit[kThreadName]);
        return nullptr;
    }
    return kWhyThreadMissing;
}

// Why the path of a folder cannot be made, besides damage to the catalog:
// more folders above it than a path holds, or a folder that is its own
// ancestor. The file in it is passed over, and the walk goes on.

// Make dirpath the path of folder id: the volume's name, then the names of
// the folders down to it, with a colon before each. The last folder's
// path is kept, since the catalog holds a folder's files side by side, and
// so is why it cannot be made. Returns nullptr; kWhyTooDeep or
// kWhyFolderLoop; or the reason the volume is damaged: a thread that is
// missing or damaged.
static const char *
FolderPath(const Image *img, std::uint32_t id)
{
    unsigned char names[kMaxDepth][1 + kLongestName];
    std::uint32_t ids[kMaxDepth];
    int depth = 0;

    if (dirid != 0 && id == dirid)
        return dirwhy;
    for (std::uint32_t at = id; at != kRootFolder; depth++) {
        const char *none = nullptr;
        for (int i = 0; i < depth && none == nullptr; i++)
            if (ids[i] == at)
                none = kWhyFolderLoop;
        if (none == nullptr && depth == kMaxDepth)
            none = kWhyTooDeep;
        if (none != nullptr) {
            dirid = id;
            dirwhy = none;
            return none;
        }
        ids[depth] = at;
        const char *why = FindThread(at, &at, names[depth]);
        if (why != nullptr)
            return why;
    }
    int n = img->name[0];
    std::memcpy(dirpath, img->name + 1, static_cast<std::size_t>(n));
    while (depth-- > 0) {
        dirpath[n++] = ':';
        std::memcpy(dirpath + n, names[depth] + 1, names[depth][0]);
        n += names[depth][0];
    }
    dirlen = n;
    dirid = id;
    dirwhy = nullptr;
    return nullptr;
}

// Give the next file of the catalog in f, its records in the order of the
// leaves, which is folder by folder. Returns kNextFile; kNextEnd after the
// last leaf; or kNextDamaged with the reason in img: a leaf that is
// damaged or comes round again, a record too short for a file, a path
// that cannot be made.
int
HfsNext(Image *img, VolumeFile *f)
{
    for (;;) {
        if (leaf == 0)
            return kNextEnd;
        const char *why = nullptr;
        if (!loaded) {
            if (leaf < catalog.nodes && (visited[leaf / 8] >> leaf % 8 & 1))
                why = kWhyTreeLoops;
            else
                why = ReadNode(&catalog, leaf, kLeafNode, leafnode);
            if (why == nullptr && leafnode[kNodeHeight] != 1)
                why = kWhyNodeKind;
            if (why != nullptr) {
                img->reason = why;
                leaf = 0;
                return kNextDamaged;
            }
            visited[leaf / 8] =
                static_cast<std::uint8_t>(visited[leaf / 8] | 1 << leaf % 8);
            loaded = true;
            record = 0;
        }
        if (record >= static_cast<int>(GetwAt(leafnode + kNodeRecords))) {
            leaf = GetlAt(leafnode + kNodeNext);
            loaded = false;
            continue;
        }
        int size;
        const unsigned char *rec = Record(leafnode, record++, &size);
        int data = RecordData(&catalog, rec, size);
        if (data == 0)
            continue;
        if (data < 0 || rec[0] < kKeyName + rec[kKeyName] ||
            rec[kKeyName] > kLongestName)
            why = kWhyRecordOverruns;
        else if (rec[data] != kFileRecord)
            continue;
        else if (size - data < kFileRecordSize)
            why = kWhyRecordOverruns;
        else
            why = FolderPath(img, GetlAt(rec + kKeyParent));
        bool nopath = why == kWhyTooDeep || why == kWhyFolderLoop;
        if (why != nullptr && !nopath) {
            img->reason = why;
            leaf = 0;
            return kNextDamaged;
        }
        const unsigned char *d = rec + data;
        int namelen = rec[kKeyName];
        if (nopath) {
            // The volume's name and an ellipsis stand for the folders.
            char elided[kLongestVolumeName + 2];
            int n = img->name[0];
            std::memcpy(elided, img->name + 1, static_cast<std::size_t>(n));
            elided[n] = ':';
            elided[n + 1] = '\xC9'; // an ellipsis
            VolumePath(f, elided, n + 2, rec + kKeyName + 1, namelen);
            img->reason = why;
        } else {
            VolumePath(f, dirpath, dirlen, rec + kKeyName + 1, namelen);
        }
        FinderType(d + kFileType, f->type);
        FinderType(d + kFileCreator, f->creator);
        f->id = GetlAt(d + kFileId);
        f->datalength = GetlAt(d + kFileDataLength);
        f->rsrclength = GetlAt(d + kFileRsrcLength);
        for (int i = 0; i < 6; i++) {
            f->data[i] = static_cast<std::uint16_t>(
                GetwAt(d + kFileDataExtents + 2 * i));
            f->rsrc[i] = static_cast<std::uint16_t>(
                GetwAt(d + kFileRsrcExtents + 2 * i));
        }
        return nopath ? kNextNoPath : kNextFile;
    }
}
