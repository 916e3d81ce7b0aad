// The settings that line output, the decoders and the file loop read. Owns
// tab, width, pager, utf8, alltypes and listing; the option pass in main
// writes them, before the first file is opened.
#include "output/output.h"

std::int16_t tab = 4;    // tab stop spacing (option pass)
std::int16_t width = 78; // line width (option pass)
std::int16_t pager = 0;  // lines per page, 0: no paging (option pass)
bool utf8 = false;       // UTF-8 output, -u (option pass)
bool alltypes = false;   // the older and other documents, -a (option pass)
bool listing = false;    // list the files instead, -l (option pass)
