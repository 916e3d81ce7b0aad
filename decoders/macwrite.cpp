// The MacWrite decoder: format version 6 documents, their paragraph table
// and text blocks, plain or compressed, and with -a format version 3. No
// module state of its own.
#include "decoders/decoders.h"

#include "output/output.h"

// Document header: the format version at 0, the paragraph count at 2, and
// the paragraph table's offset from the base here.
constexpr std::int64_t kMwTableOffset = 264;
// The format version decoded, and the one of MacWrite 1.0 to 2.2, which
// -a decodes too.
constexpr int kMwFormat6 = 6;
constexpr int kMwFormat3 = 3;
// Format 3: the header gives the data zone's offset at 2 and the counts
// of the main, header and footer paragraphs at 4, 6 and 8 (kMw3Header
// bytes in all with the version before them); an entry of 8
// bytes for each paragraph follows at 242, and the data zone holds their
// blocks in the same order. A block: its kind (low 3 bits, 1 is text) and
// its size, 16 bits each, then the block, which for text begins with the
// character count.
constexpr std::int64_t kMw3Header = 10;
constexpr std::int64_t kMw3Entries = 242;
constexpr std::int64_t kMw3EntrySize = 8;
constexpr int kMw3KindMask = 7;
constexpr int kMw3Text = 1;
// Bit of the status-and-position number that marks compressed text.
constexpr std::uint32_t kMwCompressed = 0x08000000u;
// Its low 24 bits: the text block's position, from the base.
constexpr std::uint32_t kMwTextPosition = 0x00FFFFFFu;

// Say why a document of another format version is not decoded. A MacBinary
// file with an empty data fork gets no message (unless it says version 3).
static void
RefuseVersion(const char *name, int version, std::int64_t length)
{
    if (version == 3)
        Warn("%s: macwrite format too old (2.2)\n", name);
    else if (length == 0)
        return;
    else if (version >= 7)
        Warn("%s: macwrite format too new (%d)\n", name, version);
    else
        Warn("%s: macwrite format too old (%d)\n", name, version);
}

static int
ReadError(const char *name)
{
    Warn("%s: error occurred while trying to read the file.\n", name);
    return kMwHeaderEof;
}

// Say that the file ended where the document goes on.
void
UnexpectedEnd(const char *name)
{
    Warn("%s: unexpected end of file.\n", name);
}

static int
SeekError(const char *name)
{
    Warn("%s: seek error occurred.\n", name);
    return kMwSeekError;
}

// The end of the file inside a paragraph entry: say so, and give the
// result of a paragraph's text cut short.
static int
EntryCut(const char *name)
{
    UnexpectedEnd(name);
    return kMwTextEof;
}

// Characters of compressed text decoded at a time, for one run.
constexpr int kStageSize = 2048;

// Hand up to want characters of the paragraph, from the bytes that s has
// buffered, to the line output in one run, and set *taken to how many
// went (0: the next must be read one at a time). Compressed text is
// decoded into a small staging buffer first. Returns the cancel result;
// after a cancel the stream and the nibble reader stand just after the
// character that brought it on, as with one character at a time.
static int
PutBuffered(Stream *s, bool compressed, int want, int *taken)
{
    std::size_t done = 0;
    int cancel;

    if (!compressed) {
        int n = Sbuffered(s) < want ? Sbuffered(s) : want;
        cancel = n > 0 ? wwPutrun(Sbuffer(s), static_cast<std::size_t>(n),
                                  nullptr, &done)
                       : kGoOn;
        Sskip(s, static_cast<int>(done));
    } else {
        unsigned char stage[kStageSize + kCompressedSlack];
        std::int64_t at = Stell(s);
        int n =
            GetCompressedRun(s, stage, want < kStageSize ? want : kStageSize);
        cancel =
            n > 0 ? wwPutrun(stage, static_cast<std::size_t>(n), nullptr, &done)
                  : kGoOn;
        if (cancel && static_cast<int>(done) < n) {
            // Decode again, just as far as the line output went.
            Sseek(s, at);
            GNNeedToReadByte = 1;
            GetCompressedRun(s, stage, static_cast<int>(done));
        }
    }
    *taken = static_cast<int>(done);
    return cancel;
}

// Print the text paragraph whose block lies at offset at of the stream,
// plain or compressed, and seek back to where the paragraph table goes on.
// Returns kGoOn, kCancel, or a failing kMw result (always above kCancel).
// The characters go to the line output in runs where they are buffered,
// and one at a time where a read must fill the buffer.
static int
PrintParagraph(Stream *s, const char *name, std::int64_t at, bool compressed)
{
    std::int64_t next = Stell(s);

    if (Sseek(s, at) != 0)
        return SeekError(name);
    int count = Getw(s); // characters in the paragraph
    if (Seof(s))
        return ReadError(name);
    wwInit();
    GNNeedToReadByte = 1;
    for (int i = 0; i < count; i++) {
        if (!perchar) {
            int taken;
            if (PutBuffered(s, compressed, count - i, &taken))
                return kCancel;
            i += taken;
            if (i >= count)
                break;
        }
        int c = compressed ? GetCompressedChar(s) : Sgetc(s);
        if (c < 0) {
            UnexpectedEnd(name);
            return kMwTextEof;
        }
        if (wwPutchar(c))
            return kCancel;
    }
    if (wwFlush())
        return kCancel;
    if (Sseek(s, next) != 0)
        return SeekError(name);
    return kGoOn;
}

// The document was shown to its end, but its resource fork ends before
// its length: the table of compressed text could not be read to its end.
// Say so, as for a data fork cut short.
static int
ResourceForkCut(const char *name)
{
    UnexpectedEnd(name);
    return kMwRsrcCut;
}

// Say that a format 3 document is damaged. Returns kMwDamaged.
static int
Damaged(const char *name)
{
    Warn("%s: damaged MacWrite document.\n", name);
    return kMwDamaged;
}

// Print the format 3 document (MacWrite 1.0 to 2.2) in the data fork data,
// whose offsets count from base, with the stream just after its format
// version: the text blocks of the main paragraphs, one paragraph each,
// walked through the data zone block by block; headers and footers are
// left out. Returns kMwDone, also after a cancel at a page prompt;
// kMwHeaderEof for a header cut short, kMwTextEof for a block that the
// data fork ends in, and kMwDamaged for counts or sizes that cannot be.
static int
PrintFormat3(const Fork &data, const char *name, std::int64_t base)
{
    Stream *s = data.s;
    // Where the data fork ends, when it is known.
    std::int64_t end = data.length >= 0 ? base + data.length : INT64_MAX;

    if (end - base < kMw3Header)
        return ReadError(name);
    std::int64_t zone = Getw(s) & 0xFFFF; // the data zone, from the base
    std::int64_t paragraphs = 0;          // of all three kinds
    int count = 0;                        // main paragraphs
    for (int i = 0; i < 3; i++) {
        int n = Getw(s);
        if (Seof(s))
            return ReadError(name);
        if (n < 0)
            return Damaged(name);
        count = i == 0 ? n : count;
        paragraphs += n;
    }
    if (kMw3Entries + kMw3EntrySize * paragraphs > zone)
        return Damaged(name);

    std::int64_t at = base + zone;
    for (int i = 0; i < count; i++) {
        if (at > end - 4 || Sseek(s, at) != 0)
            return EntryCut(name);
        int kind = Getw(s); // the block's kind
        int size = Getw(s); // and size
        if (Seof(s))
            return EntryCut(name);
        if (size < 0)
            return Damaged(name);
        // The block's last byte must be there before it is used: the
        // walk goes on past it.
        if (at + 4 + size > end ||
            (size > 0 && (Sseek(s, at + 4 + size - 1) != 0 || Sgetc(s) < 0 ||
                          Sseek(s, at + 4) != 0)))
            return EntryCut(name);
        if ((kind & kMw3KindMask) == kMw3Text) {
            int chars = Getw(s); // the text's character count
            if (Seof(s))
                return EntryCut(name);
            if (chars < 0 || chars + 2 >= size)
                return Damaged(name);
            int result = PrintParagraph(s, name, at + 4, false);
            if (result == kCancel)
                return kMwDone;
            if (result != kGoOn)
                return result;
        }
        at += 4 + size;
    }
    return kMwDone;
}

// Whether the byte at offset at of the data fork data is there: inside
// its length, when that is known, and in the file.
static bool
HasByte(const Fork &data, std::int64_t at)
{
    if (at < 0 || (data.length >= 0 && at >= data.length))
        return false;
    return Sseek(data.s, data.start + at) == 0 && Sgetc(data.s) >= 0;
}

// Whether the data zone at offset zone of the format 3 data fork data
// holds, among the blocks of its count main paragraphs, a text block whose
// kind and size fit: stepped over block by block, as PrintFormat3 walks
// them, each block before it in the fork, and the text block in the fork
// with a character count that fits its size. A header alone, or one whose
// blocks hold no text, is no document. Leaves the stream anywhere.
static bool
HasFormat3Text(const Fork &data, std::int64_t zone, int count)
{
    Stream *s = data.s;
    std::int64_t at = zone;
    for (int i = 0; i < count; i++) {
        if (!HasByte(data, at + 3) || Sseek(s, data.start + at) != 0)
            return false;
        int kind = Getw(s); // the block's kind
        int size = Getw(s); // and size
        if (Seof(s) || size < 0 || (size > 0 && !HasByte(data, at + 3 + size)))
            return false;
        if ((kind & kMw3KindMask) == kMw3Text) {
            if (Sseek(s, data.start + at + 4) != 0)
                return false;
            int chars = Getw(s); // the text's character count
            return !Seof(s) && chars >= 0 && chars + 2 < size;
        }
        at += 4 + size;
    }
    return false;
}

// Whether the data fork data begins with a MacWrite header of format 3 or
// 6 whose counts and offsets fit it: format 6 with at least one paragraph
// and its paragraph table in the fork; format 3 with counts that are not
// negative, its entries before its data zone, and a main paragraph's text
// block in the fork (HasFormat3Text). Leaves the stream anywhere.
bool
IsMacWriteDocument(const Fork &data)
{
    Stream *s = data.s;
    if (!HasByte(data, kMw3Header - 1) || Sseek(s, data.start) != 0)
        return false;
    int version = Getw(s);
    if (version == kMwFormat6) {
        int count = Getw(s); // paragraphs
        if (count < 1 || !HasByte(data, kMwTableOffset + 3) ||
            Sseek(s, data.start + kMwTableOffset) != 0)
            return false;
        std::int64_t table = Getl(s);
        return table >= kMwTableOffset + 4 && !Seof(s) &&
               HasByte(data, table + 16 * std::int64_t{count} - 1);
    }
    if (version != kMwFormat3)
        return false;
    std::int64_t zone = Getw(s) & 0xFFFF; // the data zone
    std::int64_t paragraphs = 0;
    int count = 0; // main paragraphs
    for (int i = 0; i < 3; i++) {
        int n = Getw(s);
        if (n < 0)
            return false;
        count = i == 0 ? n : count;
        paragraphs += n;
    }
    return !Seof(s) && kMw3Entries + kMw3EntrySize * paragraphs <= zone &&
           HasFormat3Text(data, zone, count);
}

// Print the MacWrite document in the data fork data, with the document's
// own common-character table from the resource fork rsrc when it has one.
// The data fork's offsets count from its start; its length matters for
// the message about another format version, and ends the blocks of a
// format 3 document. Returns a kMw result; a cancel at a page prompt is
// kMwDone, the end of the file inside a
// paragraph entry (the table cut short, or placed past the end) is
// kMwTextEof, and a document shown to its end whose resource fork ends
// early is kMwRsrcCut.
int
thrash_macwrite(const Fork &data, const Fork &rsrc, const char *name)
{
    Stream *s = data.s;
    int common = kCommonDone;

    LoadDefaultCommon();
    if (rsrc.s != nullptr)
        common = FindCommon(rsrc, data);
    else if (Sseek(s, data.start) != 0)
        common = kCommonSeekFailed;
    if (common == kCommonSeekFailed)
        return SeekError(name);
    std::int64_t base = Stell(s);

    int version = Getw(s); // format version
    if (Seof(s))
        return ReadError(name);
    if (version == kMwFormat3 && alltypes)
        return PrintFormat3(data, name, base);
    if (version != kMwFormat6) {
        RefuseVersion(name, version, data.length);
        return kMwBadVersion;
    }
    int count = Getw(s); // paragraph count
    if (Seof(s))
        return ReadError(name);
    if (Sseek(s, base + kMwTableOffset) != 0)
        return SeekError(name);
    std::int64_t table = Getl(s); // paragraph table, from the base
    if (Seof(s))
        return ReadError(name);
    if (Sseek(s, base + table) != 0)
        return SeekError(name);

    // Deliberate: the count is tested only after an entry, so the first
    // entry is always handled, whatever the count says.
    for (int entry = 0;;) {
        // A paragraph entry: kind, three words, status and text position,
        // two words. The end of the file anywhere in it is a file cut
        // short, as in a paragraph's text.
        int kind = Getw(s);
        if (Seof(s))
            return EntryCut(name);
        for (int i = 0; i < 3; i++) {
            Getw(s);
            if (Seof(s))
                return EntryCut(name);
        }
        std::uint32_t status = static_cast<std::uint32_t>(Getl(s));
        if (Seof(s))
            return EntryCut(name);
        for (int i = 0; i < 2; i++) {
            Getw(s);
            if (Seof(s))
                return EntryCut(name);
        }

        if (kind < 0) {
            Oline(kPictureLine);
            if (CheckPage())
                return kMwDone;
        } else if (kind > 0) {
            int result =
                PrintParagraph(s, name, base + (status & kMwTextPosition),
                               (status & kMwCompressed) != 0);
            if (result == kCancel)
                return kMwDone;
            if (result != kGoOn)
                return result;
        }
        if (++entry >= count)
            return common == kCommonCut ? ResourceForkCut(name) : kMwDone;
    }
}

// Print the MacWrite document whose data fork starts where the stream
// stands: a MacBinary file's, of length bytes, with the resource fork
// behind it, or a bare data fork when length is negative.
int
thrash_macwrite(Stream *s, const char *name, int length)
{
    if (length < 0)
        return thrash_macwrite(Fork{s, Stell(s), kUnknownLength},
                               Fork{nullptr, 0, 0}, name);
    return thrash_macwrite(MBDataFork(s, length), MBResourceFork(s, length),
                           name);
}
