// BinHex 4.0: the marker line and the body after it, and the decoding of
// the body (6-bit characters, run-length escapes, the header, the forks
// and their CRCs), the forks a block at a time by the kernels of the path
// in use: for a seekable file, once to check it and then again as its
// forks are read, from the places kept on the way; for a pipe, once, into
// a temporary file. Both are laid out as a MacBinary file. Owns hqxbytes
// and hqxspool.
#include "containers/containers.h"

#include <cerrno>
#include <cstring>

#include "kernels/kernels.h"

bool hqxbytes = false; // bodies decoded a byte at a time (tests, fuzzer)
bool hqxspool = false; // forks always into a temporary file (tests, fuzzer)

// The start of the line that announces a body; encoders vary the rest.
constexpr char kHqxMarker[] = "(This file must be converted";
constexpr int kHqxMarkerLength = sizeof kHqxMarker - 1;
// The marker line must begin within this many bytes of the file's start,
// so that a file that is not BinHex is never read far ahead.
constexpr std::int64_t kHqxSearch = kStreamBufSize;
// The body's 64 characters, in the order of their 6-bit values.
constexpr char kHqxAlphabet[] =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
static_assert(sizeof kHqxAlphabet == 65);
// The byte that begins a run-length escape.
constexpr int kHqxRun = 0x90;
// File names in the header are 1 to 63 bytes long.
constexpr int kHqxNameMax = 63;

// The layout of the temporary file: a MacBinary header, the data fork from
// 128, the resource fork after the data fork's last 128-byte block.
constexpr int kSpoolHeader = 128;
constexpr int kSpoolName = 1;        // name length, then the name
constexpr int kSpoolType = 65;       // type, then creator at 69
constexpr int kSpoolFlags = 73;      // Finder flags, high byte
constexpr int kSpoolDataLength = 83; // 32 bits
constexpr int kSpoolRsrcLength = 87; // 32 bits
constexpr int kSpoolFlagsLow = 101;  // Finder flags, low byte
constexpr std::int64_t kSpoolBlock = 128;

// The reasons given for damage.
constexpr const char *kCutShort = "body cut short";
constexpr const char *kTooMuch = "more data than its header says";

// The 6-bit value of each byte, or -1 for a byte outside the alphabet.
struct HqxValues {
    signed char v[256];
};

static constexpr HqxValues
MakeHqxValues()
{
    HqxValues t{};
    for (signed char &v : t.v)
        v = -1;
    for (int i = 0; i < 64; i++)
        t.v[static_cast<unsigned char>(kHqxAlphabet[i])] =
            static_cast<signed char>(i);
    return t;
}

static constexpr HqxValues kHqxValue = MakeHqxValues();

// The body's characters are decoded a block at a time (HqxFill) into
// Hqx's raw, kHqxChars of them at most (see containers.h). HqxFill wants
// kHqxFillMin bytes buffered, so that its blocks may read past the
// characters they take; they store up to kHqxSlack past them.
static_assert(kHqxRoom >= kHqxSlack);

// Where decoded bytes go: the temporary file, through a buffer. The check
// of a seekable file's body puts them nowhere: its spool is nullptr.
struct Spool {
    int fd;             // the temporary file
    unsigned char *buf; // kStreamBufSize bytes
    int len;            // bytes waiting in buf
    std::int64_t size;  // bytes put so far, waiting ones included
    bool failed;        // a write failed (no room)
    int err;            // the errno of the failed write
};

// Whether c is a blank, which a body may hold anywhere.
static bool
IsBlank(int c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// Look for a line that begins, within the first kHqxSearch bytes, with
// the marker; after that line only white space may come before the colon
// that opens the body, and that colon must come within kHqxSearch bytes of
// the line's start. BinHex is text: a file that begins with a zero byte,
// as bare MacWrite data forks do, costs one byte read. Returns true with
// the stream just after that colon; false when the file is not BinHex,
// with the stream anywhere.
static bool
FindBody(Stream *s)
{
    int matched = 0; // marker bytes matched on this line; -1: no match
    int c;

    if (Sseek(s, 0) != 0 || Sgetc(s) == 0 || Sseek(s, 0) != 0)
        return false;
    for (std::int64_t at = 0; matched < kHqxMarkerLength; at++) {
        c = Sgetc(s);
        if (c < 0)
            return false;
        if (c == '\r' || c == '\n') {
            if (at + 1 >= kHqxSearch)
                return false;
            matched = 0;
        } else if (matched < 0) {
            if (at >= kHqxSearch)
                return false;
        } else if (c == static_cast<unsigned char>(kHqxMarker[matched])) {
            matched++;
        } else {
            matched = -1;
        }
    }
    // The marker is the start of its line.
    std::int64_t limit = Stell(s) - kHqxMarkerLength + kHqxSearch;
    do {
        if (Stell(s) >= limit)
            return false;
        c = Sgetc(s);
    } while (c >= 0 && c != '\r' && c != '\n');
    do {
        if (Stell(s) >= limit)
            return false;
        c = Sgetc(s);
    } while (IsBlank(c));
    return c == ':';
}

// Return the next byte of the body before run-length expansion, or -1 at
// the closing colon, at the end of the file or at a character outside the
// alphabet (the last two set the fault): one that HqxFill decoded ahead,
// or one decoded now. Line ends, blanks and tabs in the body are skipped.
static int
HqxRaw(Hqx *h)
{
    if (h->rawpos < h->rawlen) {
        h->taken++;
        return h->raw[h->rawpos++];
    }
    while (h->nbits < 8) {
        if (h->closed || h->fault != nullptr)
            return -1;
        int c = Sgetc(h->s);
        if (IsBlank(c))
            continue;
        if (c == ':') {
            h->closed = true;
            return -1;
        }
        if (c < 0) {
            h->fault = kCutShort;
            return -1;
        }
        if (kHqxValue.v[c] < 0) {
            h->fault = "bad character";
            return -1;
        }
        h->bits =
            (h->bits << 6 | static_cast<unsigned>(kHqxValue.v[c])) & 0x3FFF;
        h->nbits += 6;
        h->read++;
    }
    h->nbits -= 8;
    h->taken++;
    return static_cast<int>(h->bits >> h->nbits) & 0xFF;
}

// Decode ahead into h->raw, once what it held is given (h->rawpos is at
// h->rawlen), as many whole groups of four characters of the body as the
// stream has buffered, with the blanks among them, while the bits read
// so far make whole bytes (h->nbits is 0, so that a group begins): up to
// the first character outside the alphabet (the colon, a bad character),
// which HqxRaw then meets as it would, or the end of the buffer. The
// characters are first copied without the blanks, then decoded, on the
// path in use; those after the last whole group, and the blanks before
// them, are given back.
static void
HqxFill(Hqx *h)
{
    h->rawpos = h->rawlen = 0;
    int avail = Sbuffered(h->s);
    if (h->nbits != 0 || h->closed || h->fault != nullptr ||
        avail < kHqxFillMin)
        return;
    const unsigned char *p = Sbuffer(h->s);
    const unsigned char *end = p + avail;
    const unsigned char *stop;
    int n, g;
    h->fillat = Stell(h->s);
    h->fillread = h->read;
    n = kernels->hqxsqueeze(p, end, h->chars, kHqxChars, &stop);
    g = kernels->hqxgroups(kHqxValue.v, h->chars, n, h->raw);
    for (int back = n - 4 * g; back > 0;)
        if (!IsBlank(*--stop))
            back--;
    // Just after the last character taken, as one at a time would be.
    while (stop > p && IsBlank(stop[-1]))
        stop--;
    Sskip(h->s, static_cast<int>(stop - p));
    h->read += 4 * g;
    h->rawlen = 3 * g;
}

// Leave the stream where reading a character at a time would have left
// it, after the first chars characters of the body, when HqxFill has read
// further: read again from where it began. For a body found damaged after
// bytes decoded ahead.
static void
HqxGiveBack(Hqx *h, std::int64_t chars)
{
    if (chars >= h->read || Sseek(h->s, h->fillat) != 0)
        return;
    for (std::int64_t n = h->fillread; n < chars;) {
        int c = Sgetc(h->s);
        if (c < 0)
            break;
        if (!IsBlank(c))
            n++;
    }
    h->read = chars;
}

// The characters that hold the bytes of the body taken so far, when read
// a character at a time: 4 for each 3, rounded up.
static std::int64_t
HqxNeeded(const Hqx *h)
{
    return (4 * h->taken + 2) / 3;
}

// Return the next byte of the expanded stream, or -1 with the fault set.
// 0x90 and a count N give the byte before it N times in all (N - 1 more
// copies); 0x90 and 0 give one 0x90, which a run may then repeat.
static int
HqxByte(Hqx *h)
{
    if (h->repeats > 0) {
        h->repeats--;
        h->made++;
        return h->last;
    }
    for (;;) {
        int b = HqxRaw(h);
        if (b == kHqxRun) {
            int n = HqxRaw(h);
            if (n > 0) {
                if (h->last < 0) {
                    h->fault = "run with no byte before it";
                    return -1;
                }
                if (n == 1)
                    continue; // Deliberate: once in all, no copy
                h->repeats = n - 2;
                h->made++;
                return h->last;
            }
            b = n == 0 ? kHqxRun : -1;
        }
        if (b < 0) {
            if (h->fault == nullptr)
                h->fault = kCutShort;
            return -1;
        }
        h->last = b;
        h->made++;
        return b;
    }
}

// The next expanded byte, counted in the CRC of the part being read.
static int
HqxGet(Hqx *h)
{
    int b = HqxByte(h);
    if (b >= 0) {
        unsigned char one = static_cast<unsigned char>(b);
        h->crc = Crc16(h->crc, &one, 1);
    }
    return b;
}

// Read the CRC that ends a part and compare it with the part's own; a
// mismatch is the fault given. Starts the next part's CRC. Returns false
// with the fault set when the CRC is missing or wrong.
static bool
HqxCheckCrc(Hqx *h, const char *mismatch)
{
    unsigned want = h->crc;
    int hi = HqxByte(h);
    if (hi < 0)
        return false;
    int lo = HqxByte(h);
    if (lo < 0)
        return false;
    if ((static_cast<unsigned>(hi) << 8 | static_cast<unsigned>(lo)) != want) {
        h->fault = mismatch;
        HqxGiveBack(h, HqxNeeded(h));
        return false;
    }
    h->crc = 0;
    return true;
}

// After the last CRC the body must end: the characters that finish the
// group of four in which it ended, one more character at most (a group
// of one, six bits and no byte, which old encoders write), then the
// colon. Returns false with the fault set otherwise. The characters that
// HqxFill read ahead of the bytes taken, all in the alphabet, count as
// those read one at a time would be next.
static bool
HqxCheckEnd(Hqx *h)
{
    if (h->repeats > 0) {
        h->fault = kTooMuch;
        HqxGiveBack(h, HqxNeeded(h));
        return false;
    }
    // Those read ahead of the bytes taken count as the loop below would
    // count them.
    for (std::int64_t c = HqxNeeded(h); c < h->read; c++)
        if (c % 4 == 1) {
            h->fault = kTooMuch;
            HqxGiveBack(h, c + 1);
            return false;
        }
    while (!h->closed) {
        int c = Sgetc(h->s);
        if (IsBlank(c))
            continue;
        if (c == ':')
            return true;
        if (c < 0 || kHqxValue.v[c] < 0) {
            h->fault = c < 0 ? kCutShort : "bad character";
            return false;
        }
        // The last CRC leaves 0, 2 or 3 characters of its group read, so a
        // group of one follows a whole group; a second character would
        // make a byte.
        if (h->read % 4 == 1) {
            h->fault = kTooMuch;
            return false;
        }
        h->read++;
    }
    return true;
}

// Keep the place where the decoding stands, the bytes decoded ahead used
// up, when it lies a spacing past the last one kept. Once all the room is
// taken, every other place goes and the spacing doubles.
static void
HqxKeepMark(Hqx *h)
{
    if (h->made < h->marks[h->nmarks - 1].made + h->spacing)
        return;
    if (h->nmarks == kHqxMarks) {
        for (int i = 1; i < kHqxMarks / 2; i++)
            h->marks[i] = h->marks[2 * i];
        h->nmarks = kHqxMarks / 2;
        h->spacing *= 2;
        if (h->made < h->marks[h->nmarks - 1].made + h->spacing)
            return;
    }
    h->marks[h->nmarks++] =
        HqxMark{Stell(h->s), h->made, h->bits, h->nbits, h->last, h->repeats};
}

// Go on decoding from the place m, with nothing decoded ahead.
static void
HqxRestore(Hqx *h, const HqxMark &m)
{
    Sseek(h->s, m.at);
    h->bits = m.bits;
    h->nbits = m.nbits;
    h->last = m.last;
    h->repeats = m.repeats;
    h->made = m.made;
    h->rawpos = h->rawlen = 0;
    h->closed = false;
    h->fault = nullptr;
}

// Write the bytes waiting in the spool's buffer.
static void
SpoolFlush(Spool *w)
{
    const unsigned char *p = w->buf;
    int n = w->len;

    w->len = 0;
    while (n > 0 && !w->failed) {
        std::ptrdiff_t put = SysWrite(w->fd, p, static_cast<std::size_t>(n));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            w->failed = true;
            w->err = put < 0 ? errno : ENOSPC;
            break;
        }
        p += put;
        n -= static_cast<int>(put);
    }
}

static void
SpoolPut(Spool *w, int b)
{
    if (w == nullptr || w->failed)
        return;
    w->buf[w->len++] = static_cast<unsigned char>(b);
    w->size++;
    if (w->len == kStreamBufSize)
        SpoolFlush(w);
}

// Put the n bytes at p into the spool.
static void
SpoolWrite(Spool *w, const unsigned char *p, std::size_t n)
{
    while (w != nullptr && n > 0 && !w->failed) {
        std::size_t room = static_cast<std::size_t>(kStreamBufSize - w->len);
        std::size_t part = n < room ? n : room;
        std::memcpy(w->buf + w->len, p, part);
        w->len += static_cast<int>(part);
        w->size += static_cast<std::int64_t>(part);
        p += part;
        n -= part;
        if (w->len == kStreamBufSize)
            SpoolFlush(w);
    }
}

// Fill the spool with zero bytes up to the next 128-byte boundary.
static void
SpoolPad(Spool *w)
{
    while (w != nullptr && w->size % kSpoolBlock != 0)
        SpoolPut(w, 0);
}

// Put n copies of the last byte the expansion gave into the spool and the
// CRC: a run.
static void
HqxRepeat(Hqx *h, Spool *w, std::int64_t n)
{
    unsigned char run[256];
    std::memset(run, h->last, sizeof run);
    h->made += n;
    while (n > 0) {
        std::size_t part = n < 256 ? static_cast<std::size_t>(n) : 256;
        SpoolWrite(w, run, part);
        h->crc = kernels->crc16(h->crc, run, part);
        n -= static_cast<std::int64_t>(part);
    }
}

// Decode length bytes of a fork into the spool, then check the fork's CRC.
// Returns false with the fault set when the body ends early, holds a bad
// character or the CRC does not match; false with no fault when the spool
// cannot be written, which ends the decoding at once. With no spool the
// bytes are only counted in the CRC. The bytes that
// HqxFill decodes ahead are expanded a block at a time: those up to the
// next escape are put as they are and counted in the CRC at once, and a
// run of copies at once. The rest (a run or an escape cut by the end of
// what is decoded ahead, the buffer's end, the body's end, damage) goes a
// byte at a time, as HqxGet gives them.
static bool
HqxFork(Hqx *h, Spool *w, std::int64_t length, const char *mismatch)
{
    while (length > 0) {
        if (w != nullptr && w->failed)
            return false;
        if (h->repeats > 0) {
            std::int64_t n = h->repeats < length ? h->repeats : length;
            HqxRepeat(h, w, n);
            h->repeats -= static_cast<int>(n);
            length -= n;
            continue;
        }
        if (h->rawpos == h->rawlen) {
            HqxKeepMark(h);
            if (!hqxbytes)
                HqxFill(h);
        }
        const unsigned char *p = h->raw + h->rawpos;
        std::size_t avail = static_cast<std::size_t>(h->rawlen - h->rawpos);
        if (avail >= 2 && p[0] == kHqxRun && h->last >= 0) {
            // An escape and its count.
            int count = p[1];
            h->rawpos += 2;
            h->taken += 2;
            if (count == 0) {
                // Deliberate: 0x90 and 0 give one 0x90, which a run may
                // then repeat.
                h->last = kHqxRun;
                HqxRepeat(h, w, 1);
                length--;
            } else if (count >= 2) {
                // The byte before it count times in all; count 1 adds
                // nothing.
                h->repeats = count - 1;
            }
            continue;
        }
        if (avail == 0 || p[0] == kHqxRun) {
            int b = HqxGet(h);
            if (b < 0 || (w != nullptr && w->failed))
                return false;
            SpoolPut(w, b);
            length--;
            continue;
        }
        // The bytes up to the next escape.
        std::size_t n = static_cast<std::int64_t>(avail) < length
                            ? avail
                            : static_cast<std::size_t>(length);
        const void *e = std::memchr(p, kHqxRun, n);
        if (e != nullptr)
            n = static_cast<std::size_t>(static_cast<const unsigned char *>(e) -
                                         p);
        SpoolWrite(w, p, n);
        h->crc = kernels->crc16(h->crc, p, n);
        h->last = p[n - 1];
        h->rawpos += static_cast<int>(n);
        h->taken += static_cast<std::int64_t>(n);
        h->made += static_cast<std::int64_t>(n);
        length -= static_cast<std::int64_t>(n);
    }
    SpoolPad(w);
    return HqxCheckCrc(h, mismatch);
}

// Give the next n bytes of the expansion into dst, or only pass over them
// when dst is nullptr, as HqxFork puts them into the spool but with no
// CRC: the bytes decoded ahead up to the next escape at once, a run at
// once, the rest a byte at a time. Returns how many it gave, fewer than n
// only when the body cannot be read so far, with the fault set.
static std::size_t
HqxExpand(Hqx *h, unsigned char *dst, std::size_t n)
{
    std::size_t done = 0;

    while (done < n) {
        if (h->repeats > 0) {
            std::size_t k = static_cast<std::size_t>(h->repeats);
            if (k > n - done)
                k = n - done;
            if (dst != nullptr)
                std::memset(dst + done, h->last, k);
            h->repeats -= static_cast<int>(k);
            h->made += static_cast<std::int64_t>(k);
            done += k;
            continue;
        }
        if (h->rawpos == h->rawlen) {
            HqxKeepMark(h);
            if (!hqxbytes)
                HqxFill(h);
        }
        const unsigned char *p = h->raw + h->rawpos;
        std::size_t avail = static_cast<std::size_t>(h->rawlen - h->rawpos);
        if (avail >= 2 && p[0] == kHqxRun && h->last >= 0) {
            // An escape and its count, as in HqxFork.
            int count = p[1];
            h->rawpos += 2;
            h->taken += 2;
            if (count == 0) {
                h->last = kHqxRun;
                if (dst != nullptr)
                    dst[done] = kHqxRun;
                h->made++;
                done++;
            } else if (count >= 2) {
                h->repeats = count - 1;
            }
            continue;
        }
        if (avail == 0 || p[0] == kHqxRun) {
            int b = HqxByte(h);
            if (b < 0)
                break;
            if (dst != nullptr)
                dst[done] = static_cast<unsigned char>(b);
            done++;
            continue;
        }
        // The bytes up to the next escape.
        std::size_t k = avail < n - done ? avail : n - done;
        const void *e = std::memchr(p, kHqxRun, k);
        if (e != nullptr)
            k = static_cast<std::size_t>(static_cast<const unsigned char *>(e) -
                                         p);
        if (dst != nullptr)
            std::memcpy(dst + done, p, k);
        h->last = p[k - 1];
        h->rawpos += static_cast<int>(k);
        h->taken += static_cast<std::int64_t>(k);
        h->made += static_cast<std::int64_t>(k);
        done += k;
    }
    return done;
}

// Bring the decoding to the byte at offset to of the expansion: on from
// where it stands when that is no further than to and no place kept lies
// between the two, else from the last place kept at or before to, so that
// going back costs a spacing at most. Returns false, with the fault set,
// when the body cannot be read so far.
static bool
HqxSeekTo(Hqx *h, std::int64_t to)
{
    int lo = 0, hi = h->nmarks;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (h->marks[mid].made <= to)
            lo = mid;
        else
            hi = mid;
    }
    const HqxMark &m = h->marks[lo];
    if (h->fault != nullptr || h->made > to || h->made < m.made)
        HqxRestore(h, m);
    std::size_t skip = static_cast<std::size_t>(to - h->made);
    return HqxExpand(h, nullptr, skip) == skip;
}

// Make n bytes of a BinHex file's decoded forks from offset at into dst,
// laid out as the temporary file holds them: the MacBinary header, the
// data fork from 128, zero bytes up to a 128-byte boundary, the resource
// fork, zero bytes up to the next. The bytes of the forks are decoded
// from the body again (it was checked before: a byte that no longer
// decodes, or a read of the body that fails, is a failed read, whose
// reason goes to *err when no byte came). The source of a stream
// (StreamSource); ctx is the HqxForks.
static std::size_t
MakeForks(void *ctx, std::int64_t at, unsigned char *dst, std::size_t n,
          int *err)
{
    HqxForks *x = static_cast<HqxForks *>(ctx);
    std::size_t done = 0;

    while (done < n && at < x->source.length) {
        std::int64_t end;      // where this part of the stream ends
        std::int64_t from = -1; // the part's place in the expansion; -1:
                                // header or padding
        if (at < kSpoolHeader) {
            end = kSpoolHeader;
        } else if (at < kSpoolHeader + x->dlen) {
            end = kSpoolHeader + x->dlen;
            from = x->datafrom + (at - kSpoolHeader);
        } else if (at < x->rsrcat) {
            end = x->rsrcat;
        } else if (at < x->rsrcat + x->rlen) {
            end = x->rsrcat + x->rlen;
            from = x->datafrom + x->dlen + 2 + (at - x->rsrcat);
        } else {
            end = x->source.length;
        }
        std::size_t k = static_cast<std::size_t>(end - at);
        if (k > n - done)
            k = n - done;
        if (at < kSpoolHeader) {
            std::memcpy(dst + done, x->head + at, k);
        } else if (from < 0) {
            std::memset(dst + done, 0, k);
        } else {
            std::size_t got = 0;
            if (HqxSeekTo(&x->h, from))
                got = HqxExpand(&x->h, dst + done, k);
            if (got < k) {
                done += got;
                if (done == 0)
                    *err = x->in.readerr != 0 ? x->in.readerr : EIO;
                return done;
            }
        }
        done += k;
        at += static_cast<std::int64_t>(k);
    }
    return done;
}

// Put a big-endian 32-bit number into the spool's header.
static void
HeaderLong(unsigned char *p, std::int64_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Decode the header of the body: the name, the version, type, creator,
// flags and the fork lengths, and its CRC. The header of the spool, a
// MacBinary header, is built in head, and the type's and the creator's
// four bytes each are copied to code. Returns false with the fault set.
static bool
HqxHeader(Hqx *h, unsigned char *head, unsigned char *code, std::int64_t *dlen,
          std::int64_t *rlen)
{
    int n = HqxGet(h); // name length
    if (n < 0)
        return false;
    if (n < 1 || n > kHqxNameMax) {
        h->fault = "bad name length";
        return false;
    }
    head[kSpoolName] = static_cast<unsigned char>(n);
    // The name, the version (not used), type, creator and the flags.
    unsigned char fields[kHqxNameMax + 1 + 4 + 4 + 2];
    int nfields = n + 1 + 4 + 4 + 2;
    for (int i = 0; i < nfields; i++) {
        int b = HqxGet(h);
        if (b < 0)
            return false;
        fields[i] = static_cast<unsigned char>(b);
    }
    std::int64_t lengths[2]; // data fork, resource fork
    for (std::int64_t &v : lengths) {
        v = 0;
        for (int i = 0; i < 4; i++) {
            int b = HqxGet(h);
            if (b < 0)
                return false;
            v = v << 8 | b;
        }
    }
    if (!HqxCheckCrc(h, "header CRC mismatch"))
        return false;

    for (int i = 0; i < n; i++)
        head[kSpoolName + 1 + i] = fields[i];
    for (int i = 0; i < 8; i++)
        head[kSpoolType + i] = fields[n + 1 + i];
    for (int i = 0; i < 8; i++)
        code[i] = fields[n + 1 + i];
    head[kSpoolFlags] = fields[n + 9];
    head[kSpoolFlagsLow] = fields[n + 10];
    HeaderLong(head + kSpoolDataLength, lengths[0]);
    HeaderLong(head + kSpoolRsrcLength, lengths[1]);
    *dlen = lengths[0];
    *rlen = lengths[1];
    return true;
}

// Start the decoding of the body that starts where s stands, with the
// body's start the one place kept.
static void
HqxStart(Hqx *h, Stream *s)
{
    h->s = s;
    h->bits = 0;
    h->nbits = 0;
    h->read = h->taken = h->made = 0;
    h->closed = false;
    h->last = -1;
    h->repeats = 0;
    h->fault = nullptr;
    h->crc = 0;
    h->rawpos = h->rawlen = 0;
    h->fillat = h->fillread = 0;
    h->marks[0] = HqxMark{Stell(s), 0, 0, 0, -1, 0};
    h->nmarks = 1;
    h->spacing = kHqxFirstSpacing;
}

// Decode the forks into a new temporary file, once the header, made in
// head, has been decoded, and open f->side on it. Returns kFaultNone;
// kFaultBinHex with h's fault set when the body is damaged; kFaultSpool,
// with f->reason the folder and f->err the reason, when the temporary
// file cannot be made or written.
static int
SpoolForks(Hqx *h, MacFile *f, const unsigned char *head, std::int64_t dlen,
           std::int64_t rlen)
{
    Stream *spool = &f->side;
    // The spool's buffer is the store of the stream that will read it.
    Spool w{-1, spool->store[0], 0, 0, false, 0};
    const char *dir = "";

    w.fd = SysOpenAnonymous(&dir);
    if (w.fd < 0) {
        f->reason = dir;
        f->err = errno;
        return kFaultSpool;
    }
    std::memcpy(w.buf, head, kSpoolHeader);
    w.len = kSpoolHeader;
    w.size = kSpoolHeader;
    if (HqxFork(h, &w, dlen, "data fork CRC mismatch") &&
        HqxFork(h, &w, rlen, "resource fork CRC mismatch"))
        HqxCheckEnd(h);
    if (h->fault != nullptr) {
        SysClose(w.fd);
        return kFaultBinHex;
    }
    SpoolFlush(&w);
    if (!w.failed && !SysSeek(w.fd, 0)) {
        w.failed = true;
        w.err = errno;
    }
    if (w.failed) {
        SysClose(w.fd);
        f->reason = dir;
        f->err = w.err;
        return kFaultSpool;
    }
    Sopenfd(spool, w.fd);
    return kFaultNone;
}

// Check the forks of a body in a seekable file, once the header has been
// decoded, with nothing written, and open f->side on a stream that
// decodes them again, from the places kept now, as it is read. Returns
// kFaultNone, or kFaultBinHex with h's fault set.
static int
CheckForks(Hqx *h, MacFile *f, std::int64_t dlen, std::int64_t rlen)
{
    HqxForks *x = &f->hqx;

    x->datafrom = h->made;
    if (HqxFork(h, nullptr, dlen, "data fork CRC mismatch") &&
        HqxFork(h, nullptr, rlen, "resource fork CRC mismatch"))
        HqxCheckEnd(h);
    if (h->fault != nullptr)
        return kFaultBinHex;
    Sopenalso(&x->in, h->s);
    h->s = &x->in;
    HqxRestore(h, h->marks[0]);
    x->dlen = dlen;
    x->rlen = rlen;
    x->rsrcat = kSpoolHeader + (dlen + kSpoolBlock - 1) / kSpoolBlock *
                                   kSpoolBlock;
    x->source.make = MakeForks;
    x->source.ctx = x;
    x->source.length =
        x->rsrcat + (rlen + kSpoolBlock - 1) / kSpoolBlock * kSpoolBlock;
    Sopenmade(&f->side, &x->source);
    return kFaultNone;
}

// Decode the body, which starts where the stream stands, and open f->side
// on its forks: decoded again as they are read for a seekable file (all
// but input from a pipe), else decoded into a temporary file. Returns
// kFaultNone with f's type and forks filled in; kFaultBinHex with
// f->reason set when the body is damaged; kFaultSpool, with f->reason the
// folder and f->err the reason, when the temporary file cannot be made or
// written.
static int
DecodeBody(Stream *s, MacFile *f)
{
    Hqx *h = &f->hqx.h;
    unsigned char *head = f->hqx.head;
    unsigned char code[8]; // type and creator
    std::int64_t dlen = 0, rlen = 0;
    int fault = kFaultBinHex;

    HqxStart(h, s);
    std::memset(head, 0, kSpoolHeader);
    if (HqxHeader(h, head, code, &dlen, &rlen))
        fault = s->src >= 0 || hqxspool ? SpoolForks(h, f, head, dlen, rlen)
                                        : CheckForks(h, f, dlen, rlen);
    if (fault == kFaultBinHex)
        f->reason = h->fault;
    if (fault != kFaultNone)
        return fault;

    Stream *side = &f->side;
    std::int64_t blocks = (dlen + kSpoolBlock - 1) / kSpoolBlock;
    f->data = Fork{side, kSpoolHeader, dlen};
    f->fallback = kSpoolHeader;
    if (rlen > 0)
        f->rsrc = Fork{side, kSpoolHeader + kSpoolBlock * blocks, rlen};
    else
        f->rsrc = Fork{nullptr, 0, 0};
    FinderType(code, f->type);
    FinderType(code + 4, f->creator);
    return kFaultNone;
}

// Recognise a BinHex file, open on s. Returns false when s holds no
// BinHex body; true when it does, with f filled in: the type and the forks,
// which lie in f->side, or the fault that stops the file from being shown.
bool
RecogniseBinHex(Stream *s, MacFile *f)
{
    if (!FindBody(s))
        return false;
    f->fault = DecodeBody(s, f);
    return true;
}
