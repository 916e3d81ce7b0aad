// One input through a method decoder of StuffIt or Compact Pro, and what
// must hold whatever it was: shared by the methods' fuzz target, its seed
// maker and the regression tests.
#ifndef TOVRIK_FUZZ_METHODS_H
#define TOVRIK_FUZZ_METHODS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fz
{

// An input is laid out as:
//   byte 0: the method, by its value modulo the methods known (MethodByte)
//   bytes 1-3: the fork's declared length, big-endian
//   the rest: the stored bytes, but the last, which lies past the window
//   the decoder is given and must never be read
constexpr std::size_t kMethodHeader = 4;

// The byte 0 that picks a method, or -1 for one not among them.
int MethodByte(bool cpt, int method);
// An input for stored bytes of a method and a length; one byte past the
// window is added.
std::string MethodInput(bool cpt, int method, std::uint32_t length,
                        const std::string &stored);
// Decode one input. Returns "" when all holds (the result is one of the
// decoders', no byte past the declared length, a whole fork of exactly
// that length, nothing read past the window), else what failed.
std::string CheckMethod(const unsigned char *data, std::size_t size);

} // namespace fz

#endif
