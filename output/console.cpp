// Buffered standard output, messages on standard error, and the answers
// read from standard input. Owns the output buffer and the answer stream.
#include "output/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Size of the standard output buffer.
constexpr int kOutBufSize = 64 * 1024;

static char obuf[kOutBufSize]; // pending output, written by Owrite
static int olen;               // bytes pending in obuf
static int ofd = 1;            // where output goes; -1 discards it (Oredirect)
static bool olinemode;         // flush after every write (Oinit, a terminal)
static Stream answers;         // standard input, opened by the first answer
static bool answersopen;       // answers is set up (ReadAnswer, Aredirect)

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
        ssize_t put = write(ofd, p, static_cast<std::size_t>(n));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE)
                _exit(1);
            fprintf(stderr, "tovrik: write error on standard output: %s\n",
                    strerror(errno));
            _exit(1);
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
    olinemode = isatty(1) != 0;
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

// Write a message to standard error, after the text that comes before it.
void
Warn(const char *fmt, ...)
{
    va_list ap;

    Oflush();
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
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

// Take the answers from memory instead of standard input.
void
Aredirect(const unsigned char *data, std::size_t size)
{
    Sopenmem(&answers, data, size);
    answersopen = true;
}
