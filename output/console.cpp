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
static int olen;               // bytes pending in obuf
static std::int64_t owritten;  // bytes ever given to Owrite or Ocommit
static std::int64_t olimit;    // output that cancels a file; 0: none (Olimit)
static int ofd = 1;            // where output goes; -1 discards it (Oredirect)
static bool olinemode;         // flush after every write (Oinit, a terminal)
static Stream answers;         // standard input, opened by the first answer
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

// Whether c may reach the terminal as it is: printable ASCII, or while
// names are trusted, a byte of UTF-8.
static bool
Showable(unsigned char c)
{
    return (c >= 0x20 && c <= 0x7E) || (trusted && c >= 0x80);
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

// Write a file name, each byte outside 0x20-0x7E as "?", so that a name
// cannot send control sequences to the user's terminal.
void
Oname(const char *name)
{
    char shown[256];
    int n = 0;

    for (const char *p = name; *p != '\0'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        shown[n++] = Showable(c) ? static_cast<char>(c) : '?';
        if (n == static_cast<int>(sizeof shown)) {
            Owrite(shown, n);
            n = 0;
        }
    }
    Owrite(shown, n);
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
    for (int i = 0; i < end; i++)
        if (!Showable(static_cast<unsigned char>(msg[i])))
            msg[i] = '?';
    std::fwrite(msg, 1, static_cast<std::size_t>(n), stderr);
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
