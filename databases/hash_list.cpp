/*
 * Helpers for merging lists of file hashes into the databases. EncodingSniffer tells whether a
 * list's bytes read as UTF-8 or as code page 936, and SafeNote turns a name into a note that fits
 * on a database line. HashMerger decides, entry by entry, whether a size, MD5 or SHA digest is new
 * both to the existing indexes and to the entries it has already taken, and it keeps counts as it
 * goes. HashAdditionsFor runs the merger over a list and builds the texts to add. MergeHashEntries
 * indexes the parts of the databases that the scan reads and inserts those texts at their addition
 * place.
 */
#include "databases/hash_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "databases/database_text.h"
#include "databases/list_reader.h"

namespace {

using View = std::string_view;

// Bytes a note cannot hold: they end its database line, cut the database short
// where it is read (NUL, Ctrl-Z) or cannot be in a report file name.
bool UnsafeByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' ||
           c == '"' || c == '<' || c == '>' || c == '|';
}

const std::size_t kNoteCharacters = 100;

}  // namespace

// State is kept across calls, so the bytes may be fed in pieces. Once the bytes are known not to
// be valid UTF-8, feeding goes on only until three bytes have been seen, which the byte-order-mark
// check needs.
void EncodingSniffer::Feed(View bytes)
{
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (seen_ < 3) mark_ = mark_ && c == static_cast<unsigned char>("\xEF\xBB\xBF"[seen_]);
        ++seen_;
        if (!valid_) {
            if (seen_ >= 3) return;
            continue;
        }
        // Only the first continuation byte has a narrowed range; after it the range goes back to
        // 0x80..0xBF.
        if (pending_ > 0) {
            if (c < low_ || c > high_) {
                valid_ = false;
                continue;
            }
            --pending_;
            low_ = 0x80;
            high_ = 0xBF;
            continue;
        }
        if (c < 0x80) continue;
        multiByte_ = true;
        // The first continuation byte's range rules out overlong forms, surrogates
        // and code points above U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) pending_ = 1;
        else if (c >= 0xE0 && c <= 0xEF) pending_ = 2;
        else if (c >= 0xF0 && c <= 0xF4) pending_ = 3;
        else valid_ = false;
        // For example, after 0xE0 the next byte must be 0xA0..0xBF, so E0 80 80 is rejected.
        if (c == 0xE0) low_ = 0xA0;
        if (c == 0xED) high_ = 0x9F;
        if (c == 0xF0) low_ = 0x90;
        if (c == 0xF4) high_ = 0x8F;
    }
}

ListEncoding EncodingSniffer::Result() const
{
    // A byte-order mark wins even over bytes that do not decode.
    if (mark_ && seen_ >= 3) return ListEncoding::Utf8;
    // Pure ASCII, or a sequence cut off at the end, counts as code page 936.
    return valid_ && pending_ == 0 && multiByte_ ? ListEncoding::Utf8 : ListEncoding::CodePage936;
}

Text SafeNote(View name)
{
    Text note;
    note.reserve(std::min<std::size_t>(name.size(), 2 * kNoteCharacters));
    std::size_t characters = 0;
    // Counts characters, not bytes: a kept double-byte pair is one of the 100.
    for (std::size_t i = 0; i < name.size() && characters < kNoteCharacters; ++characters) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            note += UnsafeByte(c) ? '_' : static_cast<char>(c);
            ++i;
            continue;
        }
        // The scan takes this byte and the next as one character: kept when the
        // next is a second byte that ends nothing; otherwise the lead byte alone
        // becomes "_" and the next stands as a character of its own.
        const unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        // A '|' as second byte would split the "digest|note" line.
        if (c >= 0x81 && c <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F && next != '|') {
            note.append(name.data() + i, 2);
            i += 2;
        } else {
            note += '_';
            ++i;
        }
    }
    // An empty name still gives a one-character note.
    if (note.empty()) note = "_";
    return note;
}

bool HashMerger::KeySet::Insert(std::uint64_t high, std::uint64_t low)
{
    // An all-zero slot marks an empty slot, so the key (0,0) is tracked by a flag instead;
    // exchange makes only its first insert report true.
    if (high == 0 && low == 0) return !std::exchange(zero_, true);
    // Keeps the table at most two thirds full, in powers of two starting at 64: with 64 slots and
    // 42 keys, (43)*3 = 129 > 128, so the table grows to 128 and every key is inserted again.
    if ((count_ + 1) * 3 > slots_.size() * 2) {  // at most two thirds full
        std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        count_ = 0;
        for (const Slot& slot : old)
            if (slot.high != 0 || slot.low != 0) Insert(slot.high, slot.low);
    }
    const std::size_t mask = slots_.size() - 1;
    std::uint64_t mixed = (high * 0x9E3779B97F4A7C15ULL) ^ (low * 0xC2B2AE3D27D4EB4FULL);
    mixed ^= mixed >> 29;
    // Linear probing; the load limit guarantees an empty slot, so the loop ends.
    for (std::size_t at = static_cast<std::size_t>(mixed) & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.high == 0 && slot.low == 0) {
            slot = {high, low};
            ++count_;
            return true;
        }
        if (slot.high == high && slot.low == low) return false;
    }
}

namespace {

// The first 32 hex digits of a lowercase digest as two numbers.
void DigestKey(const Text& digest, std::uint64_t& high, std::uint64_t& low)
{
    high = low = 0;
    // Only the first 128 bits are kept, 16 hex digits to each half.
    for (std::size_t k = 0; k < digest.size() && k < 32; ++k) {
        const char c = digest[k];
        std::uint64_t& half = k < 16 ? high : low;
        half = half * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
}

}  // namespace

void HashMerger::TakeSize(const Text& size, Decision& decision)
{
    if (size.empty()) {
        // Every size must pass for such an entry's file to be read at all.
        if (!sizes_.PassesEverySize() && !counts_.everySizeAdded) decision.addEverySize = counts_.everySizeAdded = true;
        return;
    }
    // A size text is at most 11 bytes.
    std::uint64_t sizeKey = 0;
    // Each byte becomes one hex digit, '-' as 10, so 11 bytes take 44 bits; the text's length,
    // used as the low half, keeps "05" and "5" apart, since both give 5.
    for (char c : size) sizeKey = sizeKey * 16 + static_cast<std::uint64_t>(c == '-' ? 10 : c - '0');
    if (!sizes_.Contains(size) && sizesAdded_.Insert(sizeKey, size.size())) {
        decision.addSize = true;
        ++counts_.sizesAdded;
    }
}

HashMerger::Decision HashMerger::Take(const HashEntry& entry)
{
    Decision decision;
    // The size is decided whether or not the MD5 turns out to be a duplicate.
    TakeSize(entry.size, decision);
    std::uint64_t high, low;
    DigestKey(entry.md5, high, low);
    // Skipped when the database already has the digest in any case, or when an earlier entry in
    // this list had it.
    if (md5s_.ContainsAnyCase(entry.md5) || !digests_.Insert(high, low)) {
        ++counts_.skipped;
        return decision;
    }
    decision.addMd5 = true;
    ++counts_.added;
    return decision;
}

HashMerger::Decision HashMerger::TakeSha(const Text& digest, const Text& size)
{
    Decision decision;
    TakeSize(size, decision);
    std::uint64_t high, low;
    DigestKey(digest, high, low);
    // 40 hex digits are SHA-1, anything else is taken as SHA-256; each kind has its own set of
    // seen keys.
    KeySet& seen = digest.size() == 40 ? sha1s_ : sha256s_;
    // With no SHA index, only repeats within the list are skipped.
    if ((shas_ && shas_->Contains(digest)) || !seen.Insert(high, low)) {
        ++counts_.skipped;
        return decision;
    }
    decision.addSha = true;
    ++counts_.added;
    ++counts_.shaAdded;
    return decision;
}

HashAdditions HashAdditionsFor(const std::vector<HashEntry>& entries, const SizeIndex& sizes,
                               const Md5Index& md5s)
{
    HashMerger merger(sizes, md5s);
    HashAdditions additions;
    for (const HashEntry& entry : entries) {
        const HashMerger::Decision decision = merger.Take(entry);
        if (decision.addSize) additions.sizeText += "#" + entry.size;
        if (decision.addEverySize) additions.sizeText += "#*";
        // Each MD5 entry is a "digest|note" line followed by an empty line.
        if (decision.addMd5) additions.md5Text += entry.md5 + "|" + entry.note + "\r\n\r\n";
    }
    additions.counts = merger.Counts();
    return additions;
}

MergeCounts MergeHashEntries(const std::vector<HashEntry>& entries, Text& sizeDatabase,
                             Text& md5Database)
{
    // The indexes see only the read parts, so bytes after the NUL or end marker are neither
    // matched nor changed.
    const SharedText sizeText = std::make_shared<const Text>(ReadPart(sizeDatabase, DatabaseReading::WholeText));
    const SharedText md5Text = std::make_shared<const Text>(ReadPart(md5Database, DatabaseReading::Lines));
    const HashAdditions additions = HashAdditionsFor(entries, SizeIndex(sizeText), Md5Index(md5Text, nullptr));
    // The size additions continue the '#' text without line ends; the MD5 additions are whole
    // lines, so a line end goes first when the last old line lacks one.
    sizeDatabase = WithAddition(sizeDatabase, DatabaseReading::WholeText, additions.sizeText, false);
    md5Database = WithAddition(md5Database, DatabaseReading::Lines, additions.md5Text, true);
    return additions.counts;
}
