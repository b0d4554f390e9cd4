#include "scan/signature_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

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
int BucketBitsFor(std::size_t count)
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

Text AfterLastBar(std::string_view line)
{
    std::size_t bar = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); i += Step(static_cast<Byte>(line[i])))
        if (line[i] == '|') bar = i;
    return Text(bar == std::string_view::npos ? line : line.substr(bar + 1));
}

}  // namespace

// ---- SizeIndex ----

SizeIndex::SizeIndex(SharedText text) : text_(text ? std::move(text) : std::make_shared<const Text>())
{
    const Text& t = *text_;
    everySize_ = t.find('*') != Text::npos;
    // Texts of 8 bytes go into a bit set too when their windows would take more
    // room, or when the runs sampled are so long that the set is small beside them.
    std::size_t windowStarts = 0, sampledBytes = 0;
    ForEachDigitRun(t, [&](std::size_t begin, std::size_t end) {
        if (end - begin > kWindowBytes) sampledBytes += end - begin;
        else if (end - begin >= 8) windowStarts += end - begin - 7;
    });
    shortestWindow_ = windowStarts * 8 > Power11(8) / 8 || sampledBytes > Power11(8) / 2 ? 9 : 8;
    const int longest = shortestWindow_ - 1;  // the longest text found in a bit set
    for (int n = 1; n <= longest; ++n) bits_[n].assign(Power11(n) / 64 + 2, 0);

    const std::uint32_t top = static_cast<std::uint32_t>(Power11(longest - 1));  // the first byte's weight
    std::size_t windows = 0;
    ForEachDigitRun(t, [&](std::size_t begin, std::size_t end) {
        if (end - begin >= static_cast<std::size_t>(shortestWindow_) && end - begin <= kWindowBytes)
            windows += end - begin - longest;
        // The `longest` bytes from each start that has them; the rest of the run from the others.
        std::uint32_t code = 0;
        std::size_t i = begin;
        for (; i < end && i < begin + longest; ++i) code = code * 11 + (DigitCode(t[i]) - 1);
        std::size_t from = begin;
        for (; from + longest <= end; ++from) {
            SetBit(bits_[longest], code);
            if (i < end) code = (code - (DigitCode(t[from]) - 1) * top) * 11 + (DigitCode(t[i++]) - 1);
        }
        // The run's last shorter texts, built from its end.
        std::uint32_t rest = 0, weight = 1;
        for (std::size_t k = end; k-- > from;) {
            rest += static_cast<std::uint32_t>(DigitCode(t[k]) - 1) * weight;
            weight *= 11;
            SetBit(bits_[end - k], rest);
        }
    });
    // Every shorter text begins a longer one or ends a run: the text q of n - 1
    // bytes is there when one of the 11 texts 11q to 11q + 10 of n bytes is.
    for (int n = longest; n > 1; --n) {
        const std::vector<std::uint64_t>& longer = bits_[n];
        const std::size_t shorter = Power11(n - 1);
        for (std::size_t q = 0; q < shorter; ++q) {
            const std::size_t bit = 11 * q, word = bit >> 6, shift = bit & 63;
            std::uint64_t group = longer[word] >> shift;
            if (shift > 53) group |= longer[word + 1] << (64 - shift);
            if (group & 0x7FF) SetBit(bits_[n - 1], static_cast<std::uint32_t>(q));
        }
    }

    // The windows by buckets of their top bits, each bucket in text order: counted, then placed.
    bucketBits_ = BucketBitsFor(windows);
    const auto forEachWindow = [&](auto onWindow) {
        ForEachDigitRun(t, [&](std::size_t begin, std::size_t end) {
            if (end - begin < static_cast<std::size_t>(shortestWindow_) || end - begin > kWindowBytes) return;
            // Backwards, so that each window is the next one shifted by one byte.
            std::uint64_t window = 0;
            for (std::size_t i = end; i-- > begin;) {
                window = (static_cast<std::uint64_t>(DigitCode(t[i])) << 60) | (window >> 4);
                if (end - i >= static_cast<std::size_t>(shortestWindow_)) onWindow(window);
            }
        });
    };
    bucketStarts_.assign((std::size_t(1) << bucketBits_) + 1, 0);
    forEachWindow([&](std::uint64_t window) { ++bucketStarts_[(window >> (64 - bucketBits_)) + 1]; });
    for (std::size_t b = 1; b < bucketStarts_.size(); ++b) bucketStarts_[b] += bucketStarts_[b - 1];
    windows_.resize(windows);
    std::vector<std::uint32_t> next(bucketStarts_.begin(), bucketStarts_.end() - 1);
    forEachWindow([&](std::uint64_t window) { windows_[next[window >> (64 - bucketBits_)]++] = window; });

    // A bucket grown large (a database that repeats itself) is sorted and loses
    // its repeats, so that a lookup there is a binary search.
    std::uint32_t out = 0;
    for (std::size_t b = 0; b + 1 < bucketStarts_.size(); ++b) {
        const std::uint32_t from = bucketStarts_[b], to = bucketStarts_[b + 1];
        bucketStarts_[b] = out;
        if (to - from > kSortedBucket) {
            std::sort(windows_.begin() + from, windows_.begin() + to);
            const auto last = std::unique(windows_.begin() + from, windows_.begin() + to);
            for (auto k = windows_.begin() + from; k != last; ++k) windows_[out++] = *k;
        } else {
            for (std::uint32_t k = from; k < to; ++k) windows_[out++] = windows_[k];
        }
    }
    bucketStarts_.back() = out;
    if (out < windows_.size()) {
        windows_.resize(out);
        windows_.shrink_to_fit();
    }

    SampledRuns::Shape shape;
    shape.codes = kSizeSymbols.code;
    shape.spacing = kSizeSpacing;
    shape.shortestRun = kWindowBytes + 1;
    shape.shortestSought = static_cast<std::size_t>(shortestWindow_);
    shape.longest = kWindowBytes;
    shape.withLeft = true;
    if (sampledBytes > 0) samples_ = SampledRuns(t, shape, [&](auto onRun) { ForEachDigitRun(t, onRun); });
}

bool SizeIndex::Contains(const Text& sought) const
{
    const std::size_t n = sought.size();
    bool indexed = n > 0 && n <= kWindowBytes;
    for (std::size_t k = 0; indexed && k < n; ++k) indexed = DigitCode(sought[k]) != 0;
    if (!indexed) return FindText(*text_, sought, 1, true) != -1;

    if (n < static_cast<std::size_t>(shortestWindow_)) {
        std::uint32_t code = 0;
        for (char c : sought) code = code * 11 + (DigitCode(c) - 1);
        return TestBit(bits_[n], code);
    }
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < n; ++k)
        key |= static_cast<std::uint64_t>(DigitCode(sought[k])) << (60 - 4 * k);
    // Any window of its bucket that begins with the sought text, else a place in the long runs.
    const std::uint32_t bucket = static_cast<std::uint32_t>(key >> (64 - bucketBits_));
    const std::uint64_t mask = PrefixMask(key);
    const std::uint32_t from = bucketStarts_[bucket], to = bucketStarts_[bucket + 1];
    if (to - from > kSortedBucket) {
        // Sorted: the windows beginning with the key follow the key itself.
        const auto k = std::lower_bound(windows_.begin() + from, windows_.begin() + to, key);
        if (k != windows_.begin() + to && (*k & mask) == key) return true;
    } else {
        for (std::uint32_t k = from; k < to; ++k)
            if ((windows_[k] & mask) == key) return true;
    }
    return samples_.First(*text_, sought, [](std::uint32_t) { return true; }).has_value();
}

std::size_t SizeIndex::MemoryBytes() const
{
    std::size_t bytes = windows_.capacity() * 8 + bucketStarts_.capacity() * 4 + samples_.MemoryBytes();
    for (const auto& bits : bits_) bytes += bits.capacity() * 8;
    return bytes;
}

// ---- HexWindows ----

namespace {

// Whether `length` bytes at `a` and at `b`, hex digits at `b`, are the same digits with case folded.
inline bool SameDigits(const char* a, const char* b, std::size_t length)
{
    for (std::size_t k = 0; k < length; ++k)
        if (HexValue(a[k]) != HexValue(b[k])) return false;
    return true;
}

// The first 32 digits of a place, folded, as two numbers that sort as the digits do.
inline std::pair<std::uint64_t, std::uint64_t> Digits32(const char* at)
{
    return {(static_cast<std::uint64_t>(EightDigits(at)) << 32) | EightDigits(at + 8),
            (static_cast<std::uint64_t>(EightDigits(at + 16)) << 32) | EightDigits(at + 24)};
}

}  // namespace

template <class ForEachRun>
HexWindows::HexWindows(const Text& bytes, std::size_t length, ForEachRun forEachRun) : length_(length)
{
    const std::size_t longRun = length + 8;
    bool anyLongRun = false;
    const auto forEachPlace = [&](auto onPlace) {
        forEachRun([&](std::size_t begin, std::size_t end) {
            if (end - begin >= longRun) {
                anyLongRun = true;
                return;
            }
            for (std::size_t at = begin; at + length <= end; ++at) onPlace(static_cast<std::uint32_t>(at));
        });
    };
    // By buckets of their first digits, each bucket in the order of the offsets:
    // first by the top 8 bits, then each of those apart, so that every count and
    // every move stays within a small stretch of memory however large the database.
    std::vector<std::uint32_t> topStarts((std::size_t(1) << kTopBits) + 1, 0);
    forEachPlace([&](std::uint32_t at) { ++topStarts[(EightDigits(bytes.data() + at) >> (32 - kTopBits)) + 1]; });
    for (std::size_t b = 1; b < topStarts.size(); ++b) topStarts[b] += topStarts[b - 1];
    const std::size_t count = topStarts.back();
    bucketBits_ = std::max(kTopBits, BucketBitsFor(count));
    {
        std::vector<std::uint64_t> windows(count);  // the first 8 digits above the offset
        forEachPlace([&](std::uint32_t at) {
            const std::uint32_t first8 = EightDigits(bytes.data() + at);
            windows[topStarts[first8 >> (32 - kTopBits)]++] = (static_cast<std::uint64_t>(first8) << 32) | at;
        });
        bucketStarts_.assign((std::size_t(1) << bucketBits_) + 1, 0);
        for (std::uint64_t window : windows) ++bucketStarts_[(window >> (64 - bucketBits_)) + 1];
        for (std::size_t b = 1; b < bucketStarts_.size(); ++b) bucketStarts_[b] += bucketStarts_[b - 1];
        places_.resize(count);
        tags_.resize(count);
        std::vector<std::uint32_t> fine(bucketStarts_.begin(), bucketStarts_.end() - 1);
        for (std::uint64_t window : windows) {
            const std::uint32_t k = fine[window >> (64 - bucketBits_)]++;
            places_[k] = static_cast<std::uint32_t>(window);
            tags_[k] = static_cast<std::uint16_t>(window >> 32);
        }
    }

    // A bucket grown large (the same digests again and again, or many that share
    // their first digits) is sorted by its digits and keeps one place of each
    // byte string: its first.
    struct Sorting {
        std::uint64_t high, low, same;  // same: a hash of the exact bytes
        std::uint32_t at;
        bool operator<(const Sorting& o) const
        {
            return high != o.high ? high < o.high : low != o.low ? low < o.low : same != o.same ? same < o.same : at < o.at;
        }
    };
    std::vector<Sorting> sorting;
    std::uint32_t out = 0;
    for (std::size_t b = 0; b + 1 < bucketStarts_.size(); ++b) {
        const std::uint32_t from = bucketStarts_[b], to = bucketStarts_[b + 1];
        bucketStarts_[b] = out;
        if (to - from <= kSortedBucket) {
            for (std::uint32_t k = from; k < to; ++k, ++out) {
                places_[out] = places_[k];
                tags_[out] = tags_[k];
            }
            continue;
        }
        sorting.clear();
        for (std::uint32_t k = from; k < to; ++k) {
            const char* at = bytes.data() + places_[k];
            std::uint64_t same = 0xCBF29CE484222325ULL;
            for (std::size_t i = 0; i < length; ++i) same = (same ^ static_cast<unsigned char>(at[i])) * 0x100000001B3ULL;
            const auto [high, low] = Digits32(at);
            sorting.push_back({high, low, same, places_[k]});
        }
        std::sort(sorting.begin(), sorting.end());
        for (std::size_t k = 0; k < sorting.size(); ++k) {
            const Sorting& s = sorting[k];
            if (k > 0 && s.same == sorting[k - 1].same && s.high == sorting[k - 1].high &&
                s.low == sorting[k - 1].low && out > 0 &&
                std::memcmp(bytes.data() + s.at, bytes.data() + places_[out - 1], length) == 0)
                continue;
            places_[out] = s.at;
            tags_[out] = static_cast<std::uint16_t>(s.high >> 32);
            ++out;
        }
    }
    bucketStarts_.back() = out;
    if (out < places_.size()) {
        places_.resize(out);
        places_.shrink_to_fit();
        tags_.resize(out);
        tags_.shrink_to_fit();
    }

    SampledRuns::Shape shape;
    shape.codes = kHexSymbols.code;
    shape.spacing = kHexSpacing;
    shape.shortestRun = longRun;
    shape.shortestSought = length;
    shape.longest = length;
    if (anyLongRun) samples_ = SampledRuns(bytes, shape, forEachRun);
}

template <class Accept>
std::optional<std::uint32_t> HexWindows::First(const Text& bytes, const Text& digest, Accept accept) const
{
    std::optional<std::uint32_t> best;
    if (!places_.empty()) {
        const std::uint32_t first8 = EightDigits(digest.data());
        const std::uint32_t bucket = static_cast<std::uint32_t>(first8 >> (32 - bucketBits_));
        const std::uint32_t from = bucketStarts_[bucket], to = bucketStarts_[bucket + 1];
        const auto check = [&](std::uint32_t at) {
            if ((!best || at < *best) && SameDigits(bytes.data() + at, digest.data(), length_) && accept(at)) best = at;
        };
        if (to - from <= kSortedBucket) {
            // The tags spare a look into the text for all but the likely ones.
            const std::uint16_t tag = static_cast<std::uint16_t>(first8);
            for (std::uint32_t k = from; k < to; ++k)
                if (tags_[k] == tag) check(places_[k]);
        } else {
            // Sorted by digits: the places of the same first 32 digits follow one another.
            const auto key = Digits32(digest.data());
            const auto k = std::partition_point(places_.begin() + from, places_.begin() + to,
                                                [&](std::uint32_t at) { return Digits32(bytes.data() + at) < key; });
            for (auto p = k; p != places_.begin() + to && Digits32(bytes.data() + *p) == key; ++p) check(*p);
        }
    }
    const std::optional<std::uint32_t> sampled =
        samples_.First(bytes, digest, [&](std::uint32_t at) { return (!best || at < *best) && accept(at); });
    if (sampled && (!best || *sampled < *best)) best = sampled;
    return best;
}

std::size_t HexWindows::MemoryBytes() const
{
    return places_.capacity() * 4 + tags_.capacity() * 2 + bucketStarts_.capacity() * 4 + samples_.MemoryBytes();
}

namespace {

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

}  // namespace

// ---- Md5Index ----

Md5Index::Md5Index(SharedText text, SharedLines lines) : Md5Index(std::move(text))
{
    AttachLines(lines ? std::move(lines) : std::make_shared<const Lines>());
}

Md5Index::Md5Index(SharedText text) : text_(text ? std::move(text) : std::make_shared<const Text>())
{
    const Text& t = *text_;
    const std::size_t n = t.size() < 0xFFFFFFF0u ? t.size() : 0;  // offsets are 32-bit
    // Every run of hex digits at consecutive character starts, stepping as FindText
    // does; onStart(i) is told every character start but those inside a run.
    const auto forEachRun = [&](auto onStart, auto onRun) {
        for (std::size_t i = 0; i < n;) {
            onStart(i);
            if (HexValue(t[i]) < 0) {
                i += Step(static_cast<Byte>(t[i]));
                continue;
            }
            const std::size_t begin = i;
            for (std::size_t got = 8; got == 8 && i + 8 <= n; i += got) got = HexBytesOf8(t.data() + i);
            while (i < n && HexValue(t[i]) >= 0) ++i;
            onRun(begin, i);
        }
    };
    // The first character start of each block noted in the first walk through the runs.
    std::size_t nextBlock = 0;
    bool blocksNoted = false;
    blockStarts_.reserve(n / kBlock + 1);
    textWindows_ = HexWindows(t, kMd5Length, [&](auto onRun) {
        if (blocksNoted) return forEachRun([](std::size_t) {}, onRun);
        blocksNoted = true;
        forEachRun(
            [&](std::size_t i) {
                for (; nextBlock <= i; nextBlock += kBlock) blockStarts_.push_back(static_cast<std::uint32_t>(i));
            },
            [&](std::size_t begin, std::size_t end) {
                // Every byte of a run is a character start of its own.
                for (; nextBlock < end; nextBlock += kBlock)
                    blockStarts_.push_back(static_cast<std::uint32_t>(nextBlock));
                onRun(begin, end);
            });
    });
}

void Md5Index::AttachLines(SharedLines lines)
{
    lines_ = std::move(lines);
    // Lines read from the same bytes start at character starts of the text:
    // their matches are the text's own, up to where the lines end.
    linesShareText_ = lines_->Bytes() == text_;
    if (!linesShareText_) {
        const Text& b = *lines_->Bytes();
        // The runs of each line stepped from its own start.
        lineWindows_ = HexWindows(b, kMd5Length, [&](auto onRun) {
            for (int k = 0; k < lines_->Count(); ++k)
                ForEachHexRun(b, lines_->Start(k), lines_->Start(k + 1) - 1, onRun);
        });
    }
}

bool Md5Index::IsMd5(const Text& md5) const
{
    if (md5.size() != kMd5Length) return false;
    for (char c : md5)
        if (HexValue(c) < 0) return false;
    return true;
}

std::optional<std::uint32_t> Md5Index::FirstPlace(const HexWindows& windows, const Text& bytes,
                                                  const Text& md5, bool ignoreCase,
                                                  std::uint32_t limit) const
{
    if (!IsMd5(md5)) return std::nullopt;
    return windows.First(bytes, md5, [&](std::uint32_t at) {
        return at < limit && (ignoreCase || std::memcmp(bytes.data() + at, md5.data(), kMd5Length) == 0);
    });
}

bool Md5Index::ContainsAnyCase(const Text& md5) const
{
    if (!IsMd5(md5)) return FindText(*text_, md5, 1, true) != -1;
    return FirstPlace(textWindows_, *text_, md5, true, 0xFFFFFFFFu).has_value();
}

bool Md5Index::Contains(const Text& md5) const
{
    if (!IsMd5(md5)) return FindText(*text_, md5) != -1;
    return FirstPlace(textWindows_, *text_, md5, false, 0xFFFFFFFFu).has_value();
}

std::optional<std::uint32_t> Md5Index::LastBarBefore(std::uint32_t at, std::uint32_t end) const
{
    const Text& t = *text_;
    std::optional<std::uint32_t> bar;
    for (std::size_t i = at; i < end; i += Step(static_cast<Byte>(t[i])))
        if (t[i] == '|') bar = static_cast<std::uint32_t>(i);
    if (bar) return bar;
    // Back block by block, each walked from its first character start.
    std::uint32_t limit = at;
    for (std::size_t block = at / kBlock + 1; block-- > 0;) {
        const std::uint32_t from = blockStarts_[block];
        for (std::size_t i = from; i < limit; i += Step(static_cast<Byte>(t[i])))
            if (t[i] == '|') bar = static_cast<std::uint32_t>(i);
        if (bar) return bar;
        limit = from;
    }
    return std::nullopt;
}

Text Md5Index::NoteOf(const Text& md5) const
{
    const Text& t = *text_;
    if (!IsMd5(md5)) {
        const Text lines = t + "\r\n";
        const int at = FindText(lines, md5);
        if (at == -1) return Text();
        const int end = FindText(lines, "\r\n", at);
        return SplitAtLast(LeftText(lines, end - 1), "|", "右");
    }
    const std::optional<std::uint32_t> at = FirstPlace(textWindows_, t, md5, false, 0xFFFFFFFFu);
    if (!at) return Text();
    // The line end after it in the text followed by CR LF.
    const std::size_t n = t.size();
    std::size_t i = *at;
    while (i < n && !(t[i] == '\r' && i + 1 < n && t[i + 1] == '\n')) i += Step(static_cast<Byte>(t[i]));
    if (i > n) return Text();  // a lead byte at the end took the CR that would end the line
    const std::uint32_t end = static_cast<std::uint32_t>(i);
    const std::optional<std::uint32_t> bar = LastBarBefore(*at, end);
    const std::uint32_t from = bar ? *bar + 1 : 0;
    return t.substr(from, end - from);
}

std::optional<Text> Md5Index::ReportNameOf(const Text& md5, bool ignoreCase) const
{
    const Lines& lines = *lines_;
    if (!IsMd5(md5)) {
        for (int k = 0; k < lines.Count(); ++k) {
            const Text line(lines.Item(k));
            if (FindText(line, md5, 1, ignoreCase) != -1) return SplitAtLast(line, "|", "右");
        }
        return std::nullopt;
    }
    const std::optional<std::uint32_t> at =
        linesShareText_ ? FirstPlace(textWindows_, *text_, md5, ignoreCase, lines.Limit())
                        : FirstPlace(lineWindows_, *lines.Bytes(), md5, ignoreCase, 0xFFFFFFFFu);
    if (!at) return std::nullopt;
    int first = 0, last = lines.Count() - 1;  // the last line starting at or before it
    while (first < last) {
        const int middle = first + (last - first + 1) / 2;
        if (lines.Start(middle) <= *at) first = middle; else last = middle - 1;
    }
    return AfterLastBar(lines.Item(first));
}

std::size_t Md5Index::MemoryBytes() const
{
    return textWindows_.MemoryBytes() + lineWindows_.MemoryBytes() + blockStarts_.capacity() * 4;
}

// ---- ShaIndex ----

namespace {

constexpr std::size_t kSha1Length = 40;
constexpr std::size_t kSha256Length = 64;

// Compares `length` hex digits, case folded.
inline int CompareDigits(const char* a, const char* b, std::size_t length)
{
    for (std::size_t k = 0; k < length; ++k) {
        const int d = HexValue(a[k]) - HexValue(b[k]);
        if (d != 0) return d;
    }
    return 0;
}

// The first 16 digits' value, case folded; the digits are known to be hex.
inline std::uint64_t DigestKey(const char* at)
{
    std::uint64_t key = 0;
    for (int k = 0; k < 16; ++k) key = key << 4 | static_cast<std::uint64_t>(HexValue(at[k]));
    return key;
}

template <class ForEachRun>
void CollectDigests(const Text& bytes, ForEachRun forEachRun, SortedDigests& sha1, SortedDigests& sha256)
{
    std::vector<std::uint32_t> places1, places256;
    forEachRun([&](std::size_t begin, std::size_t end) {
        if (end - begin == kSha1Length) places1.push_back(static_cast<std::uint32_t>(begin));
        else if (end - begin == kSha256Length) places256.push_back(static_cast<std::uint32_t>(begin));
    });
    sha1 = SortedDigests(bytes, kSha1Length, std::move(places1));
    sha256 = SortedDigests(bytes, kSha256Length, std::move(places256));
}

bool IsHexText(const Text& text)
{
    for (char c : text)
        if (HexValue(c) < 0) return false;
    return true;
}

}  // namespace

SortedDigests::SortedDigests(const Text& bytes, std::size_t length, std::vector<std::uint32_t> places)
    : length_(length)
{
    // Sorted by key, so that the sort reads the text only where keys are equal.
    struct Keyed {
        std::uint64_t key;
        std::uint32_t place;
    };
    const char* b = bytes.data();
    std::vector<Keyed> keyed;
    keyed.reserve(places.size());
    for (std::uint32_t at : places) keyed.push_back({DigestKey(b + at), at});
    std::vector<std::uint32_t>().swap(places);
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& x, const Keyed& y) {
        if (x.key != y.key) return x.key < y.key;
        const int d = CompareDigits(b + x.place + 16, b + y.place + 16, length - 16);
        return d != 0 ? d < 0 : x.place < y.place;
    });
    // The first place of each digest only.
    keyed.erase(std::unique(keyed.begin(), keyed.end(),
                            [&](const Keyed& x, const Keyed& y) {
                                return x.key == y.key && CompareDigits(b + x.place, b + y.place, length) == 0;
                            }),
                keyed.end());
    keys_.reserve(keyed.size());
    places_.reserve(keyed.size());
    for (const Keyed& k : keyed) {
        keys_.push_back(k.key);
        places_.push_back(k.place);
    }
}

std::optional<std::uint32_t> SortedDigests::Find(const Text& bytes, const Text& digest) const
{
    if (digest.size() != length_ || !IsHexText(digest)) return std::nullopt;
    const std::uint64_t key = DigestKey(digest.data());
    const char* b = bytes.data();
    for (std::size_t k = std::lower_bound(keys_.begin(), keys_.end(), key) - keys_.begin();
         k < keys_.size() && keys_[k] == key; ++k) {
        const int d = CompareDigits(b + places_[k] + 16, digest.data() + 16, length_ - 16);
        if (d == 0) return places_[k];
        if (d > 0) break;
    }
    return std::nullopt;
}

ShaIndex::ShaIndex(SharedText text, SharedLines lines)
    : text_(text ? std::move(text) : std::make_shared<const Text>()),
      lines_(lines ? std::move(lines) : std::make_shared<const Lines>())
{
    const Text& t = *text_;
    const std::size_t n = t.size() < 0xFFFFFFF0u ? t.size() : 0;  // offsets are 32-bit
    CollectDigests(t, [&](auto onRun) { ForEachHexRun(t, 0, n, onRun); }, sha1_, sha256_);
    // Lines read from the same bytes start at character starts of the text.
    linesShareText_ = lines_->Bytes() == text_;
    if (!linesShareText_) {
        const Text& b = *lines_->Bytes();
        CollectDigests(
            b,
            [&](auto onRun) {
                for (int k = 0; k < lines_->Count(); ++k)
                    ForEachHexRun(b, lines_->Start(k), lines_->Start(k + 1) - 1, onRun);
            },
            lineSha1_, lineSha256_);
    }
}

const SortedDigests* ShaIndex::DigestsFor(const Text& digest, bool inLines) const
{
    if (digest.size() == kSha1Length) return inLines ? &lineSha1_ : &sha1_;
    if (digest.size() == kSha256Length) return inLines ? &lineSha256_ : &sha256_;
    return nullptr;
}

bool ShaIndex::Contains(const Text& digest) const
{
    const SortedDigests* digests = DigestsFor(digest, false);
    return digests && digests->Find(*text_, digest).has_value();
}

std::optional<Text> ShaIndex::ReportNameOf(const Text& digest) const
{
    const Lines& lines = *lines_;
    if (lines.Count() == 0) return std::nullopt;
    const SortedDigests* digests = DigestsFor(digest, !linesShareText_);
    if (!digests) return std::nullopt;
    std::optional<std::uint32_t> at = digests->Find(linesShareText_ ? *text_ : *lines.Bytes(), digest);
    // The first place of a digest past the lines' end: no line holds it.
    if (at && linesShareText_ && *at >= lines.Limit()) at.reset();
    if (!at) return std::nullopt;
    int first = 0, last = lines.Count() - 1;  // the last line starting at or before it
    while (first < last) {
        const int middle = first + (last - first + 1) / 2;
        if (lines.Start(middle) <= *at) first = middle; else last = middle - 1;
    }
    return AfterLastBar(lines.Item(first));
}

// ---- The indexes of the stores ----

namespace {

std::mutex cacheLock;
SignatureIndexes cached;

// Runs `second` on a thread of its own while `first` runs here; one after the
// other when no thread can be had. A failure of either is thrown once both ended.
template <class First, class Second>
void RunBeside(First first, Second second)
{
    std::exception_ptr secondFailure;
    const auto guarded = [&] {
        try {
            second();
        } catch (...) {
            secondFailure = std::current_exception();
        }
    };
    std::thread beside;
    try {
        beside = std::thread(guarded);
    } catch (const std::system_error&) {
        guarded();
    }
    try {
        first();
    } catch (...) {
        if (beside.joinable()) beside.join();
        throw;
    }
    if (beside.joinable()) beside.join();
    if (secondFailure) std::rethrow_exception(secondFailure);
}

}  // namespace

void SetIndexedDatabases(Stores& stores, SharedText md5Text, SharedText sizeText, SharedText shaText)
{
    if (!shaText) shaText = std::make_shared<const Text>();
    // The MD5 text's lines and the size index on a second core, beside the MD5
    // index; the SHA database, usually small or absent, after the size index.
    SharedLines lines, shaLines;
    std::shared_ptr<Md5Index> md5;
    std::shared_ptr<const SizeIndex> sizes;
    std::shared_ptr<const ShaIndex> sha;
    RunBeside([&] { md5 = std::make_shared<Md5Index>(md5Text); },
              [&] {
                  lines = Lines::Of(md5Text);
                  sizes = std::make_shared<const SizeIndex>(sizeText);
                  shaLines = Lines::Of(shaText);
                  sha = std::make_shared<const ShaIndex>(shaText, shaLines);
              });
    md5->AttachLines(lines);  // the text's own: nothing more to build
    stores.md5DatabaseText.SetShared(md5Text);
    stores.sizeDatabaseText.SetShared(sizeText);
    stores.md5Lines.SetLines(lines);
    stores.shaDatabaseText.SetShared(shaText);
    stores.shaLines.SetLines(shaLines);
    std::lock_guard<std::mutex> hold(cacheLock);
    cached = {sizes, md5, sha};
}

SignatureIndexes BuildIndexes(SharedText md5Text, SharedText sizeText)
{
    SignatureIndexes indexes;
    RunBeside([&] { indexes.md5 = std::make_shared<const Md5Index>(md5Text); },
              [&] { indexes.sizes = std::make_shared<const SizeIndex>(sizeText); });
    indexes.sha = std::make_shared<const ShaIndex>();
    return indexes;
}

SignatureIndexes IndexesOf(const Stores& stores)
{
    const SharedText sizeText = stores.sizeDatabaseText.Snapshot();
    const SharedText md5Text = stores.md5DatabaseText.Snapshot();
    const SharedLines md5Lines = stores.md5Lines.Snapshot();
    const SharedText shaText = stores.shaDatabaseText.Snapshot();
    const SharedLines shaLines = stores.shaLines.Snapshot();
    SignatureIndexes indexes;
    {
        std::lock_guard<std::mutex> hold(cacheLock);
        // A database that changed lets go of the old index, and with it the old text.
        if (cached.sizes && cached.sizes->Source() != sizeText) cached.sizes.reset();
        if (cached.md5 && (cached.md5->Source() != md5Text || cached.md5->SourceLines() != md5Lines))
            cached.md5.reset();
        if (cached.sha && (cached.sha->Source() != shaText || cached.sha->SourceLines() != shaLines))
            cached.sha.reset();
        indexes = cached;
    }
    // Both new: the size index is built beside the MD5 index, on a second core.
    if (!indexes.sizes && !indexes.md5) {
        RunBeside([&] { indexes.md5 = std::make_shared<const Md5Index>(md5Text, md5Lines); },
                  [&] { indexes.sizes = std::make_shared<const SizeIndex>(sizeText); });
    }
    if (!indexes.md5) indexes.md5 = std::make_shared<const Md5Index>(md5Text, md5Lines);
    if (!indexes.sizes) indexes.sizes = std::make_shared<const SizeIndex>(sizeText);
    if (!indexes.sha) indexes.sha = std::make_shared<const ShaIndex>(shaText, shaLines);
    std::lock_guard<std::mutex> hold(cacheLock);
    cached = indexes;
    return indexes;
}
