// The bulk kernels, below every other folder: each operation declared once,
// as an entry of a table of functions that one variant fills in
// (kernels/portable.cpp, the reference; kernels/sse2.cpp and
// kernels/avx2.cpp), and the table in use, picked at start-up.
#ifndef TOVRIK_KERNELS_KERNELS_H
#define TOVRIK_KERNELS_KERNELS_H

#include <cstddef>
#include <cstdint>

// The vector paths, by the instructions they use; each prints exactly
// what the others print.
constexpr int kSimdPortable = 0; // none: a byte or a word at a time
constexpr int kSimdSse2 = 1;     // SSE2, which every x86-64 processor has
constexpr int kSimdAvx2 = 2;     // AVX2, chosen where the processor has it

// What the run translation makes of each byte value, for one set of stops
// and one setting of -u (the line builder makes it). one: the one
// character that the byte puts in the stage, or 0 where it puts other than
// one (a longer or an empty look-alike, a control character, which is
// dropped) or where the run halts. halt: kHaltNot, or why the run halts
// before the byte.
constexpr unsigned char kHaltNot = 0;  // the run goes on
constexpr unsigned char kHaltStop = 1; // a byte the caller takes
constexpr unsigned char kHaltSlow = 2; // a carriage return that ends no
                                       // paragraph: the per-character path's
struct RunTable {
    char one[256];
    unsigned char halt[256];
    int hs; // with -u, the one Macintosh character whose entry is not
            // itself, 0x7F for none, -1 for more
    const char (*alike)[8];      // the look-alikes of 0x80 to 0xFF, each
                                 // 8 bytes, copied whole
    const unsigned char *alikes; // and their lengths
};

// The translation stops once this many characters are made; it may store
// up to a block of 64 past them, and a look-alike of 8 after that.
constexpr std::size_t kStageSize = 4096;

// The BinHex squeeze reads and stores blocks while this many bytes are
// left before the end of what it is given, and stores up to kHqxSlack
// bytes past what it returns (so does the group decode).
constexpr int kHqxFillMin = 256;
constexpr int kHqxSlack = 128;

// The nibble blocks take 32 bytes (64 nibbles) at once and need the byte
// after them too; they store up to 8 bytes past a block's 64 characters.
constexpr std::size_t kNibbleBlock = 32;
constexpr std::size_t kNibbleBlockIn = kNibbleBlock + 1;

// One variant of every kernel. What each does and returns:
//
// crc16: the CRC-16/XMODEM crc (polynomial 0x1021, no reflection), after
// the n bytes at p too.
//
// hqxsqueeze: copy the characters of a BinHex body from p on to chars,
// leaving out the blanks (CR, LF, space, tab), up to the first byte that
// is neither a blank nor printable ASCII (a colon among them), or until
// max are copied (a variant may stop up to 63 short of max, leaving the
// rest to the next call). Returns how many were copied, with *stop where
// copying stopped: just after the last one, or past blanks after it.
//
// hqxgroups: decode the groups of four characters at chars, of which
// there are n, into three bytes each at raw, by value (the 6-bit value of
// each byte, or -1 for one outside the alphabet, which lies within 0x21 to
// 0x7E), up to the first group that holds a character outside it. Returns
// how many groups were decoded.
//
// nibbleblocks: decode compressed MacWrite text, blocks of kNibbleBlock
// bytes at q that begin a character, into d from *k on, while *k is below
// limit and kNibbleBlockIn bytes are left before end. A nibble is a
// character of common (16 bytes, the first 15 used), and 15 an escape
// whose next two nibbles are the character; an escape in a block's last
// nibble takes the next byte whole, one in the last but one is left for
// the next block. Sets *k to the characters made and returns where the
// next byte is; sets *half when the last character taken ends in a byte's
// high half (at limit), the low half left. nullptr in a variant whose
// caller's byte table is faster.
//
// translate: translate the n bytes at q into the characters they put on a
// line, into the stage d, by the entries of t: printable bytes and
// one-character look-alikes as they are, longer look-alikes in full,
// control characters dropped, tabs and paragraph ends as themselves.
// Stops before a byte at which the run halts, or once kStageSize
// characters or more are made (how many more differs between variants,
// a block at most). Sets *made to the characters made and returns the
// bytes taken.
//
// marks: set the bits of the words of 64 of the first k characters of the
// stage st (whole words: past k, the bits are of what the stage holds
// there) in blank (the spaces and tabs) and in stops (the newlines, and
// the tabs where tabs is set).
struct KernelTable {
    int path;        // kSimdPortable, kSimdSse2 or kSimdAvx2
    bool countsbits; // the processor counts bits at once (POPCNT): a
                     // function compiled TOVRIK_COUNTS_BITS may run
    unsigned (*crc16)(unsigned crc, const unsigned char *p, std::size_t n);
    int (*hqxsqueeze)(const unsigned char *p, const unsigned char *end,
                      unsigned char *chars, int max,
                      const unsigned char **stop);
    int (*hqxgroups)(const signed char *value, const unsigned char *chars,
                     int n, unsigned char *raw);
    const unsigned char *(*nibbleblocks)(const unsigned char *common,
                                         const unsigned char *q,
                                         const unsigned char *end,
                                         unsigned char *d, std::size_t *k,
                                         std::size_t limit, bool *half);
    std::size_t (*translate)(const unsigned char *q, std::size_t n,
                             const RunTable &t, bool u8, char *d,
                             std::size_t *made);
    void (*marks)(const char *st, std::size_t k, bool tabs,
                  std::uint64_t *blank, std::uint64_t *stops);
};

// The table in use (SimdCap, SimdForce; picked at start-up).
extern const KernelTable *kernels;

// The table of path, or nullptr where this build or processor lacks it.
const KernelTable *KernelsFor(int path);

// The reference of the CRC, a byte at a time, for callers that add a byte
// or two; and of the nibble blocks, which no slower path uses.
unsigned Crc16(unsigned crc, const unsigned char *p, std::size_t n);
const unsigned char *NibbleBlocksPortable(const unsigned char *common,
                                          const unsigned char *q,
                                          const unsigned char *end,
                                          unsigned char *d, std::size_t *k,
                                          std::size_t limit, bool *half);

int SimdBest();
int SimdPath();
void SimdCap(int path);
void SimdForce(int path);

#endif
