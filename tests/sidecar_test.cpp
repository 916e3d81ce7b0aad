// End-to-end: data forks whose type and resource fork lie beside them in
// files of their own (._NAME, __MACOSX/, .AppleDouble/, macsave's .info
// and .rsrc, an emulator's .finf and .rsrc). Each layout prints exactly
// what the MacBinary form prints; a damaged sidecar is named and ignored.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/builder.h"
#include "tests/expect.h"
#include "tests/run.h"

namespace
{

using fx::Sidecar;

const Sidecar kForms[] = {Sidecar::kDotUnderscore, Sidecar::kMacosx,
                          Sidecar::kServer, Sidecar::kMacsave,
                          Sidecar::kEmulator};

const char *
FormName(Sidecar form)
{
    switch (form) {
    case Sidecar::kDotUnderscore:
        return "._NAME";
    case Sidecar::kMacosx:
        return "__MACOSX";
    case Sidecar::kServer:
        return ".AppleDouble";
    case Sidecar::kMacsave:
        return "macsave";
    case Sidecar::kEmulator:
        return ".finf and .rsrc";
    }
    return "?";
}

// Write the files of a layout into dir; returns the path to name, relative
// to dir.
std::string
Place(fx::Scratch &dir, const std::vector<fx::Placed> &files)
{
    for (const fx::Placed &p : files)
        dir.file(p.path, p.bytes);
    return files[0].path;
}

const std::string kTable = "ETAOINSHRDLU., ";
const fx::Bytes kOwnTable =
    fx::resource_fork({{"STR ", 700, fx::pstring(kTable)}});

struct Doc {
    const char *what;
    std::string type;
    fx::Bytes data;
    fx::Bytes rsrc;
    std::string creator;
};

std::vector<Doc>
Docs()
{
    fx::Bytes mw = fx::macwrite({fx::packed("TEA, SALT\r", kTable),
                                 fx::picture(), fx::plain("plain\r")});
    return {
        {"MacWrite with its own table", "WORD", mw, kOwnTable, "MACA"},
        // Bytes 0, 74 and 83 zero, 65 not: it passes the MacBinary check,
        // and the sidecar's type says what it is.
        {"MacWrite that looks like MacBinary", "WORD", fx::put(mw, 65, "junk"),
         kOwnTable, "MACA"},
        {"TEXT with 0xCA", "TEXT",
         "non\xCA"
         "breaking\rspace\r",
         "", "ttxt"},
        {"TeachText", "ttro", "Intro\r\xCA\r\rCaption\r", kOwnTable, "ttxt"},
        {"MS Word", "WDBN", "\xFE\x37word", "", "MSWD"},
        {"unknown type", "APPL", "code", "", "????"},
    };
}

// Every layout of every document prints what the MacBinary file prints,
// the name in the messages aside.
TEST(Sidecar, PrintsWhatTheMacBinaryFormPrints)
{
    for (const Doc &d : Docs()) {
        fx::Scratch mbdir;
        fx::Run want =
            fx::tovrik({mbdir.file("doc", fx::macbinary(d.type, d.data, d.rsrc,
                                                        d.creator))},
                       "", "");
        for (Sidecar form : kForms) {
            for (const char *folder : {"", "sub/dir/"}) {
                SCOPED_TRACE(std::string(d.what) + ", " + FormName(form) +
                             " in '" + folder + "'");
                fx::Scratch dir;
                std::string named =
                    Place(dir, fx::sidecars(form, folder, "doc", d.type, d.data,
                                            d.rsrc, d.creator));
                fx::Run r = fx::tovrik({named}, "", dir.path());
                EXPECT_EQ(r.out, want.out);
                std::string err = want.err;
                if (!err.empty())
                    err = named + err.substr(err.find(':'));
                EXPECT_EQ(r.err, err);
                EXPECT_EQ(r.status, want.status);
            }
        }
    }
}

// __MACOSX/ is looked for in the file's folder and up to three folders up,
// below the same folder names; named from anywhere.
TEST(Sidecar, MacosxUpToThreeFoldersUp)
{
    const fx::Bytes header = fx::appledouble("TEXT");
    const fx::Bytes data = "non\xCA"
                           "breaking\r";
    const std::string as_text = "non breaking\n";
    struct Case {
        const char *data;
        const char *header;
        const char *named; // from the scratch folder's folder "cwd"
        bool found;
    };
    const Case cases[] = {
        {"doc", "__MACOSX/._doc", "../doc", true},
        {"a/doc", "__MACOSX/a/._doc", "../a/doc", true},
        {"a/b/c/doc", "__MACOSX/a/b/c/._doc", "../a/b/c/doc", true},
        {"a/b/c/doc", "__MACOSX/a/b/c/._doc", "c/doc", true},
        {"a/b/c/d/doc", "__MACOSX/a/b/c/d/._doc", "../a/b/c/d/doc", false},
        {"a/b/doc", "__MACOSX/b/._doc", "../a/b/doc", false},
        {"a/b/doc", "a/__MACOSX/b/._doc", "../a/b/doc", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.header) + " named as " + c.named);
        fx::Scratch dir;
        dir.file(c.data, data);
        dir.file(c.header, header);
        std::string cwd = std::string(c.named).rfind("../", 0) == 0
                              ? dir.path() + "/a"
                              : dir.path() + "/a/b";
        mkdir((dir.path() + "/a").c_str(), 0755);
        fx::Run r = fx::tovrik({c.named}, "", cwd);
        if (c.found) {
            EXPECT_EQ(r.out, as_text);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "### picture omitted!\nnonbreaking\n");
            EXPECT_NE(r.err.find("macwrite format too new"), std::string::npos);
        }
    }
}

// The first sidecar there is taken, in the order ._NAME, __MACOSX,
// .AppleDouble, macsave, .finf.
TEST(Sidecar, FirstOneThereIsTaken)
{
    fx::Scratch dir;
    dir.file("doc.data", "x\xCAy\r");
    dir.file(".finf/doc.data", fx::finder_info("APPL"));
    dir.file("doc.info", fx::macbinary_header("WDBN", 4));
    dir.file(".AppleDouble/doc.data", fx::appledouble("ttro"));
    dir.file("__MACOSX/._doc.data", fx::appledouble("TEXT"));
    const std::pair<const char *, const char *> order[] = {
        {"._doc.data", "x y\n"},                                 // a TEXT
        {"__MACOSX/._doc.data", "x y\n"},                        // a TEXT
        {".AppleDouble/doc.data", "### picture omitted!\nxy\n"}, // ttro
        {"doc.info", ""},                                        // MS Word
        {".finf/doc.data", ""},                                  // APPL
    };
    dir.file("._doc.data", fx::appledouble("TEXT"));
    for (const auto &o : order) {
        SCOPED_TRACE(o.first);
        fx::Run r = fx::tovrik({"doc.data"}, "", dir.path());
        EXPECT_EQ(r.out, o.second);
        std::string p = dir.path() + "/" + o.first;
        ASSERT_EQ(unlink(p.c_str()), 0);
    }
}

// A sidecar that is there but damaged is named and ignored: the file is
// then a bare file, as if it were not there.
TEST(Sidecar, DamagedOnesAreNamedAndIgnored)
{
    const fx::Bytes data = "Hello\r\xCA\rWorld\r";
    fx::Scratch bare;
    fx::Run want = fx::tovrik({bare.file("doc.data", data)}, "", "");
    const std::string shown = want.out;
    const std::string said = want.err.substr(want.err.find(':'));
    ASSERT_NE(want.err.find("macwrite format too new"), std::string::npos);
    struct Case {
        const char *path;
        fx::Bytes bytes;
    };
    fx::Bytes ad = fx::appledouble("TEXT", kOwnTable);
    const Case cases[] = {
        {"._doc.data", ad.substr(0, ad.size() - 1)},
        {"._doc.data", fx::applesingle("TEXT", "an AppleSingle file")},
        {"._doc.data", "not AppleDouble at all"},
        {"__MACOSX/._doc.data", fx::put(ad, 24, fx::be16(0xFFFF))},
        {".AppleDouble/doc.data", ""},
        {"doc.info", fx::put(fx::macbinary_header("TEXT", 5), 0, "\x01")},
        {"doc.info", fx::Bytes(80, '\0')},
        {".finf/doc.data", fx::finder_info("TEXT").substr(0, 15)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        fx::Scratch dir;
        dir.file("doc.data", data);
        dir.file(c.path, c.bytes);
        fx::Run r = fx::tovrik({"doc.data"}, "", dir.path());
        EXPECT_EQ(r.out, shown);
        EXPECT_EQ(r.err, "doc.data: ignoring damaged " + std::string(c.path) +
                             ".\ndoc.data" + said);
        EXPECT_EQ(r.status, 0);
    }
}

// Sidecars that say nothing: an AppleDouble header without a type, or
// with "????". The file is bare, and nothing is said of them.
TEST(Sidecar, OnesThatSayNothing)
{
    const fx::Bytes data = "Hello\r\xCA\rWorld\r";
    fx::Scratch bare;
    bare.file("doc", data);
    fx::Run want = fx::tovrik({"doc"}, "", bare.path());
    for (const std::string &type :
         {std::string(4, '\0'), std::string("????")}) {
        fx::Scratch dir;
        dir.file("doc", data);
        dir.file("._doc", fx::appledouble(type, kOwnTable));
        fx::expect_same(fx::tovrik({"doc"}, "", dir.path()), want);
    }
    {
        // A .rsrc without its .finf is not looked at.
        fx::Scratch dir;
        dir.file("doc", fx::macwrite({fx::packed("TEA\r", kTable)}));
        dir.file(".rsrc/doc", kOwnTable);
        fx::Run r = fx::tovrik({"doc"}, "", dir.path());
        EXPECT_EQ(r.out.find("TEA"), std::string::npos) << r.out;
    }
    {
        // A resource fork file missing, or a name that is only ".data":
        // the type still counts; no stem, no macsave files.
        fx::Scratch dir;
        dir.file("x.data", "a\xCA"
                           "b\r");
        dir.file("x.info", fx::macbinary_header("TEXT", 4));
        dir.file(".data", "a\xCA"
                          "b\r");
        dir.file(".info", fx::macbinary_header("TEXT", 4));
        EXPECT_EQ(fx::tovrik({"x.data"}, "", dir.path()).out, "a b\n");
        EXPECT_EQ(fx::tovrik({".data"}, "", dir.path()).out,
                  "### picture omitted!\nab\n");
    }
}

// A MacBinary file is shown as it always was beside its own AppleDouble
// header from the Mac that copied it: empty, saying MacBinary, or damaged.
TEST(Sidecar, MacBinaryFilesKeepTheirHeader)
{
    const fx::Bytes mb = fx::macbinary("TEXT", "Hello\r");
    const fx::Bytes sidecars[] = {
        fx::appledouble(std::string(4, '\0')),
        fx::appledouble("BINA", "", "SITx"),
        fx::appledouble("????", "", "????"),
        "damaged",
    };
    for (const fx::Bytes &s : sidecars) {
        fx::Scratch dir;
        dir.file("doc.bin", mb);
        dir.file("._doc.bin", s);
        fx::Run r = fx::tovrik({"doc.bin"}, "", dir.path());
        EXPECT_EQ(r.out, "Hello\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// A data fork that passes the MacBinary check by chance (bytes 0, 74 and
// 83 zero, 65 not) is what its sidecar says, whatever type it names: each
// form of the sidecar, for a type tovrik shows and one it does not.
TEST(Sidecar, ItsTypeBeatsAChanceMacBinaryHeader)
{
    const fx::Bytes mw = fx::put(
        fx::macwrite({fx::packed("TEA, SALT\r", kTable)}), 65, "\x01\0\0\0");
    ASSERT_EQ(mw[0], '\0');
    ASSERT_EQ(mw[74], '\0');
    ASSERT_EQ(mw[83], '\0');
    for (Sidecar form : kForms) {
        for (const char *type : {"WORD", "FWRT"}) {
            SCOPED_TRACE(std::string(FormName(form)) + ", " + type);
            fx::Scratch dir;
            std::string named = Place(dir, fx::sidecars(form, "", "doc", type,
                                                        mw, kOwnTable, "MACA"));
            fx::Run r = fx::tovrik({named}, "", dir.path());
            if (std::string(type) == "WORD") {
                EXPECT_EQ(r.out, "TEA, SALT\n");
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.status, 0);
            } else {
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, named + ": unrecognized file type (FWRT)\n");
                EXPECT_EQ(r.status, 2);
            }
        }
    }
}

// A sidecar that is there but cannot be read is said, and the file is
// shown as a bare file with status 2: a FIFO (which must not be opened
// for long), a folder, a file without read permission, a symbolic link
// that loops, no descriptor left; each form's sidecar, and the resource
// fork beside macsave's and an emulator's type. Beside a MacBinary file,
// which is still shown as one.
TEST(Sidecar, OnesThatCannotBeReadAreSaid)
{
    const fx::Bytes data = "Hello\r\xCA\rWorld\r";
    fx::Scratch bare;
    fx::Run want = fx::tovrik({bare.file("doc", data)}, "", "");
    const std::string said = want.err.substr(want.err.find(':'));
    enum How { kFifo, kFolder, kLocked, kLoop };
    struct Case {
        const char *path; // the sidecar that cannot be read
        How how;
        const char *reason;
        std::vector<fx::Placed> others; // what else lies beside doc
    };
    // clang-format off
    const Case cases[] = {
        {"._doc", kFifo, "not a regular file", {}},
        {"._doc", kFolder, "Is a directory", {}},
        {"._doc", kLocked, "Permission denied", {}},
        {"._doc", kLoop, "Too many levels of symbolic links", {}},
        {"__MACOSX/._doc", kLocked, "Permission denied", {}},
        {".AppleDouble/doc", kFolder, "Is a directory", {}},
        {".finf/doc", kLocked, "Permission denied", {}},
        {".rsrc/doc", kFifo, "not a regular file",
         {{".finf/doc", fx::finder_info(std::string(4, '\0'))}}},
        {"doc.rsrc", kLocked, "Permission denied", {}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + ": " + c.reason);
        fx::Scratch dir;
        dir.file("doc", data);
        for (const fx::Placed &p : c.others)
            dir.file(p.path, p.bytes);
        const std::string at = dir.path() + "/" + c.path;
        dir.file(c.path, "");
        ASSERT_EQ(unlink(at.c_str()), 0);
        switch (c.how) {
        case kFifo:
            ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
            break;
        case kFolder:
            ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
            break;
        case kLocked:
            dir.file(c.path, fx::appledouble("TEXT"));
            ASSERT_EQ(chmod(at.c_str(), 0), 0);
            if (access(at.c_str(), R_OK) == 0)
                continue; // root reads it all the same
            break;
        case kLoop:
            ASSERT_EQ(symlink(c.path, at.c_str()), 0);
            break;
        }
        fx::Run r =
            fx::shell("cd \"$1\" && timeout 10 \"$0\" doc", {dir.path()});
        EXPECT_EQ(r.out, want.out);
        EXPECT_EQ(r.err, "doc: cannot read " + std::string(c.path) + ": " +
                             c.reason + "\ndoc" + said);
        EXPECT_EQ(r.status, 2);
    }

    // No descriptor left for the sidecar: standard input, output, error
    // and the document take the four there are, once whatever the test
    // runner left open is closed.
    fx::Scratch dir;
    dir.file("doc", data);
    dir.file("._doc", fx::appledouble("TEXT"));
    fx::Run r =
        fx::shell("cd \"$1\" && for fd in $(seq 3 63); do "
                  "eval \"exec $fd>&-\"; done; ulimit -n 4 && \"$0\" doc",
                  {dir.path()});
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, "doc: cannot read ._doc: Too many open files\ndoc" + said);
    EXPECT_EQ(r.status, 2);

    // Beside a MacBinary file, which is shown as one all the same.
    dir.file("doc.bin", fx::macbinary("TEXT", "Hello\r"));
    ASSERT_EQ(mkdir((dir.path() + "/._doc.bin").c_str(), 0755), 0);
    r = fx::tovrik({"doc.bin"}, "", dir.path());
    EXPECT_EQ(r.out, "Hello\n");
    EXPECT_EQ(r.err, "doc.bin: cannot read ._doc.bin: Is a directory\n");
    EXPECT_EQ(r.status, 2);
}

} // namespace

// A read that fails in a file beside the data fork is said as a read error
// of the file, and the file is not reported shown: the sidecar was passed
// over, or the search for the document's own table met the failure as the
// end of the file; either way the default table decodes the document.
TEST(Sidecar, ReadErrorInTheSidecarIsSaid)
{
    const Doc d = Docs()[0];
    fx::Scratch bare;
    const fx::Run unread =
        fx::tovrik({bare.file("doc", fx::macwrite_file(d.data))});
    // Where the resource fork's data area, with the table, lies: in ._doc
    // past the header's two entries and the Finder info; in .rsrc/doc at
    // the fork's own offset 256.
    const struct {
        Sidecar form;
        const char *failing;
        long long at;
    } cases[] = {
        {Sidecar::kDotUnderscore, "._doc", 26 + 2 * 12 + 32 + 256},
        {Sidecar::kEmulator, ".rsrc/doc", 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(FormName(c.form));
        fx::Scratch dir;
        Place(dir, fx::sidecars(c.form, "", "doc", d.type, d.data, d.rsrc,
                                d.creator));
        fx::Run r = fx::shell(
            fx::failing_reads(dir.path() + "/" + c.failing, c.at) + "\"$0\" doc",
            {}, "", dir.path());
        EXPECT_EQ(r.out, unread.out);
        EXPECT_EQ(r.err, "doc: read error: Input/output error\n");
        EXPECT_EQ(r.status, 2);
    }
}
