// StuffIt's method 2: LZW as compress makes it in block mode, codes of 9
// to 14 bits. Owns the string table of the fork decoded.
#include "collections/collections.h"

// The table's size (14-bit codes), the clear code, the first string code.
constexpr int kLzwCodes = 1 << 14;
constexpr int kLzwClear = 256;
constexpr int kLzwFirst = 257;
// The output buffer: room for the longest string beyond a flush.
constexpr int kLzwOut = 65536;
static_assert(kLzwOut >= 2 * kLzwCodes, "a string must fit after a flush");

static std::uint16_t prefix[kLzwCodes]; // a string's string but its last
                                        // byte (UnpackLzw)
static std::uint16_t length[kLzwCodes]; // a string's length (UnpackLzw)
static unsigned char suffix[kLzwCodes]; // its last byte (UnpackLzw)
static unsigned char head[kLzwCodes];   // its first byte (UnpackLzw)
static unsigned char out[kLzwOut];      // bytes made, not yet given

// Write the string of code, len bytes, at p.
static void
LzwString(int code, unsigned char *p, int len)
{
    for (int i = len - 1; i > 0; i--) {
        p[i] = suffix[code];
        code = prefix[code];
    }
    p[0] = static_cast<unsigned char>(code);
}

// Decode a method 2 fork. After a clear code the codes are 9 bits wide
// again, and compress skips what is left of the group of eight codes the
// clear code was in. Up to three bytes may follow the one that holds the
// last code, as after StuffIt's other codes.
int
UnpackLzw(Unpack *u, Packed *p)
{
    Bits b;
    BitsStart(&b, p);
    for (int i = 0; i < 256; i++) {
        length[i] = 1;
        suffix[i] = head[i] = static_cast<unsigned char>(i);
    }

    int next = kLzwFirst; // the next code to be given a string
    int width = 9;        // bits in a code
    int prev = -1;        // the code before; -1: none since a clear
    int group = 0;        // codes read since the last clear
    int n = 0;            // bytes waiting in out
    std::int64_t done = 0;
    std::int64_t goal = u->length;
    int r;

    while (done < goal) {
        int code = static_cast<int>(GetLE(&b, width));
        if (b.cut) {
            u->reason = kWhyShort;
            return kUnpackDamaged;
        }
        group++;
        if (code == kLzwClear) {
            for (int skip = width * ((8 - group % 8) % 8); skip > 0;) {
                int part = skip < 32 ? skip : 32;
                GetLE(&b, part);
                skip -= part;
            }
            next = kLzwFirst;
            width = 9;
            prev = -1;
            group = 0;
            continue;
        }
        int first;
        if (code < next && (prev >= 0 || code < 256))
            first = head[code];
        else if (code == next && prev >= 0)
            first = head[prev];
        else {
            u->reason = kWhyCode;
            return kUnpackDamaged;
        }
        if (prev >= 0 && next < kLzwCodes) {
            prefix[next] = static_cast<std::uint16_t>(prev);
            suffix[next] = static_cast<unsigned char>(first);
            head[next] = head[prev];
            length[next] = static_cast<std::uint16_t>(length[prev] + 1);
            next++;
            if (next < kLzwCodes && (next & (next - 1)) == 0)
                width++;
        }
        prev = code;
        int len = length[code];
        if (len > goal - done) {
            u->reason = kWhyLong;
            return kUnpackDamaged;
        }
        if (n + len > kLzwOut) {
            r = UnpackPut(u, out, static_cast<std::size_t>(n));
            if (r != kUnpackOk)
                return r;
            n = 0;
        }
        LzwString(code, out + n, len);
        n += len;
        done += len;
    }
    r = UnpackPut(u, out, static_cast<std::size_t>(n));
    if (r == kUnpackOk && (p->left > 0 || b.n - b.fake >= 32)) {
        u->reason = kWhyLong;
        r = kUnpackDamaged;
    }
    return r;
}
