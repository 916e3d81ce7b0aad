// The command line and the loop over the file names: options, file
// headings, the prompt between files, the signals and the exit status.
// Writes the settings tab, width, pager, utf8, alltypes and listing, which
// line output holds.
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>

#include "kernels/kernels.h"
#include "output/output.h"

// The page length that "-p" alone gives.
constexpr std::int16_t kDefaultPager = 23;

static const char usage_text[] =
    "\n"
    "\t-tN (tab = N spaces)\n"
    "\t-wN (line width)\n"
    "\t-pN (pager, pauses every N lines.  N is optional (default=23)).\n"
    "\t-u (UTF-8: Macintosh characters as themselves)\n"
    "\t-a (also MS Word 3-5 and MacWrite 1.0-2.2 documents)\n"
    "\t-l (list type, creator and fork lengths instead)\n"
    "\t-r (also every document in the folders named, and below)\n"
    "\tfiles...\n"
    "\n"
    "tovrik " TOVRIK_VERSION "\n"
    "tovrik can decode MacWrite, TeachText, and TEXT files, created on\n"
    "Apple Macintosh(tm) computers, for reading on other platforms.";

// Write the usage message and end the program with status 0. The name
// the program was started by is cleaned as a file name in a message is,
// since a link's name or "exec -a" can put anything there.
[[noreturn]] static void
Usage(const char *self)
{
    Warn("usage: %s ", self);
    fprintf(stderr, "%s\n", usage_text);
    Oflush();
    exit(0);
}

// End the program at the user's break key. It may run at any moment, in a
// signal handler or on a thread of its own, so it only writes its message
// and ends the program: what standard output still buffers is not written.
static void
on_interrupt()
{
    static const char msg[] = "### tovrik: aborted.\n";
    std::ptrdiff_t put = SysWrite(2, msg, sizeof msg - 1);
    (void)put;
    std::_Exit(0);
}

int
main(int argc, char **argv)
{
    const char *self = argc > 0 ? SysProgramName(argv[0]) : "tovrik";
    int files = 0;
    bool folders = false; // -r: a folder named is walked

#ifdef TOVRIK_SIMD_CAP
    // A build that keeps to a lesser vector path (kSimdSse2 or
    // kSimdPortable), which the suite runs end to end as it runs tovrik.
    SimdCap(TOVRIK_SIMD_CAP);
#endif
    SysHoldStandard();
    NoteStandardFiles();
    Oinit();
    if (argc < 2)
        Usage(self);
    SysCatchInterrupt(on_interrupt);
    SysIgnoreFileSizeLimit();
    // What has been decoded is shown before tovrik waits for a pipe.
    SonBlock(Oflush);

    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            files++;
            continue;
        }
        // Deliberate: only the second character selects the option, so
        // "-wide" sets the width to 0.
        switch (arg[1]) {
        case 'p':
            pager = arg[2] != '\0' ? AtoiLow16(arg + 2) : kDefaultPager;
            break;
        case 't':
            tab = AtoiLow16(arg + 2);
            break;
        case 'w':
            width = AtoiLow16(arg + 2);
            break;
        case 'u':
            utf8 = true;
            break;
        case 'a':
            alltypes = true;
            break;
        case 'l':
            listing = true;
            break;
        case 'r':
            folders = true;
            break;
        default:
            Usage(self);
        }
    }
    if (files == 0)
        Usage(self);

    int done = 0;
    int status = 0; // the last nonzero result of a file
    DocumentsRun(files);
    for (int i = 1; i < argc; i++) {
        const char *name = argv[i];
        if (name[0] == '-')
            continue;
        int result = folders && SysPathKind(name, true) == kPathFolder
                         ? thrash_folder(name)
                         : thrash(name);
        if (result == kThrashQuit) {
            Oflush();
            TellWouldRead();
            return 1;
        }
        if (result != kThrashDone)
            status = result;
        done++;
        if (files > 1 && pager > 0 && !listing && done < files &&
            !PromptBetween()) {
            TellWouldRead();
            return 1;
        }
    }
    Oflush();
    TellWouldRead();
    return status;
}
