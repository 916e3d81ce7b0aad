// End-to-end: input that cannot seek (a FIFO named on the command line,
// /dev/stdin fed by a pipe, a shell's "<(...)") gives exactly what the same
// bytes give in a regular file, for every kind of file tovrik reads.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/builder.h"
#include "tests/run.h"

namespace {

struct Kind {
    const char *what;
    fx::Bytes bytes;
    const char *shows; // a piece of the output that proves it was decoded
};

// A paragraph of n numbered words, long enough to wrap many times.
fx::Bytes
Words(int n)
{
    fx::Bytes b;
    for (int i = 0; i < n; i++)
        b += "word" + std::to_string(i) + (i % 7 == 6 ? "\t" : " ");
    return b + "\r";
}

std::vector<Kind>
Kinds()
{
    const std::string table = "ETAOINSHRDLU., ";
    fx::Bytes own_table = fx::resource_fork(
        {{"STR ", 700, fx::pstring(table)}, {"MENU", 1, "x"}});
    // Text blocks beyond the first 64 KiB: the decoder seeks back and
    // forth across the stream's buffer.
    fx::Bytes far = fx::macwrite({fx::plain(Words(12000)), fx::picture(),
                                  fx::packed("the last paragraph\r")});
    return {
        {"TEXT as MacBinary",
         fx::macbinary("TEXT", "Caf\x8e\tcr\x8fme\r" + Words(40) + "end",
                       "resource fork, never shown"),
         "Cafe    creme"},
        {"TeachText as MacBinary",
         fx::macbinary("ttro", "Intro\r\xca\r\r\rCaption\r\xcaZ\r",
                       own_table),
         "### picture omitted!\nCaption"},
        {"MacWrite bare",
         fx::macwrite({fx::plain("Hi\r"), fx::picture(),
                       fx::packed("compressed text\r")}),
         "compressed text"},
        {"MacWrite as MacBinary",
         fx::macwrite_file(
             fx::macwrite({fx::packed("TEA, SALT\r", table), fx::picture(),
                           fx::plain("plain \xa5 text\r")}),
             own_table),
         "TEA, SALT"},
        {"bare text", "Just text.\r\rWith two paragraphs\r", "Just text."},
        {"bare text of 300 KiB", fx::Bytes(Words(30000)), "word29999"},
        {"MacWrite bare of 110 KiB", far, "the last paragraph"},
        {"MacWrite as MacBinary of 110 KiB", fx::macwrite_file(far),
         "the last paragraph"},
        {"unknown MacBinary type", fx::macbinary("PICT", "data"), nullptr},
        {"empty", "", nullptr},
    };
}

// The run on a regular file called doc, in its own folder.
fx::Run
Regular(const fx::Scratch &dir, const std::vector<std::string> &opts)
{
    std::vector<std::string> args = opts;
    args.push_back("doc");
    return fx::tovrik(args, "", dir.path());
}

void
ExpectSame(const fx::Run &want, const fx::Run &got)
{
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.status, want.status);
}

std::string
Replace(std::string s, const std::string &from, const std::string &to)
{
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

const std::vector<std::string> kOpts = {"-w40", "-t8"};

TEST(Pipe, RegularFilesShowWhatEachKindHolds)
{
    for (const Kind &k : Kinds()) {
        SCOPED_TRACE(k.what);
        fx::Scratch dir;
        dir.file("doc", k.bytes);
        fx::Run r = Regular(dir, kOpts);
        if (k.shows != nullptr) {
            EXPECT_NE(r.out.find(k.shows), std::string::npos) << r.out;
            EXPECT_EQ(r.status, 0);
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.status, 1); // it could be opened
        }
    }
}

TEST(Pipe, FifoNamedOnTheCommandLine)
{
    for (const Kind &k : Kinds()) {
        SCOPED_TRACE(k.what);
        fx::Scratch reg, fifo;
        std::string src = reg.file("doc", k.bytes);
        ASSERT_EQ(mkfifo((fifo.path() + "/doc").c_str(), 0600), 0);
        // The writer blocks until tovrik opens the FIFO; tovrik reads it
        // to its end before it looks at a byte. Should tovrik never open
        // it, the kill keeps the writer from waiting for ever.
        fx::Run r = fx::shell("cat \"$1\" > doc & \"$0\" -w40 -t8 doc; "
                              "s=$?; kill $! 2>/dev/null; wait; exit $s",
                              {src}, "", fifo.path());
        ExpectSame(Regular(reg, kOpts), r);
    }
}

TEST(Pipe, DevStdinFedByAPipe)
{
    for (const Kind &k : Kinds()) {
        SCOPED_TRACE(k.what);
        fx::Scratch dir;
        std::string src = dir.file("doc", k.bytes);
        // The same name both times: a regular file behind /dev/stdin, then
        // a pipe.
        fx::Run want = fx::shell("\"$0\" -w40 -t8 /dev/stdin < \"$1\"", {src});
        fx::Run got = fx::shell("cat \"$1\" | \"$0\" -w40 -t8 /dev/stdin", {src});
        ExpectSame(want, got);
        EXPECT_EQ(want.out, Regular(dir, kOpts).out);
    }
}

TEST(Pipe, ProcessSubstitution)
{
    for (const Kind &k : Kinds()) {
        SCOPED_TRACE(k.what);
        fx::Scratch dir;
        std::string src = dir.file("doc", k.bytes);
        // The shell names the pipe (/dev/fd/63 or so); show that name on
        // the first line so that the messages can be compared.
        fx::Run got = fx::shell("run() { printf '%s\\n' \"$1\"; "
                                "\"$0\" -w40 -t8 \"$1\"; }; "
                                "run <(cat \"$1\")",
                                {src});
        std::size_t nl = got.out.find('\n');
        ASSERT_NE(nl, std::string::npos);
        std::string name = got.out.substr(0, nl);
        EXPECT_EQ(name.rfind("/dev/fd/", 0), 0u) << name;
        got.out.erase(0, nl + 1);
        fx::Run want = Regular(dir, kOpts);
        want.err = Replace(want.err, "doc", name);
        ExpectSame(want, got);
    }
}

// Several files, pipes and regular ones mixed, with headings, page prompts
// and the prompt between files answered from standard input.
TEST(Pipe, MixedWithRegularFilesAndPrompts)
{
    fx::Scratch reg, piped;
    std::vector<Kind> kinds = Kinds();
    std::string a = reg.file("a", kinds[1].bytes);
    reg.file("b", kinds[3].bytes);
    reg.file("c", kinds[4].bytes);
    piped.file("c", kinds[4].bytes);
    std::string answers = reg.file("answers", "\n\nn\n\n\n");
    // The first file is /dev/fd/3 both times: a regular file, then a pipe;
    // the second a regular file, then a FIFO.
    fx::Run want = fx::shell("\"$0\" -p3 -w20 /dev/fd/3 b c 3<a <answers",
                             {}, "", reg.path());
    fx::Run got = fx::shell("mkfifo b && { cat \"$1\"/b > b & } && "
                            "cat \"$2\" | \"$0\" -p3 -w20 /dev/fd/3 b c "
                            "3<&0 <\"$1\"/answers; s=$?; kill $! 2>/dev/null; "
                            "wait; exit $s",
                            {reg.path(), a}, "", piped.path());
    ExpectSame(want, got);
    EXPECT_NE(want.out.find("...hit return to continue, q to cancel..."),
              std::string::npos);
    EXPECT_NE(want.out.find("...end of file 'b'...hit return, q to cancel..."),
              std::string::npos);
}

// A copy that fails (here the file-size limit stops the write into the
// temporary file, as a full disk would) is a file that cannot be opened;
// the run goes on with the next file.
TEST(Pipe, CopyThatFailsCannotBeOpened)
{
    fx::Scratch dir;
    std::string big = dir.file("big", Words(2000));
    dir.file("small", "small\r");
    fx::Run r = fx::shell("ulimit -f 1; trap '' XFSZ; "
                          "cat big | \"$0\" /dev/stdin small",
                          {}, "", dir.path());
    EXPECT_EQ(r.out, "\n\nfile: /dev/stdin\n\n\nfile: small\nsmall\n");
    EXPECT_EQ(r.err, "/dev/stdin: could not open for reading.\n"
                     "small: macwrite format too new (29549)\n");
    EXPECT_EQ(r.status, 1); // the last nonzero result

    r = fx::shell("ulimit -f 1; trap '' XFSZ; cat big | \"$0\" /dev/stdin",
                  {}, "", dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "/dev/stdin: could not open for reading.\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace

// While tovrik copies a FIFO whose writer never ends, the copy has no name
// on disk: its descriptor points to a deleted file. Ctrl-C then ends tovrik
// as usual, and nothing is left behind. The FIFO begins with a zero byte,
// so that the MacBinary check waits for byte 74 and says nothing.
TEST(Pipe, CopyIsAnonymousAndAnInterruptEndsIt)
{
    fx::Scratch dir;
    // Job control, so that the background tovrik does not start with the
    // interrupt ignored.
    fx::Run r = fx::shell(
        "set -m; mkfifo doc; exec 3<>doc; printf '\\0Hello' >&3; "
        "\"$0\" doc 2>err & pid=$!; "
        "for i in $(seq 200); do "
        "  for l in /proc/$pid/fd/*; do "
        "    t=$(readlink \"$l\") || continue; "
        "    case $t in *' (deleted)') found=$t ;; esac; "
        "  done; "
        "  [ -n \"${found-}\" ] && break; sleep 0.05; "
        "done; "
        "echo \"copy: ${found-none}\"; "
        "kill -INT $pid; wait $pid; echo \"status $?\"; cat err",
        {}, "", dir.path());
    EXPECT_NE(r.out.find("copy: /"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(deleted)\nstatus 0\n### tovrik: aborted.\n"),
              std::string::npos)
        << r.out;
}
