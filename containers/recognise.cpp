// Recognising the container of a file that has just been opened, and where
// its forks lie. No module state: what recognition opens, it keeps in the
// MacFile it fills in.
#include "containers/containers.h"

#include <cstring>

// Make the type code of a container other than MacBinary from the four
// type bytes of its Finder info: "" when they are all zero, else the bytes
// up to the last nonzero one, a zero byte among them shown as "?" (no type
// of the four that tovrik knows holds one). "????" is no type (NoType).
void
FinderType(const unsigned char *code, char *type)
{
    int n = std::memcmp(code, "????", 4) == 0 ? 0 : 4;
    while (n > 0 && code[n - 1] == 0)
        n--;
    for (int i = 0; i < n; i++)
        type[i] = code[i] != 0 ? static_cast<char>(code[i]) : '?';
    type[n] = '\0';
}

// Make the type "????" the empty type, in a type code that holds no zero
// byte: tools that copy a file from another system give it "????", which
// says no more than four zero bytes do.
void
NoType(char *type)
{
    if (std::strcmp(type, "????") == 0)
        type[0] = '\0';
}

// Make f a file without a container: no type, its data fork the stream
// from start to its end, no resource fork, the text fallback from offset 0.
static void
Bare(Stream *s, std::int64_t start, MacFile *f)
{
    f->type[0] = '\0';
    f->creator[0] = '\0';
    f->data = Fork{s, start, kUnknownLength};
    f->rsrc = Fork{nullptr, 0, 0};
    f->fallback = 0;
}

// Whether a sidecar's type says what the file beside it is: any type but
// none and "BINA", which are what a MacBinary file's own sidecar says.
static bool
IsDocumentType(const char *type)
{
    return type[0] != '\0' && std::strcmp(type, "BINA") != 0;
}

// A file that passes the MacBinary check may still be a bare data fork
// whose bytes 0, 74 and 83 happen to be zero, as in MacWrite documents.
// When a sound sidecar beside it names a type, it is such a data fork, and
// f is made so. A MacBinary file's own sidecar, from a Mac that copied it,
// names none (it is empty, or says MacBinary), and a damaged one is passed
// over without a word: the MacBinary file is shown as it always was. One
// that cannot be opened stays in f, to be told.
static void
TrustSidecar(Stream *s, const char *name, MacFile *f)
{
    char type[kTypeCodeSize];
    char creator[kTypeCodeSize];
    Fork rsrc;

    FindSidecar(name, f, type, &rsrc, creator);
    if (!IsDocumentType(type)) {
        if (!f->unreadable) {
            f->beside[0] = '\0';
            f->besideerr = 0;
        }
        Sseek(s, f->data.start);
        return;
    }
    std::memcpy(f->type, type, sizeof f->type);
    std::memcpy(f->creator, creator, sizeof f->creator);
    f->data = Fork{s, 0, kUnknownLength};
    f->rsrc = rsrc;
    f->fallback = 0;
    Sseek(s, 0);
}

// Recognise the file called name, open on s at offset 0, and fill in f:
// its type code, or "" when nothing names one, its forks, and what stops
// it from being shown. In this order: AppleSingle and AppleDouble (which
// would pass the MacBinary check), MacBinary, BinHex, and the forks that
// lie beside the file; else it is a bare file, exactly as it always was.
// A container without a type is shown as a bare file would be, with its
// resource fork. With check kMbStrict, a header whose name length or forks
// cannot be (CheckMBForks) is no MacBinary header, unless its MacBinary II
// CRC is right: the file is taken for what else it is, from offset 0. The
// stream is left anywhere: the decoders seek to the forks.
void
Recognise(Stream *s, const char *name, MacFile *f, int check)
{
    // Nothing open on the further stream yet: closing it closes nothing.
    Sopenmem(&f->side, nullptr, 0);
    Bare(s, 0, f);
    f->fault = kFaultNone;
    f->reason = "";
    f->err = 0;
    f->beside[0] = '\0';
    f->unreadable = false;
    f->besideerr = 0;

    std::uint32_t magic = CheckASHeader(s);
    if (magic == kAppleSingle) {
        if (!ReadASHeader(s, f->type, &f->data, &f->rsrc, f->creator))
            f->fault = kFaultAppleSingle;
        f->fallback = f->data.start;
        return;
    }
    if (magic == kAppleDouble) {
        Fork unused;
        if (!ReadASHeader(s, f->type, &unused, &f->rsrc, f->creator))
            f->fault = kFaultAppleDouble;
        else if (!OpenDataFork(name, f))
            f->fault = f->unreadable ? kFaultDataFork : kFaultNoDataFork;
        f->data = Fork{&f->side, 0, kUnknownLength};
        f->fallback = 0;
        return;
    }
    int length = CheckMBHeader(s, f->type);
    NoType(f->type);
    // Under a strict check, a MacBinary II header proves itself by its
    // CRC, and a file cut short keeps it; any other must fit its file.
    if (check == kMbStrict && f->type[0] != '\0' && !CheckMBIIHeader(s) &&
        !CheckMBForks(s, length))
        f->type[0] = '\0';
    // A header without a file type is no MacBinary header, as bare MacWrite
    // data forks often have zero bytes at offsets 0, 74 and 83; unless it
    // is a MacBinary II header, whose CRC no such fork has right.
    if (length >= 0 && (f->type[0] != '\0' || CheckMBIIHeader(s))) {
        MBCreator(s, f->creator);
        f->data = MBDataFork(s, length);
        f->rsrc = MBResourceFork(s, length, MBResourceLength(s));
        f->fallback = f->data.start;
        TrustSidecar(s, name, f);
        return;
    }
    // Deliberate: a header cut short inside its data-fork length that has
    // a type gives a negative length, and the file is then taken as bare,
    // from where the check left the stream (offset 128); the text fallback
    // still starts at offset 0.
    std::int64_t start = f->type[0] == '\0' ? 0 : Stell(s);
    if (RecogniseBinHex(s, f))
        return;
    Bare(s, start, f);
    FindSidecar(name, f, f->type, &f->rsrc, f->creator);
    if (f->type[0] != '\0')
        f->data = Fork{s, 0, kUnknownLength};
    Sseek(s, f->data.start);
}

// Whether the fork f, of a known length, ends early: its last byte is not
// in its stream. A seek that fails says nothing of that (it is noted as a
// failed read). Leaves the stream anywhere.
bool
ForkCut(const Fork &f)
{
    if (f.length <= 0 || Sseek(f.s, f.start + f.length - 1) != 0)
        return false;
    return Sgetc(f.s) < 0;
}

// Close the stream that recognition opened for f, once the file is done
// with: the decoded BinHex forks or a file beside it. The stream that
// Recognise was given stays open.
void
ReleaseFile(MacFile *f)
{
    if (f->data.s == &f->side)
        f->data.s = nullptr;
    if (f->rsrc.s == &f->side)
        f->rsrc.s = nullptr;
    Sclose(&f->side);
}
