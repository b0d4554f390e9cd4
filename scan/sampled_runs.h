// Where a text stands inside the long runs of one alphabet (hex digits, size
// digits), from a sample of the runs' positions instead of every one of them.
//
// Invariants:
// - A run is a maximal stretch of consecutive character starts whose bytes are
//   of the alphabet; every byte of a run is a one-byte character, so every
//   position inside it is a character start.
// - Samples are the positions q = begin + k * spacing of each run of at least
//   shortestRun bytes with at least minRight alphabet bytes from q on, where
//   minRight = shortestSought - spacing + 1. A text of shortestSought to longest
//   symbols standing at p in such a run then has exactly one sample q in
//   [p, p + spacing), and stands d = q - p symbols before it.
// - Two samples whose contexts (the spacing - 1 bytes before q when q is not
//   its run's start, and up to `longest` bytes of the run from q) are equal
//   byte for byte answer every lookup alike: only the first is kept, so a
//   periodic run keeps at most one sample per phase and no key repeats
//   without bound.
// - Samples are sorted by the symbols from q (12 at most) and, when kept, by
//   the symbols before q read backwards (spacing - 1 at most); each probe of a
//   lookup searches the side that holds more of the sought symbols.
// Memory: 4 bytes a kept sample on each side, a bucket table, and while
// building the sort of one bucket at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"

class SampledRuns {
public:
    struct Shape {
        const unsigned char* codes = nullptr;  // 256 entries: 1-31 a symbol (folded alike), 0 none
        std::size_t spacing = 16;
        std::size_t shortestRun = 40;    // shorter runs are not sampled
        std::size_t shortestSought = 32;
        std::size_t longest = 32;        // the longest text looked up
        bool withLeft = false;           // also sorted by the symbols before each sample
    };

    SampledRuns() = default;

    // forEachRun(onRun) calls onRun(begin, end) for every run, in text order.
    template <class ForEachRun>
    SampledRuns(const Text& bytes, const Shape& shape, ForEachRun forEachRun) : shape_(shape)
    {
        const auto forEachCandidate = [&](auto onSample) {
            forEachRun([&](std::size_t begin, std::size_t end) {
                if (end - begin < shape_.shortestRun) return;
                for (std::size_t q = begin; q + MinRight() <= end; q += shape_.spacing)
                    onSample(static_cast<std::uint32_t>(q), begin, end);
            });
        };
        // Which candidates are kept, decided once in text order.
        std::size_t candidates = 0;
        forEachCandidate([&](std::uint32_t, std::size_t, std::size_t) { ++candidates; });
        if (candidates == 0) return;
        std::vector<std::uint64_t> kept(candidates / 64 + 1, 0);
        {
            Merger merger(*this, bytes, candidates);
            std::size_t k = 0;
            forEachCandidate([&](std::uint32_t q, std::size_t begin, std::size_t end) {
                if (merger.IsNew(q, begin, end)) kept[k >> 6] |= std::uint64_t(1) << (k & 63);
                ++k;
            });
        }
        const auto forEachSample = [&](auto onSample) {
            std::size_t k = 0;
            forEachCandidate([&](std::uint32_t q, std::size_t, std::size_t) {
                if ((kept[k >> 6] >> (k & 63)) & 1) onSample(q);
                ++k;
            });
        };
        right_.Build(bytes, forEachSample, [&](std::uint32_t q) { return RightKey(bytes, q); });
        if (shape_.withLeft)
            left_.Build(bytes, forEachSample, [&](std::uint32_t q) { return LeftKey(bytes, q); });
    }

    // The smallest place p where `sought` (every byte of the alphabet, of
    // shortestSought to longest bytes) stands folded in a sampled run and
    // accept(p) holds; nothing when there is none.
    template <class Accept>
    std::optional<std::uint32_t> First(const Text& bytes, std::string_view sought, Accept accept) const
    {
        std::optional<std::uint32_t> best;
        if (right_.places.empty()) return best;
        const std::size_t length = sought.size();
        for (std::size_t d = 0; d < shape_.spacing && d + MinRight() <= length; ++d) {
            const std::size_t after = length - d;
            const auto check = [&](std::uint32_t q) {
                if (q < d) return;
                const std::uint32_t p = q - static_cast<std::uint32_t>(d);
                if (best && p >= *best) return;
                if (d > 0 && !Inside(bytes, q)) return;
                if (Matches(bytes, p, sought) && accept(p)) best = p;
            };
            if (!shape_.withLeft || after >= d) {
                std::uint64_t key = 0;
                const std::size_t n = std::min(after, kKeySymbols);
                for (std::size_t k = 0; k < n; ++k) key |= Symbol(sought[d + k]) << Shift(k);
                right_.ForEachWithPrefix(key, n, [&](std::uint32_t q) { return RightKey(bytes, q); }, check);
            } else {
                std::uint64_t key = 0;
                for (std::size_t k = 0; k < d; ++k) key |= Symbol(sought[d - 1 - k]) << Shift(k);
                left_.ForEachWithPrefix(key, d, [&](std::uint32_t q) { return LeftKey(bytes, q); }, check);
            }
        }
        return best;
    }

    std::size_t MemoryBytes() const { return right_.MemoryBytes() + left_.MemoryBytes(); }

private:
    static constexpr std::size_t kKeySymbols = 12;  // 5 bits each, from the top of a 64-bit key

    static constexpr int Shift(std::size_t k) { return static_cast<int>(59 - 5 * k); }
    std::uint64_t Symbol(char c) const { return shape_.codes[static_cast<unsigned char>(c)]; }
    std::size_t MinRight() const { return shape_.shortestSought - shape_.spacing + 1; }

    // Whether the spacing bytes before sample q belong to its run: q is not the
    // run's start. (At a run's start the byte before is no symbol, or the
    // second byte of a character whose first byte is no symbol.)
    bool Inside(const Text& bytes, std::uint32_t q) const
    {
        return q >= 2 && Symbol(bytes[q - 1]) != 0 && Symbol(bytes[q - 2]) != 0;
    }

    bool Matches(const Text& bytes, std::uint32_t p, std::string_view sought) const
    {
        if (p + sought.size() > bytes.size()) return false;
        for (std::size_t k = 0; k < sought.size(); ++k)
            if (Symbol(bytes[p + k]) != Symbol(sought[k])) return false;
        return true;
    }

    std::uint64_t RightKey(const Text& bytes, std::uint32_t q) const
    {
        std::uint64_t key = 0;
        const std::size_t n = std::min(kKeySymbols, bytes.size() - q);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t s = Symbol(bytes[q + k]);
            if (s == 0) break;
            key |= s << Shift(k);
        }
        return key;
    }

    std::uint64_t LeftKey(const Text& bytes, std::uint32_t q) const
    {
        std::uint64_t key = 0;
        if (!Inside(bytes, q)) return key;
        for (std::size_t k = 0; k + 1 < shape_.spacing; ++k) key |= Symbol(bytes[q - 1 - k]) << Shift(k);
        return key;
    }

    // The bytes a lookup may compare around sample q.
    std::pair<std::size_t, std::size_t> Context(const Text& bytes, std::uint32_t q) const
    {
        const std::size_t from = Inside(bytes, q) ? q - (shape_.spacing - 1) : q;
        std::size_t to = q;
        while (to < bytes.size() && to - q < shape_.longest && Symbol(bytes[to]) != 0) ++to;
        return {from, to};
    }

    // The first sample of every context seen, in a table of bounded size: once
    // full, later contexts are kept without being remembered.
    class Merger {
    public:
        Merger(const SampledRuns& owner, const Text& bytes, std::size_t candidates)
            : owner_(owner), bytes_(bytes)
        {
            std::size_t size = 64;
            while (size < candidates / 4 && size < (std::size_t(1) << 21)) size *= 2;  // 16 MB at most
            slots_.assign(size, 0);
            limit_ = size / 2;
        }
        // Sample q of the run [begin, end).
        bool IsNew(std::uint32_t q, std::size_t begin, std::size_t end)
        {
            const std::size_t from = q == begin ? q : q - (owner_.shape_.spacing - 1);
            const std::size_t to = std::min(end, q + owner_.shape_.longest);
            std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ ((to - q) << 8) ^ (q - from);
            std::size_t i = from;
            for (; i + 8 <= to; i += 8) {
                std::uint64_t word;
                std::memcpy(&word, bytes_.data() + i, 8);
                hash = (hash ^ word) * 0x9FB21C651E98DF25ULL;
                hash ^= hash >> 32;
            }
            for (; i < to; ++i) hash = (hash ^ static_cast<unsigned char>(bytes_[i])) * 0x100000001B3ULL;
            hash ^= hash >> 29;
            const std::uint32_t check = static_cast<std::uint32_t>(hash >> 32) | 1;
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
                const std::uint64_t entry = slots_[slot];
                if (entry == 0) {
                    if (used_ < limit_) {
                        slots_[slot] = (static_cast<std::uint64_t>(check) << 32) | q;
                        ++used_;
                    }
                    return true;
                }
                if (static_cast<std::uint32_t>(entry >> 32) != check) continue;
                const std::uint32_t other = static_cast<std::uint32_t>(entry);
                const auto [otherFrom, otherTo] = owner_.Context(bytes_, other);
                if (other - otherFrom == q - from && otherTo - other == to - q &&
                    std::memcmp(bytes_.data() + otherFrom, bytes_.data() + from, to - from) == 0)
                    return false;
            }
        }

    private:
        const SampledRuns& owner_;
        const Text& bytes_;
        std::vector<std::uint64_t> slots_;  // a check of the hash above a sample; 0 empty
        std::size_t used_ = 0, limit_ = 0;
    };

    // Samples sorted by one key, in buckets of its top bits.
    struct Side {
        int bucketBits = 1;  // of the key's top, up to three symbols: about 8 samples a bucket
        std::vector<std::uint32_t> places;
        std::vector<std::uint32_t> bucketStarts;  // one more than the buckets

        template <class ForEachSample, class KeyOf>
        void Build(const Text&, ForEachSample forEachSample, KeyOf keyOf)
        {
            std::size_t count = 0;
            forEachSample([&](std::uint32_t) { ++count; });
            while (bucketBits < 15 && (std::size_t(8) << bucketBits) < count) ++bucketBits;
            bucketStarts.assign((std::size_t(1) << bucketBits) + 1, 0);
            forEachSample([&](std::uint32_t q) { ++bucketStarts[(keyOf(q) >> (64 - bucketBits)) + 1]; });
            for (std::size_t b = 1; b < bucketStarts.size(); ++b) bucketStarts[b] += bucketStarts[b - 1];
            places.resize(count);
            std::vector<std::uint32_t> next(bucketStarts.begin(), bucketStarts.end() - 1);
            forEachSample([&](std::uint32_t q) { places[next[keyOf(q) >> (64 - bucketBits)]++] = q; });
            // Each bucket by its keys, a place apart from the next by its offset.
            std::vector<std::pair<std::uint64_t, std::uint32_t>> sorting;
            for (std::size_t b = 0; b + 1 < bucketStarts.size(); ++b) {
                const std::uint32_t from = bucketStarts[b], to = bucketStarts[b + 1];
                if (to - from < 2) continue;
                sorting.clear();
                for (std::uint32_t k = from; k < to; ++k) sorting.emplace_back(keyOf(places[k]), places[k]);
                std::sort(sorting.begin(), sorting.end());
                for (std::uint32_t k = from; k < to; ++k) places[k] = sorting[k - from].second;
            }
        }

        // Calls visit(q) for every sample whose key begins with the top
        // `symbols` symbols of `key`.
        template <class KeyOf, class Visit>
        void ForEachWithPrefix(std::uint64_t key, std::size_t symbols, KeyOf keyOf, Visit visit) const
        {
            if (places.empty()) return;
            const std::uint64_t low = key;
            const std::uint64_t high =
                symbols >= kKeySymbols ? key | 0xF : key | ((std::uint64_t(1) << Shift(symbols - 1)) - 1);
            std::uint32_t first = bucketStarts[low >> (64 - bucketBits)];
            const std::uint32_t last = bucketStarts[(high >> (64 - bucketBits)) + 1];
            std::uint32_t count = last - first;
            while (count > 0) {  // the first key not below `low`
                const std::uint32_t half = count / 2;
                if (keyOf(places[first + half]) < low) {
                    first += half + 1;
                    count -= half + 1;
                } else {
                    count = half;
                }
            }
            for (std::uint32_t k = first; k < last && keyOf(places[k]) <= high; ++k) visit(places[k]);
        }

        std::size_t MemoryBytes() const { return places.capacity() * 4 + bucketStarts.capacity() * 4; }
    };

    Shape shape_;
    Side right_, left_;
};
