// Makes the benchmark's input files, the same bytes on every run: Mac Roman
// prose as bare and MacBinary TEXT files, MacWrite documents, MS Word
// documents in AppleSingle files, and a ClarisWorks document.
// Usage: tovrik_mkinputs DIR. A file that is already there is kept.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench/prose.h"
#include "tests/builder.h"
#include "tests/clarisworks_builder.h"

namespace {

using bx::MacWriteDoc;
using bx::TextFork;

bool
Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Write b to path, unless path is already there. Returns false on failure.
bool
Write(const std::string &path, const fx::Bytes &b)
{
    std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr ||
        std::fwrite(b.data(), 1, b.size(), f) != b.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "mkinputs: %s: %s\n", tmp.c_str(),
                     std::strerror(errno));
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// A TEXT file of size bytes made in pieces of 16 MB, so that even the
// largest input needs little memory to make.
bool
WriteBigText(const std::string &path, std::size_t size)
{
    if (Exists(path))
        return true;
    std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr)
        return false;
    constexpr std::size_t kPiece = 16u << 20;
    for (std::size_t done = 0, i = 1; done < size; done += kPiece, i++) {
        std::size_t n = size - done < kPiece ? size - done : kPiece;
        fx::Bytes b = TextFork(0x9E3779B97F4A7C15u * i, n);
        if (std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
}

// An AppleSingle file of type "WDBN" around a Word document of size
// characters, written part by part as WordDoc makes them, with the number
// of characters of its main text in PATH.chars and of its pieces in
// PATH.pieces.
bool
WriteWord(const std::string &path, std::size_t size, bool fast)
{
    if (Exists(path) && Exists(path + ".chars") && Exists(path + ".pieces"))
        return true;
    // The data fork's length, from a first pass that writes nothing.
    std::uint64_t length = 0;
    std::size_t pieces = 1;
    bx::WordDoc(
        11, size, fast, [&](const fx::Bytes &b) { length += b.size(); },
        &pieces);
    std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr)
        return false;
    // The header: Finder info, then the data fork, which runs to the end.
    const fx::Bytes info = fx::finder_info("WDBN", "MSWD");
    const std::uint32_t at = 26 + 2 * 12;
    fx::Bytes head = fx::apple_header(
        fx::kAppleSingle, {{9, at, static_cast<std::uint32_t>(info.size())},
                           {1, at + static_cast<std::uint32_t>(info.size()),
                            static_cast<std::uint32_t>(length)}});
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              std::fwrite(info.data(), 1, info.size(), f) == info.size();
    std::uint64_t chars = bx::WordDoc(
        11, size, fast,
        [&](const fx::Bytes &b) {
            ok = ok && std::fwrite(b.data(), 1, b.size(), f) == b.size();
        },
        &pieces);
    if (std::fclose(f) != 0 || !ok ||
        std::rename(tmp.c_str(), path.c_str()) != 0)
        return false;
    return Write(path + ".chars", std::to_string(chars) + "\n") &&
           Write(path + ".pieces", std::to_string(pieces) + "\n");
}

// A bare ClarisWorks 5 document of size characters of prose, in chunks of
// 4 KiB as the program cuts its text, made 16 MB at a time, with the
// number of its characters in PATH.chars.
bool
WriteClaris(const std::string &path, std::size_t size)
{
    if (Exists(path) && Exists(path + ".chars"))
        return true;
    constexpr std::size_t kChunk = 4096;
    constexpr std::size_t kPart = 4096 * kChunk;
    // The text and its final NUL.
    std::size_t chunks = (size + 1 + kChunk - 1) / kChunk;
    if (chunks > 0xFFFF)
        return false;
    std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr)
        return false;
    fx::CwDoc doc;
    fx::Bytes head = fx::cw_header(doc) +
                     fx::cw_zone_description(
                         1, 0, static_cast<std::uint32_t>(size),
                         static_cast<unsigned>(chunks)) +
                     fx::cw_empty_blocks();
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    for (std::size_t done = 0, i = 1; ok && done < size; done += kPart, i++) {
        std::size_t n = size - done < kPart ? size - done : kPart;
        fx::Bytes text = TextFork(0xC1A215u * i, n);
        if (done + n == size)
            text += fx::Bytes(1, '\0');
        fx::Bytes b;
        for (std::size_t k = 0; k < text.size(); k += kChunk) {
            fx::Bytes c = text.substr(k, kChunk);
            b += fx::be32(static_cast<std::uint32_t>(c.size())) + c;
        }
        ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    }
    fx::Bytes tail = "ETBL" + fx::be32(8) + fx::Bytes(8, '\0');
    ok = ok && std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
    if (std::fclose(f) != 0 || !ok ||
        std::rename(tmp.c_str(), path.c_str()) != 0)
        return false;
    return Write(path + ".chars", std::to_string(size) + "\n");
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    bool ok = true;

    ok = ok && WriteBigText(dir + "/text200.txt", 200u << 20);
    ok = ok && WriteBigText(dir + "/text1m.txt", 1u << 20);
    ok = ok && WriteBigText(dir + "/text1g.txt", std::size_t(1) << 30);
    if (!Exists(dir + "/oneline.txt"))
        ok = ok && Write(dir + "/oneline.txt", "A line of text.\r");
    if (!Exists(dir + "/text15.bin"))
        ok = ok && Write(dir + "/text15.bin",
                         fx::macbinary("TEXT", TextFork(15, 15u << 20)));
    // A TEXT file as BinHex of about 100 MB (10^8 bytes): three bytes to
    // four characters, 64 characters a line.
    if (!Exists(dir + "/text100.hqx"))
        ok = ok && Write(dir + "/text100.hqx",
                         fx::binhex("TEXT", TextFork(100, 73800000)));

    // The paragraph table's limit of entries, and up to 1000 characters
    // each, every other paragraph compressed or all of them; then few
    // paragraphs near the limit of a paragraph's length. All must keep
    // their text within the 24-bit text positions.
    struct Doc {
        const char *name;
        int paragraphs;
        unsigned first, last;
        bool macbinary;
        bool allpacked;
    } docs[] = {
        {"mw32767.data", 32767, 1, 1000, false, false},
        {"mw32767.bin", 32767, 1, 1000, true, false},
        {"mwpacked.data", 32767, 1, 1000, false, true},
        {"mwlong.data", 400, 20000, 32767, false, false},
    };
    for (const Doc &d : docs) {
        std::string path = dir + "/" + d.name;
        std::string sizes = path + ".chars";
        if (Exists(path) && Exists(sizes))
            continue;
        std::uint64_t chars = 0;
        fx::Bytes b =
            MacWriteDoc(7, d.paragraphs, d.first, d.last, &chars, d.allpacked);
        if (b.size() > 0xFFFFFF) {
            std::fprintf(stderr, "mkinputs: %s: %zu bytes, too large\n",
                         d.name, b.size());
            return 1;
        }
        ok = ok && Write(path, d.macbinary ? fx::macwrite_file(b) : b);
        ok = ok && Write(sizes, std::to_string(chars) + "\n");
    }
    // MS Word documents of 100 MB of text, plain and fast saved, in
    // AppleSingle files of type WDBN (a MacBinary data fork stops short
    // of 16 MiB).
    for (bool fast : {false, true}) {
        std::string path = dir + (fast ? "/word-fast.as" : "/word.as");
        ok = ok && WriteWord(path, 100000000, fast);
    }
    // A ClarisWorks document of 100 MB of text (-a).
    ok = ok && WriteClaris(dir + "/claris.cwk", 100000000);
    return ok ? 0 : 1;
}
