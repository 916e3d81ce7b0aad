// The line builder: tab expansion, translation of Macintosh characters,
// removal of control characters and word wrap. Owns lyne1, out, maxwidth.
#include "output/output.h"

#include <cstring>

char lyne1[kLineSize];  // the current line (wwPutchar, wrap)
char *out = lyne1;      // where the next character goes (wwInit, wwPutchar)
char *maxwidth = lyne1; // lyne1 + width; past it the line overflows (wwInit)

// ASCII look-alikes of the Macintosh characters 0x80 to 0xFF.
// clang-format off
const char hibitTable[128][8] = {
    "A",     "A",   "C",    "E",   "N",    "O",  "U",  "a",   // 0x80
    "a",     "a",   "a",    "a",   "a",    "c",  "e",  "e",   // 0x88
    "e",     "e",   "i",    "i",   "i",    "i",  "n",  "o",   // 0x90
    "o",     "o",   "o",    "o",   "u",    "u",  "u",  "u",   // 0x98
    "*",     "*",   "c",    "L",   "S",    "*",  "P",  "B",   // 0xA0
    "(R)",   "(C)", "(tm)", "'",   "",     "",   "AE", "0",   // 0xA8
    "oo",    "+/-", "<=",   ">=",  "Y",    "m",  "d",  "E",   // 0xB0
    "PI",    "pi",  "|",    "a",   "o",    "O",  "ae", "o",   // 0xB8
    "?",     "!",   "",     "",    "f",    "",   "",   "<<",  // 0xC0
    ">>",    "...", " ",    "A",   "A",    "O",  "OE", "oe",  // 0xC8
    "-",     "--",  "\"",   "\"",  "'",    "'",  "/",  "",    // 0xD0
    "y",     "Y",   "|",    "",    "<",    ">",  "fi", "fl",  // 0xD8
    "",      ".",   ",",    ",,",  "o/oo", "A",  "E",  "A",   // 0xE0
    "E",     "E",   "I",    "I",   "I",    "I",  "O",  "O",   // 0xE8
    "Apple", "O",   "U",    "U",   "U",    "I",  "^",  "~",   // 0xF0
    "-",     "",    ".",    ".",   "",     "",   "",   "",    // 0xF8
};
// clang-format on

// Start a paragraph with an empty line, at the width set now.
// Deliberate: a negative width wraps as a width of 0 does (every character
// a line of its own), so maxwidth never points before lyne1.
void
wwInit()
{
    out = lyne1;
    maxwidth = lyne1 + (width > 0 ? width : 0);
}

// Write the line that has just grown one past the width: up to its last
// blank or tab after the first column, which is dropped, keeping what
// follows; or, with no such break point, all of it.
static void
wwWrap()
{
    int w = static_cast<int>(maxwidth - lyne1);
    int p = w;

    while (p >= 1 && lyne1[p] != ' ' && lyne1[p] != '\t')
        p--;
    if (p >= 1) {
        int rest = w - p;
        lyne1[p] = '\n';
        Owrite(lyne1, p + 1);
        std::memmove(lyne1, lyne1 + p + 1, static_cast<std::size_t>(rest));
        out = lyne1 + rest;
    } else {
        // Deliberate: a word longer than the width is cut with no hyphen
        // into lines one longer than the width.
        lyne1[w + 1] = '\n';
        Owrite(lyne1, w + 2);
        out = lyne1;
    }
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
        repeat = tab - static_cast<int>(out - lyne1) % tab;
        c = ' ';
    } else if (c == '\r') {
        if (out != lyne1)
            return kGoOn;
        Owrite("\n", 1);
        return CheckPage() ? kCancel : kGoOn;
    } else if (c > 0x7F) {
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
