// Small encoders for the compression methods of StuffIt and Compact Pro,
// for the method decoders' tests, the benchmark's inputs and the fuzz
// seeds: StuffIt's RLE90 (1), LZW (2), Huffman (3) and LZSS with prefix
// codes (13), Compact Pro's run layer and its LZSS layer, and the CRCs of
// both, bit by bit. They aim at streams that are right, not small.
#ifndef TOVRIK_TESTS_METHOD_BUILDER_H
#define TOVRIK_TESTS_METHOD_BUILDER_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pack
{

using Bytes = std::string;

inline int
at(const Bytes &b, std::size_t i)
{
    return static_cast<unsigned char>(b[i]);
}

// The CRC-16 of StuffIt (ARC's), one bit at a time.
inline unsigned
crc16(const Bytes &b)
{
    unsigned crc = 0;
    for (std::size_t i = 0; i < b.size(); i++) {
        crc ^= static_cast<unsigned>(at(b, i));
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// The CRC-32 register of Compact Pro after b, from start (no final
// inversion), one bit at a time.
inline std::uint32_t
crc32(const Bytes &b, std::uint32_t crc = 0xFFFFFFFF)
{
    for (std::size_t i = 0; i < b.size(); i++) {
        crc ^= static_cast<std::uint32_t>(at(b, i));
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Bits into bytes, least significant first (le) or most significant first.
struct BitWriter {
    bool le;
    Bytes out;
    std::uint64_t acc = 0;
    int n = 0;
    explicit BitWriter(bool lowfirst) : le(lowfirst)
    {
    }
    // Put the low k bits of v; LE puts the lowest first, BE the highest.
    void put(std::uint32_t v, int k)
    {
        for (int i = 0; i < k; i++) {
            int bit = le ? (v >> i) & 1 : (v >> (k - 1 - i)) & 1;
            if (le)
                acc |= std::uint64_t(bit) << n;
            else
                acc |= std::uint64_t(bit) << (7 - n);
            if (++n == 8) {
                out += static_cast<char>(acc);
                acc = 0;
                n = 0;
            }
        }
    }
    // A prefix code's bits, its first (highest) bit first in either order.
    void code(std::uint32_t c, int len)
    {
        for (int i = len - 1; i >= 0; i--)
            put((c >> i) & 1, 1);
    }
    void align()
    {
        if (n > 0)
            put(0, 8 - n);
    }
    Bytes done()
    {
        align();
        return out;
    }
};

// Method 1 (and BinHex's runs): a run of 3 to 255 of a byte as the byte,
// 0x90 and the count; the byte 0x90 as 0x90 0.
inline Bytes
rle90(const Bytes &d)
{
    Bytes o;
    std::size_t i = 0;
    while (i < d.size()) {
        int c = at(d, i);
        std::size_t run = 1;
        while (i + run < d.size() && at(d, i + run) == c && run < 255)
            run++;
        o += static_cast<char>(c);
        if (c == 0x90)
            o += '\0';
        if (run >= 3) {
            o += static_cast<char>(0x90);
            o += static_cast<char>(run);
            i += run;
        } else {
            i++;
        }
    }
    return o;
}

// Method 2: LZW as compress writes it in block mode, codes of 9 to 14
// bits. clear_every: a clear code after that many codes (0: never), to
// test the skip after it; clear_full: a clear code when the table fills.
inline Bytes
lzw(const Bytes &d, int clear_every = 0, bool clear_full = true)
{
    BitWriter w(true);
    std::map<std::uint32_t, int> dict;
    int enext = 257;
    // The decoder's view, which sets the width of each code.
    int dnext = 257, width = 9, count = 0;
    bool dprev = false;
    auto emit = [&](int code) {
        w.put(static_cast<std::uint32_t>(code), width);
        count++;
        if (dprev && dnext < 16384) {
            dnext++;
            if (dnext < 16384 && (dnext & (dnext - 1)) == 0)
                width++;
        }
        dprev = true;
    };
    auto clear = [&]() {
        w.put(256, width);
        count++;
        int skip = width * ((8 - count % 8) % 8);
        for (int k = 0; k < skip; k++)
            w.put(0, 1);
        dict.clear();
        enext = 257;
        dnext = 257;
        width = 9;
        count = 0;
        dprev = false;
    };
    int cur = -1;
    for (std::size_t i = 0; i < d.size(); i++) {
        int c = at(d, i);
        if (cur < 0) {
            cur = c;
            continue;
        }
        std::uint32_t key = static_cast<std::uint32_t>(cur) << 8 | c;
        auto f = dict.find(key);
        if (f != dict.end()) {
            cur = f->second;
            continue;
        }
        emit(cur);
        if (enext < 16384)
            dict[key] = enext++;
        cur = c;
        if ((clear_every > 0 && count >= clear_every) ||
            (clear_full && enext == 16384)) {
            clear();
        }
    }
    if (cur >= 0)
        emit(cur);
    return w.done();
}

// Code lengths of a Huffman code for the counts freq, at most maxlen bits;
// symbols with no count get no code, and one symbol alone gets 1 bit.
inline std::vector<int>
lengths(std::vector<std::uint64_t> freq, int maxlen)
{
    int n = static_cast<int>(freq.size());
    std::vector<int> len(static_cast<std::size_t>(n), 0);
    for (;;) {
        std::vector<std::pair<std::uint64_t, int>> nodes; // weight, id
        std::vector<int> parent;
        for (int i = 0; i < n; i++)
            if (freq[static_cast<std::size_t>(i)] > 0) {
                nodes.push_back({freq[static_cast<std::size_t>(i)],
                                 static_cast<int>(parent.size())});
                parent.push_back(-1);
            }
        if (nodes.empty())
            return len;
        if (nodes.size() == 1) {
            for (int i = 0; i < n; i++)
                if (freq[static_cast<std::size_t>(i)] > 0)
                    len[static_cast<std::size_t>(i)] = 1;
            return len;
        }
        int leaves = static_cast<int>(parent.size());
        std::multimap<std::uint64_t, int> q;
        for (auto &e : nodes)
            q.insert({e.first, e.second});
        while (q.size() > 1) {
            auto a = *q.begin();
            q.erase(q.begin());
            auto b = *q.begin();
            q.erase(q.begin());
            int id = static_cast<int>(parent.size());
            parent.push_back(-1);
            parent[static_cast<std::size_t>(a.second)] = id;
            parent[static_cast<std::size_t>(b.second)] = id;
            q.insert({a.first + b.first, id});
        }
        int most = 0, k = 0;
        for (int i = 0; i < n; i++) {
            if (freq[static_cast<std::size_t>(i)] == 0)
                continue;
            int depth = 0;
            for (int p = k; parent[static_cast<std::size_t>(p)] >= 0;
                 p = parent[static_cast<std::size_t>(p)])
                depth++;
            len[static_cast<std::size_t>(i)] = depth;
            most = std::max(most, depth);
            k++;
        }
        (void)leaves;
        if (most <= maxlen)
            return len;
        for (auto &f : freq)
            if (f > 0)
                f = f / 2 + 1;
    }
}

// The canonical codes of the lengths len (shortest code all zeros).
inline std::vector<std::uint32_t>
canonical(const std::vector<int> &len)
{
    std::vector<std::uint32_t> code(len.size(), 0);
    std::uint32_t c = 0;
    for (int l = 1; l <= 32; l++) {
        for (std::size_t i = 0; i < len.size(); i++)
            if (len[i] == l)
                code[i] = c++;
        c <<= 1;
    }
    return code;
}

// Method 3: the tree (a bit 1 and a byte for a leaf, a bit 0 and both
// sides for a branch), then the bytes' codes, most significant bit first.
inline Bytes
huffman(const Bytes &d)
{
    std::vector<std::uint64_t> freq(256, 0);
    for (std::size_t i = 0; i < d.size(); i++)
        freq[static_cast<std::size_t>(at(d, i))]++;
    int distinct = 0;
    for (auto f : freq)
        distinct += f > 0;
    // A tree needs two leaves.
    for (std::size_t s = 0; distinct < 2; s++)
        if (freq[s] == 0) {
            freq[s] = 1;
            distinct++;
        }
    std::vector<int> len = lengths(freq, 30);
    std::vector<std::uint32_t> code = canonical(len);
    BitWriter w(false);
    // Walk the canonical tree in preorder: the leaves whose codes begin
    // with prefix (of depth bits).
    struct Walk {
        const std::vector<int> &len;
        const std::vector<std::uint32_t> &code;
        BitWriter &w;
        void node(std::uint32_t prefix, int depth)
        {
            for (std::size_t s = 0; s < 256; s++)
                if (depth > 0 && len[s] == depth && code[s] == prefix) {
                    w.put(1, 1);
                    w.put(static_cast<std::uint32_t>(s), 8);
                    return;
                }
            w.put(0, 1);
            node(prefix << 1, depth + 1);
            node(prefix << 1 | 1, depth + 1);
        }
    } walk{len, code, w};
    walk.node(0, 0);
    for (std::size_t i = 0; i < d.size(); i++) {
        std::size_t s = static_cast<std::size_t>(at(d, i));
        w.code(code[s], len[s]);
    }
    // Two bytes more, for a reader that looks 10 bits ahead (unar's).
    return w.done() + Bytes(2, '\0');
}

// One step of an LZSS parse: a literal, or a match of length bytes from
// offset bytes back.
struct Token {
    int literal; // -1: a match
    int length;
    int offset;
};

// A greedy LZSS parse of d with hash chains: matches of minlen to maxlen
// bytes at most window back.
inline std::vector<Token>
parse(const Bytes &d, int window, int minlen, int maxlen, std::size_t start = 0)
{
    std::vector<Token> t;
    std::vector<int> head(1 << 16, -1), prev(d.size(), -1);
    auto hash = [&](std::size_t i) {
        return (at(d, i) << 8 ^ at(d, i + 1) << 4 ^ at(d, i + 2)) & 0xFFFF;
    };
    std::size_t i = 0;
    // The bytes before start are only there to be matched.
    for (; i < start; i++)
        if (i + 2 < d.size()) {
            int h = hash(i);
            prev[i] = head[static_cast<std::size_t>(h)];
            head[static_cast<std::size_t>(h)] = static_cast<int>(i);
        }
    auto insert = [&](std::size_t k) {
        if (k + 2 < d.size()) {
            int h = hash(k);
            prev[k] = head[static_cast<std::size_t>(h)];
            head[static_cast<std::size_t>(h)] = static_cast<int>(k);
        }
    };
    while (i < d.size()) {
        int best = 0, boff = 0;
        if (i + 2 < d.size()) {
            int cand = head[static_cast<std::size_t>(hash(i))];
            for (int tries = 0; cand >= 0 && tries < 32; tries++) {
                int off = static_cast<int>(i) - cand;
                if (off > window)
                    break;
                int l = 0;
                while (l < maxlen &&
                       i + static_cast<std::size_t>(l) < d.size() &&
                       d[static_cast<std::size_t>(cand + l)] ==
                           d[i + static_cast<std::size_t>(l)])
                    l++;
                if (l > best) {
                    best = l;
                    boff = off;
                }
                cand = prev[static_cast<std::size_t>(cand)];
            }
        }
        if (best >= minlen) {
            t.push_back({-1, best, boff});
            for (int k = 0; k < best; k++)
                insert(i + static_cast<std::size_t>(k));
            i += static_cast<std::size_t>(best);
        } else {
            t.push_back({at(d, i), 0, 0});
            insert(i);
            i++;
        }
    }
    return t;
}

// Method 5's adaptive Huffman code of 314 symbols, kept in order of the
// counts, the root last; see lzah().
struct Adaptive {
    static constexpr int kLeaves = 314, kNodes = 627, kRoot = 626;
    std::vector<unsigned> freq = std::vector<unsigned>(kNodes + 1, 0);
    std::vector<int> up = std::vector<int>(kNodes + kLeaves, 0);
    std::vector<int> down = std::vector<int>(kNodes, 0);
    Adaptive()
    {
        for (int i = 0; i < kLeaves; i++) {
            freq[i] = 1;
            down[i] = kNodes + i;
            up[kNodes + i] = i;
        }
        for (int i = 0, j = kLeaves; j < kNodes; i += 2, j++) {
            freq[j] = freq[i] + freq[i + 1];
            down[j] = i;
            up[i] = up[i + 1] = j;
        }
        freq[kNodes] = ~0u;
    }
    // Point the children of node n (or its leaf) at it.
    void adopt(int n)
    {
        up[down[n]] = n;
        if (down[n] < kNodes)
            up[down[n] + 1] = n;
    }
    void halve()
    {
        std::vector<std::pair<unsigned, int>> leaves; // count, leaf
        for (int i = 0; i < kNodes; i++)
            if (down[i] >= kNodes)
                leaves.push_back({(freq[i] + 1) / 2, down[i]});
        std::vector<std::pair<unsigned, int>> order = leaves; // count, down
        // Join the two lowest in order, the new branch after every node
        // whose count is not above its own.
        for (std::size_t i = 0; order.size() < kNodes; i += 2) {
            unsigned f = order[i].first + order[i + 1].first;
            std::size_t at = order.size();
            while (at > 0 && f < order[at - 1].first)
                at--;
            order.insert(order.begin() + static_cast<long>(at),
                         {f, static_cast<int>(i)});
        }
        for (int i = 0; i < kNodes; i++) {
            freq[static_cast<std::size_t>(i)] =
                order[static_cast<std::size_t>(i)].first;
            down[static_cast<std::size_t>(i)] =
                order[static_cast<std::size_t>(i)].second;
        }
        for (int i = 0; i < kNodes; i++)
            adopt(i);
    }
    void count(int sym)
    {
        if (freq[kRoot] == 0x8000)
            halve();
        for (int c = up[kNodes + sym];; c = up[c]) {
            unsigned k = ++freq[c];
            int l = c;
            while (freq[l + 1] < k)
                l++;
            if (l != c) {
                std::swap(freq[c], freq[l]);
                std::swap(down[c], down[l]);
                adopt(c);
                adopt(l);
                c = l;
            }
            if (c == kRoot)
                break;
        }
    }
    // The bits of sym's code, root first.
    std::vector<int> path(int sym) const
    {
        std::vector<int> bits;
        for (int n = up[kNodes + sym]; n != kRoot; n = up[n]) {
            int p = up[n];
            bits.push_back(n == down[p] + 1);
        }
        return {bits.rbegin(), bits.rend()};
    }
};

// The window of method 5 before the first byte.
inline Bytes
lzahwindow()
{
    Bytes w(18, '\0');
    for (int v = 0; v < 256; v++)
        w += Bytes(13, static_cast<char>(v));
    for (int v = 0; v < 256; v++)
        w += static_cast<char>(v);
    for (int v = 255; v >= 0; v--)
        w += static_cast<char>(v);
    w += Bytes(128, '\0');
    w += Bytes(4096 - w.size(), ' ');
    return w;
}

// Method 5: the adaptive code of literals and lengths 3 to 60, then for
// a match the fixed code of the offset's high 6 bits and its low 6 bits,
// most significant first; matches may reach into the window's first
// contents.
inline Bytes
lzah(const Bytes &d)
{
    static const int offlen[64] = {
        3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
        6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
        7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    std::vector<int> ol(offlen, offlen + 64);
    std::vector<std::uint32_t> oc = canonical(ol);
    Bytes all = lzahwindow() + d;
    std::vector<Token> t = parse(all, 4096, 3, 60, 4096);
    Adaptive tree;
    BitWriter w(false);
    for (auto &k : t) {
        int sym = k.literal >= 0 ? k.literal : 256 + k.length - 3;
        for (int bit : tree.path(sym))
            w.put(static_cast<std::uint32_t>(bit), 1);
        tree.count(sym);
        if (k.literal < 0) {
            unsigned off = static_cast<unsigned>(k.offset - 1);
            w.code(oc[off >> 6], ol[off >> 6]);
            w.put(off & 63, 6);
        }
    }
    return w.done();
}

// The code lengths of one of method 13's predefined sets: after a
// literal, after a match, and of the offsets.
struct Sit13Set {
    std::vector<int> a, b, off;
};

inline int
bitcount(unsigned v)
{
    int n = 0;
    while (v > 0) {
        n++;
        v >>= 1;
    }
    return n;
}

// The meta code of method 13 (its bits in stream order, lowest first).
inline void
meta(BitWriter &w, int sym)
{
    static const std::uint16_t bits[37] = {
        0x5d8, 0x058, 0x040, 0x0c0, 0x000, 0x078, 0x02b, 0x014, 0x00c, 0x01c,
        0x01b, 0x00b, 0x010, 0x020, 0x038, 0x018, 0x0d8, 0xbd8, 0x180, 0x680,
        0x380, 0xf80, 0x780, 0x480, 0x080, 0x280, 0x3d8, 0xfd8, 0x7d8, 0x9d8,
        0x1d8, 0x004, 0x001, 0x002, 0x007, 0x003, 0x008};
    // clang-format off
    static const unsigned char lens[37] = {
        11,  8,  8,  8,  8,  7,  6,  5,  5,  5,  5,  6,  5,  6,  7,  7,  9, 12,
        10, 11, 11, 12, 12, 11, 11, 11, 12, 12, 12, 12, 12,  5,  2,  2,  3,  4,
         5};
    // clang-format on
    w.put(bits[sym], lens[sym]);
}

// Store the code lengths len with the meta code.
inline void
storelengths(BitWriter &w, const std::vector<int> &len)
{
    int cur = 0;
    std::size_t i = 0;
    while (i < len.size()) {
        int l = len[i];
        bool same = l > 0 ? cur == l : cur <= 0;
        std::size_t run = 1;
        while (i + run < len.size() && len[i + run] == l)
            run++;
        if (same) {
            if (run >= 11) {
                std::size_t r = std::min<std::size_t>(run, 74);
                meta(w, 36);
                w.put(static_cast<std::uint32_t>(r - 11), 6);
                i += r;
            } else if (run >= 3) {
                meta(w, 35);
                w.put(static_cast<std::uint32_t>(run - 3), 3);
                i += run;
            } else {
                meta(w, 34);
                w.put(run == 2 ? 1 : 0, 1);
                i += run;
            }
            continue;
        }
        if (l == 0) {
            meta(w, 31);
            cur = -1;
        } else if (l == cur + 1) {
            meta(w, 32);
            cur++;
        } else if (l == cur - 1) {
            meta(w, 33);
            cur--;
        } else {
            meta(w, l - 1);
            cur = l;
        }
        i++;
    }
}

// Method 13. set 0: codes of the data's own counts stored in the stream
// (mode: bit 3 for one code after literals and matches, low bits the
// offset symbols less 10); 1 to 5 a predefined set, whose lengths are
// given in s.
inline Bytes
sit13(const Bytes &d, int set, int mode = 7, const Sit13Set *s = nullptr)
{
    int offsyms = set == 0 ? (mode & 7) + 10 : static_cast<int>(s->off.size());
    int window = offsyms >= 17 ? 65536 : 1 << (offsyms - 1);
    std::vector<Token> t = parse(d, window, 3, 65 + 32767);
    auto symbol = [](const Token &k, int *extra, int *xbits) {
        *xbits = 0;
        if (k.literal >= 0)
            return k.literal;
        if (k.length <= 64)
            return 0x100 + k.length - 3;
        *extra = k.length - 65;
        *xbits = k.length - 65 < 1024 ? 10 : 15;
        return *xbits == 10 ? 0x13E : 0x13F;
    };
    std::vector<int> la, lb, lo;
    if (set == 0) {
        std::vector<std::uint64_t> fa(321, 0), fb(321, 0),
            fo(static_cast<std::size_t>(offsyms), 0);
        bool after = false; // after a match
        for (auto &k : t) {
            int e, x;
            int sym = symbol(k, &e, &x);
            ((mode & 8) || !after ? fa : fb)[static_cast<std::size_t>(sym)]++;
            after = k.literal < 0;
            if (after)
                fo[static_cast<std::size_t>(
                    bitcount(static_cast<unsigned>(k.offset - 1)))]++;
        }
        ((mode & 8) || !after ? fa : fb)[0x140]++;
        la = lengths(fa, 24);
        lb = (mode & 8) ? la : lengths(fb, 24);
        lo = lengths(fo, 24);
    } else {
        la = s->a;
        lb = s->b;
        lo = s->off;
    }
    auto ca = canonical(la), cb = canonical(lb), co = canonical(lo);
    BitWriter w(true);
    w.put(static_cast<std::uint32_t>(set == 0 ? mode & 15 : set << 4), 8);
    if (set == 0) {
        storelengths(w, la);
        if (!(mode & 8))
            storelengths(w, lb);
        storelengths(w, lo);
    }
    bool after = false;
    auto put = [&](int sym) {
        const auto &l = after ? lb : la;
        const auto &c = after ? cb : ca;
        if (l[static_cast<std::size_t>(sym)] == 0)
            throw std::runtime_error("symbol without a code");
        w.code(c[static_cast<std::size_t>(sym)],
               l[static_cast<std::size_t>(sym)]);
    };
    for (auto &k : t) {
        int e = 0, x = 0;
        int sym = symbol(k, &e, &x);
        put(sym);
        if (x > 0)
            w.put(static_cast<std::uint32_t>(e), x);
        after = k.literal < 0;
        if (after) {
            unsigned o = static_cast<unsigned>(k.offset - 1);
            int bits = bitcount(o);
            if (lo[static_cast<std::size_t>(bits)] == 0)
                throw std::runtime_error("offset without a code");
            w.code(co[static_cast<std::size_t>(bits)],
                   lo[static_cast<std::size_t>(bits)]);
            if (bits >= 2)
                w.put(o - (1u << (bits - 1)), bits - 1);
        }
    }
    put(0x140);
    return w.done();
}

// Method 15 (Arsenic). The models of its arithmetic coder, as the
// decoder keeps them.
struct ArsModel {
    int first, count;
    unsigned step, limit, total = 0;
    std::vector<unsigned> freq;
    ArsModel(int lo, int hi, unsigned st, unsigned lim)
        : first(lo), count(hi - lo + 1), step(st), limit(lim)
    {
        reset();
    }
    void reset()
    {
        freq.assign(static_cast<std::size_t>(count), step);
        total = step * static_cast<unsigned>(count);
    }
};

// The arithmetic coder of method 15: 26 bits, the range renormalised
// above a quarter of them, the last symbol of a model taking what the
// division leaves; the bits go out most significant first, a carry
// running back through them.
struct ArsCoder {
    static constexpr std::uint32_t kOne = 1u << 25, kHalf = 1u << 24,
                                   kMask = (1u << 26) - 1;
    std::uint64_t low = 0;
    std::uint32_t range = kOne;
    std::vector<unsigned char> bits;
    void code(ArsModel &m, int sym)
    {
        int n = sym - m.first;
        unsigned cum = 0;
        for (int i = 0; i < n; i++)
            cum += m.freq[static_cast<std::size_t>(i)];
        unsigned size = m.freq[static_cast<std::size_t>(n)];
        std::uint32_t unit = range / m.total;
        low += std::uint64_t(unit) * cum;
        if (cum + size == m.total)
            range -= unit * cum;
        else
            range = unit * size;
        if (low > kMask) {
            low &= kMask;
            std::size_t i = bits.size();
            while (i > 0 && bits[i - 1] == 1)
                bits[--i] = 0;
            if (i == 0)
                throw std::runtime_error("carry out of the stream");
            bits[i - 1] = 1;
        }
        while (range <= kHalf) {
            range <<= 1;
            bits.push_back(static_cast<unsigned char>(low >> 25 & 1));
            low = (low << 1) & kMask;
        }
        m.freq[static_cast<std::size_t>(n)] += m.step;
        m.total += m.step;
        if (m.total > m.limit) {
            m.total = 0;
            for (auto &f : m.freq) {
                f = (f + 1) >> 1;
                m.total += f;
            }
        }
    }
    void number(ArsModel &m, std::uint32_t v, int k)
    {
        for (int i = 0; i < k; i++)
            code(m, static_cast<int>(v >> i & 1));
    }
    Bytes done()
    {
        for (int i = 25; i >= 0; i--)
            bits.push_back(static_cast<unsigned char>(low >> i & 1));
        BitWriter w(false);
        for (unsigned char b : bits)
            w.put(b, 1);
        return w.done();
    }
};

// The rows of the sorted rotations of b, by prefix doubling.
inline std::vector<int>
rotations(const Bytes &b)
{
    int n = static_cast<int>(b.size());
    std::vector<int> sa(static_cast<std::size_t>(n)), rank(sa.size()),
        tmp(sa.size());
    for (int i = 0; i < n; i++) {
        sa[static_cast<std::size_t>(i)] = i;
        rank[static_cast<std::size_t>(i)] = at(b, static_cast<std::size_t>(i));
    }
    for (int k = 1;; k <<= 1) {
        auto key = [&](int i) {
            return std::make_pair(rank[static_cast<std::size_t>(i)],
                                  rank[static_cast<std::size_t>((i + k) % n)]);
        };
        std::sort(sa.begin(), sa.end(),
                  [&](int x, int y) { return key(x) < key(y); });
        tmp[static_cast<std::size_t>(sa[0])] = 0;
        for (int i = 1; i < n; i++)
            tmp[static_cast<std::size_t>(sa[static_cast<std::size_t>(i)])] =
                tmp[static_cast<std::size_t>(
                    sa[static_cast<std::size_t>(i - 1)])] +
                (key(sa[static_cast<std::size_t>(i - 1)]) <
                 key(sa[static_cast<std::size_t>(i)]));
        rank = tmp;
        if (rank[static_cast<std::size_t>(
                sa[static_cast<std::size_t>(n - 1)])] == n - 1 ||
            k >= n)
            break;
    }
    return sa;
}

// The offsets at which a randomised block turns a byte's low bit, from
// the decoder's table (see ArsenicRandom in the tests).
inline std::vector<std::size_t>
arsturns(std::size_t n, const std::uint16_t *table)
{
    std::vector<std::size_t> at;
    std::size_t next = table[0];
    for (int t = 0; next < n;) {
        at.push_back(next);
        t = (t + 1) & 255;
        next += table[t];
    }
    return at;
}

// Method 15: "As", the block size's bits less 9, then each block (runs of
// four and a count made first, the block randomised when random, its
// transform, its move-to-front indexes and runs of zeros), then the
// CRC-32 of d (with the bits of crcflip turned). random needs the
// format's table of turns; firstbyte, when not -1, is written as the
// index of every block's first byte.
inline Bytes
arsenic(const Bytes &d, int blockbits = 12,
        const std::uint16_t *random = nullptr, std::uint32_t crcflip = 0,
        int firstbyte = -1)
{
    ArsModel primary(0, 1, 1, 256), selector(0, 10, 8, 1024);
    std::vector<ArsModel> mtf;
    for (int i = 0; i < 7; i++)
        mtf.emplace_back(2 << i, (4 << i) - 1,
                         i == 0  ? 8u
                         : i < 4 ? 4u
                         : i < 6 ? 2u
                                 : 1u,
                         1024u);
    ArsCoder c;
    c.number(primary, 'A', 8);
    c.number(primary, 's', 8);
    c.number(primary, static_cast<std::uint32_t>(blockbits - 9), 4);
    // The blocks: the runs layer never spans two.
    std::vector<Bytes> blocks;
    std::size_t size = std::size_t(1) << blockbits;
    Bytes cur;
    for (std::size_t i = 0; i < d.size();) {
        std::size_t run = 1;
        while (i + run < d.size() && d[i + run] == d[i] && run < 259)
            run++;
        Bytes piece = run >= 4 ? Bytes(4, d[i]) + static_cast<char>(run - 4)
                               : Bytes(run, d[i]);
        if (cur.size() + piece.size() > size) {
            blocks.push_back(cur);
            cur.clear();
        }
        cur += piece;
        i += run;
    }
    if (!cur.empty())
        blocks.push_back(cur);
    c.code(primary, blocks.empty());
    for (std::size_t k = 0; k < blocks.size(); k++) {
        Bytes b = blocks[k];
        if (random != nullptr)
            for (std::size_t t : arsturns(b.size(), random))
                b[t] = static_cast<char>(b[t] ^ 1);
        std::vector<int> sa = rotations(b);
        std::size_t n = b.size();
        Bytes last(n, '\0');
        std::uint32_t first = 0;
        for (std::size_t i = 0; i < n; i++) {
            std::size_t r = static_cast<std::size_t>(sa[i]);
            last[i] = b[(r + n - 1) % n];
            if (r == 0)
                first = static_cast<std::uint32_t>(i);
        }
        c.code(primary, random != nullptr);
        c.number(primary,
                 firstbyte >= 0 ? static_cast<std::uint32_t>(firstbyte) : first,
                 blockbits);
        std::vector<int> order(256);
        for (int i = 0; i < 256; i++)
            order[static_cast<std::size_t>(i)] = i;
        std::size_t zeros = 0;
        auto flush = [&]() {
            while (zeros > 0) {
                if (zeros & 1) {
                    c.code(selector, 0);
                    zeros = (zeros - 1) / 2;
                } else {
                    c.code(selector, 1);
                    zeros = (zeros - 2) / 2;
                }
            }
        };
        for (std::size_t i = 0; i < n; i++) {
            int v = at(last, i);
            int index = static_cast<int>(
                std::find(order.begin(), order.end(), v) - order.begin());
            order.erase(order.begin() + index);
            order.insert(order.begin(), v);
            if (index == 0) {
                zeros++;
                continue;
            }
            flush();
            if (index == 1) {
                c.code(selector, 2);
                continue;
            }
            int model = bitcount(static_cast<unsigned>(index)) - 2;
            c.code(selector, 3 + model);
            c.code(mtf[static_cast<std::size_t>(model)], index);
        }
        flush();
        c.code(selector, 10);
        selector.reset();
        for (auto &m : mtf)
            m.reset();
        bool end = k + 1 == blocks.size();
        c.code(primary, end);
        if (end)
            c.number(primary, crc32(d) ^ 0xFFFFFFFF ^ crcflip, 32);
    }
    return c.done();
}

// Compact Pro's run layer: a run of 3 to 255 as the byte, 0x81 0x82 and
// the count; the bytes 0x81 0x82 as 0x81 0x82 0; a 0x81 at the very end
// with a byte after it that lies past the fork.
inline Bytes
cptrle(const Bytes &d)
{
    struct T {
        int c;   // a byte, or -1: a run
        int run; // its count
    };
    std::vector<T> t;
    std::size_t i = 0;
    while (i < d.size()) {
        int c = at(d, i);
        std::size_t run = 1;
        while (i + run < d.size() && at(d, i + run) == c && run < 255)
            run++;
        t.push_back({c, 0});
        if (run >= 3) {
            t.push_back({-1, static_cast<int>(run)});
            i += run;
        } else {
            i++;
        }
    }
    Bytes o;
    for (std::size_t k = 0; k < t.size(); k++) {
        if (t[k].c < 0) {
            o += "\x81\x82";
            o += static_cast<char>(t[k].run);
            continue;
        }
        o += static_cast<char>(t[k].c);
        if (t[k].c != 0x81)
            continue;
        if (k + 1 == t.size())
            o += '\0';
        else if (t[k + 1].c == 0x82) {
            o += "\x82";
            o += '\0';
            k++;
        }
    }
    return o;
}

// Compact Pro's LZSS layer over b (the run layer's bytes): blocks of
// 0x1FFF0 (2 a literal, 3 a match), each with its codes: a flag bit, 1 for
// a literal, then the literal's code; or the length's code, the code of
// the offset's high 7 bits and its low 6 bits. Bits most significant
// first; after a block, the stream goes to a byte and two more, or three
// when the block's bytes since its codes are odd in number.
inline Bytes
cptlzh(const Bytes &b)
{
    const int block = 0x1FFF0;
    std::vector<Token> t = parse(b, 8191, 3, 63);
    BitWriter w(false);
    std::size_t k = 0;
    bool first = true;
    while (k < t.size() || first) {
        // This block's tokens.
        std::size_t end = k;
        int count = 0;
        while (end < t.size() && count < block) {
            count += t[end].literal >= 0 ? 2 : 3;
            end++;
        }
        std::vector<std::uint64_t> fl(256, 0), fn(64, 0), fo(128, 0);
        for (std::size_t j = k; j < end; j++) {
            if (t[j].literal >= 0)
                fl[static_cast<std::size_t>(t[j].literal)]++;
            else {
                fn[static_cast<std::size_t>(t[j].length)]++;
                fo[static_cast<std::size_t>(t[j].offset >> 6)]++;
            }
        }
        std::vector<int> ll = lengths(fl, 15), ln = lengths(fn, 15),
                         lo = lengths(fo, 15);
        auto table = [&](const std::vector<int> &l) {
            std::size_t used = 0;
            for (std::size_t s = 0; s < l.size(); s++)
                if (l[s] > 0)
                    used = s + 1;
            std::size_t bytes = (used + 1) / 2;
            w.put(static_cast<std::uint32_t>(bytes), 8);
            for (std::size_t j = 0; j < bytes; j++) {
                int hi = l[2 * j];
                int lo2 = 2 * j + 1 < l.size() ? l[2 * j + 1] : 0;
                w.put(static_cast<std::uint32_t>(hi << 4 | lo2), 8);
            }
        };
        table(ll);
        table(ln);
        table(lo);
        std::size_t start = w.out.size();
        auto cl = canonical(ll), cn = canonical(ln), co = canonical(lo);
        for (std::size_t j = k; j < end; j++) {
            const Token &x = t[j];
            if (x.literal >= 0) {
                w.put(1, 1);
                w.code(cl[static_cast<std::size_t>(x.literal)],
                       ll[static_cast<std::size_t>(x.literal)]);
            } else {
                w.put(0, 1);
                w.code(cn[static_cast<std::size_t>(x.length)],
                       ln[static_cast<std::size_t>(x.length)]);
                w.code(co[static_cast<std::size_t>(x.offset >> 6)],
                       lo[static_cast<std::size_t>(x.offset >> 6)]);
                w.put(static_cast<std::uint32_t>(x.offset & 63), 6);
            }
        }
        k = end;
        first = false;
        if (k < t.size()) {
            w.align();
            std::size_t pad = (w.out.size() - start) % 2 != 0 ? 3 : 2;
            for (std::size_t j = 0; j < pad; j++)
                w.put(0, 8);
        }
    }
    return w.done();
}

} // namespace pack

#endif
