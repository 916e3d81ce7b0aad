// Counting the lines written and pausing after each page.
// Owns linecount.
#include "output/output.h"

std::int16_t linecount; // lines since the last prompt (CheckPage, file loop)

// Count one line written to standard output; when a page is full, prompt
// and read the answer. Returns kCancel for an answer that begins with "q"
// or "n", or once the output limit (Olimit) is passed; else kGoOn.
int
CheckPage()
{
    // Deliberate: a 16-bit count, which wraps while paging is off.
    linecount = static_cast<std::int16_t>(linecount + 1);
    if (Ofull())
        return kCancel;
    if (pager <= 0 || linecount < pager)
        return kGoOn;
    linecount = 0;
    Oputs("...hit return to continue, q to cancel...");
    Oflush();
    char answer[kAnswerSize];
    ReadAnswer(answer, sizeof answer);
    return answer[0] == 'q' || answer[0] == 'n' ? kCancel : kGoOn;
}

// How many lines may be written, and counted with CheckPages, before the
// next one must go through CheckPage: those that CheckPage would only
// count, with no prompt. None on a terminal, where each line is written
// at once (Olinemode). The output limit is Oroom's part.
int
CheckPageFree()
{
    if (Olinemode())
        return 0;
    if (pager <= 0)
        return kManyLines;
    return linecount < pager - 1 ? pager - 1 - linecount : 0;
}

// Count n lines written, as n calls of CheckPage would that each neither
// prompt nor cancel (see CheckPageFree).
void
CheckPages(int n)
{
    // Deliberate: the same 16-bit count, wrapping as it does there.
    linecount = static_cast<std::int16_t>(linecount + n);
}
