// Write the forks of a MacBinary file in another of the forms that tovrik
// reads, for the checks that compare each form with the MacBinary file:
//
//     mkcontainers FORM FILE.bin DIR NAME
//
// FORM is applesingle, binhex, appledouble (._NAME), macosx
// (__MACOSX/._NAME), server (.AppleDouble/NAME), macsave (NAME.data,
// NAME.info, NAME.rsrc), emulator (.finf/NAME, .rsrc/NAME) or macbinary2
// (the same file with a MacBinary II version and CRC, which hfsutils
// wants). The files go into DIR, their folders made as needed; the path
// of the one to name on tovrik's command line is printed. The layouts are
// the fixture builder's (tests/builder.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/builder.h"

namespace
{

// The parts of a MacBinary file, as its header gives them.
struct Parts {
    std::string name, type, creator;
    unsigned flags;
    fx::Bytes data, rsrc;
};

bool
Read(const char *path, fx::Bytes &b)
{
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    int c;
    while ((c = std::getc(f)) != EOF)
        b += static_cast<char>(c);
    return std::fclose(f) == 0;
}

std::uint32_t
Be32(const fx::Bytes &b, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; i++)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The bytes at [at, at + n) of b, as far as b holds them.
fx::Bytes
Cut(const fx::Bytes &b, std::size_t at, std::size_t n)
{
    return at < b.size() ? b.substr(at, n) : "";
}

bool
Split(const fx::Bytes &b, Parts &p)
{
    if (b.size() < 128)
        return false;
    std::size_t n = static_cast<unsigned char>(b[1]);
    p.name = b.substr(2, n > 63 ? 63 : n);
    p.type = b.substr(65, 4);
    p.creator = b.substr(69, 4);
    p.flags = static_cast<unsigned char>(b[73]) << 8 |
              static_cast<unsigned char>(b[101]);
    std::size_t dlen = Be32(b, 83), rlen = Be32(b, 87);
    p.data = Cut(b, 128, dlen);
    p.rsrc = Cut(b, 128 + (dlen + 127) / 128 * 128, rlen);
    return true;
}

bool
Write(const std::string &path, const fx::Bytes &b)
{
    for (std::size_t at = 1; (at = path.find('/', at)) != std::string::npos;
         at++)
        if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::size_t put = std::fwrite(b.data(), 1, b.size(), f);
    return std::fclose(f) == 0 && put == b.size();
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FORM FILE.bin DIR NAME\n", argv[0]);
        return 2;
    }
    std::string form = argv[1], dir = std::string(argv[3]) + "/",
                name = argv[4];
    fx::Bytes bin;
    Parts p;
    if (!Read(argv[2], bin) || !Split(bin, p)) {
        std::fprintf(stderr, "%s: not a MacBinary file\n", argv[2]);
        return 1;
    }

    std::vector<fx::Placed> files;
    if (form == "applesingle") {
        files = {{name, fx::applesingle(p.type, p.data, p.rsrc, p.creator)}};
    } else if (form == "binhex") {
        files = {
            {name, fx::hqx_file(fx::hqx_chars(fx::hqx_rle(fx::binhex_stream(
                       p.type, p.data, p.rsrc, p.creator, p.name, p.flags))))}};
    } else if (form == "macbinary2") {
        fx::Bytes h = bin.substr(0, 128);
        h[122] = h[123] = static_cast<char>(129);
        h = fx::put(h, 124, fx::be16(fx::crc16_xmodem(h.substr(0, 124))));
        files = {{name, h + bin.substr(128)}};
    } else {
        const std::pair<const char *, fx::Sidecar> forms[] = {
            {"appledouble", fx::Sidecar::kDotUnderscore},
            {"macosx", fx::Sidecar::kMacosx},
            {"server", fx::Sidecar::kServer},
            {"macsave", fx::Sidecar::kMacsave},
            {"emulator", fx::Sidecar::kEmulator},
        };
        bool known = false;
        for (const auto &f : forms) {
            if (form == f.first) {
                std::size_t slash = name.rfind('/') + 1; // 0 for none
                files = fx::sidecars(f.second, name.substr(0, slash),
                                     name.substr(slash), p.type, p.data, p.rsrc,
                                     p.creator);
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "%s: unknown form %s\n", argv[0],
                         form.c_str());
            return 2;
        }
    }
    for (const fx::Placed &f : files) {
        if (!Write(dir + f.path, f.bytes)) {
            std::perror((dir + f.path).c_str());
            return 1;
        }
    }
    std::printf("%s\n", (dir + files[0].path).c_str());
    return 0;
}
