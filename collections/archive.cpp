// What the archive kinds share: recognising an archive by its first
// bytes (and its type), the walk's dispatch on the kind, the paths of
// members and folders, and reads at offsets in the archive. No state.
#include "collections/collections.h"

#include <cstring>

static const char kWhyNoArchive[] = "no archive header";
static const char kWhyDeep[] = "folders nested too deep";
static const char kWhyNameLong[] = "a name longer than 255 bytes";
static const char kWhyNoName[] = "a member without a name";

// The first bytes of the archives of StuffIt X, another format, which is
// refused.
static const char kSitxMark[] = "StuffIt";

// Read the big-endian numbers at p.
std::uint32_t
GetBE32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
           std::uint32_t(p[2]) << 8 | p[3];
}

unsigned
GetBE16(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}

// Read n bytes at offset at of the archive into buf: false when they do
// not all lie in it, or reading fails. The stream is left after them.
bool
ArcRead(const Archive *a, std::int64_t at, void *buf, int n)
{
    if (at < 0 || n < 0 || (a->size >= 0 && at + n > a->size))
        return false;
    if (Sseek(a->file.s, a->file.start + at) != 0)
        return false;
    return Sread(a->file.s, buf, std::size_t(n)) == std::size_t(n);
}

// Note where one stored fork lies and how it is stored.
void
ArcStore(StoredFork *f, std::int64_t at, std::uint32_t stored,
         std::uint32_t length, int method, unsigned crc)
{
    f->at = at;
    f->stored = stored;
    f->length = length;
    f->method = method;
    f->crc16 = crc;
}

// Make m's path of the open folders and its name of len bytes. False,
// with the reason in a, for a name that is empty or too long.
bool
ArcMember(Archive *a, Member *m, const unsigned char *name, int len)
{
    if (len <= 0 || len > kArcNameMost) {
        a->reason = len <= 0 ? kWhyNoName : kWhyNameLong;
        return false;
    }
    std::memcpy(m->path, a->dir, std::size_t(a->dirsize));
    std::memcpy(m->path + a->dirsize, name, std::size_t(len));
    m->name = a->dirsize;
    m->pathlen = a->dirsize + len;
    m->path[m->pathlen] = '\0';
    return true;
}

// Open the folder whose entry has just been given (its name of len bytes,
// already checked by ArcMember): the entries that follow are inside it.
// False, with the reason in a, when folders would nest too deep.
bool
ArcEnter(Archive *a, const unsigned char *name, int len)
{
    if (a->depth >= kArcMaxDepth) {
        a->reason = kWhyDeep;
        return false;
    }
    a->dirlen[a->depth] = a->dirsize;
    a->depth++;
    std::memcpy(a->dir + a->dirsize, name, std::size_t(len));
    a->dirsize += len;
    a->dir[a->dirsize++] = ':';
    return true;
}

// Close the innermost open folder.
void
ArcLeave(Archive *a)
{
    a->depth--;
    a->dirsize = a->dirlen[a->depth];
}

// The name of an archive kind in messages.
const char *
ArchiveKindName(int kind)
{
    switch (kind) {
    case kArchiveSit5:
        return "StuffIt 5";
    case kArchiveCpt:
        return "Compact Pro";
    default:
        return "StuffIt";
    }
}

// The kind of archive that a file's type (four bytes, or nullptr) says
// it is, or 0.
static int
TypedKind(const unsigned char *type)
{
    if (type == nullptr)
        return 0;
    if (std::memcmp(type, "SIT!", 4) == 0 || std::memcmp(type, "SITD", 4) == 0)
        return kArchiveSit;
    if (std::memcmp(type, "SIT5", 4) == 0)
        return kArchiveSit5;
    if (std::memcmp(type, "PACT", 4) == 0)
        return kArchiveCpt;
    return 0;
}

// Whether data, a file's data fork, is an archive, and make a ready to
// walk it when it is: kArcRead. kArcRefused for StuffIt X and encrypted
// archives (a->refused names the kind); kArcDamaged (kind and reason in
// a) for a file whose type (or nullptr) names an archive that its data
// fork is not, else kArcNone. The creator is not looked at: a
// self-extracting archive is known by its data fork alone.
int
RecogniseArchive(const Fork &data, const unsigned char *type,
                 const unsigned char *creator, Archive *a)
{
    (void)creator;
    std::memset(a, 0, sizeof *a);
    a->file = data;
    a->reason = kWhyNoArchive;
    a->refused = "";
    a->size = data.length;
    if (data.s == nullptr)
        return kArcNone;
    if (a->size == kUnknownLength) {
        std::int64_t n = Ssize(data.s, false);
        a->size = n < 0 ? -1 : n < data.start ? 0 : n - data.start;
    }
    // The first bytes are read alone, so that input from a pipe that is
    // no archive is not read to its end; an archive's walk needs its size.
    unsigned char head[16];
    std::memset(head, 0, sizeof head);
    int got = 0;
    while (got < 16 && ArcRead(a, got, head + got, 1))
        got++;
    int kind = 0;
    if (got >= 8 && head[0] == 1)
        kind = kArchiveCpt;
    else if (got >= 14 && std::memcmp(head + 10, "rLau", 4) == 0)
        kind = kArchiveSit;
    else if (got >= 16 && std::memcmp(head, "StuffIt (c)1997-", 16) == 0)
        kind = kArchiveSit5;
    else if (got >= 8 && std::memcmp(head, kSitxMark, 7) == 0 &&
             (head[7] == '!' || head[7] == '?')) {
        a->refused = "StuffIt X";
        return kArcRefused;
    }
    if (kind != 0 && a->size < 0) {
        std::int64_t n = Ssize(data.s, true);
        a->size = n < data.start ? 0 : n - data.start;
    }
    a->kind = kind;
    int r = kArcNone;
    if (kind == kArchiveCpt)
        r = CptCheck(a);
    else if (kind == kArchiveSit)
        r = SitCheck(a);
    else if (kind == kArchiveSit5)
        r = Sit5Check(a);
    if (r != kArcNone)
        return r;
    int typed = TypedKind(type);
    if (typed == 0)
        return kArcNone;
    if (a->kind != typed)
        a->reason = kWhyNoArchive;
    a->kind = typed;
    return kArcDamaged;
}

// Give the next member of a: kMemberFile or kMemberFolder with m filled
// in, kMemberEnd after the last, kMemberDamaged (reason in a) when the
// walk cannot go on; after either, every call gives kMemberEnd.
int
ArchiveNext(Archive *a, Member *m)
{
    if (a->over)
        return kMemberEnd;
    std::memset(&m->data, 0, sizeof m->data);
    std::memset(&m->rsrc, 0, sizeof m->rsrc);
    std::memset(m->type, 0, sizeof m->type);
    std::memset(m->creator, 0, sizeof m->creator);
    m->crc32 = kCptCrcStart;
    m->encrypted = false;
    int r;
    switch (a->kind) {
    case kArchiveSit5:
        r = Sit5Next(a, m);
        break;
    case kArchiveCpt:
        r = CptNext(a, m);
        break;
    default:
        r = SitNext(a, m);
        break;
    }
    if (r == kMemberEnd || r == kMemberDamaged)
        a->over = true;
    return r;
}
