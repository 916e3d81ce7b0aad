// The frame of the method decoders: the sinks, the CRCs, the canonical
// prefix codes, and the choice of decoder for a fork. No module state but
// the CRC tables, which are constants.
#include "collections/collections.h"

#include <cerrno>
#include <cstring>

#include "input/platform.h"

const char kWhyShort[] = "the stream ends early";
const char kWhyLong[] = "the stream holds more than the fork's length";
const char kWhyCode[] = "a code that is no code of the stream";
static const char kWhyCrc[] = "CRC mismatch";
static const char kWhyWindow[] = "the stored length runs past the archive";

// The CRC-16 of StuffIt is the one of ARC (the polynomial 0x8005, bits
// taken lowest first, starting at 0); the CRC-32 of Compact Pro is the one
// of zip and Ethernet without its final inversion. Both are taken a byte
// at a time by one table, eight at a time by eight (v[k][b] is the CRC of
// the byte b followed by k zero bytes).
struct CrcTables {
    std::uint16_t arc[8][256];
    std::uint32_t c32[8][256];
};

static constexpr CrcTables
MakeCrcTables()
{
    CrcTables t{};
    for (unsigned b = 0; b < 256; b++) {
        unsigned a = b;
        std::uint32_t c = b;
        for (int k = 0; k < 8; k++) {
            a = a & 1 ? (a >> 1) ^ 0xA001 : a >> 1;
            c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        t.arc[0][b] = static_cast<std::uint16_t>(a);
        t.c32[0][b] = c;
    }
    for (int k = 1; k < 8; k++)
        for (unsigned b = 0; b < 256; b++) {
            unsigned a = t.arc[k - 1][b];
            std::uint32_t c = t.c32[k - 1][b];
            t.arc[k][b] =
                static_cast<std::uint16_t>((a >> 8) ^ t.arc[0][a & 0xFF]);
            t.c32[k][b] = (c >> 8) ^ t.c32[0][c & 0xFF];
        }
    return t;
}

static constexpr CrcTables kCrcs = MakeCrcTables();

// Add n bytes at p to the CRC-16 crc of StuffIt.
unsigned
CrcArc(unsigned crc, const unsigned char *p, std::size_t n)
{
    for (; n >= 8; n -= 8, p += 8) {
        crc ^= unsigned(p[0]) | unsigned(p[1]) << 8;
        crc = kCrcs.arc[7][crc & 0xFF] ^ kCrcs.arc[6][crc >> 8] ^
              kCrcs.arc[5][p[2]] ^ kCrcs.arc[4][p[3]] ^ kCrcs.arc[3][p[4]] ^
              kCrcs.arc[2][p[5]] ^ kCrcs.arc[1][p[6]] ^ kCrcs.arc[0][p[7]];
    }
    for (std::size_t i = 0; i < n; i++)
        crc = (crc >> 8) ^ kCrcs.arc[0][(crc ^ p[i]) & 0xFF];
    return crc;
}

// Add n bytes at p to the CRC-32 register crc of Compact Pro.
std::uint32_t
Crc32(std::uint32_t crc, const unsigned char *p, std::size_t n)
{
    for (; n >= 8; n -= 8, p += 8) {
        crc ^= std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
               std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        crc = kCrcs.c32[7][crc & 0xFF] ^ kCrcs.c32[6][crc >> 8 & 0xFF] ^
              kCrcs.c32[5][crc >> 16 & 0xFF] ^ kCrcs.c32[4][crc >> 24] ^
              kCrcs.c32[3][p[4]] ^ kCrcs.c32[2][p[5]] ^ kCrcs.c32[1][p[6]] ^
              kCrcs.c32[0][p[7]];
    }
    for (std::size_t i = 0; i < n; i++)
        crc = (crc >> 8) ^ kCrcs.c32[0][(crc ^ p[i]) & 0xFF];
    return crc;
}

// A sink that only counts what it is given.
void
SinkNone(Sink *k)
{
    k->fd = -1;
    k->mem = nullptr;
    k->room = 0;
    k->kept = 0;
    k->err = 0;
}

// A sink that keeps the bytes in the room bytes at mem.
void
SinkMemory(Sink *k, unsigned char *mem, std::size_t room)
{
    SinkNone(k);
    k->mem = mem;
    k->room = room;
}

// A sink that writes the bytes into a new temporary file, which goes
// away when it is closed. Returns false, with *dir the folder tried and
// errno why, when it cannot be made.
bool
SinkTemporary(Sink *k, const char **dir)
{
    SinkNone(k);
    k->fd = SysOpenAnonymous(dir);
    return k->fd >= 0;
}

// Open s on the bytes a temporary-file sink k took, from the first; s
// owns the file then, and Sclose makes it go. Returns false, with k->err
// set and the file gone, when it cannot be rewound.
bool
SinkStream(Sink *k, Stream *s)
{
    if (!SysSeek(k->fd, 0)) {
        k->err = errno;
        SinkDrop(k);
        return false;
    }
    Sopenfd(s, k->fd);
    k->fd = -1;
    return true;
}

// Close a temporary-file sink's file unread (its fork was damaged, or is
// not wanted): the file goes. Any other sink is left as it is.
void
SinkDrop(Sink *k)
{
    if (k->fd >= 0)
        SysClose(k->fd);
    k->fd = -1;
}

// Give n bytes at p to the sink. Returns false, with err set, when they
// cannot be kept: the file cannot be written, or the memory is full.
bool
SinkTake(Sink *k, const unsigned char *p, std::size_t n)
{
    if (k->err != 0)
        return false;
    if (k->fd >= 0) {
        std::size_t done = 0;
        while (done < n) {
            std::ptrdiff_t put = SysWrite(k->fd, p + done, n - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                k->err = put < 0 ? errno : ENOSPC;
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
    } else if (k->mem != nullptr) {
        if (n > k->room - static_cast<std::size_t>(k->kept)) {
            k->err = ENOSPC;
            return false;
        }
        std::memcpy(k->mem + k->kept, p, n);
    }
    k->kept += static_cast<std::int64_t>(n);
    return true;
}

// Give n decoded bytes of u's fork to its sink and its CRC. Returns
// kUnpackOk; kUnpackDamaged when they would carry the fork past its
// declared length (none of them is given then); kUnpackSinkFailed when
// the sink cannot keep them.
int
UnpackPut(Unpack *u, const unsigned char *p, std::size_t n)
{
    if (static_cast<std::int64_t>(n) > u->length - u->made) {
        u->reason = kWhyLong;
        return kUnpackDamaged;
    }
    if (!SinkTake(u->out, p, n))
        return kUnpackSinkFailed;
    if (u->cpt)
        u->crc32 = Crc32(u->crc32, p, n);
    else
        u->sum16 = CrcArc(u->sum16, p, n);
    u->made += static_cast<std::int64_t>(n);
    return kUnpackOk;
}

// Start a bit reader on the stored bytes p.
void
BitsStart(Bits *b, Packed *p)
{
    b->p = p;
    b->v = 0;
    b->n = 0;
    b->fake = 0;
    b->cut = false;
}

// Reverse the low k bits of x.
static unsigned
Reverse(unsigned x, int k)
{
    unsigned r = 0;
    for (int i = 0; i < k; i++) {
        r = r << 1 | (x & 1);
        x >>= 1;
    }
    return r;
}

// Build the canonical code of symbols symbols (at most kCodeMaxSymbols)
// whose code lengths are lengths[] (0: the symbol has no code; at most
// kCodeMaxLength), and its table for the LE reader when le, else the BE
// one. Returns false when the lengths claim more codes than there are
// (a code may have fewer; the bits of a missing code are then damage).
bool
CodeBuild(Code *c, const unsigned char *lengths, int symbols, bool le)
{
    std::memset(c->fast, 0, sizeof c->fast);
    std::memset(c->count, 0, sizeof c->count);
    c->symbols = symbols;
    for (int i = 0; i < symbols; i++) {
        if (lengths[i] > kCodeMaxLength)
            return false;
        c->count[lengths[i]]++;
    }
    c->count[0] = 0;
    std::uint64_t code = 0;
    int at = 0;
    for (int len = 1; len <= kCodeMaxLength; len++) {
        code <<= 1;
        c->first[len] = static_cast<std::int64_t>(code);
        c->index[len] = at;
        at += c->count[len];
        code += static_cast<std::uint64_t>(c->count[len]);
        if (code > (std::uint64_t(1) << len))
            return false;
    }
    int next[kCodeMaxLength + 1];
    std::memcpy(next, c->index, sizeof next);
    for (int i = 0; i < symbols; i++) {
        int len = lengths[i];
        if (len == 0)
            continue;
        int k = next[len]++;
        c->sym[k] = static_cast<std::uint16_t>(i);
        if (len > kCodeFast)
            continue;
        unsigned mine =
            static_cast<unsigned>(c->first[len] + k - c->index[len]);
        auto e = static_cast<std::uint16_t>(i << 6 | len);
        if (le) {
            unsigned r = Reverse(mine, len);
            for (unsigned j = 0; j < (1u << (kCodeFast - len)); j++)
                c->fast[r | j << len] = e;
        } else {
            unsigned r = mine << (kCodeFast - len);
            for (unsigned j = 0; j < (1u << (kCodeFast - len)); j++)
                c->fast[r | j] = e;
        }
    }
    return true;
}

// Find the code that begins the waiting bits, one length after another,
// where the fast table has none: bit(i) gives the i-th bit waiting. Sets
// *len to its length; returns the symbol, or -1 when there is none.
static int
CodeSlow(const Code *c, std::uint64_t v, bool le, int *len)
{
    std::int64_t code = 0;
    for (int l = 1; l <= kCodeMaxLength; l++) {
        int bit = le ? static_cast<int>(v >> (l - 1) & 1)
                     : static_cast<int>(v >> (64 - l) & 1);
        code = code << 1 | bit;
        std::int64_t k = code - c->first[l];
        if (k >= 0 && k < c->count[l]) {
            *len = l;
            return c->sym[c->index[l] + k];
        }
    }
    return -1;
}

// The slow paths of CodeGetLE and CodeGetBE: the bits are filled in.
int
CodeSlowLE(const Code *c, Bits *b)
{
    int len = 0;
    int sym = CodeSlow(c, b->v, true, &len);
    if (sym >= 0)
        DropLE(b, len);
    return sym;
}

int
CodeSlowBE(const Code *c, Bits *b)
{
    int len = 0;
    int sym = CodeSlow(c, b->v, false, &len);
    if (sym >= 0)
        DropBE(b, len);
    return sym;
}

// Method 0: the bytes as they are, exactly as many as the fork has.
static int
UnpackStored(Unpack *u, Packed *p)
{
    unsigned char buf[4096];
    std::int64_t left = u->length;

    if (p->left > left) {
        u->reason = kWhyLong;
        return kUnpackDamaged;
    }
    while (left > 0) {
        int n = 0;
        while (n < static_cast<int>(sizeof buf) && n < left) {
            int c = GetPacked(p);
            if (c < 0) {
                u->reason = kWhyShort;
                return kUnpackDamaged;
            }
            buf[n++] = static_cast<unsigned char>(c);
        }
        int r = UnpackPut(u, buf, static_cast<std::size_t>(n));
        if (r != kUnpackOk)
            return r;
        left -= n;
    }
    return kUnpackOk;
}

// Whether the StuffIt method number method is one that is read.
bool
StuffItMethodRead(int method)
{
    switch (method) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
    case 13:
    case 15:
        return true;
    default:
        return false;
    }
}

// Set u up and open its window. Returns false, with the reason set, when
// the window does not lie in its stream.
static bool
UnpackOpen(Unpack *u, Packed *p, bool cpt)
{
    u->made = 0;
    u->sum16 = 0;
    u->cpt = cpt;
    u->reason = "";
    p->s = u->in.s;
    p->left = u->in.length;
    p->over = false;
    if (u->in.s == nullptr || u->in.length < 0 || u->length < 0 ||
        Sseek(u->in.s, u->in.start) != 0) {
        u->reason = kWhyWindow;
        return false;
    }
    return true;
}

// Decode the fork u of a StuffIt archive (classic or StuffIt 5) with its
// method, into u->out, and check its CRC: the entry's, or for method 15
// the one in the stream. Returns kUnpackOk with u->made the fork's
// length; kUnpackDamaged with u->reason; kUnpackNotRead for a method that
// is not read, before anything is read; kUnpackSinkFailed with the sink's
// err set. The stream is left anywhere in the window.
int
UnpackStuffIt(Unpack *u)
{
    Packed p;
    int r;

    u->made = 0;
    u->reason = "";
    if (!StuffItMethodRead(u->method))
        return kUnpackNotRead;
    if (!UnpackOpen(u, &p, false))
        return kUnpackDamaged;
    switch (u->method) {
    case 0:
        r = UnpackStored(u, &p);
        break;
    case 1:
        r = UnpackRle90(u, &p);
        break;
    case 2:
        r = UnpackLzw(u, &p);
        break;
    case 3:
        r = UnpackHuffman(u, &p);
        break;
    case 5:
        r = UnpackLzah(u, &p);
        break;
    case 13:
        r = UnpackSit13(u, &p);
        break;
    default:
        // Its CRC is in its own stream, and checked there.
        return UnpackArsenic(u, &p);
    }
    if (r == kUnpackOk && u->made != u->length) {
        u->reason = kWhyShort;
        r = kUnpackDamaged;
    }
    if (r == kUnpackOk && u->sum16 != (u->crc16 & 0xFFFF)) {
        u->reason = kWhyCrc;
        r = kUnpackDamaged;
    }
    return r;
}

// Decode the fork u of a Compact Pro archive with its method (kCptRle or
// kCptLzh) into u->out, adding its bytes to the CRC-32 register u->crc32,
// which the caller checks once both forks are decoded. Results as for
// UnpackStuffIt.
int
UnpackCompactPro(Unpack *u)
{
    Packed p;

    u->made = 0;
    u->reason = "";
    if (u->method != kCptRle && u->method != kCptLzh)
        return kUnpackNotRead;
    if (!UnpackOpen(u, &p, true))
        return kUnpackDamaged;
    int r = UnpackCpt(u, &p);
    if (r == kUnpackOk && u->made != u->length) {
        u->reason = kWhyShort;
        r = kUnpackDamaged;
    }
    return r;
}
