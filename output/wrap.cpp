// The per-character line builder, the reference that the run builder
// must match: tab expansion, translation of Macintosh characters (to ASCII
// look-alikes, or with -u to UTF-8), removal of control characters and
// word wrap, a character at a time (wwPutchar, wwPutcharSlow), and the
// end of a paragraph (wwFlush). Owns lyne1, out, maxwidth and the width
// they hold.
#include "output/output.h"

#include <cstring>

#include "kernels/blocks.h"

// A column is a byte, but with -u a Macintosh character takes 2 or 3 bytes
// for its one column. maxwidth then runs ahead of lyne1 + width by the
// bytes past the first of each such character held, so that out past it
// still means a line of more than width columns, and maxwidth - out is
// still the columns left.
char lyne1[kLineSize];  // the current line (wwPutchar, wrap)
char *out = lyne1;      // where the next character goes (wwInit, wwPutchar)
char *maxwidth = lyne1; // lyne1 + width (+ the extra bytes held, with -u);
                        // past it the line overflows (wwInit, wrap)
int wwcols;             // the width, 0 or more, in columns (wwInit)

// Start a paragraph with an empty line, at the width set now.
// Deliberate: a negative width wraps as a width of 0 does (every character
// a line of its own), so maxwidth never points before lyne1.
void
wwInit()
{
    wwcols = width > 0 ? width : 0;
    out = lyne1;
    maxwidth = lyne1 + wwcols;
}

// How many of the n bytes at s continue a character of UTF-8: the bytes
// they hold beyond one a column.
int
wwExtra(const char *s, int n)
{
    int extra = 0;
    for (int i = 0; i < n; i++)
        extra += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    return extra;
}

// Return the break point of a line whose bytes run from 0 to last: the
// highest byte from 1 to last that holds a space or a tab, or 0 when none
// does. A blank is a byte of its own, also in UTF-8, and byte 0 holds
// column 0.
int
wwBreakPoint(int last)
{
    return BlockLastBlank(lyne1, last);
}

// Write the line that has just grown one column past the width: up to its
// last blank or tab after the first column, which is dropped, keeping what
// follows; or, with no such break point, all of it.
void
wwWrap()
{
    int last = static_cast<int>(out - lyne1) - 1; // the last byte held
    int p = wwBreakPoint(last);

    if (p >= 1) {
        int rest = last - p;
        lyne1[p] = '\n';
        Owrite(lyne1, p + 1);
        if (rest <= 16 && p + 1 + 16 <= kLineSize) {
            // The usual few characters: one copy of 16 bytes, through a
            // temporary, as the two places may overlap.
            char word[16];
            std::memcpy(word, lyne1 + p + 1, sizeof word);
            std::memcpy(lyne1, word, sizeof word);
        } else {
            std::memmove(lyne1, lyne1 + p + 1, static_cast<std::size_t>(rest));
        }
        out = lyne1 + rest;
        maxwidth = lyne1 + wwcols + (utf8 ? wwExtra(lyne1, rest) : 0);
    } else {
        // Deliberate: a word longer than the width is cut with no hyphen
        // into lines one longer than the width.
        lyne1[last + 1] = '\n';
        Owrite(lyne1, last + 2);
        out = lyne1;
        maxwidth = lyne1 + wwcols;
    }
}

// Add the Macintosh character c (0x80 to 0xFF) as UTF-8, one column of 2
// or 3 bytes, wrapping the line when it overflows. Returns kCancel when a
// page prompt that this brought on was answered with "q" or "n". The line
// has room for 4 bytes at out: it holds at most the width in columns.
static inline int
wwPutUtf8(unsigned c)
{
    int n = kUtf8.length[c - 0x80];
    std::memcpy(out, kUtf8.bytes[c - 0x80], sizeof kUtf8.bytes[0]);
    out += n;
    maxwidth += n - 1;
    if (out > maxwidth) {
        wwWrap();
        return CheckPage() ? kCancel : kGoOn;
    }
    return kGoOn;
}

// Add one character c (0 to 255) of the paragraph, as wwPutchar does: any
// character, in any state of the line. Returns kCancel when a page prompt
// that this brought on was answered with "q" or "n".
int
wwPutcharSlow(int c)
{
    int repeat = 1;

    c &= 0xFF;
    if (c == '\t' && tab > 0) {
        repeat = tab - static_cast<int>(wwColumn() % tab);
        c = ' ';
    } else if (c == '\r') {
        if (out != lyne1)
            return kGoOn;
        Owrite("\n", 1);
        return CheckPage() ? kCancel : kGoOn;
    } else if (c > 0x7F) {
        if (utf8)
            return wwPutUtf8(static_cast<unsigned>(c));
        for (const char *r = hibitTable[c - 0x80]; *r != '\0'; r++)
            if (wwPutchar(static_cast<unsigned char>(*r)))
                return kCancel;
        return kGoOn;
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
        return kGoOn;
    }
    while (repeat-- > 0) {
        *out++ = static_cast<char>(c);
        if (out > maxwidth) {
            // Deliberate: the spaces still due from a tab are lost here.
            wwWrap();
            return CheckPage() ? kCancel : kGoOn;
        }
    }
    return kGoOn;
}

// End the paragraph: write what is held, if anything, as its last line.
int
wwFlush()
{
    if (out == lyne1)
        return kGoOn;
    *out = '\n';
    Owrite(lyne1, static_cast<int>(out - lyne1) + 1);
    return CheckPage() ? kCancel : kGoOn;
}
