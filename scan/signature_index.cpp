#include "scan/signature_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

namespace {

using Byte = unsigned char;

constexpr std::size_t kMd5Length = 32;
constexpr std::size_t kWindowBytes = 16;  // size bytes in a 64-bit window, 4 bits each
constexpr std::uint32_t kSizeBuckets = 1u << 16;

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

// Sorts in place: first by the top 16 bits, moving each key straight to its
// bucket, then each bucket, small and close together, on its own.
void SortKeys(std::vector<std::uint64_t>& keys)
{
    if (keys.size() < 4096) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    std::vector<std::size_t> starts(kSizeBuckets + 1, 0);
    for (std::uint64_t key : keys) ++starts[(key >> 48) + 1];
    for (std::uint32_t b = 0; b < kSizeBuckets; ++b) starts[b + 1] += starts[b];
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (std::uint32_t b = 0; b < kSizeBuckets; ++b) {
        while (next[b] < starts[b + 1]) {
            std::uint64_t key = keys[next[b]];
            for (std::uint32_t d = static_cast<std::uint32_t>(key >> 48); d != b;
                 d = static_cast<std::uint32_t>(key >> 48))
                std::swap(key, keys[next[d]++]);
            keys[next[b]++] = key;
        }
    }
    for (std::uint32_t b = 0; b < kSizeBuckets; ++b)
        std::sort(keys.begin() + starts[b], keys.begin() + starts[b + 1]);
}

// The first index of sorted `keys` whose top 16 bits are at least b, for every b.
std::vector<std::uint32_t> BucketStarts(const std::vector<std::uint64_t>& keys)
{
    std::vector<std::uint32_t> starts(kSizeBuckets + 1);
    std::size_t k = 0;
    for (std::uint32_t b = 0; b <= kSizeBuckets; ++b) {
        while (k < keys.size() && (keys[k] >> 48) < b) ++k;
        starts[b] = static_cast<std::uint32_t>(k);
    }
    return starts;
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

// 32 hex digits from `at`, folded; false when one is not a hex digit.
bool KeyAt(const char* at, HexWindows::Key& key)
{
    key = {};
    for (std::size_t k = 0; k < kMd5Length; ++k) {
        const int value = HexValue(at[k]);
        if (value < 0) return false;
        std::uint64_t& half = k < kMd5Length / 2 ? key.high : key.low;
        half = (half << 4) | static_cast<std::uint64_t>(value);
    }
    return true;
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

// The key of a window: 32 bytes at `at` that are hex digits.
HexWindows::Key KeyAt(const Text& bytes, std::uint32_t at)
{
    const char* p = bytes.data() + at;
    return {(static_cast<std::uint64_t>(EightDigits(p)) << 32) | EightDigits(p + 8),
            (static_cast<std::uint64_t>(EightDigits(p + 16)) << 32) | EightDigits(p + 24)};
}

bool Before(const HexWindows::Key& a, const HexWindows::Key& b)
{
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}

std::optional<HexWindows::Key> KeyOf(const Text& md5)
{
    HexWindows::Key key;
    if (md5.size() != kMd5Length || !KeyAt(md5.data(), key)) return std::nullopt;
    return key;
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
    // Texts of 8 bytes go into a bit set too when their windows would take more room.
    std::size_t longRuns = 0;
    ForEachDigitRun(t, [&](std::size_t begin, std::size_t end) {
        if (end - begin >= 8) longRuns += end - begin - 7;
    });
    shortestWindow_ = longRuns * 8 > Power11(8) / 8 ? 9 : 8;
    const int longest = shortestWindow_ - 1;  // the longest text found in a bit set
    for (int n = 1; n <= longest; ++n) bits_[n].assign(Power11(n) / 64 + 2, 0);

    const std::uint32_t top = static_cast<std::uint32_t>(Power11(longest - 1));  // the first byte's weight
    std::size_t windows = 0;
    ForEachDigitRun(t, [&](std::size_t begin, std::size_t end) {
        if (end - begin >= static_cast<std::size_t>(shortestWindow_)) windows += end - begin - longest;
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

    windows_.reserve(windows);
    ForEachDigitRun(t, [&](std::size_t begin, std::size_t end) {
        if (end - begin < static_cast<std::size_t>(shortestWindow_)) return;
        // Backwards, so that each window is the next one shifted by one byte.
        std::uint64_t window = 0;
        for (std::size_t i = end; i-- > begin;) {
            window = (static_cast<std::uint64_t>(DigitCode(t[i])) << 60) | (window >> 4);
            if (end - i >= static_cast<std::size_t>(shortestWindow_)) windows_.push_back(window);
        }
    });
    SortKeys(windows_);
    windows_.erase(std::unique(windows_.begin(), windows_.end()), windows_.end());
    // A window that begins another begins the next one in order: that one answers for it.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < windows_.size(); ++k) {
        const std::uint64_t window = windows_[k];
        const bool covered =
            k + 1 < windows_.size() && (windows_[k + 1] & PrefixMask(window)) == window;
        if (!covered) windows_[kept++] = window;
    }
    windows_.resize(kept);
    windows_.shrink_to_fit();
    bucketStarts_ = BucketStarts(windows_);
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
    // The windows that begin with the sought text follow one another from the
    // first window not below it.
    const std::uint32_t bucket = static_cast<std::uint32_t>(key >> 48);
    const auto it = std::lower_bound(windows_.begin() + bucketStarts_[bucket],
                                     windows_.begin() + bucketStarts_[bucket + 1], key);
    return it != windows_.end() && (*it & PrefixMask(key)) == key;
}

std::size_t SizeIndex::MemoryBytes() const
{
    std::size_t bytes = windows_.capacity() * 8 + bucketStarts_.capacity() * 4;
    for (const auto& bits : bits_) bytes += bits.capacity() * 8;
    return bytes;
}

// ---- HexWindows ----

HexWindows::HexWindows(std::vector<std::uint64_t> windows)
{
    // Ordered by the first 8 digits, then by offset: windows of one value keep
    // their offsets' order among those of the same first 8 digits.
    SortKeys(windows);
    const std::size_t count = windows.size();
    bucketBits_ = 1;  // about four windows a bucket
    while (bucketBits_ < 22 && (std::size_t(1) << (bucketBits_ + 2)) < count) ++bucketBits_;
    const std::uint32_t buckets = 1u << bucketBits_;
    bucketStarts_.assign(buckets + 1, 0);
    places_.resize(count);
    std::uint32_t b = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t bucket = static_cast<std::uint32_t>(windows[k] >> (64 - bucketBits_));
        while (b < bucket) bucketStarts_[++b] = static_cast<std::uint32_t>(k);
        places_[k] = static_cast<std::uint32_t>(windows[k]);
    }
    while (b < buckets) bucketStarts_[++b] = static_cast<std::uint32_t>(count);
}

HexWindows::Window HexWindows::WindowAt(const char* bytes, std::uint32_t at)
{
    return (static_cast<std::uint64_t>(EightDigits(bytes + at)) << 32) | at;
}

std::uint32_t HexWindows::BucketOf(const Key& key) const
{
    return static_cast<std::uint32_t>(key.high >> (64 - bucketBits_));
}

template <class Visit>
std::optional<std::uint32_t> HexWindows::Find(const Text& bytes, const Key& key, Visit visit) const
{
    if (places_.empty()) return std::nullopt;
    const std::uint32_t bucket = BucketOf(key);
    const std::uint32_t first8 = static_cast<std::uint32_t>(key.high >> 32);
    const auto end = places_.begin() + bucketStarts_[bucket + 1];
    auto it = std::lower_bound(places_.begin() + bucketStarts_[bucket], end, first8,
                               [&](std::uint32_t at, std::uint32_t v) { return EightDigits(bytes.data() + at) < v; });
    for (; it != end && EightDigits(bytes.data() + *it) == first8; ++it)
        if (KeyAt(bytes, *it) == key && visit(*it)) return *it;
    return std::nullopt;
}

std::size_t HexWindows::MemoryBytes() const
{
    return places_.capacity() * 4 + bucketStarts_.capacity() * 4;
}

// ---- Md5Index ----

Md5Index::Md5Index(SharedText text, SharedLines lines)
    : text_(text ? std::move(text) : std::make_shared<const Text>()),
      lines_(lines ? std::move(lines) : std::make_shared<const Lines>())
{
    const Text& t = *text_;
    const std::size_t n = t.size() < 0xFFFFFFF0u ? t.size() : 0;  // offsets are 32-bit
    std::vector<std::uint64_t> places;
    places.reserve(n / 48 + 1);
    blockStarts_.reserve(n / kBlock + 1);
    std::size_t i = 0, nextBlock = 0;
    while (i < n) {
        while (nextBlock <= i) {  // i is a character start
            blockStarts_.push_back(static_cast<std::uint32_t>(i));
            nextBlock += kBlock;
        }
        if (HexValue(t[i]) < 0) {
            i += Step(static_cast<Byte>(t[i]));
            continue;
        }
        const std::size_t begin = i;
        for (std::size_t got = 8; got == 8 && i + 8 <= n; i += got) got = HexBytesOf8(t.data() + i);
        while (i < n && HexValue(t[i]) >= 0) ++i;
        for (std::size_t at = begin; at + kMd5Length <= i; ++at)
            places.push_back(HexWindows::WindowAt(t.data(), static_cast<std::uint32_t>(at)));
        // Every byte of a run is a character start of its own.
        for (; nextBlock < i; nextBlock += kBlock) blockStarts_.push_back(static_cast<std::uint32_t>(nextBlock));
    }
    textWindows_ = HexWindows(std::move(places));

    // Lines read from the same bytes start at character starts of the text:
    // their matches are the text's own, up to where the lines end.
    linesShareText_ = lines_->Bytes() == text_;
    if (!linesShareText_) {
        const Text& b = *lines_->Bytes();
        std::vector<std::uint64_t> linePlaces;
        for (int k = 0; k < lines_->Count(); ++k) {
            const std::size_t stop = lines_->Start(k + 1) - 1;
            std::size_t j = lines_->Start(k), lineRun = 0;
            while (j < stop) {
                if (HexValue(b[j]) >= 0) {
                    if (++lineRun >= kMd5Length)
                        linePlaces.push_back(HexWindows::WindowAt(b.data(), static_cast<std::uint32_t>(j + 1 - kMd5Length)));
                    ++j;
                    continue;
                }
                lineRun = 0;
                j += Step(static_cast<Byte>(b[j]));
            }
        }
        lineWindows_ = HexWindows(std::move(linePlaces));
    }
}

std::optional<std::uint32_t> Md5Index::FirstPlace(const HexWindows& windows, const Text& bytes,
                                                  const Text& md5, bool ignoreCase,
                                                  std::uint32_t limit) const
{
    const std::optional<HexWindows::Key> key = KeyOf(md5);
    if (!key) return std::nullopt;
    return windows.Find(bytes, *key, [&](std::uint32_t at) {
        return at < limit && (ignoreCase || std::memcmp(bytes.data() + at, md5.data(), kMd5Length) == 0);
    });
}

bool Md5Index::ContainsAnyCase(const Text& md5) const
{
    if (!KeyOf(md5)) return FindText(*text_, md5, 1, true) != -1;
    return FirstPlace(textWindows_, *text_, md5, true, 0xFFFFFFFFu).has_value();
}

bool Md5Index::Contains(const Text& md5) const
{
    if (!KeyOf(md5)) return FindText(*text_, md5) != -1;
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
    if (!KeyOf(md5)) {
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
    if (!KeyOf(md5)) {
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

// ---- The indexes of the stores ----

SignatureIndexes IndexesOf(const Stores& stores)
{
    static std::mutex lock;
    static SignatureIndexes cached;

    const SharedText sizeText = stores.sizeDatabaseText.Snapshot();
    const SharedText md5Text = stores.md5DatabaseText.Snapshot();
    const SharedLines md5Lines = stores.md5Lines.Snapshot();
    SignatureIndexes indexes;
    {
        std::lock_guard<std::mutex> hold(lock);
        // A database that changed lets go of the old index, and with it the old text.
        if (cached.sizes && cached.sizes->Source() != sizeText) cached.sizes.reset();
        if (cached.md5 && (cached.md5->Source() != md5Text || cached.md5->SourceLines() != md5Lines))
            cached.md5.reset();
        indexes = cached;
    }
    if (!indexes.sizes) indexes.sizes = std::make_shared<const SizeIndex>(sizeText);
    if (!indexes.md5) indexes.md5 = std::make_shared<const Md5Index>(md5Text, md5Lines);
    std::lock_guard<std::mutex> hold(lock);
    cached = indexes;
    return indexes;
}
