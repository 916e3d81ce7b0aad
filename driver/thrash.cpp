// Processing one file: opening it, recognising it, handing it to its
// decoder, and saying what went wrong with its input. Owns the identity of
// standard input.
#include "driver/driver.h"

#include <cstring>

#include "decoders/decoders.h"
#include "output/output.h"

static FileId stdinid; // the file on descriptor 0 at start (NoteStandardInput)

// Copy a type code for a message, each byte outside 0x20-0x7E shown as
// "?", so that a damaged header cannot put control characters on the
// user's terminal.
static void
ShowableType(const char *type, char *shown)
{
    int i = 0;
    for (; type[i] != '\0' && i < 4; i++) {
        unsigned char c = static_cast<unsigned char>(type[i]);
        shown[i] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
    }
    shown[i] = '\0';
}

// Say that the file called name cannot be read. Returns kThrashCannotOpen.
static int
CannotOpen(const char *name)
{
    Warn("%s: could not open for reading.\n", name);
    return kThrashCannotOpen;
}

// Tell what stops the recognised file f, open on s, from being shown, if
// anything. Returns a kThrash result, or -1 when the file can be shown. A
// container that seems damaged because reading s failed is not called
// damaged: the driver says why the input failed.
static int
TellFault(const MacFile &f, const Stream *s, const char *name)
{
    if (f.fault != kFaultNone && (s->readerr != 0 || s->spoolerr != 0))
        return kThrashRefused;
    switch (f.fault) {
    case kFaultNone:
        break;
    case kFaultBinHex:
        Warn("%s: damaged BinHex data (%s).\n", name, f.reason);
        return kThrashRefused;
    case kFaultAppleSingle:
        Warn("%s: damaged AppleSingle header.\n", name);
        return kThrashRefused;
    case kFaultAppleDouble:
        Warn("%s: damaged AppleDouble header.\n", name);
        return kThrashRefused;
    case kFaultNoDataFork:
        Warn("%s: AppleDouble header without its data fork.\n", name);
        return kThrashRefused;
    default:
        return CannotOpen(name);
    }
    // A sidecar that only a failed read made look damaged is not called
    // damaged: the read error is said after the file is shown.
    if (f.ignored[0] != '\0' && f.sideerr == 0)
        Warn("%s: ignoring damaged %s.\n", name, f.ignored);
    return -1;
}

// Hand the recognised file f to its decoder. Returns a kThrash result.
static int
Show(const MacFile &f, const char *name)
{
    if (f.type[0] == '\0') {
        if (thrash_macwrite(f.data, f.rsrc, name) != kMwDone) {
            Srewind(f.data.s);
            thrash_text(Fork{f.data.s, f.fallback, f.data.length}, name, 1);
        }
        return kThrashDone;
    }
    const char *type = f.type;
    if (std::strcmp(type, "WORD") == 0) {
        if (thrash_macwrite(f.data, f.rsrc, name) != kMwDone)
            return kThrashRefused;
    } else if (std::strcmp(type, "TEXT") == 0) {
        if (thrash_text(f.data, name, 0) != kTextDone)
            return kThrashRefused;
    } else if (std::strcmp(type, "ttro") == 0) {
        if (thrash_text(f.data, name, 1) != kTextDone)
            return kThrashRefused;
    } else if (std::strcmp(type, "WDBN") == 0) {
        Warn("%s: cannot tovrik MS Word documents (yet).\n", name);
        return kThrashRefused;
    } else {
        char shown[kTypeCodeSize];
        ShowableType(type, shown);
        Warn("%s: unrecognized file type (%s)\n", name, shown);
        return kThrashRefused;
    }
    return kThrashDone;
}

// Recognise the open stream and hand it to its decoder. Returns
// kThrashDone when a decoder showed it; kThrashRefused for a file that
// was not shown in full (an unknown type, an MS Word document, a MacWrite
// document that failed, a damaged container); kThrashCannotOpen when the
// decoded forks of a BinHex file have no room. The streams that
// recognition opened are closed again; the caller closes s.
int
thrash_stream(Stream *s, const char *name)
{
    MacFile f;
    Recognise(s, name, &f);
    int result = TellFault(f, s, name);
    if (result < 0)
        result = Show(f, name);
    // A read that failed in a stream that recognition opened (a file
    // beside this one, the decoded forks of a BinHex file) stopped the
    // decoders as the end of the file would have, or made a sidecar be
    // passed over; say so, as for the file itself, unless that one failed
    // too and will say so.
    const Stream *other = f.rsrc.s != nullptr && f.rsrc.s != s ? f.rsrc.s
                          : f.data.s != s                      ? f.data.s
                                                               : nullptr;
    int err = f.sideerr;
    if (err == 0 && other != nullptr)
        err = other->readerr;
    if (err != 0 && s->readerr == 0 && s->spoolerr == 0) {
        Warn("%s: read error: %s\n", name, std::strerror(err));
        result = kThrashRefused;
    }
    ReleaseFile(&f);
    return result;
}

// Note which file standard input is, before any file is opened, so that
// a document that is standard input itself can be told.
void
NoteStandardInput()
{
    stdinid = Sfileid(0);
}

// After the decoders: say once why the input stopped early, if it did,
// and give the file's result. A spool that could not be written is a file
// that could not be opened as long as nothing of it was shown; once output
// has begun it ends the file. A failed read stopped the decoders as the end
// of the file would have. Otherwise the result stays.
static int
InputFailure(const Stream *s, const char *name, int result, bool shown)
{
    if (s->spoolerr != 0) {
        if (!shown)
            return CannotOpen(name);
        Warn("%s: cannot keep a copy of the input: %s\n", name,
             std::strerror(s->spoolerr));
        return kThrashRefused;
    }
    if (s->readerr != 0) {
        Warn("%s: read error: %s\n", name, std::strerror(s->readerr));
        return kThrashRefused;
    }
    return result;
}

// Process one file named on the command line: open it, show or refuse
// it, close it. Returns a kThrash result. A document that is standard
// input takes the answers' place: the prompts no longer read any.
int
thrash(const char *name)
{
    // One file is open at a time, and the stream's buffer is large.
    static Stream s;

    if (Sopen(&s, name) != kOpenOk)
        return CannotOpen(name);
    if (SameFile(s.id, stdinid))
        Aclose();
    std::int64_t before = Owritten();
    int result = thrash_stream(&s, name);
    result = InputFailure(&s, name, result, Owritten() != before);
    Sclose(&s);
    return result;
}
