// Processing one file: opening it, recognising it, handing it to its
// decoder (or the documents of a disk image to driver/documents.cpp), and
// turning what happened to it into its messages and its status, in one
// table. Owns the identities of standard input and output.
#include "driver/driver.h"

#include <cstring>

#include "decoders/decoders.h"
#include "output/output.h"

static Stream stream;  // the file being read: one is open at a time, and
                       // its buffer is large (thrash, thrash_found)
static FileId stdinid;  // the file on descriptor 0 at start
                        // (NoteStandardFiles)
static FileId stdoutid; // the regular file on descriptor 1 at start, or
                        // unknown (NoteStandardFiles)

// What a row's message takes after the file's name.
constexpr int kArgNone = 0;       // nothing
constexpr int kArgWhat = 1;       // what the event is about
constexpr int kArgReason = 2;     // the system's words for its reason
constexpr int kArgWhatReason = 3; // both, in that order
constexpr int kArgWhatWhy = 4;    // what, then the further word on it

// One row: how an event is told, what status it gives, and what it waits
// for or gives way to.
struct Row {
    int event;        // the event, which is the row's place in kEventRows
    const char *text; // the message, the file's name and args after it;
                      // nullptr: none (the decoder has said why)
    int args;         // a kArg value
    int status;       // the file's status when the row applies; 0: none
    bool last;        // told only once the file is done with, after its
                      // text and when every read has been made
    unsigned unless;  // events that take this one's place: it is neither
                      // told nor counted when one of them happened
};

// Events as bits, for Row::unless and Happened.
static_assert(kEvents <= 32);
constexpr unsigned
Bit(int event)
{
    return 1u << event;
}

// An input that failed is told as such, not as what it made the file look.
constexpr unsigned kFailedInput =
    Bit(kEvNoTemporary) | Bit(kEvCopyLost) | Bit(kEvReadError);

// The rows, in the order of the events, which is the order they are told
// in. The file's status is that of the first row that applies with one.
// clang-format off
static constexpr Row kEventRows[] = {
    {kEvCannotOpen, "%s: could not open for reading.\n",
     kArgNone, kThrashCannotOpen, false, 0},
    {kEvNoTemporary, "%s: no temporary file in %s: %s\n",
     kArgWhatReason, kThrashCannotOpen, true, 0},
    {kEvSameAsOutput, "%s: input file is output file\n",
     kArgNone, kThrashRefused, false, 0},
    {kEvNoSuchFile, "%s: no such file on the volume.\n",
     kArgNone, kThrashCannotOpen, false, 0},
    {kEvNoSuchMember, "%s: no such member in the archive.\n",
     kArgNone, kThrashCannotOpen, false, 0},
    {kEvDamagedBinHex, "%s: damaged BinHex data (%s).\n",
     kArgWhat, kThrashRefused, true, kFailedInput},
    {kEvDamagedSingle, "%s: damaged AppleSingle header.\n",
     kArgNone, kThrashRefused, true, kFailedInput},
    {kEvDamagedDouble, "%s: damaged AppleDouble header.\n",
     kArgNone, kThrashRefused, true, kFailedInput},
    {kEvNoDataFork, "%s: AppleDouble header without its data fork.\n",
     kArgNone, kThrashRefused, true, kFailedInput},
    {kEvCannotReadBeside, "%s: cannot read %s: %s\n",
     kArgWhatReason, kThrashRefused, false, 0},
    // A sidecar that a failed read made look damaged is not called so.
    {kEvIgnoredSidecar, "%s: ignoring damaged %s.\n",
     kArgWhat, 0, false, Bit(kEvReadError)},
    // What a failed read of a disk image makes look damaged is not called
    // so, and nothing of it shown is no cause for "no documents".
    {kEvNotRead, "%s: %s volumes are not read (yet).\n",
     kArgWhat, kThrashRefused, false, 0},
    {kEvArchiveNotRead, "%s: %s archives are not read (yet).\n",
     kArgWhat, kThrashRefused, false, 0},
    {kEvDamagedVolume, "%s: damaged %s volume (%s).\n",
     kArgWhatWhy, kThrashRefused, false, kFailedInput},
    {kEvDamagedArchive, "%s: damaged %s archive (%s).\n",
     kArgWhatWhy, kThrashRefused, false, kFailedInput},
    {kEvNoPath, "%s: %s.\n",
     kArgWhat, kThrashRefused, false, kFailedInput},
    {kEvDamagedFork, "%s: damaged fork.\n",
     kArgNone, kThrashRefused, false, kFailedInput},
    {kEvMethodNotRead, "%s: compression method %s is not read (yet).\n",
     kArgWhat, kThrashRefused, false, 0},
    {kEvDamagedMember, "%s: damaged archive member (%s).\n",
     kArgWhat, kThrashRefused, false, kFailedInput},
    {kEvNoDocuments, "%s: no documents on this volume.\n",
     kArgNone, 0, true, kFailedInput},
    {kEvNoArchiveDocuments, "%s: no documents in this archive.\n",
     kArgNone, 0, true, kFailedInput},
    {kEvMsWord, "%s: cannot tovrik MS Word documents (yet).\n",
     kArgNone, kThrashRefused, false, 0},
    {kEvClarisKind, "%s: cannot tovrik ClarisWorks %s documents (yet).\n",
     kArgWhat, kThrashRefused, false, 0},
    {kEvUnknownType, "%s: unrecognized file type (%s)\n",
     kArgWhat, kThrashRefused, false, 0},
    {kEvOnlyResourceFork, "%s: no data fork to show (only a resource fork).\n",
     kArgNone, kThrashRefused, false, 0},
    {kEvBinary, "%s: not a document tovrik reads (binary data).\n",
     kArgNone, kThrashRefused, false, 0},
    {kEvNotInFull, nullptr,
     kArgNone, kThrashRefused, true, 0},
    {kEvCopyLost, "%s: cannot keep a copy of the input: %s\n",
     kArgReason, kThrashRefused, true, 0},
    // Said once, whichever stream failed; a copy that failed says why the
    // input stopped.
    {kEvReadError, "%s: read error: %s\n",
     kArgReason, kThrashRefused, true, Bit(kEvNoTemporary) | Bit(kEvCopyLost)},
    {kEvCannotReadFolder, "%s: cannot read the folder: %s\n",
     kArgReason, kThrashRefused, false, 0},
    {kEvFolderLimit, "%s: %s, passed over.\n",
     kArgWhat, kThrashRefused, false, 0},
    {kEvNoFolderDocuments, "%s: no documents in this folder.\n",
     kArgNone, 0, true, 0},
};
// clang-format on

// Whether every event has its row, in its place.
static constexpr bool
RowsInPlace()
{
    if (sizeof kEventRows / sizeof kEventRows[0] != kEvents)
        return false;
    for (int e = 0; e < kEvents; e++)
        if (kEventRows[e].event != e)
            return false;
    return true;
}
static_assert(RowsInPlace());

// Note that event happened, about what (and why), for the reason err. An
// event that happens again keeps what it was first noted with.
void
Note(Happened *h, int event, const char *what, int err, const char *why)
{
    if ((h->events & Bit(event)) != 0)
        return;
    h->events |= Bit(event);
    h->what[event] = what;
    h->why[event] = why;
    h->err[event] = err;
}

// Note that event happened and is told elsewhere: its row takes the place
// of others and gives its status, but says nothing for this file.
void
NoteTold(Happened *h, int event)
{
    Note(h, event);
    h->told |= Bit(event);
}

// Whether the row of event e applies to what h holds: the event happened,
// and no event that takes its place did.
static bool
Applies(const Happened *h, int e)
{
    return (h->events & Bit(e)) != 0 && (h->events & kEventRows[e].unless) == 0;
}

// Whether the row of event e, which applies, is to be told now: it has a
// message not told yet, and does not wait for the file to be done with
// (done) when it is marked last.
static bool
Tells(const Happened *h, int e, bool done)
{
    const Row &r = kEventRows[e];
    return (h->told & Bit(e)) == 0 && (!r.last || done) && r.text != nullptr;
}

// Whether Settle, once the file is done with, would say anything of h.
bool
Pending(const Happened *h)
{
    for (int e = 0; e < kEvents; e++)
        if (Applies(h, e) && Tells(h, e, true))
            return true;
    return false;
}

// Tell what has happened to the file called name, as far as it has not
// been told: the row of each event noted in h, in the rows' order, unless
// an event that takes its place happened too. Rows marked last wait until
// the file is done with (done). Returns the file's status: that of the
// first row in the table that applies with one, kThrashDone when none
// does.
int
Settle(Happened *h, const char *name, bool done)
{
    int status = kThrashDone;

    for (int e = 0; e < kEvents; e++) {
        const Row &r = kEventRows[e];
        if (!Applies(h, e))
            continue;
        if (status == kThrashDone)
            status = r.status;
        if (!Tells(h, e, done))
            continue;
        h->told |= Bit(e);
        switch (r.args) {
        case kArgNone:
            Warn(r.text, name);
            break;
        case kArgWhat:
            Warn(r.text, name, h->what[e]);
            break;
        case kArgReason:
            Warn(r.text, name, Sreason(h->err[e]));
            break;
        case kArgWhatWhy:
            Warn(r.text, name, h->what[e], h->why[e]);
            break;
        default:
            Warn(r.text, name, h->what[e], Sreason(h->err[e]));
            break;
        }
    }
    return status;
}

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

// Note what recognition found that stops the file f from being shown, or
// that the user is told of before it is: its fault, and a file beside it
// that was passed over.
static void
NoteRecognised(Happened *h, const MacFile &f)
{
    switch (f.fault) {
    case kFaultBinHex:
        Note(h, kEvDamagedBinHex, f.reason);
        break;
    case kFaultAppleSingle:
        Note(h, kEvDamagedSingle);
        break;
    case kFaultAppleDouble:
        Note(h, kEvDamagedDouble);
        break;
    case kFaultNoDataFork:
        Note(h, kEvNoDataFork);
        break;
    case kFaultSpool:
        Note(h, kEvNoTemporary, f.reason, f.err);
        break;
    case kFaultDataFork:
        Note(h, kEvCannotReadBeside, f.beside, f.besideerr);
        break;
    default:
        break;
    }
    if (f.fault != kFaultNone || f.beside[0] == '\0')
        return;
    if (f.unreadable) {
        Note(h, kEvCannotReadBeside, f.beside, f.besideerr);
        return;
    }
    Note(h, kEvIgnoredSidecar, f.beside);
    if (f.besideerr != 0)
        Note(h, kEvReadError, "", f.besideerr);
}

// Note how the input held up once the file is done with: the pipe's copy
// in s (before any output, or after it began, as shown says), and a read
// that failed in s or in the stream that recognition opened for a fork.
void
NoteInput(Happened *h, const Stream *s, const MacFile &f, bool shown)
{
    if (s->spoolerr != 0)
        Note(h, shown ? kEvCopyLost : kEvNoTemporary, s->spooldir, s->spoolerr);
    if (s->readerr != 0)
        Note(h, kEvReadError, "", s->readerr);
    const Stream *side = &f.side;
    if ((f.data.s == side || f.rsrc.s == side) && side->readerr != 0)
        Note(h, kEvReadError, "", side->readerr);
}

// Whether the fork f holds no byte. One of unknown length is asked: the
// stream is left anywhere.
static bool
ForkEmpty(const Fork &f)
{
    if (f.length >= 0)
        return f.length == 0;
    return Sseek(f.s, f.start) != 0 || Sgetc(f.s) < 0;
}

// With -a, hand the file f without a type to the decoder of the kind
// that its data fork's contents say it is (a Word 3, 4 or 5 document, a
// MacWrite document whose header fits the fork, a ClarisWorks document),
// or else show it as text, with 0xCA a picture marker only in a paragraph
// of its own and nothing said of what it is not; a data fork that does
// not look like text is not shown. Note what became of it.
static void
ShowByContents(const MacFile &f, const char *name, Happened *h)
{
    if (const DocKind *k = KindByContents(f.data)) {
        ShowKind(*k, f, name, h);
        return;
    }
    Fork text{f.data.s, f.fallback, f.data.length};
    if (!LooksLikeText(text)) {
        Note(h, kEvBinary);
        return;
    }
    if (thrash_text(text, name, kTextPicturesAlone) != kTextDone)
        Note(h, kEvNotInFull);
}

// Hand the recognised file f to the decoder of its kind, unless what
// happened to it so far stops it, and note what the decoder made of it. A
// file without a type is tried as a MacWrite document, and shown as text
// when it is not one; with -a, its contents say what it is
// (ShowByContents).
void
ShowFile(const MacFile &f, const char *name, Happened *h)
{
    if (f.fault != kFaultNone)
        return;
    const char *type = f.type;
    if (type[0] == '\0') {
        if (f.rsrc.s != nullptr && ForkEmpty(f.data) && !ForkEmpty(f.rsrc)) {
            Note(h, kEvOnlyResourceFork);
            return;
        }
        if (alltypes) {
            ShowByContents(f, name, h);
            return;
        }
        int mw = thrash_macwrite(f.data, f.rsrc, name);
        if (mw == kMwRsrcCut) {
            Note(h, kEvNotInFull);
        } else if (mw != kMwDone) {
            Srewind(f.data.s);
            Fork text{f.data.s, f.fallback, f.data.length};
            // A data fork cut short, which the MacWrite decoder has said
            // ended early, is shown to the end of the file, and that is
            // not said again.
            if ((mw == kMwTextEof || mw == kMwHeaderEof) && ForkCut(f.data)) {
                Note(h, kEvNotInFull);
                text.length = kUnknownLength;
            }
            if (thrash_text(text, name, kTextPictures) != kTextDone)
                Note(h, kEvNotInFull);
            NoteShownAsText(f, mw);
        }
    } else if (const DocKind *k = KindOfType(type)) {
        ShowKind(*k, f, name, h);
    } else {
        ShowableType(type, h->type);
        Note(h, kEvUnknownType, h->type);
        NoteUnknownType(f);
    }
}

// Recognise the file called name, open on s, show it (or the documents
// of the disk image it holds, at path inside the image when path is not
// nullptr), and tell what happened to it, which h holds so far. With -l,
// list it instead. Returns the file's status, or kThrashQuit. The stream
// that recognition opened is closed again; the caller closes s.
static int
Process(Stream *s, const char *name, const char *path, Happened *h)
{
    static MacFile f; // large: one file at a time

    Recognise(s, ArgumentFile(name, path), &f, alltypes ? kMbStrict : kMbLoose);
    NoteRecognised(h, f);
    int status = ShowDocuments(s, &f, name, path, h);
    if (status < 0 && StartItem(name) == kThrashQuit) {
        status = kThrashQuit;
    } else if (status < 0) {
        Settle(h, name, false);
        std::int64_t before = Owritten();
        if (!listing)
            ShowFile(f, name, h);
        else if (f.fault == kFaultNone)
            ListFile(f, name);
        NoteInput(h, s, f, Owritten() != before);
        status = Settle(h, name, true);
    }
    ReleaseFile(&f);
    return status;
}

// Recognise the open stream and show what it holds: the file itself, or
// the documents of the disk image it holds. Returns kThrashDone when a
// decoder showed it; kThrashRefused for a file that was not shown in full
// (an unknown type, an MS Word document, a document that failed, a
// damaged container, a failed read); kThrashCannotOpen when no temporary
// file could hold the copy of its input or its decoded forks; or
// kThrashQuit. The caller closes s.
int
thrash_stream(Stream *s, const char *name)
{
    Happened h = {};
    BeginArgument(name);
    return Process(s, name, nullptr, &h);
}

// Open the file called name for thrash or thrash_found: kOpenOk, or with
// what stops it noted in h. It is not read when it is standard output's.
static int
OpenNamed(const char *name, Happened *h)
{
    int opened = Sopen(&stream, name);
    if (opened == kOpenFailed) {
        Note(h, kEvCannotOpen);
    } else if (opened == kOpenNoSpool) {
        Note(h, kEvNoTemporary, stream.spooldir, stream.spoolerr);
    } else if (SameFile(stream.id, stdoutid)) {
        Note(h, kEvSameAsOutput);
        Sclose(&stream);
        opened = kOpenFailed;
    }
    return opened;
}

// Whether the recognised file f is taken by a folder's walk: with -l
// every file; else a document by its type, a disk image or archive, or
// with -a a file without a type that is a document by its contents.
static bool
Taken(const MacFile &f)
{
    if (listing)
        return true;
    if (f.fault != kFaultNone)
        return false;
    if (KindOfType(f.type) != nullptr || HoldsCollection(f))
        return true;
    return alltypes && f.type[0] == '\0' && KindByContents(f.data) != nullptr;
}

// Show the file name found in a folder, as the walk's item: recognised
// once to see whether it is taken, then again from its start as a named
// file is. A file that cannot be opened is said to be so.
int
thrash_found(const char *name, bool *taken)
{
    static MacFile f; // large: one file at a time
    Happened h = {};

    *taken = true;
    if (OpenNamed(name, &h) != kOpenOk) {
        if (StartItem(name) == kThrashQuit)
            return kThrashQuit;
        return Settle(&h, name, true);
    }
    if (SameFile(stream.id, stdinid))
        Aclose();
    Recognise(&stream, name, &f, alltypes ? kMbStrict : kMbLoose);
    bool take = Taken(f);
    ReleaseFile(&f);
    int status = kThrashDone;
    *taken = take;
    if (take) {
        Srewind(&stream);
        status = Process(&stream, name, nullptr, &h);
    }
    Sclose(&stream);
    return status;
}

// Note which files standard input and standard output are, before any
// file is opened: a document that is standard input itself takes the
// answers' place, and one that standard output is written to is not read.
void
NoteStandardFiles()
{
    stdinid = Sfileid(0);
    stdoutid = SysRegularFile(1) ? Sfileid(1) : FileId{0, 0, false};
}

// Process one file named on the command line: open it, show or refuse
// it, close it. A name that names no file may name a file or a folder on
// a disk image, whose documents are then shown. Returns a kThrash result.
// A document that is standard input takes the answers' place: the prompts
// no longer read any. One that is the file standard output writes to is
// not read, since it would grow as fast as it is read.
int
thrash(const char *name)
{
    Stream &s = stream;
    Happened h = {};
    const char *path = nullptr; // inside a disk image, what name names

    BeginArgument(name);
    int opened = Sopen(&s, name);
    if (opened == kOpenFailed && OpenImagePath(&s, name, &path))
        opened = kOpenOk;
    if (opened == kOpenFailed) {
        Note(&h, kEvCannotOpen);
    } else if (opened == kOpenNoSpool) {
        Note(&h, kEvNoTemporary, s.spooldir, s.spoolerr);
    } else if (SameFile(s.id, stdoutid)) {
        Note(&h, kEvSameAsOutput);
        Sclose(&s);
    }
    if (h.events != 0) {
        StartItem(name);
        return Settle(&h, name, true);
    }
    if (SameFile(s.id, stdinid))
        Aclose();
    int status = Process(&s, name, path, &h);
    Sclose(&s);
    return status;
}
