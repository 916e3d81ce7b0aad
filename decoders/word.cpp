// The MS Word decoder: Word 3, 4 and 5 documents for the Macintosh, plain
// or fast saved, their main text and footnotes in the order the document
// reads. Owns what it holds of the document in memory: a window on the
// piece table, the character-property bin table and one page of it.
#include "decoders/decoders.h"

#include <cstdio>

#include "output/output.h"

// The first four bytes of the data fork, by generation.
constexpr std::uint32_t kWordMagic3 = 0xFE340000u;
constexpr std::uint32_t kWordMagic4 = 0xFE37001Cu;
constexpr std::uint32_t kWordMagic5 = 0xFE370023u;

// Where the text may begin at the earliest: the header's end. Word 3 text
// always begins there.
constexpr std::int64_t kWordTextStart = 0x100;

// Word 4 and 5 header fields.
constexpr std::int64_t kW4TextStart = 0x14; // 32 bits: file offset of CP 0
constexpr std::int64_t kW4TextEnd = 0x18;   // 32 bits: end of the text
constexpr std::int64_t kW4Counts = 0x24;    // 3 x 32 bits: story lengths
constexpr std::int64_t kW4Zones = 0x40;     // the zone table
constexpr int kW4PieceZone = 18;            // its entry for the piece table
// Word 3 header fields.
constexpr std::int64_t kW3TextEnd = 0x0E; // 32 bits: end of the text
constexpr std::int64_t kW3Zones = 0x1E;   // the zone table
constexpr std::int64_t kW3Counts = 0x7C;  // 3 x 32 bits: story lengths
constexpr int kW3PieceZone = 14;          // its entry for the piece table
// A zone table entry: file offset (32 bits), length (16 bits).
constexpr std::int64_t kZoneEntrySize = 6;
// The entry of the character-property bin table, in both layouts.
constexpr int kCharZone = 9;

// The blocks of the piece-table zone: a kind byte, then a 16-bit size.
constexpr int kBlockModifier = 1; // property modifiers, stepped over
constexpr int kBlockPieces = 2;   // the piece table
// The piece table: N + 1 CP bounds of 32 bits, then N descriptors of 8
// bytes, which hold the file offset of the piece at 2.
constexpr std::int64_t kPieceBoundSize = 4;
constexpr std::int64_t kPieceSize = 12;
constexpr std::int64_t kDescriptorSize = 8;
constexpr std::int64_t kDescriptorOffset = 2;

// Character-property pages: 512 bytes (Word 3: 128), the run count in the
// last byte, then from the start count + 1 file offsets of 32 bits and
// count offsets of one byte to each run's properties, in units of 2
// bytes (Word 3: 1). The properties begin with their length and a flags
// byte, whose bit 0x01 turns hidden text on.
constexpr std::int64_t kCharPage4 = 512;
constexpr std::int64_t kCharPage3 = 128;
constexpr int kHiddenBit = 0x01;
// The most runs a page can hold: 5 bytes each and one more offset.
constexpr int kRunsMax = (kCharPage4 - 1 - 4) / 5;

// Pieces held in memory at a time.
constexpr int kPieceBatch = 256;
// The most pages a bin table of a zone's 16-bit length can have.
constexpr int kCharPagesMax = (0xFFFF - 4) / 6;

// The characters below 0x20 that mean more than their byte.
constexpr int kWordPicture = 0x01;    // a picture
constexpr int kWordNoteMark = 0x05;   // an automatic footnote reference
constexpr int kWordCell = 0x07;       // end of a table cell, or of a row
constexpr int kWordLineBreak = 0x0B;  // a line break inside a paragraph
constexpr int kWordPageBreak = 0x0C;  // a page or section break
constexpr int kWordAppleLogo = 0x14;  // the Apple logo
constexpr int kWordHardHyphen = 0x1E; // a non-breaking hyphen
// The Apple logo's place among the Macintosh characters.
constexpr int kMacAppleLogo = 0xF0;

// What the character just handled leaves for the next one to do.
constexpr int kAfterNothing = 0;
constexpr int kAfterCell = 1;    // a cell ended: a tab, or the row ends
constexpr int kAfterPicture = 2; // a picture: the paragraph's CR is spent
constexpr int kAfterMark = 3;    // a footnote's own mark: a blank follows

// What the header says of one document, and where its tables are.
struct WordDoc {
    Stream *s;             // the stream that holds the data fork
    std::int64_t base;     // the data fork's first byte in s
    std::int64_t limit;    // the data fork's length, or INT64_MAX
    int version;           // 3, 4 or 5
    std::int64_t main;     // characters of the main text
    std::int64_t notes;    // characters of the footnotes
    std::int64_t pieces;   // pieces in the piece table (1 when plain)
    std::int64_t table;    // the piece table's bounds; -1: plain
    std::int64_t text;     // plain: the file offset of CP 0
    std::int64_t total;    // characters of all the stories
    std::int64_t chars;    // the character-property bin table; -1: none
    std::int64_t charn;    // its pages
    std::int64_t charpage; // the size of a page of it
};

// Where the text output stands.
struct WordOut {
    bool innotes; // the footnotes are being shown
    int after;    // a kAfter value
    int refs;     // footnote references in the main text so far
    int marks;    // footnote marks in the footnotes so far
};

// The window on the piece table, and the character-property page held.
static std::int64_t piecefirst; // the piece that piececp[0] begins
                                // (LoadPieces)
static int piecen;              // pieces held; 0: none (LoadPieces)
static std::int64_t piececp[kPieceBatch + 1]; // their CP bounds (the same)
static std::int64_t piecefc[kPieceBatch];     // their file offsets (the same)
static std::int64_t runfc[kRunsMax + 1];      // runs of the page held
                                              // (LoadCharPage)
static bool runhidden[kRunsMax];              // their hiddenness (the same)
static int runs;                              // runs held; 0: none (the same)
// The bin table, held whole so that looking a page up does not move the
// stream's windows away from the text.
static std::uint32_t pagefc[kCharPagesMax + 1]; // each page's first offset,
                                                // and the end (FindCharTable)
static std::uint16_t pagenumber[kCharPagesMax]; // where each page is (the
                                                // same)

// Read size bytes (1, 2 or 4) at offset at of the data fork, as
// GetForkAt does.
static std::int64_t
GetAt(const WordDoc *d, std::int64_t at, int size)
{
    return GetForkAt(d->s, d->base, d->limit, at, size);
}

// Find the piece table in the piece-table zone that starts at zone and
// holds length bytes: step over the property-modifier blocks to the
// table's block. Returns false when the zone holds no sound table.
static bool
FindPieces(WordDoc *d, std::int64_t zone, std::int64_t length)
{
    std::int64_t end = zone + length;
    for (std::int64_t at = zone; at < end;) {
        std::int64_t kind = GetAt(d, at, 1);
        std::int64_t size = GetAt(d, at + 1, 2);
        if (kind == kBlockModifier && size >= 0) {
            at += 3 + size;
        } else if (kind == kBlockPieces && size >= 0) {
            if (size % kPieceSize != kPieceBoundSize || at + 3 + size > end)
                return false;
            d->table = at + 3;
            d->pieces = size / kPieceSize;
            return true;
        } else {
            return false;
        }
    }
    return false;
}

// Note where the character-property bin table lies, from its zone entry:
// N + 1 file offsets of 32 bits, then N page numbers of 16 bits. An empty
// entry leaves the document without one, and nothing of it hidden.
// Returns false when the entry cannot be read, or gives a table of
// another size or one that passes the end of the data fork.
static bool
FindCharTable(WordDoc *d, std::int64_t entry)
{
    std::int64_t at = GetAt(d, entry, 4);
    std::int64_t length = GetAt(d, entry + 4, 2);
    d->chars = -1;
    d->charn = 0;
    if (at < 0 || length < 0)
        return false;
    if (length == 0)
        return true;
    if (length < 10 || length % 6 != 4 || at > d->limit - length)
        return false;
    std::int64_t n = (length - 4) / 6;
    for (std::int64_t i = 0; i <= n; i++) {
        std::int64_t fc = GetAt(d, at + 4 * i, 4);
        if (fc < 0)
            return false;
        pagefc[i] = static_cast<std::uint32_t>(fc);
    }
    for (std::int64_t i = 0; i < n; i++) {
        std::int64_t number = GetAt(d, at + 4 * (n + 1) + 2 * i, 2);
        if (number < 0)
            return false;
        pagenumber[i] = static_cast<std::uint16_t>(number);
    }
    d->chars = at;
    d->charn = n;
    return true;
}

// Read the header of the Word document whose data fork is data: its
// generation, the lengths of its stories, and where its text and tables
// lie. Returns kWordDone, kWordNotMine for a file of another generation
// or none, or kWordDamaged for a header cut short or whose counts and
// offsets cannot be (nothing is said yet). Leaves the stream anywhere.
static int
ReadHeader(const Fork &data, WordDoc *d)
{
    d->s = data.s;
    d->base = data.start;
    d->limit = data.length >= 0 ? data.length : INT64_MAX;
    std::int64_t magic = GetAt(d, 0, 4); // generation
    if (magic < 0)
        return kWordDamaged;
    if (magic == kWordMagic3)
        d->version = 3;
    else if (magic == kWordMagic4)
        d->version = 4;
    else if (magic == kWordMagic5)
        d->version = 5;
    else
        return kWordNotMine;

    bool v3 = d->version == 3;
    std::int64_t zones = v3 ? kW3Zones : kW4Zones;
    std::int64_t counts = v3 ? kW3Counts : kW4Counts;
    std::int64_t start =
        v3 ? kWordTextStart : GetAt(d, kW4TextStart, 4); // CP 0, when plain
    std::int64_t end = GetAt(d, v3 ? kW3TextEnd : kW4TextEnd, 4);
    std::int64_t story[3]; // main text, footnotes, headers and footers
    for (int i = 0; i < 3; i++)
        story[i] = GetAt(d, counts + 4 * i, 4);
    std::int64_t entry =
        zones + kZoneEntrySize * (v3 ? kW3PieceZone : kW4PieceZone);
    std::int64_t zone = GetAt(d, entry, 4);           // the piece-table zone
    std::int64_t zonelength = GetAt(d, entry + 4, 2); // its length
    if (start < 0 || end < 0 || story[0] < 0 || story[1] < 0 || story[2] < 0 ||
        zone < 0 || zonelength < 0)
        return kWordDamaged;
    d->main = story[0];
    d->notes = story[1];
    d->total = story[0] + story[1] + story[2];
    d->charpage = v3 ? kCharPage3 : kCharPage4;
    if (!FindCharTable(d, zones + kZoneEntrySize * kCharZone))
        return kWordDamaged;

    if (zonelength == 0) {
        // Plain: the stories lie one after another from the start, and
        // the end of the text is past them.
        d->table = -1;
        d->pieces = 1;
        d->text = start;
        if (start < kWordTextStart || start + d->total > end || end > d->limit)
            return kWordDamaged;
        return kWordDone;
    }
    if (zone > d->limit - zonelength || !FindPieces(d, zone, zonelength))
        return kWordDamaged;
    return kWordDone;
}

// Hold the pieces from first on, as many as the window takes. Returns
// false when the table cannot be read.
static bool
LoadPieces(const WordDoc *d, std::int64_t first)
{
    std::int64_t left = d->pieces - first;
    int n = left < kPieceBatch ? static_cast<int>(left) : kPieceBatch;

    piecen = 0;
    for (int i = 0; i <= n; i++) {
        piececp[i] = GetAt(d, d->table + kPieceBoundSize * (first + i), 4);
        if (piececp[i] < 0)
            return false;
    }
    std::int64_t descriptors = d->table + kPieceBoundSize * (d->pieces + 1);
    for (int i = 0; i < n; i++) {
        piecefc[i] = GetAt(
            d, descriptors + kDescriptorSize * (first + i) + kDescriptorOffset,
            4);
        if (piecefc[i] < 0)
            return false;
    }
    piecefirst = first;
    piecen = n;
    return true;
}

// Give the CPs that piece i spans, from *from to *to, and the file offset
// *fc of its first character; a plain document is one piece. Returns
// false when the table cannot be read.
static bool
Piece(const WordDoc *d, std::int64_t i, std::int64_t *from, std::int64_t *to,
      std::int64_t *fc)
{
    if (d->table < 0) {
        *from = 0;
        *to = d->total;
        *fc = d->text;
        return true;
    }
    if ((piecen == 0 || i < piecefirst || i >= piecefirst + piecen) &&
        !LoadPieces(d, i))
        return false;
    int k = static_cast<int>(i - piecefirst);
    *from = piececp[k];
    *to = piececp[k + 1];
    *fc = piecefc[k];
    return true;
}

// Check the piece table before anything is shown: its CPs begin at 0 and
// rise, it covers every story, and each piece lies in the data fork after
// the header. Returns false when it does not.
static bool
CheckPieces(const WordDoc *d)
{
    if (d->table < 0)
        return true; // plain: the header was checked
    std::int64_t last = 0;
    for (std::int64_t i = 0; i < d->pieces; i++) {
        std::int64_t from, to, fc;
        if (!Piece(d, i, &from, &to, &fc))
            return false;
        if ((i == 0 && from != 0) || to <= from || fc < kWordTextStart ||
            fc > d->limit - (to - from))
            return false;
        last = to;
    }
    return last >= d->total;
}

// Hold the character-property page whose runs should cover the file
// offset fc, found in the bin table, and give in *next where the next
// page begins after fc, for when this one does not cover it, or INT64_MAX.
// A page whose run count or runs cannot be is held as no runs. Returns
// false when the page cannot be read, or lies past the end of the data
// fork.
static bool
LoadCharPage(const WordDoc *d, std::int64_t fc, std::int64_t *next)
{
    runs = 0;
    *next = INT64_MAX;
    if (fc < pagefc[0]) {
        *next = pagefc[0];
        return true;
    }
    // The last page whose first offset is at or before fc, in [lo, hi).
    std::int64_t lo = 0, hi = d->charn;
    while (hi - lo > 1) {
        std::int64_t mid = lo + (hi - lo) / 2;
        if (pagefc[mid] <= fc)
            lo = mid;
        else
            hi = mid;
    }
    if (lo + 1 < d->charn && pagefc[lo + 1] > fc)
        *next = pagefc[lo + 1];
    std::int64_t number = pagenumber[lo];
    std::int64_t page = number * d->charpage;
    std::int64_t count = GetAt(d, page + d->charpage - 1, 1);
    if (count < 0)
        return false;
    if (count < 1 || 4 * (count + 1) + count > d->charpage - 1)
        return true;
    int unit = d->version == 3 ? 1 : 2;
    for (int i = 0; i <= count; i++) {
        runfc[i] = GetAt(d, page + 4 * i, 4);
        if (runfc[i] < 0)
            return false;
        if (i > 0 && runfc[i] < runfc[i - 1])
            return true;
    }
    for (int i = 0; i < count; i++) {
        std::int64_t props = GetAt(d, page + 4 * (count + 1) + i, 1) * unit;
        std::int64_t length = props > 0 ? GetAt(d, page + props, 1) : 0;
        std::int64_t flags = length >= 1 && props + 1 < d->charpage
                                 ? GetAt(d, page + props + 1, 1)
                                 : 0;
        if (props < 0 || length < 0 || flags < 0)
            return false;
        runhidden[i] = (flags & kHiddenBit) != 0;
    }
    runs = static_cast<int>(count);
    return true;
}

// Give the number of bytes from file offset fc on, at least 1, that are
// all hidden or all shown, and whether they are hidden; without a bin
// table nothing is. Returns -1 when the properties cannot be read.
static std::int64_t
CharRun(const WordDoc *d, std::int64_t fc, bool *hidden)
{
    *hidden = false;
    if (d->chars < 0)
        return INT64_MAX;
    std::int64_t next = INT64_MAX;
    if ((runs == 0 || fc < runfc[0] || fc >= runfc[runs]) &&
        !LoadCharPage(d, fc, &next))
        return -1;
    if (runs > 0 && fc < runfc[0])
        return runfc[0] - fc;
    if (runs == 0 || fc >= runfc[runs])
        return next > fc ? next - fc : INT64_MAX;
    int i = 0;
    while (runfc[i + 1] <= fc)
        i++;
    *hidden = runhidden[i];
    return runfc[i + 1] - fc;
}

// Add one character c of the text, with what the one before left to do.
// Returns the cancel result.
static int
PutWordChar(WordOut *t, int c)
{
    int after = t->after;
    t->after = kAfterNothing;
    if (after == kAfterCell) {
        // Deliberate: a cell mark right after a cell mark ends the row,
        // as the row's own mark does; an empty cell inside a row does
        // so too, since only the paragraph properties tell them apart.
        if (c == kWordCell)
            return wwEndLine();
        if (wwPutchar('\t'))
            return kCancel;
    } else if (after == kAfterPicture && c == '\r') {
        return kGoOn;
    } else if (after == kAfterMark && c > ' ' && c != 0x7F) {
        if (wwPutchar(' '))
            return kCancel;
    }

    switch (c) {
    case '\r':
    case kWordLineBreak:
        return wwEndLine();
    case kWordCell:
        t->after = kAfterCell;
        return kGoOn;
    case kWordPageBreak:
        if (wwFlush())
            return kCancel;
        wwInit();
        return kGoOn;
    case kWordPicture:
        if (wwFlush())
            return kCancel;
        wwInit();
        Oline(kPictureLine);
        t->after = kAfterPicture;
        return CheckPage();
    case kWordNoteMark:
        if (!t->innotes)
            return PutNoteMark(++t->refs);
        t->after = kAfterMark;
        return PutNoteMark(++t->marks);
    case kWordAppleLogo:
        return wwPutchar(kMacAppleLogo);
    case kWordHardHyphen:
        return wwPutchar('-');
    default:
        return wwPutchar(c);
    }
}

// What the line output does with the bytes of Word text in a run: it
// ends a paragraph at a CR and a line break, and leaves the characters
// that mean more to PutWordChar.
static constexpr RunStops kWordStops = [] {
    RunStops r{};
    r.at[static_cast<unsigned char>('\r')] = kRunEnd;
    r.at[kWordLineBreak] = kRunEnd;
    r.at[kWordPicture] = kRunStop;
    r.at[kWordNoteMark] = kRunStop;
    r.at[kWordCell] = kRunStop;
    r.at[kWordPageBreak] = kRunStop;
    r.at[kWordAppleLogo] = kRunStop;
    r.at[kWordHardHyphen] = kRunStop;
    return r;
}();

// Show the n characters at file offset fc. Those that the stream has
// buffered go to the line output in runs, up to a character that means
// more; that one, the one after it, and the first of each buffer go one
// at a time. Returns kGoOn, kCancel, or kWordDamaged when the file ends
// first.
static int
PutText(const WordDoc *d, WordOut *t, std::int64_t fc, std::int64_t n)
{
    Stream *s = d->s;
    if (Sseek(s, d->base + fc) != 0)
        return kWordDamaged;
    while (n > 0) {
        if (!perchar && t->after == kAfterNothing) {
            int k = Sbuffered(s);
            std::size_t m = static_cast<std::size_t>(k < n ? k : n);
            std::size_t done = 0;
            int cancel =
                m > 0 ? wwPutrun(Sbuffer(s), m, &kWordStops, &done) : kGoOn;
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
            return kWordDamaged;
        n--;
        if (PutWordChar(t, c))
            return kCancel;
    }
    return kGoOn;
}

// Show the n characters at file offset fc but those that are hidden.
// Returns kGoOn, kCancel or kWordDamaged.
static int
PutShown(const WordDoc *d, WordOut *t, std::int64_t fc, std::int64_t n)
{
    while (n > 0) {
        bool hidden;
        std::int64_t run = CharRun(d, fc, &hidden);
        if (run < 0)
            return kWordDamaged;
        if (run > n)
            run = n;
        if (!hidden) {
            int r = PutText(d, t, fc, run);
            if (r != kGoOn)
                return r;
        }
        fc += run;
        n -= run;
    }
    return kGoOn;
}

// Show the main text and then the footnotes, piece by piece in the order
// of their CPs. Returns kGoOn, kCancel or kWordDamaged.
static int
PutStories(const WordDoc *d, WordOut *t)
{
    std::int64_t end = d->main + d->notes;
    std::int64_t cp = 0;
    for (std::int64_t i = 0; cp < end && i < d->pieces; i++) {
        std::int64_t from, to, fc;
        if (!Piece(d, i, &from, &to, &fc))
            return kWordDamaged;
        while (cp < to && cp < end) {
            // The footnotes begin a paragraph of their own.
            if (cp == d->main && !t->innotes) {
                if (wwFlush())
                    return kCancel;
                wwInit();
                t->innotes = true;
                t->after = kAfterNothing;
            }
            std::int64_t stop = to < end ? to : end;
            if (cp < d->main && stop > d->main)
                stop = d->main;
            int r = PutShown(d, t, fc + (cp - from), stop - cp);
            if (r != kGoOn)
                return r;
            cp = stop;
        }
    }
    return cp < end ? kWordDamaged : kGoOn;
}

// Whether the data fork data begins as a Word 3, 4 or 5 document does:
// with the first four bytes of one of these generations. Leaves the stream
// anywhere.
bool
IsWordDocument(const Fork &data)
{
    WordDoc d;
    d.s = data.s;
    d.base = data.start;
    d.limit = data.length >= 0 ? data.length : INT64_MAX;
    std::int64_t magic = GetAt(&d, 0, 4);
    return magic == kWordMagic3 || magic == kWordMagic4 || magic == kWordMagic5;
}

// Say that the document is damaged. Returns kWordDamaged.
static int
Damaged(const char *name)
{
    Warn("%s: damaged MS Word document.\n", name);
    return kWordDamaged;
}

// Print the MS Word document in the data fork data: the main text, then
// the footnotes, each beginning with its mark. Headers, footers and hidden
// text are left out. Returns kWordDone, also after a cancel at a page
// prompt; kWordNotMine, with nothing said, when data is not a Word 3, 4
// or 5 document; or kWordDamaged, said after whatever text was shown.
// The stream is left anywhere.
int
thrash_word(const Fork &data, const char *name)
{
    WordDoc d;
    piecen = 0;
    runs = 0;
    int result = ReadHeader(data, &d);
    if (result == kWordNotMine)
        return result;
    if (result != kWordDone || !CheckPieces(&d))
        return Damaged(name);

    WordOut t = {false, kAfterNothing, 0, 0};
    wwInit();
    result = PutStories(&d, &t);
    if (result == kCancel)
        return kWordDone;
    if (wwFlush())
        return kWordDone;
    return result == kGoOn ? kWordDone : Damaged(name);
}
