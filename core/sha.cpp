/*
 * Computes SHA-256 and SHA-1 digests of a byte stream. BlockStream gathers input into 64-byte
 * blocks, applies the padding and bit length both digests share, and hands whole blocks to a block
 * function. Each digest class owns its state words and a BlockStream whose block function is
 * picked once, at construction. That function is the written-out portable rounds or, on x86 when
 * CPUID reports the SHA extensions and the engine is not Portable, the instruction version; both
 * take and leave the state in the same word order. Finish pads, runs the last block or two and
 * writes the state out big-endian, and FinishText gives that as lowercase hex.
 */
#include "core/sha.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
// Set only when the compiler reports an x86 target through these GCC and Clang macros. It gates
// the CPUID header, the intrinsics and the instruction block functions, so other targets build
// only the portable code.
#define SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Reads four bytes most significant first: bytes 01 02 03 04 give 0x01020304. The fallback shifts
// each byte into place, which gives the same word on any byte order.
inline std::uint32_t LoadBigEndian(const std::uint8_t* p)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // One unaligned move and a byte swap: the caller's buffer needs no alignment.
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_bswap32(w);
#else
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
#endif
}

// Holds one constant per round, added with that round's message word. The instruction path reads
// them four at a time with _mm_load_si128, which needs a 16-byte aligned address, hence
// alignas(16).
alignas(16) constexpr std::uint32_t kSha256Rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// ---- Portable code: every round written out, the message schedule kept in a
// ring of 16 words, and the working variables renamed from round to round
// rather than moved.

inline std::uint32_t BigSigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
// The big sigmas mix the working variables a and e in every round. The small ones below end in a
// plain right shift, which drops bits, and they feed only the message schedule.
inline std::uint32_t BigSigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
inline std::uint32_t SmallSigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t SmallSigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

// Choose as g ^ (e & (f ^ g)) and Majority as (a & b) | (c & (a | b)): one
// operation fewer each than the textbook forms.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i, word)                                        \
    do {                                                                                     \
        h += BigSigma1(e) + ((g) ^ ((e) & ((f) ^ (g)))) + kSha256Rounds[i] + (word);         \
        d += h;                                                                              \
        h += BigSigma0(a) + (((a) & (b)) | ((c) & ((a) | (b))));                             \
    } while (0)

// Runs count consecutive 64-byte blocks into the eight state words, in place; a count of zero
// leaves state untouched. No variables are moved after a round. The macro leaves the new a in what
// it called h and the new e in what it called d, so the next call passes the names one place along
// as (h, a, b, ..., g). After 64 rounds, a multiple of eight, every name is back in its first
// role.
void Sha256BlocksPortable(std::uint32_t* state, const std::uint8_t* block, std::size_t count)
{
    // The working variables are loaded once here; between blocks, the fold at the end of the loop
    // refreshes them.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint32_t w[16];
    for (; count > 0; --count, block += 64) {
        // Rounds 0 to 15 use the block's words as they are and store each in the ring, so the
        // schedule can build later words from them.
        SHA256_ROUND(a, b, c, d, e, f, g, h, 0, (w[0] = LoadBigEndian(block + 0)));
        SHA256_ROUND(h, a, b, c, d, e, f, g, 1, (w[1] = LoadBigEndian(block + 4)));
        SHA256_ROUND(g, h, a, b, c, d, e, f, 2, (w[2] = LoadBigEndian(block + 8)));
        SHA256_ROUND(f, g, h, a, b, c, d, e, 3, (w[3] = LoadBigEndian(block + 12)));
        SHA256_ROUND(e, f, g, h, a, b, c, d, 4, (w[4] = LoadBigEndian(block + 16)));
        SHA256_ROUND(d, e, f, g, h, a, b, c, 5, (w[5] = LoadBigEndian(block + 20)));
        SHA256_ROUND(c, d, e, f, g, h, a, b, 6, (w[6] = LoadBigEndian(block + 24)));
        SHA256_ROUND(b, c, d, e, f, g, h, a, 7, (w[7] = LoadBigEndian(block + 28)));
        SHA256_ROUND(a, b, c, d, e, f, g, h, 8, (w[8] = LoadBigEndian(block + 32)));
        SHA256_ROUND(h, a, b, c, d, e, f, g, 9, (w[9] = LoadBigEndian(block + 36)));
        SHA256_ROUND(g, h, a, b, c, d, e, f, 10, (w[10] = LoadBigEndian(block + 40)));
        SHA256_ROUND(f, g, h, a, b, c, d, e, 11, (w[11] = LoadBigEndian(block + 44)));
        SHA256_ROUND(e, f, g, h, a, b, c, d, 12, (w[12] = LoadBigEndian(block + 48)));
        SHA256_ROUND(d, e, f, g, h, a, b, c, 13, (w[13] = LoadBigEndian(block + 52)));
        SHA256_ROUND(c, d, e, f, g, h, a, b, 14, (w[14] = LoadBigEndian(block + 56)));
        SHA256_ROUND(b, c, d, e, f, g, h, a, 15, (w[15] = LoadBigEndian(block + 60)));
        // From round 16 on, slot t % 16 still holds word t-16 and is updated in place to word t =
        // sigma1(w[t-2]) + w[t-7] + sigma0(w[t-15]) + w[t-16]. For t = 16 that reads slots 14, 9
        // and 1 and adds into slot 0, whose old word is no longer needed.
        SHA256_ROUND(a, b, c, d, e, f, g, h, 16, (w[0] += SmallSigma1(w[14]) + w[9] + SmallSigma0(w[1])));
        SHA256_ROUND(h, a, b, c, d, e, f, g, 17, (w[1] += SmallSigma1(w[15]) + w[10] + SmallSigma0(w[2])));
        SHA256_ROUND(g, h, a, b, c, d, e, f, 18, (w[2] += SmallSigma1(w[0]) + w[11] + SmallSigma0(w[3])));
        SHA256_ROUND(f, g, h, a, b, c, d, e, 19, (w[3] += SmallSigma1(w[1]) + w[12] + SmallSigma0(w[4])));
        SHA256_ROUND(e, f, g, h, a, b, c, d, 20, (w[4] += SmallSigma1(w[2]) + w[13] + SmallSigma0(w[5])));
        SHA256_ROUND(d, e, f, g, h, a, b, c, 21, (w[5] += SmallSigma1(w[3]) + w[14] + SmallSigma0(w[6])));
        SHA256_ROUND(c, d, e, f, g, h, a, b, 22, (w[6] += SmallSigma1(w[4]) + w[15] + SmallSigma0(w[7])));
        SHA256_ROUND(b, c, d, e, f, g, h, a, 23, (w[7] += SmallSigma1(w[5]) + w[0] + SmallSigma0(w[8])));
        SHA256_ROUND(a, b, c, d, e, f, g, h, 24, (w[8] += SmallSigma1(w[6]) + w[1] + SmallSigma0(w[9])));
        SHA256_ROUND(h, a, b, c, d, e, f, g, 25, (w[9] += SmallSigma1(w[7]) + w[2] + SmallSigma0(w[10])));
        SHA256_ROUND(g, h, a, b, c, d, e, f, 26, (w[10] += SmallSigma1(w[8]) + w[3] + SmallSigma0(w[11])));
        SHA256_ROUND(f, g, h, a, b, c, d, e, 27, (w[11] += SmallSigma1(w[9]) + w[4] + SmallSigma0(w[12])));
        SHA256_ROUND(e, f, g, h, a, b, c, d, 28, (w[12] += SmallSigma1(w[10]) + w[5] + SmallSigma0(w[13])));
        SHA256_ROUND(d, e, f, g, h, a, b, c, 29, (w[13] += SmallSigma1(w[11]) + w[6] + SmallSigma0(w[14])));
        SHA256_ROUND(c, d, e, f, g, h, a, b, 30, (w[14] += SmallSigma1(w[12]) + w[7] + SmallSigma0(w[15])));
        SHA256_ROUND(b, c, d, e, f, g, h, a, 31, (w[15] += SmallSigma1(w[13]) + w[8] + SmallSigma0(w[0])));
        // Every slot read here already holds a computed word: for t = 32, slots 14, 9 and 1 hold
        // words 30, 25 and 17, and slot 0 holds word 16.
        SHA256_ROUND(a, b, c, d, e, f, g, h, 32, (w[0] += SmallSigma1(w[14]) + w[9] + SmallSigma0(w[1])));
        SHA256_ROUND(h, a, b, c, d, e, f, g, 33, (w[1] += SmallSigma1(w[15]) + w[10] + SmallSigma0(w[2])));
        SHA256_ROUND(g, h, a, b, c, d, e, f, 34, (w[2] += SmallSigma1(w[0]) + w[11] + SmallSigma0(w[3])));
        SHA256_ROUND(f, g, h, a, b, c, d, e, 35, (w[3] += SmallSigma1(w[1]) + w[12] + SmallSigma0(w[4])));
        SHA256_ROUND(e, f, g, h, a, b, c, d, 36, (w[4] += SmallSigma1(w[2]) + w[13] + SmallSigma0(w[5])));
        SHA256_ROUND(d, e, f, g, h, a, b, c, 37, (w[5] += SmallSigma1(w[3]) + w[14] + SmallSigma0(w[6])));
        SHA256_ROUND(c, d, e, f, g, h, a, b, 38, (w[6] += SmallSigma1(w[4]) + w[15] + SmallSigma0(w[7])));
        SHA256_ROUND(b, c, d, e, f, g, h, a, 39, (w[7] += SmallSigma1(w[5]) + w[0] + SmallSigma0(w[8])));
        SHA256_ROUND(a, b, c, d, e, f, g, h, 40, (w[8] += SmallSigma1(w[6]) + w[1] + SmallSigma0(w[9])));
        SHA256_ROUND(h, a, b, c, d, e, f, g, 41, (w[9] += SmallSigma1(w[7]) + w[2] + SmallSigma0(w[10])));
        SHA256_ROUND(g, h, a, b, c, d, e, f, 42, (w[10] += SmallSigma1(w[8]) + w[3] + SmallSigma0(w[11])));
        SHA256_ROUND(f, g, h, a, b, c, d, e, 43, (w[11] += SmallSigma1(w[9]) + w[4] + SmallSigma0(w[12])));
        SHA256_ROUND(e, f, g, h, a, b, c, d, 44, (w[12] += SmallSigma1(w[10]) + w[5] + SmallSigma0(w[13])));
        SHA256_ROUND(d, e, f, g, h, a, b, c, 45, (w[13] += SmallSigma1(w[11]) + w[6] + SmallSigma0(w[14])));
        SHA256_ROUND(c, d, e, f, g, h, a, b, 46, (w[14] += SmallSigma1(w[12]) + w[7] + SmallSigma0(w[15])));
        SHA256_ROUND(b, c, d, e, f, g, h, a, 47, (w[15] += SmallSigma1(w[13]) + w[8] + SmallSigma0(w[0])));
        SHA256_ROUND(a, b, c, d, e, f, g, h, 48, (w[0] += SmallSigma1(w[14]) + w[9] + SmallSigma0(w[1])));
        SHA256_ROUND(h, a, b, c, d, e, f, g, 49, (w[1] += SmallSigma1(w[15]) + w[10] + SmallSigma0(w[2])));
        SHA256_ROUND(g, h, a, b, c, d, e, f, 50, (w[2] += SmallSigma1(w[0]) + w[11] + SmallSigma0(w[3])));
        SHA256_ROUND(f, g, h, a, b, c, d, e, 51, (w[3] += SmallSigma1(w[1]) + w[12] + SmallSigma0(w[4])));
        SHA256_ROUND(e, f, g, h, a, b, c, d, 52, (w[4] += SmallSigma1(w[2]) + w[13] + SmallSigma0(w[5])));
        SHA256_ROUND(d, e, f, g, h, a, b, c, 53, (w[5] += SmallSigma1(w[3]) + w[14] + SmallSigma0(w[6])));
        SHA256_ROUND(c, d, e, f, g, h, a, b, 54, (w[6] += SmallSigma1(w[4]) + w[15] + SmallSigma0(w[7])));
        SHA256_ROUND(b, c, d, e, f, g, h, a, 55, (w[7] += SmallSigma1(w[5]) + w[0] + SmallSigma0(w[8])));
        SHA256_ROUND(a, b, c, d, e, f, g, h, 56, (w[8] += SmallSigma1(w[6]) + w[1] + SmallSigma0(w[9])));
        SHA256_ROUND(h, a, b, c, d, e, f, g, 57, (w[9] += SmallSigma1(w[7]) + w[2] + SmallSigma0(w[10])));
        SHA256_ROUND(g, h, a, b, c, d, e, f, 58, (w[10] += SmallSigma1(w[8]) + w[3] + SmallSigma0(w[11])));
        SHA256_ROUND(f, g, h, a, b, c, d, e, 59, (w[11] += SmallSigma1(w[9]) + w[4] + SmallSigma0(w[12])));
        SHA256_ROUND(e, f, g, h, a, b, c, d, 60, (w[12] += SmallSigma1(w[10]) + w[5] + SmallSigma0(w[13])));
        SHA256_ROUND(d, e, f, g, h, a, b, c, 61, (w[13] += SmallSigma1(w[11]) + w[6] + SmallSigma0(w[14])));
        SHA256_ROUND(c, d, e, f, g, h, a, b, 62, (w[14] += SmallSigma1(w[12]) + w[7] + SmallSigma0(w[15])));
        SHA256_ROUND(b, c, d, e, f, g, h, a, 63, (w[15] += SmallSigma1(w[13]) + w[8] + SmallSigma0(w[0])));
        // Adds the block's result into the state and, in the same step, seeds the working
        // variables for the next block, so nothing is reloaded at the top of the loop.
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
        f = state[5] += f;
        g = state[6] += g;
        h = state[7] += h;
    }
}

#undef SHA256_ROUND

// These use the same shortened forms as SHA-256. CHOOSE takes the bits of c where b is set and the
// bits of d elsewhere; MAJORITY gives the value that at least two of b, c and d agree on.
#define SHA1_CHOOSE(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJORITY(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Adds the round's sum into e, which becomes the next round's a, and rotates b, which becomes the
// next round's c. The caller passes the names one place along, as (e, a, b, c, d), so no variable
// is moved.
#define SHA1_ROUND(a, b, c, d, e, function, k, word)                          \
    do {                                                                      \
        e += std::rotl(a, 5) + (function) + std::uint32_t(k) + (word);        \
        b = std::rotl(b, 30);                                                 \
    } while (0)

// Runs count 64-byte blocks into the five state words, in place, with the same name shifting as
// the SHA-256 rounds. 80 rounds is a multiple of five, so after the last round every name is back
// in its first role.
void Sha1BlocksPortable(std::uint32_t* state, const std::uint8_t* block, std::size_t count)
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    std::uint32_t w[16];
    for (; count > 0; --count, block += 64) {
        // Rounds 0 to 15 take the block's words directly and keep them in the ring for the
        // expansion.
        SHA1_ROUND(a, b, c, d, e, SHA1_CHOOSE(b, c, d), 0x5a827999, (w[0] = LoadBigEndian(block + 0)));
        SHA1_ROUND(e, a, b, c, d, SHA1_CHOOSE(a, b, c), 0x5a827999, (w[1] = LoadBigEndian(block + 4)));
        SHA1_ROUND(d, e, a, b, c, SHA1_CHOOSE(e, a, b), 0x5a827999, (w[2] = LoadBigEndian(block + 8)));
        SHA1_ROUND(c, d, e, a, b, SHA1_CHOOSE(d, e, a), 0x5a827999, (w[3] = LoadBigEndian(block + 12)));
        SHA1_ROUND(b, c, d, e, a, SHA1_CHOOSE(c, d, e), 0x5a827999, (w[4] = LoadBigEndian(block + 16)));
        SHA1_ROUND(a, b, c, d, e, SHA1_CHOOSE(b, c, d), 0x5a827999, (w[5] = LoadBigEndian(block + 20)));
        SHA1_ROUND(e, a, b, c, d, SHA1_CHOOSE(a, b, c), 0x5a827999, (w[6] = LoadBigEndian(block + 24)));
        SHA1_ROUND(d, e, a, b, c, SHA1_CHOOSE(e, a, b), 0x5a827999, (w[7] = LoadBigEndian(block + 28)));
        SHA1_ROUND(c, d, e, a, b, SHA1_CHOOSE(d, e, a), 0x5a827999, (w[8] = LoadBigEndian(block + 32)));
        SHA1_ROUND(b, c, d, e, a, SHA1_CHOOSE(c, d, e), 0x5a827999, (w[9] = LoadBigEndian(block + 36)));
        SHA1_ROUND(a, b, c, d, e, SHA1_CHOOSE(b, c, d), 0x5a827999, (w[10] = LoadBigEndian(block + 40)));
        SHA1_ROUND(e, a, b, c, d, SHA1_CHOOSE(a, b, c), 0x5a827999, (w[11] = LoadBigEndian(block + 44)));
        SHA1_ROUND(d, e, a, b, c, SHA1_CHOOSE(e, a, b), 0x5a827999, (w[12] = LoadBigEndian(block + 48)));
        SHA1_ROUND(c, d, e, a, b, SHA1_CHOOSE(d, e, a), 0x5a827999, (w[13] = LoadBigEndian(block + 52)));
        SHA1_ROUND(b, c, d, e, a, SHA1_CHOOSE(c, d, e), 0x5a827999, (w[14] = LoadBigEndian(block + 56)));
        SHA1_ROUND(a, b, c, d, e, SHA1_CHOOSE(b, c, d), 0x5a827999, (w[15] = LoadBigEndian(block + 60)));
        // From round 16 on, slot t % 16 holds word t-16 and becomes word t = rotl(w[t-3] ^ w[t-8]
        // ^ w[t-14] ^ w[t-16], 1). For t = 16 that reads slots 13, 8, 2 and 0.
        SHA1_ROUND(e, a, b, c, d, SHA1_CHOOSE(a, b, c), 0x5a827999, (w[0] = std::rotl(w[13] ^ w[8] ^ w[2] ^ w[0], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_CHOOSE(e, a, b), 0x5a827999, (w[1] = std::rotl(w[14] ^ w[9] ^ w[3] ^ w[1], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_CHOOSE(d, e, a), 0x5a827999, (w[2] = std::rotl(w[15] ^ w[10] ^ w[4] ^ w[2], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_CHOOSE(c, d, e), 0x5a827999, (w[3] = std::rotl(w[0] ^ w[11] ^ w[5] ^ w[3], 1)));
        // Round 20 switches to parity and the second constant; the function and the constant
        // change every twenty rounds.
        SHA1_ROUND(a, b, c, d, e, SHA1_PARITY(b, c, d), 0x6ed9eba1, (w[4] = std::rotl(w[1] ^ w[12] ^ w[6] ^ w[4], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_PARITY(a, b, c), 0x6ed9eba1, (w[5] = std::rotl(w[2] ^ w[13] ^ w[7] ^ w[5], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_PARITY(e, a, b), 0x6ed9eba1, (w[6] = std::rotl(w[3] ^ w[14] ^ w[8] ^ w[6], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_PARITY(d, e, a), 0x6ed9eba1, (w[7] = std::rotl(w[4] ^ w[15] ^ w[9] ^ w[7], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_PARITY(c, d, e), 0x6ed9eba1, (w[8] = std::rotl(w[5] ^ w[0] ^ w[10] ^ w[8], 1)));
        SHA1_ROUND(a, b, c, d, e, SHA1_PARITY(b, c, d), 0x6ed9eba1, (w[9] = std::rotl(w[6] ^ w[1] ^ w[11] ^ w[9], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_PARITY(a, b, c), 0x6ed9eba1, (w[10] = std::rotl(w[7] ^ w[2] ^ w[12] ^ w[10], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_PARITY(e, a, b), 0x6ed9eba1, (w[11] = std::rotl(w[8] ^ w[3] ^ w[13] ^ w[11], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_PARITY(d, e, a), 0x6ed9eba1, (w[12] = std::rotl(w[9] ^ w[4] ^ w[14] ^ w[12], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_PARITY(c, d, e), 0x6ed9eba1, (w[13] = std::rotl(w[10] ^ w[5] ^ w[15] ^ w[13], 1)));
        SHA1_ROUND(a, b, c, d, e, SHA1_PARITY(b, c, d), 0x6ed9eba1, (w[14] = std::rotl(w[11] ^ w[6] ^ w[0] ^ w[14], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_PARITY(a, b, c), 0x6ed9eba1, (w[15] = std::rotl(w[12] ^ w[7] ^ w[1] ^ w[15], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_PARITY(e, a, b), 0x6ed9eba1, (w[0] = std::rotl(w[13] ^ w[8] ^ w[2] ^ w[0], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_PARITY(d, e, a), 0x6ed9eba1, (w[1] = std::rotl(w[14] ^ w[9] ^ w[3] ^ w[1], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_PARITY(c, d, e), 0x6ed9eba1, (w[2] = std::rotl(w[15] ^ w[10] ^ w[4] ^ w[2], 1)));
        SHA1_ROUND(a, b, c, d, e, SHA1_PARITY(b, c, d), 0x6ed9eba1, (w[3] = std::rotl(w[0] ^ w[11] ^ w[5] ^ w[3], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_PARITY(a, b, c), 0x6ed9eba1, (w[4] = std::rotl(w[1] ^ w[12] ^ w[6] ^ w[4], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_PARITY(e, a, b), 0x6ed9eba1, (w[5] = std::rotl(w[2] ^ w[13] ^ w[7] ^ w[5], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_PARITY(d, e, a), 0x6ed9eba1, (w[6] = std::rotl(w[3] ^ w[14] ^ w[8] ^ w[6], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_PARITY(c, d, e), 0x6ed9eba1, (w[7] = std::rotl(w[4] ^ w[15] ^ w[9] ^ w[7], 1)));
        // Rounds 40 to 59 use majority and the third constant.
        SHA1_ROUND(a, b, c, d, e, SHA1_MAJORITY(b, c, d), 0x8f1bbcdc, (w[8] = std::rotl(w[5] ^ w[0] ^ w[10] ^ w[8], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_MAJORITY(a, b, c), 0x8f1bbcdc, (w[9] = std::rotl(w[6] ^ w[1] ^ w[11] ^ w[9], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_MAJORITY(e, a, b), 0x8f1bbcdc, (w[10] = std::rotl(w[7] ^ w[2] ^ w[12] ^ w[10], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_MAJORITY(d, e, a), 0x8f1bbcdc, (w[11] = std::rotl(w[8] ^ w[3] ^ w[13] ^ w[11], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_MAJORITY(c, d, e), 0x8f1bbcdc, (w[12] = std::rotl(w[9] ^ w[4] ^ w[14] ^ w[12], 1)));
        SHA1_ROUND(a, b, c, d, e, SHA1_MAJORITY(b, c, d), 0x8f1bbcdc, (w[13] = std::rotl(w[10] ^ w[5] ^ w[15] ^ w[13], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_MAJORITY(a, b, c), 0x8f1bbcdc, (w[14] = std::rotl(w[11] ^ w[6] ^ w[0] ^ w[14], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_MAJORITY(e, a, b), 0x8f1bbcdc, (w[15] = std::rotl(w[12] ^ w[7] ^ w[1] ^ w[15], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_MAJORITY(d, e, a), 0x8f1bbcdc, (w[0] = std::rotl(w[13] ^ w[8] ^ w[2] ^ w[0], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_MAJORITY(c, d, e), 0x8f1bbcdc, (w[1] = std::rotl(w[14] ^ w[9] ^ w[3] ^ w[1], 1)));
        SHA1_ROUND(a, b, c, d, e, SHA1_MAJORITY(b, c, d), 0x8f1bbcdc, (w[2] = std::rotl(w[15] ^ w[10] ^ w[4] ^ w[2], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_MAJORITY(a, b, c), 0x8f1bbcdc, (w[3] = std::rotl(w[0] ^ w[11] ^ w[5] ^ w[3], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_MAJORITY(e, a, b), 0x8f1bbcdc, (w[4] = std::rotl(w[1] ^ w[12] ^ w[6] ^ w[4], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_MAJORITY(d, e, a), 0x8f1bbcdc, (w[5] = std::rotl(w[2] ^ w[13] ^ w[7] ^ w[5], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_MAJORITY(c, d, e), 0x8f1bbcdc, (w[6] = std::rotl(w[3] ^ w[14] ^ w[8] ^ w[6], 1)));
        SHA1_ROUND(a, b, c, d, e, SHA1_MAJORITY(b, c, d), 0x8f1bbcdc, (w[7] = std::rotl(w[4] ^ w[15] ^ w[9] ^ w[7], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_MAJORITY(a, b, c), 0x8f1bbcdc, (w[8] = std::rotl(w[5] ^ w[0] ^ w[10] ^ w[8], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_MAJORITY(e, a, b), 0x8f1bbcdc, (w[9] = std::rotl(w[6] ^ w[1] ^ w[11] ^ w[9], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_MAJORITY(d, e, a), 0x8f1bbcdc, (w[10] = std::rotl(w[7] ^ w[2] ^ w[12] ^ w[10], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_MAJORITY(c, d, e), 0x8f1bbcdc, (w[11] = std::rotl(w[8] ^ w[3] ^ w[13] ^ w[11], 1)));
        // Rounds 60 to 79 go back to parity, with the fourth constant.
        SHA1_ROUND(a, b, c, d, e, SHA1_PARITY(b, c, d), 0xca62c1d6, (w[12] = std::rotl(w[9] ^ w[4] ^ w[14] ^ w[12], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_PARITY(a, b, c), 0xca62c1d6, (w[13] = std::rotl(w[10] ^ w[5] ^ w[15] ^ w[13], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_PARITY(e, a, b), 0xca62c1d6, (w[14] = std::rotl(w[11] ^ w[6] ^ w[0] ^ w[14], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_PARITY(d, e, a), 0xca62c1d6, (w[15] = std::rotl(w[12] ^ w[7] ^ w[1] ^ w[15], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_PARITY(c, d, e), 0xca62c1d6, (w[0] = std::rotl(w[13] ^ w[8] ^ w[2] ^ w[0], 1)));
        SHA1_ROUND(a, b, c, d, e, SHA1_PARITY(b, c, d), 0xca62c1d6, (w[1] = std::rotl(w[14] ^ w[9] ^ w[3] ^ w[1], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_PARITY(a, b, c), 0xca62c1d6, (w[2] = std::rotl(w[15] ^ w[10] ^ w[4] ^ w[2], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_PARITY(e, a, b), 0xca62c1d6, (w[3] = std::rotl(w[0] ^ w[11] ^ w[5] ^ w[3], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_PARITY(d, e, a), 0xca62c1d6, (w[4] = std::rotl(w[1] ^ w[12] ^ w[6] ^ w[4], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_PARITY(c, d, e), 0xca62c1d6, (w[5] = std::rotl(w[2] ^ w[13] ^ w[7] ^ w[5], 1)));
        SHA1_ROUND(a, b, c, d, e, SHA1_PARITY(b, c, d), 0xca62c1d6, (w[6] = std::rotl(w[3] ^ w[14] ^ w[8] ^ w[6], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_PARITY(a, b, c), 0xca62c1d6, (w[7] = std::rotl(w[4] ^ w[15] ^ w[9] ^ w[7], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_PARITY(e, a, b), 0xca62c1d6, (w[8] = std::rotl(w[5] ^ w[0] ^ w[10] ^ w[8], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_PARITY(d, e, a), 0xca62c1d6, (w[9] = std::rotl(w[6] ^ w[1] ^ w[11] ^ w[9], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_PARITY(c, d, e), 0xca62c1d6, (w[10] = std::rotl(w[7] ^ w[2] ^ w[12] ^ w[10], 1)));
        SHA1_ROUND(a, b, c, d, e, SHA1_PARITY(b, c, d), 0xca62c1d6, (w[11] = std::rotl(w[8] ^ w[3] ^ w[13] ^ w[11], 1)));
        SHA1_ROUND(e, a, b, c, d, SHA1_PARITY(a, b, c), 0xca62c1d6, (w[12] = std::rotl(w[9] ^ w[4] ^ w[14] ^ w[12], 1)));
        SHA1_ROUND(d, e, a, b, c, SHA1_PARITY(e, a, b), 0xca62c1d6, (w[13] = std::rotl(w[10] ^ w[5] ^ w[15] ^ w[13], 1)));
        SHA1_ROUND(c, d, e, a, b, SHA1_PARITY(d, e, a), 0xca62c1d6, (w[14] = std::rotl(w[11] ^ w[6] ^ w[0] ^ w[14], 1)));
        SHA1_ROUND(b, c, d, e, a, SHA1_PARITY(c, d, e), 0xca62c1d6, (w[15] = std::rotl(w[12] ^ w[7] ^ w[1] ^ w[15], 1)));
        // Folds the block's result into the state and seeds the next block's working variables
        // from it.
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
    }
}

#undef SHA1_CHOOSE
#undef SHA1_PARITY
#undef SHA1_MAJORITY
#undef SHA1_ROUND

#ifdef SHA_X86

// ---- The SHA instructions. Only these functions are compiled for them, so the
// program still runs on processors without them; they are called only after
// CPUID said yes.
#if defined(__i386__) && defined(_WIN32)
// 32-bit Windows keeps the stack only 4-byte aligned, and these functions spill
// 16-byte vectors to it.
#define SHA_INSTRUCTIONS __attribute__((target("sha,sse4.1,ssse3"), force_align_arg_pointer))
#else
// Other targets need only the instruction sets enabled for these functions.
#define SHA_INSTRUCTIONS __attribute__((target("sha,sse4.1,ssse3")))
#endif

// Keeps the same contract as Sha256BlocksPortable, for processors with the SHA extensions. Each
// group of four rounds adds four round constants to four schedule words and calls sha256rnds2
// twice, each call doing two rounds. sha256msg1 and sha256msg2 build the next four schedule words,
// interleaved with the rounds so that each group's words are ready in time. m0 to m3 hold a
// sliding window of sixteen schedule words.
SHA_INSTRUCTIONS
void Sha256BlocksInstructions(std::uint32_t* state, const std::uint8_t* block, std::size_t count)
{
    // Used with _mm_shuffle_epi8, this turns each 16-byte load of the block into four big-endian
    // words, as LoadBigEndian does for one.
    const __m128i kByteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The instructions keep the state as the pairs ABEF and CDGH.
    __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    // The two shuffles and the alignr and blend after them regroup the eight state words into that
    // pairing; the stores after the loop undo it.
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, dcba, 0xF0);
    __m128i m0, m1, m2, m3, message;
    for (; count > 0; --count, block += 64) {
        // Kept for the feed-forward: after the 64 rounds, the block's start state is added back
        // in.
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        // Rounds 0-3
        m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 0)), kByteSwap);
        // Adds four schedule words and their four round constants at once. The aligned load relies
        // on alignas(16) on the table and on every offset being a multiple of four words.
        message = _mm_add_epi32(m0, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 0)));
        // Each sha256rnds2 does two rounds from the two low lanes of message and returns the new
        // A, B, E and F. After one call the variable named cdgh holds that group, and abef holds
        // the old one, which is the next C, D, G and H. After two calls the names fit again.
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        // Shuffle 0x0E brings lanes 2 and 3 of message down to lanes 0 and 1 for the group's last
        // two rounds.
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        // Rounds 4-7
        m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)), kByteSwap);
        message = _mm_add_epi32(m1, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 4)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        // sha256msg1 starts words 16 to 19 from words 0 to 7, forming w[t-16] + sigma0(w[t-15])
        // for each.
        m0 = _mm_sha256msg1_epu32(m0, m1);
        // Rounds 8-11
        m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)), kByteSwap);
        message = _mm_add_epi32(m2, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 8)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        m1 = _mm_sha256msg1_epu32(m1, m2);
        // Rounds 12-15
        m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)), kByteSwap);
        message = _mm_add_epi32(m3, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 12)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        // sha256msg2 finishes words 16 to 19. alignr(m3, m2, 4) gives words 9 to 12, the w[t-7]
        // terms, and m3 supplies words 14 and 15 for sigma1(w[t-2]). For words 18 and 19 the
        // instruction uses words 16 and 17, which it forms itself. m0 then holds words 16 to 19.
        m0 = _mm_sha256msg2_epu32(_mm_add_epi32(m0, _mm_alignr_epi8(m3, m2, 4)), m3);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        // Now that m3 is loaded, starts words 24 to 27 from words 8 to 15.
        m2 = _mm_sha256msg1_epu32(m2, m3);
        // Rounds 16-19
        message = _mm_add_epi32(m0, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 16)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m1 = _mm_sha256msg2_epu32(_mm_add_epi32(m1, _mm_alignr_epi8(m0, m3, 4)), m0);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        m3 = _mm_sha256msg1_epu32(m3, m0);
        // Rounds 20-23
        message = _mm_add_epi32(m1, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 20)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m2 = _mm_sha256msg2_epu32(_mm_add_epi32(m2, _mm_alignr_epi8(m1, m0, 4)), m1);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        m0 = _mm_sha256msg1_epu32(m0, m1);
        // Rounds 24-27
        message = _mm_add_epi32(m2, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 24)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m3 = _mm_sha256msg2_epu32(_mm_add_epi32(m3, _mm_alignr_epi8(m2, m1, 4)), m2);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        m1 = _mm_sha256msg1_epu32(m1, m2);
        // Rounds 28-31
        message = _mm_add_epi32(m3, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 28)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m0 = _mm_sha256msg2_epu32(_mm_add_epi32(m0, _mm_alignr_epi8(m3, m2, 4)), m3);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        m2 = _mm_sha256msg1_epu32(m2, m3);
        // Rounds 32-35
        message = _mm_add_epi32(m0, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 32)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m1 = _mm_sha256msg2_epu32(_mm_add_epi32(m1, _mm_alignr_epi8(m0, m3, 4)), m0);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        m3 = _mm_sha256msg1_epu32(m3, m0);
        // Rounds 36-39
        message = _mm_add_epi32(m1, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 36)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m2 = _mm_sha256msg2_epu32(_mm_add_epi32(m2, _mm_alignr_epi8(m1, m0, 4)), m1);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        m0 = _mm_sha256msg1_epu32(m0, m1);
        // Rounds 40-43
        message = _mm_add_epi32(m2, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 40)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m3 = _mm_sha256msg2_epu32(_mm_add_epi32(m3, _mm_alignr_epi8(m2, m1, 4)), m2);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        m1 = _mm_sha256msg1_epu32(m1, m2);
        // Rounds 44-47
        message = _mm_add_epi32(m3, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 44)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m0 = _mm_sha256msg2_epu32(_mm_add_epi32(m0, _mm_alignr_epi8(m3, m2, 4)), m3);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        m2 = _mm_sha256msg1_epu32(m2, m3);
        // Rounds 48-51
        message = _mm_add_epi32(m0, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 48)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m1 = _mm_sha256msg2_epu32(_mm_add_epi32(m1, _mm_alignr_epi8(m0, m3, 4)), m0);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        m3 = _mm_sha256msg1_epu32(m3, m0);
        // Rounds 52-55
        message = _mm_add_epi32(m1, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 52)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m2 = _mm_sha256msg2_epu32(_mm_add_epi32(m2, _mm_alignr_epi8(m1, m0, 4)), m1);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        // Rounds 56-59
        message = _mm_add_epi32(m2, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 56)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        m3 = _mm_sha256msg2_epu32(_mm_add_epi32(m3, _mm_alignr_epi8(m2, m1, 4)), m2);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        // Rounds 60-63
        message = _mm_add_epi32(m3, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + 60)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        // Feed-forward: adding the start state completes the block, and the result starts the next
        // block still in the paired layout.
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    // Undoes the regrouping: the shuffles, then a blend and an alignr, put the words back as A to
    // D and E to H in the state's order.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Keeps the same contract as Sha1BlocksPortable. sha1rnds4 does four rounds on A to D, taking four
// message words with E already added to the first. sha1nexte forms that E for the next group from
// the A of the group before, rotated, so e0 and e1 take turns holding it. The expansion of later
// words is split: sha1msg1 starts it, an xor adds the words eight back, and sha1msg2 finishes it.
SHA_INSTRUCTIONS
void Sha1BlocksInstructions(std::uint32_t* state, const std::uint8_t* block, std::size_t count)
{
    // Used with _mm_shuffle_epi8, this turns each 16-byte load into four big-endian words, ordered
    // as the instructions expect with the first in the highest lane.
    const __m128i kByteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // A in the highest lane, E alone in the highest lane of its own vector.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // The lower three lanes are zero, so adding the first four message words at the loop's start
    // adds E to the first word only.
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1, m0, m1, m2, m3;
    for (; count > 0; --count, block += 64) {
        // Kept for the feed-forward at the end of the block.
        const __m128i abcdBefore = abcd, eBefore = e0;
        // Rounds 0-3
        m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 0)), kByteSwap);
        // The first group has no earlier A to rotate, so E is added directly.
        e0 = _mm_add_epi32(e0, m0);
        // Saves A to D before the rounds; four rounds later, this A rotated by 30 is the E of the
        // next group.
        e1 = abcd;
        // Immediate 0 selects the choose function and the first constant; it steps to 1, 2 and 3
        // at rounds 20, 40 and 60.
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        // Rounds 4-7
        m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)), kByteSwap);
        // Forms E for rounds 4 to 7 from the saved A and adds it to word 4.
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        // sha1msg1 starts words 16 to 19 with the xor of words t-16 and t-14.
        m0 = _mm_sha1msg1_epu32(m0, m1);
        // Rounds 8-11
        m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)), kByteSwap);
        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        m1 = _mm_sha1msg1_epu32(m1, m2);
        // Xors in words 8 to 11, the w[t-8] terms of words 16 to 19.
        m0 = _mm_xor_si128(m0, m2);
        // Rounds 12-15
        m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)), kByteSwap);
        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        // sha1msg2 adds the w[t-3] terms and the rotation by one, finishing words 16 to 19. For
        // word 19 it uses word 16, formed within the same instruction.
        m0 = _mm_sha1msg2_epu32(m0, m3);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        m2 = _mm_sha1msg1_epu32(m2, m3);
        m1 = _mm_xor_si128(m1, m3);
        // Rounds 16-19
        e0 = _mm_sha1nexte_epu32(e0, m0);
        e1 = abcd;
        m1 = _mm_sha1msg2_epu32(m1, m0);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        m3 = _mm_sha1msg1_epu32(m3, m0);
        m2 = _mm_xor_si128(m2, m0);
        // Rounds 20-23
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        m2 = _mm_sha1msg2_epu32(m2, m1);
        // Immediate 1: parity with the second constant, for rounds 20 to 39.
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 1);
        m0 = _mm_sha1msg1_epu32(m0, m1);
        m3 = _mm_xor_si128(m3, m1);
        // Rounds 24-27
        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        m3 = _mm_sha1msg2_epu32(m3, m2);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 1);
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);
        // Rounds 28-31
        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        m0 = _mm_sha1msg2_epu32(m0, m3);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 1);
        m2 = _mm_sha1msg1_epu32(m2, m3);
        m1 = _mm_xor_si128(m1, m3);
        // Rounds 32-35
        e0 = _mm_sha1nexte_epu32(e0, m0);
        e1 = abcd;
        m1 = _mm_sha1msg2_epu32(m1, m0);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 1);
        m3 = _mm_sha1msg1_epu32(m3, m0);
        m2 = _mm_xor_si128(m2, m0);
        // Rounds 36-39
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        m2 = _mm_sha1msg2_epu32(m2, m1);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 1);
        m0 = _mm_sha1msg1_epu32(m0, m1);
        m3 = _mm_xor_si128(m3, m1);
        // Rounds 40-43
        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        m3 = _mm_sha1msg2_epu32(m3, m2);
        // Immediate 2: majority with the third constant, for rounds 40 to 59.
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 2);
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);
        // Rounds 44-47
        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        m0 = _mm_sha1msg2_epu32(m0, m3);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 2);
        m2 = _mm_sha1msg1_epu32(m2, m3);
        m1 = _mm_xor_si128(m1, m3);
        // Rounds 48-51
        e0 = _mm_sha1nexte_epu32(e0, m0);
        e1 = abcd;
        m1 = _mm_sha1msg2_epu32(m1, m0);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 2);
        m3 = _mm_sha1msg1_epu32(m3, m0);
        m2 = _mm_xor_si128(m2, m0);
        // Rounds 52-55
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        m2 = _mm_sha1msg2_epu32(m2, m1);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 2);
        m0 = _mm_sha1msg1_epu32(m0, m1);
        m3 = _mm_xor_si128(m3, m1);
        // Rounds 56-59
        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        m3 = _mm_sha1msg2_epu32(m3, m2);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 2);
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);
        // Rounds 60-63
        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        m0 = _mm_sha1msg2_epu32(m0, m3);
        // Immediate 3: parity with the fourth constant, for rounds 60 to 79.
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        m2 = _mm_sha1msg1_epu32(m2, m3);
        m1 = _mm_xor_si128(m1, m3);
        // Rounds 64-67
        e0 = _mm_sha1nexte_epu32(e0, m0);
        e1 = abcd;
        m1 = _mm_sha1msg2_epu32(m1, m0);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
        m3 = _mm_sha1msg1_epu32(m3, m0);
        m2 = _mm_xor_si128(m2, m0);
        // Rounds 68-71
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        // Finishes words 72 to 75. No sha1msg1 follows, since words 76 to 79, begun above, are the
        // last.
        m2 = _mm_sha1msg2_epu32(m2, m1);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        m3 = _mm_xor_si128(m3, m1);
        // Rounds 72-75
        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        // Finishes words 76 to 79, the last of the schedule.
        m3 = _mm_sha1msg2_epu32(m3, m2);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
        // Rounds 76-79
        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        // sha1nexte with the start E folds E: the rotated A from before the last four rounds plus
        // the saved E, in the highest lane. The lower lanes of eBefore are zero, so e0 leaves with
        // E alone at the top, ready for the next block's first addition.
        e0 = _mm_sha1nexte_epu32(e0, eBefore);
        abcd = _mm_add_epi32(abcd, abcdBefore);
    }
    // Reverses the lanes back, so state[0] gets A.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    // Takes E from the highest lane, where the fold left it.
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef SHA_INSTRUCTIONS

#endif  // SHA_X86

// Picks the block function for a new SHA-256 stream. It is the instruction version unless the
// engine asks for Portable or the processor lacks the extensions; off x86 it is always the
// portable one.
sha_detail::BlockFunction Sha256Blocks(ShaEngine engine)
{
#ifdef SHA_X86
    // Any engine value other than Portable allows the instructions when they are available.
    if (engine != ShaEngine::Portable && ShaInstructionsAvailable()) return Sha256BlocksInstructions;
#else
    (void)engine;
#endif
    return Sha256BlocksPortable;
}

// Makes the same choice for SHA-1.
sha_detail::BlockFunction Sha1Blocks(ShaEngine engine)
{
#ifdef SHA_X86
    if (engine != ShaEngine::Portable && ShaInstructionsAvailable()) return Sha1BlocksInstructions;
#else
    (void)engine;
#endif
    return Sha1BlocksPortable;
}

// Writes two lowercase hex digits per byte, high half first. Byte 0x3a becomes "3a", so a 32-byte
// digest gives 64 characters.
template <std::size_t N>
Text HexText(const std::array<std::uint8_t, N>& digest)
{
    static const char kHex[] = "0123456789abcdef";
    Text text(2 * N, '0');
    for (std::size_t i = 0; i < N; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return text;
}

// Writes each state word most significant byte first. Byte i is word i / 4 shifted right by 24 - 8
// * (i % 4), so word 0x01020304 gives bytes 01 02 03 04.
template <std::size_t Words>
std::array<std::uint8_t, 4 * Words> BigEndianBytes(const std::uint32_t* state)
{
    std::array<std::uint8_t, 4 * Words> bytes;
    for (std::size_t i = 0; i < 4 * Words; ++i)
        bytes[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    return bytes;
}

}  // namespace

// Reports whether the processor has the SHA extensions plus the SSSE3 and SSE4.1 instructions the
// accelerated functions also use; it is false off x86.
bool ShaInstructionsAvailable()
{
#ifdef SHA_X86
    // Asks CPUID once, on the first call. The language initialises a function-local static only
    // once, even when several threads make that first call together.
    static const bool available = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        // A processor that cannot answer leaf 1 is taken to lack everything.
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        // Leaf 1 reports SSSE3 in bit 9 and SSE4.1 in bit 19 of ECX.
        const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
        // Leaf 7, subleaf 0, reports the SHA extensions in bit 29 of EBX. __get_cpuid_count fails
        // when leaf 7 lies beyond the processor's highest leaf.
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        const bool sha = b & (1u << 29);
        // All three are needed, because the instruction functions also use byte shuffles, alignr,
        // blends and lane extraction from those sets.
        return sha && ssse3 && sse41;
    }();
    return available;
#else
    return false;
#endif
}

namespace sha_detail {

// Feeds bytes to the block function in 64-byte blocks. It first tops up a partly filled pending_
// block, then passes whole blocks straight from the caller's buffer, then keeps the remainder.
// With 10 bytes pending and 200 added, 54 complete the pending block, the next 128 go as two
// blocks without copying, and 18 stay pending. On return, pendingSize_ is always below 64.
void BlockStream::Update(std::uint32_t* state, const void* data, std::size_t size)
{
    if (size == 0) return;  // data may be null then
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
    // Counts every byte, whether already run through a block or still pending, for the length
    // written in the padding.
    length_ += size;

    if (pendingSize_ > 0) {
        const std::size_t take = size < 64 - pendingSize_ ? size : 64 - pendingSize_;
        std::memcpy(pending_ + pendingSize_, p, take);
        pendingSize_ += take;
        p += take;
        size -= take;
        // Too few bytes to complete the block: they wait, and the rest of the function would have
        // nothing to do.
        if (pendingSize_ < 64) return;
        blocks_(state, pending_, 1);
        pendingSize_ = 0;
    }
    // Whole blocks straight from the caller's buffer.
    if (size >= 64) {
        blocks_(state, p, size / 64);
        // Steps past the whole blocks only: with 146 bytes, two blocks run, p advances 128 and 18
        // remain.
        p += size - size % 64;
        size %= 64;
    }
    if (size > 0) {
        std::memcpy(pending_, p, size);
        pendingSize_ = size;
    }
}

// Applies the padding both digests use: the byte 0x80, then zeros, then the length in bits as 8
// big-endian bytes ending the last block. The state then holds the digest, and pending_ is left
// empty.
void BlockStream::Finish(std::uint32_t* state)
{
    const std::uint64_t bits = length_ * 8;  // modulo 2^64, as the standard has it

    // Update leaves fewer than 64 bytes pending, so there is always room for the 0x80.
    pending_[pendingSize_++] = 0x80;
    // The length needs the last 8 bytes of a block. With 55 bytes pending, the 0x80 makes 56 and
    // one block suffices. With 56 it makes 57, so this block is zero-filled and run, and the
    // length goes in a block of its own.
    if (pendingSize_ > 56) {
        std::memset(pending_ + pendingSize_, 0, 64 - pendingSize_);
        blocks_(state, pending_, 1);
        pendingSize_ = 0;
    }
    // Writes zeros up to byte 56; none are written when exactly 56 bytes are used.
    std::memset(pending_ + pendingSize_, 0, 56 - pendingSize_);
    // Writes the length most significant byte first, in bytes 56 to 63.
    for (int i = 0; i < 8; ++i) pending_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    blocks_(state, pending_, 1);
    pendingSize_ = 0;
}

}  // namespace sha_detail

// Starts from the eight initial hash words and fixes the block function for the object's lifetime.
Sha256::Sha256(ShaEngine engine)
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      stream_(Sha256Blocks(engine))
{
}

// Bytes may come in pieces of any size; the digest depends only on their concatenation.
void Sha256::Update(const void* data, std::size_t size)
{
    stream_.Update(state_, data, size);
}

// Pads and runs the last block or two, then writes the eight state words out big-endian as the
// 32-byte digest.
std::array<std::uint8_t, 32> Sha256::Finish()
{
    stream_.Finish(state_);
    return BigEndianBytes<8>(state_);
}

// Gives the digest as 64 lowercase hex digits.
Text Sha256::FinishText()
{
    return HexText(Finish());
}

// Starts from the five initial hash words, with the block function fixed for the object's
// lifetime.
Sha1::Sha1(ShaEngine engine)
    : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}, stream_(Sha1Blocks(engine))
{
}

void Sha1::Update(const void* data, std::size_t size)
{
    stream_.Update(state_, data, size);
}

// The five state words give the 20-byte digest.
std::array<std::uint8_t, 20> Sha1::Finish()
{
    stream_.Finish(state_);
    return BigEndianBytes<5>(state_);
}

// Gives 40 lowercase hex digits.
Text Sha1::FinishText()
{
    return HexText(Finish());
}

// Computes a one-shot digest of a buffer, with the engine the constructor uses when given none.
Text Sha256Text(const void* data, std::size_t size)
{
    Sha256 sha;
    sha.Update(data, size);
    return sha.FinishText();
}

// An empty Bytes passes a size of zero, on which Update returns before it touches the pointer.
Text Sha256Text(const Bytes& bytes)
{
    return Sha256Text(bytes.data(), bytes.size());
}

// The SHA-1 counterpart of Sha256Text.
Text Sha1Text(const void* data, std::size_t size)
{
    Sha1 sha;
    sha.Update(data, size);
    return sha.FinishText();
}

Text Sha1Text(const Bytes& bytes)
{
    return Sha1Text(bytes.data(), bytes.size());
}
