// Running one input of arbitrary bytes through the whole path of one file,
// from memory, and checking what it printed. Shared by the fuzz target, the
// seed generator and the regression tests.
#ifndef TOVRIK_FUZZ_HARNESS_H
#define TOVRIK_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fz
{

// An input is laid out as:
//   byte 0: tab, byte 1: width, byte 2: pager (each a setting byte, below)
//   byte 3: bit 7 set for -u (UTF-8 output), bit 6 for -a (MS Word and
//           MacWrite 1.0-2.2 too); bits 0 to 5: n, the number of answer
//           bytes that follow
//   n bytes: standard input for the page prompts
//   the rest: the file
// A short input leaves the missing settings at their defaults and has no
// answers.
constexpr std::size_t kHeaderSize = 4;
constexpr unsigned char kUtf8Bit = 0x80;
constexpr unsigned char kAllBit = 0x40;
constexpr unsigned char kAnswerCount = 0x3F;

// The name the file goes by in messages.
constexpr const char *kFileName = "fuzz";

// A setting byte is a small signed number, or one of 16 values that are
// worth reaching at once: the extremes, 0, and the widths around a wrap.
// A tab's 16 go no higher than 1000 (see harness.cpp).
std::int16_t SettingFromByte(unsigned char b, bool fortab = false);
// The byte that gives v, or -1 when no byte does.
int ByteFromSetting(std::int16_t v, bool fortab = false);

// Build an input from its parts. Every setting must have a byte (see
// ByteFromSetting) and answers must be at most 63 bytes.
std::string MakeInput(std::int16_t tab, std::int16_t width, std::int16_t pager,
                      const std::string &answers, const std::string &file,
                      bool u8 = false, bool all = false);

struct Outcome {
    std::int16_t tab, width, pager; // the settings the input gave
    int result;                     // what thrash_stream returned
    std::string out;                // everything written to standard output
    std::string err;                // everything written to standard error
    std::int64_t tell = 0;          // where thrash_stream left the stream
    bool utf8 = false;              // the input asked for -u
    bool alltypes = false;          // the input asked for -a
};

// Where a run reads the file from.
enum class From {
    kMemory,  // a memory stream over the input
    kFile,    // a descriptor stream over a memory file that holds it
    kWindows, // a memory stream that hands the input out a few bytes at a
              // time (WindowFor), so that readers meet buffer ends often
};

// The window of a kWindows run of an input of size bytes: 1 to 1000 bytes,
// chosen by the size, so that the fuzzer reaches every one.
int WindowFor(std::size_t size);

// How the decoders hand the text to line output, and on which of the
// vector paths the run entries go.
enum class Path {
    kRuns,         // in runs of bytes where they can, as the program does,
                   // on the path that SimdPath gives
    kPerChar,      // one character at a time only (perchar), and BinHex
                   // bodies a byte at a time (hqxbytes)
    kRunsSse2,     // in runs, on the SSE2 path, or the best below it
    kRunsPortable, // in runs, on the portable path
    kSpool,        // in runs, with a BinHex file's forks decoded into a
                   // temporary file, as a pipe's are (hqxspool)
};

// Run one input: reset every piece of module state, point the output and
// the messages at memory, take the answers from the input, and show the
// file with thrash_stream. The settings and the output are restored after.
// A run that has written 4 MiB ends its file as a "q" at a prompt would.
Outcome Run(const unsigned char *data, std::size_t size,
            From from = From::kMemory, Path path = Path::kRuns);
// The same into o, whose strings keep their room from run to run.
void Run(const unsigned char *data, std::size_t size, From from, Outcome &o,
         Path path = Path::kRuns);
// Run the file with the settings and answers given, any values at all, and
// with -u when u8 is set, -a when all is; window is the window of a
// kWindows run.
void RunFile(std::int16_t tab, std::int16_t width, std::int16_t pager, bool u8,
             const std::string &answers, const std::string &file, From from,
             Path path, Outcome &o, int window = 0, bool all = false);

// Check what must hold whatever the input was. Returns an empty string
// when all holds, else what failed. Without -u the text is lines of
// printable ASCII; with -u, lines of UTF-8 with no control characters,
// their width counted in characters.
std::string Check(const Outcome &o);

// Check that two runs of one input gave the same result, output and
// messages, and left the stream at the same place: from memory and from a
// file, or by each path. a and b say how
// each was made, for the report. Returns what differs, or "".
std::string CheckSame(const Outcome &x, const Outcome &y,
                      const char *a = "from memory",
                      const char *b = "from a file");

} // namespace fz

#endif
