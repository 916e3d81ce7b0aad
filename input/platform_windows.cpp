// The system calls of Windows behind the platform interface: each function
// does what input/platform.h says of it, and a comment here says only how.
// Descriptors are the C library's, over handles that are read and written
// with the Win32 calls, so that no byte is translated. Owns the handler
// that the console calls at Ctrl-C and Ctrl-Break.
#include "input/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The C library expands "*" and "?" in the arguments, as the shells of
// Windows leave that to the program: "tovrik *.bin" works in cmd.exe and
// PowerShell alike. Neither character can be part of a file name there.
extern "C" {
int _dowildcard = -1;
}

static void (*interrupt)(); // called at Ctrl-C (SysCatchInterrupt)

// Longest program name that SysProgramName gives, with its NUL.
constexpr int kProgramNameSize = MAX_PATH;

// The handle under descriptor fd; INVALID_HANDLE_VALUE when it has none.
static HANDLE
HandleOf(int fd)
{
    intptr_t h = _get_osfhandle(fd);
    return h == -1 || h == -2 ? INVALID_HANDLE_VALUE
                              : reinterpret_cast<HANDLE>(h);
}

// The errno value closest to the Win32 error e, for the messages that
// name the reason.
static int
ErrnoOf(DWORD e)
{
    switch (e) {
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

// A descriptor over handle h, which it then owns; -1, with h closed, when
// the C library has no room for one.
static int
DescriptorOf(HANDLE h, int flags)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0)
        CloseHandle(h);
    return fd;
}

// Open path for reading, letting others read, write and delete it
// meanwhile, as a POSIX system would. A folder cannot be opened so.
static HANDLE
OpenForReading(const char *path)
{
    return CreateFileA(path, GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The identity of the file under h. Only files on disk have one: pipes
// and devices would all look alike.
static FileId
IdOf(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;

    if (GetFileType(h) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(h, &info))
        return FileId{0, 0, false};
    return FileId{info.dwVolumeSerialNumber,
                  std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow,
                  true};
}

// The name comes in the code page that the arguments came in, which is
// the one CreateFileA reads it in. Only a file on disk can seek: a pipe,
// the console and other devices are spooled.
int
SysOpen(const char *name, FileId *id, bool *seekable)
{
    HANDLE h = OpenForReading(name);

    if (h == INVALID_HANDLE_VALUE)
        return -1;
    *seekable = GetFileType(h) == FILE_TYPE_DISK;
    *id = IdOf(h);
    return DescriptorOf(h, _O_RDONLY);
}

// Opening a file waits for nothing on Windows; only a file on disk is
// taken. A folder cannot be opened as a file: it is told by its
// attributes.
int
SysOpenBeside(const char *path, int *why)
{
    HANDLE h = OpenForReading(path);

    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            *why = EISDIR;
        else if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ||
                 e == ERROR_INVALID_NAME || e == ERROR_BAD_PATHNAME ||
                 e == ERROR_FILENAME_EXCED_RANGE || e == ERROR_DIRECTORY)
            *why = ENOENT;
        else if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION)
            *why = EACCES;
        else
            *why = ErrnoOf(e);
        return -1;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        *why = kNotRegularFile;
        return -1;
    }
    int fd = DescriptorOf(h, _O_RDONLY);
    if (fd < 0)
        *why = EMFILE;
    return fd;
}

// A new file in the folder for temporary files (%TMP%, %TEMP%), that the
// system deletes once its handle is closed, however the program ends.
int
SysOpenAnonymous(const char **dir)
{
    // Tries at a name that another process took meanwhile.
    constexpr unsigned kTries = 100;
    static char tmp[MAX_PATH + 1];
    char path[MAX_PATH + 64];

    *dir = tmp;
    DWORD n = GetTempPathA(sizeof tmp, tmp);
    if (n == 0 || n >= sizeof tmp) {
        tmp[0] = '\0';
        errno = ENOENT;
        return -1;
    }
    for (unsigned i = 0; i < kTries; i++) {
        int len = std::snprintf(path, sizeof path, "%stovrik-%lu-%u.tmp", tmp,
                                GetCurrentProcessId(), i);
        if (len < 0 || len >= static_cast<int>(sizeof path)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        HANDLE h = CreateFileA(
            path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            int fd = DescriptorOf(h, _O_RDWR);
            if (fd < 0)
                errno = EMFILE;
            return fd;
        }
        DWORD e = GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) {
            errno = e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND
                        ? ENOENT
                    : e == ERROR_ACCESS_DENIED ? EACCES
                                               : ErrnoOf(e);
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// The end of a pipe comes as an error, a broken pipe. A console read that
// Ctrl-C cut short is made again, as a POSIX read that a signal cut short
// is: meanwhile the handler ends the program on its own thread.
std::ptrdiff_t
SysRead(int fd, void *p, std::size_t n)
{
    HANDLE h = HandleOf(fd);
    DWORD got;

    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        if (ReadFile(h, p, static_cast<DWORD>(n), &got, nullptr))
            return static_cast<std::ptrdiff_t>(got);
        DWORD e = GetLastError();
        if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF)
            return 0;
        if (e != ERROR_OPERATION_ABORTED) {
            errno = ErrnoOf(e);
            return -1;
        }
    }
}

// The file pointer is put back after the read, as SysWriteAt puts it back.
std::ptrdiff_t
SysReadAt(int fd, void *p, std::size_t n, std::int64_t at)
{
    HANDLE h = HandleOf(fd);
    LARGE_INTEGER zero = {}, here, to;

    to.QuadPart = at;
    if (h == INVALID_HANDLE_VALUE ||
        !SetFilePointerEx(h, zero, &here, FILE_CURRENT) ||
        !SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) {
        errno = h == INVALID_HANDLE_VALUE ? EBADF : ErrnoOf(GetLastError());
        return -1;
    }
    std::ptrdiff_t got = SysRead(fd, p, n);
    int saved = errno;
    SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
    errno = saved;
    return got;
}

std::ptrdiff_t
SysWrite(int fd, const void *p, std::size_t n)
{
    HANDLE h = HandleOf(fd);
    DWORD put;

    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (!WriteFile(h, p, static_cast<DWORD>(n), &put, nullptr)) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    return static_cast<std::ptrdiff_t>(put);
}

// Windows has no pwrite: the handle's offset is moved for the writes and
// put back after them.
std::size_t
SysWriteAt(int fd, const void *p, std::size_t n, std::int64_t at)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    HANDLE h = HandleOf(fd);
    LARGE_INTEGER zero = {}, here, to;
    std::size_t done = 0;

    to.QuadPart = at;
    if (h == INVALID_HANDLE_VALUE ||
        !SetFilePointerEx(h, zero, &here, FILE_CURRENT) ||
        !SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) {
        errno = h == INVALID_HANDLE_VALUE ? EBADF : ErrnoOf(GetLastError());
        return 0;
    }
    while (done < n) {
        DWORD put;
        if (!WriteFile(h, b + done, static_cast<DWORD>(n - done), &put,
                       nullptr)) {
            errno = ErrnoOf(GetLastError());
            break;
        }
        if (put == 0) {
            errno = ENOSPC;
            break;
        }
        done += put;
    }
    int saved = errno;
    SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
    errno = saved;
    return done;
}

bool
SysSeek(int fd, std::int64_t offset)
{
    HANDLE h = HandleOf(fd);
    LARGE_INTEGER to;

    to.QuadPart = offset;
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) {
        errno = ErrnoOf(GetLastError());
        return false;
    }
    return true;
}

void
SysClose(int fd)
{
    _close(fd);
}

// Only a file on a disk has a size; a pipe or the console has none.
std::int64_t
SysSize(int fd)
{
    HANDLE h = HandleOf(fd);
    LARGE_INTEGER size;

    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK ||
        GetFileSizeEx(h, &size) == 0)
        return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

// A pipe says how much it holds; its writer gone, the read returns at
// once. Of anything else (the console, a pipe that cannot be asked) it
// cannot be told.
bool
SysReady(int fd)
{
    HANDLE h = HandleOf(fd);
    DWORD avail = 0;

    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_PIPE)
        return false;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE;
    return avail > 0;
}

FileId
SysFileId(int fd)
{
    HANDLE h = HandleOf(fd);

    if (h == INVALID_HANDLE_VALUE)
        return FileId{0, 0, false};
    return IdOf(h);
}

bool
SysRegularFile(int fd)
{
    HANDLE h = HandleOf(fd);

    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
}

// The full path, with "." and ".." taken out; links are not followed,
// which the search beside a file does not need.
bool
SysRealPath(const char *path, char *real, std::size_t size)
{
    char full[MAX_PATH];

    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full || n >= size)
        return false;
    // "C:\x\." gives "C:\x\" on some systems: no separator at the end but
    // for a root.
    if (n > 3 && SysSeparator(full[n - 1]))
        full[--n] = '\0';
    std::memcpy(real, full, n + 1);
    return true;
}

bool
SysSeparator(int c)
{
    return c == '/' || c == '\\';
}

bool
SysTerminal(int fd)
{
    HANDLE h = HandleOf(fd);
    DWORD mode;

    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The C library keeps descriptors 0, 1 and 2 for the standard handles
// even when one is missing, so no file can take their place; reading or
// writing a missing one fails with EBADF, as reading or writing the
// stand-in that the POSIX side opens does. All three are put in binary
// mode, so that the C library's standard error passes every byte as it is
// (LF line ends).
void
SysHoldStandard()
{
    for (int fd = 0; fd < 3; fd++)
        _setmode(fd, _O_BINARY);
    // The C library buffers standard error when it is no console, which
    // would put the messages after the text they follow.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// The console calls this on a thread of its own. Closing the console,
// logging off and shutting down are left to the system.
static BOOL WINAPI
OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    interrupt();
    return TRUE;
}

// A program started with Ctrl-C ignored (as "start /b" does) inherits
// that, and the console then does not call the handler at Ctrl-C.
void
SysCatchInterrupt(void (*handler)())
{
    interrupt = handler;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Windows has no file-size limit that sends a signal.
void
SysIgnoreFileSizeLimit()
{
}

// The last part of argv0 without its ".exe": PowerShell and the Explorer
// start a program by its full path, cmd.exe by what was typed, and the
// program is "tovrik" in each.
const char *
SysProgramName(const char *argv0)
{
    static char name[kProgramNameSize];
    const char *base = argv0;

    for (const char *p = argv0; *p != '\0'; p++)
        if (SysSeparator(static_cast<unsigned char>(*p)) || *p == ':')
            base = p + 1;
    int n = static_cast<int>(std::strlen(base));
    if (n > 4 && _stricmp(base + n - 4, ".exe") == 0)
        n -= 4;
    std::snprintf(name, sizeof name, "%.*s", n, base);
    return name;
}

static HANDLE finder = INVALID_HANDLE_VALUE; // the folder being read
static WIN32_FIND_DATAA found;  // its entry to give next (SysFolderNext)
static bool pending;            // found holds an entry not yet given

// What path is, by its attributes: a reparse point (a symbolic link or a
// junction) is something else unless follow is set.
int
SysPathKind(const char *path, bool follow)
{
    DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES)
        return kPathMissing;
    if (!follow && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return kPathOther;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return kPathFolder;
    return (a & FILE_ATTRIBUTE_DEVICE) != 0 ? kPathOther : kPathFile;
}

// Begin reading the folder at path with FindFirstFileA on "path\\*".
bool
SysFolderOpen(const char *path, int *err)
{
    char pattern[MAX_PATH + 8];
    int n = std::snprintf(pattern, sizeof pattern, "%s\\*", path);
    if (n < 0 || n >= static_cast<int>(sizeof pattern)) {
        *err = ENAMETOOLONG;
        return false;
    }
    finder = FindFirstFileA(pattern, &found);
    if (finder == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        pending = false;
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES) {
            *err = 0; // a folder with no entry at all
            return true;
        }
        *err = ErrnoOf(e);
        return false;
    }
    pending = true;
    *err = 0;
    return true;
}

// The next name FindNextFileA gives, "." and ".." passed over.
const char *
SysFolderNext(int *err)
{
    for (;;) {
        if (!pending) {
            if (finder == INVALID_HANDLE_VALUE ||
                !FindNextFileA(finder, &found)) {
                DWORD e = finder == INVALID_HANDLE_VALUE ? ERROR_NO_MORE_FILES
                                                         : GetLastError();
                *err = e == ERROR_NO_MORE_FILES ? 0 : ErrnoOf(e);
                return nullptr;
            }
        }
        pending = false;
        const char *n = found.cFileName;
        if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) {
            *err = 0;
            return n;
        }
    }
}

// End the reading with FindClose.
void
SysFolderClose()
{
    if (finder != INVALID_HANDLE_VALUE)
        FindClose(finder);
    finder = INVALID_HANDLE_VALUE;
    pending = false;
}
