#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/stores.h"

// The digests of one length (runs of exactly that many hex digits), sorted by
// their value with case folded; each digest once, at its first place. A lookup
// compares the first 16 digits as a number and reads the text only for a digest
// whose first 16 digits match: 12 bytes a digest.
class SortedDigests {
public:
    SortedDigests() = default;
    // `places`: where each run of `length` digits begins in `bytes`, in any order.
    SortedDigests(const Text& bytes, std::size_t length, std::vector<std::uint32_t> places);
    bool Empty() const { return places_.empty(); }
    // The first place of `digest` (that many hex digits, either case) in `bytes`.
    std::optional<std::uint32_t> Find(const Text& bytes, const Text& digest) const;
    std::size_t MemoryBytes() const { return keys_.capacity() * 8 + places_.capacity() * 4; }

private:
    std::size_t length_ = 0;
    std::vector<std::uint64_t> keys_;    // the first 16 digits' value, ascending
    std::vector<std::uint32_t> places_;  // the digest's first place, by the same order
};

// Over the SHA database text (lines "digest|note") and its lines. A SHA-1
// (40 hex digits) or SHA-256 (64) digest is there when a run of hex digits of
// exactly its length stands at character starts, so that a SHA-256 entry never
// answers a SHA-1 digest found inside it; case carries no meaning. Each digest
// is kept once, at its first place (SortedDigests).
class ShaIndex {
public:
    ShaIndex() : ShaIndex(nullptr, nullptr) {}
    ShaIndex(SharedText text, SharedLines lines);

    bool HasSha1() const { return !sha1_.Empty(); }
    bool HasSha256() const { return !sha256_.Empty(); }
    bool Empty() const { return !HasSha1() && !HasSha256(); }
    bool Contains(const Text& digest) const;
    // The text after the last "|" of the first line holding digest, case folded;
    // nothing when no line holds it.
    std::optional<Text> ReportNameOf(const Text& digest) const;

    const SharedText& Source() const { return text_; }
    const SharedLines& SourceLines() const { return lines_; }
    std::size_t MemoryBytes() const
    {
        return sha1_.MemoryBytes() + sha256_.MemoryBytes() + lineSha1_.MemoryBytes() + lineSha256_.MemoryBytes();
    }

private:
    const SortedDigests* DigestsFor(const Text& digest, bool inLines) const;

    SharedText text_;
    SharedLines lines_;
    bool linesShareText_ = false;
    SortedDigests sha1_, sha256_;  // places in the text
    SortedDigests lineSha1_, lineSha256_;  // places in the lines' bytes when not the text's
};
