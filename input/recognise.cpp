// Recognising the container of a file that has just been opened, and where
// its forks lie in it. No module state.
#include "input/input.h"

// Recognise the file called name, open on s at offset 0, and fill in f:
// its type code, or "" when no container names one, and its forks. A file
// without a container is its own data fork, from where the stream stands,
// with no resource fork.
void
Recognise(Stream *s, const char *name, MacFile *f)
{
    (void)name;
    int length = CheckMBHeader(s, f->type);

    // A header without a file type is no MacBinary header: bare MacWrite
    // data forks often have zero bytes at offsets 0, 74 and 83. That holds
    // also for a header cut short inside its data-fork length, which the
    // check leaves at offset 128; a failed check is at offset 0 already.
    if (f->type[0] == '\0') {
        Sseek(s, 0);
        length = -1;
    }
    // Deliberate: a header cut short inside its data-fork length that has
    // a type gives a negative length, and the file is then taken as bare,
    // from where the check left the stream (offset 128).
    if (length < 0) {
        f->type[0] = '\0';
        f->data = Fork{s, Stell(s), kUnknownLength};
        f->rsrc = Fork{nullptr, 0, 0};
        return;
    }
    f->data = MBDataFork(s, length);
    f->rsrc = MBResourceFork(s, length);
}
