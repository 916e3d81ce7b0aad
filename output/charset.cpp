// The character sets of line output: the ASCII look-alikes of the
// Macintosh characters (hibitTable), Mac OS Roman in Unicode and in UTF-8,
// what the per-character and run builders need of them, names shown in
// them, and the Windows character set as Macintosh characters. No module
// state.
#include "output/output.h"

#include <cstring>

// ASCII look-alikes of the Macintosh characters 0x80 to 0xFF. Each entry
// is 8 bytes, so that one can be copied whole.
// clang-format off
constexpr char hibitTable[128][8] = {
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

// Mac OS Roman 0x80 to 0xFF in Unicode, by Apple's published mapping:
// 0xDB is the euro sign, as from Mac OS 8.5 on, and 0xF0 the Apple logo,
// a character of Apple's private use area, which -u writes as it is.
// clang-format off
static constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, // 0xF8
};
// clang-format on

// kMacRoman in UTF-8 (see Utf8Facts), worked out when compiling, and
// defined constexpr after its extern declaration, so that the tables of
// the other files are made from it before anything runs.
constexpr Utf8Facts kUtf8 = [] {
    Utf8Facts f{};
    for (int i = 0; i < 128; i++) {
        unsigned u = kMacRoman[i];
        char *b = f.bytes[i];
        if (u < 0x800) {
            b[0] = static_cast<char>(0xC0 | u >> 6);
            b[1] = static_cast<char>(0x80 | (u & 0x3F));
            f.length[i] = 2;
        } else {
            b[0] = static_cast<char>(0xE0 | u >> 12);
            b[1] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
            b[2] = static_cast<char>(0x80 | (u & 0x3F));
            f.length[i] = 3;
        }
    }
    return f;
}();
static_assert(kColumnBytes == 3, "a column of UTF-8 takes up to 3 bytes");

// What the builders need of hibitTable (see HibitFacts), worked out when
// compiling.
constexpr HibitFacts kHibit = [] {
    HibitFacts f{};
    for (int i = 0; i < 128; i++) {
        while (hibitTable[i][f.length[i]] != '\0')
            f.length[i]++;
        if (f.length[i] == 1)
            f.single[0x80 + i] = hibitTable[i][0];
    }
    return f;
}();

// Whether c is stored as it is: printable ASCII, 0x20 to 0x7E.
static inline bool
wwPlain(unsigned c)
{
    return c - 0x20 < 0x5F;
}

// Return the one character that c (0 to 255) puts on a line when it puts
// exactly one there, one column wide: c itself for printable ASCII, or the
// look-alike of a Macintosh character whose look-alike is one character
// (with -u, none is); -1 for anything else (a tab, a control character, a
// longer or an empty look-alike, UTF-8). Adding that character to a line
// is the same as adding c.
int
wwSingle(int c)
{
    c &= 0xFF;
    if (wwPlain(static_cast<unsigned>(c)))
        return c;
    return kHibit.single[c] != 0 && !utf8
               ? static_cast<unsigned char>(kHibit.single[c])
               : -1;
}

// Write the n Macintosh characters of a name at mac, as names are shown,
// into dst, which has room for size bytes (at least 1), and end them with
// a NUL: printable ASCII as it is, each character 0x80 to 0xFF as its
// look-alike, or with u8 as itself in UTF-8, and a control character or
// one without a look-alike as "?". Returns the bytes written; a character
// that does not fit whole ends the name there.
int
wwName(const unsigned char *mac, int n, bool u8, char *dst, int size)
{
    int put = 0;
    for (int i = 0; i < n; i++) {
        unsigned c = mac[i];
        const char *s = "?";
        int len = 1;
        char one[2] = {static_cast<char>(c), '\0'};
        if (wwPlain(c)) {
            s = one;
        } else if (c >= 0x80 && u8) {
            s = kUtf8.bytes[c - 0x80];
            len = kUtf8.length[c - 0x80];
        } else if (c >= 0x80 && kHibit.length[c - 0x80] > 0) {
            s = hibitTable[c - 0x80];
            len = kHibit.length[c - 0x80];
        }
        if (put + len >= size)
            break;
        std::memcpy(dst + put, s, static_cast<std::size_t>(len));
        put += len;
    }
    dst[put] = '\0';
    return put;
}

// The accented letters of Mac OS Roman (and its not-equal sign) as a base
// character and a combining mark, U+0300 to U+033F, whose UTF-8 is 0xCC
// and the byte given: the decomposed form in which macOS hands out names.
struct Decomposed {
    unsigned char mac;  // the Macintosh character
    unsigned char base; // its base character, in ASCII
    unsigned char mark; // the second byte of its combining mark
};
constexpr unsigned char kGrave = 0x80, kAcute = 0x81, kCircumflex = 0x82,
                        kTilde = 0x83, kDiaeresis = 0x88, kRing = 0x8A,
                        kCedilla = 0xA7, kSolidus = 0xB8;
// clang-format off
static constexpr Decomposed kDecomposed[] = {
    {0x80, 'A', kDiaeresis}, {0x81, 'A', kRing},       {0x82, 'C', kCedilla},
    {0x83, 'E', kAcute},     {0x84, 'N', kTilde},      {0x85, 'O', kDiaeresis},
    {0x86, 'U', kDiaeresis}, {0x87, 'a', kAcute},      {0x88, 'a', kGrave},
    {0x89, 'a', kCircumflex},{0x8A, 'a', kDiaeresis},  {0x8B, 'a', kTilde},
    {0x8C, 'a', kRing},      {0x8D, 'c', kCedilla},    {0x8E, 'e', kAcute},
    {0x8F, 'e', kGrave},     {0x90, 'e', kCircumflex}, {0x91, 'e', kDiaeresis},
    {0x92, 'i', kAcute},     {0x93, 'i', kGrave},      {0x94, 'i', kCircumflex},
    {0x95, 'i', kDiaeresis}, {0x96, 'n', kTilde},      {0x97, 'o', kAcute},
    {0x98, 'o', kGrave},     {0x99, 'o', kCircumflex}, {0x9A, 'o', kDiaeresis},
    {0x9B, 'o', kTilde},     {0x9C, 'u', kAcute},      {0x9D, 'u', kGrave},
    {0x9E, 'u', kCircumflex},{0x9F, 'u', kDiaeresis},  {0xCB, 'A', kGrave},
    {0xCC, 'A', kTilde},     {0xCD, 'O', kTilde},      {0xD8, 'y', kDiaeresis},
    {0xD9, 'Y', kDiaeresis}, {0xE5, 'A', kCircumflex}, {0xE6, 'E', kCircumflex},
    {0xE7, 'A', kAcute},     {0xE8, 'E', kDiaeresis},  {0xE9, 'E', kGrave},
    {0xEA, 'I', kAcute},     {0xEB, 'I', kCircumflex}, {0xEC, 'I', kDiaeresis},
    {0xED, 'I', kGrave},     {0xEE, 'O', kAcute},      {0xEF, 'O', kCircumflex},
    {0xF1, 'O', kGrave},     {0xF2, 'U', kAcute},      {0xF3, 'U', kCircumflex},
    {0xF4, 'U', kGrave},     {0xAD, '=', kSolidus},
};
// clang-format on

// Read the character of UTF-8 at p, of which n bytes are there, as a
// Macintosh character into *mac. A letter followed by a combining mark
// is the one accented letter of Mac OS Roman they make (kDecomposed), so
// that a decomposed name reads as the precomposed one. Returns the bytes
// it took, or 0 when p holds no character of Mac OS Roman in
// UTF-8 (a byte of ASCII is itself).
int
wwFromUtf8(const unsigned char *p, int n, unsigned char *mac)
{
    if (n <= 0)
        return 0;
    if (p[0] < 0x80) {
        *mac = p[0];
        if (n >= 3 && p[1] == 0xCC)
            for (const Decomposed &d : kDecomposed)
                if (d.base == p[0] && d.mark == p[2]) {
                    *mac = d.mac;
                    return 3;
                }
        return 1;
    }
    for (int i = 0; i < 128; i++) {
        int len = kUtf8.length[i];
        if (len <= n && std::memcmp(p, kUtf8.bytes[i], len) == 0) {
            *mac = static_cast<unsigned char>(0x80 + i);
            return len;
        }
    }
    return 0;
}

// The Windows character set (code page 1252) from 0x80 to 0xFF in
// Unicode, by Microsoft's published mapping; 0 for the five bytes it
// leaves undefined.
// clang-format off
constexpr char16_t kWindows1252[128] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 0x98
};
// clang-format on

// The look-alikes of the Windows characters that have no Macintosh
// character of their own; the soft hyphen and the undefined bytes show
// as nothing.
struct WindowsAlike {
    unsigned char c;   // the Windows byte
    const char *ascii; // its look-alike
};
// clang-format off
constexpr WindowsAlike kWindowsAlikes[] = {
    {0x8A, "S"},   {0x8E, "Z"},   {0x9A, "s"},   {0x9E, "z"},
    {0xA4, "*"},   {0xA6, "|"},   {0xAD, ""},    {0xB2, "2"},   {0xB3, "3"},
    {0xB9, "1"},   {0xBC, "1/4"}, {0xBD, "1/2"}, {0xBE, "3/4"},
    {0xD0, "D"},   {0xD7, "x"},   {0xDD, "Y"},   {0xDE, "Th"},
    {0xF0, "d"},   {0xFD, "y"},   {0xFE, "th"},
};
// clang-format on

// The Unicode character of the Windows byte c (0x80 to 0xFF): above 0x9F
// the same number, as in ISO 8859-1.
static constexpr unsigned
wwWindowsCode(int c)
{
    return c >= 0xA0 ? static_cast<unsigned>(c) : kWindows1252[c - 0x80];
}

// Each Windows character as the Macintosh character that is the same, or
// 0 where Mac Roman has none, worked out when compiling; below 0x80 each
// byte is itself.
constexpr CharMap windowsMac = [] {
    CharMap m{};
    for (int c = 0; c < 0x80; c++)
        m.at[c] = static_cast<unsigned char>(c);
    for (int c = 0x80; c < 0x100; c++) {
        unsigned u = wwWindowsCode(c);
        for (int i = 0; i < 128 && u != 0; i++)
            if (kMacRoman[i] == u)
                m.at[c] = static_cast<unsigned char>(0x80 + i);
    }
    return m;
}();

// Every Windows byte is either a Macintosh character or has its
// look-alike, or is undefined.
static constexpr bool
wwWindowsCovered()
{
    for (int c = 0x80; c < 0x100; c++) {
        bool alike = false;
        for (const WindowsAlike &a : kWindowsAlikes)
            alike = alike || a.c == c;
        if ((windowsMac.at[c] != 0) == alike && wwWindowsCode(c) != 0)
            return false;
    }
    return true;
}
static_assert(wwWindowsCovered());

// Add the Windows character c (0x80 to 0xFF) that Mac Roman lacks (its
// windowsMac entry is 0): with -u as UTF-8, one column, else as its
// look-alike; the soft hyphen and an undefined byte add nothing. Returns
// kCancel when a page prompt that this brought on was answered with "q"
// or "n".
int
wwPutWindows(int c)
{
    c &= 0xFF;
    unsigned u = c >= 0x80 ? wwWindowsCode(c) : 0;
    if (u == 0 || u == 0xAD)
        return kGoOn;
    if (utf8) {
        // Every one of them lies below 0x800: two bytes.
        out[0] = static_cast<char>(0xC0 | u >> 6);
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        out += 2;
        maxwidth += 1;
        if (out > maxwidth) {
            wwWrap();
            return CheckPage() ? kCancel : kGoOn;
        }
        return kGoOn;
    }
    for (const WindowsAlike &a : kWindowsAlikes)
        if (a.c == c)
            for (const char *r = a.ascii; *r != '\0'; r++)
                if (wwPutchar(static_cast<unsigned char>(*r)))
                    return kCancel;
    return kGoOn;
}
