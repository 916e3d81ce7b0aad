// Write the seeds of the methods' fuzz target into a folder: texts and
// edge cases through our own encoders of each method, whole and cut.
//
//   tovrik_make_method_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "collections/collections.h"
#include "fuzz/methods.h"
#include "tests/method_builder.h"

// Builds one sample text, compresses it once per archive method, and writes each result to a file
// of its own. The rows of one table drive the output loop, and each row gives a whole file and a
// "-cut" one. The folder must already exist, and the first file that fails ends the run with
// status 1.
int
main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tovrik_make_method_seeds DIR\n");
        return 2;
    }
    std::string text;
    for (int i = 0; text.size() < 3000; i++)
        text += "The method decoders of the archives read " +
                std::to_string(i * 7919 % 1000) + " forks.\r";
    // 300 spaces exceed what a one-byte run count can hold, and 0x90 is RLE90's own marker, so the
    // encoder must escape it.
    text += std::string(300, ' ') + "\x90\x90\x81\x82\x81\x81\x82";
    pack::Sit13Set one;
    unsigned char len[321];
    std::vector<int> *v[3] = {&one.a, &one.b, &one.off};
    // One buffer serves all three tables, since assign copies the lengths before the next call
    // overwrites them.
    for (int k = 0; k < 3; k++)
        v[k]->assign(len, len + Sit13Lengths(1, k, len));
    struct Seed {
        const char *name;
        bool cpt;
        int method;
        std::string stored;
    };
    const Seed seeds[] = {
        {"sit0", false, 0, text},
        {"sit1", false, 1, pack::rle90(text)},
        {"sit2", false, 2, pack::lzw(text, 40)},
        {"sit3", false, 3, pack::huffman(text)},
        {"sit5", false, 5, pack::lzah(text)},
        {"sit15", false, 15, pack::arsenic(text, 10, kArsRandom)},
        {"sit13-stored", false, 13, pack::sit13(text, 0, 7)},
        {"sit13-one", false, 13, pack::sit13(text, 0, 8 | 3)},
        {"sit13-set1", false, 13, pack::sit13(text, 1, 0, &one)},
        {"cpt-rle", true, kCptRle, pack::cptrle(text)},
        {"cpt-lzh", true, kCptLzh, pack::cptlzh(pack::cptrle(text))},
    };
    for (const Seed &s : seeds) {
        for (int cut = 0; cut < 2; cut++) {
            std::string stored =
                cut ? s.stored.substr(0, s.stored.size() / 2) : s.stored;
            // The size given is that of the whole text even for a cut stream: method 0 declares
            // 3315 bytes but carries 1657.
            std::string in = fz::MethodInput(
                s.cpt, s.method, static_cast<std::uint32_t>(text.size()),
                stored);
            std::string path =
                std::string(argv[1]) + "/" + s.name + (cut ? "-cut" : "");
            FILE *f = std::fopen(path.c_str(), "wb");
            // Buffered bytes may reach the disk only in fclose, so its result counts too.
            if (f == nullptr ||
                std::fwrite(in.data(), 1, in.size(), f) != in.size() ||
                std::fclose(f) != 0) {
                std::perror(path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
