// The forks that lie beside a file in files of their own: AppleDouble
// headers (macOS, a zip's __MACOSX folder, file servers), macsave's .info
// and .rsrc files, an emulator's .finf and .rsrc folders; and the data fork
// beside an AppleDouble header. Only fixed names are looked for, in the
// folders of the path named; nothing read from a file goes into a path.
// No module state.
#include "containers/containers.h"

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

// Open the file at path on side. Returns false when there is no regular
// file there.
static bool
OpenOn(const char *path, Stream *side)
{
    int fd = SysOpenBeside(path);
    if (fd < 0)
        return false;
    Sopenfd(side, fd);
    return true;
}

// Say that the sidecar at path is damaged, or could not be read. The
// readers leave the type empty when they fail, so the file is then taken
// as bare.
static void
Ignore(const char *path, Stream *side, MacFile *f)
{
    f->sideerr = side->readerr;
    Sclose(side);
    std::snprintf(f->ignored, sizeof f->ignored, "%s", path);
}

// Take the AppleDouble header at path, when there is one, for the type and
// the resource fork. Returns true when the file is there, sound or not.
static bool
TryAppleDouble(const char *path, Stream *side, MacFile *f)
{
    if (!OpenOn(path, side))
        return false;
    Fork unused;
    if (CheckASHeader(side) != kAppleDouble ||
        !ReadASHeader(side, f->type, &unused, &f->rsrc))
        Ignore(path, side, f);
    return true;
}

// Take the resource fork from the file at path, when there is one; it
// stays open on side.
static void
TryResourceFork(const char *path, Stream *side, MacFile *f)
{
    if (OpenOn(path, side))
        f->rsrc = Fork{side, 0, kUnknownLength};
}

// macsave's fork files: STEM.info, a MacBinary header, and STEM.rsrc, the
// raw resource fork, beside STEM.data. Returns true when STEM.info is
// there.
static bool
TryMacsave(Named *n, Stream *side, MacFile *f)
{
    constexpr char kData[] = ".data";
    constexpr int kDataLength = sizeof kData - 1;
    char path[kPathSize];
    int stem = static_cast<int>(std::strlen(n->base)) - kDataLength;

    if (stem <= 0 || std::strcmp(n->base + stem, kData) != 0)
        return false;
    if (!MakePath(path, "%.*s%.*s.info", n->dirlen, n->path, stem, n->base) ||
        !OpenOn(path, side))
        return false;
    int length = CheckMBHeader(side, f->type);
    Sclose(side);
    if (length < 0) {
        Ignore(path, side, f);
        return true;
    }
    if (MakePath(path, "%.*s%.*s.rsrc", n->dirlen, n->path, stem, n->base))
        TryResourceFork(path, side, f);
    return true;
}

// An emulator's shared folder: .finf/NAME, the Finder info, and
// .rsrc/NAME, the raw resource fork. Returns true when .finf/NAME is
// there.
static bool
TryEmulator(Named *n, Stream *side, MacFile *f)
{
    char path[kPathSize];
    unsigned char info[kFinfSize];

    if (!MakePath(path, "%.*s.finf/%s", n->dirlen, n->path, n->base) ||
        !OpenOn(path, side))
        return false;
    for (unsigned char &b : info)
        b = static_cast<unsigned char>(Sgetc(side));
    bool cut = Seof(side);
    Sclose(side);
    if (cut) {
        Ignore(path, side, f);
        return true;
    }
    FinderType(info, f->type);
    if (MakePath(path, "%.*s.rsrc/%s", n->dirlen, n->path, n->base))
        TryResourceFork(path, side, f);
    return true;
}

// Look beside the file called name for its type and resource fork, in
// this order: ._NAME; __MACOSX/._NAME in the folder or up to three folders
// up, below the same folders; .AppleDouble/NAME; STEM.info and STEM.rsrc
// for STEM.data; .finf/NAME and .rsrc/NAME. The first one there is taken.
// Fills in f->type and f->rsrc, which may lie in side; a damaged one
// leaves the type empty, with its path in f->ignored.
void
FindSidecar(const char *name, Stream *side, MacFile *f)
{
    Named n;
    char path[kPathSize];

    SplitName(name, &n);
    if (n.base[0] == '\0')
        return;
    if (MakePath(path, "%.*s._%s", n.dirlen, name, n.base) &&
        TryAppleDouble(path, side, f))
        return;
    if (MakePath(path, "%.*s__MACOSX/._%s", n.dirlen, name, n.base) &&
        TryAppleDouble(path, side, f))
        return;
    const char *real = RealFolder(&n);
    for (int k = 1; real != nullptr && k <= kMacosxLevels; k++) {
        const char *below = LastFolders(real, k);
        if (below == nullptr)
            break;
        if (MakePath(path, "%.*s%.*s__MACOSX/%s/._%s", n.dirlen, name, 3 * k,
                     kUp, below, n.base) &&
            TryAppleDouble(path, side, f))
            return;
    }
    if (MakePath(path, "%.*s.AppleDouble/%s", n.dirlen, name, n.base) &&
        TryAppleDouble(path, side, f))
        return;
    if (TryMacsave(&n, side, f))
        return;
    TryEmulator(&n, side, f);
}

// Find the data fork of the AppleDouble header called name and open it on
// side: NAME beside ._NAME, or in the folders above __MACOSX/ for a header
// in it; NAME in the folder above .AppleDouble/NAME. Returns false when
// there is none.
bool
OpenDataFork(const char *name, Stream *side)
{
    Named n;
    char path[kPathSize];

    SplitName(name, &n);
    const char *real = RealFolder(&n);
    if (n.base[0] == '.' && n.base[1] == '_' && n.base[2] != '\0') {
        const char *own = n.base + 2;
        if (MakePath(path, "%.*s%s", n.dirlen, name, own) && OpenOn(path, side))
            return true;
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
                   OpenOn(path, side);
        }
        return false;
    }
    constexpr char kServer[] = ".AppleDouble";
    const char *last = real != nullptr ? LastFolders(real, 1) : nullptr;
    return last != nullptr && std::strcmp(last, kServer) == 0 &&
           MakePath(path, "%.*s../%s", n.dirlen, name, n.base) &&
           OpenOn(path, side);
}
