// The TEXT and TeachText decoder: a data fork of Macintosh characters,
// paragraphs ended by carriage returns. Owns perchar.
#include "decoders/decoders.h"

#include "output/output.h"

bool perchar = false; // decoders feed line output by the byte (tests, fuzzer)

// The byte that marks a picture in a TeachText document.
constexpr int kPictureMark = 0xCA;

// How far back the start of a 0xCA's paragraph is looked for at a time:
// first kBackFirst bytes, then as far again as looked at so far, up to
// kBackBlock. A short paragraph is looked through alone, and a long one
// in a few blocks.
constexpr std::int64_t kBackFirst = 256;
constexpr std::int64_t kBackBlock = 64 * 1024;
// What is known of the paragraph of the last 0xCA looked at for the
// kTextPicturesAlone rule: where it ends, and whether it holds nothing but
// 0xCA bytes and blanks.
struct AloneCache {
    std::int64_t end; // the offset after its last byte; -1: none known
    bool alone;       // it holds nothing but 0xCA bytes and blanks
};
// How far into a data fork its line ends are looked at.
constexpr std::int64_t kLineEndWindow = 64 * 1024;

// Decide how the data fork data ends its paragraphs, from its start up to
// its first CR, its end or kLineEndWindow bytes, whichever comes first. A
// fork with no CR there but a LF was converted to Unix line ends on its
// way here: returns 10, the byte that then ends a paragraph as CR does.
// Otherwise returns -2, which no byte is. Leaves the stream at the fork's
// start.
static int
CheckLineEnds(const Fork &data)
{
    Stream *s = data.s;
    std::int64_t limit = data.length >= 0 && data.length < kLineEndWindow
                             ? data.length
                             : kLineEndWindow;
    bool cr = false, lf = false;

    for (std::int64_t i = 0; i < limit && !cr; i++) {
        int c = Sgetc(s);
        if (c < 0)
            break;
        cr = c == '\r';
        lf = lf || c == '\n';
    }
    Sseek(s, data.start);
    return lf && !cr ? '\n' : -2;
}

// How far into a data fork is looked for what text does not hold, and how
// many NUL and other control characters it may hold there: fewer than 4,
// or at most one byte in 32. Deliberate: a stray NUL or two, which real
// text files have, do not make one binary.
constexpr std::int64_t kTextWindow = 4096;
constexpr int kControlsFew = 4;
constexpr int kControlShare = 32;

// Whether the data fork data looks like text in its first kTextWindow
// bytes: few NUL bytes and other control characters, CR, LF, tab and form
// feed aside. An empty fork does. Leaves the stream anywhere.
bool
LooksLikeText(const Fork &data)
{
    Stream *s = data.s;
    std::int64_t limit = data.length >= 0 && data.length < kTextWindow
                             ? data.length
                             : kTextWindow;
    if (Sseek(s, data.start) != 0)
        return true;
    std::int64_t n = 0;
    int controls = 0;
    for (; n < limit; n++) {
        int c = Sgetc(s);
        if (c < 0)
            break;
        if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t' &&
             c != '\f') ||
            c == 0x7F)
            controls++;
    }
    return controls < kControlsFew || controls * kControlShare <= n;
}

// Whether c may stand beside a lone picture marker in its paragraph.
static bool
IsBlankOrMark(int c)
{
    return c == ' ' || c == '\t' || c == kPictureMark;
}

// Decide whether the 0xCA just read from s, at offset at, stands in a
// paragraph of nothing but 0xCA bytes and blanks: look back to the
// paragraph's start (a CR, the byte lf, or the fork's start) and ahead to
// its end (the same, limit or the end of the file). The answer holds for
// the rest of the paragraph, and is kept in *cache with where it ends, so
// that each paragraph is looked through once. Leaves the stream just after
// the 0xCA.
static bool
AloneInParagraph(Stream *s, const Fork &data, std::int64_t limit, int lf,
                 AloneCache *cache)
{
    std::int64_t at = Stell(s) - 1;
    if (at < cache->end)
        return cache->alone;
    bool alone = true;
    // Back to the paragraph's start, a block at a time, each block read
    // forward so that the stream reads each window once: what counts in a
    // block is what follows its last paragraph end.
    bool started = false; // the paragraph's start is found
    for (std::int64_t to = at; to > data.start && alone && !started;) {
        std::int64_t block = at - to;
        block = block < kBackFirst   ? kBackFirst
                : block > kBackBlock ? kBackBlock
                                     : block;
        std::int64_t from = to - data.start > block ? to - block : data.start;
        if (Sseek(s, from) != 0)
            break;
        bool blank = true; // since the block's last paragraph end
        for (std::int64_t b = from; b < to; b++) {
            int c = Sgetc(s);
            if (c == '\r' || c == lf) {
                started = true;
                blank = true;
            } else {
                blank = blank && IsBlankOrMark(c);
            }
        }
        alone = blank;
        to = from;
    }
    Sseek(s, at + 1);
    std::int64_t end = at + 1; // the paragraph's end
    for (; end - data.start < limit; end++) {
        int c = Sgetc(s);
        if (c < 0 || c == '\r' || c == lf)
            break;
        alone = alone && IsBlankOrMark(c);
    }
    Sseek(s, at + 1);
    cache->end = end;
    cache->alone = alone;
    return alone;
}

// Hand the bytes buffered in s, at most left of them, to the line output
// in one run, which ends the paragraphs in it and stops before a picture
// marker, and add to *count the bytes taken. Returns the cancel result.
static int
PutBuffered(Stream *s, std::int64_t left, const RunStops &stops,
            std::int64_t *count)
{
    std::size_t n = static_cast<std::size_t>(Sbuffered(s));
    if (static_cast<std::int64_t>(n) > left)
        n = static_cast<std::size_t>(left);
    if (n == 0)
        return kGoOn;
    std::size_t done;
    int cancel = wwPutrun(Sbuffer(s), n, &stops, &done);
    Sskip(s, static_cast<int>(done));
    *count += static_cast<std::int64_t>(done);
    return cancel;
}

// Print the data fork data: its length bytes, or up to the end of its
// stream when the length is unknown. With pictures kTextPictures, each
// byte 0xCA becomes the picture marker line and the carriage returns right
// after it are dropped; with kTextPicturesAlone only a 0xCA in a paragraph
// of nothing but 0xCA bytes and blanks does, and any other is the
// character it is. A fork with Unix line ends (CheckLineEnds) has each LF
// taken for a CR. Returns kTextDone, also after a cancel at a page prompt;
// kTextCutShort when the end of the file came before the length, after
// what there was has been shown; or kTextSeekError, with nothing shown,
// when the fork's start cannot be reached. The stream is left where
// reading stopped.
// What the stream has buffered goes to the line output in runs, paragraph
// ends and all, up to the next picture marker; a marker, and the first
// byte of each buffer, go one at a time.
int
thrash_text(const Fork &data, const char *name, int pictures)
{
    Stream *s = data.s;
    std::int64_t count = 0; // bytes taken, markers and dropped CRs too
    int last = 0;           // the last byte read, or -1 at the end
    // Where reading stops; an unknown length reads to the end of the file.
    std::int64_t limit = data.length >= 0 ? data.length : INT64_MAX;

    if (Sseek(s, data.start) != 0)
        return kTextSeekError;
    // The marker byte, or a value no byte has when pictures are off.
    int mark = pictures ? kPictureMark : -2;
    // The byte taken for a CR, or a value no byte has.
    int lf = CheckLineEnds(data);
    AloneCache cache = {-1, false};
    // What the bytes that end a paragraph or a run of text do in a run.
    RunStops stops = {};
    stops.at[static_cast<unsigned char>('\r')] = kRunEnd;
    if (lf >= 0)
        stops.at[lf] = kRunEnd;
    if (pictures)
        stops.at[kPictureMark] = kRunStop;

    while (count < limit && last != -1) {
        wwInit();
        while (count < limit) {
            if (!perchar) {
                if (PutBuffered(s, limit - count, stops, &count))
                    return 0;
                if (count >= limit)
                    break;
            }
            last = Sgetc(s);
            if (last < 0)
                break;
            count++;
            last = last == lf ? '\r' : last;
            if (last == mark &&
                (pictures != kTextPicturesAlone ||
                 AloneInParagraph(s, data, limit, lf, &cache))) {
                // The marker line goes straight out, uncounted by the
                // pager, before what the line builder holds.
                Oline(kPictureLine);
                int c;
                while ((c = Sgetc(s)) == '\r' || c == lf)
                    count++;
                if (c < 0)
                    last = -1;
                else
                    Sungetc(s, c);
                continue;
            }
            if (wwPutchar(last))
                return 0;
            if (last == '\r')
                break;
        }
        if (wwFlush())
            return 0;
    }
    if (last == -1 && data.length >= 0 && count < limit) {
        UnexpectedEnd(name);
        return kTextCutShort;
    }
    return kTextDone;
}

// Print the data fork that starts where the stream stands: length bytes
// of it, or up to the end of the file when length is negative.
int
thrash_text(Stream *s, const char *name, int length, int pictures)
{
    Fork data{s, Stell(s), length >= 0 ? length : kUnknownLength};
    return thrash_text(data, name, pictures);
}
