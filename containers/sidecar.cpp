// The forks that lie beside a file in files of their own: AppleDouble
// headers (macOS, a zip's __MACOSX folder, file servers), macsave's .info
// and .rsrc files, an emulator's .finf and .rsrc folders, unar's NAME.rsrc;
// and the data fork beside an AppleDouble header. Only fixed names are
// looked for, in the folders of the path named; nothing read from a file
// goes into a path. No module state.
#include "containers/containers.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// How many folders up a zip's __MACOSX folder is looked for.
constexpr int kMacosxLevels = 3;
// Bytes of an emulator's .finf file that must be there: the Finder info.
constexpr int kFinfSize = 16;
// Enough steps up for the folder that holds __MACOSX/ and one more.
constexpr char kUp[] = "../../../../";
static_assert(sizeof kUp - 1 == 3 * (kMacosxLevels + 1));

// Format a path into path (kPathSize bytes). Returns false when it does
// not fit.
__attribute__((format(printf, 2, 3))) static bool
MakePath(char *path, const char *fmt, ...)
{
    va_list ap;

    va_start(ap, fmt);
    int n = vsnprintf(path, kPathSize, fmt, ap);
    va_end(ap);
    return n >= 0 && n < kPathSize;
}

// The parts of a path as named: the folder (its first dirlen bytes, with
// the last slash) and the file's own name.
struct Named {
    const char *path;
    int dirlen;
    const char *base;
    char real[kPathSize]; // the folder's real path; "" until asked for
};

static void
SplitName(const char *name, Named *n)
{
    int dirlen = 0;
    for (int i = 0; name[i] != '\0'; i++)
        if (SysSeparator(static_cast<unsigned char>(name[i])))
            dirlen = i + 1;
    n->path = name;
    n->dirlen = dirlen;
    n->base = name + dirlen;
    n->real[0] = '\0';
}

// The folder's real path, with no separator at its end but for a root.
// Returns nullptr when it cannot be found.
static const char *
RealFolder(Named *n)
{
    if (n->real[0] == '\0') {
        char dir[kPathSize];
        if (!MakePath(dir, "%.*s.", n->dirlen, n->path) ||
            !SysRealPath(dir, n->real, sizeof n->real)) {
            n->real[0] = '\0';
            return nullptr;
        }
    }
    return n->real;
}

// The last k folder names of the real folder, as "a/b", or nullptr when
// it has fewer. A root ends in its separator and holds no folder name.
static const char *
LastFolders(const char *real, int k)
{
    const char *p = real + std::strlen(real);
    for (int i = 0; i < k; i++) {
        while (p > real && !SysSeparator(static_cast<unsigned char>(p[-1])))
            p--;
        if (p == real || *p == '\0')
            return nullptr;
        if (i < k - 1)
            p--;
    }
    return p;
}

// Results of OpenOn.
constexpr int kAbsent = 0;     // nothing of that name is there
constexpr int kOpened = 1;     // it is open on f->side
constexpr int kUnreadable = 2; // it is there but cannot be opened, or is
                               // no regular file: noted in f

// Open the file at path on f->side, if it is there. One that is there but
// cannot be read is noted in f, to be told, and the file taken as bare.
static int
OpenOn(const char *path, MacFile *f)
{
    int why = 0;
    int fd = SysOpenBeside(path, &why);
    if (fd >= 0) {
        Sopenfd(&f->side, fd);
        return kOpened;
    }
    if (why == ENOENT)
        return kAbsent;
    std::snprintf(f->beside, sizeof f->beside, "%s", path);
    f->unreadable = true;
    f->besideerr = why;
    return kUnreadable;
}

// Note that the sidecar at path, open on f->side, is damaged, or could not
// be read, and close it. The file is then taken as bare: no type, no
// resource fork.
static void
Ignore(const char *path, MacFile *f, char *type, Fork *rsrc, char *creator)
{
    f->besideerr = f->side.readerr;
    Sclose(&f->side);
    std::snprintf(f->beside, sizeof f->beside, "%s", path);
    type[0] = '\0';
    creator[0] = '\0';
    *rsrc = Fork{nullptr, 0, 0};
}

// Take the AppleDouble header at path, when there is one, for the type and
// the resource fork. Returns true when the file is there, sound or not.
static bool
TryAppleDouble(const char *path, MacFile *f, char *type, Fork *rsrc,
               char *creator)
{
    int got = OpenOn(path, f);
    if (got != kOpened)
        return got == kUnreadable;
    Fork unused;
    if (CheckASHeader(&f->side) != kAppleDouble ||
        !ReadASHeader(&f->side, type, &unused, rsrc, creator))
        Ignore(path, f, type, rsrc, creator);
    return true;
}

// Take the resource fork from the file at path, when there is one; it
// stays open on f->side.
static void
TryResourceFork(const char *path, MacFile *f, Fork *rsrc)
{
    if (OpenOn(path, f) == kOpened)
        *rsrc = Fork{&f->side, 0, kUnknownLength};
}

// macsave's fork files: STEM.info, a MacBinary header, and STEM.rsrc, the
// raw resource fork, beside STEM.data. Returns true when STEM.info is
// there.
static bool
TryMacsave(Named *n, MacFile *f, char *type, Fork *rsrc, char *creator)
{
    constexpr char kData[] = ".data";
    constexpr int kDataLength = sizeof kData - 1;
    char path[kPathSize];
    int stem = static_cast<int>(std::strlen(n->base)) - kDataLength;

    if (stem <= 0 || std::strcmp(n->base + stem, kData) != 0)
        return false;
    if (!MakePath(path, "%.*s%.*s.info", n->dirlen, n->path, stem, n->base))
        return false;
    int got = OpenOn(path, f);
    if (got != kOpened)
        return got == kUnreadable;
    int length = CheckMBHeader(&f->side, type);
    if (length < 0) {
        Ignore(path, f, type, rsrc, creator);
        return true;
    }
    MBCreator(&f->side, creator);
    Sclose(&f->side);
    NoType(type);
    if (MakePath(path, "%.*s%.*s.rsrc", n->dirlen, n->path, stem, n->base))
        TryResourceFork(path, f, rsrc);
    return true;
}

// An emulator's shared folder: .finf/NAME, the Finder info, and
// .rsrc/NAME, the raw resource fork. Returns true when .finf/NAME is
// there.
static bool
TryEmulator(Named *n, MacFile *f, char *type, Fork *rsrc, char *creator)
{
    char path[kPathSize];
    unsigned char info[kFinfSize];

    if (!MakePath(path, "%.*s.finf/%s", n->dirlen, n->path, n->base))
        return false;
    int got = OpenOn(path, f);
    if (got != kOpened)
        return got == kUnreadable;
    for (unsigned char &b : info)
        b = static_cast<unsigned char>(Sgetc(&f->side));
    if (Seof(&f->side)) {
        Ignore(path, f, type, rsrc, creator);
        return true;
    }
    Sclose(&f->side);
    FinderType(info, type);
    FinderType(info + 4, creator);
    if (MakePath(path, "%.*s.rsrc/%s", n->dirlen, n->path, n->base))
        TryResourceFork(path, f, rsrc);
    return true;
}

// Look beside the file called name for its type and resource fork, in
// this order: ._NAME; __MACOSX/._NAME in the folder or up to three folders
// up, below the same folders; .AppleDouble/NAME; STEM.info and STEM.rsrc
// for STEM.data; .finf/NAME and .rsrc/NAME; NAME.rsrc, a resource fork
// alone (unar). The first one there is taken. Sets type and creator (""
// when nothing names one) and rsrc (none without one), which may lie in
// f->side. One
// that is damaged or cannot be opened leaves both empty and is noted in f.
void
FindSidecar(const char *name, MacFile *f, char *type, Fork *rsrc, char *creator)
{
    Named n;
    char path[kPathSize];

    type[0] = '\0';
    creator[0] = '\0';
    *rsrc = Fork{nullptr, 0, 0};
    SplitName(name, &n);
    if (n.base[0] == '\0')
        return;
    if (MakePath(path, "%.*s._%s", n.dirlen, name, n.base) &&
        TryAppleDouble(path, f, type, rsrc, creator))
        return;
    if (MakePath(path, "%.*s__MACOSX/._%s", n.dirlen, name, n.base) &&
        TryAppleDouble(path, f, type, rsrc, creator))
        return;
    const char *real = RealFolder(&n);
    for (int k = 1; real != nullptr && k <= kMacosxLevels; k++) {
        const char *below = LastFolders(real, k);
        if (below == nullptr)
            break;
        if (MakePath(path, "%.*s%.*s__MACOSX/%s/._%s", n.dirlen, name, 3 * k,
                     kUp, below, n.base) &&
            TryAppleDouble(path, f, type, rsrc, creator))
            return;
    }
    if (MakePath(path, "%.*s.AppleDouble/%s", n.dirlen, name, n.base) &&
        TryAppleDouble(path, f, type, rsrc, creator))
        return;
    if (TryMacsave(&n, f, type, rsrc, creator) ||
        TryEmulator(&n, f, type, rsrc, creator))
        return;
    if (MakePath(path, "%s.rsrc", name))
        TryResourceFork(path, f, rsrc);
}

// Find the data fork of the AppleDouble header called name and open it on
// f->side: NAME beside ._NAME, or in the folders above __MACOSX/ for a
// header in it; NAME in the folder above .AppleDouble/NAME. Returns false
// when there is none, or when it cannot be opened (noted in f).
bool
OpenDataFork(const char *name, MacFile *f)
{
    Named n;
    char path[kPathSize];

    SplitName(name, &n);
    const char *real = RealFolder(&n);
    if (n.base[0] == '.' && n.base[1] == '_' && n.base[2] != '\0') {
        const char *own = n.base + 2;
        if (MakePath(path, "%.*s%s", n.dirlen, name, own)) {
            int got = OpenOn(path, f);
            if (got != kAbsent)
                return got == kOpened;
        }
        // Below __MACOSX/ the same folders, then the name, lie above it.
        for (int k = 1; real != nullptr && k <= kMacosxLevels + 1; k++) {
            const char *below = LastFolders(real, k);
            if (below == nullptr)
                break;
            constexpr char kMacosx[] = "__MACOSX";
            constexpr std::size_t kMacosxLength = sizeof kMacosx - 1;
            if (std::strncmp(below, kMacosx, kMacosxLength) != 0)
                continue;
            const char *rest = below + kMacosxLength;
            if (*rest != '\0' &&
                !SysSeparator(static_cast<unsigned char>(*rest)))
                continue;
            if (*rest != '\0')
                rest++;
            return MakePath(path, "%.*s%.*s%s%s%s", n.dirlen, name, 3 * k, kUp,
                            rest, *rest != '\0' ? "/" : "", own) &&
                   OpenOn(path, f) == kOpened;
        }
        return false;
    }
    constexpr char kServer[] = ".AppleDouble";
    const char *last = real != nullptr ? LastFolders(real, 1) : nullptr;
    return last != nullptr && std::strcmp(last, kServer) == 0 &&
           MakePath(path, "%.*s../%s", n.dirlen, name, n.base) &&
           OpenOn(path, f) == kOpened;
}
