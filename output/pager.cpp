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
