// The walk of a folder named with -r: every regular file in it and below,
// in byte order of names, depth first, each tried as a file the walk found
// (thrash_found); the files beside a file that hold its forks are never
// taken as files of their own. Owns the names of the folders being walked
// and the path of the file being looked at.
#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "input/platform.h"

// Deepest folder walked below the one named; one deeper is passed over
// with a message.
constexpr int kFolderDepth = 32;
// The names held at once, of the folder being walked and of those it is
// in, and the bytes they take: the names of a folder beyond them are
// passed over with a message.
constexpr int kFolderNames = 16384;
constexpr int kFolderBytes = 1024 * 1024;

static char pool[kFolderBytes]; // the names, with their NULs (ReadNames)
static int used;                // bytes of pool taken (ReadNames, Walk)
static int names[kFolderNames]; // where each name lies in pool (ReadNames)
static int held;                // names taken (ReadNames, Walk)
static char path[kPathSize];    // the folder or file being looked at
                                // (Walk)
static int taken;               // files shown or listed (Walk)

// Tell, under path, the event e of a folder: what it is about or its
// reason. Returns kThrashRefused.
static int
TellFolder(int e, const char *what, int err)
{
    Happened h = {};
    Note(&h, e, what, err);
    Settle(&h, path, true);
    return kThrashRefused;
}

// Whether names a and b, at offsets in pool, are in byte order.
static bool
Before(int a, int b)
{
    return std::strcmp(pool + a, pool + b) < 0;
}

// Whether the n bytes at name are a name of the folder whose names are
// names[from..to), in byte order.
static bool
Present(const char *name, std::size_t n, int from, int to)
{
    while (from < to) {
        int mid = from + (to - from) / 2;
        const char *m = pool + names[mid];
        int c = std::strncmp(m, name, n);
        if (c == 0 && m[n] != '\0')
            c = 1;
        if (c == 0)
            return true;
        if (c < 0)
            from = mid + 1;
        else
            to = mid;
    }
    return false;
}

// Whether name ends with the suffix end, and is longer than it.
static bool
EndsWith(const char *name, std::size_t n, const char *end)
{
    std::size_t e = std::strlen(end);
    return n > e && std::memcmp(name + n - e, end, e) == 0;
}

// Whether name, in the folder whose names are names[from..to), holds the
// forks of another file (or of every file, for the folders of forks): an
// AppleDouble "._NAME" beside NAME, the folders "__MACOSX",
// ".AppleDouble", ".finf" and ".rsrc", "STEM.info" and "STEM.rsrc"
// beside "STEM.data", and "NAME.rsrc" beside NAME.
static bool
Beside(const char *name, int from, int to)
{
    std::size_t n = std::strlen(name);
    if (std::strcmp(name, "__MACOSX") == 0 ||
        std::strcmp(name, ".AppleDouble") == 0 ||
        std::strcmp(name, ".finf") == 0 || std::strcmp(name, ".rsrc") == 0)
        return true;
    if (n > 2 && name[0] == '.' && name[1] == '_' &&
        Present(name + 2, n - 2, from, to))
        return true;
    bool rsrc = EndsWith(name, n, ".rsrc");
    if (rsrc && Present(name, n - 5, from, to))
        return true;
    if (rsrc || EndsWith(name, n, ".info")) {
        char data[kPathSize];
        if (n + 1 > sizeof data)
            return false;
        std::memcpy(data, name, n - 5);
        std::memcpy(data + n - 5, ".data", 6);
        return Present(data, n, from, to);
    }
    return false;
}

// Read the names of the folder at path into pool, after those held, in
// byte order. Returns kThrashDone, kThrashRefused when the folder cannot
// be read (or not all of it, or not all its names fit: those read are
// walked), told under path.
static int
ReadNames()
{
    int err = 0;
    if (!SysFolderOpen(path, &err))
        return TellFolder(kEvCannotReadFolder, "", err);
    int first = held;
    bool full = false;
    const char *name;
    while ((name = SysFolderNext(&err)) != nullptr) {
        int n = static_cast<int>(std::strlen(name)) + 1;
        if (held == kFolderNames || used + n > kFolderBytes) {
            full = true;
            break;
        }
        std::memcpy(pool + used, name, static_cast<std::size_t>(n));
        names[held++] = used;
        used += n;
    }
    SysFolderClose();
    std::sort(names + first, names + held, Before);
    if (err != 0)
        return TellFolder(kEvCannotReadFolder, "", err);
    if (full)
        return TellFolder(kEvFolderLimit, "too many names in the folders "
                                          "walked (its last ones)", 0);
    return kThrashDone;
}

// Walk the folder at path, whose name takes len bytes, at depth below the
// one named: its files and folders in byte order of names, each folder
// walked where its name comes. A symbolic link is neither a file nor a folder here. Returns the
// last result that was not kThrashDone, or kThrashQuit.
static int
Walk(int len, int depth)
{
    int first = held, start = used;
    int status = ReadNames();
    int last = held;
    for (int i = first; i < last; i++) {
        const char *name = pool + names[i];
        if (Beside(name, first, last))
            continue;
        std::size_t n = std::strlen(name);
        bool slash = len > 0 && path[len - 1] == '/';
        if (len + !slash + n + 1 > sizeof path) {
            path[len] = '\0';
            status = TellFolder(kEvFolderLimit, "a name in it too long", 0);
            continue;
        }
        int at = len;
        if (!slash)
            path[at++] = '/';
        std::memcpy(path + at, name, n + 1);
        int result = kThrashDone;
        int kind = SysPathKind(path, false);
        if (kind == kPathFolder && depth + 1 >= kFolderDepth) {
            result = TellFolder(kEvFolderLimit, "folders nested too deep", 0);
        } else if (kind == kPathFolder) {
            result = Walk(at + static_cast<int>(n), depth + 1);
        } else if (kind == kPathFile) {
            bool shown = false;
            result = thrash_found(path, &shown);
            taken += shown;
        }
        if (result == kThrashQuit)
            return result;
        if (result != kThrashDone)
            status = result;
        path[len] = '\0';
    }
    held = first;
    used = start;
    return status;
}

// Walk the folder name and below, every item with its heading; say so
// when it holds no document.
int
thrash_folder(const char *name)
{
    std::size_t n = std::strlen(name);
    BeginArgument(name);
    if (n >= sizeof path) {
        Happened h = {};
        Note(&h, kEvFolderLimit, "its name too long");
        return Settle(&h, name, true);
    }
    std::memcpy(path, name, n + 1);
    DocumentsInFolder(true);
    taken = 0;
    held = 0;
    used = 0;
    int status = Walk(static_cast<int>(n), 0);
    DocumentsInFolder(false);
    if (status == kThrashQuit)
        return status;
    if (taken == 0 && status == kThrashDone && !listing) {
        Happened h = {};
        Note(&h, kEvNoFolderDocuments);
        Settle(&h, name, true);
    }
    return status;
}
