// StuffIt's method 13: LZSS over a 64 KiB window, its literals, lengths
// and offsets in prefix codes that the stream carries or picks from five
// sets of the format. Owns the window and the codes of the fork decoded.
#include "collections/collections.h"

#include <cstring>

// The window, the sizes of the alphabets, and the symbol that ends the
// stream.
constexpr int kSit13Window = 65536;
constexpr unsigned kSit13Mask = kSit13Window - 1;
constexpr int kSit13Symbols = 321;
constexpr int kSit13End = 0x140;

// The five sets of code lengths a stream may choose by number: for the
// code after a literal (A), after a match (B) and for offsets, one base-36
// digit a length. They are numbers of the format.
static const char *const kSit13Sets[5][3] = {
    {
        "45788999979998999999999a99aa9a9959999a99999999799899999999999999"
        "9899889999999789799779999a9aaa9995987598879988557a585899999a99a9"
        "9aaaaaaa9aaaaaaa9aaaaaaaaaaaaaaa9aaaaaaa99aaaaaaaaaaaaaaaa9aaaaa"
        "9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa9aaaaaaaaaaa99aa9aaaaaaa9aaa9a95"
        "6558999999aaa9aaaaaaaaaaaaaaaaaaaaa9a999a9a9a9a9aaa9a9aa999699a9"
        "5",
        "456677677768788889698989998a5979698a9a8899798989886998899a899a8a"
        "8888897a699b78898a7869a99a8b9b9a9898888a99aa89888b98899a8baa8a9a"
        "899b9b9aabac9cabab9aababababaaa9998768bb9cac9bbbacbbacabaaababbb"
        "9cacbcabacbcbcbcacbcbbacabacacacabbbabbbacbcaabb9cbcabacabacaba7"
        "54667778877686779899abbbcbabcbcbccccbccbcbcbdbcadaeedefegffiii9i"
        "8",
        "56333333346",
    },
    {
        "4778788887878798889999aa9aaaaa9959899ba9899989788899999a999a99a9"
        "88777889889988787a8779999aabbba9868775777698676679666788889a9a99"
        "89aa9aa99aaaaaaa9aabaaaaaaababaa9baaaaaa99abababacabacbcacababbb"
        "9abbbccaaabbabaa9bababbbabbcbbaaabaabbcaabbcbbab9cabbbababab9a97"
        "356677888999baaacdbccbdccbccdcededfdeffedffefeffefddeffeeggfffcf"
        "a",
        "566667777778787778888989899979886989898989898988888989899a8a8998"
        "88788989798a8989898889999a9b9a9a88898889989a89888b8789999a9a9a98"
        "899a9a9a8a9a9bab9baaab9b9a9b9baa9a998a9b999bab9b9b9bababab9aabaa"
        "8a9aab9b9aab9aa99a9a9a9a9b9baa9a9b9b9b9a9b9b9b9a8b9a9a9a8a898987"
        "445666777788878899aaaaaabbaacbbccbccbccccccbcbdcdcdeeefdedeiih7g"
        "9",
        "5644333334446",
    },
    {
        "6666698849898999899a8aaa9aaa9aa9998a9a9a9a9a99898999aaaa999a9a99"
        "78898999899a99898988899999aaaaa98898978898aa89888a88889999aaaaa9"
        "799aaaaa9aaaaaa99aaaaaaaa9aaaaaa9aaaaaaa999aaaaaaaaaaaaaaa9aaaa9"
        "89aaaaaaaaaa9aaa9aaaaaaaaaaaaaa99aaaaaa9aaaaaa999aaaaaa99a998989"
        "466678899aaa9aaaaaaaaaaaaaaaaa7aaa7aa7777767a77a77767667766969a6"
        "a",
        "56666777687879887789999a899a8a986a8a8a99999a998989899a9a998a9ba8"
        "8889799a898b9a9a89999899aaacabaa89998988a9ab8a998c8999989a9caaa8"
        "7ba9ab9b7bacacab9b9cacaca9bcacab9a9a9bbc9a8cbc9cacadacacaca9aca9"
        "8bacacacabac8cabaaac9bacacbca9ac9aacababac8c9c8c8babab9a8a998987"
        "43556566778887779899b9b9899bcbccddcdedededddcddcddeeddeeeefihi8g"
        "a",
        "67443333344457",
    },
    {
        "266778787889899988999aa98a9a9a9969899a999a9999888889999999999aa9"
        "77888899789a88788a8889899a9bab998798868887a978778a77789999ab9ba9"
        "79aaabbaabaaabba9aabababaaababaa9aabaaaa9aaaababababbbacabababba"
        "8aababbbabababbb9abbabbbabbbaaaaabaabbaa9baabbaaabaaaaaa9baa8a86"
        "566778889abaabbccabccccdddddcddfecefgccdfegfhifhgffffddaecdhhiah"
        "4",
        "4566667767796887788869887989898969898a998a8a8989887999998a9a9a98"
        "789989997a9a99898988899a998b9baa88a88999a9ab999989888aa998ababb9"
        "89ab9abb9caaacbb9bbc9b9aaaac9bab9bbbabbc9aacbbab9babab9bb98babba"
        "7cbbbbbcacbdbacbabababbbacbbabaaabacbcab9bababac9bbb9baa9baa9a97"
        "4555667687899788a9aacabbbbabcbbbbbdcbcdcccdb9cd7dbdbabdffcefff6f"
        "5",
        "36542333446",
    },
    {
        "79999999989997999999999a9a9a9a9959799999777977878877999977799999"
        "9797777997997777797879999999999997877788679778756957567798999999"
        "99a9aaa99aaaaaaa9aaaaaaaaaaa9aaa9aaa99a9999aaaaaaaaaaa9aaaaaaaaa"
        "9aaa9aaa999aaaaa9a9aa9aa9aaaaaaa9aaaaaaaaaaaaaaa9aaaaaaa9a9a9aa9"
        "568877799999999999999999999999999aaaaaaaaaaaaaaaaaaaaaaa9aa5a898"
        "9",
        "8abbbcbbc6bca5cccccccddeddcdcdcf4a79bba967896767877888888987a9aa"
        "b786788987aa87887a767998bbbabbb8b676666876a967667a656777a8b9d7eg"
        "ceeffggeffffffffefdeegfhehfhcedgchdheddeecdffefhehfefgcgfefgfghh"
        "ffhhdeffdcgghefgffddfdghfhhhghehegfhffehfhfgffggehhffgfhfegggggc"
        "4455666777888899999aaababbbbbcccddcdceecddddecddeeedeeffdfdhhh9h"
        "7",
        "67764322336",
    },
};

// The meta code of the lengths of a stored code: 37 symbols, each with
// its bits as they come in the stream (the first one lowest) and their
// number. Numbers of the format; it is no canonical code.
static const std::uint16_t kMetaBits[37] = {
    0x5d8, 0x058, 0x040, 0x0c0, 0x000, 0x078, 0x02b, 0x014, 0x00c, 0x01c,
    0x01b, 0x00b, 0x010, 0x020, 0x038, 0x018, 0x0d8, 0xbd8, 0x180, 0x680,
    0x380, 0xf80, 0x780, 0x480, 0x080, 0x280, 0x3d8, 0xfd8, 0x7d8, 0x9d8,
    0x1d8, 0x004, 0x001, 0x002, 0x007, 0x003, 0x008,
};
// clang-format off
static const unsigned char kMetaLengths[37] = {
    11,  8,  8,  8,  8,  7,  6,  5,  5,  5,  5,  6,  5,  6,  7,  7,  9, 12, 10,
    11, 11, 12, 12, 11, 11, 11, 12, 12, 12, 12, 12,  5,  2,  2,  3,  4,  5,
};
// clang-format on
constexpr int kMetaBitsMost = 12;

static const char kWhyHeader[] = "method 13 header byte not known";
static const char kWhyLengths[] = "bad code lengths";

static unsigned char window[kSit13Window];     // the bytes made, the last
                                               // 64 KiB (UnpackSit13)
static Code codeA;                             // after a literal (UnpackSit13)
static Code codeB;                             // after a match (UnpackSit13)
static Code codeOffset;                        // offsets' bit counts (same)
static std::uint16_t meta[1 << kMetaBitsMost]; // the meta code by its next
                                               // bits: symbol << 4 | length
                                               // (MetaBuild)

// Fill the lookup table of the meta code, once.
static void
MetaBuild()
{
    if (meta[0] != 0)
        return;
    for (int s = 0; s < 37; s++) {
        int len = kMetaLengths[s];
        for (unsigned j = 0; j < (1u << (kMetaBitsMost - len)); j++)
            meta[kMetaBits[s] | j << len] =
                static_cast<std::uint16_t>(s << 4 | len);
    }
}

// Put the code lengths of predefined set set (1 to 5) into len: which 0
// for the code after a literal, 1 after a match, 2 for offsets. Returns
// their number (321, or the number of offset symbols).
int
Sit13Lengths(int set, int which, unsigned char *len)
{
    const char *digits = kSit13Sets[set - 1][which];
    int n = static_cast<int>(std::strlen(digits));
    for (int i = 0; i < n; i++)
        len[i] = static_cast<unsigned char>(
            digits[i] <= '9' ? digits[i] - '0' : digits[i] - 'a' + 10);
    return n;
}

// Read the n code lengths of a stored code into len. A length is kept
// from one symbol to the next and changed by the meta symbols: 0 to 30
// set it to the symbol plus one, 31 to "no code", 32 and 33 step it up and
// down, and 34 to 36 repeat it. Returns false when the lengths are
// damaged (a meta code that is none, a length over the most allowed).
static bool
ReadLengths(Bits *b, unsigned char *len, int n)
{
    int length = 0;
    int i = 0;

    while (i < n) {
        FillLE(b);
        unsigned e = meta[PeekLE(b, kMetaBitsMost)];
        if (e == 0)
            return false;
        DropLE(b, static_cast<int>(e & 15));
        int reps = 1;
        switch (e >> 4) {
        case 31:
            // Deliberate: "no code" is one below zero, so that a step up
            // after it is still no code, as the format's own reader has it.
            length = -1;
            break;
        case 32:
            length++;
            break;
        case 33:
            length--;
            break;
        case 34:
            reps = 1 + static_cast<int>(GetLE(b, 1));
            break;
        case 35:
            reps = 3 + static_cast<int>(GetLE(b, 3));
            break;
        case 36:
            reps = 11 + static_cast<int>(GetLE(b, 6));
            break;
        default:
            length = static_cast<int>(e >> 4) + 1;
            break;
        }
        if (b->cut || length > kCodeMaxLength || length < -kSit13Symbols)
            return false;
        // A run past the last symbol is cut off there.
        for (; reps > 0 && i < n; reps--)
            len[i++] = static_cast<unsigned char>(length > 0 ? length : 0);
    }
    return true;
}

// Set the codes from the stream's header byte: stored in the stream, or
// one of the five sets. Returns false with u's reason when it is damaged;
// *second is the code used after a match.
static bool
Sit13Codes(Unpack *u, Bits *b, const Code **second)
{
    unsigned char len[kSit13Symbols];
    unsigned head = GetLE(b, 8);
    unsigned set = head >> 4;

    *second = &codeB;
    if (b->cut) {
        u->reason = kWhyShort;
        return false;
    }
    if (set == 0) {
        MetaBuild();
        int offsets = static_cast<int>(head & 7) + 10;
        bool ok = ReadLengths(b, len, kSit13Symbols) &&
                  CodeBuild(&codeA, len, kSit13Symbols, true);
        if (ok && (head & 8) != 0)
            *second = &codeA;
        else if (ok)
            ok = ReadLengths(b, len, kSit13Symbols) &&
                 CodeBuild(&codeB, len, kSit13Symbols, true);
        ok = ok && ReadLengths(b, len, offsets) &&
             CodeBuild(&codeOffset, len, offsets, true);
        if (!ok)
            u->reason = b->cut ? kWhyShort : kWhyLengths;
        return ok;
    }
    if (set > 5) {
        u->reason = kWhyHeader;
        return false;
    }
    Code *codes[3] = {&codeA, &codeB, &codeOffset};
    for (int k = 0; k < 3; k++) {
        int n = Sit13Lengths(static_cast<int>(set), k, len);
        CodeBuild(codes[k], len, n, true);
    }
    return true;
}

// Copy a match of length bytes from offset bytes back, at the window's
// place *pos, giving the window to the sink whenever it fills up (from
// *from on). Returns a kUnpack result.
static int
Sit13Copy(Unpack *u, unsigned *pos, unsigned *from, unsigned offset,
          unsigned length)
{
    unsigned at = *pos;
    unsigned src = (at - offset) & kSit13Mask;

    while (length > 0) {
        unsigned part = length;
        if (part > kSit13Window - at)
            part = kSit13Window - at;
        if (part > kSit13Window - src)
            part = kSit13Window - src;
        if (src + part <= at || src > at) {
            // Either apart, or the source ahead of the copy, which a
            // forward move copies as the byte loop would.
            std::memmove(window + at, window + src, part);
        } else {
            for (unsigned i = 0; i < part; i++)
                window[at + i] = window[src + i];
        }
        at += part;
        src = (src + part) & kSit13Mask;
        length -= part;
        if (at == kSit13Window) {
            int r = UnpackPut(u, window + *from, kSit13Window - *from);
            if (r != kUnpackOk)
                return r;
            at = 0;
            *from = 0;
        }
    }
    *pos = at;
    return kUnpackOk;
}

// Decode a method 13 fork. The stream must end with its end symbol just
// after the fork's last byte, and its stored bytes soon after.
int
UnpackSit13(Unpack *u, Packed *p)
{
    Bits b;
    const Code *second;
    BitsStart(&b, p);
    if (!Sit13Codes(u, &b, &second))
        return kUnpackDamaged;

    // The window starts as zeros, as the format's own decoder has it, and
    // a match may copy from them.
    std::memset(window, 0, sizeof window);
    const Code *cur = &codeA;
    unsigned pos = 0;      // where the next byte goes in the window
    unsigned from = 0;     // the first byte there not yet given
    std::int64_t done = 0; // bytes made
    std::int64_t goal = u->length;
    int r;

    while (done < goal) {
        int sym = CodeGetLE(cur, &b);
        if (sym < 0 || b.cut) {
            u->reason = b.cut ? kWhyShort : kWhyCode;
            return kUnpackDamaged;
        }
        if (sym < 0x100) {
            window[pos++] = static_cast<unsigned char>(sym);
            done++;
            cur = &codeA;
            if (pos == kSit13Window) {
                r = UnpackPut(u, window + from, kSit13Window - from);
                if (r != kUnpackOk)
                    return r;
                pos = from = 0;
            }
            continue;
        }
        cur = second;
        if (sym == kSit13End) {
            u->reason = kWhyShort;
            return kUnpackDamaged;
        }
        unsigned length;
        if (sym < 0x13E)
            length = static_cast<unsigned>(sym - 0x100 + 3);
        else if (sym == 0x13E)
            length = GetLE(&b, 10) + 65;
        else
            length = GetLE(&b, 15) + 65;
        int bits = CodeGetLE(&codeOffset, &b);
        if (bits < 0) {
            u->reason = kWhyCode;
            return kUnpackDamaged;
        }
        unsigned offset = bits < 2
                              ? static_cast<unsigned>(bits) + 1
                              : (1u << (bits - 1)) + GetLE(&b, bits - 1) + 1;
        if (b.cut) {
            u->reason = kWhyShort;
            return kUnpackDamaged;
        }
        if (length > goal - done) {
            u->reason = kWhyLong;
            return kUnpackDamaged;
        }
        r = Sit13Copy(u, &pos, &from, offset, length);
        if (r != kUnpackOk)
            return r;
        done += length;
    }
    r = UnpackPut(u, window + from, pos - from);
    if (r != kUnpackOk)
        return r;
    int sym = CodeGetLE(cur, &b);
    if (b.cut) {
        u->reason = kWhyShort;
        return kUnpackDamaged;
    }
    // StuffIt writes its bits a 32-bit word at a time (measured: up to 31
    // bits after the end symbol), so up to three bytes after the one that
    // holds it are no damage.
    if (sym != kSit13End || p->left > 0 || b.n - b.fake >= 32) {
        u->reason = kWhyLong;
        return kUnpackDamaged;
    }
    return kUnpackOk;
}
