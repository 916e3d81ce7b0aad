// Big-endian number readers on the input stream.
// No module state.
#include "input/input.h"

// Read two bytes as a big-endian signed 16-bit number. Both reads are
// always made; the end of the file shows only in the stream's indicator,
// and a missing byte counts as -1 in the value (so 0x12 alone gives 4607).
// Getw, inline, takes the two bytes at once where they are buffered.
int
GetwSlow(Stream *s)
{
    int b1 = Sgetc(s);
    int b2 = Sgetc(s);
    // Deliberate: computed with -1 for a missing byte, then cut to 16 bits.
    unsigned v = static_cast<unsigned>(b1 * 256 + b2) & 0xFFFFu;
    return static_cast<std::int16_t>(v);
}

// Read four bytes as a big-endian signed 32-bit number, by the same rules
// as GetwSlow (0x00 alone gives -65793). Getl, inline, takes the four
// bytes at once where they are buffered.
int
GetlSlow(Stream *s)
{
    std::int64_t v = 0;
    for (int i = 0; i < 4; i++)
        v = v * 256 + Sgetc(s);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
