// MacBinary: the check of the 128-byte header, and where the data fork and
// the resource fork lie behind it. No module state.
#include "containers/containers.h"

#include "kernels/kernels.h"

// MacBinary header offsets that the check reads.
constexpr std::int64_t kMbOldVersion = 0;  // must be 0
constexpr std::int64_t kMbNameLength = 1;  // 1 to 63
constexpr std::int64_t kMbFileType = 65;   // four characters
constexpr std::int64_t kMbCreator = 69;    // four characters
constexpr std::int64_t kMbZeroFill = 74;   // must be 0
constexpr std::int64_t kMbDataLength = 83; // 32 bits; first byte must be 0
constexpr std::int64_t kMbRsrcLength = 87; // 32 bits
constexpr std::int64_t kMbDataFork = 128;  // first byte of the data fork
// MacBinary II: the versions at 122 and 123 and the CRC of the bytes
// before them, at 124.
constexpr int kMbWritten = 122; // version that wrote it: 129 II, 130 III
constexpr int kMbNeeded = 123;  // version needed to read it: 129
constexpr int kMbCrc = 124;     // 16 bits: CRC-16/XMODEM of bytes 0-123
constexpr int kMbVersionII = 129;
// The forks fill whole blocks of this many bytes.
constexpr std::int64_t kMbBlock = 128;
// The longest name a Macintosh file has.
constexpr int kMbNameMax = 63;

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

// Whether the header that CheckMBHeader found on s is a MacBinary II (or
// III) header: written by version 129 or later, needing version 129 or
// later to read, and with its CRC-16/XMODEM (the one BinHex uses) of bytes
// 0 to 123 right. Leaves the stream at offset 128.
bool
CheckMBIIHeader(Stream *s)
{
    unsigned crc = 0;
    int written = 0, needed = 0;
    bool ok = Sseek(s, kMbOldVersion) == 0;

    for (int i = 0; ok && i < kMbCrc; i++) {
        int c = Sgetc(s);
        if (c < 0) {
            ok = false;
            break;
        }
        if (i == kMbWritten)
            written = c;
        else if (i == kMbNeeded)
            needed = c;
        unsigned char one = static_cast<unsigned char>(c);
        crc = Crc16(crc, &one, 1);
    }
    if (ok) {
        unsigned stored = static_cast<unsigned>(Getw(s)) & 0xFFFF;
        ok = !Seof(s) && stored == crc && written >= kMbVersionII &&
             needed >= kMbVersionII;
    }
    Sseek(s, kMbDataFork);
    return ok;
}

// Whether the header that CheckMBHeader found on s, with a data fork of
// length bytes, can be MacBinary as a Macintosh wrote it: a name of 1 to
// 63 bytes, and forks whose bytes are all in the file (the data fork from
// 128, the resource fork after the data fork's last block). Bare data
// forks pass the zero tests by chance; few of them pass this. Leaves the
// stream at offset 128.
bool
CheckMBForks(Stream *s, int length)
{
    bool ok = length >= 0 && Sseek(s, kMbNameLength) == 0;
    int name = ok ? Sgetc(s) : -1;
    ok = ok && name >= 1 && name <= kMbNameMax;
    std::int64_t rlength = ok ? MBResourceLength(s) : kUnknownLength;
    ok = ok && rlength >= 0;
    // The last byte of the forks, or none when both are empty.
    std::int64_t blocks = (std::int64_t(length) + kMbBlock - 1) / kMbBlock;
    std::int64_t last = rlength > 0
                            ? kMbDataFork + kMbBlock * blocks + rlength - 1
                            : kMbDataFork + length - 1;
    if (ok && last >= kMbDataFork)
        ok = Sseek(s, last) == 0 && Sgetc(s) >= 0;
    Sseek(s, kMbDataFork);
    return ok;
}

// The resource-fork length that the MacBinary header on s gives, or
// kUnknownLength when the header is cut short before it. Leaves the stream
// at offset 128.
std::int64_t
MBResourceLength(Stream *s)
{
    std::int64_t length = kUnknownLength;

    if (Sseek(s, kMbRsrcLength) == 0) {
        std::uint32_t v = static_cast<std::uint32_t>(Getl(s));
        if (!Seof(s))
            length = v;
    }
    Sseek(s, kMbDataFork);
    return length;
}

// Put the creator that the MacBinary header on s gives in creator, as
// FinderType makes a type ("" for none, or for a header cut short there),
// and leave the stream at offset 128, as CheckMBHeader does.
void
MBCreator(Stream *s, char *creator)
{
    unsigned char code[4];
    creator[0] = '\0';
    if (Sseek(s, kMbCreator) == 0 && Sread(s, code, sizeof code) == sizeof code)
        FinderType(code, creator);
    Sseek(s, kMbDataFork);
}

// The data fork of a MacBinary file whose header gives it length bytes
// (at least 0): it starts right after the header.
Fork
MBDataFork(Stream *s, int length)
{
    return Fork{s, kMbDataFork, length};
}

// The resource fork of a MacBinary file whose data fork is length bytes
// long (at least 0), and rlength bytes long itself as its header says, or
// kUnknownLength. The data fork fills whole 128-byte blocks and the
// resource fork follows. Its length says only where the file should end:
// the search in it reads what it finds, wherever that leads.
Fork
MBResourceFork(Stream *s, int length, std::int64_t rlength)
{
    std::int64_t blocks = (std::int64_t(length) + kMbBlock - 1) / kMbBlock;
    return Fork{s, kMbDataFork + kMbBlock * blocks, rlength};
}
