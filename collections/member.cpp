// The members of an archive as files of a collection: each given by the
// walk as a file on a volume is, and its forks decoded into temporary
// files, checked against their CRCs before anything reads them. Owns the
// streams on those files, one pair for each nesting.
#include "collections/collections.h"

#include <cerrno>
#include <cstring>

static Stream memberdata[kMaxNesting]; // a member's data fork, decoded
                                       // (OpenMember)
static Stream memberrsrc[kMaxNesting]; // its resource fork (OpenMember)
static bool memberopen[kMaxNesting];   // the two are open (OpenMember)

static const char kWhyCrc[] = "CRC mismatch";

// Give the next file of the archive that img holds into f: folders are
// passed over, their names being in the paths of the files in them.
// Returns kNextFile, kNextEnd, or kNextDamaged with img->reason.
int
MemberNext(Image *img, VolumeFile *f)
{
    for (;;) {
        int r = ArchiveNext(&img->arc, &img->member);
        if (r == kMemberFolder)
            continue;
        if (r == kMemberEnd)
            return kNextEnd;
        if (r == kMemberDamaged) {
            img->reason = img->arc.reason;
            return kNextDamaged;
        }
        const Member &m = img->member;
        std::memcpy(f->path, m.path, std::size_t(m.pathlen) + 1);
        f->pathlen = m.pathlen;
        f->name = m.name;
        FinderType(m.type, f->type);
        FinderType(m.creator, f->creator);
        f->datalength = m.data.length;
        f->rsrclength = m.rsrc.length;
        f->id = 0;
        return kNextFile;
    }
}

// Decode the stored fork f of the archive img holds into the temporary
// file that becomes stream s, with crc the Compact Pro CRC register
// carried across the forks. Returns 0, or a kFork value with what img
// says of it.
static int
DecodeInto(Image *img, const StoredFork &f, std::uint32_t *crc, Stream *s)
{
    Sink k;
    const char *dir = "";
    if (!SinkTemporary(&k, &dir)) {
        img->tmpdir = dir;
        img->err = errno;
        return kForkNoTemporary;
    }
    Unpack u{};
    u.in = Fork{img->arc.file.s, img->arc.file.start + f.at, f.stored};
    u.length = f.length;
    u.method = f.method;
    u.crc16 = f.crc16;
    u.crc32 = *crc;
    u.out = &k;
    bool cpt = img->arc.kind == kArchiveCpt;
    int r = cpt ? UnpackCompactPro(&u) : UnpackStuffIt(&u);
    *crc = u.crc32;
    if (r == kUnpackOk && SinkStream(&k, s))
        return 0;
    SinkDrop(&k);
    if (r == kUnpackNotRead) {
        img->method = f.method;
        return kForkMethod;
    }
    if (r == kUnpackSinkFailed || r == kUnpackOk) {
        img->tmpdir = dir;
        img->err = k.err;
        return kForkNoTemporary;
    }
    img->reason = u.reason;
    return kForkDamaged;
}

// Make m the member of img that ImageNext gave last: its type, and its
// forks as streams on temporary files they were decoded into, each whole
// and checked. Returns false, with img->fault saying why (and nothing
// open), when they cannot be. The streams stay open until the next call
// of the same nesting.
bool
OpenMember(Image *img, MacFile *m, int nesting)
{
    if (memberopen[nesting]) {
        Sclose(&memberdata[nesting]);
        Sclose(&memberrsrc[nesting]);
        memberopen[nesting] = false;
    }
    const Member &e = img->member;
    img->fault = 0;
    if (e.encrypted) {
        img->fault = kForkEncrypted;
        return false;
    }
    std::uint32_t crc = kCptCrcStart;
    int r = DecodeInto(img, e.rsrc, &crc, &memberrsrc[nesting]);
    if (r != 0) {
        img->fault = r;
        return false;
    }
    r = DecodeInto(img, e.data, &crc, &memberdata[nesting]);
    if (r == 0 && img->arc.kind == kArchiveCpt && crc != e.crc32) {
        Sclose(&memberdata[nesting]);
        img->reason = kWhyCrc;
        r = kForkDamaged;
    }
    if (r != 0) {
        Sclose(&memberrsrc[nesting]);
        img->fault = r;
        return false;
    }
    memberopen[nesting] = true;
    FinderType(e.type, m->type);
    FinderType(e.creator, m->creator);
    m->data = Fork{&memberdata[nesting], 0, e.data.length};
    m->rsrc = e.rsrc.length > 0 ? Fork{&memberrsrc[nesting], 0, e.rsrc.length}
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
