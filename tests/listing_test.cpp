// End-to-end: -l lists, for each file named, its type, its creator, the
// lengths of its forks and its name, whatever form the file has; what
// stops a file from being read is said as when it is shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/builder.h"
#include "tests/run.h"

namespace
{

// The line of -l for a file.
std::string
L(const std::string &type, const std::string &creator, std::size_t data,
  std::size_t rsrc, const std::string &name)
{
    char line[4096];
    std::snprintf(line, sizeof line, "%-4s %-4s %8zu %8zu %s\n", type.c_str(),
                  creator.c_str(), data, rsrc, name.c_str());
    return line;
}

const fx::Bytes kData = "Some text.\r";
const fx::Bytes kRsrc =
    fx::resource_fork({{"STR ", 700, fx::pstring("ETAOINSHRDLU., ")}});

TEST(Listing, EveryForm)
{
    struct Case {
        std::vector<fx::Placed> files; // the first is the one named
        std::string line;
    };
    std::vector<Case> cases = {
        // clang-format off
        {{{"mb", fx::macbinary("TEXT", kData, kRsrc, "ttxt")}}, L("TEXT", "ttxt", kData.size(), kRsrc.size(), "mb")},
        {{{"mb2", fx::macbinary2({"x", "ttro", "ttxt", 0, 0}, kData)}}, L("ttro", "ttxt", kData.size(), 0, "mb2")},
        {{{"hqx", fx::binhex("WORD", kData, kRsrc, "MACA")}}, L("WORD", "MACA", kData.size(), kRsrc.size(), "hqx")},
        {{{"as", fx::applesingle("TEXT", kData, kRsrc, "R*ch")}}, L("TEXT", "R*ch", kData.size(), kRsrc.size(), "as")},
        {{{"short", fx::apple_file(fx::kAppleSingle, {{9, "TEXT"}, {1, kData}})}}, L("TEXT", "-", kData.size(), 0, "short")},
        {{{"bare", kData}}, L("-", "-", kData.size(), 0, "bare")},
        {{{"empty", ""}}, L("-", "-", 0, 0, "empty")},
        // clang-format on
    };
    // The forks beside a data fork, in three of their layouts.
    const char *const names[] = {"dot", "macsave.data", "emulator"};
    const fx::Sidecar forms[] = {fx::Sidecar::kDotUnderscore,
                                 fx::Sidecar::kMacsave, fx::Sidecar::kEmulator};
    for (int i = 0; i < 3; i++) {
        std::string stem = names[i];
        if (forms[i] == fx::Sidecar::kMacsave)
            stem = "macsave";
        std::vector<fx::Placed> files =
            fx::sidecars(forms[i], "", stem, "TEXT", kData, kRsrc, "MPS ");
        cases.push_back({files, L("TEXT", "MPS", kData.size(), kRsrc.size(),
                                  files[0].path)});
    }
    fx::Scratch dir;
    std::vector<std::string> args = {"-l"};
    std::string want;
    for (const Case &c : cases) {
        for (const fx::Placed &p : c.files)
            dir.file(p.path, p.bytes);
        args.push_back(c.files[0].path);
        want += c.line;
    }
    fx::Run r = fx::tovrik(args, "", dir.path());
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// What stops a file from being read is said, with its status, and no
// line; a file that can be read has its line, and no paging or headings
// come between them.
TEST(Listing, WhatStopsAFile)
{
    fx::Scratch dir;
    fx::Bytes hqx = fx::binhex("TEXT", kData);
    dir.file("damaged.hqx", hqx.substr(0, hqx.size() - 10));
    dir.file("good", fx::macbinary("TEXT", kData));
    dir.file("._alone", fx::appledouble("TEXT", kRsrc));
    fx::Run r =
        fx::tovrik({"-l", "-p", "missing", "damaged.hqx", "good", "._alone"},
                   "", dir.path());
    EXPECT_EQ(r.out, L("TEXT", "ttxt", kData.size(), 0, "good"));
    EXPECT_EQ(r.err, "missing: could not open for reading.\n"
                     "damaged.hqx: damaged BinHex data (body cut short).\n"
                     "._alone: AppleDouble header without its data fork.\n");
    EXPECT_EQ(r.status, 2);
}

// From a pipe, the lengths are known once it has been read to its end.
TEST(Listing, FromAPipe)
{
    fx::Scratch dir;
    fx::Bytes big(200000, 'x');
    dir.file("big", big);
    fx::Run r = fx::shell("cat big | \"$0\" -l /dev/stdin", {}, "", dir.path());
    EXPECT_EQ(r.out, L("-", "-", big.size(), 0, "/dev/stdin"));
    EXPECT_EQ(r.status, 0);
}

} // namespace
