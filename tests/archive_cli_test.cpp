// End-to-end: archives named on the command line. Each document member
// prints what it prints as a file of its own, after a heading with its
// path in the archive; other members are passed over; paths name one
// member or a folder; archives and disk images nest both ways; damage,
// methods not read and refusals give their messages and statuses, and
// the walk goes on past a member that cannot be shown.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/builder.h"
#include "tests/run.h"
#include "tests/volume_builder.h"

namespace
{

std::string
H(const std::string &name)
{
    return "\n\nfile: " + name + "\n";
}

const std::string kLetter = "Dear Sir,\rThe archive holds this letter.\r"
                            "Yours faithfully.\r";
const std::string kNotes = "Notes of a caf\x8e.\r";

// An archive of the members below, each fork stored by method (a
// Compact Pro method when cpt).
std::vector<arch::Member>
Members(bool cpt, int method)
{
    arch::Member app = arch::Make("App", cpt, method, "code", "resources");
    app.type = "APPL";
    arch::Member memo = arch::Make("Memo", cpt, method, kNotes, "its rsrc");
    memo.type = "ttro";
    return {
        arch::Make("Letter", cpt, method, kLetter),
        app,
        arch::Folder("Docs", {arch::Make("Caf\x8e", cpt, method, kNotes),
                              arch::Folder("Old", {memo})}),
    };
}

// Run tovrik in a folder holding the file name with these bytes.
fx::Run
On(const std::string &name, const fx::Bytes &bytes,
   const std::vector<std::string> &args)
{
    fx::Scratch dir;
    dir.file(name, bytes);
    return fx::tovrik(args, "", dir.path());
}

// What the text t prints as a TEXT file of its own called name.
std::string
Alone(const std::string &t)
{
    fx::Scratch dir;
    return fx::tovrik_on(dir, fx::macbinary("TEXT", t)).out;
}

// The documents of Members(), in archive order, with their headings.
std::string
Shown(const std::string &archive)
{
    return H(archive + ":Letter") + Alone(kLetter) + H(archive + ":Docs:Cafe") +
           Alone(kNotes) + H(archive + ":Docs:Old:Memo") + Alone(kNotes);
}

TEST(ArchiveCli, EachDocumentWithItsHeadingInEachKindAndForm)
{
    struct {
        const char *what;
        fx::Bytes bytes;
    } cases[] = {
        {"classic, stored", arch::StuffIt(Members(false, 0))},
        {"classic, method 13", arch::StuffIt(Members(false, 13))},
        {"classic, method 2", arch::StuffIt(Members(false, 2))},
        {"StuffIt 5, Arsenic", arch::StuffIt5(Members(false, 15))},
        {"Compact Pro, LZH", arch::CompactPro(Members(true, kCptLzh))},
        {"classic in BinHex",
         fx::binhex("SIT!", arch::StuffIt(Members(false, 1)), "", "SIT!")},
        {"self-extracting, in MacBinary",
         fx::macbinary("APPL", arch::StuffIt(Members(false, 3)), "code",
                       "aust")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Run r = On("a.sit", c.bytes, {"a.sit"});
        EXPECT_EQ(r.out, Shown("a.sit"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ArchiveCli, PathsAndListing)
{
    fx::Bytes a = arch::StuffIt(Members(false, 13));
    struct {
        const char *path;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"a.sit:letter", Alone(kLetter), "", 0},
        {"a.sit:Docs:Cafe", Alone(kNotes), "", 0},
        {"a.sit:DOCS:Caf\xc3\xa9", Alone(kNotes), "", 0},
        {"a.sit:Docs:Old", H("a.sit:Docs:Old:Memo") + Alone(kNotes), "", 0},
        {"a.sit:Docs:",
         Shown("a.sit").substr(Shown("a.sit").find(H("a.sit:Docs:Cafe"))), "",
         0},
        {"a.sit:App", "", "a.sit:App: unrecognized file type (APPL)\n", 2},
        {"a.sit:Docs:Missing", "",
         "a.sit:Docs:Missing: no such member in the archive.\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        fx::Run r = On("a.sit", a, {c.path});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
    fx::Run l = On("a.sit", a, {"-l", "a.sit"});
    EXPECT_EQ(l.out, "-    -        " + std::to_string(a.size()) +
                         "        0 a.sit\n"
                         "TEXT ttxt       " +
                         std::to_string(kLetter.size()) +
                         "        0 a.sit:Letter\n"
                         "APPL ttxt        4        9 a.sit:App\n"
                         "TEXT ttxt       17        0 a.sit:Docs:Cafe\n"
                         "ttro ttxt       17        8 a.sit:Docs:Old:Memo\n");
    EXPECT_EQ(l.status, 0);
}

TEST(ArchiveCli, ImagesAndArchivesNestBothWays)
{
    // An image in an archive in BinHex.
    fx::VolPlan plan;
    plan.name = "Disk";
    plan.files = {fx::VolFile{"Read Me", "TEXT", "ttxt", kLetter, ""}};
    fx::Bytes image = fx::diskcopy42(fx::hfs_volume(plan).bytes);
    arch::Member disk = arch::Make("Disk.image", false, 13, image);
    disk.type = "dImg";
    disk.creator = "dCpy";
    fx::Bytes hqx = fx::binhex("SIT!", arch::StuffIt({disk}), "", "SIT!");
    fx::Run r = On("a.sit.hqx", hqx, {"a.sit.hqx"});
    EXPECT_EQ(r.out, H("a.sit.hqx:Disk.image:Disk:Read Me") + Alone(kLetter));
    EXPECT_EQ(r.err, "");
    r = On("a.sit.hqx", hqx, {"a.sit.hqx:Disk.image:Disk:Read Me"});
    EXPECT_EQ(r.out, Alone(kLetter));
    // An archive on an image, and an archive in that archive.
    arch::Member inner = arch::Make(
        "Inner.cpt", false, 13,
        arch::CompactPro({arch::Make("Deep", true, kCptRle, kNotes)}));
    inner.type = "PACT";
    plan.files = {fx::VolFile{
        "Goodies.sit", "SIT!", "SIT!",
        arch::StuffIt({arch::Make("Note", false, 5, kLetter), inner}), ""}};
    r = On("cd.img", fx::hfs_volume(plan).bytes, {"cd.img"});
    EXPECT_EQ(r.out, H("cd.img:Disk:Goodies.sit:Note") + Alone(kLetter) +
                         H("cd.img:Disk:Goodies.sit:Inner.cpt:Deep") +
                         Alone(kNotes));
    EXPECT_EQ(r.err, "");
    r = On("cd.img", fx::hfs_volume(plan).bytes,
           {"cd.img:Disk:Goodies.sit:Inner.cpt:Deep"});
    EXPECT_EQ(r.out, Alone(kNotes));
    // A path that goes into an archive on the image and is not there is
    // no member of it; one that stops short on the volume is no file.
    r = On("cd.img", fx::hfs_volume(plan).bytes,
           {"cd.img:Disk:Goodies.sit:Missing"});
    EXPECT_EQ(r.err, "cd.img:Disk:Goodies.sit:Missing: no such member in the "
                     "archive.\n");
    EXPECT_EQ(r.status, 1);
    r = On("cd.img", fx::hfs_volume(plan).bytes, {"cd.img:Disk:Missing"});
    EXPECT_EQ(r.err, "cd.img:Disk:Missing: no such file on the volume.\n");
    r = On("a.sit.hqx", hqx, {"a.sit.hqx:Disk.image:Disk:Missing"});
    EXPECT_EQ(r.err, "a.sit.hqx:Disk.image:Disk:Missing: no such file on the "
                     "volume.\n");
}

TEST(ArchiveCli, WhatIsSaidOfAnArchiveAndItsMembers)
{
    std::vector<arch::Member> m = Members(false, 0);
    // A member of a method not read, and one whose CRC is wrong: neither
    // is shown, the others are.
    arch::Member eight = arch::Make("Eight", false, 0, "stored");
    eight.data.method = 8;
    arch::Member crc = arch::Make("Crc", false, 0, "right");
    crc.data.stored = "wrong";
    arch::Member locked = arch::Make("Locked", false, 0, "secret");
    locked.data.method = 16;
    fx::Bytes members = arch::StuffIt({eight, crc, locked, m[0]});
    // A Compact Pro member whose one CRC, over both forks, is wrong.
    arch::Member both = arch::Make("Both", true, kCptRle, "data", "rsrc");
    both.rsrc.bytes = "RSRC";
    fx::Bytes cpt = arch::CompactPro({both, Members(true, kCptRle)[0]});
    // The second entry's CRC is wrong: the first member is shown, then
    // the archive's damage is said.
    fx::Bytes entry = arch::StuffIt(m);
    entry[22 + 112 + kLetter.size() + 5] ^= 1;
    struct {
        const char *what;
        fx::Bytes bytes;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        // clang-format off
        {"members not shown", members, H("a.sit:Eight") + H("a.sit:Crc") + H("a.sit:Locked") + H("a.sit:Letter") + Alone(kLetter),
         "a.sit:Eight: compression method 8 is not read (yet).\n"
         "a.sit:Crc: damaged archive member (CRC mismatch).\n"
         "a.sit:Locked: encrypted StuffIt archives are not read (yet).\n", 2},
        {"a Compact Pro CRC", cpt, H("a.sit:Both") + H("a.sit:Letter") + Alone(kLetter),
         "a.sit:Both: damaged archive member (CRC mismatch).\n", 2},
        {"a damaged entry", entry, H("a.sit:Letter") + Alone(kLetter),
         "a.sit: damaged StuffIt archive (an entry whose CRC is wrong).\n", 2},
        {"no documents", arch::StuffIt({m[1]}), "", "a.sit: no documents in this archive.\n", 0},
        {"typed, no archive", fx::macbinary("SITD", "plain text", "", "SIT!"), "",
         "a.sit: damaged StuffIt archive (no archive header).\n", 2},
        {"StuffIt X", fx::Bytes("StuffIt!", 8) + fx::Bytes(100, 'x'), "",
         "a.sit: StuffIt X archives are not read (yet).\n", 2},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Run r = On("a.sit", c.bytes, {"a.sit"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// The forks decoded for showing go away: the folder for temporary files
// is left as it was found.
TEST(ArchiveCli, NoTemporaryFileLeftBehind)
{
    fx::Scratch dir;
    dir.file("a.sit", arch::StuffIt(Members(false, 13)));
    std::string tmp = dir.path() + "/tmp";
    fx::Run r =
        fx::shell("mkdir \"$1\" && TMPDIR=\"$1\" \"$0\" a.sit >/dev/null"
                  " && ls -A \"$1\"",
                  {tmp}, "", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

} // namespace
