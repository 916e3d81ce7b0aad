// End-to-end: input that cannot seek (a FIFO named on the command line,
// /dev/stdin fed by a pipe, a shell's "<(...)") gives exactly what the same
// bytes give in a regular file, for every kind of file tovrik reads.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/builder.h"
#include "tests/expect.h"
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
        {"MacWrite as BinHex",
         fx::binhex("WORD",
                    fx::macwrite({fx::packed("TEA, SALT\r", table),
                                  fx::plain(Words(9000))}),
                    own_table, "MACA"),
         "TEA, SALT"},
        {"TeachText as AppleSingle",
         fx::applesingle("ttro", "Intro\r\xca\rCaption\r", own_table),
         "### picture omitted!\nCaption"},
        {"damaged BinHex", fx::binhex("TEXT", "x").substr(0, 60), nullptr},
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
            EXPECT_NE(r.status, 1) << r.err; // it could be opened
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
        fx::expect_same(r, Regular(reg, kOpts));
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
        fx::expect_same(got, want);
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
        fx::expect_same(got, want);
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
    fx::expect_same(got, want);
    EXPECT_NE(want.out.find("...hit return to continue, q to cancel..."),
              std::string::npos);
    EXPECT_NE(want.out.find("...end of file 'b'...hit return, q to cancel..."),
              std::string::npos);
}

// A copy that fails (here the file-size limit stops the write into the
// temporary file, as a full disk would) is a file that cannot be opened,
// and the message says where and why; the run goes on with the next file.
// The limit is 0, so that the very first bytes copied fail, however the
// pipe hands them over.
TEST(Pipe, CopyThatFailsCannotBeOpened)
{
    fx::Scratch dir;
    std::string big = dir.file("big", Words(2000));
    dir.file("small", "small\r");
    fx::Run r = fx::shell("ulimit -f 0; trap '' XFSZ; export TMPDIR=$PWD; "
                          "cat big | \"$0\" /dev/stdin small",
                          {}, "", dir.path());
    const std::string nocopy =
        "/dev/stdin: no temporary file in " + dir.path() + ": File too large\n";
    EXPECT_EQ(r.out, "\n\nfile: /dev/stdin\n\n\nfile: small\nsmall\n");
    EXPECT_EQ(r.err, nocopy + "small: macwrite format too new (29549)\n");
    EXPECT_EQ(r.status, 1); // the last nonzero result

    r = fx::shell("ulimit -f 0; trap '' XFSZ; export TMPDIR=$PWD; "
                  "cat big | \"$0\" /dev/stdin",
                  {}, "", dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, nocopy);
    EXPECT_EQ(r.status, 1);

    // A copy that fails before any output, where the decoder seeks past
    // the limit and gives up: the file could not be opened all the same.
    fx::Bytes far = fx::macwrite({fx::plain("Hi\r")});
    far = fx::put(far, 264, fx::be32(300000));
    dir.file("far", fx::macwrite_file(far + fx::Bytes(310000, 'x')));
    r = fx::shell(
        "ulimit -f 100; export TMPDIR=$PWD; cat far | \"$0\" /dev/stdin", {},
        "", dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "/dev/stdin: unexpected end of file.\n/dev/stdin: no "
                     "temporary file in " +
                         dir.path() + ": File too large\n");
    EXPECT_EQ(r.status, 1);

    // The decoded forks of a BinHex file from a pipe, which take a
    // temporary file too: runs make 200 KB of them from 3 KB of BinHex,
    // whose own copy fits. A file that can seek needs none.
    const fx::Bytes runs = std::string(200000, 'a') + "\r";
    dir.file("doc.hqx", fx::binhex("TEXT", runs));
    dir.file("doc.bin", fx::macbinary("TEXT", runs));
    r = fx::shell("ulimit -f 8; trap '' XFSZ; export TMPDIR=$PWD; "
                  "cat doc.hqx | \"$0\" /dev/stdin",
                  {}, "", dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "/dev/stdin: no temporary file in " + dir.path() +
                         ": File too large\n");
    EXPECT_EQ(r.status, 1);
    r = fx::shell("ulimit -f 0; trap '' XFSZ; export TMPDIR=$PWD; "
                  "\"$0\" doc.hqx | cksum",
                  {}, "", dir.path());
    EXPECT_EQ(r.out, fx::shell("\"$0\" doc.bin | cksum", {}, "", dir.path()).out);
    EXPECT_EQ(r.err, "");
}

} // namespace

// A shell fragment: wait up to 10 s for the process $pid to hold a file
// that has been deleted, the copy of its input, and set found to its path.
const std::string kFindCopy = "for i in $(seq 200); do "
                              "  for l in /proc/$pid/fd/*; do "
                              "    t=$(readlink \"$l\") || continue; "
                              "    case $t in *' (deleted)') found=$t ;; esac; "
                              "  done; "
                              "  [ -n \"${found-}\" ] && break; sleep 0.05; "
                              "done; ";

// While tovrik copies a FIFO whose writer never ends, the copy has no name
// on disk: its descriptor points to a deleted file. Ctrl-C then ends tovrik
// as usual, and nothing is left behind. The FIFO begins with a zero byte,
// so that the MacBinary check waits for byte 74 and says nothing.
TEST(Pipe, CopyIsAnonymousAndAnInterruptEndsIt)
{
    fx::Scratch dir;
    // Job control, so that the background tovrik does not start with the
    // interrupt ignored.
    fx::Run r =
        fx::shell("set -m; mkfifo doc; exec 3<>doc; printf '\\0Hello' >&3; "
                  "\"$0\" doc 2>err & pid=$!; " +
                      kFindCopy +
                      "echo \"copy: ${found-none}\"; "
                      "kill -INT $pid; wait $pid; echo \"status $?\"; cat err",
                  {}, "", dir.path());
    EXPECT_NE(r.out.find("copy: /"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(deleted)\nstatus 0\n### tovrik: aborted.\n"),
              std::string::npos)
        << r.out;
}

namespace
{

// A pipe whose writer pauses after head: what head holds is shown while
// the writer still sleeps (the file "late" does not exist yet), and the
// rest after it. tovrik copies only what it reads, and shows what it has
// decoded before it waits for more.
fx::Run
Paused(const fx::Bytes &head, const fx::Bytes &tail)
{
    fx::Scratch dir;
    dir.file("head", head);
    dir.file("tail", tail);
    return fx::shell("{ cat head; sleep 3; touch late; cat tail; } | "
                     "\"$0\" /dev/stdin | "
                     "{ IFS= read -r first; "
                     "  if [ -e late ]; then echo late; else echo early; fi; "
                     "  printf '%s\\n' \"$first\"; cat; }",
                     {}, "", dir.path());
}

TEST(Pipe, OutputComesAsThePipeDelivers)
{
    // A MacBinary TEXT file: the header and two paragraphs, then the rest.
    const fx::Bytes start = "The first paragraph.\rThe second.\r";
    const fx::Bytes rest = "After the pause.\r";
    const fx::Bytes file = fx::macbinary("TEXT", start + rest);
    const std::size_t cut = 128 + start.size();
    fx::Run r = Paused(file.substr(0, cut), file.substr(cut));
    EXPECT_EQ(r.out, "early\nThe first paragraph.\nThe second.\n"
                     "After the pause.\n");
    EXPECT_EQ(r.status, 0);

    // A typed document whose data fork is long enough to hold a disk
    // image: its type says what it is, so nothing reads ahead in it.
    for (const char *type : {"TEXT", "ttro"}) {
        SCOPED_TRACE(type);
        const fx::Bytes long_file = fx::macbinary(type, start + Words(800));
        r = Paused(long_file.substr(0, cut), long_file.substr(cut));
        EXPECT_EQ(r.out.substr(0, 27), "early\nThe first paragraph.\n");
        EXPECT_NE(r.out.find("word799"), std::string::npos);
    }

    // A bare text file of more than 64 KiB before the pause.
    fx::Bytes big;
    for (int i = 0; big.size() < 70000; i++)
        big += "Paragraph " + std::to_string(i) + ".\r";
    r = Paused(big, "The last one.\r");
    EXPECT_EQ(r.out.substr(0, 19), "early\nParagraph 0.\n");
    EXPECT_NE(r.out.find("\nThe last one.\n"), std::string::npos);
    EXPECT_EQ(r.err, "/dev/stdin: macwrite format too new (20577)\n");
}

// An endless pipe whose reader stops early: tovrik ends with it, by the
// broken pipe, rather than copying the pipe for ever. timeout's 124 would
// say that it had to stop tovrik.
TEST(Pipe, EndlessInputAndAReaderThatStops)
{
    fx::Run r = fx::shell("yes | timeout 60 \"$0\" /dev/stdin | head -n 2; "
                          "exit ${PIPESTATUS[1]}");
    // yes writes Unix line ends: each line is a paragraph.
    EXPECT_EQ(r.out, "y\ny\n");
    EXPECT_EQ(r.status, 128 + 13); // SIGPIPE
}

// The copy goes to $TMPDIR when it is set, and to /tmp when no file can
// be made there; a BinHex file's forks too.
TEST(Pipe, CopyGoesToTmpdir)
{
    fx::Scratch dir;
    fx::Run r = fx::shell(
        "mkdir spool; mkfifo doc; exec 3<>doc; printf '\\0' >&3; "
        "TMPDIR=$PWD/spool \"$0\" doc & pid=$!; " +
            kFindCopy +
            "kill $pid; wait $pid; "
            "case ${found-none} in \"$PWD\"/spool/*) echo in spool ;; "
            "*) echo \"copy: ${found-none}\" ;; esac",
        {}, "", dir.path());
    EXPECT_EQ(r.out, "in spool\n");

    // Where no file can be made, /tmp takes the copy and the forks.
    dir.file("doc.hqx", fx::binhex("TEXT", "text\r"));
    dir.file("file", "x");
    ASSERT_EQ(mkdir((dir.path() + "/locked").c_str(), 0500), 0);
    const bool root = access((dir.path() + "/locked").c_str(), W_OK) == 0;
    for (const char *tmpdir :
         {"/nonexistent/folder", "$PWD/file", "$PWD/locked", ""}) {
        if (root && std::string(tmpdir) == "$PWD/locked")
            continue;
        SCOPED_TRACE(tmpdir);
        r = fx::shell(std::string("export TMPDIR=") + tmpdir +
                          "; echo text | \"$0\" /dev/stdin doc.hqx",
                      {}, "", dir.path());
        EXPECT_EQ(r.out,
                  "\n\nfile: /dev/stdin\ntext\n\n\nfile: doc.hqx\ntext\n");
        EXPECT_EQ(r.err, "/dev/stdin: macwrite format too new (29797)\n");
        EXPECT_EQ(r.status, 0);
    }
}

// A copy that fails once output has begun ends the file: what was copied
// is shown, as for a file cut there, then the reason, and the status is 2.
// The file-size limit (100 KiB) is not trapped: tovrik itself ignores
// SIGXFSZ and sees the write fail.
TEST(Pipe, CopyThatFailsAfterOutputBegan)
{
    fx::Scratch dir;
    fx::Bytes big = Words(40000);
    const std::size_t limit = 100 * 1024;
    ASSERT_GT(big.size(), 2 * limit);
    dir.file("big", big);
    dir.file("f", big.substr(0, limit));
    fx::Run want = fx::tovrik({"f"}, "", dir.path());
    fx::Run r = fx::shell("ulimit -f 100; cat big | \"$0\" /dev/stdin", {}, "",
                          dir.path());
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, Replace(want.err, "f:", "/dev/stdin:") +
                         "/dev/stdin: cannot keep a copy of the input: "
                         "File too large\n");
    EXPECT_EQ(r.status, 2);

    // The reason comes after the text, and it alone: the end of the input
    // that the lost copy made is no read error.
    r = fx::shell("ulimit -f 100; cat big | \"$0\" /dev/stdin 2>&1", {}, "",
                  dir.path());
    EXPECT_EQ(r.out, Replace(want.err, "f:", "/dev/stdin:") + want.out +
                         "/dev/stdin: cannot keep a copy of the input: "
                         "File too large\n");
    // A BinHex body whose copy is lost while it is decoded, before any
    // output: the input could not be kept, and the body that it cut short
    // is not called damaged.
    dir.file("big.hqx", fx::binhex("TEXT", big));
    r = fx::shell("ulimit -f 100; export TMPDIR=$PWD; "
                  "cat big.hqx | \"$0\" /dev/stdin",
                  {}, "", dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "/dev/stdin: no temporary file in " + dir.path() +
                         ": File too large\n");
    EXPECT_EQ(r.status, 1);

    // Before output, with the signal not trapped either: the usual message.
    r = fx::shell("ulimit -f 0; unset TMPDIR; cat big | \"$0\" /dev/stdin", {},
                  "", dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "/dev/stdin: no temporary file in /tmp: File too large\n");
    EXPECT_EQ(r.status, 1);
}

// A document that is standard input, as a redirected file or as a pipe,
// gives no answers: the prompts go on, though its lines begin with "q".
// Nor does it give answers for the file after it.
TEST(Pipe, StandardInputAsTheDocumentGivesNoAnswers)
{
    fx::Scratch dir;
    std::string doc;
    for (int i = 1; i <= 7; i++)
        doc += "q" + std::to_string(i) + "\r";
    dir.file("doc", doc);
    dir.file("next", "n1\rn2\rn3\r");
    const std::string page = "...hit return to continue, q to cancel...";
    const std::string want =
        "q1\nq2\nq3\n" + page + "q4\nq5\nq6\n" + page + "q7\n";
    for (const char *how :
         {"\"$0\" -p3 /dev/stdin < doc", "cat doc | \"$0\" -p3 /dev/stdin"}) {
        SCOPED_TRACE(how);
        fx::Run r = fx::shell(how, {}, "", dir.path());
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.status, 0);
    }
    fx::Run r =
        fx::shell("\"$0\" -p3 /dev/stdin next < doc", {}, "", dir.path());
    EXPECT_EQ(r.out, "\n\nfile: /dev/stdin\nq1\nq2\n" + page + "q3\nq4\nq5\n" +
                         page + "q6\nq7\n" +
                         "...end of file '/dev/stdin'...hit return, q to "
                         "cancel...\n\nfile: next\nn1\nn2\n" +
                         page + "n3\n");
    EXPECT_EQ(r.status, 0);
}

} // namespace
