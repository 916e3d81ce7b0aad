// Checking what one run printed: what must hold whatever the input was.
// No module state. Built without the fuzzer's coverage and with no library
// compares, so that the check itself gives the fuzzer no hints: it would
// otherwise learn the page prompt from the search for it and print it as
// document text.
#include "fuzz/harness.h"

#include "driver/driver.h"

namespace fz
{

// The one text that line output writes without a newline after it.
static const char kPagePrompt[] = "...hit return to continue, q to cancel...";
constexpr std::size_t kPromptLength = sizeof kPagePrompt - 1;
// The heading before each document of a disk image, after two empty
// lines, and the prompt between two of them, which names the one before
// and has the next one's heading after it.
static const char kHeading[] = "file: ";
static const char kBetween[] = "...end of file '";
static const char kBetweenEnd[] = "'...hit return, q to cancel...";
// The messages about a damaged container, or one with nothing to show,
// after which nothing of the file is shown.
struct Damage {
    const char *text; // the message after the file name
    bool reason;      // it goes on with a reason in brackets and ".\n"
};
static const Damage kDamaged[] = {
    {"damaged BinHex data (", true},
    {"damaged AppleSingle header.\n", false},
    {"damaged AppleDouble header.\n", false},
    {"AppleDouble header without its data fork.\n", false},
    {"no data fork to show (only a resource fork).\n", false},
};
// The one line that may be longer than the width.
static const char kMarker[] = "### picture omitted!";
constexpr std::size_t kMarkerLength = sizeof kMarker - 1;

// What a message may say after the file name and ": ". A text that ends in
// "." is the whole message; any other is followed by a number, a type code
// or the system's reason, up to the end of the line.
static const char *const kMessages[] = {
    "cannot tovrik MS Word documents (yet).",
    "cannot tovrik ClarisWorks ",
    "unrecognized file type (",
    "macwrite format too old (",
    "macwrite format too new (",
    "error occurred while trying to read the file.",
    "seek error occurred.",
    "unexpected end of file.",
    "read error: ",
    "cannot keep a copy of the input: ",
    "damaged BinHex data (",
    "damaged AppleSingle header.",
    "damaged AppleDouble header.",
    "AppleDouble header without its data fork.",
    "ignoring damaged ",
    "cannot read ",
    "no data fork to show (only a resource fork).",
    "no temporary file in ",
    "input file is output file",
    "damaged fork.",
    "folders nested too deep.",
    "folders in a loop.",
    "damaged HFS volume (",
    "damaged MFS volume (",
    "HFS Plus volumes are not read (yet).",
    "HFSX volumes are not read (yet).",
    "UDIF volumes are not read (yet).",
    "NDIF volumes are not read (yet).",
    "no documents on this volume.",
    "damaged StuffIt archive (",
    "damaged StuffIt 5 archive (",
    "damaged Compact Pro archive (",
    "StuffIt X archives are not read (yet).",
    "encrypted StuffIt archives are not read (yet).",
    "encrypted StuffIt 5 archives are not read (yet).",
    "encrypted Compact Pro archives are not read (yet).",
    "compression method ",
    "damaged archive member (",
    "no such member in the archive.",
    "no documents in this archive.",
    "damaged MS Word document.",
    "damaged ClarisWorks document.",
    "not a document tovrik reads (binary data).",
    "damaged MacWrite document.",
};

// Whether the text t stands in s at offset at, compared byte by byte.
static bool
StartsAt(const std::string &s, std::size_t at, const char *t)
{
    for (std::size_t i = 0; t[i] != '\0'; i++)
        if (at + i >= s.size() || s[at + i] != t[i])
            return false;
    return true;
}

// The length of the character of UTF-8 that begins at offset i of text,
// with its code point in *cp; 0 when the bytes there are no UTF-8: a
// continuation byte or 0xF8 to 0xFF first, a sequence cut short, an
// overlong form, a surrogate, or a code point past U+10FFFF.
static std::size_t
Utf8At(const std::string &text, std::size_t i, unsigned *cp)
{
    unsigned c = static_cast<unsigned char>(text[i]);
    std::size_t n;
    unsigned least;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c >= 0xC0 && c <= 0xDF) {
        n = 2, c &= 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, c &= 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF7) {
        n = 4, c &= 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < n)
        return 0;
    for (std::size_t k = 1; k < n; k++) {
        unsigned b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *cp = c;
    return n;
}

// Whether the code point c may stand in a line: not a control character
// of ASCII (C0 or DEL) or of Latin-1 (C1), but a tab where tabs is set.
static bool
Allowed(unsigned c, bool tabs)
{
    if (c == '\t')
        return tabs;
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F);
}

// Check that text is lines of the characters allowed, each ended by a
// newline, and none longer than longest characters unless it is the
// picture marker. Without u8 a character is a byte of printable ASCII;
// with u8, one of UTF-8, which must be valid. With prompts set, a page
// prompt may follow a whole line; it is skipped. One pass, no copies:
// outputs of megabytes are common.
static std::string
CheckLines(const std::string &text, bool tabs, std::size_t longest,
           bool prompts, bool u8 = false, bool quit = false)
{
    std::size_t start = 0;
    std::size_t columns = 0; // characters in the line so far
    std::size_t i = 0;
    bool heading = false; // the line is a heading, of any width
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (i == start && i > 0 && text[i - 1] == '\n' && c == '.' &&
            StartsAt(text, i, kPagePrompt)) {
            if (!prompts)
                return "page prompt with paging off at offset " +
                       std::to_string(i);
            i += kPromptLength;
            start = i;
            continue;
        }
        // A heading: "file: " and a name that begins with the file's,
        // after two empty lines.
        if (i == start && i >= 2 && text[i - 1] == '\n' &&
            text[i - 2] == '\n' && StartsAt(text, i, kHeading) &&
            StartsAt(text, i + sizeof kHeading - 1, kFileName))
            heading = true;
        // The prompt between two documents, then the next one's heading.
        if (i == start && c == '.' && StartsAt(text, i, kBetween) &&
            StartsAt(text, i + sizeof kBetween - 1, kFileName)) {
            std::size_t end = text.find(kBetweenEnd, i);
            std::size_t line = text.find('\n', i);
            if (!prompts)
                return "prompt between files with paging off at offset " +
                       std::to_string(i);
            if (end == std::string::npos || end > line)
                return "prompt between files cut at offset " +
                       std::to_string(i);
            i = end + sizeof kBetweenEnd - 1;
            // A "q" there ends the run.
            if (quit && i == text.size())
                return "";
            if (!StartsAt(text, i, "\n\nfile: "))
                return "prompt between files without a heading after it at "
                       "offset " +
                       std::to_string(i);
            start = i;
            continue;
        }
        if (c == '\n') {
            bool marker =
                i - start == kMarkerLength && StartsAt(text, start, kMarker);
            if (columns > longest && !marker && !heading)
                return "line longer than " + std::to_string(longest) +
                       " at offset " + std::to_string(start);
            start = ++i;
            columns = 0;
            heading = false;
            continue;
        }
        unsigned cp = c;
        std::size_t n = u8 ? Utf8At(text, i, &cp) : 1;
        if (n == 0)
            return "no UTF-8 at offset " + std::to_string(i);
        if (!(u8 ? Allowed(cp, tabs) : c < 0x80 && Allowed(c, tabs)))
            return (u8 ? "character " : "byte ") + std::to_string(cp) +
                   " at offset " + std::to_string(i);
        i += n;
        columns++;
    }
    if (start != text.size())
        return "last line has no newline";
    return "";
}

// Whether the lines of s at a and at b, each ended by a newline, are the
// same, compared byte by byte.
static bool
SameLine(const std::string &s, std::size_t a, std::size_t b)
{
    for (;; a++, b++) {
        if (s[a] != s[b])
            return false;
        if (s[a] == '\n')
            return true;
    }
}

// The known message that the line of err from start to end says after a
// file's name, as a kMessages entry, or nullptr. The name is the file's
// (lead bytes, its name and ": "), or for a file on a disk image the
// file's name, a colon, and a path on the image.
static const char *
KnownMessage(const std::string &err, std::size_t start, std::size_t end,
             std::size_t lead)
{
    for (const char *m : kMessages) {
        std::size_t n = 0;
        while (m[n] != '\0')
            n++;
        // After the name's ": ", however long a path the name has.
        for (std::size_t at = start + lead; at + n <= end; at++)
            if (err[at - 2] == ':' && err[at - 1] == ' ' &&
                StartsAt(err, at, m) && (m[n - 1] != '.' || at + n == end))
                return m;
    }
    return nullptr;
}

// Check that each message, lines of whole printable text that begin with
// the file name (lead bytes), says one of the known things, and that no
// message about the file comes twice: each failure is said once. A disk
// image may hold two files of one name, and two damaged volumes.
static std::string
CheckMessages(const std::string &err, std::size_t lead)
{
    for (std::size_t start = 0; start < err.size();) {
        std::size_t end = start;
        while (err[end] != '\n')
            end++;
        const char *m = KnownMessage(err, start, end, lead);
        if (m == nullptr)
            return "unknown message at offset " + std::to_string(start);
        // Only the name of a file on a volume may be shown in UTF-8.
        for (std::size_t i = start; err[start + lead - 1] == ' ' && i < end;
             i++)
            if (static_cast<unsigned char>(err[i]) >= 0x80)
                return "message not in ASCII at offset " + std::to_string(i);
        bool image = err[start + lead - 1] != ' ' ||
                     StartsAt(err, start + lead, "damaged HFS volume (") ||
                     StartsAt(err, start + lead, "damaged MFS volume (");
        for (std::size_t before = 0; before < start && !image;) {
            if (SameLine(err, before, start))
                return "message twice at offset " + std::to_string(start);
            while (err[before] != '\n')
                before++;
            before++;
        }
        start = end + 1;
    }
    return "";
}

std::string
Check(const Outcome &o)
{
    if (o.result != kThrashDone && o.result != kThrashRefused &&
        o.result != kThrashQuit)
        return "result " + std::to_string(o.result);

    // A text line holds at most width + 1 characters (a cut word), or one
    // with a width of 0 or less.
    std::size_t w = o.width > 0 ? static_cast<std::size_t>(o.width) : 0;
    // Page prompts follow whole lines, and only a paging run has them. A
    // document that holds the prompt's text at the start of a line would
    // pass for a prompt; nothing leads the fuzzer there.
    std::string why = CheckLines(o.out, o.tab <= 0, w + 1, o.pager > 0, o.utf8,
                                 o.result == kThrashQuit);
    if (!why.empty())
        return "standard output: " + why;

    // Messages are whole printable lines about the file, or about a file
    // on it when it is a disk image, whose name may be long and, with -u,
    // in UTF-8.
    why = CheckLines(o.err, false, 1 << 16, false, o.utf8);
    if (!why.empty())
        return "standard error: " + why;
    // Without -a, the run may end with the hint of what -a reads, after
    // the messages about the file.
    std::string err = o.err;
    const std::string hint = "tovrik: -a reads ";
    std::size_t at = err.rfind(hint);
    if (at != std::string::npos && (at == 0 || err[at - 1] == '\n')) {
        std::string line = err.substr(at);
        if (o.alltypes)
            return "the hint with -a";
        if (line != "tovrik: -a reads this file as a document.\n" &&
            line.find(" of these files as documents.\n") == std::string::npos)
            return "a hint of another wording";
        err.erase(at);
    }
    std::string lead = std::string(kFileName) + ": ";
    std::size_t lines = 0;
    for (std::size_t i = 0; i < err.size(); i++) {
        if (i == 0 || err[i - 1] == '\n') {
            lines++;
            if (!StartsAt(err, i, lead.c_str()) &&
                !StartsAt(err, i, (std::string(kFileName) + ":").c_str()))
                return "message without the file name at offset " +
                       std::to_string(i);
        }
    }
    why = CheckMessages(err, lead.size());
    if (!why.empty())
        return why;

    // A damaged container is that one message, with nothing shown, and
    // the file is not shown in full.
    for (const Damage &d : kDamaged) {
        if (!StartsAt(err, lead.size(), d.text))
            continue;
        if (lines != 1)
            return "more than one message for a damaged container";
        if (!o.out.empty())
            return "output from a damaged container";
        if (o.result != kThrashRefused)
            return "result " + std::to_string(o.result) +
                   " for a damaged container";
        if (d.reason && !(err.size() >= 3 && err[err.size() - 3] == ')' &&
                          err[err.size() - 2] == '.'))
            return "damage without its reason";
    }
    return "";
}

std::string
CheckSame(const Outcome &x, const Outcome &y, const char *a, const char *b)
{
    std::string how = std::string(" (") + a + " / " + b + ")";
    if (x.result != y.result)
        return "result " + std::to_string(x.result) + " / " +
               std::to_string(y.result) + how;
    if (x.out != y.out)
        return "standard output differs" + how;
    if (x.err != y.err)
        return "standard error differs" + how;
    if (x.tell != y.tell)
        return "stream left at " + std::to_string(x.tell) + " / " +
               std::to_string(y.tell) + how;
    return "";
}

} // namespace fz
