// End-to-end: AppleSingle files, and AppleDouble header files named on
// the command line. A sound file prints exactly what its MacBinary form
// prints; a damaged header gives one line and status 2.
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

constexpr int kNotInFull = 2;

fx::Run
RunOn(fx::Scratch &dir, const fx::Bytes &bytes, const std::string &name = "f")
{
    dir.file(name, bytes);
    return fx::tovrik({name}, "", dir.path());
}

void
ExpectMessage(const fx::Run &r, const std::string &err)
{
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, kNotInFull);
}

const std::string kTable = "ETAOINSHRDLU., ";

const fx::Bytes kOwnTable =
    fx::resource_fork({{"STR ", 700, fx::pstring(kTable)}});

const fx::Bytes kMacWrite = fx::macwrite(
    {fx::packed("TEA, SALT\r", kTable), fx::picture(), fx::plain("x\r")});

// Each type, and the entries in several orders and versions, print what
// the MacBinary form prints.
TEST(AppleSingle, PrintsWhatItsMacBinaryFormPrints)
{
    struct Case {
        const char *what;
        fx::Bytes file;
        fx::Bytes macbinary;
    };
    const fx::Bytes info = fx::finder_info("WORD", "MACA");
    const Case cases[] = {
        {"TEXT", fx::applesingle("TEXT", "Hello\rWorld\r"),
         fx::macbinary("TEXT", "Hello\rWorld\r")},
        {"TeachText", fx::applesingle("ttro", "A\r\xCA\r\rB\r", kOwnTable),
         fx::macbinary("ttro", "A\r\xCA\r\rB\r", kOwnTable)},
        {"MacWrite with its own table",
         fx::applesingle("WORD", kMacWrite, kOwnTable, "MACA"),
         fx::macwrite_file(kMacWrite, kOwnTable)},
        {"data fork first, version 1, other entries",
         fx::apple_file(fx::kAppleSingle,
                        {{1, kMacWrite},
                         {3, "real name"},
                         {2, kOwnTable},
                         {8, fx::Bytes(16, '\x01')},
                         {100, "an id of nobody's"},
                         {100, "twice"},
                         {9, info}},
                        0x00010000),
         fx::macwrite_file(kMacWrite, kOwnTable)},
        {"no resource fork entry", fx::applesingle("WORD", kMacWrite),
         fx::macwrite_file(kMacWrite)},
        {"Finder info of four bytes",
         fx::apple_file(fx::kAppleSingle, {{9, "TEXT"}, {1, "Hi\r"}}),
         fx::macbinary("TEXT", "Hi\r")},
        {"MS Word", fx::applesingle("WDBN", "doc"),
         fx::macbinary("WDBN", "doc")},
        {"unknown type", fx::applesingle("APPL", "code"),
         fx::macbinary("APPL", "code")},
        {"empty data fork", fx::applesingle("TEXT", ""),
         fx::macbinary("TEXT", "")},
    };
    fx::Scratch dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fx::expect_same(RunOn(dir, c.file), RunOn(dir, c.macbinary));
    }
}

// Without a type (none in the Finder info, "????", or no Finder info at
// all) the data fork is shown as a bare data fork is, with the document's
// own table from its resource fork.
TEST(AppleSingle, NoTypeIsABareDataFork)
{
    fx::Scratch dir;
    const fx::Bytes bare = fx::macwrite({fx::packed("TEA\r", kTable)});
    fx::Run want = RunOn(dir, fx::macwrite_file(bare, kOwnTable));
    EXPECT_EQ(want.out, "TEA\n");
    EXPECT_EQ(want.err, "");
    fx::expect_same(
        RunOn(dir, fx::applesingle(std::string(4, '\0'), bare, kOwnTable)),
        want);
    fx::expect_same(RunOn(dir, fx::applesingle("????", bare, kOwnTable)), want);
    fx::expect_same(RunOn(dir, fx::apple_file(fx::kAppleSingle,
                                              {{2, kOwnTable}, {1, bare}})),
                    want);
    // Without a resource fork, the default table.
    fx::expect_same(RunOn(dir, fx::applesingle(std::string(4, '\0'), bare)),
                    RunOn(dir, bare));
    fx::Run text = RunOn(
        dir, fx::apple_file(fx::kAppleSingle, {{1, "Hi\r\xCA\rthere\r"}}));
    fx::expect_same(text, RunOn(dir, "Hi\r\xCA\rthere\r"));
    EXPECT_EQ(text.err, "f: macwrite format too new (18537)\n");
}

// A header that is damaged: cut anywhere, an entry that reaches past the
// end or lies in the header, an id of the format twice, Finder info too
// short for a type.
TEST(AppleSingle, DamagedHeader)
{
    const std::string damaged = "f: damaged AppleSingle header.\n";
    auto at = [](std::uint32_t id, std::uint32_t offset, std::uint32_t length) {
        return fx::Descriptor{id, offset, length};
    };
    // A header of two entries ends at 50; the file is 60 bytes long.
    auto two = [&](fx::Descriptor a, fx::Descriptor b) {
        fx::Bytes h = fx::apple_header(fx::kAppleSingle, {a, b});
        return h + fx::Bytes(60 - h.size(), 'T');
    };
    // What a sound one of these says: its type is "TTTT".
    const char *sound = "f: unrecognized file type (TTTT)\n";
    // Without Finder info it is a bare file, and its data fork is empty.
    const char *bare = "f: error occurred while trying to read the file.\n";
    struct Case {
        const char *what;
        fx::Bytes file;
        const char *err; // nullptr: damaged
    };
    const Case cases[] = {
        {"entries that end the file", two(at(9, 50, 4), at(1, 54, 6)), sound},
        {"an entry one byte past the end", two(at(9, 50, 4), at(1, 54, 7)),
         nullptr},
        {"an empty entry at the end", two(at(9, 50, 4), at(1, 60, 0)), sound},
        {"an empty entry past the end", two(at(9, 50, 4), at(1, 61, 0)),
         nullptr},
        {"an entry in the header", two(at(9, 49, 4), at(1, 54, 6)), nullptr},
        {"an empty entry in the header", two(at(9, 50, 4), at(1, 0, 0)), sound},
        {"an offset near 4 GiB", two(at(9, 50, 4), at(1, 0xFFFFFFFF, 1)),
         nullptr},
        {"a length near 4 GiB", two(at(9, 50, 4), at(1, 54, 0xFFFFFFFF)),
         nullptr},
        {"two data forks", two(at(1, 50, 4), at(1, 54, 6)), nullptr},
        {"two Finder infos", two(at(9, 50, 4), at(9, 54, 6)), nullptr},
        {"two entries of id 15", two(at(15, 50, 4), at(15, 54, 6)), nullptr},
        {"two entries of id 16", two(at(16, 50, 4), at(16, 54, 6)), bare},
        {"Finder info of three bytes", two(at(9, 50, 3), at(1, 54, 6)),
         nullptr},
        {"more entries than the file holds",
         fx::put(two(at(9, 50, 4), at(1, 54, 6)), 24, fx::be16(0xFFFF)),
         nullptr},
    };
    fx::Scratch dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Run r = RunOn(dir, c.file);
        if (c.err != nullptr)
            EXPECT_EQ(r.err, c.err);
        else
            ExpectMessage(r, damaged);
    }

    // Cut after any byte from the version on: the entries no longer fit.
    const fx::Bytes whole = fx::applesingle("TEXT", "Hello\r", kOwnTable);
    for (std::size_t cut = 8; cut < whole.size(); cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ExpectMessage(RunOn(dir, whole.substr(0, cut)), damaged);
    }
}

// Only the two magic numbers with version 1 or 2 make the header; any
// other file is recognised as it always was.
TEST(AppleSingle, NearMissesAreRecognisedAsBefore)
{
    const fx::Bytes whole = fx::applesingle("TEXT", "Hello\r");
    struct Case {
        const char *what;
        fx::Bytes file;
    };
    const Case cases[] = {
        {"version 3", fx::put(whole, 4, fx::be32(0x00030000))},
        {"version 0x00010001", fx::put(whole, 4, fx::be32(0x00010001))},
        {"another magic", fx::put(whole, 0, fx::be32(0x00051601))},
        {"cut in the version", whole.substr(0, 7)},
        {"cut in the magic", whole.substr(0, 3)},
    };
    fx::Scratch dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Run r = RunOn(dir, c.file);
        EXPECT_EQ(r.err.find("Apple"), std::string::npos) << r.err;
    }
    // A MacBinary file whose first bytes look like the magic but whose
    // version does not is still a MacBinary file.
    fx::Bytes mb = fx::put(fx::macbinary("TEXT", "Hello\r"), 0,
                           fx::be32(fx::kAppleSingle) + fx::be32(7));
    fx::Run r = RunOn(dir, mb);
    EXPECT_EQ(r.out, "Hello\n");
    EXPECT_EQ(r.err, "");
}

// An AppleDouble header named on the command line shows the data fork that
// lies beside it: NAME for ._NAME, NAME above __MACOSX/ for
// __MACOSX/._NAME, NAME above .AppleDouble/ for .AppleDouble/NAME.
TEST(AppleDouble, HeaderShowsTheDataForkBesideIt)
{
    const fx::Bytes header = fx::appledouble("WORD", kOwnTable, "MACA");
    fx::Scratch dir;
    fx::Run want = RunOn(dir, fx::macwrite_file(kMacWrite, kOwnTable), "mb");
    ASSERT_NE(want.out.find("TEA, SALT"), std::string::npos);
    auto expect = [&](const std::string &named) {
        SCOPED_TRACE(named);
        fx::Run r = fx::tovrik({named}, "", dir.path());
        EXPECT_EQ(r.out, want.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    };
    dir.file("doc", kMacWrite);
    dir.file("._doc", header);
    expect("._doc");
    dir.file("a/b/doc", kMacWrite);
    dir.file("__MACOSX/a/b/._doc", header);
    expect("__MACOSX/a/b/._doc");
    dir.file("zip/top", kMacWrite);
    dir.file("zip/__MACOSX/._top", header);
    expect("zip/__MACOSX/._top");
    dir.file("server/doc", kMacWrite);
    dir.file("server/.AppleDouble/doc", header);
    expect("server/.AppleDouble/doc");
}

TEST(AppleDouble, WithoutItsDataForkOrDamaged)
{
    const fx::Bytes header = fx::appledouble("TEXT", kOwnTable);
    fx::Scratch dir;
    const std::string lonely = ": AppleDouble header without its data fork.\n";
    struct Case {
        const char *what;
        std::string name;
    };
    dir.file("._gone", header);
    dir.file("header.ad", header);
    dir.file("._", header);
    dir.file("__MACOSX/x/._inzip", header);
    const Case cases[] = {
        {"no NAME beside ._NAME", "._gone"},
        {"a name of no convention", "header.ad"},
        {"._ alone", "._"},
        {"no NAME above __MACOSX", "__MACOSX/x/._inzip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectMessage(fx::tovrik({c.name}, "", dir.path()), c.name + lonely);
    }

    // A damaged header is said to be so, data fork or not.
    dir.file("doc", "Hello\r");
    fx::Bytes cut = header.substr(0, header.size() - 1);
    dir.file("._doc", cut);
    ExpectMessage(fx::tovrik({"._doc"}, "", dir.path()),
                  "._doc: damaged AppleDouble header.\n");
    for (std::size_t n = 8; n < cut.size(); n += 7) {
        dir.file("._doc", header.substr(0, n));
        ExpectMessage(fx::tovrik({"._doc"}, "", dir.path()),
                      "._doc: damaged AppleDouble header.\n");
    }
}

// A data fork that is there but cannot be read says why, and nothing is
// shown: a folder, a FIFO (which must not be opened for long, as it
// would wait for a writer), a file without read permission.
TEST(AppleDouble, DataForkThatCannotBeReadSaysWhy)
{
    const fx::Bytes header = fx::appledouble("TEXT", kOwnTable);
    fx::Scratch dir;
    dir.file("._folder", header);
    ASSERT_EQ(mkdir((dir.path() + "/folder").c_str(), 0755), 0);
    dir.file("._fifo", header);
    ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0644), 0);
    dir.file("._locked", header);
    dir.file("locked", "Hello\r");
    ASSERT_EQ(chmod((dir.path() + "/locked").c_str(), 0), 0);
    const bool root = access((dir.path() + "/locked").c_str(), R_OK) == 0;
    const struct {
        const char *name;
        const char *err;
    } cases[] = {
        {"._folder", "._folder: cannot read folder: Is a directory\n"},
        {"._fifo", "._fifo: cannot read fifo: not a regular file\n"},
        {"._locked", "._locked: cannot read locked: Permission denied\n"},
    };
    for (const auto &c : cases) {
        if (root && std::string(c.name) == "._locked")
            continue;
        SCOPED_TRACE(c.name);
        ExpectMessage(fx::shell("cd \"$1\" && timeout 10 \"$0\" \"$2\"",
                                {dir.path(), c.name}),
                      c.err);
    }
}

} // namespace
