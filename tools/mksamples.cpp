// Write the bundled sample documents into a folder, by default examples/:
// mksamples [FOLDER]. The documents are made in tools/samples.h.
#include <cstdio>
#include <string>

#include "tools/samples.h"

int
main(int argc, char **argv)
{
    std::string dir = argc > 1 ? argv[1] : "examples";
    for (const samples::Sample &s : samples::All()) {
        std::string path = dir + "/" + s.name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        std::size_t put = std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
        if (std::fclose(f) != 0 || put != s.bytes.size()) {
            std::fprintf(stderr, "%s: write failed\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), s.bytes.size());
    }
    return 0;
}
