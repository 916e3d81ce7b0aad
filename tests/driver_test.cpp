// The driver's readers: the big-endian numbers, option numbers, the
// MacBinary check and the input stream, over memory and over real files.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "driver/driver.h"
#include "tests/builder.h"
#include "tests/run.h"

namespace {

// A memory stream over bytes that the test keeps alive.
struct Mem {
    explicit Mem(const std::string &b) : bytes(b)
    {
        Sopenmem(&s, reinterpret_cast<const unsigned char *>(bytes.data()),
                 bytes.size());
    }
    std::string bytes;
    Stream s;
};

struct NumberCase {
    std::string in;
    int value;
    bool eof; // the end-of-file indicator after the read
};

// clang-format off
const NumberCase kGetwCases[] = {
    {fx::bytes({0x00, 0x06}), 6,      false},
    {fx::bytes({0x7F, 0xFF}), 32767,  false},
    {fx::bytes({0x80, 0x00}), -32768, false},
    {fx::bytes({0xFF, 0xFF}), -1,     false},
    {fx::bytes({0x01, 0x00}), 256,    false},
    {fx::bytes({0x12}),       4607,   true},  // the missing byte counts -1
    {"",                      -257,   true},
};

const NumberCase kGetlCases[] = {
    {fx::bytes({0x00, 0x00, 0x01, 0x10}), 272,       false},
    {fx::bytes({0xFF, 0xFF, 0xFF, 0xFE}), -2,        false},
    {fx::bytes({0x80, 0x00, 0x00, 0x00}), INT32_MIN, false},
    {fx::bytes({0x7F, 0xFF, 0xFF, 0xFF}), INT32_MAX, false},
    {fx::bytes({0x00, 0x80, 0x00, 0x01}), 0x800001,  false},
    {fx::bytes({0x00}),                   -65793,    true},
    {fx::bytes({0x00, 0x00, 0x00}),       -1,        true},
    {"",                                  -16843009, true},
};
// clang-format on

TEST(Getw, SignBitsAndTheEndOfTheFile)
{
    for (const NumberCase &c : kGetwCases) {
        Mem m(c.in);
        EXPECT_EQ(Getw(&m.s), c.value) << testing::PrintToString(c.in);
        EXPECT_EQ(Seof(&m.s), c.eof) << testing::PrintToString(c.in);
    }
}

TEST(Getl, SignBitsAndTheEndOfTheFile)
{
    for (const NumberCase &c : kGetlCases) {
        Mem m(c.in);
        EXPECT_EQ(Getl(&m.s), c.value) << testing::PrintToString(c.in);
        EXPECT_EQ(Seof(&m.s), c.eof) << testing::PrintToString(c.in);
    }
}

// Both readers make all their reads, and a read that ends exactly at the
// end of the file leaves the indicator clear until the next read.
TEST(Getw, ReadsInOrderUpToTheEnd)
{
    Mem m(fx::bytes({0x12, 0x34, 0x56}));
    EXPECT_EQ(Getw(&m.s), 0x1234);
    EXPECT_FALSE(Seof(&m.s));
    EXPECT_EQ(Getw(&m.s), 0x56 * 256 - 1);
    EXPECT_TRUE(Seof(&m.s));
    EXPECT_EQ(Stell(&m.s), 3);

    Mem l(fx::bytes({1, 2, 3, 4}));
    EXPECT_EQ(Getl(&l.s), 0x01020304);
    EXPECT_FALSE(Seof(&l.s));
    EXPECT_EQ(Sgetc(&l.s), -1);
    EXPECT_TRUE(Seof(&l.s));
}

// Deliberate: option numbers are read as atoi reads them, and keep the low
// 16 bits of their exact value however long they are.
struct AtoiCase {
    const char *in;
    int value;
};

// clang-format off
const AtoiCase kAtoiCases[] = {
    {"78",                       78},
    {"",                         0},
    {"abc",                      0},
    {"-",                        0},
    {"+",                        0},
    {"12abc",                    12},
    {"1e3",                      1},
    {"  +12",                    12},
    {"\t\n\v\f\r 7",             7},
    {"- 5",                      0},
    {"-5",                       -5},
    {"32767",                    32767},
    {"32768",                    -32768},
    {"40000",                    -25536},
    {"65535",                    -1},
    {"65536",                    0},
    {"65614",                    78},
    {"4295032910",               78},
    {"-65614",                   -78},
    {"-32769",                   32767},
    {"99999999999999999999999",  -1},
    {"-99999999999999999999999", 1},
    {"000000000000000000000078", 78},
};
// clang-format on

TEST(AtoiLow16, Cases)
{
    for (const AtoiCase &c : kAtoiCases)
        EXPECT_EQ(AtoiLow16(c.in), c.value) << '"' << c.in << '"';
}

// The 133-byte file of a MacBinary TEXT header and "Hello": every header
// byte 0 but the type and the data-fork length.
std::string
Hello()
{
    std::string h(128, '\0');
    h = fx::put(h, 65, "TEXT");
    h = fx::put(h, 83, fx::be32(5));
    return h + "Hello";
}

struct HeaderCase {
    const char *what;
    std::string file;
    int length;       // what CheckMBHeader returns
    const char *type; // the type code it leaves
    int tell;         // where it leaves the stream
};

std::vector<HeaderCase>
HeaderCases()
{
    std::string h = Hello();
    std::string zeros84(84, '\0');
    // clang-format off
    return {
        {"the Hello file",        h,                                  5,  "TEXT", 128},
        {"byte 0 not 0",          fx::put(h, 0, "\x01"),             -1,  "",     0},
        {"byte 74 not 0",         fx::put(h, 74, "\x01"),            -1,  "",     0},
        {"byte 83 not 0",         fx::put(h, 83, "\x01"),            -1,  "",     0},
        {"byte 82 not 0",         fx::put(h, 82, "\x01"),             5,  "TEXT", 128},
        {"16 MiB data fork",      fx::put(h, 83, fx::be32(1 << 24)), -1,  "",     0},
        {"big data fork",         fx::put(h, 83, fx::be32(0xFFFFFF)), 0xFFFFFF, "TEXT", 128},
        {"type of two letters",   fx::put(h, 65, fx::bytes({'A', 'B', 0, 0})), 5, "AB", 128},
        {"no type at all",        fx::put(h, 65, std::string(4, '\0')), 5, "",   128},
        {"newline ends the type", fx::put(h, 65, "A\nBC"),            5,  "A\n",  128},
        {"control in the type",   fx::put(h, 65, "A\x1B" "BC"),       5,  "A\x1B" "BC", 128},
        {"type cut to four",      fx::put(h, 69, "ttxt"),             5,  "TEXT", 128},
        {"empty file",            "",                                -1,  "",     0},
        {"one zero byte",         std::string(1, '\0'),              -1,  "",     0},
        {"75 zero bytes",         std::string(75, '\0'),             -1,  "",     0},
        {"83 zero bytes",         std::string(83, '\0'),             -1,  "",     0},
        // A header cut inside the data-fork length passes the zero tests.
        {"84 zero bytes",         zeros84,                           -65793, "",  128},
        {"85 zero bytes",         std::string(85, '\0'),             -257, "",    128},
        {"86 zero bytes",         std::string(86, '\0'),             -1,  "",     128},
        {"85 bytes, 84 not 0",    zeros84 + "\x01",                  65279, "",   128},
        {"84 bytes, a type",      fx::put(zeros84, 65, "TEXT"),      -65793, "TEXT", 128},
        {"header only",           std::string(128, '\0'),            0,   "",     128},
    };
    // clang-format on
}

TEST(CheckMBHeader, NearMisses)
{
    for (const HeaderCase &c : HeaderCases()) {
        Mem m(c.file);
        char type[kTypeCodeSize] = "junk";
        EXPECT_EQ(CheckMBHeader(&m.s, type), c.length) << c.what;
        EXPECT_STREQ(type, c.type) << c.what;
        EXPECT_EQ(Stell(&m.s), c.tell) << c.what;
        // Where the check gave up, the next read is the first byte again.
        EXPECT_FALSE(Seof(&m.s)) << c.what;
        if (c.length == -1 && c.tell == 0) {
            int first = c.file.empty() ? -1 : static_cast<unsigned char>(c.file[0]);
            EXPECT_EQ(Sgetc(&m.s), first) << c.what;
        }
    }
}

// The check costs a file that does not begin with a zero byte one read.
TEST(CheckMBHeader, NonZeroFirstByteIsOneRead)
{
    Mem m("Hello, world" + std::string(200, '\0'));
    char type[kTypeCodeSize];
    EXPECT_EQ(CheckMBHeader(&m.s, type), -1);
    EXPECT_EQ(Stell(&m.s), 0);
    EXPECT_EQ(Sgetc(&m.s), 'H');
}

// The search for a BinHex body reads no further than 64 KiB past the
// start of its marker line, however long the line or the white space
// after it: input that never ends is not read to its end first.
TEST(RecogniseBinHex, ReadsNoFurtherThanItsBound)
{
    static MacFile f; // large: the stream for the decoded forks
    const std::string marker = fx::kHqxMarkerLine;
    const struct {
        const char *what;
        std::string file;
    } cases[] = {
        {"a long marker line", marker + std::string(300000, '.')},
        {"long white space after it", marker + "\n" + std::string(300000, ' ')},
        {"many blank lines after it", marker + std::string(300000, '\n')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Mem m(c.file + "\n:");
        Sopenmem(&f.side, nullptr, 0);
        EXPECT_FALSE(RecogniseBinHex(&m.s, &f));
        EXPECT_LE(Stell(&m.s), 65536);
    }
}

// The stream contract, over memory and over a real file alike.
enum Kind { kMemory, kFile };

class StreamTest : public testing::TestWithParam<Kind> {
  protected:
    void Open(const std::string &bytes)
    {
        bytes_ = bytes;
        if (GetParam() == kMemory) {
            Sopenmem(&s_,
                     reinterpret_cast<const unsigned char *>(bytes_.data()),
                     bytes_.size());
        } else {
            std::string path = dir_.file("input", bytes_);
            ASSERT_EQ(Sopen(&s_, path.c_str()), kOpenOk);
        }
    }
    void TearDown() override
    {
        Sclose(&s_);
    }
    fx::Scratch dir_;
    std::string bytes_;
    static Stream s_; // large: the buffer of a file stream
};

Stream StreamTest::s_;

TEST_P(StreamTest, BytesThenTheEndOfTheFile)
{
    Open(fx::bytes({0x00, 0x7F, 0x80, 0xFF}));
    EXPECT_EQ(Sgetc(&s_), 0);
    EXPECT_EQ(Sgetc(&s_), 0x7F);
    EXPECT_EQ(Sgetc(&s_), 0x80);
    EXPECT_EQ(Sgetc(&s_), 0xFF); // not -1
    EXPECT_FALSE(Seof(&s_));
    EXPECT_EQ(Sgetc(&s_), -1);
    EXPECT_TRUE(Seof(&s_));
    EXPECT_EQ(Sgetc(&s_), -1); // the indicator holds
    EXPECT_EQ(Stell(&s_), 4);
}

TEST_P(StreamTest, PushBack)
{
    Open("abc");
    EXPECT_EQ(Sgetc(&s_), 'a');
    int c = Sgetc(&s_);
    Sungetc(&s_, c);
    EXPECT_EQ(Stell(&s_), 1);
    EXPECT_EQ(Sgetc(&s_), 'b');
    EXPECT_EQ(Sgetc(&s_), 'c');
    // Pushing back the end of the file changes nothing.
    EXPECT_EQ(Sgetc(&s_), -1);
    Sungetc(&s_, -1);
    EXPECT_EQ(Sgetc(&s_), -1);
    EXPECT_TRUE(Seof(&s_));
}

TEST_P(StreamTest, SeekTellRewind)
{
    Open("0123456789");
    EXPECT_EQ(Sseek(&s_, 7), 0);
    EXPECT_EQ(Stell(&s_), 7);
    EXPECT_EQ(Sgetc(&s_), '7');
    EXPECT_EQ(Sseek(&s_, 2), 0); // back, inside what was read
    EXPECT_EQ(Sgetc(&s_), '2');

    // A seek clears the end-of-file indicator.
    EXPECT_EQ(Sseek(&s_, 10), 0);
    EXPECT_EQ(Sgetc(&s_), -1);
    EXPECT_TRUE(Seof(&s_));
    EXPECT_EQ(Sseek(&s_, 9), 0);
    EXPECT_FALSE(Seof(&s_));
    EXPECT_EQ(Sgetc(&s_), '9');

    // Beyond the end: the seek succeeds and the next read meets the end.
    EXPECT_EQ(Sseek(&s_, 1000), 0);
    EXPECT_EQ(Stell(&s_), 1000);
    EXPECT_FALSE(Seof(&s_));
    EXPECT_EQ(Sgetc(&s_), -1);
    EXPECT_TRUE(Seof(&s_));

    // A negative offset fails and changes nothing, the indicator included.
    EXPECT_NE(Sseek(&s_, -1), 0);
    EXPECT_TRUE(Seof(&s_));
    EXPECT_EQ(Sseek(&s_, 4), 0);
    EXPECT_NE(Sseek(&s_, INT64_MIN), 0);
    EXPECT_EQ(Stell(&s_), 4);
    EXPECT_EQ(Sgetc(&s_), '4');

    Sgetc(&s_);
    Srewind(&s_);
    EXPECT_EQ(Stell(&s_), 0);
    EXPECT_EQ(Sgetc(&s_), '0');
    while (Sgetc(&s_) != -1) {
    }
    Srewind(&s_);
    EXPECT_FALSE(Seof(&s_));
    EXPECT_EQ(Sgetc(&s_), '0');
}

TEST_P(StreamTest, LineReadBounds)
{
    Open("abcdefg\nxy\n\nz");
    char line[16];
    std::memset(line, 'X', sizeof line);
    EXPECT_STREQ(Sgets(line, 5, &s_), "abcd"); // at most n - 1 bytes
    EXPECT_STREQ(Sgets(line, 5, &s_), "efg\n"); // stops after the newline
    EXPECT_STREQ(Sgets(line, 16, &s_), "xy\n");
    EXPECT_STREQ(Sgets(line, 16, &s_), "\n");
    EXPECT_STREQ(Sgets(line, 1, &s_), ""); // room for the NUL alone
    EXPECT_EQ(Stell(&s_), 12);
    EXPECT_STREQ(Sgets(line, 16, &s_), "z"); // ends at the end of the file
    EXPECT_TRUE(Seof(&s_));
    EXPECT_STREQ(Sgets(line, 16, &s_), ""); // an immediate end: empty
}

// Bytes that cross the stream's buffer, read and sought in every order.
TEST_P(StreamTest, AcrossTheBuffer)
{
    std::string big(3 * kStreamBufSize + 123, '\0');
    for (std::size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    Open(big);
    auto at = [&](std::int64_t i) {
        return static_cast<unsigned char>(big[static_cast<std::size_t>(i)]);
    };
    std::int64_t n = 0;
    int c;
    bool same = true;
    while ((c = Sgetc(&s_)) != -1)
        same = same && c == at(n++);
    EXPECT_TRUE(same);
    EXPECT_EQ(n, static_cast<std::int64_t>(big.size()));

    const std::int64_t offsets[] = {0,
                                    kStreamBufSize - 1,
                                    kStreamBufSize,
                                    2 * kStreamBufSize + 5,
                                    17,
                                    static_cast<std::int64_t>(big.size()) - 1,
                                    kStreamBufSize + 1};
    for (std::int64_t off : offsets) {
        ASSERT_EQ(Sseek(&s_, off), 0);
        EXPECT_EQ(Stell(&s_), off);
        EXPECT_EQ(Sgetc(&s_), at(off)) << off;
        if (off + 1 < static_cast<std::int64_t>(big.size())) {
            // Push back across a refill of the buffer.
            int d = Sgetc(&s_);
            Sungetc(&s_, d);
            EXPECT_EQ(Sgetc(&s_), at(off + 1)) << off;
            EXPECT_EQ(Stell(&s_), off + 2);
        }
    }
    std::int64_t last = static_cast<std::int64_t>(big.size()) - 2;
    EXPECT_EQ(Sseek(&s_, last), 0);
    EXPECT_EQ(Getw(&s_), static_cast<std::int16_t>(at(last) << 8 | at(last + 1)));
    EXPECT_FALSE(Seof(&s_));
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, StreamTest,
                         testing::Values(kMemory, kFile),
                         [](const testing::TestParamInfo<Kind> &info) {
                             return info.param == kMemory ? "Memory" : "File";
                         });

TEST(Sopen, WhatCannotBeOpened)
{
    static Stream s;
    fx::Scratch dir;
    EXPECT_EQ(Sopen(&s, dir.path().c_str()), kOpenFailed); // a directory
    EXPECT_EQ(Sopen(&s, (dir.path() + "/missing").c_str()), kOpenFailed);
    EXPECT_EQ(Sopen(&s, ""), kOpenFailed);
}

// A read that fails counts as the end of the file, and sets the error
// indicator, which only a rewind clears.
TEST(Sopen, FailedReadIsTheEndOfTheFile)
{
    static Stream s;
    int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    Sopenfd(&s, fd);
    EXPECT_EQ(Sgetc(&s), -1);
    EXPECT_TRUE(Seof(&s));
    EXPECT_TRUE(s.err);
    EXPECT_EQ(Sgetc(&s), -1);
    EXPECT_EQ(Getw(&s), -257);
    Srewind(&s);
    EXPECT_FALSE(Seof(&s));
    EXPECT_FALSE(s.err);
    Sclose(&s);
}

} // namespace
