// Running the built tovrik binary for end-to-end tests: arguments, files
// written to a scratch folder, and standard input in; standard output,
// standard error and the exit status out.
#ifndef TOVRIK_TESTS_RUN_H
#define TOVRIK_TESTS_RUN_H

#include <string>
#include <vector>

namespace fx {

struct Run {
    std::string out;
    std::string err;
    int status; // exit status, or 128 + the signal that ended it
};

// A scratch folder, removed with everything in it at the end of its scope.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    // Write a file of these bytes, and the folders on its way, and return
    // its path.
    std::string file(const std::string &name, const std::string &bytes);
    const std::string &path() const
    {
        return dir_;
    }

  private:
    std::string dir_;
};

// Run the binary with argv[0] "tovrik" and these arguments, in the folder
// cwd when it is not empty, with input as standard input.
Run tovrik(const std::vector<std::string> &args, const std::string &input = "",
           const std::string &cwd = "");

// Write bytes as the file "f" in dir and run the binary on it there, with
// these options before its name.
Run tovrik_on(Scratch &dir, const std::string &bytes,
              const std::vector<std::string> &opts = {});

// One step of a dialogue: wait until standard output shows prompt, after
// what the step before waited for, then type answer.
struct Step {
    std::string prompt;
    std::string answer;
};

// How long a dialogue waits for a prompt before it gives up, in seconds.
constexpr int kPromptWait = 30;

// Run the binary as tovrik() does, with standard input a pipe that gets
// each answer only once its prompt has appeared on standard output, and
// ends after the last. A prompt that does not appear within kPromptWait
// seconds (held back in a buffer while tovrik waits for its answer) ends
// the run: tovrik is killed, the status is -1, and err says which prompt.
Run dialogue(const std::vector<std::string> &args,
             const std::vector<Step> &steps, const std::string &cwd = "");

// Run script with bash, which has the binary's path as $0 and args as $1
// and on, in the folder cwd when it is not empty, with input as standard
// input. For input that only a shell can make: pipes, FIFOs, "<(...)".
Run shell(const std::string &script, const std::vector<std::string> &args = {},
          const std::string &input = "", const std::string &cwd = "");

// The path of the binary under test.
const char *tovrik_binary();

// Whether the binary under test is tovrik.exe under wine (tests/wine.sh,
// with $TOVRIK_EXE set), where no signal ends it: a broken pipe, for one,
// is a write error.
bool under_wine();

// Shell assignments to put before a command, under which the reads of
// file fail with EIO from offset at on: every read, or only the first
// times reads when times is 0 or more.
std::string failing_reads(const std::string &file, long long at,
                          int times = -1);

// The same, under which a seek from the start of file to offset at or
// past it fails with EIO; of every file when file is empty, an anonymous
// temporary file's too.
std::string failing_seeks(long long at, const std::string &file = "");

// The same, under which pread(2) of file fails with EIO from offset at on,
// while read(2) reads all of it.
std::string failing_preads(const std::string &file, long long at);

// The environment, as for shell(), under which opendir(3) of the folder
// given as path fails with EACCES.
std::string failing_opendir(const std::string &path);

// The line that a run without -a ends with when n of the files it refused
// or showed as text are documents that -a reads.
std::string hint(int n);

// Take the hint line off the end of err, and return the n it gives; 0
// when err has none.
int strip_hint(std::string *err);

} // namespace fx

#endif
