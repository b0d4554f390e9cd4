/*
 * Finds every run of exactly 40 or 64 hex digits in the SHA database and keeps each distinct
 * digest once, at its earliest offset. The digests are sorted by the numeric value of their first
 * 16 digits, then by the remaining digits. ShaIndex builds these tables over its text, and a
 * second pair over the lines' bytes when the lines were not read from that same text. Contains
 * searches the text's tables; ReportNameOf searches the tables of the bytes the lines hold and
 * turns the offset it finds into that line's note.
 */
#include "scan/sha_index.h"

#include <algorithm>

#include "scan/index_text.h"

using namespace index_text;

namespace {

constexpr std::size_t kSha1Length = 40;
constexpr std::size_t kSha256Length = 64;

// Compares `length` hex digits, case folded.
inline int CompareDigits(const char* a, const char* b, std::size_t length)
{
    for (std::size_t k = 0; k < length; ++k) {
        // HexValue folds case, so 'a' and 'A' compare equal; the first digit that differs decides
        // the sign.
        const int d = HexValue(a[k]) - HexValue(b[k]);
        if (d != 0) return d;
    }
    return 0;
}

// The first 16 digits' value, case folded; the digits are known to be hex.
inline std::uint64_t DigestKey(const char* at)
{
    std::uint64_t key = 0;
    // Four bits a digit, most significant first: "00000000000000ff" gives 255, so keys order as
    // their 16 digits do.
    for (int k = 0; k < 16; ++k) key = key << 4 | static_cast<std::uint64_t>(HexValue(at[k]));
    return key;
}

template <class ForEachRun>
void CollectDigests(const Text& bytes, ForEachRun forEachRun, SortedDigests& sha1, SortedDigests& sha256)
{
    std::vector<std::uint32_t> places1, places256;
    forEachRun([&](std::size_t begin, std::size_t end) {
        // Only runs of exactly these lengths count, so a 64-digit run never yields a 40-digit
        // digest.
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
    // Releases the places' storage before sorting, since the keyed copy now holds them.
    std::vector<std::uint32_t>().swap(places);
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& x, const Keyed& y) {
        if (x.key != y.key) return x.key < y.key;
        const int d = CompareDigits(b + x.place + 16, b + y.place + 16, length - 16);
        // Equal digests fall back to place order, so the first of each group of equals is its
        // earliest place, which unique then keeps.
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
    // Within one key the entries ascend by their remaining digits, so a larger one (d > 0) ends
    // the search.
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
    // A text of 0xFFFFFFF0 bytes or more is walked over zero bytes and yields no digests.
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
    // Any length but 40 or 64 gives nullptr, so Contains and ReportNameOf answer no.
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
    // Without lines there is no note to read.
    if (lines.Count() == 0) return std::nullopt;
    const SortedDigests* digests = DigestsFor(digest, !linesShareText_);
    if (!digests) return std::nullopt;
    std::optional<std::uint32_t> at = digests->Find(linesShareText_ ? *text_ : *lines.Bytes(), digest);
    // The first place of a digest past the lines' end: no line holds it.
    if (at && linesShareText_ && *at >= lines.Limit()) at.reset();
    if (!at) return std::nullopt;
    return NoteOfLineAt(lines, *at);
}
