// Compact Pro archives: the 8-byte header and the directory at the end
// of the file, checked whole by its CRC-32 before a member is given, and
// walked entry by entry. No module state.
#include "collections/collections.h"

#include <cstring>

// The header.
constexpr int kCptHeadSize = 8;
constexpr int kCptDirOffset = 4; // u32 where the directory lies

// The directory: a CRC-32 of what follows it, the entries below the root
// (folders and files, all told), a comment, then the entries.
constexpr int kCptDirHead = 7;
constexpr int kCptDirCrc = 0;     // u32
constexpr int kCptDirEntries = 4; // u16
constexpr int kCptDirComment = 6; // the comment's length

// An entry: a name's length byte (0x80: a folder) and the name, then a
// folder's count of entries below it, or a file's 45 bytes.
constexpr int kCptFolderBit = 0x80;
constexpr int kCptFolderSize = 2;
constexpr int kCptFileSize = 45;
constexpr int kCptForks = 1; // u32 offset of its stored forks
constexpr int kCptType = 5;  // type and creator codes
constexpr int kCptCreator = 9;
constexpr int kCptCrc = 23;        // u32 CRC-32 register after both forks
constexpr int kCptFlags = 27;      // u16: 1 encrypted, 2 and 4 LZH forks
constexpr int kCptRsrcLength = 29; // u32 the forks' lengths
constexpr int kCptDataLength = 33;
constexpr int kCptRsrcStored = 37; // u32 their stored lengths
constexpr int kCptDataStored = 41;
constexpr int kCptEncrypted = 1;
constexpr int kCptRsrcLzh = 2;
constexpr int kCptDataLzh = 4;
// Room for the longest entry, or for the longest comment.
constexpr int kCptEntryMost = 1 + 127 + kCptFileSize;
constexpr int kCptRoom = kCptEntryMost > 255 ? kCptEntryMost : 255;

static const char kWhyHead[] = "a directory outside the file";
static const char kWhyOverrun[] = "a directory that overruns the file";
static const char kWhyDirCrc[] = "a directory whose CRC is wrong";
static const char kWhyCounts[] = "a folder that counts more entries than "
                                 "hold it";
static const char kWhyPast[] = "a member whose forks lie outside the "
                               "archive";

// Read the entry at a->at into e (its length byte, its name, and what
// follows it), and take it as read. Returns the bytes of e, or 0 when it
// runs past the directory.
static int
CptEntry(Archive *a, unsigned char *e)
{
    if (!ArcRead(a, a->at, e, 1))
        return 0;
    int n = 1 + (e[0] & 0x7F) +
            ((e[0] & kCptFolderBit) != 0 ? kCptFolderSize : kCptFileSize);
    if (a->at + n > a->end || !ArcRead(a, a->at, e, n))
        return 0;
    a->at += n;
    return n;
}

// Whether a, whose first byte is 1, is a Compact Pro archive: a
// directory inside the file whose entries lie in it, with the CRC-32 of
// them right. kArcRead with the walk at the first entry; else kArcNone
// with the reason in a.
int
CptCheck(Archive *a)
{
    unsigned char h[kCptHeadSize];
    unsigned char d[kCptDirHead];
    if (!ArcRead(a, 0, h, kCptHeadSize))
        return kArcNone;
    std::int64_t dir = GetBE32(h + kCptDirOffset);
    if (dir < kCptHeadSize || !ArcRead(a, dir, d, kCptDirHead)) {
        a->reason = kWhyHead;
        return kArcNone;
    }
    std::uint32_t crc = Crc32(kCptCrcStart, d + kCptDirEntries, 3);
    unsigned char e[kCptRoom];
    int clen = d[kCptDirComment];
    if (!ArcRead(a, dir + kCptDirHead, e, clen)) {
        a->reason = kWhyOverrun;
        return kArcNone;
    }
    crc = Crc32(crc, e, std::size_t(clen));
    a->end = a->size;
    a->at = dir + kCptDirHead + clen;
    std::int64_t first = a->at;
    unsigned count = GetBE16(d + kCptDirEntries);
    for (unsigned i = 0; i < count; i++) {
        int n = CptEntry(a, e);
        if (n == 0) {
            a->reason = kWhyOverrun;
            return kArcNone;
        }
        crc = Crc32(crc, e, std::size_t(n));
    }
    if (crc != GetBE32(d + kCptDirCrc)) {
        a->reason = kWhyDirCrc;
        return kArcNone;
    }
    a->end = a->at;
    a->at = first;
    a->left = count;
    a->folder[0] = dir;
    return kArcRead;
}

// Give the next member of a Compact Pro archive (see ArchiveNext). A
// folder's count takes in every entry below it, so each level's count
// is what is left of it once the entries of its folders are taken off.
int
CptNext(Archive *a, Member *m)
{
    for (;;) {
        while (a->depth > 0 && a->inside[a->depth] == 0)
            ArcLeave(a);
        std::uint32_t *left = a->depth > 0 ? &a->inside[a->depth] : &a->left;
        if (*left == 0)
            return kMemberEnd;
        unsigned char e[kCptRoom];
        if (CptEntry(a, e) == 0) {
            a->reason = kWhyOverrun;
            return kMemberDamaged;
        }
        int len = e[0] & 0x7F;
        if (!ArcMember(a, m, e + 1, len))
            return kMemberDamaged;
        const unsigned char *f = e + 1 + len;
        (*left)--;
        if (e[0] & kCptFolderBit) {
            std::uint32_t n = GetBE16(f);
            if (n > *left) {
                a->reason = kWhyCounts;
                return kMemberDamaged;
            }
            *left -= n;
            if (!ArcEnter(a, e + 1, len))
                return kMemberDamaged;
            a->inside[a->depth] = n;
            return kMemberFolder;
        }
        std::memcpy(m->type, f + kCptType, 4);
        std::memcpy(m->creator, f + kCptCreator, 4);
        int flags = static_cast<int>(GetBE16(f + kCptFlags));
        std::int64_t at = GetBE32(f + kCptForks);
        ArcStore(&m->rsrc, at, GetBE32(f + kCptRsrcStored),
                 GetBE32(f + kCptRsrcLength),
                 flags & kCptRsrcLzh ? kCptLzh : kCptRle, 0);
        ArcStore(&m->data, at + m->rsrc.stored, GetBE32(f + kCptDataStored),
                 GetBE32(f + kCptDataLength),
                 flags & kCptDataLzh ? kCptLzh : kCptRle, 0);
        if (at < kCptHeadSize || m->data.at + m->data.stored > a->folder[0]) {
            a->reason = kWhyPast;
            return kMemberDamaged;
        }
        m->crc32 = GetBE32(f + kCptCrc);
        m->encrypted = (flags & kCptEncrypted) != 0;
        return kMemberFile;
    }
}
