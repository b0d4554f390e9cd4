#include "scan/size_index.h"

#include "scan/index_text.h"

using namespace index_text;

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
