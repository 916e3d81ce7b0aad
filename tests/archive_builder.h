// A small builder of StuffIt (classic and 5) and Compact Pro archives for
// the tests, the checks against unar and the benchmark: members, each
// with both forks stored by one of the methods (tests/method_builder.h),
// with the entries' CRCs, and folders of members to any depth. Names are
// bytes, so Macintosh (Mac Roman) names are written as they are.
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

// One member of an archive: a file, or a folder of members.
struct Member {
    std::string name;
    std::string type = "TEXT";
    std::string creator = "ttxt";
    Fork rsrc, data;
    bool folder = false;
    std::vector<Member> kids;
};

// A folder of the members kids.
inline Member
Folder(const std::string &name, const std::vector<Member> &kids)
{
    Member m;
    m.name = name;
    m.folder = true;
    m.kids = kids;
    return m;
}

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

// The n low bytes of v (n at most 4), the most significant first.
inline Bytes
Be(std::uint32_t v, int n)
{
    Bytes b;
    for (int i = n - 1; i >= 0; i--)
        b += static_cast<char>(v >> (8 * i) & 0xFF);
    return b;
}

// The 112-byte entry of a classic StuffIt member; a folder's opens it
// (end false) or closes it (end true).
inline Bytes
SitEntry(const Member &e, bool end = false)
{
    Bytes h(112, '\0');
    auto put = [&](std::size_t at, const Bytes &v) {
        h.replace(at, v.size(), v);
    };
    h[0] = static_cast<char>(e.folder ? (end ? 33 : 32) : e.rsrc.method);
    h[1] = static_cast<char>(e.folder ? (end ? 33 : 32) : e.data.method);
    if (!end) {
        h[2] = static_cast<char>(e.name.size());
        put(3, e.name.substr(0, 63));
    }
    if (!e.folder) {
        put(66, e.type + e.creator);
        put(84, Be(static_cast<std::uint32_t>(e.rsrc.bytes.size()), 4));
        put(88, Be(static_cast<std::uint32_t>(e.data.bytes.size()), 4));
        put(92, Be(static_cast<std::uint32_t>(e.rsrc.stored.size()), 4));
        put(96, Be(static_cast<std::uint32_t>(e.data.stored.size()), 4));
        put(100, Be(pack::crc16(e.rsrc.bytes), 2));
        put(102, Be(pack::crc16(e.data.bytes), 2));
    }
    put(110, Be(pack::crc16(h.substr(0, 110)), 2));
    return h;
}

// The entries and forks of members m and of the folders among them.
inline Bytes
SitBody(const std::vector<Member> &m)
{
    Bytes body;
    for (const Member &e : m)
        if (e.folder)
            body += SitEntry(e) + SitBody(e.kids) + SitEntry(e, true);
        else
            body += SitEntry(e) + e.rsrc.stored + e.data.stored;
    return body;
}

// A classic StuffIt archive: the 22-byte header, then for each member its
// 112-byte entry and its stored resource and data forks.
inline Bytes
StuffIt(const std::vector<Member> &m)
{
    Bytes body = SitBody(m);
    Bytes a = "SIT!" + Be(static_cast<std::uint32_t>(m.size()), 2) +
              Be(static_cast<std::uint32_t>(22 + body.size()), 4) + "rLau" +
              Bytes(1, '\x02') + Bytes(1, '\0') + Be(22, 4);
    a += Be(pack::crc16(a), 2);
    return a + body;
}

// The entries of StuffIt 5 members m whose folder's entry is at parent
// (0: the root), the first at offset at of the archive.
inline Bytes
Sit5Body(const std::vector<Member> &m, std::uint32_t parent, std::uint32_t at)
{
    Bytes body;
    for (const Member &e : m) {
        std::uint32_t size = static_cast<std::uint32_t>(48 + e.name.size());
        Bytes h = Be(0xA5A5A5A5, 4) + Bytes(1, '\x01') + Bytes(1, '\0') +
                  Be(size, 2) + Bytes(1, '\0') +
                  Bytes(1, e.folder ? '\x40' : '\0') + Bytes(8, '\0') +
                  Bytes(8, '\0') + Be(parent, 4) +
                  Be(static_cast<std::uint32_t>(e.name.size()), 2) + Be(0, 2);
        bool rsrc = !e.folder && !e.rsrc.bytes.empty();
        Bytes second = Be(rsrc ? 1 : 0, 2) + Be(0, 2) +
                       (e.folder ? Bytes(8, '\0') : e.type + e.creator) +
                       Bytes(24, '\0');
        if (e.folder) {
            // As StuffIt does, a folder's header is followed by an entry
            // of no member: a folder entry with no first member.
            Bytes none = Be(0xA5A5A5A5, 4) + Bytes(1, '\x01') + Bytes(1, '\0') +
                         Be(48, 2) + Bytes(1, '\0') + Bytes(1, '\x40') +
                         Bytes(8, '\0') + Bytes(8, '\0') + Be(at, 4) +
                         Be(0, 2) + Be(0, 2) + Be(0xFFFFFFFF, 4) +
                         Bytes(10, '\0');
            none.replace(32, 2, Be(pack::crc16(none), 2));
            std::uint32_t first = at + size + 36 + 48;
            h += Be(e.kids.empty() ? 0xFFFFFFFF : first, 4) + Be(0, 4) +
                 Be(0, 4) + Be(static_cast<std::uint32_t>(e.kids.size()), 2) +
                 e.name;
            h.replace(32, 2, Be(pack::crc16(h), 2));
            Bytes kids = Sit5Body(e.kids, at, first);
            body += h + second + none + kids;
            at = first + static_cast<std::uint32_t>(kids.size());
            continue;
        }
        h += Be(static_cast<std::uint32_t>(e.data.bytes.size()), 4) +
             Be(static_cast<std::uint32_t>(e.data.stored.size()), 4) +
             Be(e.data.method == 15 ? 0 : pack::crc16(e.data.bytes), 2) +
             Be(0, 2) + Bytes(1, static_cast<char>(e.data.method)) +
             Bytes(1, '\0') + e.name;
        h.replace(32, 2, Be(pack::crc16(h), 2));
        if (rsrc)
            second +=
                Be(static_cast<std::uint32_t>(e.rsrc.bytes.size()), 4) +
                Be(static_cast<std::uint32_t>(e.rsrc.stored.size()), 4) +
                Be(e.rsrc.method == 15 ? 0 : pack::crc16(e.rsrc.bytes), 2) +
                Be(0, 2) + Bytes(1, static_cast<char>(e.rsrc.method)) +
                Bytes(1, '\0');
        Bytes all =
            h + second + (rsrc ? e.rsrc.stored : Bytes()) + e.data.stored;
        body += all;
        at += static_cast<std::uint32_t>(all.size());
    }
    return body;
}

// A StuffIt 5 archive: the text that opens it, the 100-byte header, the
// entries, each folder's members after it.
inline Bytes
StuffIt5(const std::vector<Member> &m)
{
    Bytes body = Sit5Body(m, 0, 100);
    Bytes a = "StuffIt (c)1997-2002 Aladdin Systems, Inc., "
              "http://www.aladdinsys.com/StuffIt/\r\n";
    a += Be(0x1A00, 2) + Bytes(1, '\x05') + Bytes(1, '\0') +
         Be(static_cast<std::uint32_t>(100 + body.size()), 4) + Be(0, 4) +
         Be(static_cast<std::uint32_t>(m.size()), 2) + Be(100, 4) + Be(0, 2);
    return a + body;
}

// Every entry below members m, folders and files.
inline std::uint32_t
CptCount(const std::vector<Member> &m)
{
    std::uint32_t n = 0;
    for (const Member &e : m)
        n += 1 + (e.folder ? CptCount(e.kids) : 0);
    return n;
}

// The directory entries of Compact Pro members m, whose stored forks are
// appended to forks, which begins at offset 8 of the archive.
inline Bytes
CptDir(const std::vector<Member> &m, Bytes &forks)
{
    Bytes dir;
    for (const Member &e : m) {
        if (e.folder) {
            dir += static_cast<char>(e.name.size() | 0x80);
            dir += e.name + Be(CptCount(e.kids), 2) + CptDir(e.kids, forks);
            continue;
        }
        dir += static_cast<char>(e.name.size());
        dir += e.name;
        dir += '\x01';
        dir += Be(static_cast<std::uint32_t>(8 + forks.size()), 4) + e.type +
               e.creator + Be(0, 4) + Be(0, 4) + Be(0, 2);
        dir += Be(pack::crc32(e.rsrc.bytes + e.data.bytes), 4);
        dir += Be((e.rsrc.method == kCptLzh ? 2 : 0) |
                      (e.data.method == kCptLzh ? 4 : 0),
                  2);
        dir += Be(static_cast<std::uint32_t>(e.rsrc.bytes.size()), 4) +
               Be(static_cast<std::uint32_t>(e.data.bytes.size()), 4) +
               Be(static_cast<std::uint32_t>(e.rsrc.stored.size()), 4) +
               Be(static_cast<std::uint32_t>(e.data.stored.size()), 4);
        forks += e.rsrc.stored + e.data.stored;
    }
    return dir;
}

// A Compact Pro archive: the 8-byte header, the stored forks, then the
// directory with its CRC-32. A fork is LZH when its method is kCptLzh.
inline Bytes
CompactPro(const std::vector<Member> &m)
{
    Bytes forks;
    Bytes dir = CptDir(m, forks);
    Bytes head = Be(CptCount(m), 2) + '\0';
    Bytes crc = Be(pack::crc32(head + dir), 4);
    return Bytes("\x01\x01\0\0", 4) +
           Be(static_cast<std::uint32_t>(8 + forks.size()), 4) + forks + crc +
           head + dir;
}

} // namespace arch

#endif
