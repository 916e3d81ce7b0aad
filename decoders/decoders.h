// The decoders: TEXT and TeachText, MacWrite, and MacWrite's compressed
// text with its common-character table.
#ifndef TOVRIK_DECODERS_H
#define TOVRIK_DECODERS_H

#include "driver/driver.h"

// The picture marker line, written without its newline here.
constexpr const char *kPictureLine = "### picture omitted!";

int thrash_text(Stream *s, const char *name, int length, int pictures);
int thrash_macwrite(Stream *s, const char *name, int length);

// Results of thrash_macwrite.
constexpr int kMwDone = 0;         // table walked, ended at EOF, or cancelled
constexpr int kMwBadVersion = 3;   // the format version is not 6
constexpr int kMwTextEof = 4;      // a paragraph's text ran into the EOF
constexpr int kMwSeekError = 5;    // a seek failed
constexpr int kMwHeaderEof = 6;    // EOF in a header field or a count

// The common-character table: 15 entries looked up, the rest spare.
constexpr int kCommonSize = 20;
extern unsigned char CommonChars[kCommonSize];
extern int GNNeedToReadByte;
extern int GNSavedByte;

void LoadDefaultCommon();
int FindCommon(Stream *s, int length);
int Getn(Stream *s);
int GetCompressedChar(Stream *s);

#endif
