// Line output: word wrap, character translation, paging, the settings they
// read, and the buffered standard output and standard input that the
// console dialogue uses.
#ifndef TOVRIK_OUTPUT_H
#define TOVRIK_OUTPUT_H

#include <cstddef>
#include <cstdint>

#include "input/input.h"

// The settings, written only by the option pass, before the first file.
extern std::int16_t tab;   // tab stop spacing; 0 or less: no expansion
extern std::int16_t width; // line width
extern std::int16_t pager; // lines per page; 0 or less: no paging
extern bool utf8;          // -u: Macintosh characters as UTF-8
extern bool alltypes;      // -a: also MS Word 3-5 and MacWrite 1.0-2.2
extern bool listing;       // -l: list type, creator and fork lengths

// The widest line, and the most bytes one column takes: a Macintosh
// character in UTF-8 takes up to 3.
constexpr int kWidest = 32767;
constexpr int kColumnBytes = 3;
// The widest line plus the character that overflows it, each of the most
// bytes, a newline, and the 64 bytes that a copy by blocks may write past
// them.
constexpr int kLineSize = kColumnBytes * (kWidest + 1) + 1 + 64;

extern char lyne1[kLineSize];
extern char *out;
extern char *maxwidth;
extern std::int16_t linecount;
extern const char hibitTable[128][8];

// What wwPutrun does at a byte besides what wwPutchar does with it, by
// byte value. Printable ASCII, 0x20 to 0x7E, is always kRunOn.
constexpr unsigned char kRunOn = 0;   // nothing: the run goes on
constexpr unsigned char kRunStop = 1; // stop before it: the caller takes it
constexpr unsigned char kRunEnd = 2;  // it ends a paragraph: wwPutchar of a
                                      // carriage return, wwFlush, wwInit
struct RunStops {
    unsigned char at[256];
};

// What the three files of line output share among themselves: the
// per-character builder's width and wrap (output/wrap.cpp), which the run
// builder (output/run.cpp) cuts its lines by, and the character sets
// (output/charset.cpp).
extern int wwcols; // the width of the paragraph's lines, 0 or more, in
                   // columns (wwInit)
int wwExtra(const char *s, int n);
int wwBreakPoint(int last);
void wwWrap();

// The 0-based column of the next character: the bytes held, less the
// extra bytes of UTF-8 among them.
inline std::ptrdiff_t
wwColumn()
{
    return wwcols - (maxwidth - out);
}

// Mac OS Roman 0x80 to 0xFF in UTF-8: each character's bytes, padded with
// zeros to 4 so that one can be copied whole, and how many there are. None
// is below 0x80, so each takes 2 or 3 bytes.
struct Utf8Facts {
    char bytes[128][4];
    unsigned char length[128];
};
extern const Utf8Facts kUtf8;
// What the run entry needs of hibitTable: the length of each look-alike,
// and for each byte whose look-alike is one character, that character (0
// for every other byte).
struct HibitFacts {
    unsigned char length[128];
    char single[256];
};
extern const HibitFacts kHibit;

void wwInit();
int wwPutcharSlow(int c);
int wwPutrun(const unsigned char *p, std::size_t n, const RunStops *stops,
             std::size_t *done);
int wwFlush();
int wwSingle(int c);
// A byte for each byte: what a character of one set is in another.
struct CharMap {
    unsigned char at[256];
};
// Each Windows (code page 1252) character as the Macintosh character that
// is the same, or 0 where Mac Roman has none: those go to wwPutWindows.
extern const CharMap windowsMac;
int wwPutWindows(int c);
int wwName(const unsigned char *mac, int n, bool u8, char *dst, int size);
int wwFromUtf8(const unsigned char *p, int n, unsigned char *mac);
int CheckPage();
int CheckPageFree();
void CheckPages(int n);

// No limit to the lines that CheckPageFree allows, or to the bytes that
// Oroom allows.
constexpr int kManyLines = 0x7FFFFFFF;
constexpr std::int64_t kManyBytes = INT64_MAX;

// Cancel results.
constexpr int kGoOn = 0;  // go on with the file
constexpr int kCancel = 1; // the user wants to stop the file

// Add one character c (0 to 255) of the paragraph. Returns kCancel when a
// page prompt that this brought on was answered with "q" or "n". Inline
// for the common case, a printable ASCII character that fits on the line;
// wwPutcharSlow does everything else.
inline int
wwPutchar(int c)
{
    char *o = out;

    if (static_cast<unsigned>((c & 0xFF) - 0x20) < 0x5F && o < maxwidth) {
        *o = static_cast<char>(c);
        out = o + 1;
        return kGoOn;
    }
    return wwPutcharSlow(c);
}

// Buffered standard output.
void Owrite(const char *p, int n);
char *Oreserve(int n);
void Ocommit(int n);
void Oputs(const char *p);
void Oline(const char *text);
void Oflush();
void Oinit();
void Oname(const char *name);
int Ocleanname(const char *name, char *dst, int size);
void Otrust(bool on);
std::int64_t Owritten();
void Olimit(std::int64_t bytes);
bool Ofull();
std::int64_t Oroom();
bool Olinemode();
void Warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Oredirect(int fd);

// Standard input for the answers to the prompts.
void ReadAnswer(char *dst, int n);
void Aredirect(const unsigned char *data, std::size_t size);
void Aclose();

// The answer buffer of both prompts: 77 characters and a NUL.
constexpr int kAnswerSize = 78;

#endif
