// Catching what the line output writes, for unit tests that call it
// directly, and putting its shared state back to the program's defaults.
#ifndef TOVRIK_TESTS_CAPTURE_H
#define TOVRIK_TESTS_CAPTURE_H

#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "decoders/decoders.h"
#include "driver/driver.h"
#include "output/output.h"

namespace fx {

// Sends standard output to a temporary file for its lifetime, and gives
// back what was written. The settings, the page counter, the line builder
// and the answers start from the program's defaults, and are put back so
// at the end, with standard output going to descriptor 1 again.
class Capture {
  public:
    Capture()
    {
        file_ = std::tmpfile();
        if (file_ == nullptr)
            throw std::runtime_error("tmpfile failed");
        Reset();
        Oredirect(fileno(file_));
    }
    ~Capture()
    {
        Oredirect(1);
        Reset();
        std::fclose(file_);
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // Everything written since the last take, and start afresh.
    std::string take()
    {
        Oflush();
        int fd = fileno(file_);
        std::string got;
        char buf[65536];
        ssize_t n;
        lseek(fd, 0, SEEK_SET);
        while ((n = read(fd, buf, sizeof buf)) > 0)
            got.append(buf, static_cast<std::size_t>(n));
        if (ftruncate(fd, 0) != 0)
            throw std::runtime_error("ftruncate failed");
        lseek(fd, 0, SEEK_SET);
        return got;
    }

    // Answers to the page prompts; they must outlive their use.
    void answers(const std::string &text)
    {
        answers_ = text;
        Aredirect(reinterpret_cast<const unsigned char *>(answers_.data()),
                  answers_.size());
    }

  private:
    static void Reset()
    {
        tab = 4;
        width = 78;
        pager = 0;
        utf8 = false;
        linecount = 0;
        wwInit();
        Aredirect(nullptr, 0);
    }

    std::FILE *file_;
    std::string answers_;
};

// Put the common-character table and the nibble reader back as they are
// when the program starts, so that no test sees what another left.
inline void
ResetCompressed()
{
    LoadDefaultCommon();
    GNNeedToReadByte = 1;
    GNSavedByte = 0;
}

// The page prompt, as the user sees it.
inline const std::string kPagePrompt =
    "...hit return to continue, q to cancel...";

// What a decoder gave: its result, what it wrote and what it said.
struct Decoded {
    int result;
    std::string out;
    std::string err;
};

// Call decode (one decoder on a document) with standard error caught, and
// give back its result with what it wrote to cap and said.
template <class Decode>
Decoded
decoded(Capture &cap, Decode decode)
{
    testing::internal::CaptureStderr();
    int result = decode();
    std::string out = cap.take();
    return {result, out, testing::internal::GetCapturedStderr()};
}

} // namespace fx

#endif
