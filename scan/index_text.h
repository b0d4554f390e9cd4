// What the signature indexes share: the bytes of size texts and of hex digits,
// the walk through a database text by character starts (a byte of 0x80 or more
// begins a two-byte character, as the scan's searches step), and the bit work on
// 8-byte words. For the indexes' own files only.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/stores.h"
#include "core/text.h"

namespace index_text {

using Byte = unsigned char;

constexpr std::size_t kMd5Length = 32;
constexpr std::size_t kWindowBytes = 16;  // size bytes in a 64-bit window, 4 bits each

struct ByteTable {
    signed char value[256];
};

// "-" is 1 and "0" to "9" are 2 to 11, so that a zero-padded shorter window
// sorts before every window it begins. 0: not a size byte.
constexpr ByteTable MakeDigitCodes()
{
    ByteTable table{};
    table.value[static_cast<Byte>('-')] = 1;
    for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<signed char>(c - '0' + 2);
    return table;
}

// The value of a hex digit, "A" to "F" folded to "a" to "f"; -1: not a hex digit.
constexpr ByteTable MakeHexValues()
{
    ByteTable table{};
    for (int c = 0; c < 256; ++c) table.value[c] = -1;
    for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table.value[c] = table.value[c - 32] = static_cast<signed char>(c - 'a' + 10);
    return table;
}

constexpr ByteTable kDigitCodes = MakeDigitCodes();
constexpr ByteTable kHexValues = MakeHexValues();

// The symbols of SampledRuns: a size byte's code, a hex digit's folded value + 1.
struct SymbolTable {
    unsigned char code[256];
};
constexpr SymbolTable MakeSymbols(const ByteTable& table, int offset)
{
    SymbolTable symbols{};
    for (int c = 0; c < 256; ++c)
        symbols.code[c] = table.value[c] + offset > 0 ? static_cast<unsigned char>(table.value[c] + offset) : 0;
    return symbols;
}
constexpr SymbolTable kSizeSymbols = MakeSymbols(kDigitCodes, 0);
constexpr SymbolTable kHexSymbols = MakeSymbols(kHexValues, 1);

// Size runs longer than a window are sampled: a sought text of 8 or more bytes
// holds a sample within its first 8.
constexpr std::size_t kSizeSpacing = 8;
constexpr std::size_t kHexSpacing = 16;

inline int DigitCode(char c) { return kDigitCodes.value[static_cast<Byte>(c)]; }

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// How many of the 8 bytes from `at` are hex digits before the first that is not.
inline std::size_t HexBytesOf8(const char* at)
{
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    // A byte of 0x80 or more is no digit; below it no sum carries into the next byte.
    const std::uint64_t low = w & ~kHighs;
    const std::uint64_t digit = (low + 0x50 * kOnes) & ~(low + 0x46 * kOnes);     // 0x30-0x39
    const std::uint64_t folded = low | 0x20 * kOnes;
    const std::uint64_t letter = (folded + 0x1F * kOnes) & ~(folded + 0x19 * kOnes);  // a-f, A-F
    const std::uint64_t hex = (digit | letter) & ~w & kHighs;
    const std::uint64_t notHex = ~hex & kHighs;
    return notHex == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(notHex) / 8);
}
inline int HexValue(char c) { return kHexValues.value[static_cast<Byte>(c)]; }
inline std::size_t Step(Byte c) { return c >= 0x80 ? 2 : 1; }

// Calls onRun(begin, end) for every maximal run of character starts whose bytes
// are size bytes, stepping through the text as FindText does.
template <class OnRun>
void ForEachDigitRun(const Text& text, OnRun onRun)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (DigitCode(text[i]) == 0) {
            i += Step(static_cast<Byte>(text[i]));
            continue;
        }
        const std::size_t begin = i;
        while (i < n && DigitCode(text[i]) != 0) ++i;
        onRun(begin, i);
    }
}

// Bits of the top of a key that pick its bucket: about four keys a bucket.
inline int BucketBitsFor(std::size_t count)
{
    int bits = 1;
    while (bits < 22 && (std::size_t(1) << (bits + 2)) < count) ++bits;
    return bits;
}

// The bits of the leading, non-zero 4-bit codes of a window.
inline std::uint64_t PrefixMask(std::uint64_t window)
{
    const int padding = std::countr_zero(window) / 4 * 4;  // window != 0
    return ~std::uint64_t(0) << padding;
}

constexpr std::size_t Power11(int n)
{
    std::size_t p = 1;
    while (n-- > 0) p *= 11;
    return p;
}

inline void SetBit(std::vector<std::uint64_t>& bits, std::uint32_t at)
{
    bits[at >> 6] |= std::uint64_t(1) << (at & 63);
}
inline bool TestBit(const std::vector<std::uint64_t>& bits, std::uint32_t at)
{
    return (bits[at >> 6] >> (at & 63)) & 1;
}

// 8 hex digits known to be hex digits, as 32 bits, first digit highest.
inline std::uint32_t EightDigits(const char* at)
{
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    // "0"-"9" keep their low 4 bits; "a"-"f" and "A"-"F" (0x4_ and 0x6_) add 9 to theirs.
    const std::uint64_t v = (w & 0x0F0F0F0F0F0F0F0FULL) + 9 * ((w >> 6) & 0x0101010101010101ULL);
    const std::uint64_t pairs = ((v & 0x000F000F000F000FULL) << 4) | ((v >> 8) & 0x000F000F000F000FULL);
    return static_cast<std::uint32_t>(((pairs & 0xFF) << 24) | (((pairs >> 16) & 0xFF) << 16) |
                                      (((pairs >> 32) & 0xFF) << 8) | ((pairs >> 48) & 0xFF));
}

inline Text AfterLastBar(std::string_view line)
{
    std::size_t bar = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); i += Step(static_cast<Byte>(line[i])))
        if (line[i] == '|') bar = i;
    return Text(bar == std::string_view::npos ? line : line.substr(bar + 1));
}

// AfterLastBar of the last of `lines` starting at or before `at` (lines.Count() > 0).
inline Text NoteOfLineAt(const Lines& lines, std::uint32_t at)
{
    int first = 0, last = lines.Count() - 1;
    while (first < last) {
        const int middle = first + (last - first + 1) / 2;
        if (lines.Start(middle) <= at) first = middle; else last = middle - 1;
    }
    return AfterLastBar(lines.Item(first));
}


// Calls onRun(begin, end) for every maximal run of hex digits at consecutive
// character starts of t between from (a character start) and stop.
template <class OnRun>
void ForEachHexRun(const Text& t, std::size_t from, std::size_t stop, OnRun onRun)
{
    for (std::size_t i = from; i < stop;) {
        if (HexValue(t[i]) < 0) {
            i += Step(static_cast<Byte>(t[i]));
            continue;
        }
        const std::size_t begin = i;
        while (i < stop && HexValue(t[i]) >= 0) ++i;
        onRun(begin, i);
    }
}


}  // namespace index_text
