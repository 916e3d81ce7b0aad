// Running the built binary for end-to-end tests.
#include "tests/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "input/input.h"
#include "kernels/kernels.h"

namespace fx
{

// With $TOVRIK_TEST_SIMD set to "sse2" or "portable", the block loops of
// this process keep to that path, or a lesser one where the processor has
// not got it: .ci/simd.sh runs the suite so on each path, and runs it end
// to end on tovrik-sse2 or tovrik-portable, which keep to it as well.
// Any other value is a mistake of the caller's, and ends the tests.
static const bool simd_capped = [] {
    const char *want = std::getenv("TOVRIK_TEST_SIMD");
    if (want == nullptr || want[0] == '\0')
        return false;
    if (std::strcmp(want, "sse2") == 0) {
        SimdCap(kSimdSse2);
    } else if (std::strcmp(want, "portable") == 0) {
        SimdCap(kSimdPortable);
    } else {
        std::fprintf(stderr, "TOVRIK_TEST_SIMD=%s: not sse2 or portable\n",
                     want);
        std::exit(2);
    }
    return true;
}();

// The binary that this build made, unless $TOVRIK_BINARY names another
// (tests/wine.sh, which runs tovrik.exe under wine).
const char *
tovrik_binary()
{
    const char *other = std::getenv("TOVRIK_BINARY");
    return other != nullptr && other[0] != '\0' ? other : TOVRIK_BINARY;
}

bool
under_wine()
{
    const char *exe = std::getenv("TOVRIK_EXE");
    return exe != nullptr && exe[0] != '\0';
}

std::string
failing_reads(const std::string &file, long long at, int times)
{
    // AddressSanitizer wants its runtime first among the libraries; the
    // preloaded one comes before it and is harmless.
    std::string env = "LD_PRELOAD='" TOVRIK_FAILREAD "' TOVRIK_FAIL_FILE='" +
                      file + "' TOVRIK_FAIL_AT=" + std::to_string(at) +
                      " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                      "verify_asan_link_order=0\"";
    if (times >= 0)
        env += " TOVRIK_FAIL_TIMES=" + std::to_string(times);
    return env + " ";
}

std::string
failing_seeks(long long at, const std::string &file)
{
    std::string env = "LD_PRELOAD='" TOVRIK_FAILREAD "' TOVRIK_FAIL_SEEK=" +
                      std::to_string(at) +
                      " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                      "verify_asan_link_order=0\"";
    if (!file.empty())
        env += " TOVRIK_FAIL_FILE='" + file + "'";
    return env + " ";
}

std::string
failing_preads(const std::string &file, long long at)
{
    return "LD_PRELOAD='" TOVRIK_FAILREAD "' TOVRIK_FAIL_FILE='" + file +
           "' TOVRIK_FAIL_PREAD=" + std::to_string(at) +
           " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
           "verify_asan_link_order=0\" ";
}

std::string
failing_opendir(const std::string &path)
{
    return "LD_PRELOAD='" TOVRIK_FAILREAD "' TOVRIK_FAIL_OPENDIR='" + path +
           "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
           "verify_asan_link_order=0\" ";
}

Scratch::Scratch()
{
    char tmpl[] = "/tmp/tovrik-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
}

Scratch::~Scratch()
{
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
        // Nothing more to do: a leftover folder in /tmp is harmless.
    }
}

std::string
Scratch::file(const std::string &name, const std::string &bytes)
{
    std::string p = dir_ + "/" + name;
    // The folders on the way, as needed.
    for (std::size_t at = dir_.size() + 1;
         (at = p.find('/', at)) != std::string::npos; at++)
        mkdir(p.substr(0, at).c_str(), 0755);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write " + p);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            throw std::runtime_error("cannot write " + p);
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return p;
}

// Run path with the argument strings argv (argv[0] included), in cwd when
// it is not empty. Standard input gets the answer of each step once its
// prompt has appeared on standard output, past where the step before
// found its own, and ends after the last step; a step with an empty prompt
// does not wait.
static Run
Spawn(const char *path, const std::vector<std::string> &argv_strings,
      const std::vector<Step> &steps, const std::string &cwd)
{
    int in[2], outp[2], errp[2];
    if (pipe(in) || pipe(outp) || pipe(errp))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        for (int fd : {in[0], in[1], outp[0], outp[1], errp[0], errp[1]})
            close(fd);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        std::vector<char *> argv;
        for (const std::string &a : argv_strings)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(outp[1]);
    close(errp[1]);
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    // Feed the answers and drain both outputs together, so that neither
    // side can block the other.
    Run r{"", "", -1};
    std::size_t step = 0; // the step whose prompt is awaited
    std::size_t seen = 0; // where in r.out the next prompt may begin
    std::string pending;  // answers that are due and not yet written
    bool timedout = false;
    time_t deadline = time(nullptr) + kPromptWait;
    int open_fds = 2;
    char buf[65536];
    signal(SIGPIPE, SIG_IGN);
    while (open_fds > 0 || in[1] >= 0) {
        // Each step whose prompt has appeared makes its answer due.
        while (step < steps.size()) {
            std::size_t at = r.out.find(steps[step].prompt, seen);
            if (at == std::string::npos)
                break;
            seen = at + steps[step].prompt.size();
            pending += steps[step++].answer;
            deadline = time(nullptr) + kPromptWait;
        }
        if (in[1] >= 0 && pending.empty() && step == steps.size()) {
            close(in[1]);
            in[1] = -1;
        }
        if (step < steps.size() && time(nullptr) > deadline && !timedout) {
            timedout = true;
            kill(pid, SIGKILL);
        }
        pollfd fds[3] = {{outp[0], POLLIN, 0},
                         {errp[0], POLLIN, 0},
                         {pending.empty() ? -1 : in[1], POLLOUT, 0}};
        if (poll(fds, 3, 100) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[i].fd);
                    (i == 0 ? outp[0] : errp[0]) = -1;
                    open_fds--;
                } else {
                    (i == 0 ? r.out : r.err)
                        .append(buf, static_cast<std::size_t>(n));
                }
            }
        }
        if (fds[2].fd >= 0 &&
            (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in[1], pending.data(), pending.size());
            if (n > 0)
                pending.erase(0, static_cast<std::size_t>(n));
            if (n < 0 && errno != EAGAIN) {
                close(in[1]);
                in[1] = -1;
                pending.clear();
                step = steps.size();
            }
        }
        // Once tovrik has closed its outputs, no prompt is coming.
        if (open_fds == 0 && in[1] >= 0) {
            close(in[1]);
            in[1] = -1;
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (timedout) {
        r.status = -1;
        r.err += "[dialogue: no prompt \"" + steps[step].prompt + "\" within " +
                 std::to_string(kPromptWait) + " s]";
    }
    return r;
}

// The steps that feed input as a whole at once.
static std::vector<Step>
AllAtOnce(const std::string &input)
{
    if (input.empty())
        return {};
    return {Step{"", input}};
}

Run
tovrik(const std::vector<std::string> &args, const std::string &input,
       const std::string &cwd)
{
    std::vector<std::string> argv{"tovrik"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(tovrik_binary(), argv, AllAtOnce(input), cwd);
}

Run
tovrik_on(Scratch &dir, const std::string &bytes,
          const std::vector<std::string> &opts)
{
    dir.file("f", bytes);
    std::vector<std::string> args = opts;
    args.push_back("f");
    return tovrik(args, "", dir.path());
}

Run
dialogue(const std::vector<std::string> &args, const std::vector<Step> &steps,
         const std::string &cwd)
{
    std::vector<std::string> argv{"tovrik"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(tovrik_binary(), argv, steps, cwd);
}

Run
shell(const std::string &script, const std::vector<std::string> &args,
      const std::string &input, const std::string &cwd)
{
    std::vector<std::string> argv{"bash", "-c", script, tovrik_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn("/bin/bash", argv, AllAtOnce(input), cwd);
}

std::string
hint(int n)
{
    if (n == 1)
        return "tovrik: -a reads this file as a document.\n";
    return "tovrik: -a reads " + std::to_string(n) +
           " of these files as documents.\n";
}

int
strip_hint(std::string *err)
{
    const std::string lead = "tovrik: -a reads ";
    std::size_t at = err->rfind(lead);
    if (at == std::string::npos || (at > 0 && (*err)[at - 1] != '\n'))
        return 0;
    std::string line = err->substr(at);
    err->erase(at);
    if (line == hint(1))
        return 1;
    return std::atoi(line.c_str() + lead.size());
}

} // namespace fx
