// forkcheck: decode every fork of a StuffIt or Compact Pro archive with
// tovrik's method decoders and compare the bytes with what unar extracts.
// The forks are found by lsar's own listing (lsar -j), so that the check
// needs no archive reader of ours. A tool for the checks by hand and in
// CI, where unar and lsar are installed; not part of tovrik.
//
//   forkcheck ARCHIVE   prints a line per fork; exit status 0 when every
//                       fork of a method that is read matches, 1 when one
//                       does not, 2 when the archive cannot be listed.
//   forkcheck --ours    writes a classic StuffIt and a Compact Pro archive
//                       whose forks our own encoders compress, one method
//                       a file, and checks that unar extracts what went in:
//                       the check of the encoders the tests trust.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "collections/collections.h"
#include "containers/containers.h"
#include "tests/archive_builder.h"

namespace
{

// One fork of lsar's listing.
struct Entry {
    std::string name;
    bool rsrc = false;
    bool dir = false;
    long long offset = -1, stored = -1, length = -1;
    int method = -1;
    long long crc16 = -1;
    bool cpt = false;
    bool lzh = false;
    long long crc32 = -1; // the fork's own; -1: none or shared
};

// The value of a JSON string, its escapes undone (\uXXXX into UTF-8).
std::string
Unquote(const std::string &v)
{
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); i++) {
        char c = v[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        c = v[++i];
        if (c == 'u') {
            unsigned u = static_cast<unsigned>(
                std::strtoul(v.substr(i + 1, 4).c_str(), nullptr, 16));
            i += 4;
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else if (u < 0x800) {
                out += static_cast<char>(0xC0 | u >> 6);
                out += static_cast<char>(0x80 | (u & 63));
            } else {
                out += static_cast<char>(0xE0 | u >> 12);
                out += static_cast<char>(0x80 | (u >> 6 & 63));
                out += static_cast<char>(0x80 | (u & 63));
            }
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else {
            out += c;
        }
    }
    return out;
}

// lsar -j's entries; lsar prints one key on a line.
std::vector<Entry>
List(const char *archive, std::string *format)
{
    std::vector<Entry> all;
    std::string cmd = std::string("lsar -j '") + archive + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return all;
    char line[65536];
    Entry e;
    bool in = false;
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == ','))
            s.pop_back();
        std::size_t q = s.find("\": ");
        std::size_t k = s.find('"');
        if (s.find("{") != std::string::npos &&
            s.find(':') == std::string::npos) {
            e = Entry();
            in = true;
            continue;
        }
        if (in && s.find("}") != std::string::npos &&
            s.find(':') == std::string::npos) {
            all.push_back(e);
            in = false;
            continue;
        }
        if (q == std::string::npos || k == std::string::npos)
            continue;
        std::string key = s.substr(k + 1, q - k - 1);
        std::string val = s.substr(q + 3);
        long long n = std::atoll(val.c_str());
        if (key == "lsarFormatName" || key == "lsarInnerFormatName")
            *format = Unquote(val);
        if (!in)
            continue;
        if (key == "XADFileName")
            e.name = Unquote(val);
        else if (key == "XADIsResourceFork")
            e.rsrc = n != 0;
        else if (key == "XADIsDirectory")
            e.dir = n != 0;
        else if (key == "XADDataOffset")
            e.offset = n;
        else if (key == "XADDataLength")
            e.stored = n;
        else if (key == "XADFileSize")
            e.length = n;
        else if (key == "StuffItCompressionMethod")
            e.method = static_cast<int>(n);
        else if (key == "StuffItCRC16")
            e.crc16 = n;
        else if (key == "CompactProLZH")
            e.lzh = n != 0, e.cpt = true;
        else if (key == "CompactProCRC32")
            e.crc32 = n, e.cpt = true;
        else if (key == "CompactProSharedCRC32")
            e.cpt = true;
    }
    pclose(p);
    return all;
}

// The bytes of a file; false when it cannot be read.
bool
Slurp(const std::string &path, std::string *out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char buf[65536];
    std::size_t n;
    out->clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    std::fclose(f);
    return true;
}

// The resource fork inside an AppleDouble file.
bool
AppleDoubleRsrc(const std::string &ad, std::string *out)
{
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(
            static_cast<unsigned char>(ad[at]) << 24 |
            static_cast<unsigned char>(ad[at + 1]) << 16 |
            static_cast<unsigned char>(ad[at + 2]) << 8 |
            static_cast<unsigned char>(ad[at + 3]));
    };
    if (ad.size() < 26 || u32(0) != 0x00051607)
        return false;
    unsigned count = static_cast<unsigned char>(ad[24]) << 8 |
                     static_cast<unsigned char>(ad[25]);
    for (unsigned i = 0; i < count && 26 + 12 * i + 12 <= ad.size(); i++) {
        std::size_t at = 26 + 12 * i;
        if (u32(at) == 2 && u32(at + 4) + u32(at + 8) <= ad.size()) {
            *out = ad.substr(u32(at + 4), u32(at + 8));
            return true;
        }
    }
    out->clear();
    return true;
}

// The check of --ours: each archive through unar, each member's forks
// against what went in.
int
Ours()
{
    std::string text;
    for (int i = 0; text.size() < 150000; i++)
        text += "Line " + std::to_string(i * 7919 % 5000) +
                " of the text the archives hold,\tits runs " +
                std::string(static_cast<std::size_t>(i % 7), '-') + "\r";
    std::string odd = text.substr(0, 5000) +
                      std::string("\x90\x90\x81\x82\x81\x81\x82\0\x90", 9) +
                      std::string(700, '\x81') + std::string(300, '\x90');
    // One archive for each method, so that a failure of one does not
    // stop unar before the others: each method's own, and Arsenic in
    // randomised blocks of 4 KiB beside the 512 KiB ones it makes.
    std::vector<std::pair<bool, std::vector<arch::Member>>> archives;
    for (int method : {0, 1, 2, 3, 5, 13, 15})
        archives.push_back(
            {false,
             {arch::Make("m" + std::to_string(method), false, method, text,
                         odd),
              arch::Make("n" + std::to_string(method), false, method, odd)}});
    arch::Member r = arch::Make("r15", false, 15, text, odd);
    r.data.stored = pack::arsenic(text, 12, kArsRandom);
    r.rsrc.stored = pack::arsenic(odd, 12, kArsRandom);
    archives.push_back({false, {r}});
    // Method 13 in each of its five predefined sets, and with stored codes
    // of every offset size, one code or two.
    std::vector<arch::Member> sets;
    for (int set = 1; set <= 5; set++) {
        pack::Sit13Set lengths;
        unsigned char len[321];
        std::vector<int> *v[3] = {&lengths.a, &lengths.b, &lengths.off};
        for (int k = 0; k < 3; k++)
            v[k]->assign(len, len + Sit13Lengths(set, k, len));
        arch::Member e = arch::Make("s" + std::to_string(set), false, 13, text);
        e.data.stored = pack::sit13(text, set, 0, &lengths);
        sets.push_back(e);
    }
    for (int mode = 0; mode < 16; mode += 3) {
        arch::Member e = arch::Make("d" + std::to_string(mode), false, 13, odd);
        e.data.stored = pack::sit13(odd, 0, mode);
        sets.push_back(e);
    }
    archives.push_back({false, sets});
    for (int method : {kCptRle, kCptLzh})
        archives.push_back(
            {true,
             {arch::Make("m" + std::to_string(method), true, method, text, odd),
              arch::Make("n" + std::to_string(method), true, method, odd)}});
    // Compact Pro with the layers of the two forks crossed.
    arch::Member x = arch::Make("x", true, kCptLzh, text, odd);
    x.rsrc = {kCptRle, odd, pack::cptrle(odd)};
    archives.push_back({true, {x}});
    int bad = 0;
    for (const auto &[cpt, m] : archives) {
        int k = cpt ? 1 : 0;
        std::string archive = k == 0 ? arch::StuffIt(m) : arch::CompactPro(m);
        char dir[] = "/tmp/forkcheck.XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return 2;
        std::string file = std::string(dir) + (k == 0 ? ".sit" : ".cpt");
        FILE *f = std::fopen(file.c_str(), "wb");
        if (f == nullptr)
            return 2;
        std::fwrite(archive.data(), 1, archive.size(), f);
        std::fclose(f);
        std::string cmd = "unar -q -D -nr -k hidden -o '" + std::string(dir) +
                          "' '" + file + "' >/dev/null 2>&1";
        if (getenv("FORKCHECK_KEEP") != nullptr)
            std::printf("%s\n", file.c_str());
        int status = std::system(cmd.c_str());
        for (const arch::Member &e : m) {
            std::string data, ad, rsrc;
            bool same = Slurp(std::string(dir) + "/" + e.name, &data) &&
                        data == e.data.bytes;
            if (!e.rsrc.bytes.empty())
                same = same && Slurp(std::string(dir) + "/._" + e.name, &ad) &&
                       AppleDoubleRsrc(ad, &rsrc) && rsrc == e.rsrc.bytes;
            std::printf("%s  %s %s method %d\n", same ? "ok  " : "FAIL",
                        k == 0 ? "StuffIt" : "Compact Pro", e.name.c_str(),
                        e.data.method);
            bad += !same;
        }
        if (status != 0)
            std::printf("unar failed on %s\n", file.c_str());
        std::string rm = "rm -rf '" + std::string(dir) + "'";
        if (getenv("FORKCHECK_KEEP") == nullptr)
            rm += " '" + file + "'";
        if (std::system(rm.c_str()) != 0)
            return 2;
    }
    return bad > 0 ? 1 : 0;
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--ours") == 0)
        return Ours();
    if (argc != 2) {
        std::fprintf(stderr, "usage: forkcheck ARCHIVE\n");
        return 2;
    }
    // The archive as its data fork alone (out of its MacBinary or BinHex),
    // which lsar and unar then read as a bare archive.
    static Stream s;
    static MacFile f;
    if (Sopen(&s, argv[1]) != kOpenOk)
        return 2;
    Recognise(&s, argv[1], &f, kMbLoose);
    char dir[] = "/tmp/forkcheck.XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 2;
    std::string bare = std::string(dir) + ".archive";
    {
        FILE *out = std::fopen(bare.c_str(), "wb");
        if (out == nullptr || Sseek(f.data.s, f.data.start) != 0)
            return 2;
        std::int64_t left = f.data.length;
        int c;
        while (left != 0 && (c = Sgetc(f.data.s)) >= 0) {
            std::fputc(c, out);
            if (left > 0)
                left--;
        }
        std::fclose(out);
    }
    const char *archive = bare.c_str();
    std::string format;
    std::vector<Entry> entries = List(archive, &format);
    if (entries.empty()) {
        std::fprintf(stderr, "forkcheck: %s: lsar lists nothing\n", argv[1]);
        return 2;
    }
    std::string cmd = std::string("unar -q -D -nr -k hidden -o '") + dir +
                      "' '" + archive + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "forkcheck: %s: unar failed\n", argv[1]);

    Fork data = f.data;
    int bad = 0, good = 0, notread = 0;
    std::uint32_t shared = kCptCrcStart;
    std::vector<unsigned char> mem;
    for (const Entry &e : entries) {
        if (e.dir || e.offset < 0)
            continue;
        bool cpt = e.cpt || format == "Compact Pro";
        Sink k;
        mem.assign(static_cast<std::size_t>(e.length), 0);
        SinkMemory(&k, mem.data(), mem.size());
        Unpack u{};
        u.in = Fork{data.s, data.start + e.offset, e.stored};
        u.length = e.length;
        u.method = cpt ? (e.lzh ? kCptLzh : kCptRle) : e.method;
        u.crc16 = static_cast<unsigned>(e.crc16 < 0 ? 0 : e.crc16);
        u.crc32 = kCptCrcStart;
        u.out = &k;
        int r = cpt ? UnpackCompactPro(&u) : UnpackStuffIt(&u);
        const char *fork = e.rsrc ? "resource" : "data";
        if (r == kUnpackNotRead) {
            std::printf("not read  %s (%s fork): method %d\n", e.name.c_str(),
                        fork, u.method);
            notread++;
            continue;
        }
        if (cpt && r == kUnpackOk && e.crc32 >= 0 &&
            u.crc32 != static_cast<std::uint32_t>(e.crc32)) {
            r = kUnpackDamaged;
            u.reason = "CRC-32 mismatch";
        }
        (void)shared;
        std::string want;
        std::string path = std::string(dir) + "/" + e.name;
        bool have;
        if (e.rsrc) {
            std::size_t slash = e.name.rfind('/');
            std::string ad = std::string(dir) + "/" +
                             (slash == std::string::npos
                                  ? "._" + e.name
                                  : e.name.substr(0, slash + 1) + "._" +
                                        e.name.substr(slash + 1));
            std::string raw;
            have = Slurp(ad, &raw) && AppleDoubleRsrc(raw, &want);
        } else {
            have = Slurp(path, &want);
        }
        std::string got(reinterpret_cast<const char *>(mem.data()),
                        static_cast<std::size_t>(k.kept));
        bool same = r == kUnpackOk && have && got == want;
        std::printf("%s  %s (%s fork): method %d, %lld -> %lld bytes%s%s\n",
                    same ? "ok  " : "FAIL", e.name.c_str(), fork, u.method,
                    e.stored, e.length, r == kUnpackOk ? "" : ", ",
                    r == kUnpackOk ? (have ? (same ? "" : ", differs from unar")
                                           : ", unar's copy not found")
                                   : u.reason);
        if (same)
            good++;
        else
            bad++;
    }
    std::printf("%s: %d forks match unar, %d do not, %d of methods not read\n",
                argv[1], good, bad, notread);
    std::string rm = std::string("rm -rf '") + dir + "' '" + bare + "'";
    if (std::system(rm.c_str()) != 0)
        return 2;
    return bad > 0 ? 1 : 0;
}
