// The calls into the system that differ between POSIX and Windows: files
// and descriptors, the temporary file, the console, the interrupt and the
// standard descriptors. The build compiles one of platform_posix.cpp and
// platform_windows.cpp; nothing else in the tree asks which system it is on.
#ifndef TOVRIK_PLATFORM_H
#define TOVRIK_PLATFORM_H

#include <cstddef>
#include <cstdint>

// A file's identity: on POSIX its device and inode numbers, on Windows its
// volume serial number and file index.
struct FileId {
    std::uint64_t dev; // device number, or volume serial number
    std::uint64_t ino; // inode number, or file index
    bool known;        // false: the file could not be examined
};

// Open the file called name for reading, as bytes. Returns its descriptor
// with its identity in *id and in *seekable whether it can seek (a regular
// file, or anything else that can); -1 when it cannot be opened or is a
// folder.
int SysOpen(const char *name, FileId *id, bool *seekable);

// The reason SysOpenBeside gives for a file that is there but is neither a
// regular file nor a folder (a FIFO, a device, a socket), which no errno
// value says.
constexpr int kNotRegularFile = -1;

// Open the file at path read-only without waiting, so that a FIFO or a
// device of that name neither blocks nor is read. Returns a descriptor
// when it is a regular file. Else -1, with *why ENOENT when nothing of
// that name can be there (no such file, a file where a folder should be,
// a name too long), or what stops it from being read: an errno value
// (EISDIR for a folder), or kNotRegularFile.
int SysOpenBeside(const char *path, int *why);

// Open an anonymous temporary file, one that is gone once it is closed,
// also after an interrupt, and set *dir to the folder it is in. Returns
// its descriptor, open for reading and writing; or -1 with errno set and
// *dir the folder where it was last tried.
int SysOpenAnonymous(const char **dir);

// Read up to n bytes. Returns the count, 0 at the end of the file, or -1
// with errno set. An interrupted read is made again.
std::ptrdiff_t SysRead(int fd, void *p, std::size_t n);
// Read up to n bytes at offset at, leaving the descriptor's offset where
// it was. Returns the count, 0 at the end of the file, or -1 with errno
// set.
std::ptrdiff_t SysReadAt(int fd, void *p, std::size_t n, std::int64_t at);

// Write up to n bytes at the descriptor's offset. Returns the count, or -1
// with errno set (EINTR when a signal cut the write short).
std::ptrdiff_t SysWrite(int fd, const void *p, std::size_t n);

// Write n bytes at offset at, leaving the descriptor's offset where it
// was. Returns how many were written: all n unless a write failed, with
// errno saying why.
std::size_t SysWriteAt(int fd, const void *p, std::size_t n, std::int64_t at);

// Move the descriptor's offset to offset, from the start of the file.
// Returns false, with errno set, when the system refuses.
bool SysSeek(int fd, std::int64_t offset);

void SysClose(int fd);

// The size in bytes of the file open on fd; -1 when it has none that can
// be told (a pipe, a terminal) or it cannot be examined.
std::int64_t SysSize(int fd);

// Whether a read from fd, a pipe, would return at once, with data or at
// its end. False where that cannot be told: the read may wait.
bool SysReady(int fd);

// The identity of the file open on fd; not known when it cannot be had.
FileId SysFileId(int fd);

// Whether fd is open on a regular file (on Windows, a file on disk).
bool SysRegularFile(int fd);

// The absolute path of path, without "." and ".." and with no separator
// at its end but for a root, into real (size bytes). Returns false when it
// cannot be found or does not fit.
bool SysRealPath(const char *path, char *real, std::size_t size);

// Whether c separates the folders of a path.
bool SysSeparator(int c);

// Whether fd is a terminal (a console on Windows).
bool SysTerminal(int fd);

// Make sure descriptors 0, 1 and 2 are open, so that no file tovrik opens
// can take their place, and that all three pass bytes unchanged.
void SysHoldStandard();

// Call handler at the user's break key, unless the interrupt was being
// ignored when tovrik started. The handler may run at any moment (on
// Windows on a thread of its own): it may only write and end the program.
void SysCatchInterrupt(void (*handler)());

// Let a write that passes the file-size limit fail with EFBIG rather than
// end the program.
void SysIgnoreFileSizeLimit();

// What a path is, as SysPathKind tells it.
constexpr int kPathMissing = 0; // nothing of that name, or it cannot be
                                // examined
constexpr int kPathFile = 1;    // a regular file
constexpr int kPathFolder = 2;  // a folder
constexpr int kPathOther = 3;   // anything else: a device, a FIFO, and
                                // with follow unset a symbolic link

// What path is; a symbolic link is followed only when follow is set.
int SysPathKind(const char *path, bool follow);

// Begin reading the names in the folder at path; one folder is read at a
// time. Returns false with *err an errno value when it cannot be read.
bool SysFolderOpen(const char *path, int *err);

// The next name in the folder being read, in the system's order, without
// "." and ".."; nullptr at its end or when a read fails (*err says which:
// 0 at the end). The name stays until the next call.
const char *SysFolderNext(int *err);

// End the reading of the folder.
void SysFolderClose();

// The name to show for the program that argv0 started.
const char *SysProgramName(const char *argv0);

#endif
