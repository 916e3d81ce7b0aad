// The numbers in command-line options. No module state: the settings they
// set are line output's.
#include "driver/driver.h"

// Read a number as atoi does: skip white space, take an optional sign and
// the decimal digits up to the first other character; no digits give 0.
// Deliberate: the result is the low 16 bits of the exact decimal value as
// a signed 16-bit number, computed without overflow however many digits
// there are, so "65614" and "4295032910" both give 78.
std::int16_t
AtoiLow16(const char *p)
{
    unsigned v = 0;
    bool negative = false;

    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    while (*p >= '0' && *p <= '9')
        v = (v * 10 + static_cast<unsigned>(*p++ - '0')) & 0xFFFFu;
    if (negative)
        v = (0x10000u - v) & 0xFFFFu;
    return static_cast<std::int16_t>(v);
}
