// The driver: the file loop's handling of one file, and the numbers in
// command-line options. The settings they set belong to line output.
#ifndef TOVRIK_DRIVER_H
#define TOVRIK_DRIVER_H

#include <cstdint>

#include "containers/containers.h"
#include "output/output.h" // the settings that the option pass writes

int thrash(const char *name);
int thrash_stream(Stream *s, const char *name);
void NoteStandardFiles();

// Results of thrash.
constexpr int kThrashDone = 0;       // shown by a decoder
constexpr int kThrashCannotOpen = 1; // the file cannot be opened, or no
                                     // temporary file holds its copy
constexpr int kThrashRefused = 2;    // not shown in full: refused, cut
                                     // short, damaged, or its input failed

std::int16_t AtoiLow16(const char *p);

#endif
