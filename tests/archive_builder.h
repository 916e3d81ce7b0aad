// A small builder of StuffIt (classic) and Compact Pro archives for the
// checks against unar and the benchmark: members at the root, each with
// both forks stored by one of the methods (tests/method_builder.h), with
// the entries' CRCs. No folders, no StuffIt 5 yet.
#ifndef TOVRIK_TESTS_ARCHIVE_BUILDER_H
#define TOVRIK_TESTS_ARCHIVE_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "collections/collections.h"
#include "tests/method_builder.h"

namespace arch
{

using Bytes = std::string;

// One fork: its bytes, the method that stores them and how they are
// stored.
struct Fork {
    int method = 0;
    Bytes bytes;
    Bytes stored;
};

// One member at the root of an archive.
struct Member {
    std::string name;
    std::string type = "TEXT";
    std::string creator = "ttxt";
    Fork rsrc, data;
};

// The stored form of d by a StuffIt method (0, 1, 2, 3, 5, 13, 15), or by
// a Compact Pro one (kCptRle, kCptLzh) when cpt.
inline Bytes
Encode(bool cpt, int method, const Bytes &d)
{
    if (cpt)
        return method == kCptLzh ? pack::cptlzh(pack::cptrle(d))
                                 : pack::cptrle(d);
    switch (method) {
    case 1:
        return pack::rle90(d);
    case 2:
        return pack::lzw(d);
    case 3:
        return pack::huffman(d);
    case 5:
        return pack::lzah(d);
    case 13:
        return pack::sit13(d, 0, 7);
    case 15:
        return pack::arsenic(d, 19);
    default:
        return d;
    }
}

// A member whose forks are both stored by method.
inline Member
Make(const std::string &name, bool cpt, int method, const Bytes &data,
     const Bytes &rsrc = "")
{
    Member m;
    m.name = name;
    m.data = {method, data, Encode(cpt, method, data)};
    m.rsrc = {method, rsrc, Encode(cpt, method, rsrc)};
    return m;
}

inline Bytes
Be(std::uint32_t v, int n)
{
    Bytes b;
    for (int i = n - 1; i >= 0; i--)
        b += static_cast<char>(v >> (8 * i) & 0xFF);
    return b;
}

// A classic StuffIt archive: the 22-byte header, then for each member its
// 112-byte entry and its stored resource and data forks.
inline Bytes
StuffIt(const std::vector<Member> &m)
{
    Bytes body;
    for (const Member &e : m) {
        Bytes h(112, '\0');
        auto put = [&](std::size_t at, const Bytes &v) {
            h.replace(at, v.size(), v);
        };
        h[0] = static_cast<char>(e.rsrc.method);
        h[1] = static_cast<char>(e.data.method);
        h[2] = static_cast<char>(e.name.size());
        put(3, e.name);
        put(66, e.type + e.creator);
        put(84, Be(static_cast<std::uint32_t>(e.rsrc.bytes.size()), 4));
        put(88, Be(static_cast<std::uint32_t>(e.data.bytes.size()), 4));
        put(92, Be(static_cast<std::uint32_t>(e.rsrc.stored.size()), 4));
        put(96, Be(static_cast<std::uint32_t>(e.data.stored.size()), 4));
        put(100, Be(pack::crc16(e.rsrc.bytes), 2));
        put(102, Be(pack::crc16(e.data.bytes), 2));
        put(110, Be(pack::crc16(h.substr(0, 110)), 2));
        body += h + e.rsrc.stored + e.data.stored;
    }
    Bytes a = "SIT!" + Be(static_cast<std::uint32_t>(m.size()), 2) +
              Be(static_cast<std::uint32_t>(22 + body.size()), 4) + "rLau" +
              Bytes(1, '\x02') + Bytes(1, '\0') + Be(22, 4);
    a += Be(pack::crc16(a), 2);
    return a + body;
}

// A Compact Pro archive: the 8-byte header, the stored forks, then the
// directory with its CRC-32. A fork is LZH when its method is kCptLzh.
inline Bytes
CompactPro(const std::vector<Member> &m)
{
    Bytes forks, dir;
    std::uint32_t at = 8;
    for (const Member &e : m) {
        dir += static_cast<char>(e.name.size());
        dir += e.name;
        dir += '\x01';
        dir += Be(at, 4) + e.type + e.creator + Be(0, 4) + Be(0, 4) + Be(0, 2);
        dir += Be(pack::crc32(e.rsrc.bytes + e.data.bytes), 4);
        dir += Be((e.rsrc.method == kCptLzh ? 2 : 0) |
                      (e.data.method == kCptLzh ? 4 : 0),
                  2);
        dir += Be(static_cast<std::uint32_t>(e.rsrc.bytes.size()), 4) +
               Be(static_cast<std::uint32_t>(e.data.bytes.size()), 4) +
               Be(static_cast<std::uint32_t>(e.rsrc.stored.size()), 4) +
               Be(static_cast<std::uint32_t>(e.data.stored.size()), 4);
        forks += e.rsrc.stored + e.data.stored;
        at += static_cast<std::uint32_t>(e.rsrc.stored.size() +
                                         e.data.stored.size());
    }
    Bytes head = Be(static_cast<std::uint32_t>(m.size()), 2) + '\0';
    Bytes crc = Be(pack::crc32(head + dir), 4);
    return Bytes("\x01\x01\0\0", 4) + Be(at, 4) + forks + crc + head + dir;
}

} // namespace arch

#endif
