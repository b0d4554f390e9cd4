#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/text.h"
#include "scan/index_text.h"
#include "scan/sampled_runs.h"

// Where a digest of `length` hex digits (either case) stands at consecutive
// character starts. Runs of fewer than length + 8 digits keep every place, in
// buckets by the value of their first 8 digits with case folded, each bucket in
// the order of the offsets (a bucket grown large is sorted by digits instead,
// without repeated places of the same bytes); longer runs keep samples of
// every 16th position (SampledRuns). Memory stays within 2 bytes a text byte
// whatever the runs, and a lookup within a bounded number of comparisons for
// texts that repeat.
class HexWindows {
public:
    HexWindows() = default;
    // forEachRun(onRun) calls onRun(begin, end) for every run of hex digits at
    // consecutive character starts of `bytes`, in text order.
    template <class ForEachRun>
    HexWindows(const Text& bytes, std::size_t length, ForEachRun forEachRun);

    // The smallest place where `digest` (`length` hex digits) stands, case
    // folded, for which accept(place) holds; nothing when there is none.
    template <class Accept>
    std::optional<std::uint32_t> First(const Text& bytes, const Text& digest, Accept accept) const;
    std::size_t MemoryBytes() const;

private:
    static constexpr int kTopBits = 8;
    static constexpr std::uint32_t kSortedBucket = 32;  // larger buckets are sorted

    std::size_t length_ = 32;
    std::vector<std::uint32_t> places_;
    std::vector<std::uint16_t> tags_;          // the low 16 bits of each place's first 8 digits
    std::vector<std::uint32_t> bucketStarts_;  // one more than the buckets
    int bucketBits_ = 0;
    SampledRuns samples_;
};

// ---- The templates, built and asked by the MD5 index ----

namespace hex_windows_detail {

using namespace index_text;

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


}  // namespace hex_windows_detail

template <class ForEachRun>
HexWindows::HexWindows(const Text& bytes, std::size_t length, ForEachRun forEachRun) : length_(length)
{
    using namespace hex_windows_detail;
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
    using namespace hex_windows_detail;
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
