// Buffered standard output, messages on standard error, and the answers
// read from standard input. Owns the output buffer and the answer stream.
#include "output/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Size of the standard output buffer.
constexpr int kOutBufSize = 64 * 1024;

static char obuf[kOutBufSize]; // pending output (Owrite, Ocommit)
static int olen;               // bytes pending in obuf (Owrite, Ocommit,
                               // Oflush)
static std::int64_t owritten;  // bytes ever given to Owrite or Ocommit
                               // (the same)
static std::int64_t olimit;    // output that cancels a file; 0: none (Olimit)
static int ofd = 1;            // where output goes; -1 discards it (Oredirect)
static bool olinemode;         // flush after every write (Oinit, a terminal)
static Stream answers;         // standard input, opened by the first answer
                               // (ReadAnswer, Aclose, Aredirect)
static bool answersopen;       // answers is set up (ReadAnswer, Aredirect)
static bool trusted;           // names and messages keep bytes 0x80 to 0xFF
                               // as they are (Otrust)

// Write what is pending to standard output. When that fails, say so and
// end the program with status 1: output that was not written is no
// success. A reader that closed the pipe ends tovrik quietly.
void
Oflush()
{
    const char *p = obuf;
    int n = olen;

    olen = 0;
    if (ofd < 0)
        return;
    while (n > 0) {
        std::ptrdiff_t put = SysWrite(ofd, p, static_cast<std::size_t>(n));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE)
                std::_Exit(1);
            fprintf(stderr, "tovrik: write error on standard output: %s\n",
                    strerror(errno));
            std::_Exit(1);
        }
        p += put;
        n -= static_cast<int>(put);
    }
}

// Flush after every line when standard output is a terminal, as the
// C library does, so that messages and text appear in their order.
void
Oinit()
{
    olinemode = SysTerminal(1);
}

// Send the output elsewhere: to another descriptor, or nowhere (-1).
void
Oredirect(int fd)
{
    Oflush();
    ofd = fd;
    olinemode = false;
}

void
Owrite(const char *p, int n)
{
    owritten += n;
    if (olen + n > kOutBufSize) {
        Oflush();
        if (n > kOutBufSize) {
            std::memcpy(obuf, p, kOutBufSize);
            olen = kOutBufSize;
            Oflush();
            Owrite(p + kOutBufSize, n - kOutBufSize);
            return;
        }
    }
    std::memcpy(obuf + olen, p, static_cast<std::size_t>(n));
    olen += n;
    if (olinemode)
        Oflush();
}

// Room for n bytes (at most kOutBufSize) at the end of the pending
// output, flushing it first when it has less: the caller builds a line
// there and hands the first n or fewer of them on with Ocommit, as Owrite
// would write them.
char *
Oreserve(int n)
{
    if (olen + n > kOutBufSize)
        Oflush();
    return obuf + olen;
}

// Hand on the n bytes built at the end of the pending output (see
// Oreserve): they count as written, as with Owrite.
void
Ocommit(int n)
{
    owritten += n;
    olen += n;
    if (olinemode)
        Oflush();
}

void
Oputs(const char *p)
{
    Owrite(p, static_cast<int>(std::strlen(p)));
}

// Write text and a newline, outside the line builder.
void
Oline(const char *text)
{
    Oputs(text);
    Owrite("\n", 1);
}

// How many bytes have been written to standard output so far, buffered or
// not: the caller compares two counts to learn whether output was made.
std::int64_t
Owritten()
{
    return owritten;
}

// Let line output cancel the file, as a "q" at a prompt would, once more
// than bytes of output have been written since this call; 0: no limit, as
// in tovrik itself. The fuzz harness sets it, so that no input (a table of
// thousands of entries that all print one long paragraph) keeps the fuzzer
// busy for minutes.
void
Olimit(std::int64_t bytes)
{
    olimit = bytes > 0 ? owritten + bytes : 0;
}

// Whether the limit that Olimit set has been passed.
bool
Ofull()
{
    return olimit > 0 && owritten > olimit;
}

// How many more bytes may be written before Ofull turns true: before the
// limit that Olimit set is passed (less than 0 once it is), or
// kManyBytes when there is none.
std::int64_t
Oroom()
{
    return olimit > 0 ? olimit - owritten : kManyBytes;
}

// Whether each write goes out at once, as on a terminal.
bool
Olinemode()
{
    return olinemode;
}

// How many bytes of UTF-8 at p, of which n are there, make one character
// that is no control character (U+0080 to U+009F are C1 controls); 0 when
// they make none: a byte that cannot start one, a sequence cut short, too
// long for its character, a surrogate, or past U+10FFFF.
static int
Utf8Shown(const unsigned char *p, int n)
{
    unsigned c = p[0];
    int len = c >= 0xC2 && c <= 0xDF   ? 2
              : c >= 0xE0 && c <= 0xEF ? 3
              : c >= 0xF0 && c <= 0xF4 ? 4
                                       : 0;
    if (len == 0 || len > n)
        return 0;
    // The bounds of the second byte: they rule out what is too long, the
    // surrogates and what lies past U+10FFFF.
    unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : c == 0xC2 ? 0xA0 : 0x80;
    unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < len; i++)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return len;
}

// How a name shows its character at p, of which n bytes (1 or more) are
// there: returns the bytes it takes, and sets *as when they reach the
// terminal as they are, else they show as one "?". Printable ASCII is
// shown; while names are trusted, so is each byte 0x80 to 0xFF; with -u,
// a character of UTF-8 that is no control character. A control character
// (C0, DEL, and with -u C1) and a byte that starts no character are "?".
static int
NameChar(const unsigned char *p, int n, bool trust, bool *as)
{
    unsigned c = p[0];
    *as = (c >= 0x20 && c <= 0x7E) || (trust && c >= 0x80);
    if (*as || c < 0x80 || trust || !utf8)
        return 1;
    int len = Utf8Shown(p, n);
    *as = len > 0;
    if (c == 0xC2 && n >= 2 && p[1] >= 0x80 && p[1] <= 0x9F)
        return 2; // a C1 control, one character
    return len > 0 ? len : 1;
}

// Let names and messages keep their bytes 0x80 to 0xFF, or no longer. For
// the names of files on a volume that -u shows in UTF-8, which have been
// made safe already: printable characters of UTF-8 alone, and every byte
// of the image's own name outside 0x20-0x7E made "?".
void
Otrust(bool on)
{
    trusted = on;
}

// Write a file name as NameChar shows it, so that a name cannot send
// control sequences to the user's terminal.
void
Oname(const char *name)
{
    char shown[256];
    int n = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    int left = static_cast<int>(std::strlen(name));

    while (left > 0) {
        bool as;
        int len = NameChar(p, left, trusted, &as);
        if (n + len > static_cast<int>(sizeof shown)) {
            Owrite(shown, n);
            n = 0;
        }
        if (as)
            std::memcpy(shown + n, p, static_cast<std::size_t>(len));
        else
            shown[n] = '?';
        n += as ? len : 1;
        p += len;
        left -= len;
    }
    Owrite(shown, n);
}

// Copy the file name name into dst, which has room for size bytes (at
// least 1), as Oname shows a name while names are not trusted, and end it
// with a NUL. Returns the bytes written; a character that does not fit
// whole ends the name there.
int
Ocleanname(const char *name, char *dst, int size)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    int left = static_cast<int>(std::strlen(name));
    int put = 0;

    while (left > 0) {
        bool as;
        int len = NameChar(p, left, false, &as);
        int shown = as ? len : 1;
        if (put + shown >= size)
            break;
        if (as)
            std::memcpy(dst + put, p, static_cast<std::size_t>(len));
        else
            dst[put] = '?';
        put += shown;
        p += len;
        left -= len;
    }
    dst[put] = '\0';
    return put;
}

// Write a message to standard error, after the text that comes before it.
// A message is one line: every byte of it but the newline that ends it is
// shown as Oname shows a name, so neither a name nor a type code can drive
// the terminal, and a newline in a name cannot start a line of its own.
void
Warn(const char *fmt, ...)
{
    // Deliberate: room for the longest argument the system passes (128
    // KiB), so a message is never cut.
    constexpr int kMessageSize = 128 * 1024 + 256;
    static char msg[kMessageSize];
    va_list ap;

    Oflush();
    va_start(ap, fmt);
    int n = std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if (n >= kMessageSize)
        n = kMessageSize - 1;
    int end = n > 0 && msg[n - 1] == '\n' ? n - 1 : n;
    // Shown in place: a character is never shorter than its "?".
    unsigned char *u = reinterpret_cast<unsigned char *>(msg);
    int put = 0;
    for (int i = 0; i < end;) {
        bool as;
        int len = NameChar(u + i, end - i, trusted, &as);
        if (as)
            std::memmove(u + put, u + i, static_cast<std::size_t>(len));
        else
            u[put] = '?';
        put += as ? len : 1;
        i += len;
    }
    if (end < n)
        u[put++] = '\n';
    std::fwrite(msg, 1, static_cast<std::size_t>(put), stderr);
}

// Read one answer line from standard input: at most n - 1 characters, up
// to and including the newline. The end of the input, or a read error,
// gives an empty answer at once, also at every later prompt.
void
ReadAnswer(char *dst, int n)
{
    if (!answersopen) {
        Sopenfd(&answers, 0);
        answersopen = true;
    }
    Sgets(dst, n, &answers);
}

// Read no more answers: every later prompt gets an empty answer at once,
// as at the end of standard input. For a run whose document is standard
// input itself, whose bytes are no answers.
void
Aclose()
{
    Sopenmem(&answers, nullptr, 0);
    answersopen = true;
}

// Take the answers from memory instead of standard input.
void
Aredirect(const unsigned char *data, std::size_t size)
{
    Sopenmem(&answers, data, size);
    answersopen = true;
}
