// Classic StuffIt archives (1.5 to 4.x): the 22-byte archive header and
// the 112-byte entries, folders opened and closed by entries of their
// own. No module state.
#include "collections/collections.h"

#include <cstring>

// The archive header.
constexpr int kSitHeadSize = 22;
constexpr int kSitHeadEntries = 4; // u16 entries at the root
constexpr int kSitHeadLength = 6;  // u32 bytes of the whole archive
constexpr int kSitHeadMark = 10;   // "rLau"

// An entry.
constexpr int kSitEntrySize = 112;
constexpr int kSitRsrcMethod = 0; // the resource fork's method
constexpr int kSitDataMethod = 1; // the data fork's method
constexpr int kSitNameLength = 2; // the name's length, then the name
constexpr int kSitNameMost = 63;  // the room the name has
constexpr int kSitType = 66;      // type and creator codes
constexpr int kSitCreator = 70;
constexpr int kSitRsrcLength = 84; // u32 lengths of the forks
constexpr int kSitDataLength = 88;
constexpr int kSitRsrcStored = 92; // u32 their stored lengths
constexpr int kSitDataStored = 96;
constexpr int kSitRsrcCrc = 100; // u16 their CRC-16s
constexpr int kSitDataCrc = 102;
constexpr int kSitEntryCrc = 110; // u16 CRC-16 of the bytes before it

// Method bytes that are no method: a folder begins, a folder ends; and
// the bit of a method byte that marks an encrypted fork.
constexpr int kSitFolderStart = 32;
constexpr int kSitFolderEnd = 33;
constexpr int kSitEncrypted = 16;

static const char kWhyCut[] = "the archive is cut short";
static const char kWhyEntryCrc[] = "an entry whose CRC is wrong";
static const char kWhyNameRoom[] = "a name longer than its entry";
static const char kWhyFewer[] = "fewer entries than its header counts";
static const char kWhyUnended[] = "a folder that does not end";
static const char kWhyStrayEnd[] = "a folder's end outside any folder";
static const char kWhyPast[] = "a member whose forks run past the archive";
static const char kWhyLength[] = "a length shorter than its header";

static const char *const kSitMagics[] = {"SIT!", "ST46", "ST50", "ST60", "ST65",
                                         "STin", "STi2", "STi3", "STi4"};

// Whether the 112 bytes at e are an entry whose CRC is right.
static bool
SitEntrySound(const unsigned char *e)
{
    return CrcArc(0, e, kSitEntryCrc) == GetBE16(e + kSitEntryCrc);
}

// Whether a, whose bytes 10 to 13 are "rLau", is a classic StuffIt
// archive: one of the magics at 0, and, when it counts any entry, a
// first entry whose CRC is right. kArcRead, with the walk set at the
// first entry; else kArcNone with the reason in a. The archive's length
// is not checked here: a file cut short is an archive whose walk says so.
int
SitCheck(Archive *a)
{
    unsigned char h[kSitHeadSize];
    if (!ArcRead(a, 0, h, kSitHeadSize))
        return kArcNone;
    bool magic = false;
    for (const char *m : kSitMagics)
        magic = magic || std::memcmp(h, m, 4) == 0;
    if (!magic || std::memcmp(h + kSitHeadMark, "rLau", 4) != 0)
        return kArcNone;
    a->left = GetBE16(h + kSitHeadEntries);
    a->end = GetBE32(h + kSitHeadLength);
    if (a->end < kSitHeadSize) {
        a->reason = kWhyLength;
        return kArcNone;
    }
    unsigned char e[kSitEntrySize];
    if (a->left > 0) {
        if (!ArcRead(a, kSitHeadSize, e, kSitEntrySize)) {
            a->reason = kWhyCut;
            return kArcNone;
        }
        if (!SitEntrySound(e)) {
            a->reason = kWhyEntryCrc;
            return kArcNone;
        }
    }
    a->at = kSitHeadSize;
    return kArcRead;
}

// Give the next member of a classic StuffIt archive (see ArchiveNext).
// The entries lie one after another, each followed by its stored
// resource fork and data fork; a folder is the entries between the one
// that opens it and the one that closes it. The walk ends when the root
// has had as many entries as the header counts.
int
SitNext(Archive *a, Member *m)
{
    for (;;) {
        if (a->depth == 0 && a->left == 0) {
            if (a->end <= a->size)
                return kMemberEnd;
            a->reason = kWhyCut;
            return kMemberDamaged;
        }
        if (a->at + kSitEntrySize > a->end) {
            a->reason = a->end > a->size ? kWhyCut
                        : a->depth > 0   ? kWhyUnended
                                         : kWhyFewer;
            return kMemberDamaged;
        }
        unsigned char e[kSitEntrySize];
        if (!ArcRead(a, a->at, e, kSitEntrySize)) {
            a->reason = kWhyCut;
            return kMemberDamaged;
        }
        if (!SitEntrySound(e)) {
            a->reason = kWhyEntryCrc;
            return kMemberDamaged;
        }
        int rm = e[kSitRsrcMethod];
        int dm = e[kSitDataMethod];
        if (rm == kSitFolderEnd || dm == kSitFolderEnd) {
            if (a->depth == 0) {
                a->reason = kWhyStrayEnd;
                return kMemberDamaged;
            }
            ArcLeave(a);
            a->at += kSitEntrySize;
            continue;
        }
        int len = e[kSitNameLength];
        if (len > kSitNameMost) {
            a->reason = kWhyNameRoom;
            return kMemberDamaged;
        }
        if (!ArcMember(a, m, e + kSitNameLength + 1, len))
            return kMemberDamaged;
        std::memcpy(m->type, e + kSitType, 4);
        std::memcpy(m->creator, e + kSitCreator, 4);
        if (a->depth == 0)
            a->left--;
        if (rm == kSitFolderStart || dm == kSitFolderStart) {
            if (!ArcEnter(a, e + kSitNameLength + 1, len))
                return kMemberDamaged;
            a->at += kSitEntrySize;
            return kMemberFolder;
        }
        std::int64_t rsrc = a->at + kSitEntrySize;
        std::int64_t data = rsrc + GetBE32(e + kSitRsrcStored);
        std::int64_t next = data + GetBE32(e + kSitDataStored);
        if (next > a->end) {
            a->reason = next > a->size ? kWhyCut : kWhyPast;
            return kMemberDamaged;
        }
        ArcStore(&m->rsrc, rsrc, GetBE32(e + kSitRsrcStored),
                 GetBE32(e + kSitRsrcLength), rm & ~kSitEncrypted,
                 GetBE16(e + kSitRsrcCrc));
        ArcStore(&m->data, data, GetBE32(e + kSitDataStored),
                 GetBE32(e + kSitDataLength), dm & ~kSitEncrypted,
                 GetBE16(e + kSitDataCrc));
        m->encrypted = ((rm | dm) & kSitEncrypted) != 0;
        a->at = next;
        return kMemberFile;
    }
}
