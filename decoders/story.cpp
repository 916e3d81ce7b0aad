// What the document decoders (MS Word, ClarisWorks) share: a number read at
// an offset of the data fork, the end of a line, a footnote's mark.
// Owns no state.
#include "decoders/decoders.h"

#include <cstdio>

#include "output/output.h"

// Read size bytes (1, 2 or 4) at offset at of a data fork that starts at
// base in s and holds limit bytes, as a big-endian number without a sign.
// Returns -1 when they do not all lie in the data fork or the file.
std::int64_t
GetForkAt(Stream *s, std::int64_t base, std::int64_t limit, std::int64_t at,
          int size)
{
    if (at < 0 || at > limit - size || Sseek(s, base + at) != 0)
        return -1;
    std::int64_t v;
    if (size == 1)
        v = Sgetc(s);
    else if (size == 2)
        v = Getw(s) & 0xFFFF;
    else
        v = static_cast<std::uint32_t>(Getl(s));
    return Seof(s) ? -1 : v;
}

// End the line held as a carriage return ends a paragraph. Returns the
// cancel result.
int
wwEndLine()
{
    if (wwPutchar('\r') || wwFlush())
        return kCancel;
    wwInit();
    return kGoOn;
}

// Put the mark of the nth footnote, "[n]". Returns the cancel result.
int
PutNoteMark(int n)
{
    char mark[16];
    int len = std::snprintf(mark, sizeof mark, "[%d]", n);
    for (int i = 0; i < len; i++)
        if (wwPutchar(static_cast<unsigned char>(mark[i])))
            return kCancel;
    return kGoOn;
}
