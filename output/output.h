// Line output: word wrap, character translation, paging, and the buffered
// standard output and standard input that the console dialogue uses.
#ifndef TOVRIK_OUTPUT_H
#define TOVRIK_OUTPUT_H

#include <cstddef>
#include <cstdint>

// The widest line plus the character that overflows it and a NUL.
constexpr int kLineSize = 32767 + 2;

extern char lyne1[kLineSize];
extern char *out;
extern char *maxwidth;
extern std::int16_t linecount;
extern const char hibitTable[128][8];

void wwInit();
int wwPutchar(int c);
int wwFlush();
int CheckPage();

// Cancel results.
constexpr int kGoOn = 0;  // go on with the file
constexpr int kCancel = 1; // the user wants to stop the file

// Buffered standard output.
void Owrite(const char *p, int n);
void Oputs(const char *p);
void Oline(const char *text);
void Oflush();
void Oinit();
void Warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Oredirect(int fd);

// Standard input for the answers to the prompts.
void ReadAnswer(char *dst, int n);
void Aredirect(const unsigned char *data, std::size_t size);

// The answer buffer of both prompts: 77 characters and a NUL.
constexpr int kAnswerSize = 78;

#endif
