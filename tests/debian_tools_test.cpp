// End-to-end: the bundled samples in the forms that independent tools from
// Debian's packages write them in, where those tools are installed (the CI
// step .ci/containers.sh installs them): macutils' binhex, hexbin -a and
// macsave -3 / -u, and hfsutils' hcopy out of a disk image made with
// hformat. Each form prints exactly what the MacBinary file prints, the
// name in the messages aside. A container that tovrik both writes (in the
// fixtures) and reads could hide a shared mistake; these cannot.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/builder.h"
#include "tests/run.h"
#include "tools/samples.h"

namespace
{

// Whether every one of the commands is on the path.
bool
Installed(const std::vector<std::string> &commands)
{
    for (const std::string &c : commands)
        if (fx::shell("command -v " + c + " >/dev/null").status != 0)
            return false;
    return true;
}

// The name of the one file in dir whose name ends with suffix and does not
// begin with ".", or "".
std::string
Find(const std::string &dir, const std::string &suffix)
{
    std::string found;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return found;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n[0] != '.' && n.size() > suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            found = n;
    }
    closedir(d);
    return found;
}

fx::Bytes
Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return fx::Bytes(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Run tovrik on the file called name in dir, with the name in its messages
// taken out.
fx::Run
Show(const std::string &dir, const std::string &name)
{
    fx::Run r = fx::tovrik({name}, "", dir);
    for (std::size_t at = 0;
         (at = r.err.find(name + ": ", at)) != std::string::npos;)
        r.err.replace(at, name.size(), "NAME");
    return r;
}

// Whether the data fork of the MacBinary file b is 7-bit ASCII, which
// hcopy -t leaves as it is but for the line ends.
bool
AsciiDataFork(const fx::Bytes &b)
{
    std::size_t n = static_cast<unsigned char>(b[83]) << 24 |
                    static_cast<unsigned char>(b[84]) << 16 |
                    static_cast<unsigned char>(b[85]) << 8 |
                    static_cast<unsigned char>(b[86]);
    for (unsigned char c : b.substr(128, n))
        if (c >= 0x80)
            return false;
    return true;
}

TEST(DebianTools, EveryFormOfTheSamplesPrintsWhatTheMacBinaryFilePrints)
{
    if (!Installed({"binhex", "hexbin", "macsave", "hformat", "hmount", "hcopy",
                    "humount"}))
        GTEST_SKIP() << "macutils and hfsutils are not installed";

    for (const samples::Sample &s : samples::All()) {
        SCOPED_TRACE(s.name);
        fx::Scratch dir;
        dir.file("doc.bin", s.bytes);
        std::string type = s.bytes.substr(65, 4);
        bool text = type == "TEXT" || type == "ttro";
        // hfsutils keeps the volume it has mounted in ~/.hcwd.
        fx::Run made = fx::shell(
            R"sh(set -e
            cd "$1"
            export HOME="$1"
            mkdir hqx ad ad/.AppleDouble ms mu hcb hcm hct hcr
            binhex doc.bin >hqx/doc.hqx
            (cd ad && hexbin -a ../hqx/doc.hqx)
            (cd ms && macsave -3 <../doc.bin)
            (cd mu && macsave -u <../doc.bin)
            dd if=/dev/zero of=disk.hfs bs=1k count=800 2>/dev/null
            hformat -l Samples disk.hfs >/dev/null
            hmount disk.hfs >/dev/null
            hcopy -m doc.bin :doc
            hcopy -b :doc hcb/doc.hqx
            hcopy -m :doc hcm/doc.bin
            hcopy -t :doc hct/doc.data
            hcopy -r :doc hcr/doc.data
            humount >/dev/null
            )sh",
            {dir.path()});
        ASSERT_EQ(made.status, 0) << made.err;

        fx::Run want = Show(dir.path(), "doc.bin");
        ASSERT_EQ(want.status, 0) << want.err;
        std::string p = dir.path() + "/";
        std::string data = Find(p + "ms", ".data");
        std::string stem = data.substr(0, data.size() - 5);
        // The data forks of hcopy -t and -r, and the one macsave -u
        // writes, beside the .info and .rsrc that macsave -3 writes.
        for (const char *d : {"mu", "hct", "hcr"}) {
            dir.file(std::string(d) + "/doc.info",
                     Slurp(p + "ms/" + stem + ".info"));
            dir.file(std::string(d) + "/doc.rsrc",
                     Slurp(p + "ms/" + stem + ".rsrc"));
        }
        std::string unix_text = Find(p + "mu", ".text");
        ASSERT_NE(unix_text, "");
        ASSERT_EQ(rename((p + "mu/" + unix_text).c_str(),
                         (p + "mu/doc.data").c_str()),
                  0);

        struct Form {
            const char *what;
            std::string dir, name;
            bool compare;
        };
        const Form forms[] = {
            {"binhex", p + "hqx", "doc.hqx", true},
            {"hexbin -a", p + "ad", Find(p + "ad", ""), true},
            {"macsave -3", p + "ms", data, true},
            {"hcopy -b", p + "hcb", "doc.hqx", true},
            {"hcopy -m", p + "hcm", "doc.bin", true},
            {"hcopy -r", p + "hcr", "doc.data", true},
            {"macsave -u", p + "mu", "doc.data", text},
            // hcopy -t also makes Macintosh characters ISO 8859-1 ones.
            {"hcopy -t", p + "hct", "doc.data", text && AsciiDataFork(s.bytes)},
        };
        for (const Form &f : forms) {
            if (!f.compare)
                continue;
            SCOPED_TRACE(f.what);
            fx::Run r = Show(f.dir, f.name);
            EXPECT_EQ(r.out, want.out);
            EXPECT_EQ(r.err, want.err);
            EXPECT_EQ(r.status, want.status);
        }
    }
}

// The fixture builder's BinHex and the tools' agree: hexbin makes the
// builder's BinHex files into the very forks they were made from.
TEST(DebianTools, HexbinReadsTheBuildersBinHex)
{
    if (!Installed({"hexbin"}))
        GTEST_SKIP() << "macutils is not installed";
    const fx::Bytes data = std::string(300, 'a') + "\x90\x90\x90 b\r";
    const fx::Bytes rsrc =
        fx::resource_fork({{"STR ", 700, fx::pstring("ETAOINSHRDLU., ")}});
    fx::Scratch dir;
    dir.file("doc.hqx", fx::binhex("WORD", data, rsrc, "MACA", "doc"));
    fx::Run r = fx::shell("cd \"$1\" && hexbin -3 doc.hqx", {dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Slurp(dir.path() + "/doc.data") == data);
    EXPECT_TRUE(Slurp(dir.path() + "/doc.rsrc") == rsrc);
    fx::Bytes info = Slurp(dir.path() + "/doc.info");
    ASSERT_EQ(info.size(), 128u);
    EXPECT_EQ(info.substr(65, 8), "WORDMACA");
}

} // namespace
