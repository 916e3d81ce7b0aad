// End-to-end: folders named with -r. Every document below the folder is
// shown once, in byte order of names, depth first, after a heading with
// its path; the files beside a file that hold its forks give its type and
// are never shown themselves; other files are passed over without a word;
// archives in the folder are walked; symbolic links to folders are not
// followed; a folder that cannot be read is named and the walk goes on.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/builder.h"
#include "tests/run.h"

namespace
{

using fx::Sidecar;

std::string
H(const std::string &name)
{
    return "\n\nfile: " + name + "\n";
}

const std::string kTable = "ETAOINSHRDLU., ";
const fx::Bytes kOwnTable =
    fx::resource_fork({{"STR ", 700, fx::pstring(kTable)}});

// A document of the tree: where its data fork lies below the folder
// named, how its forks lie beside it, and what it is.
struct Doc {
    std::string shown; // its path below the folder, as the heading shows it
    Sidecar form;
    std::string dir;   // its folder below the folder named: "" or "s/"
    std::string name;
    std::string type;
    fx::Bytes data;
    fx::Bytes rsrc;
};

std::vector<Doc>
Docs()
{
    fx::Bytes mw = fx::macwrite({fx::packed("TEA, SALT\r", kTable),
                                 fx::plain("plain\r")});
    return {
        {"a1", Sidecar::kDotUnderscore, "", "a1", "TEXT", "first\r", ""},
        {"m", Sidecar::kMacosx, "", "m", "TEXT", "at the root\r", ""},
        {"s/e", Sidecar::kEmulator, "s/", "e", "ttro", "teach\r", kOwnTable},
        {"s/q.data", Sidecar::kMacsave, "s/", "q", "WORD", mw, kOwnTable},
        {"s/v", Sidecar::kServer, "s/", "v", "TEXT", "served\r", ""},
        {"s/x", Sidecar::kMacosx, "s/", "x", "TEXT", "zipped\r", ""},
    };
}

// What the document prints as a MacBinary file of its own.
std::string
Alone(const Doc &d)
{
    fx::Scratch dir;
    return fx::tovrik({dir.file("doc", fx::macbinary(d.type, d.data, d.rsrc))})
        .out;
}

// A tree holding every layout of forks beside a file, at the root of the
// folder and below, with files that are no documents, an archive, a
// symbolic link to a folder and an empty folder; returns the folder's
// path, "t" in dir.
void
Tree(fx::Scratch &dir)
{
    for (const Doc &d : Docs())
        for (const fx::Placed &p :
             fx::sidecars(d.form, d.dir, d.name, d.type, d.data, d.rsrc))
            dir.file("t/" + p.path, p.bytes);
    // Not documents: a type no decoder takes, text without a type, an
    // AppleDouble header with no file beside it.
    dir.file("t/n.bin", "code");
    dir.file("t/._n.bin", fx::appledouble("APPL", "", "????"));
    dir.file("t/z.txt", "no type\r");
    dir.file("t/._gone", fx::appledouble("TEXT"));
    // An untyped MacWrite document with its resource fork beside it, a
    // document by its contents with -a only.
    dir.file("t/s/w", fx::macwrite({fx::packed("TEA, SALT\r", kTable)}));
    dir.file("t/s/w.rsrc", kOwnTable);
    dir.file("t/arc.sit", arch::StuffIt({arch::Make("Letter", false, 0,
                                                    "in the archive\r")}));
    dir.file("t/empty/.keep", "");
    unlink((dir.path() + "/t/empty/.keep").c_str());
    EXPECT_EQ(symlink("s", (dir.path() + "/t/link").c_str()), 0);
}

// What the tree prints: each document once, in byte order of paths.
std::string
Want(bool all)
{
    std::vector<Doc> d = Docs();
    std::string out = H("t/a1") + Alone(d[0]) + H("t/arc.sit:Letter") + "in the archive\n" +
                      H("t/m") + Alone(d[1]);
    for (int i = 2; i < 5; i++)
        out += H("t/" + d[i].shown) + Alone(d[i]);
    if (all) {
        Doc w{"s/w", Sidecar::kDotUnderscore, "", "", "WORD",
              fx::macwrite({fx::packed("TEA, SALT\r", kTable)}), kOwnTable};
        out += H("t/s/w") + Alone(w);
    }
    return out + H("t/s/x") + Alone(d[5]);
}

// Every layout of forks beside a file gives its document once, with its
// type from its forks; nothing else is shown or said; with -a the file
// that is a document by its contents is shown too; a trailing slash is
// not doubled.
TEST(Folders, EveryDocumentOnceWithItsTypeFromItsForks)
{
    fx::Scratch dir;
    Tree(dir);
    for (bool all : {false, true}) {
        std::string want = Want(all);
        for (const char *t : {"t", "t/"}) {
            SCOPED_TRACE(std::string(t) + (all ? " -a" : ""));
            std::vector<std::string> args{"-r"};
            if (all)
                args.push_back("-a");
            args.push_back(t);
            fx::Run r = fx::tovrik(args, "", dir.path());
            EXPECT_EQ(r.out, want);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
        }
    }
}

// -l lists every file once, the forks beside them not as files, the
// archive's members under it; each is tried as when named, so a header
// with no file beside it says so.
TEST(Folders, ListsEveryFileOnce)
{
    fx::Scratch dir;
    Tree(dir);
    fx::Run r = fx::tovrik({"-l", "-r", "t"}, "", dir.path());
    std::string names;
    for (std::size_t at = 0; at < r.out.size();) {
        std::size_t end = r.out.find('\n', at);
        std::string line = r.out.substr(at, end - at);
        names += line.substr(line.rfind(' ') + 1) + "\n";
        at = end + 1;
    }
    EXPECT_EQ(names, "t/a1\nt/arc.sit\nt/arc.sit:Letter\nt/m\n"
                     "t/n.bin\nt/s/e\nt/s/q.data\nt/s/v\nt/s/w\nt/s/x\n"
                     "t/z.txt\n");
    EXPECT_EQ(r.err, "t/._gone: AppleDouble header without its data fork.\n");
    EXPECT_EQ(r.status, 2);
}

// A folder that cannot be read is named with its reason and status 2; the
// walk goes on past it. (A folder without read permission stops all but
// the superuser, so opendir is made to fail.)
TEST(Folders, UnreadableFolderIsNamedAndTheWalkGoesOn)
{
    if (fx::under_wine())
        GTEST_SKIP() << "opendir is failed through LD_PRELOAD";
    fx::Scratch dir;
    dir.file("t/a/doc", "before\r");
    dir.file("t/._a", fx::appledouble("TEXT"));
    dir.file("t/b/doc", "locked\r");
    dir.file("t/c/doc", "after\r");
    dir.file("t/c/._doc", fx::appledouble("TEXT"));
    dir.file("t/a/._doc", fx::appledouble("TEXT"));
    fx::Run r = fx::shell(fx::failing_opendir("t/b") + "\"$0\" -r t",
                          {}, "", dir.path());
    EXPECT_EQ(r.out, H("t/a/doc") + "before\n" + H("t/c/doc") + "after\n");
    EXPECT_EQ(r.err, "t/b: cannot read the folder: Permission denied\n");
    EXPECT_EQ(r.status, 2);
    // The folder named itself: no word of documents it may hold.
    r = fx::shell(fx::failing_opendir("t/b") + "\"$0\" -r t/b", {}, "",
                  dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "t/b: cannot read the folder: Permission denied\n");
    EXPECT_EQ(r.status, 2);
}

// A symbolic link to a folder is not followed, and one named on the
// command line is walked; a folder with no documents says so, status 0;
// several folders named have their documents one after another.
TEST(Folders, LinksNoDocumentsAndSeveralFolders)
{
    fx::Scratch dir;
    dir.file("real/doc", "linked\r");
    dir.file("real/._doc", fx::appledouble("TEXT"));
    dir.file("t/plain.txt", "no type\r");
    ASSERT_EQ(symlink("../real", (dir.path() + "/t/link").c_str()), 0);
    ASSERT_EQ(symlink("real", (dir.path() + "/named").c_str()), 0);
    fx::Run r = fx::tovrik({"-r", "t"}, "", dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "t: no documents in this folder.\n");
    EXPECT_EQ(r.status, 0);
    r = fx::tovrik({"-r", "named", "t"}, "", dir.path());
    EXPECT_EQ(r.out, H("named/doc") + "linked\n");
    EXPECT_EQ(r.err, "t: no documents in this folder.\n");
    EXPECT_EQ(r.status, 0);
}

// Without -r a folder is what it was: no file to open, or with a colon a
// path on no image; with -r a file named is shown as without it.
TEST(Folders, WithoutTheOptionAFolderIsAsBefore)
{
    fx::Scratch dir;
    dir.file("t/doc", "text\r");
    dir.file("t/._doc", fx::appledouble("TEXT"));
    fx::Run r = fx::tovrik({"t"}, "", dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "t: could not open for reading.\n");
    EXPECT_EQ(r.status, 1);
    r = fx::tovrik({"t/doc"}, "", dir.path());
    fx::Run rr = fx::tovrik({"-r", "t/doc"}, "", dir.path());
    EXPECT_EQ(rr.out, r.out);
    EXPECT_EQ(rr.err, r.err);
    EXPECT_EQ(rr.status, r.status);
}

// With a page length, the prompt comes between the files of a folder as
// between files named, and "q" ends the run.
TEST(Folders, PromptsBetweenFiles)
{
    fx::Scratch dir;
    for (const char *n : {"a", "b"}) {
        dir.file(std::string("t/") + n, std::string(n) + "\r");
        dir.file(std::string("t/._") + n, fx::appledouble("TEXT"));
    }
    fx::Run r = fx::dialogue({"-p", "-r", "t"},
                             {{"...end of file 't/a'...", "q\n"}}, dir.path());
    EXPECT_NE(r.out.find(H("t/a") + "a\n"), std::string::npos);
    EXPECT_EQ(r.out.find("file: t/b"), std::string::npos);
    EXPECT_EQ(r.status, 1);
}

} // namespace

namespace
{

// The walk goes 32 folders below the one named; the folder past that is
// named and passed over, with status 2, and what lies above it is shown.
TEST(Folders, FoldersNestedTooDeep)
{
    fx::Scratch dir;
    std::string at = "t";
    for (int depth = 1; depth <= 32; depth++) {
        at += "/d";
        if (depth == 31) {
            dir.file(at + "/doc", "deep\r");
            dir.file(at + "/._doc", fx::appledouble("TEXT"));
        }
    }
    dir.file(at + "/doc", "too deep\r");
    dir.file(at + "/._doc", fx::appledouble("TEXT"));
    std::string shown = at.substr(0, at.size() - 2) + "/doc";
    fx::Run r = fx::tovrik({"-r", "t"}, "", dir.path());
    EXPECT_EQ(r.out, H(shown) + "deep\n");
    EXPECT_EQ(r.err, at + ": folders nested too deep, passed over.\n");
    EXPECT_EQ(r.status, 2);
}

} // namespace

namespace
{

// Each folder is closed once its names are read: a walk of more folders
// than descriptors may be open shows every document.
TEST(Folders, ManyFoldersUnderALowDescriptorLimit)
{
    if (fx::under_wine())
        GTEST_SKIP() << "ulimit -n";
    fx::Scratch dir;
    std::string want;
    for (int i = 10; i < 50; i++) {
        std::string d = "t/f" + std::to_string(i);
        dir.file(d + "/doc", "x\r");
        dir.file(d + "/._doc", fx::appledouble("TEXT"));
        want += H(d + "/doc") + "x\n";
    }
    fx::Run r = fx::shell("ulimit -n 20 && \"$0\" -r t", {}, "", dir.path());
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

} // namespace

namespace
{

// A folder of more names than the walk holds says so, status 2, and the
// names read first are still walked: no crash, nothing past the limit.
TEST(Folders, TooManyNames)
{
    if (fx::under_wine())
        GTEST_SKIP() << "16400 files: slow under wine, and the limit is the "
                        "walk's, not the reader's";
    fx::Scratch dir;
    fx::Run r = fx::shell("mkdir t && cd t && seq 1 16400 | xargs touch && "
                          "cd .. && \"$0\" -r t",
                          {}, "", dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "t: too many names in the folders walked (its last "
                     "ones), passed over.\n");
    EXPECT_EQ(r.status, 2);
}

} // namespace
