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

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 32 hexadecimal digits, lowercased, into `digest`; false when `text` is not that.
bool Md5Digest(View text, Text& digest)
{
    if (text.size() != 32) return false;
    digest.assign(text.data(), text.size());
    for (char& c : digest) {
        if (!IsHex(c)) return false;
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c + 32);
    }
    return true;
}

View Trim(View text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == View::npos) return View();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool StartsWith(View text, View prefix) { return text.substr(0, prefix.size()) == prefix; }

// Bytes a note cannot hold: they end its database line, cut the database short
// where it is read (NUL, Ctrl-Z) or cannot be in a report file name.
bool UnsafeByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' ||
           c == '"' || c == '<' || c == '>' || c == '|';
}

const std::size_t kNoteCharacters = 100;

// md5sum and BSD-style lines: a digest and a name, no size.
bool LooksLikeMd5sum(View line)
{
    if (StartsWith(line, "MD5 (")) return true;
    Text digest;
    return line.size() > 33 && Md5Digest(line.substr(0, 32), digest) &&
           (line[32] == ' ' || line[32] == '\t');
}

// The part after the last "\" or "/", stepping by characters of the list's
// encoding: in code page 936 the second byte of a two-byte character may be
// 0x5C; in UTF-8 no byte of a longer character is below 0x80.
View BareName(View path, bool utf8)
{
    size_t at = 0, cut = 0;
    while (at < path.size()) {
        const unsigned char c = static_cast<unsigned char>(path[at]);
        if (c == '\\' || c == '/') cut = at + 1;
        at += !utf8 && c >= 0x81 && c <= 0xFE ? 2 : 1;
    }
    return path.substr(cut < path.size() ? cut : path.size());
}

bool IsDecimal(View text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Lines split at LF, each without it.
template <class OnLine>
void ForEachLine(View content, OnLine onLine)
{
    size_t at = 0;
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        if (end == View::npos) end = content.size();
        if (!onLine(content.substr(at, end - at))) return;
        at = end + 1;
    }
}

const char kNoColumns[] = "hashdeep 文件缺少列名行（%%%% size,md5,...）";

}  // namespace

const char* const kListFormats =
    "MD5:大小:名称（每行一个，如 ClamAV .hdb）、hashdeep 文件（含 size 和 md5 列）、"
    "md5deep -z 输出（大小 MD5 名称）";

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
        if (c == 0xE0) low_ = 0xA0;
        if (c == 0xED) high_ = 0x9F;
        if (c == 0xF0) low_ = 0x90;
        if (c == 0xF4) high_ = 0x8F;
    }
}

ListEncoding EncodingSniffer::Result() const
{
    if (mark_ && seen_ >= 3) return ListEncoding::Utf8;
    return valid_ && pending_ == 0 && multiByte_ ? ListEncoding::Utf8 : ListEncoding::CodePage936;
}

Text SafeNote(View name)
{
    Text note;
    note.reserve(std::min<std::size_t>(name.size(), 2 * kNoteCharacters));
    std::size_t characters = 0;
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
        if (c >= 0x81 && c <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F && next != '|') {
            note.append(name.data() + i, 2);
            i += 2;
        } else {
            note += '_';
            ++i;
        }
    }
    if (note.empty()) note = "_";
    return note;
}

HashListReader::HashListReader(const Text& note, bool hasNote,
                               std::function<void(const HashEntry&)> onEntry)
    : note_(note), hasNote_(hasNote), onEntry_(std::move(onEntry))
{
}

void HashListReader::ReadUtf8(std::function<void(View, Text&)> toCodePage936)
{
    toCodePage936_ = std::move(toCodePage936);
}

void HashListReader::Take(View md5, View size, View name, bool isPath)
{
    if (!Md5Digest(md5, entry_.md5) || !ListSizeText(size, entry_.size)) {
        list_.malformedLines.push_back(number_);
        return;
    }
    if (hasNote_) {
        entry_.note = note_;
    } else {
        if (isPath) name = BareName(name, static_cast<bool>(toCodePage936_));
        if (toCodePage936_) {
            converted_.clear();
            toCodePage936_(name, converted_);
            name = converted_;
        }
        entry_.note = SafeNote(name);
    }
    ++list_.recognised;
    onEntry_(entry_);
}

bool HashListReader::TakeSizeFirst(View line)
{
    // "%10llu  md5  name": a decimal size, blanks, 32 hex digits, blanks, the name.
    const size_t sizeEnd = line.find_first_of(" \t");
    if (sizeEnd == View::npos || !IsDecimal(line.substr(0, sizeEnd))) return false;
    const size_t md5At = line.find_first_not_of(" \t", sizeEnd);
    if (md5At == View::npos || line.size() < md5At + 33) return false;
    const char after = line[md5At + 32];
    if (after != ' ' && after != '\t') return false;
    Take(line.substr(md5At, 32), line.substr(0, sizeEnd), Trim(line.substr(md5At + 33)), true);
    return true;
}

bool HashListReader::Line(View raw)
{
    if (!list_.refusal.empty()) return false;
    ++number_;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    View line = Trim(raw);
    if (number_ == 1 && StartsWith(line, "\xEF\xBB\xBF")) line = line.substr(3);  // UTF-8 mark
    if (hashdeep_) {
        if (line.empty() || StartsWith(line, "##")) return true;
        if (StartsWith(line, "%%%%")) {
            const View rest = Trim(line.substr(4));
            if (columns_.empty() && rest.find(',') != View::npos && rest.find(' ') == View::npos) {
                SplitFields(rest, ',', View::npos, fields_);
                for (View column : fields_) columns_.emplace_back(column);
                for (size_t c = 0; c < columns_.size(); ++c) {
                    if (columns_[c] == "size") sizeColumn_ = static_cast<int>(c);
                    if (columns_[c] == "md5") md5Column_ = static_cast<int>(c);
                    if (columns_[c] == "filename") nameColumn_ = static_cast<int>(c);
                }
                if (sizeColumn_ < 0 || md5Column_ < 0) {
                    list_.refusal = "hashdeep 文件缺少 size 或 md5 列（需要：hashdeep -c md5 或带 md5 的列）";
                    return false;
                }
            }
            return true;
        }
        if (columns_.empty()) {
            list_.refusal = kNoColumns;
            return false;
        }
        // The file name is the last column and may itself hold commas.
        SplitFields(line, ',', columns_.size(), fields_);
        if (fields_.size() != columns_.size()) {
            list_.malformedLines.push_back(number_);
            return true;
        }
        Take(fields_[md5Column_], fields_[sizeColumn_], nameColumn_ >= 0 ? fields_[nameColumn_] : View(), true);
        return true;
    }
    if (line.empty() || line[0] == '#') return true;
    if (!seenData_) {
        seenData_ = true;
        if (StartsWith(line, "%%%% HASHDEEP-1.0")) {
            list_.format = HashList::Format::Hashdeep;
            hashdeep_ = true;
            return true;
        }
        if (LooksLikeMd5sum(line)) {
            list_.refusal =
                "这是没有文件大小的 MD5 列表（md5sum 格式），不能导入：扫描先比较文件大小。"
                "请使用 MD5:大小:名称 或 hashdeep 格式";
            return false;
        }
    }
    if (TakeSizeFirst(line)) return true;
    SplitFields(line, ':', 3, fields_);
    // A "*" size (any size) cannot be tested first, so it is not imported either.
    if (fields_.size() != 3) {
        list_.malformedLines.push_back(number_);
        return true;
    }
    // "size:md5:name" signs a section of an executable, not a whole file.
    if ((IsDecimal(fields_[0]) || fields_[0] == "*") && fields_[0].size() != 32 &&
        Md5Digest(fields_[1], converted_)) {
        list_.refusal = "第 " + std::to_string(number_) +
                        " 行是可执行文件节的特征（节大小:MD5:名称，如 ClamAV .mdb）：它描述可执行文件的一部分，"
                        "不是整个文件，不能导入";
        return false;
    }
    Take(fields_[0], fields_[1], Trim(fields_[2]), false);
    return true;
}

HashList HashListReader::Finish()
{
    if (hashdeep_ && columns_.empty() && list_.refusal.empty()) list_.refusal = kNoColumns;
    return std::move(list_);
}

HashList ReadHashList(std::string_view content, const Text& note, bool hasNote,
                      const std::function<void(const HashEntry&)>& onEntry)
{
    HashListReader reader(note, hasNote, onEntry);
    ForEachLine(content, [&](View line) { return reader.Line(line); });
    return reader.Finish();
}

HashList ParseHashList(const Text& content, const Text& note, bool hasNote)
{
    std::vector<HashEntry> entries;
    HashList list = ReadHashList(content, note, hasNote,
                                 [&](const HashEntry& entry) { entries.push_back(entry); });
    if (list.refusal.empty()) list.entries = std::move(entries);
    return list;
}

bool HashMerger::KeySet::Insert(std::uint64_t high, std::uint64_t low)
{
    if (high == 0 && low == 0) return !std::exchange(zero_, true);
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
    for (char c : size) sizeKey = sizeKey * 16 + static_cast<std::uint64_t>(c == '-' ? 10 : c - '0');
    if (!sizes_.Contains(size) && sizesAdded_.Insert(sizeKey, size.size())) {
        decision.addSize = true;
        ++counts_.sizesAdded;
    }
}

HashMerger::Decision HashMerger::Take(const HashEntry& entry)
{
    Decision decision;
    TakeSize(entry.size, decision);
    std::uint64_t high, low;
    DigestKey(entry.md5, high, low);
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
    KeySet& seen = digest.size() == 40 ? sha1s_ : sha256s_;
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
        if (decision.addMd5) additions.md5Text += entry.md5 + "|" + entry.note + "\r\n\r\n";
    }
    additions.counts = merger.Counts();
    return additions;
}

MergeCounts MergeHashEntries(const std::vector<HashEntry>& entries, Text& sizeDatabase,
                             Text& md5Database)
{
    const SharedText sizeText = std::make_shared<const Text>(ReadPart(sizeDatabase, DatabaseReading::WholeText));
    const SharedText md5Text = std::make_shared<const Text>(ReadPart(md5Database, DatabaseReading::Lines));
    const HashAdditions additions = HashAdditionsFor(entries, SizeIndex(sizeText), Md5Index(md5Text, nullptr));
    sizeDatabase = WithAddition(sizeDatabase, DatabaseReading::WholeText, additions.sizeText, false);
    md5Database = WithAddition(md5Database, DatabaseReading::Lines, additions.md5Text, true);
    return additions.counts;
}
