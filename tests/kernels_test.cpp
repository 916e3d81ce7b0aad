// The kernels: every variant that this build and processor have, held to
// the portable reference on the same inputs, at lengths around the edges
// of their blocks, and the reference itself on a few known values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "output/output.h"
#include "tests/builder.h"

namespace
{

using Bytes = std::vector<unsigned char>;

// The variants to check, with their names for the messages.
std::vector<const KernelTable *>
Faster()
{
    std::vector<const KernelTable *> v;
    for (int path : {kSimdSse2, kSimdAvx2})
        if (const KernelTable *t = KernelsFor(path))
            v.push_back(t);
    return v;
}

const KernelTable &
Reference()
{
    return *KernelsFor(kSimdPortable);
}

// Lengths around the blocks of 16, 32 and 64 bytes and a few more.
std::vector<std::size_t>
Lengths(std::size_t most)
{
    std::vector<std::size_t> v;
    for (std::size_t n = 0; n <= 200 && n <= most; n++)
        v.push_back(n);
    for (std::size_t n :
         {255, 256, 257, 300, 511, 1000, 4095, 4096, 4097, 4160, 5000, 9000})
        if (n <= most)
            v.push_back(n);
    return v;
}

// n bytes drawn from the given characters, by a fixed seed.
Bytes
Draw(std::mt19937 &rng, const Bytes &from, std::size_t n)
{
    Bytes b(n);
    std::uniform_int_distribution<std::size_t> pick(0, from.size() - 1);
    for (unsigned char &c : b)
        c = from[pick(rng)];
    return b;
}

Bytes
Range(int lo, int hi)
{
    Bytes b;
    for (int c = lo; c <= hi; c++)
        b.push_back(static_cast<unsigned char>(c));
    return b;
}

Bytes
Join(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes
Of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

TEST(Kernels, TheReferenceCrcIsXmodem)
{
    // The check value of CRC-16/XMODEM, and the CRC carried from a part.
    const Bytes digits = Of("123456789");
    EXPECT_EQ(Crc16(0, digits.data(), digits.size()), 0x31C3u);
    EXPECT_EQ(
        Reference().crc16(Crc16(0, digits.data(), 4), digits.data() + 4, 5),
        0x31C3u);
}

TEST(Kernels, CrcOnEveryPath)
{
    std::mt19937 rng(1);
    const Bytes bytes = Draw(rng, Range(0, 255), 9000);
    for (const KernelTable *t : Faster())
        for (unsigned start : {0u, 0xFFFFu, 0x1021u})
            for (std::size_t n : Lengths(9000))
                for (std::size_t at : {0, 1, 7}) {
                    if (at + n > bytes.size())
                        continue;
                    ASSERT_EQ(t->crc16(start, bytes.data() + at, n),
                              Crc16(start, bytes.data() + at, n))
                        << "path " << t->path << " n " << n << " at " << at
                        << " crc " << start;
                }
}

// The 6-bit values of the BinHex alphabet, -1 elsewhere.
std::vector<signed char>
HqxValues()
{
    std::vector<signed char> v(256, -1);
    for (std::size_t i = 0; i < fx::kHqxAlphabet.size(); i++)
        v[static_cast<unsigned char>(fx::kHqxAlphabet[i])] =
            static_cast<signed char>(i);
    return v;
}

// A BinHex body in lines of width characters, each ended by end, from
// the given characters, of n bytes, then the byte last.
Bytes
HqxBody(std::mt19937 &rng, std::size_t width, const std::string &end,
        std::size_t n, unsigned char last)
{
    const Bytes alphabet = Of(fx::kHqxAlphabet);
    Bytes b;
    while (b.size() < n) {
        Bytes line = Draw(rng, alphabet, width);
        b.insert(b.end(), line.begin(), line.end());
        b.insert(b.end(), end.begin(), end.end());
    }
    b.resize(n);
    b.push_back(last);
    return b;
}

// stop, stepped back over the blanks after p.
const unsigned char *
Unblank(const unsigned char *p, const unsigned char *stop)
{
    while (stop > p && std::strchr("\r\n \t", stop[-1]) != nullptr)
        stop--;
    return stop;
}

TEST(Kernels, HqxSqueezeOnEveryPath)
{
    std::mt19937 rng(2);
    struct Case {
        std::size_t width;
        std::string end;
    } cases[] = {
        {64, "\r"}, {64, "\n"},  {64, "\r\n"},    {63, "\r"}, {65, "\r"},
        {1, "\r"},  {64, " \t"}, {100, "\r\r\r"}, {64, ""},
    };
    const unsigned char lasts[] = {':', 0x01, 0x80, 0x20, '!'};
    for (const KernelTable *t : Faster())
        for (const Case &c : cases)
            for (std::size_t n : Lengths(1000))
                for (int max : {64, 100, 16384}) {
                    unsigned char last = lasts[n % sizeof lasts];
                    // The byte that ends the body, followed by more
                    // lines, or at the end of what is buffered.
                    Bytes in = HqxBody(rng, c.width, c.end, n, last);
                    if (n % 2 == 0) {
                        Bytes more = HqxBody(rng, 64, "\r", 300, '!');
                        in.insert(in.end(), more.begin(), more.end());
                    }
                    const unsigned char *end = in.data() + in.size();
                    Bytes want(16384 + kHqxSlack), got(16384 + kHqxSlack);
                    const unsigned char *ws, *gs;
                    int wn = Reference().hqxsqueeze(in.data(), end, want.data(),
                                                    max, &ws);
                    int gn =
                        t->hqxsqueeze(in.data(), end, got.data(), max, &gs);
                    // Within 64 of max, a variant may leave the rest for
                    // the next call: it then stops where the reference
                    // stops for that many.
                    if (gn < wn && max - gn < 64)
                        wn = Reference().hqxsqueeze(in.data(), end,
                                                    want.data(), gn, &ws);
                    ASSERT_EQ(gn, wn) << "path " << t->path << " width "
                                      << c.width << " n " << n << " max "
                                      << max;
                    // Blanks after the last character copied may be
                    // stepped over or not.
                    ASSERT_EQ(Unblank(in.data(), gs) - in.data(),
                              Unblank(in.data(), ws) - in.data())
                        << n;
                    ASSERT_EQ(0, std::memcmp(got.data(), want.data(),
                                             static_cast<std::size_t>(wn)))
                        << n;
                }
}

TEST(Kernels, HqxGroupsOnEveryPath)
{
    std::mt19937 rng(3);
    const std::vector<signed char> value = HqxValues();
    const Bytes alphabet = Of(fx::kHqxAlphabet);
    // Characters outside the alphabet, by the rows that look them up.
    const Bytes outside = {':', ' ', 0x00, 0x1F, 0x7F, 0x80, 0xFF, '7', 'g'};
    for (const KernelTable *t : Faster())
        for (std::size_t n : Lengths(5000))
            for (std::size_t bad = 0; bad < 3; bad++) {
                Bytes chars = Draw(rng, alphabet, n + 64);
                if (bad > 0 && n > 0)
                    chars[(n * bad) / 3] = outside[n % outside.size()];
                Bytes want(n + kHqxSlack), got(n + kHqxSlack);
                int n4 = static_cast<int>(n);
                int wg = Reference().hqxgroups(value.data(), chars.data(), n4,
                                               want.data());
                int gg =
                    t->hqxgroups(value.data(), chars.data(), n4, got.data());
                ASSERT_EQ(gg, wg)
                    << "path " << t->path << " n " << n << " bad " << bad;
                ASSERT_EQ(0, std::memcmp(got.data(), want.data(),
                                         3 * static_cast<std::size_t>(wg)))
                    << n;
            }
}

TEST(Kernels, NibbleBlocksOnEveryPath)
{
    std::mt19937 rng(4);
    unsigned char common[16];
    for (int i = 0; i < 16; i++)
        common[i] = static_cast<unsigned char>('a' + i);
    // How often a nibble is an escape: never, now and then, often (two
    // close together), always.
    for (int per64 : {0, 3, 20, 64})
        for (std::size_t n : Lengths(300))
            for (std::size_t limit :
                 {std::size_t(1), std::size_t(63), std::size_t(64),
                  std::size_t(65), n, 2 * n + 1, std::size_t(1000)}) {
                Bytes in(n + 8);
                std::uniform_int_distribution<int> nib(0, 14), esc(0, 63);
                for (unsigned char &b : in) {
                    int hi = esc(rng) < per64 ? 15 : nib(rng);
                    int lo = esc(rng) < per64 ? 15 : nib(rng);
                    b = static_cast<unsigned char>(hi << 4 | lo);
                }
                Bytes want(limit + 80), got(limit + 80);
                std::size_t wk = 0, gk = 0;
                bool wh = false, gh = false;
                const unsigned char *end = in.data() + n;
                const unsigned char *wq = NibbleBlocksPortable(
                    common, in.data(), end, want.data(), &wk, limit, &wh);
                for (const KernelTable *t : Faster()) {
                    if (t->nibbleblocks == nullptr)
                        continue;
                    gk = 0;
                    gh = false;
                    const unsigned char *gq = t->nibbleblocks(
                        common, in.data(), end, got.data(), &gk, limit, &gh);
                    ASSERT_EQ(gk, wk)
                        << "path " << t->path << " escapes " << per64 << " n "
                        << n << " limit " << limit;
                    ASSERT_EQ(gq - in.data(), wq - in.data()) << n;
                    ASSERT_EQ(gh, wh) << n;
                    ASSERT_EQ(0, std::memcmp(got.data(), want.data(), wk)) << n;
                }
            }
}

TEST(Kernels, NibbleBlocksReference)
{
    // One block: "a", an escape for 0x41, "b"; an escape left in the last
    // nibble but one; nothing with fewer bytes than a block needs.
    unsigned char common[16];
    for (int i = 0; i < 16; i++)
        common[i] = static_cast<unsigned char>('a' + i);
    Bytes in(kNibbleBlockIn, 0x00);
    in[0] = 0x0F;
    in[1] = 0x41;
    in[2] = 0x10;
    in[31] = 0xF1; // the escape, and the high half of what it escapes
    unsigned char d[80];
    std::size_t k = 0;
    bool half = false;
    const unsigned char *q = NibbleBlocksPortable(
        common, in.data(), in.data() + in.size(), d, &k, 1000, &half);
    EXPECT_EQ(q - in.data(), 31);
    EXPECT_FALSE(half);
    ASSERT_EQ(k, 62u - 3 + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d), 4), "aAba");
    // At a limit that ends in a byte's high half.
    k = 0;
    q = NibbleBlocksPortable(common, in.data(), in.data() + in.size(), d, &k, 1,
                             &half);
    EXPECT_EQ(k, 1u);
    EXPECT_TRUE(half);
    EXPECT_EQ(q - in.data(), 1);
    k = 0;
    half = false;
    q = NibbleBlocksPortable(common, in.data(), in.data() + in.size() - 1, d,
                             &k, 1000, &half);
    EXPECT_EQ(k, 0u);
    EXPECT_EQ(q, in.data());
}

// The run tables the line builder makes: without -u, with it, with stops
// (a paragraph end, a byte the caller takes, Macintosh characters among
// them).
RunTable
Table(bool u8, const Bytes &stops, const Bytes &ends)
{
    static unsigned char alikes[128];
    for (int i = 0; i < 128; i++)
        alikes[i] = static_cast<unsigned char>(std::strlen(hibitTable[i]));
    RunTable t{};
    for (int c = 0x20; c < 0x7F; c++)
        t.one[c] = static_cast<char>(c);
    t.one[static_cast<unsigned char>('\t')] = '\t';
    for (int c = 0x80; c < 256; c++)
        t.one[c] = u8                      ? static_cast<char>(c)
                   : alikes[c - 0x80] == 1 ? hibitTable[c - 0x80][0]
                                           : 0;
    t.halt[static_cast<unsigned char>('\r')] = kHaltSlow;
    t.hs = 0x7F;
    t.alike = hibitTable;
    t.alikes = alikes;
    for (unsigned char c : stops) {
        t.one[c] = 0;
        t.halt[c] = kHaltStop;
    }
    for (unsigned char c : ends) {
        t.one[c] = '\n';
        t.halt[c] = kHaltNot;
    }
    for (int c = 0x80; c < 256; c++)
        if (t.one[c] != static_cast<char>(c) && u8)
            t.hs = t.hs == 0x7F ? c : -1;
    return t;
}

// What the translation kernel of table k makes of the n bytes at q, by
// the table t, in as many calls as it takes up to the end or the byte it
// halts at (*taken: the bytes before it). Each call that stops before
// either has made kStageSize characters or more.
std::string
TranslateAll(const KernelTable &k, const unsigned char *q, std::size_t n,
             const RunTable &t, bool u8, std::size_t *taken)
{
    std::string all;
    std::vector<char> stage(kStageSize + 1024);
    std::size_t i = 0;
    for (;;) {
        std::size_t made = 0;
        i += k.translate(q + i, n - i, t, u8, stage.data(), &made);
        all.append(stage.data(), made);
        if (i == n || t.halt[q[i]] != kHaltNot)
            break;
        EXPECT_GE(made, kStageSize) << "path " << k.path;
    }
    *taken = i;
    return all;
}

TEST(Kernels, TranslateAndMarksOnEveryPath)
{
    std::mt19937 rng(5);
    struct Case {
        const char *name;
        bool u8;
        Bytes stops, ends;
    } cases[] = {
        {"plain", false, {}, {}},
        {"paragraphs", false, {0x01}, {'\r'}},
        {"-u", true, {}, {}},
        {"-u, one Macintosh stop", true, {0xA5}, {'\r'}},
        {"-u, two Macintosh stops", true, {0xA5, 0xC9}, {}},
    };
    const Bytes prose = Join({Of("the quick brown fox\tjumps "),
                              Of("ab"),
                              Of("\r"),
                              {0x8E, 0xD5, 0xA5}});
    const Bytes inputs[] = {
        Join({Range(0x20, 0x7E), Range(0x20, 0x7E), Range(0x20, 0x7E)}),
        prose,
        Range(0x00, 0xFF),
        Range(0x80, 0xFF),
        Join({Range(0x20, 0x7E), {0x01, 0x7F, 0x0D, 0x09}}),
    };
    for (const Case &c : cases) {
        const RunTable t = Table(c.u8, c.stops, c.ends);
        for (const Bytes &from : inputs)
            for (std::size_t n : Lengths(9000)) {
                Bytes in = Draw(rng, from, n + 64);
                std::size_t wi;
                const std::string want =
                    TranslateAll(Reference(), in.data(), n, t, c.u8, &wi);
                for (const KernelTable *k : Faster()) {
                    std::size_t gi;
                    const std::string got =
                        TranslateAll(*k, in.data(), n, t, c.u8, &gi);
                    ASSERT_EQ(gi, wi)
                        << "path " << k->path << " " << c.name << " n " << n;
                    ASSERT_EQ(got, want) << c.name << " n " << n;
                }
                std::vector<char> stage(kStageSize + 1024);
                std::size_t wm = 0;
                Reference().translate(in.data(), n, t, c.u8, stage.data(), &wm);
                // The maps of what was made, whole words.
                for (bool tabs : {false, true}) {
                    std::uint64_t wb[80], ws[80], gb[80], gs[80];
                    Reference().marks(stage.data(), wm, tabs, wb, ws);
                    for (const KernelTable *k : Faster()) {
                        k->marks(stage.data(), wm, tabs, gb, gs);
                        for (std::size_t w = 0; 64 * w < wm; w++) {
                            ASSERT_EQ(gb[w], wb[w])
                                << "path " << k->path << " word " << w;
                            ASSERT_EQ(gs[w], ws[w])
                                << "path " << k->path << " word " << w;
                        }
                    }
                }
            }
    }
}

} // namespace
