// Builders of ClarisWorks and AppleWorks word-processing documents, of
// versions 1 to 6, with footnotes, field tokens, frames and other zones,
// saved by the Macintosh or the Windows version, for test fixtures, fuzz
// seeds and the benchmark's inputs.
#ifndef TOVRIK_TESTS_CLARISWORKS_BUILDER_H
#define TOVRIK_TESTS_CLARISWORKS_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/builder.h"

namespace fx
{

// Where each version keeps the byte of the document's kind (3 as 2).
inline std::size_t
cw_kind_at(int version)
{
    static const std::size_t at[] = {0, 242, 248, 248, 256, 268, 278};
    return at[version];
}

// The kinds, by that byte.
constexpr int kCwDrawing = 0;
constexpr int kCwText = 1;
constexpr int kCwSpreadsheet = 2;
constexpr int kCwDatabase = 3;
constexpr int kCwPainting = 4;
constexpr int kCwFifth = 5; // communications; presentation in version 6

// A token of a text zone: at the character pos, of kind (0 a footnote, 1
// a frame, 3 a field), naming the zone zone.
struct CwToken {
    std::uint32_t pos;
    int kind;
    int zone;
};

// One text zone: its number, its place (0 main, 2 header, 4 footer, 6
// footnote, 8 frame), its tokens and its text, in chunks of at most chunk
// bytes (0: one chunk). A NUL ends the last chunk, as the program writes
// it.
struct CwTextZone {
    int id = 1;
    int place = 0;
    std::vector<CwToken> tokens;
    Bytes text;
    std::size_t chunk = 0;
};

// A ClarisWorks document: its version and kind, the platform that saved
// it, and its zones in the order they stand in the file, with other zones
// (a drawing's zone, which is not text) between them.
struct CwDoc {
    int version = 5;
    int kind = kCwText;
    bool windows = false;       // the print record's code the other way
    bool resaved = false;       // saved over another version's header
    std::vector<CwTextZone> zones;
    int others = 1;             // zones that are not text, after the first
};

// The tag and the 34 bytes of the description of a text zone numbered id
// in the place place, of chars characters in chunks chunks.
inline Bytes
cw_zone_description(int id, int place, std::uint32_t chars, unsigned chunks)
{
    Bytes d = "DSET" + be32(26);
    d += be16(0);                                 // 8: child records
    d += be32(0) + be32(0);                       // 10: the selection
    d += Bytes(1, static_cast<char>(place << 4)); // 18: place
    d += Bytes(1, '\0');
    d += Bytes(1, '\x01') + Bytes(1, '\0');       // 20: a text zone
    d += be16(static_cast<unsigned>(id));         // 22: its number
    d += be16(0) + be16(0);                       // 24: its owner
    d += be32(chars);                             // 28: characters
    return d + be16(chunks);                      // 32: chunks
}

// The four blocks after a text zone's description when it has no token.
inline Bytes
cw_empty_blocks()
{
    return be32(0) + be32(0) + be32(0) + be32(0);
}

// A text zone's description, the four blocks after it and its chunks of
// text.
inline Bytes
cw_text_zone(const CwTextZone &z, int version)
{
    Bytes text = z.text + Bytes(1, '\0');
    std::size_t step = z.chunk == 0 ? text.size() : z.chunk;
    std::vector<Bytes> chunks;
    for (std::size_t i = 0; i < text.size(); i += step)
        chunks.push_back(text.substr(i, step));
    Bytes d = cw_zone_description(
        z.id, z.place, static_cast<std::uint32_t>(z.text.size()),
        static_cast<unsigned>(chunks.size()));
    Bytes paragraphs = be32(0), fonts = be32(0), positions = be32(0);
    std::size_t tokensize = version >= 6 ? 36 : 32;
    Bytes tokens;
    Bytes fields;
    for (const CwToken &t : z.tokens) {
        Bytes one = be32(t.pos) + be16(static_cast<unsigned>(t.kind)) +
                    be16(0) + be16(static_cast<unsigned>(t.zone));
        tokens += pad(one, tokensize);
        if (t.kind == 3)
            fields += be32(4) + Bytes(1, '\x03') + "dat";
    }
    d += paragraphs + fonts + be32(static_cast<std::uint32_t>(tokens.size())) +
         tokens + fields + positions;
    for (const Bytes &c : chunks)
        d += be32(static_cast<std::uint32_t>(c.size())) + c;
    return d;
}

// A zone that is not text: a drawing's group.
inline Bytes
cw_other_zone(int id)
{
    Bytes d = "DSET" + be32(20) + be16(0) + Bytes(10, '\0');
    d += Bytes(1, '\0') + Bytes(1, '\0') + be16(static_cast<unsigned>(id));
    return d + Bytes(4, '\xEE');
}

// The header of the document: the version, BOBO, the version saved over,
// the kind, and a print record with its code, up to the first zone.
inline Bytes
cw_header(const CwDoc &doc)
{
    Bytes h = Bytes(1, static_cast<char>(doc.version)) + "\x07\xAD" +
              Bytes(1, '\0') + "BOBO";
    h += doc.resaved ? Bytes("\x05\x02\x99") + Bytes(1, '\0') : h.substr(0, 4);
    h = pad(h, cw_kind_at(doc.version) + 16);
    h[cw_kind_at(doc.version)] = static_cast<char>(doc.kind);
    h[cw_kind_at(doc.version) + 1] = static_cast<char>(doc.kind);
    return h + Bytes(40, '\0') + (doc.windows ? "!MOL" : "LOM!") +
           Bytes(60, '\0');
}

// The whole data fork.
inline Bytes
cw_file(const CwDoc &doc)
{
    Bytes b = cw_header(doc);
    for (std::size_t i = 0; i < doc.zones.size(); i++) {
        b += cw_text_zone(doc.zones[i], doc.version);
        if (i == 0)
            for (int k = 0; k < doc.others; k++)
                b += cw_other_zone(100 + k);
    }
    return b + "ETBL" + be32(8) + Bytes(8, '\0');
}

// A document of version v whose main text is text, in chunks of chunk.
inline Bytes
cw_text(const Bytes &text, int version = 5, std::size_t chunk = 0)
{
    CwDoc doc;
    doc.version = version;
    CwTextZone z;
    z.text = text;
    z.chunk = chunk;
    doc.zones.push_back(z);
    return cw_file(doc);
}

} // namespace fx

#endif
