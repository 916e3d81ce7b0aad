// A small byte builder for test fixtures and samples: big-endian numbers,
// MacBinary and MacBinary II files, resource forks, MacWrite documents, the
// nibble form of compressed MacWrite text, BinHex, AppleSingle and
// AppleDouble files, and the forks that lie beside a data fork. Each
// fixture reads as what it is.
#ifndef TOVRIK_TESTS_BUILDER_H
#define TOVRIK_TESTS_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace fx {

// Bytes are held in a std::string; it may contain any byte, NUL included.
using Bytes = std::string;

inline Bytes
be16(unsigned v)
{
    return Bytes{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

inline Bytes
be32(std::uint32_t v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// Bytes from a list of values 0 to 255.
inline Bytes
bytes(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        b += static_cast<char>(v);
    return b;
}

// Pad b with zero bytes to a multiple of n bytes.
inline Bytes
pad(Bytes b, std::size_t n)
{
    if (b.size() % n != 0)
        b.append(n - b.size() % n, '\0');
    return b;
}

// Overwrite the bytes at offset with value, growing b with zeros if needed.
inline Bytes
put(Bytes b, std::size_t offset, const Bytes &value)
{
    if (b.size() < offset + value.size())
        b.resize(offset + value.size(), '\0');
    b.replace(offset, value.size(), value);
    return b;
}

// A 128-byte MacBinary header for a file of the given type and creator
// (four characters each) with the given fork lengths.
inline Bytes
macbinary_header(const std::string &type, std::uint32_t data_length,
                 std::uint32_t rsrc_length = 0,
                 const std::string &creator = "ttxt",
                 const std::string &name = "sample")
{
    Bytes h(128, '\0');
    h[1] = static_cast<char>(name.size());
    h.replace(2, name.size(), name);
    h.replace(65, 4, (type + std::string(4, '\0')).substr(0, 4));
    h.replace(69, 4, (creator + std::string(4, '\0')).substr(0, 4));
    h.replace(83, 4, be32(data_length));
    h.replace(87, 4, be32(rsrc_length));
    return h;
}

// A whole MacBinary file: header, data fork padded to 128-byte blocks,
// resource fork padded too.
inline Bytes
macbinary(const std::string &type, const Bytes &data, const Bytes &rsrc = "",
          const std::string &creator = "ttxt")
{
    Bytes f = macbinary_header(type, static_cast<std::uint32_t>(data.size()),
                               static_cast<std::uint32_t>(rsrc.size()),
                               creator);
    f += pad(data, 128);
    if (!rsrc.empty())
        f += pad(rsrc, 128);
    return f;
}

// The CRC-16/XMODEM of b (polynomial 0x1021, start 0, no reflection, no
// final xor), as MacBinary II keeps it for its header.
inline unsigned
crc16_xmodem(const Bytes &b)
{
    unsigned crc = 0;
    for (unsigned char c : b) {
        crc ^= static_cast<unsigned>(c) << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 0x8000 ? (crc << 1 ^ 0x1021) & 0xFFFF
                               : (crc << 1) & 0xFFFF;
    }
    return crc;
}

// What a MacBinary II header says of its file besides the fork lengths.
struct MacInfo {
    std::string name;       // the Macintosh name, 1 to 63 characters
    std::string type;       // four characters
    std::string creator;    // four characters
    std::uint32_t created;  // seconds since 1904-01-01 00:00
    std::uint32_t modified; // the same
};

// A whole MacBinary II file, as other Macintosh tools write it: the header
// of macbinary_header with the two dates, version 129 written and 129
// needed to read, and the CRC of its first 124 bytes; then the forks,
// each padded to 128-byte blocks. macbinary above stays as it is for the
// fixtures made with it.
inline Bytes
macbinary2(const MacInfo &info, const Bytes &data, const Bytes &rsrc = "")
{
    Bytes h = macbinary_header(info.type,
                               static_cast<std::uint32_t>(data.size()),
                               static_cast<std::uint32_t>(rsrc.size()),
                               info.creator, info.name);
    h.replace(91, 4, be32(info.created));
    h.replace(95, 4, be32(info.modified));
    h[122] = static_cast<char>(129); // version of the writer: II
    h[123] = static_cast<char>(129); // version needed to read it: II
    h.replace(124, 2, be16(crc16_xmodem(h.substr(0, 124))));
    Bytes f = h + pad(data, 128);
    if (!rsrc.empty())
        f += pad(rsrc, 128);
    return f;
}

// One resource of a resource fork.
struct Resource {
    std::string type; // four characters, as "STR "
    int id;
    Bytes data; // the resource's data, without its length word
};

// A Pascal string, as a "STR " resource holds it.
inline Bytes
pstring(const Bytes &s)
{
    return Bytes(1, static_cast<char>(s.size())) + s;
}

// A resource fork in the Macintosh layout: the 16-byte header, the data
// area at 256, then the map with its type list and reference lists.
inline Bytes
resource_fork(const std::vector<Resource> &resources)
{
    const std::uint32_t data_offset = 256;
    Bytes data;
    std::vector<std::uint32_t> offsets;
    for (const Resource &r : resources) {
        offsets.push_back(static_cast<std::uint32_t>(data.size()));
        data += be32(static_cast<std::uint32_t>(r.data.size())) + r.data;
    }
    // Group the resources by type, in order of first appearance.
    std::vector<std::string> types;
    for (const Resource &r : resources) {
        bool seen = false;
        for (const std::string &t : types)
            seen = seen || t == r.type;
        if (!seen)
            types.push_back(r.type);
    }
    const unsigned typelist = 28; // from the map
    Bytes list = be16(static_cast<unsigned>(types.size()) - 1);
    Bytes refs;
    unsigned refbase = 2 + 8 * static_cast<unsigned>(types.size());
    for (const std::string &t : types) {
        unsigned n = 0;
        Bytes these;
        for (std::size_t i = 0; i < resources.size(); i++) {
            if (resources[i].type != t)
                continue;
            n++;
            these += be16(static_cast<unsigned>(resources[i].id) & 0xFFFF) +
                     be16(0xFFFF) + be32(offsets[i]) + be32(0);
        }
        list += (t + "    ").substr(0, 4) + be16(n - 1) +
                be16(refbase + static_cast<unsigned>(refs.size()));
        refs += these;
    }
    Bytes map(24, '\0');
    map += be16(typelist);
    map += be16(typelist + static_cast<unsigned>(list.size() + refs.size()));
    map += list + refs;
    const std::uint32_t map_offset =
        data_offset + static_cast<std::uint32_t>(data.size());
    Bytes fork = be32(data_offset) + be32(map_offset) +
                 be32(static_cast<std::uint32_t>(data.size())) +
                 be32(static_cast<std::uint32_t>(map.size()));
    fork.resize(data_offset, '\0');
    return fork + data + map;
}

// The default common-character table of compressed MacWrite text.
inline const std::string kDefaultTable = " etnroaisdlhcfp";

// Encode text in the nibble form: a character of the table (its first 15
// entries) as its index, any other as 15 and its two halves.
inline Bytes
compress(const Bytes &text, const std::string &table = kDefaultTable)
{
    std::vector<int> nibbles;
    for (unsigned char c : text) {
        std::size_t i = table.substr(0, 15).find(static_cast<char>(c));
        if (i != std::string::npos) {
            nibbles.push_back(static_cast<int>(i));
        } else {
            nibbles.push_back(15);
            nibbles.push_back(c >> 4);
            nibbles.push_back(c & 0x0F);
        }
    }
    if (nibbles.size() % 2 != 0)
        nibbles.push_back(0);
    Bytes b;
    for (std::size_t i = 0; i < nibbles.size(); i += 2)
        b += static_cast<char>(nibbles[i] << 4 | nibbles[i + 1]);
    return b;
}

// One entry of a MacWrite paragraph table, and the text block it points
// to. A text paragraph has a positive kind, a picture a negative one, and
// kind 0 is neither.
struct Paragraph {
    int kind = 0x10;
    std::uint8_t status = 0; // 0x08: the text is compressed
    Bytes text;              // the block's characters, as stored
    int count = -1;          // character count; -1: text.size()
};

inline Paragraph
plain(const Bytes &text)
{
    return Paragraph{0x10, 0, text, -1};
}

inline Paragraph
packed(const Bytes &text, const std::string &table = kDefaultTable)
{
    return Paragraph{0x10, 0x08, compress(text, table),
                     static_cast<int>(text.size())};
}

inline Paragraph
picture()
{
    return Paragraph{static_cast<int>(0x8000) - 0x10000, 0, "", 0};
}

// A MacWrite data fork: the header (format version, paragraph count, the
// table's offset at 264), the paragraph table at 272, the text blocks
// after it. count -1 stores the number of paragraphs.
inline Bytes
macwrite(const std::vector<Paragraph> &paras, int version = 6,
         int count = -1)
{
    const std::uint32_t table = 272;
    std::uint32_t text = table + 16 * static_cast<std::uint32_t>(paras.size());
    Bytes d(table, '\0');
    d.replace(0, 2, be16(static_cast<unsigned>(version) & 0xFFFF));
    d.replace(2, 2,
              be16(static_cast<unsigned>(
                       count < 0 ? static_cast<int>(paras.size()) : count) &
                   0xFFFF));
    d.replace(264, 4, be32(table));
    Bytes blocks;
    for (const Paragraph &p : paras) {
        std::uint32_t pos = p.kind > 0 ? text + static_cast<std::uint32_t>(
                                                    blocks.size())
                                       : 0;
        d += be16(static_cast<unsigned>(p.kind) & 0xFFFF) + Bytes(6, '\0');
        d += be32(static_cast<std::uint32_t>(p.status) << 24 | pos);
        d += Bytes(4, '\0');
        if (p.kind > 0) {
            int n = p.count < 0 ? static_cast<int>(p.text.size()) : p.count;
            blocks += be16(static_cast<unsigned>(n) & 0xFFFF) + p.text;
        }
    }
    return d + blocks;
}

// A MacBinary "WORD" file (creator "MACA") around a MacWrite data fork.
inline Bytes
macwrite_file(const Bytes &data, const Bytes &rsrc = "")
{
    return macbinary("WORD", data, rsrc, "MACA");
}

// ----- BinHex 4.0 -----

// Each of its parts ends with its CRC-16/XMODEM (crc16_xmodem above).

// The expanded BinHex stream of a file: the header (name, version 0, type,
// creator, flags, fork lengths) and each fork, each part with its CRC.
inline Bytes
binhex_stream(const std::string &type, const Bytes &data,
              const Bytes &rsrc = "", const std::string &creator = "ttxt",
              const std::string &name = "sample", unsigned flags = 0)
{
    Bytes h = Bytes(1, static_cast<char>(name.size())) + name + Bytes(1, '\0') +
              (type + std::string(4, '\0')).substr(0, 4) +
              (creator + std::string(4, '\0')).substr(0, 4) + be16(flags) +
              be32(static_cast<std::uint32_t>(data.size())) +
              be32(static_cast<std::uint32_t>(rsrc.size()));
    return h + be16(crc16_xmodem(h)) + data + be16(crc16_xmodem(data)) + rsrc +
           be16(crc16_xmodem(rsrc));
}

// The run-length form of b: a run of three or more equal bytes (up to 255)
// as the byte, 0x90 and the count; each 0x90 as 0x90 0x00.
inline Bytes
hqx_rle(const Bytes &b)
{
    Bytes out;
    for (std::size_t i = 0; i < b.size();) {
        std::size_t n = 1;
        while (i + n < b.size() && b[i + n] == b[i] && n < 255)
            n++;
        Bytes one = b[i] == '\x90' ? bytes({0x90, 0x00}) : Bytes(1, b[i]);
        if (n >= 3) {
            out += one;
            out += bytes({0x90, static_cast<int>(n)});
        } else {
            out += one;
            n = 1;
        }
        i += n;
    }
    return out;
}

// The 64 characters of a BinHex body, in the order of their values.
inline const std::string kHqxAlphabet =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

// The characters of a body that holds the bytes b: six bits each, high
// bits first, the last group cut to the bits that are needed.
inline Bytes
hqx_chars(const Bytes &b)
{
    Bytes out;
    unsigned bits = 0;
    int n = 0;
    for (unsigned char c : b) {
        bits = (bits << 8 | c) & 0xFFFF;
        n += 8;
        while (n >= 6) {
            n -= 6;
            out += kHqxAlphabet[(bits >> n) & 0x3F];
        }
    }
    if (n > 0)
        out += kHqxAlphabet[(bits << (6 - n)) & 0x3F];
    return out;
}

// The line that BinHex itself writes before a body.
inline const std::string kHqxMarkerLine =
    "(This file must be converted with BinHex 4.0)";

// A whole BinHex file around the body characters chars: what comes before
// the marker line, the marker line, then the body framed by colons in
// lines of at most line characters, each ended by eol.
inline Bytes
hqx_file(const Bytes &chars, std::size_t line = 64,
         const std::string &eol = "\n", const std::string &before = "",
         const std::string &marker = kHqxMarkerLine)
{
    Bytes body = ":" + chars + ":";
    Bytes out = before + marker + eol + eol;
    for (std::size_t i = 0; i < body.size(); i += line)
        out += body.substr(i, line) + eol;
    return out;
}

// A BinHex file as an encoder writes it.
inline Bytes
binhex(const std::string &type, const Bytes &data, const Bytes &rsrc = "",
       const std::string &creator = "ttxt", const std::string &name = "sample")
{
    return hqx_file(
        hqx_chars(hqx_rle(binhex_stream(type, data, rsrc, creator, name))));
}

// ----- AppleSingle and AppleDouble -----

constexpr std::uint32_t kAppleSingle = 0x00051600;
constexpr std::uint32_t kAppleDouble = 0x00051607;

// One entry descriptor as it is stored.
struct Descriptor {
    std::uint32_t id;
    std::uint32_t offset;
    std::uint32_t length;
};

// The header alone: magic, version, 16 filler bytes, the count and the
// descriptors.
inline Bytes
apple_header(std::uint32_t magic, const std::vector<Descriptor> &entries,
             std::uint32_t version = 0x00020000)
{
    Bytes h = be32(magic) + be32(version) + Bytes(16, '\0') +
              be16(static_cast<unsigned>(entries.size()));
    for (const Descriptor &d : entries)
        h += be32(d.id) + be32(d.offset) + be32(d.length);
    return h;
}

// One entry and its bytes.
struct Entry {
    std::uint32_t id;
    Bytes data;
};

// A whole file: the header, then the entries' bytes one after another in
// the order given.
inline Bytes
apple_file(std::uint32_t magic, const std::vector<Entry> &entries,
           std::uint32_t version = 0x00020000)
{
    std::vector<Descriptor> d;
    std::uint32_t at = 26 + 12 * static_cast<std::uint32_t>(entries.size());
    Bytes tail;
    for (const Entry &e : entries) {
        d.push_back({e.id, at, static_cast<std::uint32_t>(e.data.size())});
        at += static_cast<std::uint32_t>(e.data.size());
        tail += e.data;
    }
    return apple_header(magic, d, version) + tail;
}

// Finder info (FInfo, then FXInfo): type, creator, flags, and zeros.
inline Bytes
finder_info(const std::string &type, const std::string &creator = "ttxt",
            unsigned flags = 0)
{
    return (type + std::string(4, '\0')).substr(0, 4) +
           (creator + std::string(4, '\0')).substr(0, 4) + be16(flags) +
           Bytes(22, '\0');
}

// An AppleSingle file as macOS tools write it: Finder info, the resource
// fork (when there is one), the data fork.
inline Bytes
applesingle(const std::string &type, const Bytes &data, const Bytes &rsrc = "",
            const std::string &creator = "ttxt")
{
    std::vector<Entry> e{{9, finder_info(type, creator)}};
    if (!rsrc.empty())
        e.push_back({2, rsrc});
    e.push_back({1, data});
    return apple_file(kAppleSingle, e);
}

// An AppleDouble header file: Finder info, then the resource fork.
inline Bytes
appledouble(const std::string &type, const Bytes &rsrc = "",
            const std::string &creator = "ttxt")
{
    return apple_file(kAppleDouble,
                      {{9, finder_info(type, creator)}, {2, rsrc}});
}

// ----- Forks beside the data fork -----

// A file to write, at a path relative to some folder.
struct Placed {
    std::string path;
    Bytes bytes;
};

// The ways the forks of a file lie beside its data fork.
enum class Sidecar {
    kDotUnderscore, // ._NAME (macOS)
    kMacosx,        // __MACOSX/FOLDER/._NAME (a zip made on macOS)
    kServer,        // .AppleDouble/NAME (file servers)
    kMacsave,       // NAME.data, NAME.info and NAME.rsrc (macsave -3)
    kEmulator,      // NAME, .finf/NAME and .rsrc/NAME (emulators)
};

// The files of one such layout for a file NAME in the folder dir (relative,
// "" or ending in "/"). The first is the data fork, the file to name.
inline std::vector<Placed>
sidecars(Sidecar form, const std::string &dir, const std::string &name,
         const std::string &type, const Bytes &data, const Bytes &rsrc = "",
         const std::string &creator = "ttxt")
{
    switch (form) {
    case Sidecar::kDotUnderscore:
        return {{dir + name, data},
                {dir + "._" + name, appledouble(type, rsrc, creator)}};
    case Sidecar::kMacosx:
        return {{dir + name, data},
                {"__MACOSX/" + dir + "._" + name,
                 appledouble(type, rsrc, creator)}};
    case Sidecar::kServer:
        return {
            {dir + name, data},
            {dir + ".AppleDouble/" + name, appledouble(type, rsrc, creator)}};
    case Sidecar::kMacsave:
        return {{dir + name + ".data", data},
                {dir + name + ".info",
                 macbinary_header(type, static_cast<std::uint32_t>(data.size()),
                                  static_cast<std::uint32_t>(rsrc.size()),
                                  creator, name)},
                {dir + name + ".rsrc", rsrc}};
    case Sidecar::kEmulator:
        return {{dir + name, data},
                {dir + ".finf/" + name, finder_info(type, creator)},
                {dir + ".rsrc/" + name, rsrc}};
    }
    return {};
}

} // namespace fx

#endif
