// Lookups in the signature databases that answer exactly as the plain searches
// of the scan do, built once for each database text and shared by every phase,
// the console and the import. They keep 32-bit offsets into the database's own
// bytes, never copies of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

// Over the MD5 database text and its lines, usually the same bytes.
class Md5Index {
public:
    Md5Index(SharedText text, SharedLines lines);
    // The text alone; its lines follow with AttachLines before the index is used.
    explicit Md5Index(SharedText text);
    void AttachLines(SharedLines lines);

    // FindText(md5DatabaseText, md5, 1, true) != -1: the exact-file match.
    bool ContainsAnyCase(const Text& md5) const;
    // FindText(md5DatabaseText, md5) != -1: the confirmation of the attached-file check.
    bool Contains(const Text& md5) const;
    // The rest, after its last "|", of the text of md5DatabaseText + CR LF up to
    // the end of the line on which md5 first stands; the empty text when absent.
    Text NoteOf(const Text& md5) const;
    // SplitAtLast(line, "|", "右") of the first line of md5Lines holding md5;
    // nothing when no line holds it.
    std::optional<Text> ReportNameOf(const Text& md5, bool ignoreCase = false) const;

    const SharedText& Source() const { return text_; }
    const SharedLines& SourceLines() const { return lines_; }
    std::size_t MemoryBytes() const;

private:
    static constexpr std::uint32_t kBlock = 4096;

    std::optional<std::uint32_t> FirstPlace(const HexWindows& windows, const Text& bytes,
                                            const Text& md5, bool ignoreCase,
                                            std::uint32_t limit) const;
    bool IsMd5(const Text& md5) const;
    std::optional<std::uint32_t> LastBarBefore(std::uint32_t at, std::uint32_t end) const;

    SharedText text_;
    SharedLines lines_ = std::make_shared<const Lines>();
    HexWindows textWindows_;
    bool linesShareText_ = false;
    HexWindows lineWindows_;  // over the lines' bytes when they are not the text's
    std::vector<std::uint32_t> blockStarts_;  // the first character start of every kBlock bytes
};

// Over the SHA database text (lines "digest|note") and its lines. A SHA-1
// (40 hex digits) or SHA-256 (64) digest is there when a run of hex digits of
// exactly its length stands at character starts, so that a SHA-256 entry never
// answers a SHA-1 digest found inside it; case carries no meaning. Every entry
// keeps one 32-bit offset, sorted by its digits with case folded (the first
// place of each digest only), so a lookup takes a bounded number of comparisons.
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

struct SignatureIndexes {
    std::shared_ptr<const SizeIndex> sizes;
    std::shared_ptr<const Md5Index> md5;
    std::shared_ptr<const ShaIndex> sha;  // never null; empty without a SHA database
};

// The indexes of the stores' databases as they are now: built when a database
// text or line list is new, otherwise the ones built before.
SignatureIndexes IndexesOf(const Stores& stores);

// The two indexes of database texts outside the stores, without lines (the
// MD5 index then answers no report name), built side by side.
SignatureIndexes BuildIndexes(SharedText md5Text, SharedText sizeText);

// Puts freshly read database texts into the stores, the MD5 and SHA texts' lines
// with them, and builds their indexes, on two cores where there are two.
void SetIndexedDatabases(Stores& stores, SharedText md5Text, SharedText sizeText,
                         SharedText shaText = nullptr);
