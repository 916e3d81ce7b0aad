// MacBinary: the check of the 128-byte header, and where the data fork and
// the resource fork lie behind it. No module state.
#include "containers/containers.h"

// MacBinary header offsets that the check reads.
constexpr std::int64_t kMbOldVersion = 0;  // must be 0
constexpr std::int64_t kMbFileType = 65;   // four characters
constexpr std::int64_t kMbZeroFill = 74;   // must be 0
constexpr std::int64_t kMbDataLength = 83; // 32 bits; first byte must be 0
constexpr std::int64_t kMbDataFork = 128;  // first byte of the data fork
// The forks fill whole blocks of this many bytes.
constexpr std::int64_t kMbBlock = 128;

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

// The data fork of a MacBinary file whose header gives it length bytes
// (at least 0): it starts right after the header.
Fork
MBDataFork(Stream *s, int length)
{
    return Fork{s, kMbDataFork, length};
}

// The resource fork of a MacBinary file whose data fork is length bytes
// long (at least 0). The data fork fills whole 128-byte blocks and the
// resource fork follows; its length in the header is not consulted, so
// the fork runs to the end of the file.
Fork
MBResourceFork(Stream *s, int length)
{
    std::int64_t blocks = (std::int64_t(length) + kMbBlock - 1) / kMbBlock;
    return Fork{s, kMbDataFork + kMbBlock * blocks, kUnknownLength};
}
