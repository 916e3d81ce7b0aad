// Writes the fuzz target's seed corpus: the kinds of file that the test
// fixtures build, each with settings and answers in front (see harness.h),
// and any sample documents named on the command line. No module state.
//
//     tovrik_make_seeds fuzz/seeds examples/*
//
// or `cmake --build build --target seeds`, which empties fuzz/seeds first.
#include <cstdio>
#include <string>
#include <vector>

#include "collections/collections.h"
#include "containers/containers.h"
#include "fuzz/harness.h"
#include "tests/archive_builder.h"
#include "tests/builder.h"
#include "tests/volume_builder.h"
#include "tests/clarisworks_builder.h"
#include "tests/word_builder.h"

namespace
{

struct Seed {
    std::string name;
    std::string bytes;
};

std::vector<Seed> seeds;

void
add(const std::string &name, std::int16_t tab, std::int16_t width,
    std::int16_t pager, const std::string &answers, const fx::Bytes &file,
    bool u8 = false, bool all = false)
{
    seeds.push_back(
        {name, fz::MakeInput(tab, width, pager, answers, file, u8, all)});
}

// The same file under the default settings and under narrow paging.
void
both(const std::string &name, const fx::Bytes &file)
{
    add(name, 4, 78, 0, "", file);
    add(name + "-paged", 8, 10, 2, "\n\nq\n", file);
}

void
text_files()
{
    const fx::Bytes words = "Three four-letter words\rand a tab\there, "
                            "a long wordwithoutanyspaceinitatall and \xAA\xA9"
                            "\xD2quoted\xD3 \xC9\r\r\x0A\x7F\x01end";
    both("text", fx::macbinary("TEXT", words));
    both("teachtext", fx::macbinary("ttro",
                                    "Intro\r\xCA\r\r\rCaption\r"
                                    "ab\xCA\rcd\r\xCAx\xCA",
                                    "", "ttxt"));
    both("bare-text", "Hello\rWorld\xCA\r\r\rafter the picture");
    add("width-0", 4, 0, 0, "", words);
    add("width-negative", -1, -1, 3, "\n\nn\n", words);
    add("width-huge", 3, 32767, 0, "", words);
    add("width-254", 255, 254, 1, "", words);
    add("tab-0", 0, 20, 0, "", "a\tb\tc\td\r\t\t\t\t\t\t\t\tword\r");
    // 33 tabs of 1000 columns run past the widest line.
    add("tab-1000-widest", 1000, 32767, 0, "",
        fx::macbinary("TEXT", std::string(33, '\t') + "word\rnext\r"));
    // With -u: UTF-8 by columns, and 0xCA no break point but in TeachText.
    add("text-utf8", 4, 10, 0, "", fx::macbinary("TEXT", words), true);
    add("teachtext-utf8-paged", 8, 10, 2, "\n\nq\n",
        fx::macbinary("ttro", "Intro\r\xCA\r\r\xA0\xF0 \xCA\xCA\r"), true);
    add("width-huge-utf8", 0, 32767, 0, "",
        std::string(200, '\xA0') + "\t" + words, true);
    add("empty", 4, 78, 0, "", "");
    add("empty-data-fork", 4, 78, 0, "", fx::macbinary("TEXT", ""));
}

void
headers()
{
    both("ms-word", fx::macbinary("WDBN", "document"));
    both("unknown-type", fx::macbinary("APPL", "code"));
    add("control-type", 4, 78, 0, "",
        fx::macbinary_header("A\x1b"
                             "BC",
                             0));
    add("no-type", 4, 78, 0, "", fx::macbinary("", "bare after all"));
    add("damaged-84", 4, 78, 0, "", fx::Bytes(84, '\0'));
    add("damaged-86", 4, 78, 0, "",
        fx::put(fx::Bytes(86, '\0'), 65, "TEXT") + fx::bytes({0}));
    add("long-data-fork", 4, 78, 0, "",
        fx::macbinary_header("TEXT", 0xFFFFFF) + "short");
    add("header-cut", 4, 78, 0, "", fx::macbinary("TEXT", "x").substr(0, 70));
}

void
macwrite_documents()
{
    const std::string table = "etaoinshrdlucm ";
    const fx::Bytes rsrc =
        fx::resource_fork({{"STR ", 700, fx::pstring(table)},
                           {"STR ", 701, fx::pstring("other")}});
    const fx::Bytes doc = fx::macwrite(
        {fx::plain("Hi\r"), fx::picture(), fx::packed("The cat sat.\r"),
         fx::Paragraph{0, 0, "", 0}, fx::plain("Tab\there \xA5\r")});
    both("macwrite", fx::macwrite_file(doc));
    both("macwrite-bare", doc);
    both("macwrite-table",
         fx::macwrite_file(fx::macwrite({fx::packed("a B rsa\r", table),
                                         fx::plain("plain\r")}),
                           rsrc));
    // A table of Macintosh characters, which -u writes in UTF-8.
    const std::string accents = "\x8E\x8F\x88\xCA\xD2\xD3tnaoishrl";
    add("macwrite-utf8", 4, 20, 0, "",
        fx::macwrite_file(
            fx::macwrite(
                {fx::packed("\xD2tr\x8E\x8F\xCA\x88\xD3 tea\r", accents),
                 fx::plain("plain \x8E\r")}),
            fx::resource_fork({{"STR ", 700, fx::pstring(accents)}})),
        true);
    add("macwrite-rsa", 4, 78, 0, "",
        fx::macwrite_file(fx::macwrite({fx::packed("rsa\r")})));
    for (int version : {3, 5, 7, 0xFFFF})
        add("macwrite-version-" + std::to_string(version), 4, 78, 0, "",
            fx::macwrite_file(fx::macwrite({fx::plain("x\r")}, version)));
    add("macwrite-count-0", 4, 78, 0, "",
        fx::macwrite_file(
            fx::macwrite({fx::plain("first\r"), fx::plain("second\r")}, 6, 0)));
    add("macwrite-table-cut", 4, 78, 0, "", doc.substr(0, 290));
    add("macwrite-text-cut", 4, 78, 0, "",
        fx::macwrite_file(doc.substr(0, doc.size() - 3)));
    add("macwrite-negative-table", 4, 78, 0, "",
        fx::macwrite_file(fx::put(doc, 264, fx::be32(0xFFFFFF00u))));
    add("macwrite-far-text", 4, 78, 0, "",
        fx::macwrite_file(fx::put(doc, 272 + 8, fx::be32(0x08FFFFFFu))));
    add("macwrite-rsrc-cut", 4, 78, 0, "",
        fx::macwrite_file(doc).substr(0,
                                      128 + 128 * ((doc.size() + 127) / 128)) +
            rsrc.substr(0, 300));
    // The string 700 as the very last bytes of the file.
    fx::Bytes tail = fx::resource_fork({{"STR ", 700, fx::pstring(table)}});
    add("macwrite-table-at-end", 4, 78, 0, "",
        fx::macbinary_header("WORD", static_cast<std::uint32_t>(doc.size()),
                             static_cast<std::uint32_t>(tail.size()), "MACA") +
            fx::pad(doc, 128) + tail);
}

// Files larger than the stream's window of 64 KiB, so that the fuzzer
// starts from reads that cross windows and seeks between them.
void
large_files()
{
    fx::Bytes text;
    for (int i = 0; text.size() < 70000; i++)
        text += "Line " + std::to_string(i) +
                (i % 5 == 0 ? "\tcaf\x8e \xCA\r\r" : " of text.\r");
    add("text-across-windows", 4, 78, 0, "", text);
    // Three blocks of 24,000 characters: the table at the start, the last
    // blocks and the resource fork past the first window.
    const fx::Bytes block(24000, 'w');
    const std::string table = "etaoinshrdlucm ";
    add("macwrite-across-windows", 4, 78, 0, "",
        fx::macwrite_file(
            fx::macwrite({fx::plain(block + "\r"), fx::picture(),
                          fx::plain(block + "\r"), fx::plain(block + "\r"),
                          fx::packed("the last one\r", table)}),
            fx::resource_fork({{"STR ", 700, fx::pstring(table)}})));
}

// The other containers: BinHex, AppleSingle and AppleDouble, sound and
// damaged in the ways their readers check.
void
containers()
{
    const std::string table = "etaoinshrdlucm ";
    const fx::Bytes rsrc =
        fx::resource_fork({{"STR ", 700, fx::pstring(table)}});
    const fx::Bytes doc = fx::macwrite(
        {fx::packed("a B rsa\r", table), fx::picture(), fx::plain("x\r")});
    const fx::Bytes text = "Hello\r\xCA\r\rWorld\r" + std::string(20, 'z');

    both("binhex-macwrite", fx::binhex("WORD", doc, rsrc, "MACA"));
    both("binhex-teachtext", fx::binhex("ttro", text));
    add("binhex-crlf", 4, 78, 0, "",
        fx::hqx_file(fx::hqx_chars(fx::hqx_rle(fx::binhex_stream(
                         "TEXT", text + std::string(40, '\x90')))),
                     17, "\r\n", "Subject: a posting\r\n\r\n",
                     "(This file must be converted; you knew that "
                     "already.)"));
    add("binhex-no-type", 4, 78, 0, "", fx::binhex(std::string(4, '\0'), text));
    // No type, but a resource fork: the document's own table, or nothing
    // but that fork.
    add("binhex-no-type-table", 4, 78, 0, "",
        fx::binhex(std::string(4, '\0'), doc, rsrc));
    add("binhex-only-rsrc", 4, 78, 0, "", fx::binhex("????", "", rsrc));
    // A last group of one character after the last CRC: a stream that
    // ends a group of four characters, and one more.
    fx::Bytes lone = text;
    while (fx::hqx_rle(fx::binhex_stream("TEXT", lone)).size() % 3 != 0)
        lone += ".";
    add("binhex-lone-char", 4, 78, 0, "",
        fx::hqx_file(
            fx::hqx_chars(fx::hqx_rle(fx::binhex_stream("TEXT", lone))) + "!"));
    add("macbinary2-no-type", 4, 78, 0, "",
        fx::macbinary2(fx::MacInfo{"doc", std::string(4, '\0'), "????", 0, 0},
                       doc, rsrc));
    fx::Bytes hqx = fx::binhex("TEXT", text);
    add("binhex-cut", 4, 78, 0, "", hqx.substr(0, hqx.size() - 12));
    add("binhex-bad-crc", 4, 78, 0, "", fx::put(hqx, hqx.find(':') + 40, "!"));
    add("binhex-quoted", 4, 78, 0, "",
        fx::kHqxMarkerLine + "\nis what a BinHex file says first.\n");

    both("applesingle-macwrite", fx::applesingle("WORD", doc, rsrc, "MACA"));
    add("applesingle-text", 4, 78, 0, "", fx::applesingle("TEXT", text));
    add("applesingle-v1", 4, 78, 0, "",
        fx::apple_file(fx::kAppleSingle,
                       {{1, text}, {3, "name"}, {9, fx::finder_info("ttro")}},
                       0x00010000));
    fx::Bytes as = fx::applesingle("TEXT", text);
    add("applesingle-cut", 4, 78, 0, "", as.substr(0, as.size() - 1));
    add("applesingle-twice", 4, 78, 0, "",
        fx::apple_file(fx::kAppleSingle, {{1, text}, {1, text}}));
    add("appledouble", 4, 78, 0, "", fx::appledouble("WORD", rsrc, "MACA"));
}

// Disk images of each kind: HFS with folders, a catalog of several
// leaves and a fork in the extents overflow file; MFS with a fork in
// pieces; both bare, after a Disk Copy 4.2 header, in a partition map and
// wrapped; damaged and refused ones.
void
volumes()
{
    const fx::Bytes table =
        fx::resource_fork({{"STR ", 700, fx::pstring("ETAOINSHRDLU., ")}});
    const fx::Bytes memo =
        fx::macwrite({fx::plain("A memo\r"), fx::picture(),
                      fx::packed("TEA, SALT\r", "ETAOINSHRDLU., ")});
    fx::Bytes lines;
    for (int i = 0; i < 300; i++)
        lines += "line " + std::to_string(i) + "\r";
    fx::VolPlan h;
    h.name = "Disk \xaa";
    h.files = {
        {"Read Me", "ttro", "ttxt", "Read me.\r\xca\rDone.\r", ""},
        {"Docs:Caf\x8e \xa5 notes", "TEXT", "ttxt", lines, "", 5},
        {"Docs:Memo", "WORD", "MACA", memo, table, 2},
        {"Docs:Old:Word", "WDBN", "MSWD", "word", ""},
        {"App", "APPL", "ttxt", "", "code"},
        {"Docs:Old:Older:Note", "TEXT", "ttxt", "A note.\r", ""},
    };
    h.leafrecords = 3;
    h.spare = 2;
    const fx::BuiltVolume hv = fx::hfs_volume(h);
    fx::VolPlan m;
    m.name = "Write";
    m.files = {{"Sample Memo", "WORD", "MACA", memo, table, 3},
               {"Notes", "TEXT", "ttxt", lines, "", 2},
               {"MacWrite", "APPL", "MACA", "", "code"}};
    m.spare = 2;
    const fx::BuiltVolume mv = fx::mfs_volume(m);

    both("hfs", hv.bytes);
    add("hfs-utf8", 4, 40, 0, "", hv.bytes, true);
    add("hfs-paged-quit", 4, 78, 3, "\n\n\n\nq\n", hv.bytes);
    both("hfs-diskcopy", fx::diskcopy42(hv.bytes));
    both("mfs", mv.bytes);
    add("mfs-diskcopy-tags", 4, 78, 0, "",
        fx::diskcopy42(mv.bytes, "Disk", 120));
    add("partitioned", 4, 78, 0, "",
        fx::partitioned({{"Apple_HFS", "HFS", hv.bytes},
                         {"Apple_PRODOS", "ProDOS", "junk"},
                         {"Apple_MFS", "MFS", mv.bytes}}));
    add("image-macbinary", 4, 78, 0, "",
        fx::macbinary("dImg", fx::diskcopy42(mv.bytes), "", "dCpy"));
    add("image-binhex", 4, 78, 0, "", fx::binhex("dImg", hv.bytes, "", "dCpy"));
    // Damaged: cut in the catalog, leaves that loop, a map that loops.
    add("hfs-cut", 4, 78, 0, "", hv.bytes.substr(0, hv.catalog[2] + 100));
    add("hfs-leaves-loop", 4, 78, 0, "",
        fx::put(hv.bytes, hv.catalog[hv.leaves.back()],
                fx::be32(hv.leaves[0])));
    std::size_t entry = mv.entry.at("Notes");
    unsigned first = static_cast<unsigned char>(mv.bytes[entry + 0x16]) << 8 |
                     static_cast<unsigned char>(mv.bytes[entry + 0x17]);
    fx::Bytes loop = mv.bytes;
    // The first block's map entry pointing at itself.
    std::size_t at = 1024 + 64 + (first - 2) / 2 * 3;
    if ((first - 2) % 2 == 0) {
        loop[at] = static_cast<char>(first >> 4);
        loop[at + 1] =
            static_cast<char>((loop[at + 1] & 0x0F) | (first & 0x0F) << 4);
    } else {
        loop[at + 1] = static_cast<char>((loop[at + 1] & 0xF0) | first >> 8);
        loop[at + 2] = static_cast<char>(first & 0xFF);
    }
    add("mfs-chain-loops", 4, 78, 0, "", loop);
    // Images on images: an HFS volume and a Disk Copy MFS one as files of
    // an HFS volume, one of them without a type, beside its documents, and
    // a partitioned disk in a file of an MFS volume.
    fx::VolPlan outer;
    outer.name = "Outer";
    outer.files = {{"Inner HFS", "dImg", "dCpy", hv.bytes, ""},
                   {"Inner MFS", "????", "????", fx::diskcopy42(mv.bytes), ""},
                   {"Note", "TEXT", "ttxt", "After the images.\r", ""}};
    outer.leafrecords = 2;
    const fx::Bytes nested = fx::hfs_volume(outer).bytes;
    both("hfs-in-hfs", nested);
    add("hfs-in-hfs-utf8", 4, 40, 0, "", nested, true);
    fx::VolPlan flat;
    flat.name = "Flat";
    flat.files = {{"Disk", "APPL", "ttxt",
                   fx::partitioned({{"Apple_HFS", "In", nested}}), ""}};
    add("partitioned-in-mfs", 4, 78, 0, "", fx::mfs_volume(flat).bytes);
    fx::Bytes plus(4096, '\0');
    plus = fx::put(plus, 1024,
                   "H+" + fx::be16(4) + fx::Bytes(0x24, '\0') + fx::be32(4096));
    add("hfs-plus", 4, 78, 0, "", plus);

    // A file deeper than a path holds, and a folder that is its own
    // parent: those files are passed over, the walk goes on.
    fx::VolPlan d;
    d.name = "Deep";
    std::string folders;
    for (int i = 0; i <= kMaxDepth; i++)
        folders += "F:";
    d.files = {{"A:One", "TEXT", "ttxt", "One.\r", ""},
               {folders + "Too deep", "TEXT", "ttxt", "deep\r", ""},
               {"Later:Last", "TEXT", "ttxt", "Last.\r", ""}};
    const fx::BuiltVolume dv = fx::hfs_volume(d);
    add("hfs-too-deep", 4, 78, 0, "", dv.bytes);
    const fx::Bytes thread = fx::vb::catkey(dv.id.at("A"), "");
    add("hfs-folder-loop", 4, 78, 0, "",
        fx::put(dv.bytes, dv.bytes.find(thread) + thread.size() + 10,
                fx::be32(dv.id.at("A"))));
    // An image cut inside the data of its documents, as one whose reads
    // fail there is read as far as that.
    add("hfs-cut-in-forks", 4, 78, 0, "",
        hv.bytes.substr(0, hv.bytes.size() - 4096));
    // A fork whose second extent names its first one's blocks again.
    const fx::Bytes notes =
        fx::vb::catkey(hv.id.at("Docs"), "Caf\x8e \xa5 notes");
    const std::size_t nd = hv.bytes.find(notes) + notes.size();
    add("hfs-extents-twice", 4, 78, 0, "",
        fx::put(hv.bytes, nd + 0x4A + 4, hv.bytes.substr(nd + 0x4A, 2)));
    // Every entry of a partition map at the one volume.
    std::vector<fx::Partition> parts = {{"Apple_MFS", "MFS", mv.bytes}};
    parts.resize(40, {"Apple_MFS", "Again", fx::Bytes(512, '\0')});
    fx::Bytes same = fx::partitioned(parts);
    for (std::size_t i = 2; i <= parts.size(); i++)
        same = fx::put(same, 512 * (1 + i) + 8, same.substr(1024 + 8, 4));
    add("partitions-at-one-volume", 4, 78, 0, "", same);
    // A map of 2048-byte blocks; a Disk Copy image whose name is empty; a
    // raw UDIF image of an HFS Plus volume.
    add("partitioned-2048", 4, 78, 0, "",
        fx::partitioned(
            {{"Apple_HFS", "HFS", hv.bytes}, {"Apple_MFS", "MFS", mv.bytes}},
            2048));
    add("diskcopy-no-name", 4, 78, 0, "", fx::diskcopy42(mv.bytes, ""));
    fx::Bytes koly = fx::Bytes("koly") + fx::be32(4) + fx::be32(512);
    koly.resize(512, '\0');
    add("udif-raw-hfs-plus", 4, 78, 0, "", plus + koly);
}

// MS Word and MacWrite 1.0-2.2 documents, which -a decodes: every special
// character, plain and fast saved, hidden text and footnotes, every
// generation, and damage.
// ClarisWorks documents, which -a decodes: every special character,
// footnotes and fields, Windows text, other kinds, and damage.
void
claris_documents()
{
    fx::CwDoc doc;
    fx::CwTextZone main, note, head;
    main.tokens = {{1, 3, 0}, {7, 0, 5}, {9, 1, 12}};
    main.text = "Title\r\rA line\nbreak, a tab\there, a note\x02.\r"
                "\x03\rpage\x0B\x0C\x01\x04\x05\x06\x08\xCA\xD2q\xD3\r";
    main.chunk = 9;
    note.id = 5;
    note.place = 6;
    note.text = "\x07 The note.\r";
    head.id = 6;
    head.place = 2;
    head.text = "Header\r";
    doc.zones = {main, note, head};
    const fx::Bytes v5 = fx::cw_file(doc);
    doc.version = 6;
    const fx::Bytes v6 = fx::cw_file(doc);
    doc.version = 2;
    doc.windows = true;
    doc.zones[0].text += "caf\xE9 \x8A\xBD\xAD";
    const fx::Bytes windows = fx::cw_file(doc);
    doc.kind = fx::kCwSpreadsheet;
    const fx::Bytes sheet = fx::cw_file(doc);

    add("claris-5", 4, 78, 0, "", fx::macbinary("CWWP", v5, "", "BOBO"),
        false, true);
    add("claris-6-paged", 8, 10, 2, "\n\nq\n",
        fx::macbinary("CWWP", v6, "", "BOBO"), false, true);
    add("claris-bare", 4, 78, 0, "", v5, false, true);
    add("claris-windows-utf8", 4, 20, 0, "", windows, true, true);
    add("claris-windows", 4, 78, 0, "", windows, false, true);
    add("claris-sheet", 4, 78, 0, "", sheet, false, true);
    add("claris-without-a", 4, 78, 0, "",
        fx::macbinary("CWWP", v5, "", "BOBO"));
    add("claris-cut", 4, 78, 0, "", v6.substr(0, v6.size() / 2), false,
        true);
    doc.kind = fx::kCwText;
    doc.zones[0].tokens = {{7, 0, 5}, {8, 0, 5}};
    add("claris-note-loop", 4, 78, 0, "", fx::cw_file(doc), false, true);
}

void
word_documents()
{
    const fx::Bytes text = "Title\r\rA line\x0Bbreak, a tab\there, "
                           "a note\x05.\r\x01\rcell\x07two\x07\x07"
                           "page\x0C\x1E\x1F\x14\x02\x06\xCA\xD2q\xD3\r";
    const fx::Bytes notes = "\x05 The note.\r";
    const fx::Bytes headers = "Header \x02\r";
    fx::WordPlan plan;
    plan.main = text;
    plan.notes = notes;
    plan.headers = headers;
    plan.hidden = {{2, 4}, {20, 22}};
    const fx::Bytes plain = fx::word_file(plan).bytes;
    plan.fast = true;
    plan.cuts = {3, 10, 11, 40, 60};
    plan.modifiers = 2;
    const fx::WordFile fast = fx::word_file(plan);
    plan.version = 3;
    plan.runs_per_page = 2;
    const fx::Bytes word3 = fx::word_file(plan).bytes;

    add("word-plain", 4, 78, 0, "", fx::word_macbinary(plain), false, true);
    add("word-plain-paged", 8, 10, 2, "\n\nq\n", fx::word_macbinary(plain),
        false, true);
    add("word-fast", 4, 78, 0, "", fx::word_macbinary(fast.bytes), false, true);
    add("word-fast-utf8", 4, 20, 0, "", fx::word_macbinary(fast.bytes), true,
        true);
    add("word-3", 4, 78, 0, "", fx::word_macbinary(word3), false, true);
    add("word-4-applesingle", 4, 78, 0, "",
        fx::applesingle("WDBN", fx::word_fast(text, 7, 4), "", "MSWD"), false,
        true);
    add("word-bare", 4, 78, 0, "", plain, false, true);
    add("word-without-a", 4, 78, 0, "", fx::word_macbinary(plain));
    add("word-1", 4, 78, 0, "",
        fx::word_macbinary(fx::put(plain, 0, fx::bytes({0xFE, 0x32}))), false,
        true);
    add("word-header-cut", 4, 78, 0, "",
        fx::word_macbinary(plain.substr(0, 90)), false, true);
    add("word-table-cut", 4, 78, 0, "",
        fx::word_macbinary(fast.bytes.substr(0, fast.zone + 20)), false, true);
    add("word-piece-past-end", 4, 78, 0, "",
        fx::put(fast.bytes, fast.zone + 14 + 3 + 4 * 7 + 2,
                fx::be32(0x00FFFF00u)),
        false, true);
    fx::Bytes big;
    for (int i = 0; big.size() < 70000; i++)
        big += "Paragraph " + std::to_string(i) +
               (i % 7 == 0 ? "\x05\x07x\x07\x07\r" : " of Word text.\r");
    add("word-across-windows", 4, 78, 0, "",
        fx::word_macbinary(fx::word_fast(big, 9000, 5, "\x05N\r")), false,
        true);

    const fx::Bytes mw3 = fx::macwrite3(
        {fx::mw3_ruler(), fx::mw3_text("Memo\r"), fx::Mw3Paragraph{2, ""},
         fx::mw3_text("Tab\there \xA5\r"), fx::mw3_text("no CR")},
        {fx::mw3_text("Header\r")}, {fx::mw3_text("Footer\r")});
    add("macwrite3", 4, 78, 0, "", fx::macwrite_file(mw3), false, true);
    add("macwrite3-bare-paged", 8, 10, 1, "\n\nq\n", mw3, false, true);
    add("macwrite3-cut", 4, 78, 0, "", mw3.substr(0, mw3.size() - 30), false,
        true);
    add("macwrite3-negative-size", 4, 78, 0, "",
        fx::macwrite_file(fx::put(mw3, 242 + 8 * 7 + 2, fx::be16(0xFFF0))),
        false, true);

    // Files without a type under -a: text whose 0xCA bytes stand alone or
    // in words, with CR and LF line ends; a MacWrite 1.0 data fork that
    // passes the zero tests of MacBinary; a MacBinary header whose name
    // length cannot be.
    const fx::Bytes alone = "Intro\xCA words\r\xCA\r\r  \xCA \xCA\r"
                            "a\xCA"
                            "b\r\xCA";
    add("alone-text", 4, 78, 0, "", alone, false, true);
    fx::Bytes lf = alone;
    for (char &c : lf)
        c = c == '\r' ? '\n' : c;
    add("alone-text-lf-paged", 4, 10, 1, "\n\n\nq\n", lf, false, true);
    fx::Bytes memo = fx::put(fx::put(mw3, 65, "PR\x01\x02"), 83,
                             fx::bytes({0, 1, 0xE0, 0, 2, 0xD0, 0, 0}));
    add("alone-memo", 4, 78, 0, "", memo, false, true);
    add("alone-macbinary-no-name", 4, 78, 0, "",
        fx::put(fx::macbinary("TEXT", "text\r"), 1, fx::bytes({0})), false,
        true);

    // The same on disk images, under -a: Word documents (one damaged), a
    // MacWrite 1.0 document, and files without a type, of each kind.
    fx::VolPlan v;
    v.name = "Words";
    v.files = {
        {"Cut", "WDBN", "MSWD", fast.bytes.substr(0, fast.zone + 20), ""},
        {"Fast", "WDBN", "MSWD", fast.bytes, "", 3},
        {"Memo", "WORD", "MACA", mw3, ""},
        {"Notes", "????", "????", alone, ""},
        {"Untyped", "????", "????", word3, "", 2},
        {"Word 6", "W6BN", "MSWD", fx::bytes({0xD0, 0xCF, 0x11, 0xE0}), ""}};
    add("hfs-words", 4, 78, 0, "", fx::hfs_volume(v).bytes, false, true);
    // A MacWrite 1.0 header with no text block: text bare, passed over on
    // a volume.
    const fx::Bytes header = fx::macwrite3({}) + "Text after it\r";
    add("alone-macwrite3-header", 4, 78, 0, "", header, false, true);
    fx::VolPlan hv;
    hv.name = "Headers";
    hv.files = {{"Header", "????", "????", header, ""},
                {"Ruler", "????", "????", fx::macwrite3({fx::mw3_ruler()}), ""},
                {"Memo", "????", "????", mw3, ""}};
    add("hfs-macwrite3-headers", 4, 78, 0, "", fx::hfs_volume(hv).bytes, false,
        true);
    add("mfs-words-paged", 4, 40, 4, "\n\n\n\nq\n",
        fx::diskcopy42(fx::mfs_volume(v).bytes), false, true);
}

// Archives of each kind and method: classic StuffIt, StuffIt 5 and
// Compact Pro with folders, resource forks and Macintosh names, bare and
// wrapped; an image in an archive and an archive on an image; damaged
// and refused ones.
void
archives()
{
    fx::Bytes lines;
    for (int i = 0; i < 200; i++)
        lines += "line " + std::to_string(i) + " of the letter\r";
    auto tree = [&](bool cpt, int method) {
        arch::Member app = arch::Make("App", cpt, method, "code", lines);
        app.type = "APPL";
        return std::vector<arch::Member>{
            arch::Make("Letter", cpt, method, lines),
            app,
            arch::Folder("Docs \xa5",
                         {arch::Make("Caf\x8e", cpt, method, "Notes.\r", "r"),
                          arch::Folder("Old", {arch::Make("Note", cpt, method,
                                                          "Old note.\r")})}),
        };
    };
    for (int method : {0, 1, 2, 3, 5, 13, 15}) {
        std::string m = std::to_string(method);
        add("sit-" + m, 4, 78, 0, "", arch::StuffIt(tree(false, method)));
        add("sit5-" + m, 4, 78, 0, "", arch::StuffIt5(tree(false, method)));
    }
    add("cpt-rle", 4, 78, 0, "", arch::CompactPro(tree(true, kCptRle)));
    add("cpt-lzh", 4, 78, 0, "", arch::CompactPro(tree(true, kCptLzh)));
    fx::Bytes sit = arch::StuffIt(tree(false, 13));
    add("sit-paged", 8, 10, 2, "\n\nq\n", sit);
    add("sit-binhex", 4, 78, 0, "", fx::binhex("SIT!", sit, "", "SIT!"));
    add("sea-macbinary", 4, 78, 0, "",
        fx::macbinary("APPL", sit, "code", "aust"));
    add("sit-cut", 4, 78, 0, "", sit.substr(0, sit.size() / 2));
    fx::Bytes crc = sit;
    crc[200] ^= 1;
    add("sit-bad-crc", 4, 78, 0, "", crc);
    add("sit-typed-junk", 4, 78, 0, "",
        fx::macbinary("SITD", "no archive", "", "SIT!"));
    add("sitx", 4, 78, 0, "", fx::Bytes("StuffIt!", 8) + fx::Bytes(64, 'x'));
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = {{"Read Me", "TEXT", "ttxt", lines, ""}};
    arch::Member disk = arch::Make("Disk.image", false, 13,
                                   fx::diskcopy42(fx::hfs_volume(plan).bytes));
    disk.type = "dImg";
    add("image-in-sit", 4, 78, 0, "", arch::StuffIt({disk}));
    plan.files = {{"Goodies.sit", "SIT!", "SIT!", sit, ""}};
    add("sit-on-image", 4, 78, 0, "", fx::hfs_volume(plan).bytes);
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s dir [sample...]\n", argv[0]);
        return 2;
    }
    text_files();
    headers();
    macwrite_documents();
    large_files();
    containers();
    volumes();
    word_documents();
    claris_documents();
    archives();
    for (int i = 2; i < argc; i++) {
        FILE *f = std::fopen(argv[i], "rb");
        if (f == nullptr) {
            std::perror(argv[i]);
            return 1;
        }
        fx::Bytes b;
        int c;
        while ((c = std::getc(f)) != EOF)
            b += static_cast<char>(c);
        std::fclose(f);
        std::string base = argv[i];
        base = base.substr(base.find_last_of('/') + 1);
        both("sample-" + base, b);
    }
    for (const Seed &s : seeds) {
        std::string path = std::string(argv[1]) + "/" + s.name;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr ||
            std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) !=
                s.bytes.size() ||
            std::fclose(f) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds in %s\n", seeds.size(), argv[1]);
    return 0;
}
