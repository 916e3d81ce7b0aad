// AppleSingle and AppleDouble headers: the magic number and version, and
// the entries that say where the forks and the Finder info lie. No module
// state.
#include "containers/containers.h"

// Header offsets. Between the version and the count lie 16 filler bytes
// (version 1: the name of the home file system), which are not read.
constexpr std::int64_t kAsMagic = 0;      // 32 bits
constexpr std::int64_t kAsCount = 24;     // 16 bits: number of entries
constexpr std::int64_t kAsEntries = 26;   // the entry descriptors
constexpr std::int64_t kAsEntrySize = 12; // id, offset, length: 32 bits each
// The two versions.
constexpr std::uint32_t kAsVersion1 = 0x00010000;
constexpr std::uint32_t kAsVersion2 = 0x00020000;
// Entry ids that tovrik uses.
constexpr std::uint32_t kAsDataFork = 1;
constexpr std::uint32_t kAsResourceFork = 2;
constexpr std::uint32_t kAsFinderInfo = 9;
// The ids that the format defines; each may appear once.
constexpr std::uint32_t kAsLastId = 15;
// Bytes of Finder info that give the type.
constexpr std::int64_t kAsTypeSize = 4;

// Decide whether the stream starts with an AppleSingle or AppleDouble
// header: the magic number, then version 1 or 2. Returns kAppleSingle,
// kAppleDouble or 0, and leaves the stream at offset 0. As for the
// MacBinary check, a file that does not begin with a zero byte costs one
// byte read.
std::uint32_t
CheckASHeader(Stream *s)
{
    std::uint32_t magic = 0;

    if (Sseek(s, kAsMagic) == 0 && Sgetc(s) == 0 && Sseek(s, kAsMagic) == 0) {
        std::uint32_t m = static_cast<std::uint32_t>(Getl(s));
        std::uint32_t version = static_cast<std::uint32_t>(Getl(s));
        if (!Seof(s) && (m == kAppleSingle || m == kAppleDouble) &&
            (version == kAsVersion1 || version == kAsVersion2))
            magic = m;
    }
    Sseek(s, kAsMagic);
    return magic;
}

// Read the entries of the header that CheckASHeader found on s: the type
// code and the creator from the Finder info (empty without one; the
// creator also when the Finder info is too short for it), the data fork (empty,
// after every entry, without one) and the resource fork (none when it is
// missing or empty). Returns false when the header is damaged: cut short,
// an entry that reaches past the end of the file or lies in the header,
// an id of the format that comes twice, or Finder info too short for the
// type. Leaves the stream anywhere.
bool
ReadASHeader(Stream *s, char *type, Fork *data, Fork *rsrc, char *creator)
{
    type[0] = '\0';
    *rsrc = Fork{nullptr, 0, 0};
    if (Sseek(s, kAsCount) != 0)
        return false;
    std::int64_t count = Getw(s) & 0xFFFF; // number of entries
    if (Seof(s))
        return false;

    std::int64_t header = kAsEntries + kAsEntrySize * count;
    std::int64_t end = header; // the furthest byte an entry reaches
    std::uint32_t seen = 0;    // a bit for each id of the format met
    std::int64_t info = -1;    // offset of the Finder info, -1: none
    std::int64_t infolength = 0; // its bytes
    Fork found = Fork{nullptr, 0, 0};
    for (std::int64_t i = 0; i < count; i++) {
        std::uint32_t id = static_cast<std::uint32_t>(Getl(s));
        std::int64_t offset = static_cast<std::uint32_t>(Getl(s));
        std::int64_t length = static_cast<std::uint32_t>(Getl(s));
        if (Seof(s))
            return false;
        if (length > 0 && offset < header)
            return false;
        if (id >= 1 && id <= kAsLastId) {
            if (seen & (1u << id))
                return false;
            seen |= 1u << id;
        }
        if (offset + length > end)
            end = offset + length;
        if (id == kAsDataFork) {
            found = Fork{s, offset, length};
        } else if (id == kAsResourceFork) {
            if (length > 0)
                *rsrc = Fork{s, offset, length};
        } else if (id == kAsFinderInfo) {
            if (length < kAsTypeSize)
                return false;
            info = offset;
            infolength = length;
        }
    }
    // Every entry lies inside the file when the furthest byte is there.
    if (end > header && (Sseek(s, end - 1) != 0 || Sgetc(s) < 0))
        return false;

    *data = found.s != nullptr ? found : Fork{s, end, 0};
    creator[0] = '\0';
    if (info >= 0) {
        // The type, and the creator when the Finder info holds it.
        unsigned char code[2 * kAsTypeSize];
        if (Sseek(s, info) != 0)
            return false;
        for (unsigned char &b : code)
            b = static_cast<unsigned char>(Sgetc(s));
        FinderType(code, type);
        if (infolength >= 2 * kAsTypeSize)
            FinderType(code + kAsTypeSize, creator);
    }
    return true;
}
