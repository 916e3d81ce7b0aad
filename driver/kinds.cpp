// The kinds of document that tovrik reads, in one table: for each, its
// Finder types, the test of its contents for a file without a type,
// whether it needs -a, its decoder and its refusal. The dispatch of a
// file, the walk over a disk image's files and the hint of what -a would
// read all go by it. Owns the count of the files that -a would read.
#include "driver/driver.h"

#include <cstring>

#include "decoders/decoders.h"

static int wouldread; // files refused or shown as text without -a that
                      // -a reads as documents (NoteWouldRead)

// Count the file whose data fork is data when, without -a, it is refused
// or shown as text and -a would read it as a document of the kind k.
static void
NoteWouldRead(const DocKind &k, const Fork &data)
{
    if (!alltypes && k.allreads != nullptr && k.allreads(data))
        wouldread++;
}

// The decoders of the kinds, each handed the recognised file f of its
// kind, called name; each notes in h what the decoder made of it.

// A MacWrite document.
static void
ShowMacWrite(const DocKind &k, const MacFile &f, const char *name,
             Happened *h)
{
    int mw = thrash_macwrite(f.data, f.rsrc, name);
    if (mw == kMwDone)
        return;
    Note(h, kEvNotInFull);
    if (mw == kMwBadVersion)
        NoteWouldRead(k, f.data);
}

// A TEXT file.
static void
ShowText(const DocKind &, const MacFile &f, const char *name, Happened *h)
{
    if (thrash_text(f.data, name, kTextNoPictures) != kTextDone)
        Note(h, kEvNotInFull);
}

// A TeachText document: 0xCA marks a picture.
static void
ShowTeachText(const DocKind &, const MacFile &f, const char *name,
              Happened *h)
{
    if (thrash_text(f.data, name, kTextPictures) != kTextDone)
        Note(h, kEvNotInFull);
}

// An MS Word document: decoded with -a, refused without it or when it is
// of another generation.
static void
ShowWord(const DocKind &k, const MacFile &f, const char *name, Happened *h)
{
    int word = alltypes ? thrash_word(f.data, name) : kWordNotMine;
    if (word == kWordNotMine) {
        Note(h, kEvMsWord);
        NoteWouldRead(k, f.data);
    } else if (word != kWordDone) {
        Note(h, kEvNotInFull);
    }
}

// A ClarisWorks document: word processing is decoded, and a document of
// another kind refused by the kind it says it is.
static void
ShowClaris(const DocKind &, const MacFile &f, const char *name, Happened *h)
{
    const char *kind;
    int cw = thrash_clarisworks(f.data, name, &kind);
    if (cw == kCwOtherKind)
        Note(h, kEvClarisKind, kind);
    else if (cw != kCwDone)
        Note(h, kEvNotInFull);
}

// A ClarisWorks document of a kind that is not read, by its type.
static void
RefuseClaris(const DocKind &k, const MacFile &, const char *, Happened *h)
{
    Note(h, kEvClarisKind, k.refusal);
}

// The kinds. Those that need -a are, without it, types like any other. A
// MacWrite document counts toward the hint only when its decoder refused
// its format version: a format 3 document, which -a reads.
// A file without a type is, with -a, of the first kind whose contents
// test its data fork passes (no data fork passes two).
// clang-format off
static constexpr DocKind kKinds[] = {
    {{"WORD"},                   false, IsMacWriteDocument,    IsMacWriteDocument,
     ShowMacWrite,  nullptr},
    {{"TEXT"},                   false, nullptr,               nullptr,
     ShowText,      nullptr},
    {{"ttro"},                   false, nullptr,               nullptr,
     ShowTeachText, nullptr},
    {{"WDBN"},                   false, IsWordDocument,        IsWordDocument,
     ShowWord,      nullptr},
    {{"W6BN", "W8BN"},           true,  nullptr,               nullptr,
     ShowWord,      nullptr},
    {{"CWWP", "CWW2", "sWPP"},   true,  IsClarisWorksDocument, IsClarisWorksText,
     ShowClaris,    nullptr},
    {{"CWGR", "CWDR", "sWGR"},   true,  nullptr,               nullptr,
     RefuseClaris,  "drawing"},
    {{"CWPT"},                   true,  nullptr,               nullptr,
     RefuseClaris,  "painting"},
    {{"CWSS", "CWS2", "sWSS"},   true,  nullptr,               nullptr,
     RefuseClaris,  "spreadsheet"},
    {{"CWDB", "CWD2", "sWDB"},   true,  nullptr,               nullptr,
     RefuseClaris,  "database"},
    {{"CWPR"},                   true,  nullptr,               nullptr,
     RefuseClaris,  "presentation"},
};
// clang-format on

// The kind of the type type: with all set, also a kind that needs -a.
// Returns nullptr for a type of no kind.
static const DocKind *
KindOf(const char *type, bool all)
{
    for (const DocKind &k : kKinds) {
        if (k.all && !all)
            continue;
        for (const char *t : k.types)
            if (t != nullptr && std::strcmp(type, t) == 0)
                return &k;
    }
    return nullptr;
}

// The kind that the type type names in this run: one that needs -a only
// with it. Returns nullptr for a type of no kind.
const DocKind *
KindOfType(const char *type)
{
    return KindOf(type, alltypes);
}

// Whether a file of type type is a document by its type alone in this run
// (a kind of document's type; with -a, also of the kinds that need it),
// which ShowFile hands to its decoder or refuses as that kind of document.
// Such a file is never taken for a disk image.
bool
IsDocumentType(const char *type)
{
    return KindOfType(type) != nullptr;
}

// With -a, the kind that the data fork data of a file without a type is
// by its contents. Returns nullptr when it is of none, and without -a.
// Leaves the stream anywhere.
const DocKind *
KindByContents(const Fork &data)
{
    if (!alltypes)
        return nullptr;
    for (const DocKind &k : kKinds)
        if (k.contents != nullptr && k.contents(data))
            return &k;
    return nullptr;
}

// Hand the recognised file f, called name, to the decoder of its kind k,
// and note in h what became of it.
void
ShowKind(const DocKind &k, const MacFile &f, const char *name, Happened *h)
{
    k.show(k, f, name, h);
}

// Note, without -a, that the file f was refused for its type, which is a
// kind that needs -a: counted when -a reads it.
void
NoteUnknownType(const MacFile &f)
{
    const DocKind *k = KindOf(f.type, true);
    if (k != nullptr)
        NoteWouldRead(*k, f.data);
}

// Note, without -a, that the file f without a type was shown as text,
// the MacWrite decoder having given mw: counted when -a reads it as a
// document (as a MacWrite document only when the decoder refused its
// format, which -a reads; with another fault -a would fail as well).
void
NoteShownAsText(const MacFile &f, int mw)
{
    if (alltypes)
        return;
    for (const DocKind &k : kKinds) {
        if (k.show == ShowMacWrite && mw != kMwBadVersion)
            continue;
        if (k.allreads != nullptr && k.allreads(f.data)) {
            wouldread++;
            return;
        }
    }
}

// After the last file: without -a, say how many of the files refused or
// shown as text -a reads as documents, if any.
void
TellWouldRead()
{
    if (alltypes || wouldread == 0)
        return;
    if (wouldread == 1)
        Warn("tovrik: -a reads this file as a document.\n");
    else
        Warn("tovrik: -a reads %d of these files as documents.\n", wouldread);
}
