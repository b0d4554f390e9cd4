#pragma once

#include <cstdint>
#include <vector>

#include "core/stores.h"
#include "scan/sampled_runs.h"

// FindText(sizeDatabaseText, sought, 1, true) != -1, for any sought text.
//
// A match of a text of "0"-"9" and "-" begins at a character start and lies in
// a run of such one-byte characters. Texts of up to 7 bytes (8 in a large
// database) are looked up in a bit set per length; longer ones, up to 16 bytes,
// in runs of up to 16 bytes among the 16-byte windows from the starts that have
// that many run bytes after them (sorted where a bucket grows large), in longer
// runs among samples of every 8th position (SampledRuns); any other text is
// searched in the database text itself.
class SizeIndex {
public:
    explicit SizeIndex(SharedText text);
    bool Contains(const Text& sought) const;
    // The size test of the scan: a "*" anywhere in the database lets every size
    // pass; otherwise Contains.
    bool Passes(const Text& size) const { return everySize_ || Contains(size); }
    bool PassesEverySize() const { return everySize_; }
    const SharedText& Source() const { return text_; }
    std::size_t MemoryBytes() const;

private:
    SharedText text_;
    bool everySize_ = false;
    int shortestWindow_ = 8;  // the shortest text looked up among the windows
    std::vector<std::uint64_t> bits_[9];  // bits_[n]: every text of n run bytes, base 11
    // The first 16 bytes from every start with shortestWindow_ run bytes or more,
    // 4 bits a byte, zero-padded; in buckets of their top bits.
    std::vector<std::uint64_t> windows_;
    int bucketBits_ = 1;
    std::vector<std::uint32_t> bucketStarts_;  // by the top bucketBits_ bits; one more than the buckets
    // A bucket of more than kSortedBucket windows is sorted and without repeats.
    static constexpr std::uint32_t kSortedBucket = 16;
    SampledRuns samples_;  // the runs of more than 16 bytes
};
