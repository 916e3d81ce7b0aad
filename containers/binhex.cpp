// BinHex 4.0: the marker line and the body after it, and the decoding of
// the body (6-bit characters, run-length escapes, the header, the forks
// and their CRCs) into a temporary file laid out as a MacBinary file: the
// forks a block at a time, on the vector path that SimdPath gives. Owns
// hqxbytes.
#include "containers/containers.h"

#include <cerrno>
#include <cstring>
#if TOVRIK_HAVE_AVX2
#include <immintrin.h>
#endif

bool hqxbytes = false; // bodies decoded a byte at a time (tests, fuzzer)

// The start of the line that announces a body; encoders vary the rest.
constexpr char kHqxMarker[] = "(This file must be converted";
constexpr int kHqxMarkerLength = sizeof kHqxMarker - 1;
// The marker line must begin within this many bytes of the file's start,
// so that a file that is not BinHex is never read far ahead.
constexpr std::int64_t kHqxSearch = kStreamBufSize;
// The body's 64 characters, in the order of their 6-bit values.
constexpr char kHqxAlphabet[] =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
static_assert(sizeof kHqxAlphabet == 65);
// The byte that begins a run-length escape.
constexpr int kHqxRun = 0x90;
// File names in the header are 1 to 63 bytes long.
constexpr int kHqxNameMax = 63;

// The layout of the temporary file: a MacBinary header, the data fork from
// 128, the resource fork after the data fork's last 128-byte block.
constexpr int kSpoolHeader = 128;
constexpr int kSpoolName = 1;        // name length, then the name
constexpr int kSpoolType = 65;       // type, then creator at 69
constexpr int kSpoolFlags = 73;      // Finder flags, high byte
constexpr int kSpoolDataLength = 83; // 32 bits
constexpr int kSpoolRsrcLength = 87; // 32 bits
constexpr int kSpoolFlagsLow = 101;  // Finder flags, low byte
constexpr std::int64_t kSpoolBlock = 128;

// The reasons given for damage.
constexpr const char *kCutShort = "body cut short";
constexpr const char *kTooMuch = "more data than its header says";

// The 6-bit value of each byte, or -1 for a byte outside the alphabet.
struct HqxValues {
    signed char v[256];
};

static constexpr HqxValues
MakeHqxValues()
{
    HqxValues t{};
    for (signed char &v : t.v)
        v = -1;
    for (int i = 0; i < 64; i++)
        t.v[static_cast<unsigned char>(kHqxAlphabet[i])] =
            static_cast<signed char>(i);
    return t;
}

static constexpr HqxValues kHqxValue = MakeHqxValues();

// CRC-16/XMODEM (polynomial 0x1021, no reflection, starting from 0): a
// byte at a time by one table, eight at a time by eight (kCrc.v[k][b] is
// the CRC of the byte b followed by k zero bytes), and on the AVX2 path by
// carry-less multiplication, 64 bytes at a time.
constexpr unsigned kCrcPoly = 0x1021;
struct CrcTables {
    std::uint16_t v[8][256];
};

static constexpr CrcTables
MakeCrcTables()
{
    CrcTables t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 0x8000 ? (crc << 1) ^ kCrcPoly : crc << 1;
        t.v[0][i] = static_cast<std::uint16_t>(crc);
    }
    for (int k = 1; k < 8; k++)
        for (unsigned i = 0; i < 256; i++) {
            unsigned prev = t.v[k - 1][i];
            t.v[k][i] = static_cast<std::uint16_t>((prev << 8) ^
                                                   t.v[0][prev >> 8 & 0xFF]);
        }
    return t;
}

static constexpr CrcTables kCrc = MakeCrcTables();

// The CRC crc, after the n bytes at p too, a byte at a time.
static unsigned
CrcBytes(unsigned crc, const unsigned char *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++)
        crc = ((crc << 8) ^ kCrc.v[0][((crc >> 8) ^ p[i]) & 0xFF]) & 0xFFFF;
    return crc;
}

// The same, eight bytes at a time: the CRC so far goes into the first two,
// and each byte's share of the CRC of all eight comes from the table of
// the bytes that follow it.
static unsigned
CrcSlices(unsigned crc, const unsigned char *p, std::size_t n)
{
    for (; n >= 8; p += 8, n -= 8)
        crc = kCrc.v[7][(crc >> 8 ^ p[0]) & 0xFF] ^
              kCrc.v[6][(crc ^ p[1]) & 0xFF] ^ kCrc.v[5][p[2]] ^
              kCrc.v[4][p[3]] ^ kCrc.v[3][p[4]] ^ kCrc.v[2][p[5]] ^
              kCrc.v[1][p[6]] ^ kCrc.v[0][p[7]];
    return CrcBytes(crc, p, n);
}

// x^e modulo the polynomial, worked out when compiling: the factors by
// which carry-less multiplication moves bits e places on.
static constexpr std::uint64_t
CrcPower(int e)
{
    unsigned r = 1; // x^0
    for (int i = 0; i < e; i++)
        r = r & 0x8000 ? ((r << 1) ^ kCrcPoly) & 0xFFFF : r << 1;
    return r;
}

#if TOVRIK_HAVE_AVX2
// a moved on by the factors in by (x^(e + 64) and x^e modulo the
// polynomial, high and low), and the 16 bytes at p added.
TOVRIK_AVX2 static inline __m128i
CrcMove(__m128i a, __m128i by, const unsigned char *p)
{
    const __m128i swap =
        _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m128i d = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), swap);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, by, 0x11),
                                       _mm_clmulepi64_si128(a, by, 0x00)),
                         d);
}

// The CRC crc, after the n bytes at p too, by folding: the bytes, 16 at a
// time read as one number with the first byte highest, are kept as four
// numbers of 128 bits that each stand for what they are worth modulo the
// polynomial, moved 512 places on (two carry-less multiplications by
// x^576 and x^512 modulo it) as the next 64 bytes come. The four are
// folded into one at the end, whose 16 bytes then go through the table.
TOVRIK_AVX2 static unsigned
CrcFold(unsigned crc, const unsigned char *p, std::size_t n)
{
    if (n < 128)
        return CrcSlices(crc, p, n);
    const __m128i swap =
        _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i by512 = _mm_set_epi64x(CrcPower(576), CrcPower(512));
    const __m128i by128 = _mm_set_epi64x(CrcPower(192), CrcPower(128));
    __m128i a[4];
    for (int i = 0; i < 4; i++)
        a[i] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)),
            swap);
    // The CRC so far goes into the first two bytes.
    a[0] = _mm_xor_si128(a[0], _mm_set_epi64x(std::int64_t(crc) << 48, 0));
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        a[0] = CrcMove(a[0], by512, p);
        a[1] = CrcMove(a[1], by512, p + 16);
        a[2] = CrcMove(a[2], by512, p + 32);
        a[3] = CrcMove(a[3], by512, p + 48);
    }
    __m128i f = a[0];
    for (int i = 1; i < 4; i++)
        f = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(f, by128, 0x11),
                                        _mm_clmulepi64_si128(f, by128, 0x00)),
                          a[i]);
    for (; n >= 16; p += 16, n -= 16)
        f = CrcMove(f, by128, p);
    alignas(16) unsigned char last[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(last),
                    _mm_shuffle_epi8(f, swap));
    return CrcSlices(CrcSlices(0, last, 16), p, n);
}
#endif

// The CRC crc, after the n bytes at p too, on the path in use.
static unsigned
CrcAdd(unsigned crc, const unsigned char *p, std::size_t n)
{
#if TOVRIK_HAVE_AVX2
    if (SimdPath() == kSimdAvx2)
        return CrcFold(crc, p, n);
#endif
    if (SimdPath() == kSimdPortable)
        return CrcBytes(crc, p, n);
    return CrcSlices(crc, p, n);
}

// The bytes that a body's characters are first decoded into, ahead of the
// run-length expansion, a block at a time (HqxFill): at most this many
// characters at once, and so three quarters as many bytes.
constexpr int kHqxChars = 16 * 1024;
constexpr int kHqxRaw = kHqxChars / 4 * 3;
// The bytes HqxFill wants buffered, so that its blocks may read past the
// characters they take; and what they store past them.
constexpr int kHqxFillMin = 256;
constexpr int kHqxSlack = 128;

// The state of a body's decoding: where its characters come from, the bits
// not yet made into bytes, the bytes decoded ahead, the run-length
// expansion and the CRC of the part being read.
struct Hqx {
    Stream *s;
    unsigned bits;      // bits read, the newest lowest
    int nbits;          // how many of them are not yet in a byte
    std::int64_t read;  // characters of the body read
    std::int64_t taken; // bytes given to the expansion
    bool closed;        // the closing colon has been read
    int last;           // the byte the expansion gave last; -1: none yet
    int repeats;        // copies of last still to give
    const char *fault;  // what is wrong with the body, or nullptr
    unsigned crc;       // CRC of the part being read
    int rawpos, rawlen; // the bytes in raw not yet given, and all
    std::int64_t fillat;   // where in s the last HqxFill began
    std::int64_t fillread; // and read then
    unsigned char raw[kHqxRaw + kHqxSlack];     // bytes decoded ahead
    unsigned char chars[kHqxChars + kHqxSlack]; // characters, blanks left out
};

// Where decoded bytes go: the temporary file, through a buffer.
struct Spool {
    int fd;             // the temporary file
    unsigned char *buf; // kStreamBufSize bytes
    int len;            // bytes waiting in buf
    std::int64_t size;  // bytes put so far, waiting ones included
    bool failed;        // a write failed (no room)
    int err;            // the errno of the failed write
};

// Whether c is a blank, which a body may hold anywhere.
static bool
IsBlank(int c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// Look for a line that begins, within the first kHqxSearch bytes, with
// the marker; after that line only white space may come before the colon
// that opens the body, and that colon must come within kHqxSearch bytes of
// the line's start. BinHex is text: a file that begins with a zero byte,
// as bare MacWrite data forks do, costs one byte read. Returns true with
// the stream just after that colon; false when the file is not BinHex,
// with the stream anywhere.
static bool
FindBody(Stream *s)
{
    int matched = 0; // marker bytes matched on this line; -1: no match
    int c;

    if (Sseek(s, 0) != 0 || Sgetc(s) == 0 || Sseek(s, 0) != 0)
        return false;
    for (std::int64_t at = 0; matched < kHqxMarkerLength; at++) {
        c = Sgetc(s);
        if (c < 0)
            return false;
        if (c == '\r' || c == '\n') {
            if (at + 1 >= kHqxSearch)
                return false;
            matched = 0;
        } else if (matched < 0) {
            if (at >= kHqxSearch)
                return false;
        } else if (c == static_cast<unsigned char>(kHqxMarker[matched])) {
            matched++;
        } else {
            matched = -1;
        }
    }
    // The marker is the start of its line.
    std::int64_t limit = Stell(s) - kHqxMarkerLength + kHqxSearch;
    do {
        if (Stell(s) >= limit)
            return false;
        c = Sgetc(s);
    } while (c >= 0 && c != '\r' && c != '\n');
    do {
        if (Stell(s) >= limit)
            return false;
        c = Sgetc(s);
    } while (IsBlank(c));
    return c == ':';
}

// Return the next byte of the body before run-length expansion, or -1 at
// the closing colon, at the end of the file or at a character outside the
// alphabet (the last two set the fault): one that HqxFill decoded ahead,
// or one decoded now. Line ends, blanks and tabs in the body are skipped.
static int
HqxRaw(Hqx *h)
{
    if (h->rawpos < h->rawlen) {
        h->taken++;
        return h->raw[h->rawpos++];
    }
    while (h->nbits < 8) {
        if (h->closed || h->fault != nullptr)
            return -1;
        int c = Sgetc(h->s);
        if (IsBlank(c))
            continue;
        if (c == ':') {
            h->closed = true;
            return -1;
        }
        if (c < 0) {
            h->fault = kCutShort;
            return -1;
        }
        if (kHqxValue.v[c] < 0) {
            h->fault = "bad character";
            return -1;
        }
        h->bits =
            (h->bits << 6 | static_cast<unsigned>(kHqxValue.v[c])) & 0x3FFF;
        h->nbits += 6;
        h->read++;
    }
    h->nbits -= 8;
    h->taken++;
    return static_cast<int>(h->bits >> h->nbits) & 0xFF;
}

// Copy the characters of the body from p on to chars, leaving out the
// blanks, up to the first byte that is neither a blank nor printable
// ASCII (a colon among them), or until max are copied, or near end: a
// byte at a time. Returns how many were copied, with *stop where copying
// stopped.
static int
HqxSqueezeBytes(const unsigned char *p, const unsigned char *end,
                unsigned char *chars, int max, const unsigned char **stop)
{
    int n = 0;
    for (; p < end && n < max; p++) {
        unsigned c = *p;
        if (IsBlank(static_cast<int>(c)))
            continue;
        if (c <= 0x20 || c >= 0x7F || c == ':')
            break;
        chars[n++] = static_cast<unsigned char>(c);
    }
    *stop = p;
    return n;
}

// Decode the groups of four characters at chars, of which there are n or
// more, into three bytes each at raw, up to the first group that holds a
// character outside the alphabet, a group at a time. Returns how many
// groups were decoded.
static int
HqxGroupsBytes(const unsigned char *chars, int n, unsigned char *raw)
{
    int g = 0;
    for (; 4 * g + 4 <= n; g++) {
        const unsigned char *c = chars + 4 * g;
        int v0 = kHqxValue.v[c[0]], v1 = kHqxValue.v[c[1]];
        int v2 = kHqxValue.v[c[2]], v3 = kHqxValue.v[c[3]];
        if ((v0 | v1 | v2 | v3) < 0)
            break;
        unsigned bits =
            static_cast<unsigned>(v0 << 18 | v1 << 12 | v2 << 6 | v3);
        raw[3 * g] = static_cast<unsigned char>(bits >> 16);
        raw[3 * g + 1] = static_cast<unsigned char>(bits >> 8);
        raw[3 * g + 2] = static_cast<unsigned char>(bits);
    }
    return g;
}

#if TOVRIK_HAVE_AVX2
// The bits of those of the 32 bytes of v that are no printable ASCII
// other than a space, or are a colon.
TOVRIK_AVX2 static inline unsigned
HqxOdd(__m256i v)
{
    // Printable but the space: 0x21 to 0x7E, as signed bytes above 0x20
    // and not 0x7F.
    __m256i ok = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(':'))),
        _mm256_cmpgt_epi8(v, _mm256_set1_epi8(0x20)));
    return ~static_cast<unsigned>(_mm256_movemask_epi8(ok));
}

// HqxSqueezeBytes with AVX2, 64 bytes at a time while kHqxFillMin are
// left: the block is stored, and taken up to its first byte that is no
// character (a line end, mostly); blanks there are stepped over, and any
// other byte ends the copy. A body in lines of 64 characters takes two
// steps a line, each the same as the line before.
TOVRIK_AVX2 static int
HqxSqueezeAvx2(const unsigned char *p, const unsigned char *end,
               unsigned char *chars, int max, const unsigned char **stop)
{
    int n = 0;
    while (end - p >= kHqxFillMin && max - n >= 64) {
        __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        __m256i v1 =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        std::uint64_t odd = HqxOdd(v0) | std::uint64_t(HqxOdd(v1)) << 32;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(chars + n), v0);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(chars + n + 32), v1);
        if (odd == 0) {
            // The line end after a line of 64 characters, at once.
            n += 64;
            p += 64;
            while (p < end && IsBlank(*p))
                p++;
            continue;
        }
        int j = __builtin_ctzll(odd);
        n += j;
        p += j;
        if (!IsBlank(*p))
            break;
        do
            p++;
        while (p < end && IsBlank(*p));
    }
    // Near the buffer's end, a byte at a time; near max, the rest waits.
    const unsigned char *q = p;
    if (end - p < kHqxFillMin)
        n += HqxSqueezeBytes(p, end, chars + n, max - n, &q);
    *stop = q;
    return n;
}

// The 6-bit values of the characters 0x20 to 0x7F, by row of 16 (0xFF
// for a character outside the alphabet), as _mm256_shuffle_epi8 looks
// them up.
TOVRIK_AVX2 static inline __m256i
HqxRow(int hi)
{
    alignas(16) unsigned char row[16];
    for (int i = 0; i < 16; i++)
        row[i] = static_cast<unsigned char>(kHqxValue.v[16 * hi + i]);
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i *>(row)));
}

// HqxGroupsBytes with AVX2, 32 characters (8 groups) at a time: each
// character's value looked up by its low four bits in the row that its
// bits 4 to 6 pick (a shift puts each in the top bit, which a blend looks
// at), and the four values of each group joined into three bytes by two
// multiplications and a shuffle.
TOVRIK_AVX2 static int
HqxGroupsAvx2(const unsigned char *chars, int n, unsigned char *raw)
{
    const __m256i r2 = HqxRow(2), r3 = HqxRow(3), r4 = HqxRow(4);
    const __m256i r5 = HqxRow(5), r6 = HqxRow(6), r7 = HqxRow(7);
    const __m256i none = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i pick = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13,
                                          12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                          10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int g = 0;

    for (; n - 4 * g >= 32; g += 8) {
        __m256i v = _mm256_loadu_si256(
            reinterpret_cast<const __m256i *>(chars + 4 * g));
        __m256i x = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
        __m256i b4 = _mm256_slli_epi16(v, 3);
        __m256i b5 = _mm256_slli_epi16(v, 2);
        __m256i b6 = _mm256_slli_epi16(v, 1);
        __m256i p23 = _mm256_blendv_epi8(_mm256_shuffle_epi8(r2, x),
                                         _mm256_shuffle_epi8(r3, x), b4);
        __m256i p45 = _mm256_blendv_epi8(_mm256_shuffle_epi8(r4, x),
                                         _mm256_shuffle_epi8(r5, x), b4);
        __m256i p67 = _mm256_blendv_epi8(_mm256_shuffle_epi8(r6, x),
                                         _mm256_shuffle_epi8(r7, x), b4);
        __m256i val = _mm256_blendv_epi8(_mm256_blendv_epi8(none, p23, b5),
                                         _mm256_blendv_epi8(p45, p67, b5), b6);
        // 0x80 and up: outside.
        val =
            _mm256_or_si256(val, _mm256_cmpgt_epi8(_mm256_setzero_si256(), v));
        if (_mm256_movemask_epi8(val) != 0)
            break;
        __m256i t = _mm256_maddubs_epi16(val, _mm256_set1_epi32(0x01400140));
        t = _mm256_madd_epi16(t, _mm256_set1_epi32(0x00011000));
        t = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(t, pick), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(raw + 3 * g), t);
    }
    return g + HqxGroupsBytes(chars + 4 * g, n - 4 * g, raw + 3 * g);
}
#endif

// Decode ahead into h->raw, once what it held is given (h->rawpos is at
// h->rawlen), as many whole groups of four characters of the body as the
// stream has buffered, with the blanks among them, while the bits read
// so far make whole bytes (h->nbits is 0, so that a group begins): up to
// the first character outside the alphabet (the colon, a bad character),
// which HqxRaw then meets as it would, or the end of the buffer. The
// characters are first copied without the blanks, then decoded, on the
// path in use; those after the last whole group, and the blanks before
// them, are given back.
static void
HqxFill(Hqx *h)
{
    h->rawpos = h->rawlen = 0;
    int avail = Sbuffered(h->s);
    if (h->nbits != 0 || h->closed || h->fault != nullptr ||
        avail < kHqxFillMin)
        return;
    const unsigned char *p = Sbuffer(h->s);
    const unsigned char *end = p + avail;
    const unsigned char *stop;
    int n, g;
    h->fillat = Stell(h->s);
    h->fillread = h->read;
#if TOVRIK_HAVE_AVX2
    if (SimdPath() == kSimdAvx2) {
        n = HqxSqueezeAvx2(p, end, h->chars, kHqxChars, &stop);
        g = HqxGroupsAvx2(h->chars, n, h->raw);
    } else
#endif
    {
        n = HqxSqueezeBytes(p, end, h->chars, kHqxChars, &stop);
        g = HqxGroupsBytes(h->chars, n, h->raw);
    }
    for (int back = n - 4 * g; back > 0;)
        if (!IsBlank(*--stop))
            back--;
    // Just after the last character taken, as one at a time would be.
    while (stop > p && IsBlank(stop[-1]))
        stop--;
    Sskip(h->s, static_cast<int>(stop - p));
    h->read += 4 * g;
    h->rawlen = 3 * g;
}

// Leave the stream where reading a character at a time would have left
// it, after the first chars characters of the body, when HqxFill has read
// further: read again from where it began. For a body found damaged after
// bytes decoded ahead.
static void
HqxGiveBack(Hqx *h, std::int64_t chars)
{
    if (chars >= h->read || Sseek(h->s, h->fillat) != 0)
        return;
    for (std::int64_t n = h->fillread; n < chars;) {
        int c = Sgetc(h->s);
        if (c < 0)
            break;
        if (!IsBlank(c))
            n++;
    }
    h->read = chars;
}

// The characters that hold the bytes of the body taken so far, when read
// a character at a time: 4 for each 3, rounded up.
static std::int64_t
HqxNeeded(const Hqx *h)
{
    return (4 * h->taken + 2) / 3;
}

// Return the next byte of the expanded stream, or -1 with the fault set.
// 0x90 and a count N give the byte before it N times in all (N - 1 more
// copies); 0x90 and 0 give one 0x90, which a run may then repeat.
static int
HqxByte(Hqx *h)
{
    if (h->repeats > 0) {
        h->repeats--;
        return h->last;
    }
    for (;;) {
        int b = HqxRaw(h);
        if (b == kHqxRun) {
            int n = HqxRaw(h);
            if (n > 0) {
                if (h->last < 0) {
                    h->fault = "run with no byte before it";
                    return -1;
                }
                if (n == 1)
                    continue; // Deliberate: once in all, no copy
                h->repeats = n - 2;
                return h->last;
            }
            b = n == 0 ? kHqxRun : -1;
        }
        if (b < 0) {
            if (h->fault == nullptr)
                h->fault = kCutShort;
            return -1;
        }
        h->last = b;
        return b;
    }
}

// The next expanded byte, counted in the CRC of the part being read.
static int
HqxGet(Hqx *h)
{
    int b = HqxByte(h);
    if (b >= 0) {
        unsigned char one = static_cast<unsigned char>(b);
        h->crc = CrcBytes(h->crc, &one, 1);
    }
    return b;
}

// Read the CRC that ends a part and compare it with the part's own; a
// mismatch is the fault given. Starts the next part's CRC. Returns false
// with the fault set when the CRC is missing or wrong.
static bool
HqxCheckCrc(Hqx *h, const char *mismatch)
{
    unsigned want = h->crc;
    int hi = HqxByte(h);
    if (hi < 0)
        return false;
    int lo = HqxByte(h);
    if (lo < 0)
        return false;
    if ((static_cast<unsigned>(hi) << 8 | static_cast<unsigned>(lo)) != want) {
        h->fault = mismatch;
        HqxGiveBack(h, HqxNeeded(h));
        return false;
    }
    h->crc = 0;
    return true;
}

// After the last CRC the body must end: the characters that finish the
// group of four in which it ended, one more character at most (a group
// of one, six bits and no byte, which old encoders write), then the
// colon. Returns false with the fault set otherwise. The characters that
// HqxFill read ahead of the bytes taken, all in the alphabet, count as
// those read one at a time would be next.
static bool
HqxCheckEnd(Hqx *h)
{
    if (h->repeats > 0) {
        h->fault = kTooMuch;
        HqxGiveBack(h, HqxNeeded(h));
        return false;
    }
    // Those read ahead of the bytes taken count as the loop below would
    // count them.
    for (std::int64_t c = HqxNeeded(h); c < h->read; c++)
        if (c % 4 == 1) {
            h->fault = kTooMuch;
            HqxGiveBack(h, c + 1);
            return false;
        }
    while (!h->closed) {
        int c = Sgetc(h->s);
        if (IsBlank(c))
            continue;
        if (c == ':')
            return true;
        if (c < 0 || kHqxValue.v[c] < 0) {
            h->fault = c < 0 ? kCutShort : "bad character";
            return false;
        }
        // The last CRC leaves 0, 2 or 3 characters of its group read, so a
        // group of one follows a whole group; a second character would
        // make a byte.
        if (h->read % 4 == 1) {
            h->fault = kTooMuch;
            return false;
        }
        h->read++;
    }
    return true;
}

// Write the bytes waiting in the spool's buffer.
static void
SpoolFlush(Spool *w)
{
    const unsigned char *p = w->buf;
    int n = w->len;

    w->len = 0;
    while (n > 0 && !w->failed) {
        std::ptrdiff_t put = SysWrite(w->fd, p, static_cast<std::size_t>(n));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            w->failed = true;
            w->err = put < 0 ? errno : ENOSPC;
            break;
        }
        p += put;
        n -= static_cast<int>(put);
    }
}

static void
SpoolPut(Spool *w, int b)
{
    if (w->failed)
        return;
    w->buf[w->len++] = static_cast<unsigned char>(b);
    w->size++;
    if (w->len == kStreamBufSize)
        SpoolFlush(w);
}

// Put the n bytes at p into the spool.
static void
SpoolWrite(Spool *w, const unsigned char *p, std::size_t n)
{
    while (n > 0 && !w->failed) {
        std::size_t room = static_cast<std::size_t>(kStreamBufSize - w->len);
        std::size_t part = n < room ? n : room;
        std::memcpy(w->buf + w->len, p, part);
        w->len += static_cast<int>(part);
        w->size += static_cast<std::int64_t>(part);
        p += part;
        n -= part;
        if (w->len == kStreamBufSize)
            SpoolFlush(w);
    }
}

// Fill the spool with zero bytes up to the next 128-byte boundary.
static void
SpoolPad(Spool *w)
{
    while (w->size % kSpoolBlock != 0)
        SpoolPut(w, 0);
}

// Put n copies of the last byte the expansion gave into the spool and the
// CRC: a run.
static void
HqxRepeat(Hqx *h, Spool *w, std::int64_t n)
{
    unsigned char run[256];
    std::memset(run, h->last, sizeof run);
    while (n > 0) {
        std::size_t part = n < 256 ? static_cast<std::size_t>(n) : 256;
        SpoolWrite(w, run, part);
        h->crc = CrcAdd(h->crc, run, part);
        n -= static_cast<std::int64_t>(part);
    }
}

// Decode length bytes of a fork into the spool, then check the fork's CRC.
// Returns false with the fault set when the body ends early, holds a bad
// character or the CRC does not match; false with no fault when the spool
// cannot be written, which ends the decoding at once. The bytes that
// HqxFill decodes ahead are expanded a block at a time: those up to the
// next escape are put as they are and counted in the CRC at once, and a
// run of copies at once. The rest (a run or an escape cut by the end of
// what is decoded ahead, the buffer's end, the body's end, damage) goes a
// byte at a time, as HqxGet gives them.
static bool
HqxFork(Hqx *h, Spool *w, std::int64_t length, const char *mismatch)
{
    while (length > 0) {
        if (w->failed)
            return false;
        if (h->repeats > 0) {
            std::int64_t n = h->repeats < length ? h->repeats : length;
            HqxRepeat(h, w, n);
            h->repeats -= static_cast<int>(n);
            length -= n;
            continue;
        }
        if (h->rawpos == h->rawlen && !hqxbytes)
            HqxFill(h);
        const unsigned char *p = h->raw + h->rawpos;
        std::size_t avail = static_cast<std::size_t>(h->rawlen - h->rawpos);
        if (avail >= 2 && p[0] == kHqxRun && h->last >= 0) {
            // An escape and its count.
            int count = p[1];
            h->rawpos += 2;
            h->taken += 2;
            if (count == 0) {
                // Deliberate: 0x90 and 0 give one 0x90, which a run may
                // then repeat.
                h->last = kHqxRun;
                HqxRepeat(h, w, 1);
                length--;
            } else if (count >= 2) {
                // The byte before it count times in all; count 1 adds
                // nothing.
                h->repeats = count - 1;
            }
            continue;
        }
        if (avail == 0 || p[0] == kHqxRun) {
            int b = HqxGet(h);
            if (b < 0 || w->failed)
                return false;
            SpoolPut(w, b);
            length--;
            continue;
        }
        // The bytes up to the next escape.
        std::size_t n = static_cast<std::int64_t>(avail) < length
                            ? avail
                            : static_cast<std::size_t>(length);
        const void *e = std::memchr(p, kHqxRun, n);
        if (e != nullptr)
            n = static_cast<std::size_t>(static_cast<const unsigned char *>(e) -
                                         p);
        SpoolWrite(w, p, n);
        h->crc = CrcAdd(h->crc, p, n);
        h->last = p[n - 1];
        h->rawpos += static_cast<int>(n);
        h->taken += static_cast<std::int64_t>(n);
        length -= static_cast<std::int64_t>(n);
    }
    SpoolPad(w);
    return HqxCheckCrc(h, mismatch);
}

// Put a big-endian 32-bit number into the spool's header.
static void
HeaderLong(unsigned char *p, std::int64_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Decode the header of the body: the name, the version, type, creator,
// flags and the fork lengths, and its CRC. The header of the spool, a
// MacBinary header, is built in head, and the type's and the creator's
// four bytes each are copied to code. Returns false with the fault set.
static bool
HqxHeader(Hqx *h, unsigned char *head, unsigned char *code, std::int64_t *dlen,
          std::int64_t *rlen)
{
    int n = HqxGet(h); // name length
    if (n < 0)
        return false;
    if (n < 1 || n > kHqxNameMax) {
        h->fault = "bad name length";
        return false;
    }
    head[kSpoolName] = static_cast<unsigned char>(n);
    // The name, the version (not used), type, creator and the flags.
    unsigned char fields[kHqxNameMax + 1 + 4 + 4 + 2];
    int nfields = n + 1 + 4 + 4 + 2;
    for (int i = 0; i < nfields; i++) {
        int b = HqxGet(h);
        if (b < 0)
            return false;
        fields[i] = static_cast<unsigned char>(b);
    }
    std::int64_t lengths[2]; // data fork, resource fork
    for (std::int64_t &v : lengths) {
        v = 0;
        for (int i = 0; i < 4; i++) {
            int b = HqxGet(h);
            if (b < 0)
                return false;
            v = v << 8 | b;
        }
    }
    if (!HqxCheckCrc(h, "header CRC mismatch"))
        return false;

    for (int i = 0; i < n; i++)
        head[kSpoolName + 1 + i] = fields[i];
    for (int i = 0; i < 8; i++)
        head[kSpoolType + i] = fields[n + 1 + i];
    for (int i = 0; i < 8; i++)
        code[i] = fields[n + 1 + i];
    head[kSpoolFlags] = fields[n + 9];
    head[kSpoolFlagsLow] = fields[n + 10];
    HeaderLong(head + kSpoolDataLength, lengths[0]);
    HeaderLong(head + kSpoolRsrcLength, lengths[1]);
    *dlen = lengths[0];
    *rlen = lengths[1];
    return true;
}

// Decode the body, which starts where the stream stands, into a new
// temporary file and open f->side on it. Returns kFaultNone with f's type
// and forks filled in; kFaultBinHex with f->reason set when the body is
// damaged; kFaultSpool, with f->reason the folder and f->err the reason,
// when the temporary file cannot be made or written.
static int
DecodeBody(Stream *s, MacFile *f)
{
    Stream *spool = &f->side;
    Hqx h;
    h.s = s;
    h.bits = 0;
    h.nbits = 0;
    h.read = h.taken = 0;
    h.closed = false;
    h.last = -1;
    h.repeats = 0;
    h.fault = nullptr;
    h.crc = 0;
    h.rawpos = h.rawlen = 0;
    h.fillat = h.fillread = 0;
    // The spool's buffer is the store of the stream that will read it.
    Spool w{-1, spool->store[0], 0, 0, false, 0};
    unsigned char code[8]; // type and creator
    std::int64_t dlen = 0, rlen = 0;
    const char *dir = "";

    for (int i = 0; i < kSpoolHeader; i++)
        w.buf[i] = 0;
    if (HqxHeader(&h, w.buf, code, &dlen, &rlen)) {
        w.fd = SysOpenAnonymous(&dir);
        if (w.fd < 0) {
            f->reason = dir;
            f->err = errno;
            return kFaultSpool;
        }
        w.len = kSpoolHeader;
        w.size = kSpoolHeader;
        if (HqxFork(&h, &w, dlen, "data fork CRC mismatch") &&
            HqxFork(&h, &w, rlen, "resource fork CRC mismatch"))
            HqxCheckEnd(&h);
    }
    if (h.fault != nullptr) {
        if (w.fd >= 0)
            SysClose(w.fd);
        f->reason = h.fault;
        return kFaultBinHex;
    }
    SpoolFlush(&w);
    if (!w.failed && !SysSeek(w.fd, 0)) {
        w.failed = true;
        w.err = errno;
    }
    if (w.failed) {
        SysClose(w.fd);
        f->reason = dir;
        f->err = w.err;
        return kFaultSpool;
    }

    Sopenfd(spool, w.fd);
    std::int64_t blocks = (dlen + kSpoolBlock - 1) / kSpoolBlock;
    f->data = Fork{spool, kSpoolHeader, dlen};
    f->fallback = kSpoolHeader;
    if (rlen > 0)
        f->rsrc = Fork{spool, kSpoolHeader + kSpoolBlock * blocks, rlen};
    else
        f->rsrc = Fork{nullptr, 0, 0};
    FinderType(code, f->type);
    FinderType(code + 4, f->creator);
    return kFaultNone;
}

// Recognise a BinHex file, open on s. Returns false when s holds no
// BinHex body; true when it does, with f filled in: the type and the forks,
// which lie in f->side, or the fault that stops the file from being shown.
bool
RecogniseBinHex(Stream *s, MacFile *f)
{
    if (!FindBody(s))
        return false;
    f->fault = DecodeBody(s, f);
    return true;
}
