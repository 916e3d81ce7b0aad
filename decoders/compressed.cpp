// MacWrite's compressed paragraph text: the common-character table, its
// search in a MacBinary resource fork, and the nibble reader, by the
// nibble, by the byte and (by the nibble blocks of the path in use, with
// AVX2) by the block of 32 bytes. Owns CommonChars, GNNeedToReadByte,
// GNSavedByte and the byte reader's steps.
#include "decoders/decoders.h"

#include <cstring>

#include "kernels/kernels.h"
#include "output/output.h"

unsigned char CommonChars[kCommonSize]; // the table (LoadDefaultCommon,
                                        // FindCommon)
int GNNeedToReadByte = 1; // 1: read a byte next; 0: low half pending (Getn,
                          // the MacWrite decoder)
int GNSavedByte = 0;      // the byte Getn read last (Getn)

// The byte reader takes a whole byte, two nibbles, in one step. Its states:
// at the start of a character; after an escape nibble; and, for each high
// half h of an escaped byte, after the escape and h.
constexpr int kGnStart = 0;
constexpr int kGnEscape = 1;
constexpr int kGnHigh = 2; // kGnHigh + h
constexpr int kGnStates = kGnHigh + 16;
// What one byte does in one state, packed in 32 bits: the characters it
// completes (bits 0-15, the first in the low byte) and how many (bits
// 16-23, 0 to 2). The state it leaves is worked out apart (NextState).
using GnStep = std::uint32_t;
// The common characters that gnsteps was built for.
constexpr int kCommonUsed = 15;

static GnStep gnsteps[kGnStates * 256];    // steps (BuildSteps)
static unsigned char gnbuilt[kCommonUsed]; // the table they use (BuildSteps)
static bool gnready;                       // gnsteps is built (BuildSteps)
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
// fork, with the end-of-file indicator clear. Returns kCommonDone when that
// last seek succeeded, kCommonSeekFailed when it failed, and kCommonCut
// when the search met the end of the file and the fork ends before the
// length it has (when it has one). Offsets from the file are added in 64
// bits; a sum that is negative fails the seek. The fork's length bounds
// nothing: a damaged fork can only make the search read other bytes of its
// stream.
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
    bool cut = Seof(s) && ForkCut(rsrc);
    if (Sseek(data.s, data.start) != 0)
        return kCommonSeekFailed;
    return cut ? kCommonCut : kCommonDone;
}

// The search for a MacBinary file whose data fork is length bytes long
// (at least 0): its resource fork follows the data fork.
int
FindCommon(Stream *s, int length)
{
    return FindCommon(MBResourceFork(s, length), MBDataFork(s, length));
}

// The step that makes the characters c0 and (when n is 2) c1.
static GnStep
Step(unsigned c0, unsigned c1, unsigned n)
{
    return c0 | c1 << 8 | n << 16;
}

// The step of a byte whose high half completed the character c0 and
// whose low half lo starts the next character.
static GnStep
LowStep(unsigned c0, int lo)
{
    if (lo == 15)
        return Step(c0, 0, 1);
    return Step(c0, CommonChars[lo], 2);
}

// Where the byte reader stands between two bytes, for the next byte: at
// the start of a character (place 0), after an escape and the high half h
// of the escaped byte (place 1, one half due), or after an escape (place
// 2, both halves due). It is kept as one number, its position: 10 times
// the place, plus 32 times h in place 1. Its low 5 bits are then the shift
// of the place's field in kMoves (x86 shifts use no more of the count),
// and all of it picks the row of steps in kStepRows. Each byte waits for
// the position after the byte before, so this costs it a shift and a
// mask.
constexpr unsigned kPosStart = 0;
constexpr unsigned kPosHigh = 10; // plus 32 times h
constexpr unsigned kPosEscape = 20;
constexpr unsigned kPositions = kPosHigh + 32 * 15 + 1;

// For each byte, the position it leaves from each place, in fields of 10 bits
// at 0, 10 and 20. The place after a byte depends only on the place before
// it and the byte, not on the table.
struct GnMoves {
    std::uint32_t next[256];
};
static constexpr GnMoves kMoves = [] {
    GnMoves m{};
    for (unsigned b = 0; b < 256; b++) {
        unsigned hi = b >> 4, lo = b & 0x0F;
        // From the start: an escape in the high half leaves the low half
        // as the escaped byte's high half; one in the low half leaves both
        // halves due.
        unsigned start = hi == 15   ? kPosHigh + 32 * lo
                         : lo == 15 ? kPosEscape
                                    : kPosStart;
        // With one half due, the high half ends the character and the low
        // half starts the next; with two due, the byte is the escaped one.
        unsigned one = lo == 15 ? kPosEscape : kPosStart;
        m.next[b] = start | one << 10 | kPosStart << 20;
    }
    return m;
}();

// The row of the byte reader's steps for each position, times 256.
struct GnRows {
    std::uint16_t row[kPositions];
};
static constexpr GnRows kStepRows = [] {
    GnRows r{};
    r.row[kPosStart] = kGnStart << 8;
    r.row[kPosEscape] = kGnEscape << 8;
    for (unsigned h = 0; h < 16; h++)
        r.row[kPosHigh + 32 * h] =
            static_cast<std::uint16_t>((kGnHigh + h) << 8);
    return r;
}();

// Build the byte reader's steps from CommonChars, unless they were built
// from the entries it holds now.
static void
BuildSteps()
{
    if (gnready && std::memcmp(gnbuilt, CommonChars, kCommonUsed) == 0)
        return;
    for (unsigned b = 0; b < 256; b++) {
        unsigned hi = b >> 4, lo = b & 0x0F;
        gnsteps[kGnEscape * 256 + b] = Step(b, 0, 1);
        gnsteps[kGnStart * 256 + b] =
            hi == 15 ? Step(0, 0, 0)
                     : LowStep(CommonChars[hi], static_cast<int>(lo));
        for (unsigned h = 0; h < 16; h++)
            gnsteps[(kGnHigh + h) * 256 + b] =
                LowStep(h * 16 + hi, static_cast<int>(lo));
    }
    std::memcpy(gnbuilt, CommonChars, kCommonUsed);
    gnready = true;
}

// The nibble blocks make at most 64 characters a block, and store up to 8
// bytes past them.
static_assert(kCompressedSlack >= 64 + 8);

// Decode the bytes from q up to stop (at least one) by the byte reader's
// steps into d from *kp on, from the position *posp (see kPosStart);
// leaves in *kp and *posp where they are after, and returns stop. A function of
// its own, so that its loop is compiled alone, whatever its caller holds.
__attribute__((noinline)) static const unsigned char *
GnByteSteps(const unsigned char *q, const unsigned char *stop, unsigned char *d,
            std::size_t *kp, unsigned *posp)
{
    std::size_t k = *kp;
    unsigned pos = *posp;
    do {
        unsigned b = *q++;
        GnStep step = gnsteps[kStepRows.row[pos] | b];
        std::uint16_t c = static_cast<std::uint16_t>(step);
        std::memcpy(d + k, &c, sizeof c);
        k += step >> 16;
        pos = kMoves.next[b] >> (pos & 31) & 0x3FF;
    } while (q < stop);
    *kp = k;
    *posp = pos;
    return q;
}

// Decode up to want characters of a compressed paragraph from the bytes
// that s has buffered into dst, which has room for want +
// kCompressedSlack, for the line output's run entry: each character as
// GetCompressedChar gives it. Blocks of 32 bytes are decoded at once (the
// nibble blocks, on the AVX2 path), the rest a byte at a time. Returns how
// many: 0 when the next character must come from GetCompressedChar (a low
// half is pending, nothing is buffered, or the buffer ends inside an
// escape). The
// stream and the nibble reader are left exactly as as many calls of
// GetCompressedChar would leave them.
int
GetCompressedRun(Stream *s, unsigned char *dst, int want)
{
    int avail = Sbuffered(s);
    if (GNNeedToReadByte == 0 || want <= 0 || avail == 0)
        return 0;
    BuildSteps();
    const unsigned char *p = Sbuffer(s);
    const unsigned char *q = p;
    const unsigned char *end = p + avail;
    unsigned pos = kPosStart; // where the next byte is read from
    std::size_t k = 0;
    const std::size_t chars = static_cast<std::size_t>(want);
    const auto blocks = kernels->nibbleblocks; // nullptr: the byte table

    while (k < chars && q < end) {
        // A byte makes at most two characters, so this many bytes cannot
        // overshoot by more than the one character that dst has room for.
        std::size_t bytes = (chars - k + 1) / 2;
        if (blocks != nullptr && pos == kPosStart &&
            static_cast<std::size_t>(end - q) >= kNibbleBlockIn) {
            bool half = false;
            q = blocks(CommonChars, q, end, dst, &k, chars, &half);
            if (half) {
                // A low half is pending, as when a byte makes one more
                // character than wanted (below).
                k = chars + 1;
                break;
            }
            // Fewer bytes are left than a block needs, or none are wanted.
            continue;
        }
        // Near the end of the buffer, the byte table finds the start of a
        // character, or takes the rest.
        if (blocks != nullptr)
            bytes = bytes < kNibbleBlock ? bytes : kNibbleBlock;
        const unsigned char *stop =
            static_cast<std::size_t>(end - q) < bytes ? end : q + bytes;
        q = GnByteSteps(q, stop, dst, &k, &pos);
    }
    unsigned state = kStepRows.row[pos] >> 8u;
    // Where the nibble reader stands after the last character taken.
    if (k > chars || state == kGnEscape) {
        // It ended in the high half of the last byte: the low half, the
        // start of a character not taken or an escape, is pending.
        k = chars < k ? chars : k;
        GNNeedToReadByte = 0;
        GNSavedByte = q[-1];
    } else if (state >= kGnHigh) {
        // The buffer ended inside an escape, which began at the last
        // byte: GetCompressedChar reads that byte again.
        q--;
        if (q > p)
            GNSavedByte = q[-1];
    } else {
        GNSavedByte = q[-1];
    }
    Sskip(s, static_cast<int>(q - p));
    return static_cast<int>(k);
}
