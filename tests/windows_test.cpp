// The input stream's two windows: a reader that goes back and forth
// between two places of a large file, as the MacWrite decoder does between
// its paragraph table and the text blocks, gets the file's bytes wherever
// the windows stand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver/driver.h"
#include "tests/run.h"

namespace {

Stream s; // large: kept out of the test's stack

std::string
Pattern(std::size_t n)
{
    std::string b(n, '\0');
    for (std::size_t i = 0; i < n; i++)
        b[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return b;
}

// Read n bytes from where the stream stands; true when they are the
// file's bytes there.
bool
ReadsAt(const std::string &file, std::int64_t at, int n)
{
    if (Stell(&s) != at)
        return false;
    for (int i = 0; i < n; i++) {
        int want = static_cast<unsigned char>(file[static_cast<std::size_t>(at + i)]);
        if (Sgetc(&s) != want)
            return false;
    }
    return true;
}

TEST(StreamWindows, TableAndTextBackAndForth)
{
    fx::Scratch dir;
    const std::string file = Pattern(5 * kStreamBufSize + 77);
    ASSERT_EQ(Sopen(&s, dir.file("big", file).c_str()), kOpenOk);

    // A table read 16 bytes at a time from near the start; between its
    // entries, runs of text read from a place far behind it, each run
    // going on where the last stopped, across window ends on both sides.
    std::int64_t table = 100;
    std::int64_t text = 2 * kStreamBufSize + 50;
    for (int entry = 0; entry < 9000; entry++) {
        ASSERT_EQ(Sseek(&s, table), 0);
        ASSERT_TRUE(ReadsAt(file, table, 16)) << "entry " << entry;
        table += 16;
        int run = 1 + entry % 97;
        if (text + run > static_cast<std::int64_t>(file.size()))
            text = 3;
        ASSERT_EQ(Sseek(&s, text), 0);
        ASSERT_TRUE(ReadsAt(file, text, run)) << "entry " << entry;
        text += run;
    }
    // Each place costs reads only as it moves into a window of the file
    // that neither window holds: about 440 KB of text and 144 KB of table
    // cross some nine windows, a read or two each (24 as written). A
    // stream that dropped the other window at each seek would read at
    // every seek, 18,000 times.
    EXPECT_LE(s.reads, 40);

    // A third place drops the window read less recently; both others
    // still read right.
    for (std::int64_t at : {std::int64_t(4 * kStreamBufSize), table, text,
                            std::int64_t(1), table}) {
        ASSERT_EQ(Sseek(&s, at), 0);
        EXPECT_TRUE(ReadsAt(file, at, 300)) << at;
    }

    // The end of the file in one window, then back to the other: the
    // end-of-file indicator is cleared and reading goes on.
    std::int64_t end = static_cast<std::int64_t>(file.size());
    ASSERT_EQ(Sseek(&s, end - 2), 0);
    EXPECT_TRUE(ReadsAt(file, end - 2, 2));
    EXPECT_EQ(Sgetc(&s), -1);
    EXPECT_TRUE(Seof(&s));
    ASSERT_EQ(Sseek(&s, 1), 0);
    EXPECT_FALSE(Seof(&s));
    EXPECT_TRUE(ReadsAt(file, 1, 2 * kStreamBufSize));
    Sclose(&s);
}

} // namespace
