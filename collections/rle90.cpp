// StuffIt's method 1: runs of a byte as the byte, 0x90 and the run's
// length, as BinHex has them. No module state.
#include "collections/collections.h"

#include <cstring>

// Size of the buffer the bytes are made in before the sink has them.
constexpr int kRleOut = 8192;

static const char kWhyRun[] = "a run with no byte before it";

// Decode a method 1 fork. A byte 0x90 is followed by a count: 0 stands
// for the byte 0x90 itself, 2 to 255 for that many of the byte before in
// all (so one fewer than the count follows it), 1 is damage. The stored
// bytes must end with the fork.
int
UnpackRle90(Unpack *u, Packed *p)
{
    unsigned char out[kRleOut];
    int n = 0;                     // bytes waiting in out
    int last = -1;                 // the byte made last; -1: none yet
    std::int64_t left = u->length; // bytes of the fork not yet made
    int r;

    while (left > 0) {
        int c = GetPacked(p);
        if (c < 0) {
            u->reason = kWhyShort;
            return kUnpackDamaged;
        }
        int count = 1;
        if (c == 0x90) {
            int k = GetPacked(p);
            if (k < 0) {
                u->reason = kWhyShort;
                return kUnpackDamaged;
            }
            if (k == 0) {
                last = 0x90;
            } else if (k == 1 || last < 0) {
                u->reason = kWhyRun;
                return kUnpackDamaged;
            } else {
                count = k - 1;
            }
        } else {
            last = c;
        }
        if (count > left) {
            u->reason = kWhyLong;
            return kUnpackDamaged;
        }
        if (n + count > kRleOut) {
            r = UnpackPut(u, out, static_cast<std::size_t>(n));
            if (r != kUnpackOk)
                return r;
            n = 0;
        }
        std::memset(out + n, last, static_cast<std::size_t>(count));
        n += count;
        left -= count;
    }
    r = UnpackPut(u, out, static_cast<std::size_t>(n));
    if (r == kUnpackOk && p->left > 0) {
        u->reason = kWhyLong;
        r = kUnpackDamaged;
    }
    return r;
}
