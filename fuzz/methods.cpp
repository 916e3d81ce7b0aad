// One input of arbitrary bytes through a method decoder of StuffIt or
// Compact Pro, and the check of what must hold whatever it was. Shared by
// the methods' fuzz target, its seed maker and the regression tests.
// No module state.
#include "fuzz/methods.h"

#include <cstdio>

#include "collections/collections.h"

namespace fz
{

// The methods an input's first byte picks, by its value modulo their
// number: StuffIt's (those read and two that are not) and Compact Pro's.
struct MethodPick {
    bool cpt;
    int method;
};
static const MethodPick kPicks[] = {
    {false, 0}, {false, 1},  {false, 2},      {false, 3},      {false, 13},
    {false, 5}, {false, 15}, {true, kCptRle}, {true, kCptLzh},
};
constexpr int kPickCount = sizeof kPicks / sizeof kPicks[0];

int
MethodByte(bool cpt, int method)
{
    for (int i = 0; i < kPickCount; i++)
        if (kPicks[i].cpt == cpt && kPicks[i].method == method)
            return i;
    return -1;
}

std::string
MethodInput(bool cpt, int method, std::uint32_t length,
            const std::string &stored)
{
    std::string in;
    in += static_cast<char>(MethodByte(cpt, method));
    in += static_cast<char>(length >> 16 & 0xFF);
    in += static_cast<char>(length >> 8 & 0xFF);
    in += static_cast<char>(length & 0xFF);
    return in + stored + '\xA5';
}

std::string
CheckMethod(const unsigned char *data, std::size_t size)
{
    static Stream s;
    if (size < kMethodHeader)
        return "";
    const MethodPick &m = kPicks[data[0] % kPickCount];
    std::int64_t length = std::int64_t{data[1]} << 16 | data[2] << 8 | data[3];
    // The stored bytes lie between a byte before them and one after, which
    // the decoder must never read.
    Sopenmem(&s, data, size);
    Sink k;
    SinkNone(&k);
    Unpack u{};
    auto stored = static_cast<std::int64_t>(size - kMethodHeader);
    std::int64_t inside = stored > 0 ? stored - 1 : 0;
    u.in = Fork{&s, static_cast<std::int64_t>(kMethodHeader), inside};
    u.length = length;
    u.method = m.method;
    u.crc32 = kCptCrcStart;
    u.out = &k;
    int r = m.cpt ? UnpackCompactPro(&u) : UnpackStuffIt(&u);

    char why[160];
    why[0] = '\0';
    if (r != kUnpackOk && r != kUnpackDamaged && r != kUnpackNotRead)
        std::snprintf(why, sizeof why, "result %d", r);
    else if (u.made != k.kept || u.made > length)
        std::snprintf(why, sizeof why, "made %lld, kept %lld, length %lld",
                      static_cast<long long>(u.made),
                      static_cast<long long>(k.kept),
                      static_cast<long long>(length));
    else if (r == kUnpackOk && u.made != length)
        std::snprintf(why, sizeof why, "whole, but %lld bytes of %lld",
                      static_cast<long long>(u.made),
                      static_cast<long long>(length));
    else if (r == kUnpackNotRead && u.made != 0)
        std::snprintf(why, sizeof why, "not read, but %lld bytes made",
                      static_cast<long long>(u.made));
    else if (r == kUnpackDamaged && (u.reason == nullptr || u.reason[0] == 0))
        std::snprintf(why, sizeof why, "damaged, with no reason");
    else if (Stell(&s) > static_cast<std::int64_t>(kMethodHeader) + inside)
        std::snprintf(why, sizeof why, "read to %lld, past the window",
                      static_cast<long long>(Stell(&s)));
    return why;
}

} // namespace fz
