// Writes a large HFS disk image for the timing of tools/bigimage.sh: a
// volume of SIZE MiB (up to the 65535 allocation blocks of HFS) whose
// catalog holds FILES small TEXT documents in folders of 20, the rest of
// the volume free and left sparse in the file. No module state.
//
//     mkimage PATH SIZE FILES
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/volume_builder.h"

int
main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s path size-in-MiB files\n", argv[0]);
        return 2;
    }
    const long long size = std::atoll(argv[2]) * 1024 * 1024;
    const int files = std::atoi(argv[3]);
    // The smallest allocation block that 65535 of them make the size with.
    std::uint32_t blocksize = 512;
    while (65535LL * blocksize < size)
        blocksize += 512;

    fx::VolPlan plan;
    plan.name = "Big Disk";
    plan.blocksize = blocksize;
    plan.spare = 0;
    plan.leafrecords = 1000;
    plan.catalogpieces = 1;
    for (int i = 0; i < files; i++) {
        std::string n = std::to_string(i);
        plan.files.push_back(
            {"Folder " + std::to_string(i / 20) + ":Document " + n, "TEXT",
             "ttxt", "This is document " + n + ".\r", ""});
    }
    fx::BuiltVolume v = fx::hfs_volume(plan);
    std::uint32_t blocks = static_cast<std::uint32_t>(
        (size - static_cast<long long>(v.abstart)) / blocksize);
    if (blocks > 65535)
        blocks = 65535;
    if (blocks < v.blocks) {
        std::fprintf(stderr, "mkimage: %d files need more than %s MiB\n", files,
                     argv[2]);
        return 1;
    }
    // The volume as large as the size: more allocation blocks, all free.
    fx::Bytes b = v.bytes.substr(0, v.bytes.size() - 1024);
    b = fx::put(b, 1024 + 0x12, fx::be16(blocks));
    b = fx::put(b, 1024 + 0x22, fx::be16(blocks - v.blocks));
    std::FILE *f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
        std::perror(argv[1]);
        return 1;
    }
    // The rest of the volume, sparse, and the copy of its master directory
    // block in its last block but one.
    long long end = static_cast<long long>(v.abstart) +
                    static_cast<long long>(blocks) * blocksize;
    if (std::fseek(f, static_cast<long>(end - 1024), SEEK_SET) != 0 ||
        std::fwrite(b.data() + 1024, 1, 512, f) != 512 ||
        std::fwrite(std::string(512, '\0').data(), 1, 512, f) != 512 ||
        std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%s: %lld bytes, %u blocks of %u, %d documents\n", argv[1], end,
                blocks, blocksize, files);
    return 0;
}
