// End-to-end: disk images named on the command line. Each document on a
// volume prints what it prints as a file of its own, after a heading with
// its path on the image; paths inside images name one file or a folder;
// names from a volume show as tovrik shows Macintosh characters; damage
// and refusals give their messages and statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "collections/collections.h"
#include "containers/containers.h"
#include "tests/builder.h"
#include "tests/expect.h"
#include "tests/clarisworks_builder.h"
#include "tests/run.h"
#include "tests/volume_builder.h"
#include "tests/word_builder.h"

namespace
{

std::string
H(const std::string &name)
{
    return "\n\nfile: " + name + "\n";
}

std::string
Between(const std::string &name)
{
    return "...end of file '" + name + "'...hit return, q to cancel...";
}

const fx::Bytes kMemo = fx::macwrite(
    {fx::plain("Memo\r"), fx::picture(), fx::packed("compressed text\r")});
const fx::Bytes kTable =
    fx::resource_fork({{"STR ", 700, fx::pstring("ETAOINSHRDLU., ")}});

// The documents of the volumes below, and of other kinds of file.
const fx::VolFile kReadMe{"Read Me", "ttro", "ttxt", "Read me.\r\xca\rDone.\r",
                          ""};
const fx::VolFile kLetter{"Docs:Letter", "TEXT", "ttxt", "Dear Sir,\rYours.\r",
                          "its resource fork"};
const fx::VolFile kMemoFile{"Docs:Memo", "WORD", "MACA", kMemo, kTable, 3};
const fx::VolFile kWord{"Docs:Old:Word", "WDBN", "MSWD", "word", ""};
const fx::VolFile kNotes{"Docs:Caf\x8e \xa5 notes", "TEXT", "ttxt", "Notes.\r",
                         ""};
const fx::VolFile kApp{"App", "APPL", "ttxt", "", std::string(1000, 'a')};

fx::VolPlan
Sample()
{
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = {kReadMe, kLetter, kMemoFile, kWord, kNotes, kApp};
    return plan;
}

// What one document prints as a MacBinary file of its own, with the name
// in its messages made name: a MacBinary II file for one without a type,
// whose header only its CRC makes MacBinary.
fx::Run
Alone(const fx::VolFile &f, const std::string &name,
      const std::vector<std::string> &opts = {})
{
    fx::Scratch dir;
    fx::Run r = fx::tovrik_on(
        dir,
        f.type == "????"
            ? fx::macbinary2({"f", f.type, f.creator, 0, 0}, f.data, f.rsrc)
            : fx::macbinary(f.type, f.data, f.rsrc, f.creator),
        opts);
    for (std::size_t at = 0; (at = r.err.find("f: ", at)) != std::string::npos;
         at += name.size()) {
        if (at == 0 || r.err[at - 1] == '\n')
            r.err.replace(at, 1, name);
        else
            at++;
    }
    return r;
}

// Run tovrik in a folder that holds the file disk.img with these bytes.
fx::Run
OnImage(const fx::Bytes &image, const std::vector<std::string> &args,
        const std::string &input = "")
{
    fx::Scratch dir;
    dir.file("disk.img", image);
    dir.file("notes.txt", "Plain notes.\r");
    return fx::tovrik(args, input, dir.path());
}

// The documents of Sample(), in catalog order, with their names on the image.
struct Shown {
    const fx::VolFile *file;
    std::string name;
};
const std::vector<Shown> kShown = {
    {&kReadMe, "disk.img:Disk:Read Me"},
    {&kNotes, "disk.img:Disk:Docs:Cafe * notes"},
    {&kLetter, "disk.img:Disk:Docs:Letter"},
    {&kMemoFile, "disk.img:Disk:Docs:Memo"},
    {&kWord, "disk.img:Disk:Docs:Old:Word"},
};

TEST(Image, EachDocumentAsIfNamedWithItsHeading)
{
    const fx::Bytes hfs = fx::hfs_volume(Sample()).bytes;
    std::string out, err;
    for (const Shown &s : kShown) {
        fx::Run alone = Alone(*s.file, s.name);
        out += H(s.name) + alone.out;
        err += alone.err;
    }
    ASSERT_NE(err.find("disk.img:Disk:Docs:Old:Word: cannot tovrik MS Word"),
              std::string::npos);
    struct {
        const char *what;
        fx::Bytes bytes;
    } forms[] = {
        {"bare", hfs},
        {"Disk Copy 4.2", fx::diskcopy42(hfs)},
        {"partitioned", fx::partitioned({{"Apple_HFS", "Disk", hfs}})},
        {"MacBinary", fx::macbinary("dImg", fx::diskcopy42(hfs), "", "dCpy")},
        {"BinHex", fx::binhex("dImg", hfs, "", "dCpy")},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.what);
        fx::Run r = OnImage(f.bytes, {"disk.img"});
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 2); // the MS Word document's
    }
}

TEST(Image, MfsVolume)
{
    fx::VolPlan plan;
    plan.name = "Write";
    plan.files = {{"Sample Memo", "WORD", "MACA", kMemo, kTable, 4},
                  {"MacWrite", "APPL", "MACA", "", std::string(3000, 'c')},
                  {"Notes", "TEXT", "ttxt", "Some notes.\r", ""}};
    fx::Run r =
        OnImage(fx::diskcopy42(fx::mfs_volume(plan).bytes), {"disk.img"});
    EXPECT_EQ(r.out, H("disk.img:Write:Sample Memo") +
                         Alone(plan.files[0], "").out +
                         H("disk.img:Write:Notes") + "Some notes.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Paging: the prompt between documents names the one before; "q" there
// ends the run with status 1, as between files.
TEST(Image, PromptBetweenDocuments)
{
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = {{"A", "TEXT", "ttxt", "alpha\r", ""},
                  {"B", "TEXT", "ttxt", "beta\r", ""},
                  {"C", "TEXT", "ttxt", "gamma\r", ""}};
    const fx::Bytes hfs = fx::hfs_volume(plan).bytes;
    fx::Run r = OnImage(hfs, {"-p", "disk.img"}, "\nq\n");
    EXPECT_EQ(r.out, H("disk.img:Disk:A") + "alpha\n" +
                         Between("disk.img:Disk:A") + H("disk.img:Disk:B") +
                         "beta\n" + Between("disk.img:Disk:B"));
    EXPECT_EQ(r.status, 1);
    // Among other files: a prompt between every two items, the one after
    // the image naming its last document.
    r = OnImage(hfs, {"-p", "notes.txt", "disk.img", "notes.txt"});
    EXPECT_EQ(r.out, H("notes.txt") + "Plain notes.\n" + Between("notes.txt") +
                         H("disk.img:Disk:A") + "alpha\n" +
                         Between("disk.img:Disk:A") + H("disk.img:Disk:B") +
                         "beta\n" + Between("disk.img:Disk:B") +
                         H("disk.img:Disk:C") + "gamma\n" +
                         Between("disk.img:Disk:C") + H("notes.txt") +
                         "Plain notes.\n");
    EXPECT_EQ(r.status, 0);
}

// Paths inside an image: a file alone, whatever its type, or the
// documents in a folder and below it; letter case ignored, Macintosh
// characters spelt in Mac Roman, UTF-8 or their look-alikes.
TEST(Image, Paths)
{
    const fx::Bytes hfs = fx::hfs_volume(Sample()).bytes;
    const std::string letter = Alone(kLetter, "").out;
    const std::string notes = "Notes.\n";
    struct {
        const char *what;
        std::vector<std::string> args;
        std::string out, err;
        int status;
        bool posix = false; // Windows passes arguments in its code page
    } cases[] = {
        // clang-format off
        {"a file", {"disk.img:Disk:Docs:Letter"}, letter, "", 0},
        {"letter case ignored", {"disk.img:disk:DOCS:letter"}, letter, "", 0},
        {"a name in Mac Roman", {"disk.img:Disk:Docs:Caf\x8e \xa5 notes"}, notes, "", 0, true},
        {"a name in UTF-8", {"disk.img:Disk:Docs:CAF\xc3\x89 \xe2\x80\xa2 NOTES"}, notes, "", 0, true},
        {"a name in look-alikes", {"disk.img:Disk:Docs:Cafe * Notes"}, notes, "", 0},
        {"a name in decomposed UTF-8", {"disk.img:Disk:Docs:Cafe\xcc\x81 \xe2\x80\xa2 notes"}, notes, "", 0, true},
        {"decomposed, in capitals", {"disk.img:Disk:Docs:CAFE\xcc\x81 \xe2\x80\xa2 NOTES"}, notes, "", 0, true},
        {"a mark Mac Roman has no letter with", {"disk.img:Disk:Docs:Cafe\xcc\x84 \xe2\x80\xa2 notes"}, "", "disk.img:Disk:Docs:Cafe?? ??? notes: no such file on the volume.\n", 1, true},
        {"invalid UTF-8 after a name", {"disk.img:Disk:Docs:Letter\xff"}, "", "disk.img:Disk:Docs:Letter?: no such file on the volume.\n", 1, true},
        {"UTF-8 cut short after a name", {"disk.img:Disk:Docs:Letter\xc3"}, "", "disk.img:Disk:Docs:Letter?: no such file on the volume.\n", 1, true},
        {"a file of a type not shown", {"disk.img:Disk:App"}, "", "disk.img:Disk:App: unrecognized file type (APPL)\n", 2},
        {"a folder", {"disk.img:Disk:Docs:Old"}, H("disk.img:Disk:Docs:Old:Word"), "disk.img:Disk:Docs:Old:Word: cannot tovrik MS Word documents (yet).\n", 2},
        {"a folder with a colon after it", {"disk.img:Disk:Docs:Old:"}, H("disk.img:Disk:Docs:Old:Word"), "disk.img:Disk:Docs:Old:Word: cannot tovrik MS Word documents (yet).\n", 2},
        {"several arguments", {"disk.img:Disk:Read Me", "disk.img:Disk:Docs:Letter"}, H("disk.img:Disk:Read Me") + "Read me.\n### picture omitted!\nDone.\n" + H("disk.img:Disk:Docs:Letter") + letter, "", 0},
        {"not there", {"disk.img:Disk:Docs:Nothing"}, "", "disk.img:Disk:Docs:Nothing: no such file on the volume.\n", 1},
        {"a name that goes on past a file", {"disk.img:Disk:Read Me:More"}, "", "disk.img:Disk:Read Me:More: no such file on the volume.\n", 1},
        {"another volume", {"disk.img:Other:Read Me"}, "", "disk.img:Other:Read Me: no such file on the volume.\n", 1},
        {"a file that is no image", {"notes.txt:Disk:Read Me"}, "", "notes.txt:Disk:Read Me: could not open for reading.\n", 1},
        {"no file at all", {"nothing:Disk"}, "", "nothing:Disk: could not open for reading.\n", 1},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.posix && fx::under_wine())
            continue;
        fx::Run r = OnImage(hfs, c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// The volume's name is forgiving where that is safe: blanks at its end
// need not be typed, and on an image of one volume it may be left out,
// unless the path's first name is the volume's (a folder of the volume's
// name is then reached through it alone); a partitioned disk keeps its
// volumes' names.
TEST(Image, ForgivingVolumeNames)
{
    fx::VolPlan plan;
    plan.name = "Write ";
    plan.files = {{"Sample Memo", "TEXT", "ttxt", "The memo.\r", ""},
                  {"Write:Inner", "TEXT", "ttxt", "Inside.\r", ""}};
    const fx::Bytes hfs = fx::hfs_volume(plan).bytes;
    const fx::Bytes parts = fx::partitioned({{"Apple_HFS", "One", hfs}});
    struct {
        const char *what;
        fx::Bytes image;
        std::string path, out;
        int status;
    } cases[] = {
        // clang-format off
        {"the name as it is", hfs, "disk.img:Write :Sample Memo", "The memo.\n", 0},
        {"its blank left out", hfs, "disk.img:write:Sample Memo", "The memo.\n", 0},
        {"the volume left out", hfs, "disk.img:Sample Memo", "The memo.\n", 0},
        {"a folder of the volume's name", hfs, "disk.img:Write:Inner", "", 1},
        {"through the volume", hfs, "disk.img:Write:Write:Inner", "Inside.\n", 0},
        {"partitioned, the blank left out", parts, "disk.img:Write:Sample Memo", "The memo.\n", 0},
        {"partitioned, the volume left out", parts, "disk.img:Sample Memo", "", 1},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Run r = OnImage(c.image, {c.path});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.status == 0 ? "" : c.path + ": no such file on the volume.\n");
        EXPECT_EQ(r.status, c.status);
    }
}

// A disk whose two volumes have the same name and a file at the same path:
// the path names the first volume's file alone; a folder of both, the
// documents of both.
TEST(Image, TwoVolumesShareAPath)
{
    fx::VolPlan first, second;
    first.name = second.name = "Disk";
    first.files = {{"Read Me", "TEXT", "ttxt", "The first.\r", ""}};
    second.files = {{"Read Me", "TEXT", "ttxt", "The second.\r", ""}};
    const fx::Bytes disk =
        fx::partitioned({{"Apple_HFS", "One", fx::hfs_volume(first).bytes},
                         {"Apple_HFS", "Two", fx::hfs_volume(second).bytes}});
    fx::Run r = OnImage(disk, {"disk.img:Disk:Read Me"});
    EXPECT_EQ(r.out, "The first.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = OnImage(disk, {"-l", "disk.img:Disk:Read Me"});
    EXPECT_EQ(r.out, "TEXT ttxt       11        0 disk.img:Disk:Read Me\n");
    r = OnImage(disk, {"disk.img:Disk"});
    EXPECT_EQ(r.out, H("disk.img:Disk:Read Me") + "The first.\n" +
                         H("disk.img:Disk:Read Me") + "The second.\n");
}

// A file whose name holds a colon is that file, even when the part before
// the colon is a disk image.
TEST(Image, AFileThatIsThereIsNoPath)
{
    fx::Scratch dir;
    dir.file("disk.img", fx::hfs_volume(Sample()).bytes);
    dir.file("disk.img:Disk:Read Me", "Just a file.\r");
    fx::Run r = fx::tovrik({"disk.img:Disk:Read Me"}, "", dir.path());
    EXPECT_EQ(r.out, "Just a file.\n");
    EXPECT_EQ(r.status, 0);
}

// Names from a volume: look-alikes, or UTF-8 with -u; a control character
// as "?". The image's own name keeps the rules for names of files.
TEST(Image, NamesFromAVolume)
{
    fx::VolPlan plan;
    plan.name = "Disk\xaa";
    plan.files = {{"Caf\x8e \xa5 notes", "TEXT", "ttxt", "x\r", ""},
                  {"Bell\x07", "TEXT", "ttxt", "y\r", ""}};
    fx::Scratch dir;
    dir.file("caf\xc3\xa9.img", fx::hfs_volume(plan).bytes);
    fx::Run r = fx::tovrik({"caf\xc3\xa9.img"}, "", dir.path());
    EXPECT_EQ(r.out, H("caf??.img:Disk(tm):Bell?") + "y\n" +
                         H("caf??.img:Disk(tm):Cafe * notes") + "x\n");
    r = fx::tovrik({"-u", "caf\xc3\xa9.img"}, "", dir.path());
    EXPECT_EQ(r.out, H("caf\xc3\xa9.img:Disk\xe2\x84\xa2:Bell?") + "y\n" +
                         H("caf\xc3\xa9.img:Disk\xe2\x84\xa2:Caf\xc3\xa9 "
                           "\xe2\x80\xa2 notes") +
                         "x\n");
    // Messages about such a file, with -u too.
    plan.files = {{"Caf\x8e", "PICT", "ttxt", "x", ""}};
    dir.file("pict.img", fx::hfs_volume(plan).bytes);
    r = fx::tovrik({"-u", "pict.img:Disk\xe2\x84\xa2:Caf\xc3\xa9"}, "",
                   dir.path());
    EXPECT_EQ(r.err, "pict.img:Disk\xe2\x84\xa2:Caf\xc3\xa9: unrecognized file "
                     "type (PICT)\n");
    r = fx::tovrik({"pict.img:Disk(tm):Cafe"}, "", dir.path());
    EXPECT_EQ(r.err, "pict.img:Disk(tm):Cafe: unrecognized file type (PICT)\n");
}

TEST(Image, WhatIsSaidOfAnImage)
{
    fx::VolPlan apps;
    apps.name = "Apps";
    apps.files = {kApp};
    fx::BuiltVolume v = fx::hfs_volume(Sample());
    fx::Bytes cut = v.bytes.substr(0, v.catalog[1]);
    fx::Bytes damaged = fx::put(v.bytes, v.catalog[0] + 0x20, fx::be16(1024));
    // The data fork of the first document outside the volume.
    std::size_t readme = v.bytes.find(fx::vb::catkey(2, "Read Me")) +
                         fx::vb::catkey(2, "Read Me").size();
    fx::Bytes fork = fx::put(v.bytes, readme + 0x4A, fx::be16(0xFFF0));
    fx::Bytes plus(8192, '\0');
    plus = fx::put(plus, 1024,
                   "H+" + fx::be16(4) + fx::Bytes(0x24, '\0') + fx::be32(4096));
    fx::Bytes koly = fx::Bytes("koly") + fx::be32(4) + fx::be32(512);
    koly.resize(512, '\0');
    struct {
        const char *what;
        fx::Bytes bytes;
        std::string err;
        int status;
    } cases[] = {
        // clang-format off
        {"no documents", fx::hfs_volume(apps).bytes, "disk.img: no documents on this volume.\n", 0},
        {"cut short in its catalog", cut, "disk.img: damaged HFS volume (cut short).\n", 2},
        {"a damaged header node", damaged, "disk.img: damaged HFS volume (bad header node).\n", 2},
        {"HFS Plus", plus, "disk.img: HFS Plus volumes are not read (yet).\n", 2},
        {"UDIF", fx::Bytes(4096, 'x') + koly, "disk.img: UDIF volumes are not read (yet).\n", 2},
        {"NDIF", fx::macbinary("rohd", fx::Bytes(4096, 'x'), "", "ddsk"), "disk.img: NDIF volumes are not read (yet).\n", 2},
        {"raw UDIF of HFS Plus", plus + koly, "disk.img: UDIF volumes are not read (yet).\n", 2},
        {"HFS Plus in a map of 2048-byte blocks", fx::partitioned({{"Apple_HFS", "Plus", plus}}, 2048), "disk.img: HFS Plus volumes are not read (yet).\n", 2},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Run r = OnImage(c.bytes, {"disk.img"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        // Among other files, with a heading of its own.
        r = OnImage(c.bytes, {"disk.img", "notes.txt"});
        EXPECT_EQ(r.out, H("disk.img") + H("notes.txt") + "Plain notes.\n");
        EXPECT_EQ(r.err,
                  c.err + "notes.txt: macwrite format too new (20588)\n");
    }
    // A damaged fork: that document is not shown, every other one is.
    fx::Run r = OnImage(fork, {"disk.img"});
    EXPECT_EQ(
        r.out.substr(0, H(kShown[0].name).size() + H(kShown[1].name).size()),
        H(kShown[0].name) + H(kShown[1].name));
    EXPECT_EQ(r.err.substr(0, 40), "disk.img:Disk:Read Me: damaged fork.\ndis");
    EXPECT_EQ(r.status, 2);
}

// A file whose path cannot be made is said to be so, under its name with
// an ellipsis for its folders, wherever it would have been shown; the
// walk goes on, and a later file is found by its path.
TEST(Image, PathThatCannotBeMade)
{
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = {{"A:One", "TEXT", "ttxt", "One.\r", ""},
                  {"A:B:Two", "APPL", "ttxt", "", ""},
                  {"Later:Last", "TEXT", "ttxt", "Last.\r", ""}};
    std::string deep;
    for (int i = 0; i <= kMaxDepth; i++)
        deep += "F:";
    plan.files.push_back({deep + "Deep", "TEXT", "ttxt", "Deep.\r", ""});
    fx::BuiltVolume v = fx::hfs_volume(plan);
    const std::uint32_t b = v.id.at("A:B");
    // A:B's thread names the folder itself as its parent.
    const fx::Bytes thread = fx::vb::catkey(b, "");
    fx::Bytes image = fx::put(
        v.bytes, v.bytes.find(thread) + thread.size() + 10, fx::be32(b));
    const std::string loop = "disk.img:Disk:...:Two: folders in a loop.\n";
    const std::string tooDeep =
        "disk.img:Disk:...:Deep: folders nested too deep.\n";
    fx::Run r = OnImage(image, {"disk.img"});
    EXPECT_EQ(r.out, H("disk.img:Disk:A:One") + "One.\n" +
                         H("disk.img:Disk:Later:Last") + "Last.\n");
    EXPECT_EQ(r.err, loop + tooDeep);
    EXPECT_EQ(r.status, 2);
    r = OnImage(image, {"-u", "disk.img"});
    EXPECT_EQ(r.err,
              "disk.img:Disk:\xe2\x80\xa6:Two: folders in a loop.\n"
              "disk.img:Disk:\xe2\x80\xa6:Deep: folders nested too deep.\n");
    r = OnImage(image, {"disk.img:Disk:Later:Last"});
    EXPECT_EQ(r.out, "Last.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = OnImage(image, {"disk.img:Disk:A"});
    EXPECT_EQ(r.out, H("disk.img:Disk:A:One") + "One.\n");
    EXPECT_EQ(r.err, "");
    r = OnImage(image, {"-l", "disk.img"});
    EXPECT_EQ(r.err, loop + tooDeep);
    EXPECT_NE(r.out.find("disk.img:Disk:Later:Last"), std::string::npos);
    EXPECT_EQ(r.status, 2);
}

// A name from a volume, shown in UTF-8 under -u as it is, is the volume's
// alone: the file named after the image, whose name is not UTF-8, shows
// its byte as "?" again.
TEST(Image, UtfNamesEndWithTheImage)
{
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = {{"Caf\x8e", "TEXT", "ttxt", "x\r", ""}};
    fx::Scratch dir;
    dir.file("disk.img", fx::hfs_volume(plan).bytes);
    dir.file("caf\xe9.txt", fx::macbinary("TEXT", "y\r"));
    fx::Run r =
        fx::tovrik({"-u", "-p", "disk.img", "caf\xe9.txt"}, "", dir.path());
    EXPECT_EQ(r.out, H("disk.img:Disk:Caf\xc3\xa9") + "x\n" +
                         Between("disk.img:Disk:Caf\xc3\xa9") + H("caf?.txt") +
                         "y\n");
    // Nor does a message about the image after its last document.
    fx::BuiltVolume v = fx::hfs_volume(plan);
    dir.file("caf\xe9.img", fx::put(v.bytes, v.catalog[v.leaves.back()],
                                    fx::be32(v.leaves[0])));
    r = fx::tovrik({"-u", "caf\xe9.img"}, "", dir.path());
    EXPECT_EQ(r.err, "caf?.img: damaged HFS volume (B-tree links loop).\n");
}

// A read of the image that fails: what looks damaged is not called so,
// and the read error is said once, for the image. Once a read has failed,
// the walk ends: no later document is shown, nor its heading.
TEST(Image, ReadErrorInTheImage)
{
    fx::BuiltVolume v = fx::hfs_volume(Sample());
    fx::Scratch dir;
    dir.file("disk.img", v.bytes);
    const std::string eio = "disk.img: read error: Input/output error\n";
    struct {
        const char *what;
        std::size_t at; // the first byte that cannot be read
        std::string out, err;
    } cases[] = {
        {"in the first leaf", v.catalog[v.leaves[0]] + 100, "", eio},
        // The stream reads ahead past the first leaf into the second.
        {"in the second leaf", v.catalog[v.leaves[1]] + 100, "", eio},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Run r = fx::shell(fx::failing_reads(dir.path() + "/disk.img",
                                                static_cast<long long>(c.at)) +
                                  "\"$0\" disk.img",
                              {}, "", dir.path());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2);
    }
    // From a pipe that fails inside the first document's data fork: its
    // fork cannot be read to its end, which is the failed read's doing and
    // no damaged fork.
    const std::size_t readme = v.bytes.find("Read me.\r");
    ASSERT_NE(readme, std::string::npos);
    fx::Run r = fx::shell("cat disk.img | " +
                              fx::failing_reads("/dev/stdin",
                                                static_cast<long long>(readme)) +
                              "\"$0\" /dev/stdin",
                          {}, "", dir.path());
    EXPECT_EQ(r.err, "/dev/stdin: read error: Input/output error\n");
    EXPECT_EQ(r.status, 2);
}

// A read that fails in the middle of an image, past the reads ahead of
// the first document: in the data of a large document, at a seek to the
// data of the next, and on a pipe whose copy fills its folder. The
// documents before are shown; the one being read is shown as far as its
// bytes came, as a file of its own would be; no later one is shown, or
// said to be damaged or cut short, and the failure is said once.
TEST(Image, ReadErrorInTheMiddleOfAnImage)
{
    // Walked in this order, and laid out in it, or with the second
    // document's data after the big one's.
    const std::vector<fx::VolFile> files = {
        {"A First", "TEXT", "ttxt", "First.\r", ""},
        {"B Second", "TEXT", "ttxt", "Second.\r", ""},
        {"C Big", "TEXT", "ttxt", std::string(300000, 'w') + "\r", ""},
        {"F Loop:Six", "TEXT", "ttxt", "Six.\r", ""},
        {"G Later:Memo", "WORD", "MACA", kMemo, kTable},
        {"G Later:Word", "WDBN", "MSWD", fx::word_fast("A letter\r", 7), ""},
    };
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = files;
    // A folder its own parent: nothing is said of its file either.
    const fx::BuiltVolume built = fx::hfs_volume(plan);
    const fx::Bytes thread = fx::vb::catkey(built.id.at("F Loop"), "");
    const fx::Bytes inorder =
        fx::put(built.bytes, built.bytes.find(thread) + thread.size() + 10,
                fx::be32(built.id.at("F Loop")));
    std::swap(plan.files[1], plan.files[2]);
    const fx::BuiltVolume v = fx::hfs_volume(plan);
    const std::size_t second = v.bytes.find(fx::vb::catkey(2, "B Second")) +
                               fx::vb::catkey(2, "B Second").size();
    const long long seconddata = static_cast<long long>(
        v.abstart +
        512 * (static_cast<unsigned char>(v.bytes[second + 0x4A]) << 8 |
               static_cast<unsigned char>(v.bytes[second + 0x4B])));
    const long long big =
        static_cast<long long>(inorder.find(std::string(1000, 'w')));
    const std::string eio = "disk.img: read error: Input/output error\n";
    struct {
        const char *what;
        fx::Bytes image;
        std::string run;
        std::string shown; // the last heading
        std::string err;
    } cases[] = {
        {"in the big document's data", inorder,
         fx::failing_reads("disk.img", big + 200000) + "\"$0\" disk.img",
         "disk.img:Disk:C Big",
         "disk.img:Disk:C Big: unexpected end of file.\n" + eio},
        {"a seek to the second document", v.bytes,
         fx::failing_seeks(seconddata, "disk.img") + "\"$0\" disk.img",
         "disk.img:Disk:B Second",
         "disk.img:Disk:B Second: unexpected end of file.\n" + eio},
        // The big document's blocks are not all there to be read.
        {"a pipe whose copy fills its folder", inorder,
         "ulimit -f 200; trap '' XFSZ; export TMPDIR=$PWD; "
         "cat disk.img | \"$0\" /dev/stdin",
         "/dev/stdin:Disk:B Second",
         "/dev/stdin: cannot keep a copy of the input: File too large\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Scratch dir;
        dir.file("disk.img", c.image);
        fx::Run r = fx::shell(c.run, {}, "", dir.path());
        std::size_t heading = r.out.rfind("\n\nfile: ");
        ASSERT_NE(heading, std::string::npos) << r.err;
        EXPECT_EQ(r.out.substr(heading, H(c.shown).size()), H(c.shown));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2);
    }
}

// A volume that hfsutils made: each document prints what hcopy -m of it
// prints, under its heading, in the order of the catalog.
TEST(Image, ImageThatHfsutilsMade)
{
    for (const char *tool : {"hformat", "hmount", "hmkdir", "hcopy", "humount"})
        if (fx::shell(std::string("command -v ") + tool + " >/dev/null")
                .status != 0)
            GTEST_SKIP() << "hfsutils is not installed";
    fx::Scratch dir;
    dir.file("memo.bin",
             fx::macbinary2({"Memo", "WORD", "MACA", 0, 0}, kMemo, kTable));
    dir.file("readme.bin",
             fx::macbinary2({"Read Me", "ttro", "ttxt", 0, 0}, kReadMe.data));
    dir.file("app.bin",
             fx::macbinary2({"App", "APPL", "ttxt", 0, 0}, "", "code"));
    // hfsutils keeps the volume it has mounted in ~/.hcwd.
    fx::Run made = fx::shell(
        R"sh(set -e
        cd "$1"
        export HOME="$1"
        dd if=/dev/zero of=disk.hfs bs=1k count=800 2>/dev/null
        hformat -l "Made" disk.hfs >/dev/null
        hmount disk.hfs >/dev/null
        hmkdir :Letters
        hcopy -m readme.bin ":Read Me"
        hcopy -m app.bin :App
        hcopy -m memo.bin ":Letters:Memo"
        humount >/dev/null
        )sh",
        {dir.path()});
    ASSERT_EQ(made.status, 0) << made.err;
    fx::Run r = fx::tovrik({"disk.hfs"}, "", dir.path());
    fx::Run readme = fx::tovrik({"readme.bin"}, "", dir.path());
    fx::Run memo = fx::tovrik({"memo.bin"}, "", dir.path());
    EXPECT_EQ(r.out, H("disk.hfs:Made:Read Me") + readme.out +
                         H("disk.hfs:Made:Letters:Memo") + memo.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The line of -l for a file: type and creator padded to four, the two
// lengths in eight columns each, the name.
std::string
L(const std::string &type, const std::string &creator, std::size_t data,
  std::size_t rsrc, const std::string &name)
{
    char line[4096];
    std::snprintf(line, sizeof line, "%-4s %-4s %8zu %8zu %s\n", type.c_str(),
                  creator.c_str(), data, rsrc, name.c_str());
    return line;
}

// -l: a line for the image, then one for each file on it, documents or
// not, in catalog order: type, creator, the forks' lengths, the name.
TEST(Image, Listing)
{
    fx::BuiltVolume v = fx::hfs_volume(Sample());
    const std::string files =
        L("APPL", "ttxt", 0, 1000, "disk.img:Disk:App") +
        L("ttro", "ttxt", 17, 0, "disk.img:Disk:Read Me") +
        L("TEXT", "ttxt", 7, 0, "disk.img:Disk:Docs:Cafe * notes") +
        L("TEXT", "ttxt", 17, 17, "disk.img:Disk:Docs:Letter") +
        L("WORD", "MACA", kMemo.size(), kTable.size(),
          "disk.img:Disk:Docs:Memo") +
        L("WDBN", "MSWD", 4, 0, "disk.img:Disk:Docs:Old:Word");
    const std::string image = L("-", "-", v.bytes.size(), 0, "disk.img");
    fx::Run r = OnImage(v.bytes, {"-l", "disk.img"});
    EXPECT_EQ(r.out, image + files);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Names and types in UTF-8 with -u; a folder's files alone; no
    // headings and no prompts among several files.
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = {{"Caf\x8e", "\xa5\xa5\xa5\xa5", "ttxt", "x", ""}};
    r = OnImage(fx::hfs_volume(plan).bytes, {"-l", "-u", "disk.img:disk"});
    EXPECT_EQ(r.out, "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2 ttxt"
                     "        1        0 disk.img:Disk:Caf\xc3\xa9\n");
    r = OnImage(fx::hfs_volume(plan).bytes, {"-l", "disk.img:disk"});
    EXPECT_EQ(r.out, L("****", "ttxt", 1, 0, "disk.img:Disk:Cafe"));
    r = OnImage(v.bytes,
                {"-l", "-p", "disk.img:Disk:Docs:Old", "disk.img:Disk:App"});
    EXPECT_EQ(r.out, L("WDBN", "MSWD", 4, 0, "disk.img:Disk:Docs:Old:Word") +
                         L("APPL", "ttxt", 0, 1000, "disk.img:Disk:App"));
    EXPECT_EQ(r.status, 0);
    // What is wrong is said as when the files are shown.
    r = OnImage(
        fx::put(v.bytes, v.catalog[v.leaves.back()], fx::be32(v.leaves[0])),
        {"-l", "disk.img"});
    EXPECT_EQ(r.out, image + files);
    EXPECT_EQ(r.err, "disk.img: damaged HFS volume (B-tree links loop).\n");
    EXPECT_EQ(r.status, 2);
    r = OnImage(v.bytes, {"-l", "disk.img:Disk:Nothing"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "disk.img:Disk:Nothing: no such file on the volume.\n");
    EXPECT_EQ(r.status, 1);
}

// A file whose type names a document is that document, whatever its data
// fork holds: no path goes into it, and -l lists it alone. A type that
// tovrik does not read (W8BN without -a) is looked at for an image.
TEST(Image, ADocumentsTypeSaysWhatItIs)
{
    const fx::Bytes hfs = fx::hfs_volume(Sample()).bytes;
    const std::string files = L("APPL", "ttxt", 0, 1000, "f:Disk:App");
    struct {
        const char *type;
        std::vector<std::string> opts;
        bool image;
    } cases[] = {
        {"TEXT", {}, false},     {"ttro", {}, false}, {"WORD", {}, false},
        {"WDBN", {}, false},     {"W8BN", {"-a"}, false},
        {"W6BN", {"-a"}, false}, {"W8BN", {}, true},  {"dImg", {}, true},
        {"CWWP", {"-a"}, false}, {"CWDB", {"-a"}, false}, {"CWWP", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        fx::Scratch dir;
        dir.file("f", fx::macbinary(c.type, hfs));
        std::vector<std::string> args = c.opts;
        args.push_back("-l");
        args.push_back("f:Disk:App");
        fx::Run r = fx::tovrik(args, "", dir.path());
        EXPECT_EQ(r.out, c.image ? files : "");
        EXPECT_EQ(r.status, c.image ? 0 : 1);
        args.back() = "f";
        r = fx::tovrik(args, "", dir.path());
        EXPECT_EQ(r.out.substr(0, 5), std::string(c.type) + " ");
        EXPECT_EQ(r.out.find("f:Disk:App") != std::string::npos, c.image);
    }
}

// A volume that holds the bytes of an image in the file Inner.img, of the
// given type, beside a document after it.
fx::Bytes
Holding(const fx::Bytes &inner, const std::string &type = "dImg")
{
    fx::VolPlan plan;
    plan.name = "Outer";
    plan.files = {{"Inner.img", type, "dCpy", inner, ""},
                  {"Note", "TEXT", "ttxt", "After the image.\r", ""}};
    return fx::hfs_volume(plan).bytes;
}

// A disk image stored as a file on a volume is an image: its documents are
// shown among the others, under their names on it, and paths go through
// it; -l lists its files after it. Each kind of image, and one of no type.
TEST(Image, AnImageOnAnImage)
{
    fx::VolPlan plan;
    plan.name = "Inner";
    plan.files = {{"Letter", "TEXT", "ttxt", "Dear Sir,\r", ""},
                  {"Memo", "TEXT", "ttxt", "A memo.\r", ""}};
    const fx::Bytes hfs = fx::hfs_volume(plan).bytes;
    const std::string in = "disk.img:Outer:Inner.img:Inner:";
    struct {
        const char *what;
        fx::Bytes inner;
        std::string type;
    } kinds[] = {
        {"HFS", hfs, "dImg"},
        {"no type", hfs, "????"},
        {"Disk Copy MFS", fx::diskcopy42(fx::mfs_volume(plan).bytes), "dImg"},
        {"partitioned", fx::partitioned({{"Apple_HFS", "Inner", hfs}}), "APPL"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.what);
        const fx::Bytes outer = Holding(k.inner, k.type);
        fx::Run r = OnImage(outer, {"disk.img"});
        EXPECT_EQ(r.out, H(in + "Letter") + "Dear Sir,\n" + H(in + "Memo") +
                             "A memo.\n" + H("disk.img:Outer:Note") +
                             "After the image.\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        r = OnImage(outer, {in + "Memo"});
        EXPECT_EQ(r.out, "A memo.\n");
        EXPECT_EQ(r.status, 0);
        r = OnImage(outer, {"disk.img:outer:inner.img:"});
        EXPECT_EQ(r.out, H(in + "Letter") + "Dear Sir,\n" + H(in + "Memo") +
                             "A memo.\n");
        r = OnImage(outer, {in + "Nothing"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, in + "Nothing: no such file on the volume.\n");
        EXPECT_EQ(r.status, 1);
        r = OnImage(outer, {"-l", "disk.img"});
        const std::string type = k.type == "????" ? "-" : k.type;
        EXPECT_EQ(r.out,
                  L("-", "-", outer.size(), 0, "disk.img") +
                      L(type, "dCpy", k.inner.size(), 0,
                        "disk.img:Outer:Inner.img") +
                      L("TEXT", "ttxt", 10, 0, in + "Letter") +
                      L("TEXT", "ttxt", 8, 0, in + "Memo") +
                      L("TEXT", "ttxt", 17, 0, "disk.img:Outer:Note"));
        r = OnImage(outer, {"-l", in + "Memo"});
        EXPECT_EQ(r.out, L("TEXT", "ttxt", 8, 0, in + "Memo"));
    }
    // A document's type says that it holds no image: named, it is shown
    // as that document, and no path goes into it.
    const fx::Bytes typed = Holding(hfs, "TEXT");
    const std::string heading = H("disk.img:Outer:Inner.img");
    EXPECT_EQ(OnImage(typed, {"disk.img"}).out.substr(0, heading.size()),
              heading);
    fx::Run r = OnImage(typed, {in + "Memo"});
    EXPECT_EQ(r.err, in + "Memo: no such file on the volume.\n");
    EXPECT_EQ(r.status, 1);
    // An image of a kind that is not read, named, says so; among the files
    // of its folder it is passed over as any file that is no document.
    fx::Bytes koly = fx::Bytes("koly") + fx::be32(4) + fx::be32(512);
    koly.resize(512, '\0');
    const fx::Bytes udif = Holding(fx::Bytes(4096, 'x') + koly);
    r = OnImage(udif, {"disk.img:Outer:Inner.img"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "disk.img:Outer:Inner.img: UDIF volumes are not read (yet).\n");
    EXPECT_EQ(r.status, 2);
    r = OnImage(udif, {"disk.img"});
    EXPECT_EQ(r.out, H("disk.img:Outer:Note") + "After the image.\n");
    EXPECT_EQ(r.err, "");
    // A damaged image inside is said to be so under its name.
    fx::BuiltVolume v = fx::hfs_volume(plan);
    r = OnImage(Holding(fx::put(v.bytes, v.catalog[0] + 0x20, fx::be16(1024))),
                {"disk.img"});
    EXPECT_EQ(r.out, H("disk.img:Outer:Note") + "After the image.\n");
    EXPECT_EQ(r.err, "disk.img:Outer:Inner.img: damaged HFS volume (bad "
                     "header node).\n");
    EXPECT_EQ(r.status, 2);
}

// Files that share the blocks of one image: the images in a volume's
// files hold no more than its blocks, so the image is walked once, and the
// files after it that would pass that are passed over as files that are
// no documents. Nested so, they would multiply the walk at each level.
TEST(Image, FilesThatShareAnImage)
{
    fx::VolPlan plan;
    plan.name = "Inner";
    plan.files = {{"Letter", "TEXT", "ttxt", "Dear Sir,\r", ""}};
    const fx::Bytes inner = fx::hfs_volume(plan).bytes;
    fx::VolPlan outer;
    outer.name = "Outer";
    outer.files = {{"A.img", "dImg", "dCpy", inner, ""},
                   {"B.img", "dImg", "dCpy", "b", ""},
                   {"C.img", "dImg", "dCpy", "c", ""}};
    fx::Bytes v = fx::hfs_volume(outer).bytes;
    // A file record after its key: the data fork's first block and lengths
    // at 0x18 (10 bytes), its extents at 0x4A (12 bytes).
    auto record = [&](const std::string &name) {
        const fx::Bytes key = fx::vb::catkey(2, name);
        std::size_t at = v.find(key);
        EXPECT_NE(at, std::string::npos) << name;
        return at + key.size();
    };
    const std::size_t a = record("A.img");
    for (const char *name : {"B.img", "C.img"}) {
        const std::size_t b = record(name);
        v = fx::put(v, b + 0x18, v.substr(a + 0x18, 10));
        v = fx::put(v, b + 0x4A, v.substr(a + 0x4A, 12));
    }
    fx::Run r = OnImage(v, {"-l", "disk.img"});
    EXPECT_EQ(r.out, L("-", "-", v.size(), 0, "disk.img") +
                         L("dImg", "dCpy", inner.size(), 0,
                           "disk.img:Outer:A.img") +
                         L("TEXT", "ttxt", 10, 0,
                           "disk.img:Outer:A.img:Inner:Letter") +
                         L("dImg", "dCpy", inner.size(), 0,
                           "disk.img:Outer:B.img") +
                         L("dImg", "dCpy", inner.size(), 0,
                           "disk.img:Outer:C.img"));
    r = OnImage(v, {"disk.img"});
    EXPECT_EQ(r.out, H("disk.img:Outer:A.img:Inner:Letter") + "Dear Sir,\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Each argument, and each volume, counts afresh.
    r = OnImage(v, {"disk.img", "disk.img"});
    EXPECT_EQ(r.out, H("disk.img:Outer:A.img:Inner:Letter") + "Dear Sir,\n" +
                         H("disk.img:Outer:A.img:Inner:Letter") +
                         "Dear Sir,\n");
    r = OnImage(
        fx::partitioned({{"Apple_HFS", "One", v}, {"Apple_HFS", "Two", v}}),
        {"disk.img"});
    EXPECT_EQ(r.out, H("disk.img:Outer:A.img:Inner:Letter") + "Dear Sir,\n" +
                         H("disk.img:Outer:A.img:Inner:Letter") +
                         "Dear Sir,\n");
}

// Images nest up to 8 deep, the one named first: the document of the
// eighth is shown, one in a ninth is not looked for.
TEST(Image, ImagesNestEightDeep)
{
    fx::VolPlan plan;
    plan.name = "V";
    plan.files = {{"Letter", "TEXT", "ttxt", "Deep down.\r", ""}};
    fx::Bytes image = fx::hfs_volume(plan).bytes;
    std::string name = "disk.img:V:Letter";
    for (int depth = 1; depth <= 9; depth++) {
        SCOPED_TRACE(depth);
        fx::Run r = OnImage(image, {"disk.img"});
        if (depth <= 8) {
            EXPECT_EQ(r.out, H(name) + "Deep down.\n");
            EXPECT_EQ(r.err, "");
            r = OnImage(image, {name});
            EXPECT_EQ(r.out, "Deep down.\n");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "disk.img: no documents on this volume.\n");
        }
        plan.files = {{"I", "dImg", "dCpy", image, ""}};
        image = fx::hfs_volume(plan).bytes;
        name.replace(0, 8, "disk.img:V:I");
    }
}

// Input that cannot seek: an image from a pipe, and a path into one.
TEST(Image, FromAPipe)
{
    fx::Scratch dir;
    const fx::Bytes hfs = fx::hfs_volume(Sample()).bytes;
    dir.file("disk.img", hfs);
    dir.file("disk.bin",
             fx::macbinary("dImg", fx::diskcopy42(hfs), "", "dCpy"));
    fx::Run file = fx::tovrik({"disk.img"}, "", dir.path());
    fx::Run r =
        fx::shell("cat disk.img | \"$0\" /dev/stdin", {}, "", dir.path());
    std::string out = file.out, err = file.err;
    for (std::string *s : {&out, &err})
        for (std::size_t at = 0;
             (at = s->find("disk.img", at)) != std::string::npos;)
            s->replace(at, 8, "/dev/stdin");
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, file.status);
    r = fx::shell("cat disk.bin | \"$0\" '/dev/stdin:Disk:Docs:Letter'", {}, "",
                  dir.path());
    EXPECT_EQ(r.out, Alone(kLetter, "").out);
    EXPECT_EQ(r.status, 0);

    // An image that ends inside the last block of its last fork, after the
    // fork's last byte, holds the fork: from a pipe, and as a file.
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = {kReadMe, kLetter};
    plan.spare = 0;
    const fx::BuiltVolume v = fx::hfs_volume(plan);
    const fx::Bytes key = fx::vb::catkey(v.id.at("Docs"), "Letter");
    const std::size_t letter = v.bytes.find(key) + key.size();
    const std::size_t rsrc =
        v.abstart +
        512 * std::size_t(static_cast<unsigned char>(v.bytes[letter + 0x56])
                              << 8 |
                          static_cast<unsigned char>(v.bytes[letter + 0x57]));
    const std::size_t end = rsrc + kLetter.rsrc.size();
    ASSERT_EQ(end % 512, kLetter.rsrc.size());
    dir.file("cut.img", v.bytes.substr(0, end));
    dir.file("whole.img", v.bytes);
    const fx::Run whole = fx::tovrik({"whole.img"}, "", dir.path());
    EXPECT_EQ(whole.err, "");
    r = fx::shell("\"$0\" cut.img | sed 's/cut.img/whole.img/'", {}, "",
                  dir.path());
    EXPECT_EQ(r.out, whole.out);
    r = fx::shell(
        "cat cut.img | \"$0\" /dev/stdin | sed 's|/dev/stdin|whole.img|'", {},
        "", dir.path());
    EXPECT_EQ(r.out, whole.out);
    r = fx::shell("cat cut.img | \"$0\" /dev/stdin", {}, "", dir.path());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // A byte short of it, the fork is not there.
    dir.file("short.img", v.bytes.substr(0, end - 1));
    r = fx::shell("cat short.img | \"$0\" /dev/stdin", {}, "", dir.path());
    EXPECT_EQ(r.err, "/dev/stdin:Disk:Docs:Letter: damaged fork.\n");
    EXPECT_EQ(r.status, 2);
}

// With -a, what it adds is on a volume too: an MS Word document and a
// MacWrite 1.0 one are decoded, a file without a type is shown when its
// data fork is a Word or a MacWrite document (other such files are passed
// over, a MacWrite 1.0 header without a text block among them), and Word
// 6 and 8 are refused as Word is. Each prints what it prints as a
// file of its own. Without -a, Word and MacWrite 2.2 are refused and the
// rest passed over, as before; -l lists the same with -a or without.
TEST(Image, WhatAllTypesAdds)
{
    const fx::Bytes word = fx::word_fast("A letter\rsaved fast.\r", 7);
    const fx::Bytes ole =
        fx::bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) +
        fx::Bytes(504, '\0');
    // In the order of the names, which is both volumes' order.
    const std::vector<fx::VolFile> files = {
        {"Damaged", "WDBN", "MSWD", word.substr(0, 0x40), ""},
        {"Letter", "WDBN", "MSWD", word, ""},
        {"Memo", "WORD", "MACA",
         fx::macwrite3({fx::mw3_ruler(), fx::mw3_text("An old memo\r")}), ""},
        {"Notes", "????", "????", "Just notes.\r", ""},
        {"Picture", "PICT", "ttxt", fx::word("Not shown\r"), ""},
        {"Untyped Header", "????", "????", fx::macwrite3({}), ""},
        {"Untyped MacWrite", "????", "????", kMemo, kTable},
        {"Untyped Word", "????", "????",
         fx::word("Word\x0B"
                  "text\r",
                  4),
         "", 2},
        {"Word 6", "W6BN", "MSWD", ole, ""},
        {"Word 8", "W8BN", "MSWD", ole, ""},
    };
    const bool shown_a[] = {true,  true, true, false, false,
                            false, true, true, true,  true};
    const bool shown[] = {true,  true,  true,  false, false,
                          false, false, false, false, false};
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = files;
    for (bool mfs : {false, true}) {
        const fx::Bytes image = mfs ? fx::diskcopy42(fx::mfs_volume(plan).bytes)
                                    : fx::hfs_volume(plan).bytes;
        for (bool all : {false, true}) {
            SCOPED_TRACE(std::string(mfs ? "MFS" : "HFS") +
                         (all ? ", with -a" : ", without -a"));
            std::vector<std::string> opts;
            if (all)
                opts.push_back("-a");
            std::string out, err;
            int status = 0;
            int hinted = 0; // the files the hint counts, at the end
            for (std::size_t i = 0; i < files.size(); i++) {
                if (!(all ? shown_a : shown)[i])
                    continue;
                std::string name = "disk.img:Disk:" + files[i].path;
                fx::Run alone = Alone(files[i], name, opts);
                out += H(name) + alone.out;
                hinted += fx::strip_hint(&alone.err);
                err += alone.err;
                if (alone.status != 0)
                    status = alone.status;
            }
            if (hinted > 0)
                err += fx::hint(hinted);
            EXPECT_EQ(hinted, all ? 0 : 3);
            std::vector<std::string> args = opts;
            args.push_back("disk.img");
            fx::Run r = OnImage(image, args);
            EXPECT_EQ(r.out, out);
            EXPECT_EQ(r.err, err);
            EXPECT_EQ(r.status, status);
            // Named by its path, a file without a type is shown as a bare
            // file is.
            args.back() = "disk.img:Disk:Notes";
            r = OnImage(image, args);
            fx::Run alone = Alone(files[3], args.back(), opts);
            EXPECT_EQ(r.out, alone.out);
            EXPECT_EQ(r.err, alone.err);
            args.back() = "disk.img";
            args.insert(args.begin(), "-l");
            EXPECT_EQ(OnImage(image, args).out,
                      OnImage(image, {"-l", "disk.img"}).out);
        }
    }
    // A MacBinary header that -a takes for none, for its name length of
    // 0, holds no image to name a path in.
    const fx::Bytes wrapped =
        fx::put(fx::macbinary("dImg", fx::hfs_volume(plan).bytes, "", "dCpy"),
                1, fx::bytes({0}));
    fx::Run r = OnImage(wrapped, {"disk.img:Disk:Memo"});
    EXPECT_EQ(r.err, "disk.img:Disk:Memo: macwrite format too old (2.2)\n" +
                         fx::hint(1));
    r = OnImage(wrapped, {"-a", "disk.img:Disk:Memo"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "disk.img:Disk:Memo: could not open for reading.\n");
    EXPECT_EQ(r.status, 1);
}

// ClarisWorks documents on a volume: with -a, the typed ones and one
// without a type known by its contents are shown as their own files show,
// a drawing refused as its own file is; without -a all are passed over.
TEST(Image, ClarisWorksDocuments)
{
    fx::CwDoc drawing;
    drawing.kind = fx::kCwDrawing;
    drawing.zones.push_back(fx::CwTextZone{});
    const std::vector<fx::VolFile> files = {
        {"Drawing", "CWGR", "BOBO", fx::cw_file(drawing), ""},
        {"Essay", "CWWP", "BOBO", fx::cw_text("An essay\r", 6), ""},
        {"Old essay", "????", "????", fx::cw_text("Older\r", 2), ""},
    };
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = files;
    const fx::Bytes image = fx::hfs_volume(plan).bytes;
    std::string out, err;
    for (const fx::VolFile &f : files) {
        std::string name = "disk.img:Disk:" + f.path;
        fx::Run alone = Alone(f, name, {"-a"});
        out += H(name) + alone.out;
        err += alone.err;
    }
    fx::Run r = OnImage(image, {"-a", "disk.img"});
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 2);
    r = OnImage(image, {"disk.img"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "disk.img: no documents on this volume.\n");
    EXPECT_EQ(r.status, 0);
}

} // namespace
