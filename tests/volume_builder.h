// A builder of small Macintosh volumes for test fixtures: MFS volumes with
// their allocation block map and flat directory, HFS volumes with folders,
// a catalog B-tree of several leaves under an index, forks cut into pieces
// that need the extents overflow file, names with Macintosh characters;
// and the Disk Copy 4.2 and Apple partition map wrappings around them.
// Each builder also says where it put what, so that a test can damage it.
#ifndef TOVRIK_TESTS_VOLUME_BUILDER_H
#define TOVRIK_TESTS_VOLUME_BUILDER_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/builder.h"

namespace fx
{

// A file to put on a volume.
struct VolFile {
    std::string path;             // NAME, or FOLDER:...:NAME below the root
    std::string type = "TEXT";    // four characters
    std::string creator = "ttxt"; // four characters
    Bytes data;
    Bytes rsrc;
    int pieces = 1; // runs each fork's blocks are cut into, with a free
                    // block between two runs
};

// What a volume holds and how it is laid out.
struct VolPlan {
    std::string name = "Test Disk";
    std::vector<VolFile> files;
    std::vector<std::string> folders; // folders to make even when empty
    std::uint32_t blocksize = 0;      // allocation block; 0: 1024 for MFS,
                                      // 512 for HFS
    std::uint32_t spare = 8;          // free allocation blocks at the end
    int leafrecords = 6;        // HFS: most records a catalog leaf is given, so
                                // that a small catalog has several leaves
    int indexrecords = 35;      // HFS: most records an index node is given
    int extentsleafrecords = 1000; // HFS: most records an extents tree
                                   // leaf is given
    int catalogpieces = 2;      // HFS: runs of the catalog file
    bool reverseleaves = false; // HFS: leaves numbered from the last, so
                                // that node numbers are not in key order
};

// A volume, and where its parts lie in it, by byte offset.
struct BuiltVolume {
    Bytes bytes;
    std::vector<std::size_t> catalog;   // HFS: each catalog node
    std::vector<std::size_t> extents;   // HFS: each extents tree node
    std::vector<std::uint32_t> leaves;  // HFS: catalog leaves in key order
    std::uint32_t root = 0;             // HFS: the catalog's root node
    std::vector<std::size_t> directory; // MFS: each directory block
    std::map<std::string, std::size_t> entry; // MFS: each file's directory
                                              // entry, by its path
    std::map<std::string, std::uint32_t> id;  // each file's number, and
                                              // (HFS) each folder's
    std::size_t abstart = 0;                  // allocation block 0 (HFS) or
                                              // 2 (MFS)
    std::uint32_t blocksize = 0;
    std::uint32_t blocks = 0;
};

namespace vb
{

inline Bytes
code(const std::string &four)
{
    return (four + std::string(4, '\0')).substr(0, 4);
}

// The capital of a Macintosh character, as HFS compares names.
inline unsigned char
upper(unsigned char c)
{
    static const std::string lower = "\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
                                     "\x90\x91\x92\x93\x94\x95\x96\x97\x98"
                                     "\x99\x9a\x9b\x9c\x9d\x9e\x9f\xbe\xbf\xcf";
    static const std::string capital =
        "\xe7\xcb\xe5\x80\xcc\x81\x82\x83\xe9"
        "\xe6\xe8\xea\xed\xeb\xec\x84\xee\xf1"
        "\xef\x85\xcd\xf2\xf4\xf3\x86\xae\xaf\xce";
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 'A');
    std::size_t at = lower.find(static_cast<char>(c));
    return at == std::string::npos ? c
                                   : static_cast<unsigned char>(capital[at]);
}

inline std::uint32_t
be32at(const Bytes &b, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; i++)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

inline bool
name_less(const std::string &a, const std::string &b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++) {
        unsigned char x = upper(static_cast<unsigned char>(a[i]));
        unsigned char y = upper(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

// The parts of a colon-separated path.
inline std::vector<std::string>
split(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = path.find(':', from);
        parts.push_back(path.substr(from, at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

// Allocation blocks handed out one after another; a fork in pieces has a
// free block after each piece but the last, so that no two pieces join.
struct Allocator {
    std::uint32_t next = 0;
    std::vector<bool> used;

    std::vector<std::pair<std::uint32_t, std::uint32_t>>
    take(std::uint32_t blocks, int pieces)
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
        if (blocks == 0)
            return runs;
        if (pieces < 1)
            pieces = 1;
        if (static_cast<std::uint32_t>(pieces) > blocks)
            pieces = static_cast<int>(blocks);
        std::uint32_t left = blocks;
        for (int i = 0; i < pieces; i++) {
            std::uint32_t n = left / static_cast<std::uint32_t>(pieces - i);
            runs.push_back({next, n});
            for (std::uint32_t k = 0; k < n; k++)
                mark(next + k);
            next += n + (i + 1 < pieces ? 1 : 0);
            left -= n;
        }
        return runs;
    }
    void mark(std::uint32_t b)
    {
        if (used.size() <= b)
            used.resize(b + 1, false);
        used[b] = true;
    }
};

inline std::uint32_t
blocks_for(std::size_t bytes, std::uint32_t blocksize)
{
    return static_cast<std::uint32_t>((bytes + blocksize - 1) / blocksize);
}

// Write b into image at offset, growing it.
inline void
place(Bytes &image, std::size_t offset, const Bytes &b)
{
    image = put(std::move(image), offset, b);
}

// The bytes of a fork laid into its runs of the volume, at the offset of
// allocation block 0 and with that block size.
inline void
lay(Bytes &image, std::size_t base, std::uint32_t blocksize,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> &runs,
    const Bytes &fork)
{
    std::size_t at = 0;
    for (const auto &r : runs) {
        for (std::uint32_t k = 0; k < r.second && at < fork.size(); k++) {
            place(image, base + (r.first + k) * std::size_t(blocksize),
                  fork.substr(at, blocksize));
            at += blocksize;
        }
    }
}

// ----- HFS B-trees

struct Rec {
    Bytes key; // the key, its length byte first, padded to an even size
    Bytes data;
};

// One node: its descriptor and records, with the offsets at the end.
inline Bytes
node(std::uint32_t next, std::uint32_t prev, int kind, int height,
     const std::vector<Bytes> &records)
{
    Bytes n = be32(next) + be32(prev) + static_cast<char>(kind) +
              static_cast<char>(height) + be16(records.size()) + be16(0);
    std::vector<unsigned> offs;
    for (const Bytes &r : records) {
        offs.push_back(static_cast<unsigned>(n.size()));
        n += r;
    }
    offs.push_back(static_cast<unsigned>(n.size()));
    n.resize(512, '\0');
    for (std::size_t i = 0; i < offs.size(); i++)
        n.replace(510 - 2 * i, 2, be16(offs[i]));
    return n;
}

// The room a node has for records.
inline bool
fits(const std::vector<Bytes> &records, const Bytes &more)
{
    std::size_t used = 14;
    for (const Bytes &r : records)
        used += r.size();
    return used + more.size() + 2 * (records.size() + 2) <= 512;
}

struct Tree {
    std::vector<Bytes> nodes; // node 0 first
    std::uint32_t root = 0, first = 0, last = 0;
    int depth = 0;
    std::vector<std::uint32_t> leaves; // in key order
};

// A B-tree of the records, sorted already: leaves of at most leafmax
// records each, index levels above them, a header node first. An index
// key is the first key of its child, padded to indexkey bytes (0: as it
// is). With reverse set, leaves are numbered from the last.
inline Tree
btree(const std::vector<Rec> &recs, int maxkey, int indexkey, int leafmax,
      int indexmax, bool reverse, int extra)
{
    Tree t;
    std::vector<std::vector<Bytes>> leafrecs;
    std::vector<Bytes> firstkeys;
    for (const Rec &r : recs) {
        Bytes whole = r.key + r.data;
        if (leafrecs.empty() ||
            static_cast<int>(leafrecs.back().size()) >= leafmax ||
            !fits(leafrecs.back(), whole)) {
            leafrecs.push_back({});
            firstkeys.push_back(r.key);
        }
        leafrecs.back().push_back(whole);
    }
    std::size_t nleaves = leafrecs.size();
    // Leaves take nodes 1 to nleaves, in key order or backwards.
    std::vector<std::uint32_t> number(nleaves);
    for (std::size_t i = 0; i < nleaves; i++)
        number[i] = static_cast<std::uint32_t>(reverse ? nleaves - i : i + 1);
    t.nodes.resize(1 + nleaves);
    for (std::size_t i = 0; i < nleaves; i++) {
        std::uint32_t next = i + 1 < nleaves ? number[i + 1] : 0;
        std::uint32_t prev = i > 0 ? number[i - 1] : 0;
        t.nodes[number[i]] = node(next, prev, 0xFF, 1, leafrecs[i]);
    }
    t.leaves = number;
    if (nleaves > 0) {
        t.first = number[0];
        t.last = number[nleaves - 1];
        t.depth = 1;
        t.root = number[0];
    }
    // Index levels, until one node is left.
    std::vector<std::uint32_t> level = number;
    std::vector<Bytes> keys = firstkeys;
    while (level.size() > 1) {
        std::vector<std::vector<Bytes>> idx;
        std::vector<Bytes> idxkeys;
        for (std::size_t i = 0; i < level.size(); i++) {
            Bytes key = keys[i];
            if (indexkey > 0) {
                Bytes body = key.substr(1, static_cast<unsigned char>(key[0]));
                body.resize(indexkey, '\0');
                key = static_cast<char>(indexkey) + body;
                key = pad(key, 2);
            }
            Bytes whole = key + be32(level[i]);
            if (idx.empty() ||
                static_cast<int>(idx.back().size()) >= indexmax ||
                !fits(idx.back(), whole)) {
                idx.push_back({});
                idxkeys.push_back(keys[i]);
            }
            idx.back().push_back(whole);
        }
        t.depth++;
        std::vector<std::uint32_t> up;
        std::uint32_t base = static_cast<std::uint32_t>(t.nodes.size());
        for (std::size_t i = 0; i < idx.size(); i++) {
            std::uint32_t next = i + 1 < idx.size() ? base + i + 1 : 0;
            std::uint32_t prev = i > 0 ? base + i - 1 : 0;
            t.nodes.push_back(node(next, prev, 0x00, t.depth, idx[i]));
            up.push_back(base + static_cast<std::uint32_t>(i));
        }
        level = up;
        keys = idxkeys;
        t.root = level[0];
    }
    std::uint32_t total = static_cast<std::uint32_t>(t.nodes.size()) + extra;
    Bytes header = be16(t.depth) + be32(t.root) + be32(recs.size()) +
                   be32(t.first) + be32(t.last) + be16(512) + be16(maxkey) +
                   be32(total) + be32(total - t.nodes.size());
    header.resize(106, '\0');
    Bytes bitmap(256, '\0');
    for (std::size_t i = 0; i < t.nodes.size(); i++)
        bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | 0x80 >> i % 8);
    t.nodes[0] = node(0, 0, 0x01, 0, {header, Bytes(128, '\0'), bitmap});
    for (int i = 0; i < extra; i++)
        t.nodes.push_back(Bytes(512, '\0'));
    return t;
}

// A catalog key: parent folder and name, padded to an even size.
inline Bytes
catkey(std::uint32_t parent, const std::string &name, bool extra = false)
{
    Bytes body = Bytes(1, '\0') + be32(parent) + pstring(name);
    if (extra)
        body += '\0';
    return pad(static_cast<char>(body.size()) + body, 2);
}

// An extents key: fork type, file number, first block in the fork.
inline Bytes
extkey(int fork, std::uint32_t id, std::uint32_t start)
{
    return Bytes(1, 7) + static_cast<char>(fork) + be32(id) + be16(start);
}

inline Bytes
extrec(const std::vector<std::pair<std::uint32_t, std::uint32_t>> &runs,
       std::size_t from)
{
    Bytes b;
    for (std::size_t i = from; i < from + 3; i++)
        b += i < runs.size() ? be16(runs[i].first) + be16(runs[i].second)
                             : be32(0);
    return b;
}

inline Bytes
folder_record(std::uint32_t id, unsigned valence)
{
    Bytes d = Bytes(1, 1) + Bytes(1, '\0') + be16(0) + be16(valence) + be32(id);
    d.resize(70, '\0');
    return d;
}

inline Bytes
thread_record(std::uint32_t parent, const std::string &name)
{
    Bytes d = Bytes(1, 3) + Bytes(9, '\0') + be32(parent) + pstring(name);
    d.resize(46, '\0');
    return d;
}

} // namespace vb

// An HFS volume of the files in plan, laid out as Mac OS lays one out:
// boot blocks, the master directory block, the volume bitmap, then the
// allocation blocks: the extents overflow file, the catalog, the forks.
inline BuiltVolume
hfs_volume(const VolPlan &plan)
{
    using namespace vb;
    BuiltVolume v;
    const std::uint32_t bs = plan.blocksize != 0 ? plan.blocksize : 512;
    v.blocksize = bs;
    v.abstart = 4 * 512;

    // Folders, by path, with their numbers; the root is 2.
    std::map<std::string, std::uint32_t> folders{{"", 2}};
    std::uint32_t nextid = 16;
    std::vector<std::pair<std::string, std::uint32_t>> folderlist;
    auto folder = [&](const std::string &path) {
        std::vector<std::string> parts = split(path);
        std::string at;
        for (const std::string &p : parts) {
            std::string sub = at.empty() ? p : at + ":" + p;
            if (!folders.count(sub)) {
                folders[sub] = nextid++;
                folderlist.push_back({sub, folders[sub]});
            }
            at = sub;
        }
    };
    for (const std::string &f : plan.folders)
        folder(f);
    for (const VolFile &f : plan.files) {
        std::size_t colon = f.path.rfind(':');
        if (colon != std::string::npos)
            folder(f.path.substr(0, colon));
    }
    for (const auto &f : folderlist)
        v.id[f.first] = f.second;
    std::vector<std::uint32_t> fileid;
    for (const VolFile &f : plan.files) {
        fileid.push_back(nextid);
        v.id[f.path] = nextid++;
    }

    // The allocation blocks of the forks, after the two tree files, whose
    // sizes come from their records; the tree files are sized first by a
    // trial build.
    Allocator alloc;
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> druns,
        rruns;
    std::vector<Rec> cat, ext;
    // The catalog's own runs past its first three are in the extents
    // overflow file, as the file numbered 4.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> catfile(
        static_cast<std::size_t>(plan.catalogpieces), {0, 1});
    auto parent_of = [&](const std::string &path, std::string *name) {
        std::size_t colon = path.rfind(':');
        *name = colon == std::string::npos ? path : path.substr(colon + 1);
        return folders[colon == std::string::npos ? "" : path.substr(0, colon)];
    };
    // Trial sizes: the trees as they will be, with their records.
    auto records = [&]() {
        cat.clear();
        ext.clear();
        std::map<std::uint32_t, unsigned> valence;
        for (const auto &f : folderlist) {
            std::string name;
            valence[parent_of(f.first, &name)]++;
        }
        for (const VolFile &f : plan.files) {
            std::string name;
            valence[parent_of(f.path, &name)]++;
        }
        cat.push_back({catkey(1, plan.name), folder_record(2, valence[2])});
        cat.push_back({catkey(2, "", true), thread_record(1, plan.name)});
        for (const auto &f : folderlist) {
            std::string name;
            std::uint32_t parent = parent_of(f.first, &name);
            cat.push_back({catkey(parent, name),
                           folder_record(f.second, valence[f.second])});
            cat.push_back({catkey(f.second, ""), thread_record(parent, name)});
        }
        std::uint32_t catstart = 0;
        for (std::size_t k = 0; k < catfile.size(); k++) {
            if (k >= 3 && k % 3 == 0)
                ext.push_back({extkey(0x00, 4, catstart), extrec(catfile, k)});
            catstart += catfile[k].second;
        }
        for (std::size_t i = 0; i < plan.files.size(); i++) {
            const VolFile &f = plan.files[i];
            std::string name;
            std::uint32_t parent = parent_of(f.path, &name);
            Bytes d =
                Bytes(1, 2) + Bytes(3, '\0') + code(f.type) + code(f.creator) +
                Bytes(8, '\0') + be32(fileid[i]) +
                be16(druns.empty() || druns[i].empty() ? 0
                                                       : druns[i][0].first) +
                be32(f.data.size()) + be32(blocks_for(f.data.size(), bs) * bs) +
                be16(rruns.empty() || rruns[i].empty() ? 0
                                                       : rruns[i][0].first) +
                be32(f.rsrc.size()) + be32(blocks_for(f.rsrc.size(), bs) * bs);
            d.resize(0x4A, '\0');
            d += extrec(
                druns.empty() ? decltype(druns)::value_type{} : druns[i], 0);
            d += extrec(
                rruns.empty() ? decltype(rruns)::value_type{} : rruns[i], 0);
            d.resize(102, '\0');
            cat.push_back({catkey(parent, name), d});
            for (int fork = 0; fork < 2 && !druns.empty(); fork++) {
                const auto &runs = fork == 0 ? druns[i] : rruns[i];
                std::uint32_t start = 0;
                for (std::size_t k = 0; k < runs.size(); k++) {
                    if (k >= 3 && k % 3 == 0)
                        ext.push_back(
                            {extkey(fork == 0 ? 0x00 : 0xFF, fileid[i], start),
                             extrec(runs, k)});
                    start += runs[k].second;
                }
            }
        }
        std::stable_sort(
            cat.begin(), cat.end(), [](const Rec &a, const Rec &b) {
                std::uint32_t pa = be32at(a.key, 2);
                std::uint32_t pb = be32at(b.key, 2);
                if (pa != pb)
                    return pa < pb;
                std::string na =
                    a.key.substr(7, static_cast<unsigned char>(a.key[6]));
                std::string nb =
                    b.key.substr(7, static_cast<unsigned char>(b.key[6]));
                return name_less(na, nb);
            });
        std::stable_sort(ext.begin(), ext.end(),
                         [](const Rec &a, const Rec &b) {
                             return a.key.substr(2, 4) + a.key.substr(1, 1) +
                                        a.key.substr(6, 2) <
                                    b.key.substr(2, 4) + b.key.substr(1, 1) +
                                        b.key.substr(6, 2);
                         });
    };
    // The forks' blocks are not yet known; the records have their sizes.
    druns.assign(plan.files.size(), {});
    rruns.assign(plan.files.size(), {});
    for (std::size_t i = 0; i < plan.files.size(); i++) {
        const VolFile &f = plan.files[i];
        for (int k = 0; k < f.pieces && f.data.size() > 0; k++)
            druns[i].push_back({0, 1});
        for (int k = 0; k < f.pieces && f.rsrc.size() > 0; k++)
            rruns[i].push_back({0, 1});
    }
    records();
    Tree cattree = btree(cat, 37, 37, plan.leafrecords, plan.indexrecords,
                         plan.reverseleaves, 2);
    Tree exttree =
        btree(ext, 7, 0, plan.extentsleafrecords, plan.indexrecords, false, 2);
    std::uint32_t extblocks = blocks_for(exttree.nodes.size() * 512, bs);
    std::uint32_t catblocks = blocks_for(cattree.nodes.size() * 512, bs);

    auto extfile = alloc.take(extblocks, 1);
    catfile = alloc.take(catblocks, plan.catalogpieces);
    for (std::size_t i = 0; i < plan.files.size(); i++) {
        const VolFile &f = plan.files[i];
        druns[i] = alloc.take(blocks_for(f.data.size(), bs), f.pieces);
        rruns[i] = alloc.take(blocks_for(f.rsrc.size(), bs), f.pieces);
    }
    records();
    cattree = btree(cat, 37, 37, plan.leafrecords, plan.indexrecords,
                    plan.reverseleaves, 2);
    exttree =
        btree(ext, 7, 0, plan.extentsleafrecords, plan.indexrecords, false, 2);
    v.blocks = alloc.next + plan.spare;

    Bytes image(v.abstart + std::size_t(v.blocks) * bs + 1024, '\0');
    Bytes catbytes, extbytes;
    for (const Bytes &n : cattree.nodes)
        catbytes += n;
    for (const Bytes &n : exttree.nodes)
        extbytes += n;
    lay(image, v.abstart, bs, extfile, extbytes);
    lay(image, v.abstart, bs, catfile, catbytes);
    for (std::size_t i = 0; i < plan.files.size(); i++) {
        lay(image, v.abstart, bs, druns[i], plan.files[i].data);
        lay(image, v.abstart, bs, rruns[i], plan.files[i].rsrc);
    }
    // Where each node lies, through the runs of its file.
    auto where =
        [&](const std::vector<std::pair<std::uint32_t, std::uint32_t>> &runs,
            std::size_t count) {
            std::vector<std::size_t> at;
            for (std::size_t n = 0; n < count; n++) {
                std::size_t byte = n * 512, skip = 0;
                for (const auto &r : runs) {
                    std::size_t len = std::size_t(r.second) * bs;
                    if (byte < skip + len) {
                        at.push_back(v.abstart + std::size_t(r.first) * bs +
                                     (byte - skip));
                        break;
                    }
                    skip += len;
                }
            }
            return at;
        };
    v.catalog = where(catfile, cattree.nodes.size());
    v.extents = where(extfile, exttree.nodes.size());
    v.leaves = cattree.leaves;
    v.root = cattree.root;

    // The master directory block, and its copy in the last block but one.
    Bytes mdb = be16(0x4244) + be32(0) + be32(0) + be16(0x0100) +
                be16(folders.size()) + be16(3) + be16(0) + be16(v.blocks) +
                be32(bs) + be32(bs * 4) + be16(4) + be32(nextid) +
                be16(v.blocks - alloc.next);
    Bytes name = pstring(plan.name);
    name.resize(28, '\0');
    mdb += name;
    mdb.resize(0x82, '\0');
    mdb += be32(extbytes.size()) + extrec(extfile, 0);
    mdb += be32(catbytes.size()) + extrec(catfile, 0);
    place(image, 1024, mdb);
    place(image, image.size() - 1024, mdb);
    // The volume bitmap: a bit for each allocation block in use.
    Bytes bitmap(512, '\0');
    for (std::uint32_t b = 0; b < alloc.used.size() && b < 4096; b++)
        if (alloc.used[b])
            bitmap[b / 8] = static_cast<char>(bitmap[b / 8] | 0x80 >> b % 8);
    place(image, 3 * 512, bitmap);
    v.bytes = image;
    return v;
}

// An MFS volume of the files in plan (their paths are names: MFS has no
// folders): boot blocks, the master directory block with the allocation
// block map, the file directory, then the allocation blocks.
inline BuiltVolume
mfs_volume(const VolPlan &plan)
{
    using namespace vb;
    BuiltVolume v;
    const std::uint32_t bs = plan.blocksize != 0 ? plan.blocksize : 1024;
    v.blocksize = bs;

    // Directory entries, packed into 512-byte blocks.
    std::vector<Bytes> entries;
    for (const VolFile &f : plan.files) {
        Bytes e = Bytes(1, static_cast<char>(0x80)) + Bytes(1, '\0') +
                  code(f.type) + code(f.creator) + Bytes(8, '\0');
        e.resize(0x32, '\0');
        e += pstring(f.path);
        entries.push_back(pad(e, 2));
    }
    std::vector<Bytes> blocks(1);
    std::vector<std::pair<std::size_t, std::size_t>> place_of;
    for (const Bytes &e : entries) {
        if (blocks.back().size() + e.size() > 512)
            blocks.push_back("");
        place_of.push_back({blocks.size() - 1, blocks.back().size()});
        blocks.back() += e;
    }
    std::uint32_t dirlen = static_cast<std::uint32_t>(blocks.size()) + 1;
    std::uint32_t alstart = 4 + dirlen;
    v.abstart = std::size_t(alstart) * 512;

    Allocator alloc;
    std::vector<std::uint16_t> map;
    std::vector<std::uint32_t> dfirst, rfirst;
    auto chain = [&](std::uint32_t nblocks, int pieces) -> std::uint32_t {
        auto runs = alloc.take(nblocks, pieces);
        std::vector<std::uint32_t> order;
        for (const auto &r : runs)
            for (std::uint32_t k = 0; k < r.second; k++)
                order.push_back(r.first + k + 2);
        if (order.empty())
            return 0;
        for (std::size_t i = 0; i < order.size(); i++) {
            if (map.size() <= order[i])
                map.resize(order[i] + 1, 0);
            map[order[i]] = static_cast<std::uint16_t>(
                i + 1 < order.size() ? order[i + 1] : 1);
        }
        return order[0];
    };
    for (const VolFile &f : plan.files) {
        dfirst.push_back(chain(blocks_for(f.data.size(), bs), f.pieces));
        rfirst.push_back(chain(blocks_for(f.rsrc.size(), bs), f.pieces));
    }
    v.blocks = alloc.next + plan.spare;
    map.resize(v.blocks + 2, 0);

    Bytes image(v.abstart + std::size_t(v.blocks) * bs, '\0');
    std::uint32_t number = 16;
    for (std::size_t i = 0; i < plan.files.size(); i++) {
        const VolFile &f = plan.files[i];
        Bytes &b = blocks[place_of[i].first];
        std::size_t at = place_of[i].second;
        b.replace(at + 0x12, 4, be32(number));
        b.replace(at + 0x16, 2, be16(dfirst[i]));
        b.replace(at + 0x18, 4, be32(f.data.size()));
        b.replace(at + 0x1C, 4, be32(blocks_for(f.data.size(), bs) * bs));
        b.replace(at + 0x20, 2, be16(rfirst[i]));
        b.replace(at + 0x22, 4, be32(f.rsrc.size()));
        b.replace(at + 0x26, 4, be32(blocks_for(f.rsrc.size(), bs) * bs));
        v.id[f.path] = number++;
        v.entry[f.path] = (4 + place_of[i].first) * 512 + at;
        for (int fork = 0; fork < 2; fork++) {
            const Bytes &bytes = fork == 0 ? f.data : f.rsrc;
            std::uint32_t k = fork == 0 ? dfirst[i] : rfirst[i];
            for (std::size_t off = 0; off < bytes.size() && k >= 2;
                 off += bs, k = map[k])
                place(image, v.abstart + std::size_t(k - 2) * bs,
                      bytes.substr(off, bs));
        }
    }
    for (std::size_t i = 0; i < blocks.size(); i++) {
        place(image, (4 + i) * 512, blocks[i]);
        v.directory.push_back((4 + i) * 512);
    }
    v.directory.push_back((4 + blocks.size()) * 512);

    std::uint32_t freeblocks = 0;
    for (std::uint32_t k = 2; k < v.blocks + 2; k++)
        freeblocks += map[k] == 0;
    Bytes mdb = be16(0xD2D7) + be32(0) + be32(0) + be16(0) +
                be16(plan.files.size()) + be16(4) + be16(dirlen) +
                be16(v.blocks) + be32(bs) + be32(bs * 8) + be16(alstart) +
                be32(number) + be16(freeblocks);
    Bytes name = pstring(plan.name);
    name.resize(28, '\0');
    mdb += name;
    for (std::uint32_t k = 2; k < v.blocks + 2; k += 2) {
        unsigned a = map[k], b = k + 1 < v.blocks + 2 ? map[k + 1] : 0;
        mdb += bytes({static_cast<int>(a >> 4),
                      static_cast<int>((a & 0x0F) << 4 | b >> 8),
                      static_cast<int>(b & 0xFF)});
    }
    place(image, 1024, mdb);
    v.bytes = image;
    return v;
}

// A Disk Copy 4.2 image of the disk: the 84-byte header (the image's
// name, the data size, no tags, the data checksum, 01 00), then the disk.
inline Bytes
diskcopy42(const Bytes &disk, const std::string &name = "Test Image",
           std::uint32_t tags = 0)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < disk.size(); i += 2) {
        sum += static_cast<std::uint32_t>(
            static_cast<unsigned char>(disk[i]) << 8 |
            static_cast<unsigned char>(disk[i + 1]));
        sum = sum >> 1 | sum << 31;
    }
    Bytes h = pstring(name);
    h.resize(64, '\0');
    h += be32(disk.size()) + be32(tags) + be32(sum) + be32(0);
    h += bytes({disk.size() > 409600 ? 1 : 0, 0x22, 0x01, 0x00});
    return h + disk + Bytes(tags, '\0');
}

// One partition of a partitioned disk: its type, its name, its bytes.
struct Partition {
    std::string type;
    std::string name;
    Bytes bytes;
};

// A disk with an Apple partition map: the driver descriptor in block 0,
// the map's entries in blocks 1 on (its own entry first), then each
// partition, in blocks of block bytes (512, or 2048 as CD mastering tools
// write them); the driver descriptor gives ddr as the block size (0: the
// same).
inline Bytes
partitioned(const std::vector<Partition> &parts, std::uint32_t block = 512,
            std::uint32_t ddr = 0)
{
    std::uint32_t entries = static_cast<std::uint32_t>(parts.size()) + 1;
    std::uint32_t at = 1 + entries;
    std::vector<Bytes> map;
    auto entry = [&](const std::string &type, const std::string &name,
                     std::uint32_t start, std::uint32_t size) {
        Bytes e =
            Bytes("PM") + be16(0) + be32(entries) + be32(start) + be32(size);
        Bytes n = name, t = type;
        n.resize(32, '\0');
        t.resize(32, '\0');
        e += n + t + be32(0) + be32(size) + be32(0x37);
        e.resize(block, '\0');
        return e;
    };
    map.push_back(entry("Apple_partition_map", "Apple", 1, entries));
    Bytes body;
    for (const Partition &p : parts) {
        Bytes b = pad(p.bytes, block);
        std::uint32_t size = static_cast<std::uint32_t>(b.size() / block);
        map.push_back(entry(p.type, p.name, at, size));
        at += size;
        body += b;
    }
    Bytes ddrblock = Bytes("ER") + be16(ddr != 0 ? ddr : block) + be32(at);
    ddrblock.resize(block, '\0');
    Bytes disk = ddrblock;
    for (const Bytes &e : map)
        disk += e;
    return disk + body;
}

} // namespace fx

#endif
