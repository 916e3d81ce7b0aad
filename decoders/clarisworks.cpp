// The ClarisWorks and AppleWorks 5-6 decoder: the word-processing
// documents of versions 1 to 6, their main text and then their footnotes,
// each beginning with its mark. Owns the list of the document's other text
// zones, which footnotes are found in.
#include "decoders/decoders.h"

#include <cstdio>

#include "output/output.h"

// The header: the format version at 0, the creator at 4, and at 8 the
// version of the header it was saved over (the same, unless another
// version saved it since).
constexpr std::int64_t kCwVersionAt = 0;
constexpr std::int64_t kCwCreatorAt = 4;
constexpr std::int64_t kCwSavedOverAt = 8;
constexpr std::int64_t kCwHeaderSize = 12;
constexpr std::uint32_t kCwCreator = 0x424F424Fu; // "BOBO"
constexpr int kCwVersionMax = 6;
// Where the byte of the document's kind lies, by version (3 as 2).
constexpr std::int64_t kCwKindAt[kCwVersionMax + 1] = {0,   242, 248, 248,
                                                       256, 268, 278};
// The kinds, by that byte.
constexpr int kCwKindDrawing = 0;
constexpr int kCwKindText = 1;
constexpr int kCwKindSpreadsheet = 2;
constexpr int kCwKindDatabase = 3;
constexpr int kCwKindPainting = 4;
constexpr int kCwKindLast = 5; // communications; from version 6 on,
                               // presentation

// The print record before the zones holds a four-character code that the
// Windows version writes with its bytes the other way round.
constexpr std::uint32_t kCwWindowsCode = 0x214D4F4Cu; // "!MOL" ("LOM!")

// A zone: the tag "DSET", a 32-bit size of what follows the 8 bytes of tag
// and size, then fields at these offsets from the tag.
constexpr std::uint32_t kDsetTag = 0x44534554u; // "DSET"
constexpr std::int64_t kDsetSize = 4;
constexpr std::int64_t kDsetTextPlace = 18; // a text zone: its place, in
                                            // the high nibble
constexpr std::int64_t kDsetKind = 20;      // 1: a text zone
constexpr std::int64_t kDsetId = 22;        // 16 bits: its number
constexpr std::int64_t kDsetChunks = 32;    // 16 bits: a text zone's
                                            // chunks of text
constexpr std::int64_t kDsetTextMin = 34;   // the bytes those take
constexpr int kDsetKindText = 1;
constexpr int kPlaceMain = 0; // the main text (zone 1), or a cell
constexpr int kMainId = 1;

// After a text zone: four blocks (paragraphs, fonts, tokens, text
// positions), each a 32-bit size and that many bytes, then the chunks of
// text in the same shape. A token is 32 bytes (version 6: 36): its
// character position (32 bits), kind (16), and at 8 the zone it names
// (16). Each field token has one block more after the tokens.
constexpr int kBlockTokens = 2;
constexpr int kBlocksBefore = 4;
constexpr std::int64_t kTokenSize5 = 32;
constexpr std::int64_t kTokenSize6 = 36;
constexpr std::int64_t kTokenKind = 4;
constexpr std::int64_t kTokenZone = 8;
constexpr int kTokenNote = 0;
constexpr int kTokenField = 3;

// The characters below 0x20 that mean more than their byte.
constexpr int kCwColumnBreak = 0x01;  // a column break
constexpr int kCwNoteMark = 0x02;     // a footnote's reference
constexpr int kCwFrame = 0x03;        // a picture or other frame
constexpr int kCwNoteIndex = 0x07;    // a footnote's number, in its text
constexpr int kCwLineBreak = 0x0A;    // a line break inside a paragraph
constexpr int kCwPageBreak = 0x0B;    // a page break
constexpr int kCwSectionBreak = 0x0C; // a section break

// The most text zones other than the main one that are kept track of,
// and the bytes of text put through a translation at a time.
constexpr int kCwZonesMax = 4096;
constexpr int kCwWindowsBatch = 4096;

// What the character just handled leaves for the next one to do.
constexpr int kAfterNothing = 0;
constexpr int kAfterPicture = 1; // a frame: the paragraph's CR is spent
constexpr int kAfterMark = 2;    // a footnote's own mark: a blank follows

// ReadHeader's result for a data fork that is no ClarisWorks document.
constexpr int kCwNotMine = 7;

// Results of the readers below, besides kGoOn and kCancel.
constexpr int kCwBad = 8; // damage: what was found cannot be

// One text zone: its number and place, where its tokens and its chunks of
// text lie.
struct CwZone {
    int id;               // its number
    int place;            // a kPlace value, or another
    std::int64_t tokens;  // its first token
    std::int64_t ntokens; // its tokens
    std::int64_t text;    // the size of its first chunk of text
    int chunks;           // its chunks
    std::int64_t end;     // the byte after its last chunk
    bool shown;           // shown already, as a footnote
};

// What the header says of the document, and where it lies.
struct CwDoc {
    Stream *s;          // the stream that holds the data fork
    std::int64_t base;  // the data fork's first byte in s
    std::int64_t limit; // the data fork's length, or INT64_MAX
    int version;        // 1 to 6
    int kind;           // a kCwKind value, or another
    bool windows;       // its text is in the Windows character set
    CwZone main;        // the main text
    bool hasmain;       // it was found
};

// Where the text output stands.
struct CwOut {
    bool innotes; // the footnotes are being shown
    int after;    // a kAfter value
    int refs;     // footnote references in the main text so far
};

static CwZone zones[kCwZonesMax]; // the other text zones (FindZones)
static int nzones;                // how many (the same)
static unsigned char winbuf[kCwWindowsBatch]; // Windows text as Macintosh
                                              // characters (PutText)

// Read size bytes (1, 2 or 4) at offset at of the data fork, as
// GetForkAt does.
static std::int64_t
GetAt(const CwDoc *d, std::int64_t at, int size)
{
    return GetForkAt(d->s, d->base, d->limit, at, size);
}

// Step over the block at *at, a 32-bit size and that many bytes, and give
// in *size that size. Returns false when the block does not lie in the
// data fork.
static bool
SkipBlock(const CwDoc *d, std::int64_t *at, std::int64_t *size)
{
    std::int64_t n = GetAt(d, *at, 4);
    if (n < 0 || *at + 4 > d->limit - n)
        return false;
    *size = n;
    *at += 4 + n;
    return true;
}

// Read the text zone whose tag is at at into z: its number, place and
// blocks, its tokens and its chunks of text, each of which must lie in the
// data fork. Returns kGoOn, or kCwBad when they do not.
static int
ReadTextZone(const CwDoc *d, std::int64_t at, CwZone *z)
{
    std::int64_t size = GetAt(d, at + kDsetSize, 4);
    std::int64_t place = GetAt(d, at + kDsetTextPlace, 1);
    std::int64_t id = GetAt(d, at + kDsetId, 2);
    std::int64_t chunks = GetAt(d, at + kDsetChunks, 2);
    if (size < kDsetTextMin - 8 || place < 0 || id < 0 || chunks < 0 ||
        at + 8 > d->limit - size)
        return kCwBad;
    z->id = static_cast<int>(id);
    z->place = static_cast<int>(place >> 4);
    z->ntokens = 0;
    z->shown = false;

    std::int64_t p = at + 8 + size;
    std::int64_t tokensize = d->version >= 6 ? kTokenSize6 : kTokenSize5;
    for (int b = 0; b < kBlocksBefore; b++) {
        std::int64_t start = p, n;
        if (!SkipBlock(d, &p, &n))
            return kCwBad;
        if (b != kBlockTokens || n % tokensize != 0)
            continue;
        // Tokens whose block has another size are not read, as their
        // fields' blocks cannot be known.
        z->tokens = start + 4;
        z->ntokens = n / tokensize;
        for (std::int64_t i = 0; i < z->ntokens; i++) {
            std::int64_t kind =
                GetAt(d, z->tokens + i * tokensize + kTokenKind, 2);
            if (kind < 0)
                return kCwBad;
            if (kind == kTokenField && !SkipBlock(d, &p, &n))
                return kCwBad;
        }
    }
    z->text = p;
    z->chunks = static_cast<int>(chunks);
    for (int c = 0; c < z->chunks; c++) {
        std::int64_t n;
        if (!SkipBlock(d, &p, &n))
            return kCwBad;
    }
    z->end = p;
    return kGoOn;
}

// Find the zones of the document, from the end of the header on, by their
// tags: the main text (the first text zone numbered 1 in its place), and
// the other text zones, which are kept for their footnotes; and whether
// the print record before the first zone is the Windows version's. The
// chunks of a text zone are stepped over, so that no text is taken for a
// tag. A text zone that does not lie in the data fork is damage when it
// is the main one, and else taken for bytes that only look like a tag.
// Returns kGoOn, or kCwBad when the main text is damaged or missing.
static int
FindZones(CwDoc *d)
{
    std::int64_t at = kCwHeaderSize;
    std::uint32_t last = 0; // the four bytes before at
    bool before = true;     // no zone has been found yet
    bool windowscode = false;

    nzones = 0;
    d->hasmain = false;
    if (Sseek(d->s, d->base + at) != 0)
        return kCwBad;
    while (at < d->limit) {
        int c = Sgetc(d->s);
        if (c < 0)
            break;
        at++;
        last = last << 8 | static_cast<unsigned>(c);
        if (before && last == kCwWindowsCode)
            windowscode = true;
        if (last != kDsetTag)
            continue;
        std::int64_t tag = at - 4;
        before = false;
        std::int64_t kind = GetAt(d, tag + kDsetKind, 1);
        if (kind == kDsetKindText) {
            CwZone z;
            int r = ReadTextZone(d, tag, &z);
            bool main = r == kGoOn && !d->hasmain && z.id == kMainId &&
                        z.place == kPlaceMain;
            if (r == kGoOn && main) {
                d->main = z;
                d->hasmain = true;
            } else if (r == kGoOn && nzones < kCwZonesMax) {
                zones[nzones++] = z;
            } else if (r != kGoOn && !d->hasmain &&
                       GetAt(d, tag + kDsetId, 2) == kMainId) {
                return kCwBad;
            }
            if (r == kGoOn)
                at = z.end;
            last = 0;
        }
        if (Sseek(d->s, d->base + at) != 0)
            return kCwBad;
    }
    // A document saved over another version's keeps that one's print
    // record: the Windows code then says nothing of its text.
    std::int64_t over = GetAt(d, kCwSavedOverAt, 4);
    std::int64_t self = GetAt(d, kCwVersionAt, 4);
    bool saved = over >> 24 >= 1 && over >> 24 <= kCwVersionMax;
    d->windows = windowscode && (!saved || over == self);
    return d->hasmain ? kGoOn : kCwBad;
}

// End the line held without an empty line for an empty one. Returns the
// cancel result.
static int
BreakLine()
{
    if (wwFlush())
        return kCancel;
    wwInit();
    return kGoOn;
}

// Add one character c of the text (a Macintosh character, or with
// windows the Windows byte c, for which mac is its Macintosh character or
// 0), with what the one before left to do. Returns the cancel result.
static int
PutCwChar(CwOut *t, int c, int mac)
{
    int after = t->after;
    t->after = kAfterNothing;
    if (after == kAfterPicture && c == '\r')
        return kGoOn;
    if (after == kAfterMark && c == kCwNoteIndex) {
        t->after = kAfterMark;
        return kGoOn;
    }
    if (after == kAfterMark && c > ' ' && c != 0x7F && wwPutchar(' '))
        return kCancel;

    switch (c) {
    case '\r':
    case kCwLineBreak:
        return wwEndLine();
    case kCwColumnBreak:
    case kCwPageBreak:
    case kCwSectionBreak:
        return BreakLine();
    case kCwFrame:
        if (BreakLine())
            return kCancel;
        Oline(kPictureLine);
        t->after = kAfterPicture;
        return CheckPage();
    case kCwNoteMark:
        return t->innotes ? kGoOn : PutNoteMark(++t->refs);
    default:
        if (mac == 0)
            return wwPutWindows(c);
        return wwPutchar(mac);
    }
}

// What the line output does with the bytes of ClarisWorks text in a run:
// it ends a paragraph at a CR and a line break, and leaves the characters
// that mean more to PutCwChar.
static constexpr RunStops kCwStops = [] {
    RunStops r{};
    r.at[static_cast<unsigned char>('\r')] = kRunEnd;
    r.at[kCwLineBreak] = kRunEnd;
    r.at[kCwColumnBreak] = kRunStop;
    r.at[kCwNoteMark] = kRunStop;
    r.at[kCwFrame] = kRunStop;
    r.at[kCwNoteIndex] = kRunStop;
    r.at[kCwPageBreak] = kRunStop;
    r.at[kCwSectionBreak] = kRunStop;
    return r;
}();

// Give in *m how many of the n bytes at p are Windows characters that the
// Macintosh has, each put in winbuf as that character. Stops at the first
// that it lacks.
static std::size_t
ToMac(const unsigned char *p, std::size_t n)
{
    std::size_t i = 0;
    for (; i < n; i++) {
        unsigned char m = windowsMac.at[p[i]];
        if (m == 0 && p[i] != 0)
            break;
        winbuf[i] = m;
    }
    return i;
}

// Show the n characters at offset at of the data fork. Those that the
// stream has buffered go to the line output in runs, up to a character
// that means more; that one, the one after it, and the first of each
// buffer go one at a time. Returns kGoOn, kCancel, or kCwBad when the
// file ends first.
static int
PutText(const CwDoc *d, CwOut *t, std::int64_t at, std::int64_t n)
{
    Stream *s = d->s;
    if (Sseek(s, d->base + at) != 0)
        return kCwBad;
    while (n > 0) {
        if (!perchar && t->after == kAfterNothing) {
            int k = Sbuffered(s);
            std::size_t m = static_cast<std::size_t>(k < n ? k : n);
            const unsigned char *p = Sbuffer(s);
            if (d->windows) {
                if (m > sizeof winbuf)
                    m = sizeof winbuf;
                m = ToMac(p, m);
                p = winbuf;
            }
            std::size_t done = 0;
            int cancel = m > 0 ? wwPutrun(p, m, &kCwStops, &done) : kGoOn;
            // After a cancel too, the stream stands just after the
            // character that brought it on, as one at a time.
            Sskip(s, static_cast<int>(done));
            if (cancel)
                return kCancel;
            n -= static_cast<std::int64_t>(done);
            if (n == 0)
                break;
        }
        int c = Sgetc(s);
        if (c < 0)
            return kCwBad;
        n--;
        int mac = d->windows ? windowsMac.at[c] : c;
        if (c != 0 && PutCwChar(t, c, mac))
            return kCancel;
    }
    return kGoOn;
}

// Show the text of the zone z, chunk by chunk. The NUL that ends the last
// chunk and the carriage return before it, which ends the last paragraph,
// are left out. Returns kGoOn, kCancel or kCwBad.
static int
PutZone(const CwDoc *d, CwOut *t, const CwZone *z)
{
    std::int64_t at = z->text;
    for (int c = 0; c < z->chunks; c++) {
        std::int64_t n = GetAt(d, at, 4);
        if (n < 0)
            return kCwBad;
        if (c == z->chunks - 1) {
            if (n > 0 && GetAt(d, at + 4 + n - 1, 1) == 0)
                n--;
            if (n > 0 && GetAt(d, at + 4 + n - 1, 1) == '\r')
                n--;
        }
        int r = PutText(d, t, at + 4, n);
        if (r != kGoOn)
            return r;
        at += 4 + GetAt(d, at, 4);
    }
    return kGoOn;
}

// Find the text zone numbered id among the other text zones. Returns it,
// or nullptr when there is none.
static CwZone *
FindZone(int id)
{
    for (int i = 0; i < nzones; i++)
        if (zones[i].id == id)
            return &zones[i];
    return nullptr;
}

// Show the footnotes of the main text, in the order of its footnote
// tokens, each a paragraph that begins with its mark. A token naming no
// text zone, or one shown already (the zones would loop), is damage.
// Returns kGoOn, kCancel or kCwBad.
static int
PutNotes(const CwDoc *d, CwOut *t)
{
    std::int64_t tokensize = d->version >= 6 ? kTokenSize6 : kTokenSize5;
    int n = 0;
    t->innotes = true;
    for (std::int64_t i = 0; i < d->main.ntokens; i++) {
        std::int64_t token = d->main.tokens + i * tokensize;
        std::int64_t kind = GetAt(d, token + kTokenKind, 2);
        std::int64_t id = GetAt(d, token + kTokenZone, 2);
        if (kind < 0 || id < 0)
            return kCwBad;
        if (kind != kTokenNote || id == 0)
            continue;
        CwZone *z = FindZone(static_cast<int>(id));
        if (z == nullptr || z->shown)
            return kCwBad;
        z->shown = true;
        if (BreakLine() || PutNoteMark(++n))
            return kCancel;
        t->after = kAfterMark;
        int r = PutZone(d, t, z);
        if (r != kGoOn)
            return r;
    }
    return kGoOn;
}

// Read the header of the data fork data into d: its version, creator and
// kind. Returns kCwDone, or kCwNotMine when it is no ClarisWorks
// document (or the kind cannot be read: d->kind is -1). Leaves the
// stream anywhere.
static int
ReadHeader(const Fork &data, CwDoc *d)
{
    d->s = data.s;
    d->base = data.start;
    d->limit = data.length >= 0 ? data.length : INT64_MAX;
    std::int64_t version = GetAt(d, kCwVersionAt, 1);
    std::int64_t creator = GetAt(d, kCwCreatorAt, 4);
    if (version < 1 || version > kCwVersionMax || creator != kCwCreator)
        return kCwNotMine;
    d->version = static_cast<int>(version);
    std::int64_t kind = GetAt(d, kCwKindAt[d->version], 1);
    d->kind = kind < 0 ? -1 : static_cast<int>(kind);
    return kCwDone;
}

// Whether the data fork data begins as a ClarisWorks document does: a
// version of 1 to 6 in its first byte and the creator at 4. Leaves the
// stream anywhere.
bool
IsClarisWorksDocument(const Fork &data)
{
    CwDoc d;
    return ReadHeader(data, &d) == kCwDone;
}

// Whether the data fork data is a ClarisWorks word-processing document by
// its header: what thrash_clarisworks shows rather than refuses. Leaves
// the stream anywhere.
bool
IsClarisWorksText(const Fork &data)
{
    CwDoc d;
    return ReadHeader(data, &d) == kCwDone && d.kind == kCwKindText;
}

// The name of a ClarisWorks document's kind, for the refusal of one that
// is not word processing.
static const char *
KindName(const CwDoc *d)
{
    switch (d->kind) {
    case kCwKindDrawing:
        return "drawing";
    case kCwKindSpreadsheet:
        return "spreadsheet";
    case kCwKindDatabase:
        return "database";
    case kCwKindPainting:
        return "painting";
    case kCwKindLast:
        return d->version >= 6 ? "presentation" : "communications";
    default:
        return "other";
    }
}

// Say that the document is damaged. Returns kCwDamaged.
static int
Damaged(const char *name)
{
    Warn("%s: damaged ClarisWorks document.\n", name);
    return kCwDamaged;
}

// Print the ClarisWorks word-processing document in the data fork data:
// the main text, then the footnotes, each beginning with its mark.
// Headers, footers and frames that do not stand in the text are left
// out; a frame that does prints the picture line. Returns kCwDone, also
// after a cancel at a page prompt; kCwOtherKind, with nothing said and
// *kind its kind's name, for a document of another kind; or kCwDamaged,
// said after whatever text was shown, also for a data fork that is no
// ClarisWorks document at all. The stream is left anywhere.
int
thrash_clarisworks(const Fork &data, const char *name, const char **kind)
{
    CwDoc d;
    *kind = "";
    int result = ReadHeader(data, &d);
    if (result != kCwDone || d.kind < 0)
        return Damaged(name);
    if (d.kind != kCwKindText) {
        *kind = KindName(&d);
        return kCwOtherKind;
    }
    if (FindZones(&d) != kGoOn)
        return Damaged(name);

    CwOut t = {false, kAfterNothing, 0};
    wwInit();
    result = PutZone(&d, &t, &d.main);
    if (result == kGoOn)
        result = PutNotes(&d, &t);
    if (result == kCancel)
        return kCwDone;
    if (wwFlush())
        return kCwDone;
    return result == kGoOn ? kCwDone : Damaged(name);
}
