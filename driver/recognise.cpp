// Opening one file, recognising a MacBinary header and its type, and
// handing the file to its decoder. No module state.
#include "driver/driver.h"

#include <cstring>

#include "decoders/decoders.h"
#include "output/output.h"

// MacBinary header offsets that the check reads.
constexpr std::int64_t kMbOldVersion = 0; // must be 0
constexpr std::int64_t kMbFileType = 65;  // four characters
constexpr std::int64_t kMbZeroFill = 74;  // must be 0
constexpr std::int64_t kMbDataLength = 83; // 32 bits; first byte must be 0
constexpr std::int64_t kMbDataFork = 128; // first byte of the data fork

// Decide whether the stream, just opened, starts with a MacBinary header.
// Returns the data-fork length with the stream at offset 128 and the type
// code in type; or -1 with the stream at offset 0 and type empty.
// Deliberate: the third zero test is on byte 83, the high byte of the
// length, not on byte 82, so a data fork of 16 MiB or more is never taken
// for MacBinary. A file of 84 to 86 bytes can pass the tests and then give
// the negative length that Getl forms at the end of the file.
int
CheckMBHeader(Stream *s, char *type)
{
    type[0] = '\0';
    if (Sgetc(s) != 0)
        goto fail;
    if (Sseek(s, kMbZeroFill) != 0 || Sgetc(s) != 0)
        goto fail;
    if (Sseek(s, kMbDataLength) != 0 || Sgetc(s) != 0)
        goto fail;
    if (Sseek(s, kMbDataLength) != 0)
        goto fail;
    {
        int length = Getl(s);
        if (Sseek(s, kMbFileType) != 0)
            goto fail;
        // Up to 7 bytes, through a newline, or to the end of the file;
        // then cut to the four bytes of the type.
        Sgets(type, kTypeCodeSize, s);
        type[4] = '\0';
        Sseek(s, kMbDataFork);
        return length;
    }
fail:
    Sseek(s, kMbOldVersion);
    type[0] = '\0';
    return -1;
}

// Copy a type code for a message, each byte outside 0x20-0x7E shown as
// "?", so that a damaged header cannot put control characters on the
// user's terminal.
static void
ShowableType(const char *type, char *shown)
{
    int i = 0;
    for (; type[i] != '\0' && i < 4; i++) {
        unsigned char c = static_cast<unsigned char>(type[i]);
        shown[i] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
    }
    shown[i] = '\0';
}

// Recognise the open stream and hand it to its decoder. Returns
// kThrashDone when a decoder showed it; kThrashRefused for a MacBinary
// file that was not shown in full (an unknown type, an MS Word document,
// or a MacWrite document that failed). The caller closes the stream.
int
thrash_stream(Stream *s, const char *name)
{
    char type[kTypeCodeSize];
    int length = CheckMBHeader(s, type);

    // A header without a file type is no MacBinary header: bare MacWrite
    // data forks often have zero bytes at offsets 0, 74 and 83. That holds
    // also for a header cut short inside its data-fork length, which the
    // check leaves at offset 128; a failed check is at offset 0 already.
    if (type[0] == '\0') {
        Sseek(s, kMbOldVersion);
        length = -1;
    }
    if (length < 0) {
        if (thrash_macwrite(s, name, length) != kMwDone) {
            Srewind(s);
            thrash_text(s, name, length, 1);
        }
        return kThrashDone;
    }
    if (std::strcmp(type, "WORD") == 0) {
        if (thrash_macwrite(s, name, length) != kMwDone)
            return kThrashRefused;
    } else if (std::strcmp(type, "TEXT") == 0) {
        thrash_text(s, name, length, 0);
    } else if (std::strcmp(type, "ttro") == 0) {
        thrash_text(s, name, length, 1);
    } else if (std::strcmp(type, "WDBN") == 0) {
        Warn("%s: cannot tovrik MS Word documents (yet).\n", name);
        return kThrashRefused;
    } else {
        char shown[kTypeCodeSize];
        ShowableType(type, shown);
        Warn("%s: unrecognized file type (%s)\n", name, shown);
        return kThrashRefused;
    }
    return kThrashDone;
}

// Process one file named on the command line: open it, show or refuse
// it, close it. Returns a kThrash result.
int
thrash(const char *name)
{
    // One file is open at a time, and the stream's buffer is large.
    static Stream s;

    if (Sopen(&s, name) != kOpenOk) {
        Warn("%s: could not open for reading.\n", name);
        return kThrashCannotOpen;
    }
    int result = thrash_stream(&s, name);
    Sclose(&s);
    return result;
}
