// A helper of the Windows check (.ci/windows.sh), built for Windows only:
// it serves a file through a named pipe to a program that it starts, so
// that tovrik.exe meets a pipe as Windows makes one.
//
//     winpipe NAME FILE SPLIT COMMAND
//
// makes the pipe \\.\pipe\NAME, starts COMMAND (one command line) with
// this program's standard handles, writes the first SPLIT bytes of FILE
// into the pipe, waits three seconds, makes the empty file "late" in the
// current folder, writes the rest and closes the pipe, whose reader then
// meets its end. The exit status is COMMAND's, or 2 when something failed
// here.
#include <cstdio>
#include <cstdlib>
#include <windows.h>

// Largest file served.
constexpr DWORD kFileSize = 1 << 20;

static char data[kFileSize]; // the file (main)

// Write n bytes of p into h. Returns false when a write fails.
static bool
WriteAll(HANDLE h, const char *p, DWORD n)
{
    while (n > 0) {
        DWORD put;
        if (!WriteFile(h, p, n, &put, nullptr))
            return false;
        p += put;
        n -= put;
    }
    return true;
}

// Say what failed and give up.
static int
Fail(const char *what)
{
    std::fprintf(stderr, "winpipe: %s failed (%lu)\n", what, GetLastError());
    return 2;
}

int
main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: winpipe NAME FILE SPLIT COMMAND\n");
        return 2;
    }
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "\\\\.\\pipe\\%s", argv[1]);
    std::FILE *f = std::fopen(argv[2], "rb");
    if (f == nullptr)
        return Fail("opening the file");
    DWORD n = static_cast<DWORD>(std::fread(data, 1, sizeof data, f));
    std::fclose(f);
    DWORD split = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
    if (split > n)
        split = n;

    // Not inherited: the pipe ends when this program closes it.
    HANDLE pipe =
        CreateNamedPipeA(path, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                         1, kFileSize, kFileSize, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return Fail("CreateNamedPipe");
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, argv[4], nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &si, &pi))
        return Fail("CreateProcess");
    if (!ConnectNamedPipe(pipe, nullptr) &&
        GetLastError() != ERROR_PIPE_CONNECTED)
        return Fail("ConnectNamedPipe");
    if (!WriteAll(pipe, data, split))
        return Fail("writing the pipe");
    Sleep(3000);
    HANDLE late = CreateFileA("late", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (late == INVALID_HANDLE_VALUE)
        return Fail("making late");
    CloseHandle(late);
    if (!WriteAll(pipe, data + split, n - split))
        return Fail("writing the pipe");
    // Until the reader has read it all; closing then ends the pipe.
    FlushFileBuffers(pipe);
    CloseHandle(pipe);
    DWORD status = 2;
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &status);
    return static_cast<int>(status);
}
