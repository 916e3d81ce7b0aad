// Recognising the container of a file that has just been opened, and where
// its forks lie. Owns the second stream, which holds the decoded forks of
// a BinHex file or a fork that lies beside the file.
#include "containers/containers.h"

#include <cstring>

static Stream side; // the second stream: opened by Recognise and what it
                    // calls, closed by ReleaseFile

// Make the type code of a container other than MacBinary from the four
// type bytes of its Finder info: "" when they are all zero, else the bytes
// up to the last nonzero one, a zero byte among them shown as "?" (no type
// of the four that tovrik knows holds one).
void
FinderType(const unsigned char *code, char *type)
{
    int n = 4;
    while (n > 0 && code[n - 1] == 0)
        n--;
    for (int i = 0; i < n; i++)
        type[i] = code[i] != 0 ? static_cast<char>(code[i]) : '?';
    type[n] = '\0';
}

// Make f a file without a container: no type, its data fork the stream
// from start to its end, no resource fork, the text fallback from offset 0.
static void
Bare(Stream *s, std::int64_t start, MacFile *f)
{
    f->type[0] = '\0';
    f->data = Fork{s, start, kUnknownLength};
    f->rsrc = Fork{nullptr, 0, 0};
    f->fallback = 0;
}

// Whether type is one of the document types that tovrik shows or refuses
// by name.
static bool
IsDocumentType(const char *type)
{
    static const char *const kDocumentTypes[] = {"WORD", "TEXT", "ttro",
                                                 "WDBN"};
    for (const char *t : kDocumentTypes)
        if (std::strcmp(type, t) == 0)
            return true;
    return false;
}

// A file that passes the MacBinary check may still be a bare data fork
// whose bytes 0, 74 and 83 happen to be zero, as in MacWrite documents.
// When a sound sidecar beside it names a document type, it is such a data
// fork, and f is made so. A MacBinary file's own sidecar, from a Mac that
// copied it, names none (it is empty, or says MacBinary), and a damaged
// one is passed over without a word: the MacBinary file is shown as it
// always was (what the search opened, ReleaseFile closes).
static void
TrustSidecar(Stream *s, const char *name, MacFile *f)
{
    MacFile beside; // what the sidecar says
    Bare(s, 0, &beside);
    beside.ignored[0] = '\0';
    beside.sideerr = 0;
    FindSidecar(name, &side, &beside);
    if (!IsDocumentType(beside.type)) {
        Sseek(s, f->data.start);
        return;
    }
    std::memcpy(f->type, beside.type, sizeof f->type);
    f->data = Fork{s, 0, kUnknownLength};
    f->rsrc = beside.rsrc;
    f->fallback = 0;
    Sseek(s, 0);
}

// Recognise the file called name, open on s at offset 0, and fill in f:
// its type code, or "" when nothing names one, its forks, and what stops
// it from being shown. In this order: AppleSingle and AppleDouble (which
// would pass the MacBinary check), MacBinary, BinHex, and the forks that
// lie beside the file; else it is a bare file, exactly as it always was.
// A container without a type is shown as a bare file would be: its data
// fork alone. The stream is left anywhere: the decoders seek to the forks.
void
Recognise(Stream *s, const char *name, MacFile *f)
{
    // Nothing open on the second stream yet: closing it closes nothing.
    Sopenmem(&side, nullptr, 0);
    Bare(s, 0, f);
    f->fault = kFaultNone;
    f->reason = "";
    f->ignored[0] = '\0';
    f->sideerr = 0;

    std::uint32_t magic = CheckASHeader(s);
    if (magic == kAppleSingle) {
        if (!ReadASHeader(s, f->type, &f->data, &f->rsrc))
            f->fault = kFaultAppleSingle;
        f->fallback = f->data.start;
    } else if (magic == kAppleDouble) {
        Fork unused;
        if (!ReadASHeader(s, f->type, &unused, &f->rsrc))
            f->fault = kFaultAppleDouble;
        else if (!OpenDataFork(name, &side))
            f->fault = kFaultNoDataFork;
        f->data = Fork{&side, 0, kUnknownLength};
        f->fallback = 0;
    } else {
        int length = CheckMBHeader(s, f->type);
        if (f->type[0] != '\0' && length >= 0) {
            f->data = MBDataFork(s, length);
            f->rsrc = MBResourceFork(s, length);
            TrustSidecar(s, name, f);
            return;
        }
        // A header without a file type is no MacBinary header: bare
        // MacWrite data forks often have zero bytes at offsets 0, 74 and
        // 83. Deliberate: a header cut short inside its data-fork length
        // that has a type gives a negative length, and the file is then
        // taken as bare, from where the check left the stream (offset
        // 128); the text fallback still starts at offset 0.
        std::int64_t start = f->type[0] == '\0' ? 0 : Stell(s);
        if (RecogniseBinHex(s, &side, f)) {
            if (f->type[0] == '\0')
                f->rsrc = Fork{nullptr, 0, 0};
            return;
        }
        Bare(s, start, f);
        FindSidecar(name, &side, f);
        if (f->type[0] == '\0')
            Bare(s, start, f);
        else
            f->data = Fork{s, 0, kUnknownLength};
        Sseek(s, f->data.start);
        return;
    }
    if (f->type[0] == '\0')
        f->rsrc = Fork{nullptr, 0, 0};
}

// Close the streams that recognition opened for f, once the file is done
// with: the decoded BinHex forks or the files beside it. The stream that
// Recognise was given stays open.
void
ReleaseFile(MacFile *f)
{
    if (f->data.s == &side)
        f->data.s = nullptr;
    if (f->rsrc.s == &side)
        f->rsrc.s = nullptr;
    Sclose(&side);
}
