// MacWrite's compressed paragraph text: the common-character table, its
// search in a MacBinary resource fork, and the nibble reader. Owns
// CommonChars, GNNeedToReadByte and GNSavedByte.
#include "decoders/decoders.h"

#include <cstring>

unsigned char CommonChars[kCommonSize]; // the table (LoadDefaultCommon,
                                        // FindCommon)
int GNNeedToReadByte = 1; // 1: read a byte next; 0: low half pending (Getn,
                          // the MacWrite decoder)
int GNSavedByte = 0;      // the byte Getn read last (Getn)

// The default table: fifteen characters and their terminating 0 byte.
constexpr char kDefaultCommon[] = " etnroaisdlhcfp";
static_assert(sizeof kDefaultCommon == 16);

// The resource type and id of a document's own table.
constexpr unsigned char kStrType[4] = {'S', 'T', 'R', ' '};
constexpr int kCommonId = 700;
// Offset of the type-list offset in the resource map.
constexpr std::int64_t kMapTypeList = 24;
// Bytes before a "STR " string's characters: data length and length byte.
constexpr std::int64_t kStrSkip = 5;
// Most bytes copied from the string into the table.
constexpr int kCommonCopy = 17;

// Load the default table into indexes 0 to 15; 16 to 19 stay as they are.
void
LoadDefaultCommon()
{
    std::memcpy(CommonChars, kDefaultCommon, sizeof kDefaultCommon);
}

// Walk the resource fork rsrc and take its "STR " resource 700, when there
// is one, as the common-character table. Any failure leaves the table as
// it was. Always ends with the data fork's stream at the start of the data
// fork, with the end-of-file indicator clear; returns 0 when that last seek
// succeeded. Offsets from the file are added in 64 bits; a sum that is
// negative fails the seek. The fork's length is not consulted: a damaged
// fork can only make the search read other bytes of its stream.
int
FindCommon(const Fork &rsrc, const Fork &data)
{
    Stream *s = rsrc.s;
    std::int64_t r = rsrc.start;

    if (Sseek(s, r) != 0)
        goto done;
    {
        std::int64_t dataoff = Getl(s); // resource data area, from R
        if (Seof(s))
            goto done;
        std::int64_t mapoff = Getl(s); // resource map, from R
        if (Seof(s))
            goto done;
        Getl(s); // length of the data area, not used
        if (Seof(s))
            goto done;
        Getl(s); // length of the map, not used
        if (Seof(s))
            goto done;

        if (Sseek(s, r + mapoff + kMapTypeList) != 0)
            goto done;
        std::int64_t typelist = Getw(s); // type list, from the map
        if (Seof(s))
            goto done;
        std::int64_t t = r + mapoff + typelist;
        if (Sseek(s, t) != 0)
            goto done;
        int ntypes = Getw(s); // number of types minus 1
        if (Seof(s))
            goto done;

        // Deliberate: a stored count of 0x7FFF or more examines no type.
        int types = ntypes >= 0 && ntypes <= 0x7FFE ? ntypes + 1 : 0;
        bool found = false;
        int nrefs = 0;
        std::int64_t reflist = 0;
        for (int i = 0; i < types && !found; i++) {
            unsigned char code[4];
            for (unsigned char &b : code)
                b = static_cast<unsigned char>(Sgetc(s));
            if (Seof(s))
                goto done;
            nrefs = Getw(s); // number of resources minus 1
            if (Seof(s))
                goto done;
            reflist = Getw(s); // reference list, from the type list
            if (Seof(s))
                goto done;
            found = std::memcmp(code, kStrType, sizeof code) == 0;
        }
        if (!found)
            goto done;

        if (Sseek(s, t + reflist) != 0)
            goto done;
        int refs = nrefs >= 0 ? nrefs + 1 : 0;
        std::int64_t resoff = -1;
        for (int j = 0; j < refs; j++) {
            int id = Getw(s); // resource id
            if (Seof(s))
                goto done;
            Getw(s); // offset of the name, not used
            if (Seof(s))
                goto done;
            std::uint32_t attr = static_cast<std::uint32_t>(Getl(s));
            if (Seof(s))
                goto done;
            Getl(s); // reserved
            if (Seof(s))
                goto done;
            if (id == kCommonId) {
                // Low 24 bits: offset in the data area; high byte:
                // attributes, ignored.
                resoff = attr & 0x00FFFFFFu;
                break;
            }
        }
        if (resoff < 0)
            goto done;

        if (Sseek(s, r + dataoff + resoff + kStrSkip) != 0)
            goto done;
        // The string's own length byte is not consulted: up to 17 bytes,
        // or through a 0x0A, or up to the end of the file.
        int m = 0;
        while (m < kCommonCopy) {
            int c = Sgetc(s);
            if (c < 0)
                break;
            CommonChars[m++] = static_cast<unsigned char>(c);
            if (c == 0x0A)
                break;
        }
        CommonChars[m] = 0;
        CommonChars[16] = 0;
    }
done:
    return Sseek(data.s, data.start);
}

// The search for a MacBinary file whose data fork is length bytes long
// (at least 0): its resource fork follows the data fork.
int
FindCommon(Stream *s, int length)
{
    return FindCommon(MBResourceFork(s, length), MBDataFork(s, length));
}
