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

HexWindows::Key KeyAt(const Text& bytes, std::uint32_t at)
{
    HexWindows::Key key;
    KeyAt(bytes.data() + at, key);
    return key;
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
    std::uint32_t codes = 1;  // 11^n
    for (int n = 1; n < kShortest; ++n) {
        codes *= 11;
        bits_[n].assign((codes + 63) / 64, 0);
    }
    constexpr std::uint32_t kTop = 11u * 11 * 11 * 11 * 11 * 11;  // 11^6, the first byte's weight
    std::size_t windows = 0;
    ForEachDigitRun(t, [&](std::size_t begin, std::size_t end) {
        if (end - begin >= kShortest) windows += end - begin - (kShortest - 1);
        // The 7 bytes from each start with 7 to go; the rest of the run from the others.
        std::uint32_t code = 0;
        std::size_t i = begin;
        for (; i < end && i < begin + kShortest - 1; ++i) code = code * 11 + (DigitCode(t[i]) - 1);
        for (std::size_t from = begin; from < end; ++from) {
            const std::size_t left = end - from;
            if (left >= kShortest - 1) {
                SetBit(bits_[kShortest - 1], code);
                if (i < end) {
                    code = (code - (DigitCode(t[from]) - 1) * kTop) * 11 + (DigitCode(t[i]) - 1);
                    ++i;
                }
            } else {
                std::uint32_t rest = 0;
                for (std::size_t k = from; k < end; ++k) rest = rest * 11 + (DigitCode(t[k]) - 1);
                SetBit(bits_[left], rest);
            }
        }
    });
    // Every shorter text begins a longer one or ends a run.
    for (int n = kShortest - 1; n > 1; --n) {
        const std::vector<std::uint64_t>& longer = bits_[n];
        for (std::size_t w = 0; w < longer.size(); ++w) {
            for (std::uint64_t word = longer[w]; word != 0; word &= word - 1) {
                const std::uint32_t code = static_cast<std::uint32_t>(w * 64 + std::countr_zero(word));
                SetBit(bits_[n - 1], code / 11);
            }
        }
    }

    windows_.reserve(windows);
    ForEachDigitRun(t, [&](std::size_t begin, std::size_t end) {
        if (end - begin < kShortest) return;
        // Backwards, so that each window is the next one shifted by one byte.
        std::uint64_t window = 0;
        for (std::size_t i = end; i-- > begin;) {
            window = (static_cast<std::uint64_t>(DigitCode(t[i])) << 60) | (window >> 4);
            if (end - i >= kShortest) windows_.push_back(window);
        }
    });
    std::sort(windows_.begin(), windows_.end());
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

    if (n < static_cast<std::size_t>(kShortest)) {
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

HexWindows::HexWindows(std::vector<std::uint32_t> places, const Text& bytes)
{
    const std::size_t count = places.size();
    // About four windows a bucket, one bucket at least.
    bucketBits_ = 1;
    while (bucketBits_ < 22 && (std::size_t(1) << (bucketBits_ + 2)) < count) ++bucketBits_;
    const std::uint32_t buckets = 1u << bucketBits_;

    // The bucket of an offset from the few digits that decide it.
    const int digits = (bucketBits_ + 3) / 4;
    const auto bucketAt = [&](std::uint32_t at) {
        std::uint32_t top = 0;
        for (int k = 0; k < digits; ++k) top = (top << 4) | static_cast<std::uint32_t>(HexValue(bytes[at + k]));
        return top >> (4 * digits - bucketBits_);
    };
    bucketStarts_.assign(buckets + 1, 0);
    for (std::uint32_t at : places) ++bucketStarts_[bucketAt(at) + 1];
    for (std::uint32_t b = 0; b < buckets; ++b) bucketStarts_[b + 1] += bucketStarts_[b];
    {
        std::vector<std::uint32_t> next(bucketStarts_.begin(), bucketStarts_.end() - 1);
        places_.resize(count);
        for (std::uint32_t at : places) places_[next[bucketAt(at)]++] = at;
    }
    places = {};

    // Within a bucket by value, then by offset.
    std::vector<std::pair<Key, std::uint32_t>> bucket;
    for (std::uint32_t b = 0; b < buckets; ++b) {
        const std::uint32_t from = bucketStarts_[b], to = bucketStarts_[b + 1];
        if (to - from < 2) continue;
        bucket.clear();
        for (std::uint32_t k = from; k < to; ++k) bucket.emplace_back(KeyAt(bytes, places_[k]), places_[k]);
        std::sort(bucket.begin(), bucket.end(), [](const auto& a, const auto& b) {
            return Before(a.first, b.first) || (a.first == b.first && a.second < b.second);
        });
        for (std::uint32_t k = from; k < to; ++k) places_[k] = bucket[k - from].second;
    }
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
    auto it = std::lower_bound(places_.begin() + bucketStarts_[bucket],
                               places_.begin() + bucketStarts_[bucket + 1], key,
                               [&](std::uint32_t at, const Key& k) { return Before(KeyAt(bytes, at), k); });
    const auto end = places_.begin() + bucketStarts_[bucket + 1];
    for (; it != end && KeyAt(bytes, *it) == key; ++it)
        if (visit(*it)) return *it;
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
    std::vector<std::uint32_t> places;
    places.reserve(n / 40 + 1);
    blockStarts_.reserve(n / kBlock + 1);
    std::size_t i = 0, run = 0, nextBlock = 0;
    while (i < n) {
        while (nextBlock <= i) {
            blockStarts_.push_back(static_cast<std::uint32_t>(i));
            nextBlock += kBlock;
        }
        const char c = t[i];
        if (HexValue(c) >= 0) {
            if (++run >= kMd5Length) places.push_back(static_cast<std::uint32_t>(i + 1 - kMd5Length));
            ++i;
            continue;
        }
        run = 0;
        i += Step(static_cast<Byte>(c));
    }
    textWindows_ = HexWindows(std::move(places), t);

    // Lines read from the same bytes start at character starts of the text:
    // their matches are the text's own, up to where the lines end.
    linesShareText_ = lines_->Bytes() == text_;
    if (!linesShareText_) {
        const Text& b = *lines_->Bytes();
        std::vector<std::uint32_t> linePlaces;
        for (int k = 0; k < lines_->Count(); ++k) {
            const std::size_t stop = lines_->Start(k + 1) - 1;
            std::size_t j = lines_->Start(k), lineRun = 0;
            while (j < stop) {
                if (HexValue(b[j]) >= 0) {
                    if (++lineRun >= kMd5Length)
                        linePlaces.push_back(static_cast<std::uint32_t>(j + 1 - kMd5Length));
                    ++j;
                    continue;
                }
                lineRun = 0;
                j += Step(static_cast<Byte>(b[j]));
            }
        }
        lineWindows_ = HexWindows(std::move(linePlaces), b);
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
