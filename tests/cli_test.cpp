// End to end through the built binary: the usage message, options, file
// headings and the prompt between files, answers, messages and exit
// statuses, compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/builder.h"
#include "tests/run.h"

namespace {

const std::string kUsage =
    "usage: tovrik \n"
    "\t-tN (tab = N spaces)\n"
    "\t-wN (line width)\n"
    "\t-pN (pager, pauses every N lines.  N is optional (default=23)).\n"
    "\t-u (UTF-8: Macintosh characters as themselves)\n"
    "\t-a (also MS Word 3-5 and MacWrite 1.0-2.2 documents)\n"
    "\t-l (list type, creator and fork lengths instead)\n"
    "\t-r (also every document in the folders named, and below)\n"
    "\tfiles...\n"
    "\n"
    "tovrik 1.0\n"
    "tovrik can decode MacWrite, TeachText, and TEXT files, created on\n"
    "Apple Macintosh(tm) computers, for reading on other platforms.\n";

const std::string kPage = "...hit return to continue, q to cancel...";

// The heading before each file when several are named.
std::string
H(const std::string &name)
{
    return "\n\nfile: " + name + "\n";
}

// The prompt between files.
std::string
Between(const std::string &name)
{
    return "...end of file '" + name + "'...hit return, q to cancel...";
}

// The lines "1" to "n", each a paragraph, and what they print.
std::string
Numbered(int n, const char *end)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        s += std::to_string(i) + end;
    return s;
}

// The 133-byte file: a header all 0 but the type "TEXT" at 65 and the
// data-fork length 5 at 83, then the five letters Hello.
std::string
Hello(const std::string &type = "TEXT")
{
    std::string h(128, '\0');
    h = fx::put(h, 65, type);
    h = fx::put(h, 83, fx::be32(5));
    return h + "Hello";
}

// Every file the cases below name, written once into one folder, which
// is also the folder the binary runs in.
class Cli : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new fx::Scratch;
        std::string x78(78, 'x');
        const std::pair<const char *, std::string> files[] = {
            {"a", fx::macbinary("TEXT", "alpha\r")},
            {"b", fx::macbinary("TEXT", "beta\r")},
            {"tabs", fx::macbinary("TEXT", "x\ty\r")},
            {"wide", fx::macbinary("TEXT", x78 + " y\r")},
            {"seven", fx::macbinary("TEXT", Numbered(7, "\r"))},
            {"thirty", fx::macbinary("TEXT", Numbered(30, "\r"))},
            {"pict", fx::macbinary("ttro", "See:\r\xCA\r\rDone.\r")},
            {"hello", Hello()},
            {"hello82", fx::put(Hello(), 82, "\x01")},
            {"hello83", fx::put(Hello(), 83, "\x01")},
            {"word", Hello("WDBN")},
            {"ab", Hello(std::string("AB\0\0", 4))},
            {"esc", Hello("A\x1B" "BC")},
            {"high", Hello("\x80\xFF\x7F" "z")},
            {"nl", Hello("A\nBC")},
            {"notype", Hello(std::string(4, '\0'))},
            {"mw5", fx::macwrite_file(fx::macwrite({fx::plain("Hi\r")}, 5))},
            {"hi", fx::macwrite_file(fx::macwrite(
                       {fx::plain("Hi\r"), fx::picture()}))},
            {"empty", ""},
            {"bare", "Hello\rWorld"},
            {"zeros84", std::string(84, '\0')},
            {"typed84", fx::put(fx::put(std::string(84, '\0'), 10, "Hi"), 65,
                                "TEXT")},
        };
        for (const auto &f : files)
            dir_->file(f.first, f.second);
        mkdir((dir_->path() + "/folder").c_str(), 0755);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
    }
    static fx::Scratch *dir_;
};

fx::Scratch *Cli::dir_;

struct CliCase {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

const std::string kX78(78, 'x');

// clang-format off
const CliCase kUsageCases[] = {
    {"no argument",              {},                    "", "", kUsage, 0},
    {"unknown option",           {"-x", "a"},           "", "", kUsage, 0},
    {"bad option after a file",  {"a", "-x"},           "", "", kUsage, 0},
    {"bad option, missing file", {"missing", "-q"},     "", "", kUsage, 0},
    {"lone dash",                {"-"},                 "", "", kUsage, 0},
    {"lone dash after a file",   {"a", "-"},            "", "", kUsage, 0},
    {"double dash",              {"--", "a"},           "", "", kUsage, 0},
    {"letters are case-sensitive", {"-P5", "a"},        "", "", kUsage, 0},
    {"options and no file",      {"-w10", "-p"},        "", "", kUsage, 0},
};

const CliCase kOptionCases[] = {
    {"default width 78",         {"wide"},              "", kX78 + "\ny\n", "", 0},
    {"width 77",                 {"-w77", "wide"},      "", kX78 + "\n y\n", "", 0},
    {"width after the file",     {"wide", "-w77"},      "", kX78 + "\n y\n", "", 0},
    {"later option wins",        {"-w77", "wide", "-w78"}, "", kX78 + "\ny\n", "", 0},
    {"width 65614 is 78",        {"-w65614", "wide"},   "", kX78 + "\ny\n", "", 0},
    {"width 4295032910 is 78",   {"-w4295032910", "wide"}, "", kX78 + "\ny\n", "", 0},
    {"atoi-style number",        {"-w 77abc", "wide"},  "", kX78 + "\n y\n", "", 0},
    {"-wide is width 0",         {"-wide", "a"},        "", "a\nl\np\nh\na\n\n", "", 0},
    {"-w alone is width 0",      {"a", "-w"},           "", "a\nl\np\nh\na\n\n", "", 0},
    {"negative width",           {"-w-3", "a"},         "", "a\nl\np\nh\na\n\n", "", 0},
    {"default tab 4",            {"tabs"},              "", "x   y\n", "", 0},
    {"tab 8",                    {"-t8", "tabs"},       "", "x       y\n", "", 0},
    {"-t alone keeps tabs",      {"-t", "tabs"},        "", "x\ty\n", "", 0},
    {"-p then 10 is a file",     {"-p", "10"},          "", "", "10: could not open for reading.\n", 1},
    {"an empty name is a file",  {""},                  "", "", ": could not open for reading.\n", 1},
};

const CliCase kPagingCases[] = {
    {"-p gives 23",              {"-p", "thirty"},      "",
        Numbered(23, "\n") + kPage + "24\n25\n26\n27\n28\n29\n30\n", "", 0},
    {"the later -p wins",        {"-p5", "seven", "-p3"}, "",
        "1\n2\n3\n" + kPage + "4\n5\n6\n" + kPage + "7\n", "", 0},
    {"-p0 is off",               {"-p0", "thirty"},     "", Numbered(30, "\n"), "", 0},
    {"-p-5 is off",              {"-p-5", "thirty"},    "", Numbered(30, "\n"), "", 0},
    {"q at a page prompt",       {"-p3", "seven"},      "q\n",
        "1\n2\n3\n" + kPage, "", 0},
    {"n at a page prompt",       {"-p3", "seven"},      "n\n",
        "1\n2\n3\n" + kPage, "", 0},
    {"Q at a page prompt",       {"-p3", "seven"},      "Q\n",
        "1\n2\n3\n" + kPage + "4\n5\n6\n" + kPage + "7\n", "", 0},
};

const CliCase kFileLoopCases[] = {
    {"one file: no heading",     {"-p", "a"},           "", "alpha\n", "", 0},
    {"two files, no paging",     {"a", "b"},            "",
        H("a") + "alpha\n" + H("b") + "beta\n", "", 0},
    {"two files, paging",        {"-p", "a", "b"},      "",
        H("a") + "alpha\n" + Between("a") + H("b") + "beta\n", "", 0},
    {"paging off: no prompt",    {"-p0", "a", "b"},     "",
        H("a") + "alpha\n" + H("b") + "beta\n", "", 0},
    {"negative paging: no prompt", {"-p-5", "a", "b"},  "",
        H("a") + "alpha\n" + H("b") + "beta\n", "", 0},
    {"the same file twice",      {"a", "a"},            "",
        H("a") + "alpha\n" + H("a") + "alpha\n", "", 0},
    {"q between files",          {"-p", "a", "b", "missing"}, "q\n",
        H("a") + "alpha\n" + Between("a"), "", 1},
    {"q and more between files", {"-p", "a", "b"},      "quit\n",
        H("a") + "alpha\n" + Between("a"), "", 1},
    {"Q goes on",                {"-p", "a", "b", "missing"}, "Q\n",
        H("a") + "alpha\n" + Between("a") + H("b") + "beta\n" + Between("b") +
        H("missing"), "missing: could not open for reading.\n", 1},
    {"n goes on between files",  {"-p", "a", "b"},      "n\n",
        H("a") + "alpha\n" + Between("a") + H("b") + "beta\n", "", 0},
    {"empty answer goes on",     {"-p", "a", "b"},      "\n",
        H("a") + "alpha\n" + Between("a") + H("b") + "beta\n", "", 0},
    {"end of input goes on",     {"-p", "a", "b", "a"}, "",
        H("a") + "alpha\n" + Between("a") + H("b") + "beta\n" + Between("b") +
        H("a") + "alpha\n", "", 0},
    {"long answer in pieces",    {"-p", "a", "b", "a"}, std::string(77, 'x') + "q\n",
        H("a") + "alpha\n" + Between("a") + H("b") + "beta\n" + Between("b"), "", 1},
    {"76 x and q is one answer", {"-p", "a", "b", "a"}, std::string(76, 'x') + "q\n",
        H("a") + "alpha\n" + Between("a") + H("b") + "beta\n" + Between("b") +
        H("a") + "alpha\n", "", 0},
    {"heading is the page's first line", {"-p3", "seven", "a"}, "\n\n\n",
        H("seven") + "1\n2\n" + kPage + "3\n4\n5\n" + kPage + "6\n7\n" +
        Between("seven") + H("a") + "alpha\n", "", 0},
    {"a page q ends only the file", {"-p3", "seven", "a"}, "q\n\n",
        H("seven") + "1\n2\n" + kPage + Between("seven") + H("a") + "alpha\n", "", 0},
    {"page answer's rest ends the run", {"-p3", "seven", "a"},
        "\n" + std::string(77, 'x') + "q\n",
        H("seven") + "1\n2\n" + kPage + "3\n4\n5\n" + kPage + "6\n7\n" +
        Between("seven"), "", 1},
    {"a page answer cut in pieces", {"-p3", "seven", "a"}, std::string(77, ' ') + "q\n",
        H("seven") + "1\n2\n" + kPage + "3\n4\n5\n" + kPage + Between("seven") +
        H("a") + "alpha\n", "", 0},
};

const CliCase kStatusCases[] = {
    {"missing, then good",       {"missing", "a"},      "",
        H("missing") + H("a") + "alpha\n", "missing: could not open for reading.\n", 1},
    {"good, then missing",       {"a", "missing"},      "",
        H("a") + "alpha\n" + H("missing"), "missing: could not open for reading.\n", 1},
    {"a directory",              {"folder"},            "", "",
        "folder: could not open for reading.\n", 1},
    {"MS Word last",             {"a", "word"},         "", H("a") + "alpha\n" + H("word"),
        "word: cannot tovrik MS Word documents (yet).\n", 2},
    {"MS Word, then good",       {"word", "a"},         "", H("word") + H("a") + "alpha\n",
        "word: cannot tovrik MS Word documents (yet).\n", 2},
    {"the last nonzero counts",  {"word", "missing", "a"}, "",
        H("word") + H("missing") + H("a") + "alpha\n",
        "word: cannot tovrik MS Word documents (yet).\n"
        "missing: could not open for reading.\n", 1},
    {"missing, refused, good",   {"missing", "word", "a"}, "",
        H("missing") + H("word") + H("a") + "alpha\n",
        "missing: could not open for reading.\n"
        "word: cannot tovrik MS Word documents (yet).\n", 2},
    {"unknown type",             {"ab"},                "", "",
        "ab: unrecognized file type (AB)\n", 2},
    {"escape in the type",       {"esc"},               "", "",
        "esc: unrecognized file type (A?BC)\n", 2},
    {"high bytes in the type",   {"high"},              "", "",
        "high: unrecognized file type (???z)\n", 2},
    {"newline in the type",      {"nl"},                "", "",
        "nl: unrecognized file type (A?)\n", 2},
    {"MacWrite refused",         {"mw5"},               "", "",
        "mw5: macwrite format too old (5)\n", 2},
    {"MacWrite shown",           {"hi"},                "", "Hi\n### picture omitted!\n", "", 0},
    {"TeachText picture",        {"pict"},              "", "See:\n### picture omitted!\nDone.\n", "", 0},
    {"bare text",                {"bare"},              "", "Hello\nWorld\n",
        "bare: macwrite format too new (18533)\n", 0},
    {"empty file",               {"empty"},             "", "",
        "empty: error occurred while trying to read the file.\n", 0},
};

// The 133-byte Hello file and its variants.
const CliCase kHelloCases[] = {
    {"Hello",                    {"hello"},             "", "Hello\n", "", 0},
    {"byte 82 set: still MacBinary", {"hello82"},       "", "Hello\n", "", 0},
    {"byte 83 set: bare",        {"hello83"},           "", "TEXTHello\n",
        "hello83: macwrite format too old (0)\n", 0},
    {"no type code: bare",       {"notype"},            "", "Hello\n",
        "notype: macwrite format too old (0)\n", 0},
    // A header cut inside its data-fork length: without a type code it is
    // no header, read from its first byte; with one the MacWrite decoder
    // meets the end of the file at 128 before the text fallback.
    {"84 zero bytes",            {"zeros84"},           "", "",
        "zeros84: macwrite format too old (0)\n", 0},
    {"84 bytes with a type",     {"typed84"},           "", "HiTEXT\n",
        "typed84: error occurred while trying to read the file.\n", 0},
};
// clang-format on

void
Check(const fx::Scratch &dir, const CliCase &c)
{
    fx::Run r = fx::tovrik(c.args, c.input, dir.path());
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
}

TEST_F(Cli, Usage)
{
    for (const CliCase &c : kUsageCases)
        Check(*dir_, c);
}

TEST_F(Cli, Options)
{
    for (const CliCase &c : kOptionCases)
        Check(*dir_, c);
}

TEST_F(Cli, Paging)
{
    for (const CliCase &c : kPagingCases)
        Check(*dir_, c);
}

TEST_F(Cli, FileLoop)
{
    for (const CliCase &c : kFileLoopCases)
        Check(*dir_, c);
}

TEST_F(Cli, ExitStatus)
{
    for (const CliCase &c : kStatusCases)
        Check(*dir_, c);
}

TEST_F(Cli, HelloAndItsVariants)
{
    for (const CliCase &c : kHelloCases)
        Check(*dir_, c);
}

// The usage message names the program as it was invoked, each byte
// outside 0x20-0x7E of that name as "?", as in a file name.
TEST_F(Cli, UsageNamesTheInvocation)
{
    fx::Run r = fx::shell("exec -a ./my-tovrik \"$0\" -z", {}, "", dir_->path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "usage: ./my-tovrik " + kUsage.substr(14));
    EXPECT_EQ(r.status, 0);
    r = fx::shell("exec -a $'my\\e]0;x\\a\\e[2J\\nt\\xc3\\xa9' \"$0\"", {}, "",
                  dir_->path());
    EXPECT_EQ(r.err, "usage: my?]0;x??[2J?t?? " + kUsage.substr(14));
    EXPECT_EQ(r.status, 0);
}

// A document that is the file standard output writes to is not read: it
// would grow as fast as it is read. The files around it are shown, into
// it. Another file that standard output goes to is no such file.
TEST_F(Cli, InputFileIsOutputFile)
{
    fx::Scratch dir;
    const fx::Bytes notes = fx::macbinary("TEXT", "notes\r");
    dir.file("a", fx::macbinary("TEXT", "alpha\r"));
    const struct {
        const char *script;
        std::string err;
        std::string added; // to notes
    } cases[] = {
        {"\"$0\" notes >>notes", "notes: input file is output file\n", ""},
        {"\"$0\" /dev/stdin <notes >>notes",
         "/dev/stdin: input file is output file\n", ""},
        {"\"$0\" a notes a >>notes", "notes: input file is output file\n",
         H("a") + "alpha\n" + H("notes") + H("a") + "alpha\n"},
        {"ln notes link && \"$0\" link >>notes",
         "link: input file is output file\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        dir.file("notes", notes);
        fx::Run r = fx::shell(std::string(c.script) +
                                  "; s=$?; rm -f link; cat notes; exit $s",
                              {}, "", dir.path());
        EXPECT_EQ(r.out, notes + c.added);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2);
    }
    fx::Run r = fx::shell("\"$0\" notes >>other; s=$?; cat other; exit $s", {},
                          "", dir.path());
    EXPECT_EQ(r.out, "notes\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Output that cannot be written is no success: one line naming the reason,
// and status 1 whatever the last file gave.
struct WriteErrorCase {
    const char *what;
    const char *redirect;
    std::vector<std::string> args;
    std::string err;
    int status;
};

// clang-format off
const WriteErrorCase kWriteErrorCases[] = {
    {"full disk",            ">/dev/full", {"a"},
        "tovrik: write error on standard output: No space left on device\n", 1},
    {"full disk, refused last", ">/dev/full", {"a", "ab"},
        "tovrik: write error on standard output: No space left on device\n", 1},
    {"full disk, paging",    ">/dev/full", {"-p", "a", "b"},
        "tovrik: write error on standard output: No space left on device\n", 1},
    {"closed descriptor",    ">&-",        {"a"},
        "tovrik: write error on standard output: Bad file descriptor\n", 1},
    {"nothing to write",     ">/dev/full", {"ab"},
        "ab: unrecognized file type (AB)\n", 2},
    {"usage needs no output", ">/dev/full", {},
        kUsage, 0},
};
// clang-format on

TEST_F(Cli, WriteErrorOnStandardOutput)
{
    for (const WriteErrorCase &c : kWriteErrorCases) {
        fx::Run r = fx::shell(std::string("exec -a tovrik \"$0\" \"$@\" ") +
                                  c.redirect,
                              c.args, "", dir_->path());
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

// A reader that closes the pipe early ends tovrik quietly, whether the
// broken pipe comes as a signal or, with the signal ignored, as an error
// (status 1). The status is tovrik's, not head's. On Windows it is always
// the error.
TEST_F(Cli, ReaderClosesThePipe)
{
    std::string big;
    for (int i = 0; i < 40000; i++)
        big += "A line of text to fill the pipe well past its buffer.\r";
    dir_->file("big", fx::macbinary("TEXT", big));
    const struct {
        const char *trap;
        int status;
    } cases[] = {{"", 128 + 13}, {"trap '' PIPE; ", 1}};
    for (const auto &c : cases) {
        if (fx::under_wine() && c.status != 1)
            continue;
        fx::Run r =
            fx::shell(std::string(c.trap) + "\"$0\" \"$@\" | head -c 12; "
                                            "exit ${PIPESTATUS[0]}",
                      {"big"}, "", dir_->path());
        EXPECT_EQ(r.out, "A line of te") << c.trap;
        EXPECT_EQ(r.err, "") << c.trap;
        EXPECT_EQ(r.status, c.status) << c.trap;
    }
}

// File names with control characters, a newline and bytes above 0x7E:
// each such byte is "?" in the heading, the prompt between files and the
// messages, and the file is still opened by its real name.
TEST_F(Cli, NamesCannotDriveTheTerminal)
{
    fx::Scratch dir;
    const std::string evil = "evil\x1b]0;pwned\x07\x1b[2J";
    const std::string shown = "evil?]0;pwned??[2J";
    dir.file(evil, fx::macbinary("TEXT", "owned\r"));
    dir.file("caf\xc3\xa9\x9b", Hello().substr(0, 130)); // cut short
    fx::Run r = fx::tovrik({"-p", evil, "line\nbreak", "caf\xc3\xa9\x9b"}, "",
                           dir.path());
    EXPECT_EQ(r.out, H(shown) + "owned\n" + Between(shown) + H("line?break") +
                         Between("line?break") + H("caf???") + "He\n");
    EXPECT_EQ(r.err, "line?break: could not open for reading.\n"
                     "caf???: unexpected end of file.\n");
    EXPECT_EQ(r.status, 2);
}

// Messages come in their place among the lines of standard output: the
// text before a message is written out before it.
TEST_F(Cli, MessagesInOrderWithTheText)
{
    dir_->file("cut", Hello().substr(0, 131));
    fx::Run r = fx::shell("\"$0\" a missing cut b 2>&1", {}, "", dir_->path());
    EXPECT_EQ(r.out, H("a") + "alpha\n" + H("missing") +
                         "missing: could not open for reading.\n" + H("cut") +
                         "Hel\ncut: unexpected end of file.\n" + H("b") +
                         "beta\n");
    EXPECT_EQ(r.status, 2);
}

// Each answer is typed only once its prompt shows on standard output, as
// a user would: a prompt held back in a buffer would never be answered.
TEST_F(Cli, PromptsShowBeforeTheirAnswerIsRead)
{
    fx::Run r = fx::dialogue({"-p3", "seven", "a", "b"},
                             {{kPage, "\n"},
                              {kPage, "\n"},
                              {Between("seven"), "\n"},
                              {Between("a"), "q\n"}},
                             dir_->path());
    EXPECT_EQ(r.out, H("seven") + "1\n2\n" + kPage + "3\n4\n5\n" + kPage +
                         "6\n7\n" + Between("seven") + H("a") + "alpha\n" +
                         Between("a"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);

    // A "q" at the first page prompt ends that file only.
    r = fx::dialogue({"-p2", "seven", "a"},
                     {{kPage, "q\n"}, {Between("seven"), "\n"}, {kPage, "\n"}},
                     dir_->path());
    EXPECT_EQ(r.out, H("seven") + "1\n" + kPage + Between("seven") + H("a") +
                         "alpha\n" + kPage);
    EXPECT_EQ(r.status, 0);
}

// Started with standard input closed, tovrik reads its answers from
// nowhere, not from the document that took descriptor 0: every page goes
// on, though the document holds "q" wherever the answer would be read
// (past its first 64 KiB, where a second read of the descriptor lands).
TEST_F(Cli, ClosedStandardInputIsNoDocument)
{
    std::string doc;
    while (doc.size() < 70000)
        doc += "qqqqqqqqq\r";
    dir_->file("qs", doc);
    fx::Run want = fx::shell("\"$0\" -p1 qs </dev/null", {}, "", dir_->path());
    fx::Run r = fx::shell("\"$0\" -p1 qs 0<&-", {}, "", dir_->path());
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7000);
}

// Each file is closed before the next is opened, and so is every file
// opened beside it or for it: forty files of each kind under a limit of 16
// descriptors all open and print what one of them prints alone.
TEST_F(Cli, ManyFilesUnderALowDescriptorLimit)
{
    const fx::Bytes text = "Hello\r";
    const fx::Bytes rsrc = fx::resource_fork({{"STR ", 700, "x"}});
    struct Kind {
        const char *what;
        std::vector<fx::Placed> files; // the first is named
    };
    auto beside = [&](fx::Sidecar form) {
        return fx::sidecars(form, "", "doc", "TEXT", text, rsrc);
    };
    const Kind kinds[] = {
        {"MacBinary", {{"doc", fx::macbinary("TEXT", text, rsrc)}}},
        {"BinHex", {{"doc", fx::binhex("TEXT", text, rsrc)}}},
        {"AppleSingle", {{"doc", fx::applesingle("TEXT", text, rsrc)}}},
        {"AppleDouble header named",
         {{"._doc", fx::appledouble("TEXT", rsrc)}, {"doc", text}}},
        {"._NAME", beside(fx::Sidecar::kDotUnderscore)},
        {"__MACOSX", beside(fx::Sidecar::kMacosx)},
        {".AppleDouble", beside(fx::Sidecar::kServer)},
        {"macsave", beside(fx::Sidecar::kMacsave)},
        {".finf and .rsrc", beside(fx::Sidecar::kEmulator)},
        {"NAME.rsrc", {{"doc", text}, {"doc.rsrc", rsrc}}},
        {"a damaged sidecar", {{"doc", text}, {"._doc", "damaged"}}},
        {"MacBinary beside its own sidecar",
         {{"doc", fx::macbinary("TEXT", text)},
          {"._doc", fx::appledouble("BINA")}}},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.what);
        fx::Scratch dir;
        for (const fx::Placed &p : k.files)
            dir.file(p.path, p.bytes);
        const std::string &name = k.files[0].path;
        fx::Run one = fx::tovrik({name}, "", dir.path());
        EXPECT_NE(one.out, "");
        std::vector<std::string> names;
        std::string out, err;
        for (int i = 0; i < 40; i++) {
            names.push_back(name);
            out += H(name) + one.out;
            err += one.err;
        }
        fx::Run r =
            fx::shell("ulimit -n 16; \"$0\" \"$@\"", names, "", dir.path());
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, one.status);
    }
}

// The same for pipes: each one's descriptor and the temporary file that
// holds its copy are closed when it is done. Ten FIFOs, each with a
// writer of its own, under a limit of 8; ten process substitutions, whose
// pipes are all open from the start, under a limit of 20.
TEST_F(Cli, ManyPipesUnderALowDescriptorLimit)
{
    fx::Scratch dir;
    std::string out, err;
    for (int i = 1; i <= 10; i++) {
        const std::string name = "p" + std::to_string(i);
        out += H(name) + "Hello\n";
        err += name + ": macwrite format too new (18533)\n";
    }
    fx::Run r = fx::shell(
        "for i in $(seq 10); do mkfifo p$i; printf 'Hello\\r' >p$i & done; "
        "(for fd in $(seq 3 63); do eval \"exec $fd>&-\"; done; ulimit -n 8; "
        "exec \"$0\" p1 p2 p3 p4 p5 p6 p7 p8 p9 p10)",
        {}, "", dir.path());
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 0);

    std::string subs;
    for (int i = 0; i < 10; i++)
        subs += " <(printf 'Hello\\r')";
    r = fx::shell("ulimit -n 20; \"$0\"" + subs, {}, "", dir.path());
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10 * 4);
    EXPECT_EQ(r.err.find("could not open"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("temporary"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0);
}

} // namespace
