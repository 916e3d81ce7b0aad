// MacWrite's compressed paragraph text: the common-character table, its
// search in a MacBinary resource fork, and the nibble reader, by the
// nibble, by the byte and (with AVX2) by the block of 32 bytes. Owns
// CommonChars, GNNeedToReadByte, GNSavedByte and the byte reader's steps.
#include "decoders/decoders.h"

#include <cstring>
#if TOVRIK_HAVE_AVX2
#include <immintrin.h>
#endif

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
// 2, both halves due). It is kept as one number, the spot: 10 times the
// place, plus 32 times h in place 1. Its low 5 bits are then the shift of
// the place's field in kMoves (x86 shifts use no more of the count), and
// all of it picks the row of steps in kRows. Each byte waits for the spot
// of the byte before, so this costs it a shift and a mask.
constexpr unsigned kSpotStart = 0;
constexpr unsigned kSpotHigh = 10; // plus 32 times h
constexpr unsigned kSpotEscape = 20;
constexpr unsigned kSpots = kSpotHigh + 32 * 15 + 1;

// For each byte, the spot it leaves from each place, in fields of 10 bits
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
        unsigned start = hi == 15   ? kSpotHigh + 32 * lo
                         : lo == 15 ? kSpotEscape
                                    : kSpotStart;
        // With one half due, the high half ends the character and the low
        // half starts the next; with two due, the byte is the escaped one.
        unsigned one = lo == 15 ? kSpotEscape : kSpotStart;
        m.next[b] = start | one << 10 | kSpotStart << 20;
    }
    return m;
}();

// The row of the byte reader's steps for each spot, times 256.
struct GnRows {
    std::uint16_t row[kSpots];
};
static constexpr GnRows kRows = [] {
    GnRows r{};
    r.row[kSpotStart] = kGnStart << 8;
    r.row[kSpotEscape] = kGnEscape << 8;
    for (unsigned h = 0; h < 16; h++)
        r.row[kSpotHigh + 32 * h] = static_cast<std::uint16_t>((kGnHigh + h) << 8);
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

// The block decoder takes kGnBlock bytes, 64 nibbles, at once, and needs
// the byte after them too, so it runs with kGnBlockIn bytes buffered. It
// makes at most 64 characters, and stores up to 8 bytes past them.
constexpr std::size_t kGnBlock = 32;
constexpr std::size_t kGnBlockIn = kGnBlock + 1;
static_assert(kCompressedSlack >= 64 + 8);

#if TOVRIK_HAVE_AVX2
// The bytes of v, each 0xFF where its bit in bits is set, else 0.
TOVRIK_AVX2 static inline __m256i
GnBytes(std::uint32_t bits)
{
    const __m256i pick =
        _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                         2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(0x8040201008040201);
    __m256i x =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), pick);
    return _mm256_cmpeq_epi8(_mm256_and_si256(x, bit), bit);
}

// For each 8 bits, the 8 bytes each 0xFF where its bit is set, else 0.
struct GnMasks {
    std::uint64_t of[256];
};
static constexpr GnMasks kGnMasks = [] {
    GnMasks t{};
    for (unsigned m = 0; m < 256; m++)
        for (int b = 0; b < 8; b++)
            if ((m >> b & 1) != 0)
                t.of[m] |= std::uint64_t(0xFF) << (8 * b);
    return t;
}();

// Store at o those of the 8 bytes at v whose bits are set in the low 8 of
// keep, in order, and 8 bytes in all; return o past those.
TOVRIK_AVX2 static inline unsigned char *
GnSqueeze(unsigned char *o, const unsigned char *v, std::uint64_t keep)
{
    std::uint64_t m = keep & 0xFF;
    std::uint64_t eight;
    std::memcpy(&eight, v, sizeof eight);
    eight = _pext_u64(eight, kGnMasks.of[m]);
    std::memcpy(o, &eight, sizeof eight);
    return o + _mm_popcnt_u64(m);
}

// Decode the kGnBlock bytes at q, which begin a character, at once, into d
// from *k on, as many characters as they hold, but no more than make *k
// limit. Where each character begins follows from where the escape
// nibbles (15) are: where no two stand within two nibbles of each other,
// each begins an escape; elsewhere they are told apart one by one. A
// character is then the table entry of its nibble (a shuffle of the table
// by the nibbles), or for an escape the byte of the two nibbles after it
// (two shifts), and the nibbles that escapes take are squeezed out, 8 at
// a time. An escape in the block's last nibble takes the next byte whole;
// one in the last but one is left for the next block. Adds to *k the
// characters made, and returns the nibbles taken: an odd number when the
// last character taken ends in a byte's high half.
TOVRIK_AVX2 static inline std::size_t
GnBlock(const unsigned char *q, unsigned char *d, std::size_t *k,
        std::size_t limit)
{
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i common = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(CommonChars)));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
    __m256i hi = _mm256_and_si256(_mm256_srli_epi16(b, 4), low4);
    __m256i lo = _mm256_and_si256(b, low4);
    // The nibbles in order, high half first: 0 to 31, and 32 to 63.
    __m256i ua = _mm256_unpacklo_epi8(hi, lo);
    __m256i ub = _mm256_unpackhi_epi8(hi, lo);
    __m256i n0 = _mm256_permute2x128_si256(ua, ub, 0x20);
    __m256i n1 = _mm256_permute2x128_si256(ua, ub, 0x31);
    __m256i f0 = _mm256_cmpeq_epi8(n0, _mm256_set1_epi8(15));
    __m256i f1 = _mm256_cmpeq_epi8(n1, _mm256_set1_epi8(15));
    std::uint64_t esc =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(f0)) |
        std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(f1)))
            << 32;
    if ((esc & (esc << 1 | esc << 2)) != 0) {
        // An escaped byte holds a 15: the escapes are found in order, each
        // taking the two nibbles after it.
        std::uint64_t starts = 0;
        for (std::uint64_t m = esc; m != 0;) {
            int e = __builtin_ctzll(m);
            starts |= std::uint64_t(1) << e;
            m &= ~(std::uint64_t(7) << e);
        }
        esc = starts;
        f0 = GnBytes(static_cast<std::uint32_t>(esc));
        f1 = GnBytes(static_cast<std::uint32_t>(esc >> 32));
    }
    // The nibbles one and two on, from the byte after the block too.
    unsigned next = q[kGnBlock];
    __m256i n2 = _mm256_castsi128_si256(
        _mm_cvtsi32_si128(static_cast<int>(next >> 4 | (next & 15) << 8)));
    __m256i m01 = _mm256_permute2x128_si256(n0, n1, 0x21);
    __m256i m12 = _mm256_permute2x128_si256(n1, n2, 0x21);
    __m256i high = _mm256_set1_epi8(static_cast<char>(0xF0));
    __m256i e0 = _mm256_or_si256(
        _mm256_and_si256(_mm256_slli_epi16(_mm256_alignr_epi8(m01, n0, 1), 4),
                         high),
        _mm256_alignr_epi8(m01, n0, 2));
    __m256i e1 = _mm256_or_si256(
        _mm256_and_si256(_mm256_slli_epi16(_mm256_alignr_epi8(m12, n1, 1), 4),
                         high),
        _mm256_alignr_epi8(m12, n1, 2));
    alignas(32) unsigned char v[64];
    _mm256_store_si256(
        reinterpret_cast<__m256i *>(v),
        _mm256_blendv_epi8(_mm256_shuffle_epi8(common, n0), e0, f0));
    _mm256_store_si256(
        reinterpret_cast<__m256i *>(v + 32),
        _mm256_blendv_epi8(_mm256_shuffle_epi8(common, n1), e1, f1));
    // The nibbles that begin a character, and where the block ends.
    std::uint64_t keep = ~(esc << 1 | esc << 2);
    std::size_t nibbles = 2 * kGnBlock;
    if ((esc >> 62 & 1) != 0) {
        keep &= ~(std::uint64_t(1) << 62);
        nibbles -= 2;
    } else if ((esc >> 63) != 0) {
        nibbles += 2;
    }
    std::size_t made = static_cast<std::size_t>(_mm_popcnt_u64(keep));
    if (made > limit - *k) {
        // Up to the end of the last character wanted.
        made = limit - *k;
        int last =
            __builtin_ctzll(_pdep_u64(std::uint64_t(1) << (made - 1), keep));
        nibbles = static_cast<std::size_t>(last) + 1 +
                  2 * static_cast<std::size_t>(esc >> last & 1);
    }
    unsigned char *o = d + *k;
    o = GnSqueeze(o, v, keep);
    o = GnSqueeze(o, v + 8, keep >> 8);
    o = GnSqueeze(o, v + 16, keep >> 16);
    o = GnSqueeze(o, v + 24, keep >> 24);
    o = GnSqueeze(o, v + 32, keep >> 32);
    o = GnSqueeze(o, v + 40, keep >> 40);
    o = GnSqueeze(o, v + 48, keep >> 48);
    GnSqueeze(o, v + 56, keep >> 56);
    *k += made;
    return nibbles;
}

// Decode blocks at q with GnBlock, up to limit characters in all, while
// kGnBlockIn bytes are left before end. Returns where the next byte is;
// sets *half when the last character taken ends in its high half, at
// limit, and the low half is left.
TOVRIK_AVX2 static const unsigned char *
GnBlocks(const unsigned char *q, const unsigned char *end, unsigned char *d,
         std::size_t *k, std::size_t limit, bool *half)
{
    std::size_t made = *k;
    while (made < limit && static_cast<std::size_t>(end - q) >= kGnBlockIn) {
        std::size_t nibbles = GnBlock(q, d, &made, limit);
        q += (nibbles + 1) / 2;
        if (nibbles % 2 != 0) {
            *half = true;
            break;
        }
    }
    *k = made;
    return q;
}
#endif

// Decode up to want characters of a compressed paragraph from the bytes
// that s has buffered into dst, which has room for want +
// kCompressedSlack, for the line output's run entry: each character as
// GetCompressedChar gives it. Blocks of 32 bytes are decoded at once
// (GnBlock, on the AVX2 path), the rest a byte at a time. Returns how many: 0
// when the next character must come from GetCompressedChar (a low half is
// pending, nothing is buffered, or the buffer ends inside an escape). The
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
    unsigned spot = kSpotStart; // where the next byte is read from
    std::size_t k = 0;
    const std::size_t chars = static_cast<std::size_t>(want);
    const bool blocks = TOVRIK_HAVE_AVX2 && SimdPath() == kSimdAvx2;

    while (k < chars && q < end) {
        // A byte makes at most two characters, so this many bytes cannot
        // overshoot by more than the one character that dst has room for.
        std::size_t bytes = (chars - k + 1) / 2;
#if TOVRIK_HAVE_AVX2
        if (blocks && spot == kSpotStart &&
            static_cast<std::size_t>(end - q) >= kGnBlockIn) {
            bool half = false;
            q = GnBlocks(q, end, dst, &k, chars, &half);
            if (half) {
                // A low half is pending, as when a byte makes one more
                // character than wanted (below).
                k = chars + 1;
                break;
            }
            // Fewer bytes are left than a block needs, or none are wanted.
            continue;
        }
#endif
        // Near the end of the buffer, the byte table finds the start of a
        // character, or takes the rest.
        if (blocks)
            bytes = bytes < kGnBlock ? bytes : kGnBlock;
        const unsigned char *stop =
            static_cast<std::size_t>(end - q) < bytes ? end : q + bytes;
        do {
            unsigned b = *q++;
            GnStep step = gnsteps[kRows.row[spot] | b];
            std::uint16_t c = static_cast<std::uint16_t>(step);
            std::memcpy(dst + k, &c, sizeof c);
            k += step >> 16;
            spot = kMoves.next[b] >> (spot & 31) & 0x3FF;
        } while (q < stop);
    }
    unsigned state = kRows.row[spot] >> 8u;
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
