// StuffIt 5 archives: the header after the text that opens them, and the
// entries, each a header, a second block of Finder information and the
// stored forks, folders followed by their members. One buffer of module
// state: the entry header being read.
#include "collections/collections.h"

#include <cstring>

// The archive header.
constexpr int kSit5HeadSize = 100;
constexpr int kSit5Version = 82; // the byte 5
constexpr int kSit5Flags = 83;   // 0x80: encrypted
constexpr int kSit5Entries = 92; // u16 entries at the root
constexpr int kSit5First = 94;   // u32 offset of the first of them
constexpr int kSit5Encrypted = 0x80;

// An entry's header.
constexpr std::uint32_t kSit5Mark = 0xA5A5A5A5;
constexpr int kSit5Base = 34;        // the part common to files and folders
constexpr int kSit5EntryVersion = 4; // 1, or another
constexpr int kSit5HeaderSize = 6;   // u16 bytes of the header
constexpr int kSit5EntryFlags = 9;   // 0x40 folder, 0x20 encrypted
constexpr int kSit5Prev = 18;        // u32 offsets of the entries beside
constexpr int kSit5Next = 22;        // it, and of its folder's entry
constexpr int kSit5Parent = 26;
constexpr int kSit5NameLength = 30; // u16
constexpr int kSit5HeaderCrc = 32;  // u16 CRC-16 of the header, with
                                    // these two bytes zero
constexpr int kSit5DataLength = 34; // a file: u32 its data fork's length,
constexpr int kSit5DataStored = 38; // u32 stored length,
constexpr int kSit5DataCrc = 42;    // u16 CRC-16 (0 for method 15),
constexpr int kSit5DataMethod = 46; // its method,
constexpr int kSit5KeyLength = 47;  // the length of key data that
                                    // precedes the name
constexpr int kSit5FirstChild = 34; // a folder: u32 its first member,
                                    // 0xFFFFFFFF for an entry with none
constexpr int kSit5Children = 46;   // u16 members of the folder
constexpr int kSit5Name = 48;
constexpr int kSit5Folder = 0x40;
constexpr int kSit5EncryptedEntry = 0x20;
constexpr std::uint32_t kSit5None = 0xFFFFFFFF;

// The second block, after the header.
constexpr int kSit5HasRsrc = 0; // u16, bit 0: a resource fork
constexpr int kSit5Type = 4;    // type and creator codes
constexpr int kSit5Creator = 8;
constexpr int kSit5Block1 = 36;     // its bytes in entries of version 1
constexpr int kSit5Block = 32;      // in the others
constexpr int kSit5RsrcSize = 14;   // the resource fork's fields after it:
constexpr int kSit5RsrcLength = 0;  // u32 its length,
constexpr int kSit5RsrcStored = 4;  // u32 stored length,
constexpr int kSit5RsrcCrc = 8;     // u16 CRC-16,
constexpr int kSit5RsrcMethod = 12; // its method,
constexpr int kSit5RsrcKey = 13;    // the length of key data after them

static const char kWhyHead[] = "a header cut short";
static const char kWhyVersion[] = "a version other than 5";
static const char kWhyFirst[] = "a first entry outside the archive";
static const char kWhyCut[] = "an entry cut short";
static const char kWhyMark[] = "an entry without its mark";
static const char kWhySize[] = "an entry header of a wrong size";
static const char kWhyCrc[] = "an entry whose CRC is wrong";
static const char kWhyOutside[] = "an entry offset outside the archive";
static const char kWhyParent[] = "an entry outside the folder it lies in";
static const char kWhyPast[] = "a member whose forks run past the archive";

static unsigned char entry[65536 + kSit5Block1 +
                           kSit5RsrcSize]; // the entry
                                           // being read: Sit5Entry writes it

// Read the header of the entry at offset at of a, with the second block
// after it (and the resource fork's fields when it has them), into
// entry. Returns the header's size, or 0 with the reason in a.
static int
Sit5Entry(Archive *a, std::int64_t at)
{
    if (!ArcRead(a, at, entry, kSit5Base)) {
        a->reason = kWhyCut;
        return 0;
    }
    if (GetBE32(entry) != kSit5Mark) {
        a->reason = kWhyMark;
        return 0;
    }
    int size = static_cast<int>(GetBE16(entry + kSit5HeaderSize));
    if (size < kSit5Name) {
        a->reason = kWhySize;
        return 0;
    }
    if (!ArcRead(a, at, entry, size)) {
        a->reason = kWhyCut;
        return 0;
    }
    unsigned crc = GetBE16(entry + kSit5HeaderCrc);
    entry[kSit5HeaderCrc] = entry[kSit5HeaderCrc + 1] = 0;
    if (CrcArc(0, entry, std::size_t(size)) != crc) {
        a->reason = kWhyCrc;
        return 0;
    }
    return size;
}

// Whether an offset of an entry lies in the archive, or is none.
static bool
Sit5Offset(const Archive *a, std::uint32_t at)
{
    return at == 0 || at == kSit5None || at < a->size;
}

// Whether a begins as a StuffIt 5 archive (its first 16 bytes are known
// to be right): a sound header, and a first entry that is one. kArcRead,
// kArcRefused for an encrypted archive, else kArcNone with the reason.
int
Sit5Check(Archive *a)
{
    unsigned char h[kSit5HeadSize];
    if (!ArcRead(a, 0, h, kSit5HeadSize)) {
        a->reason = kWhyHead;
        return kArcNone;
    }
    if (h[kSit5Version] != 5) {
        a->reason = kWhyVersion;
        return kArcNone;
    }
    if (h[kSit5Flags] & kSit5Encrypted) {
        a->refused = "encrypted StuffIt 5";
        return kArcRefused;
    }
    a->left = GetBE16(h + kSit5Entries);
    a->at = GetBE32(h + kSit5First);
    a->end = a->size;
    if (a->at < kSit5HeadSize || a->at >= a->size) {
        a->reason = kWhyFirst;
        return kArcNone;
    }
    if (a->left > 0 && Sit5Entry(a, a->at) == 0)
        return kArcNone;
    return kArcRead;
}

// Give the next member of a StuffIt 5 archive (see ArchiveNext). The
// entries lie one after another, a folder's members right after it; the
// counts of the root and of each folder say where each ends. An entry
// that names itself a folder with no first member is no member.
int
Sit5Next(Archive *a, Member *m)
{
    for (;;) {
        while (a->depth > 0 && a->inside[a->depth] == 0)
            ArcLeave(a);
        if (a->depth == 0 && a->left == 0)
            return kMemberEnd;
        std::int64_t at = a->at;
        int size = Sit5Entry(a, at);
        if (size == 0)
            return kMemberDamaged;
        int version = entry[kSit5EntryVersion];
        int flags = entry[kSit5EntryFlags];
        std::uint32_t parent = GetBE32(entry + kSit5Parent);
        if (!Sit5Offset(a, GetBE32(entry + kSit5Prev)) ||
            !Sit5Offset(a, GetBE32(entry + kSit5Next)) ||
            !Sit5Offset(a, parent)) {
            a->reason = kWhyOutside;
            return kMemberDamaged;
        }
        if (parent != (a->depth > 0 ? a->folder[a->depth] : 0)) {
            a->reason = kWhyParent;
            return kMemberDamaged;
        }
        bool folder = (flags & kSit5Folder) != 0;
        int len = static_cast<int>(GetBE16(entry + kSit5NameLength));
        int name = kSit5Name + (folder ? 0 : entry[kSit5KeyLength]);
        if (name + len > size) {
            a->reason = kWhySize;
            return kMemberDamaged;
        }
        std::uint32_t first = GetBE32(entry + kSit5FirstChild);
        if (folder && first == kSit5None) {
            a->at = at + size;
            continue;
        }
        if (folder && (first <= at || first >= a->size)) {
            a->reason = kWhyOutside;
            return kMemberDamaged;
        }
        if (!ArcMember(a, m, entry + name, len))
            return kMemberDamaged;
        if (a->depth == 0)
            a->left--;
        else
            a->inside[a->depth]--;
        // The second block, and the resource fork's fields after it.
        unsigned char *b = entry + size;
        int block = version == 1 ? kSit5Block1 : kSit5Block;
        if (!ArcRead(a, at + size, b, block)) {
            a->reason = kWhyCut;
            return kMemberDamaged;
        }
        std::memcpy(m->type, b + kSit5Type, 4);
        std::memcpy(m->creator, b + kSit5Creator, 4);
        std::int64_t forks = at + size + block;
        unsigned char *r = b + block;
        bool hasrsrc = (GetBE16(b + kSit5HasRsrc) & 1) != 0;
        if (hasrsrc) {
            if (!ArcRead(a, forks, r, kSit5RsrcSize)) {
                a->reason = kWhyCut;
                return kMemberDamaged;
            }
            forks += kSit5RsrcSize + r[kSit5RsrcKey];
        }
        if (folder) {
            std::uint32_t n = GetBE16(entry + kSit5Children);
            if (!ArcEnter(a, entry + name, len))
                return kMemberDamaged;
            a->inside[a->depth] = n;
            a->folder[a->depth] = at;
            a->at = forks;
            return kMemberFolder;
        }
        if (hasrsrc)
            ArcStore(&m->rsrc, forks, GetBE32(r + kSit5RsrcStored),
                     GetBE32(r + kSit5RsrcLength), r[kSit5RsrcMethod],
                     GetBE16(r + kSit5RsrcCrc));
        else
            ArcStore(&m->rsrc, forks, 0, 0, 0, 0);
        ArcStore(&m->data, forks + m->rsrc.stored,
                 GetBE32(entry + kSit5DataStored),
                 GetBE32(entry + kSit5DataLength), entry[kSit5DataMethod],
                 GetBE16(entry + kSit5DataCrc));
        m->encrypted = (flags & kSit5EncryptedEntry) != 0;
        std::int64_t next = m->data.at + m->data.stored;
        if (next > a->size) {
            a->reason = kWhyPast;
            return kMemberDamaged;
        }
        a->at = next;
        return kMemberFile;
    }
}
