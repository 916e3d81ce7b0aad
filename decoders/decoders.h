// The decoders: TEXT and TeachText, MacWrite, MacWrite's compressed text
// with its common-character table, MS Word, and ClarisWorks.
#ifndef TOVRIK_DECODERS_H
#define TOVRIK_DECODERS_H

#include "containers/containers.h"

// Tests and the fuzzer only: set, the decoders hand line output one
// character at a time (wwPutchar) and never a run (wwPutrun), so that the
// two paths can be compared.
extern bool perchar;

// The picture marker line, written without its newline here.
constexpr const char *kPictureLine = "### picture omitted!";

int thrash_text(const Fork &data, const char *name, int pictures);
int thrash_text(Stream *s, const char *name, int length, int pictures);
bool LooksLikeText(const Fork &data);
int thrash_macwrite(const Fork &data, const Fork &rsrc, const char *name);
int thrash_macwrite(Stream *s, const char *name, int length);
int thrash_word(const Fork &data, const char *name);
bool IsWordDocument(const Fork &data);
bool IsMacWriteDocument(const Fork &data);
int thrash_clarisworks(const Fork &data, const char *name, const char **kind);
bool IsClarisWorksDocument(const Fork &data);
bool IsClarisWorksText(const Fork &data);
void UnexpectedEnd(const char *name);

// What the MS Word and ClarisWorks decoders share (story.cpp).
std::int64_t GetForkAt(Stream *s, std::int64_t base, std::int64_t limit,
                       std::int64_t at, int size);
int wwEndLine();
int PutNoteMark(int n);

// What thrash_text takes the byte 0xCA for.
constexpr int kTextNoPictures = 0;    // the character it is (TEXT)
constexpr int kTextPictures = 1;      // a picture marker (TeachText)
constexpr int kTextPicturesAlone = 2; // a marker in a paragraph of nothing
                                      // but 0xCA bytes and blanks, else
                                      // the character (-a, no type)

// Results of thrash_text.
constexpr int kTextDone = 0;      // shown to its end, or cancelled
constexpr int kTextCutShort = 4;  // the file ended before the data fork did
constexpr int kTextSeekError = 5; // the seek to the data fork failed

// Results of thrash_macwrite.
constexpr int kMwDone = 0;         // table walked to its end, or cancelled
constexpr int kMwBadVersion = 3;   // the format version is not 6
constexpr int kMwTextEof = 4;      // a paragraph's text or entry hit the EOF
constexpr int kMwSeekError = 5;    // a seek failed
constexpr int kMwHeaderEof = 6;    // EOF in a header field or a count
constexpr int kMwRsrcCut = 7;      // shown, but the resource fork ends
                                   // early: the table may be wrong
constexpr int kMwDamaged = 8;      // format 3 (-a): counts or sizes that
                                   // cannot be

// Results of thrash_word.
constexpr int kWordDone = 0;    // shown to its end, or cancelled
constexpr int kWordNotMine = 7; // not Word 3, 4 or 5: nothing said
constexpr int kWordDamaged = 8; // damaged, said after the text shown

// Results of thrash_clarisworks.
constexpr int kCwDone = 0;      // shown to its end, or cancelled
constexpr int kCwDamaged = 8;   // damaged, said after the text shown
constexpr int kCwOtherKind = 9; // not word processing: nothing said

// The common-character table: 15 entries looked up, the rest spare.
constexpr int kCommonSize = 20;
extern unsigned char CommonChars[kCommonSize];
extern int GNNeedToReadByte;
extern int GNSavedByte;

// Results of FindCommon.
constexpr int kCommonDone = 0;       // searched; at the data fork
constexpr int kCommonSeekFailed = 1; // the seek to the data fork failed
constexpr int kCommonCut = 2;        // the resource fork ends early, so the
                                     // table may not be the document's

void LoadDefaultCommon();
int FindCommon(const Fork &rsrc, const Fork &data);
int FindCommon(Stream *s, int length);
int GetCompressedRun(Stream *s, unsigned char *dst, int want);
// The room past the characters wanted that GetCompressedRun may store in.
constexpr int kCompressedSlack = 72;
// Return the next nibble of compressed text, high half first, or -1 when a
// byte was needed and the stream is at its end. Inline, with
// GetCompressedChar, since they run once per character.
inline int
Getn(Stream *s)
{
    if (GNNeedToReadByte == 0) {
        GNNeedToReadByte = 1;
        return GNSavedByte & 0x0F;
    }
    GNSavedByte = Sgetc(s);
    if (GNSavedByte < 0)
        return -1;
    GNNeedToReadByte = 0;
    return GNSavedByte >> 4;
}

// Return the next character of a compressed paragraph, 0 to 255, or -1
// when its nibbles run into the end of the file. Nibbles 0 to 14 index
// the table; 15 brings in a byte as two more nibbles, high half first.
inline int
GetCompressedChar(Stream *s)
{
    int n = Getn(s);
    if (n < 0)
        return -1;
    if (n < 15)
        return CommonChars[n];
    int h = Getn(s);
    if (h < 0)
        return -1;
    int l = Getn(s);
    if (l < 0)
        return -1;
    return h * 16 + l;
}

#endif
