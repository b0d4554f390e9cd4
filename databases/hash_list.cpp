#include "databases/hash_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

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

// A decimal size as the scan's size text: the scan reads sizes as 32-bit signed
// numbers, so larger files are looked for by their low 32 bits.
bool SizeText(View text, Text& size)
{
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // "%d" of the low 32 bits taken as signed.
    const std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    std::uint32_t magnitude = low < 0 ? 0u - static_cast<std::uint32_t>(low) : static_cast<std::uint32_t>(low);
    char digits[12];
    char* at = digits + sizeof digits;
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (low < 0) *--at = '-';
    size.assign(at, static_cast<std::size_t>(digits + sizeof digits - at));
    return true;
}

View Trim(View text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == View::npos) return View();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool StartsWith(View text, View prefix) { return text.substr(0, prefix.size()) == prefix; }

// At most `most` parts split at `separator`, the last taking the rest; into `parts`.
void Split(View text, char separator, size_t most, std::vector<View>& parts)
{
    parts.clear();
    size_t at = 0;
    while (parts.size() + 1 < most) {
        const size_t next = text.find(separator, at);
        if (next == View::npos) break;
        parts.push_back(text.substr(at, next - at));
        at = next + 1;
    }
    parts.push_back(text.substr(at));
}

// A note names a report and stands after the last "|" of its line.
bool UsableNote(const Text& note)
{
    return !note.empty() && note.find_first_of("|\r\n") == Text::npos;
}

// md5sum and BSD-style lines: a digest and a name, no size.
bool LooksLikeMd5sum(View line)
{
    if (StartsWith(line, "MD5 (")) return true;
    Text digest;
    return line.size() > 33 && Md5Digest(line.substr(0, 32), digest) &&
           (line[32] == ' ' || line[32] == '\t');
}

// The part after the last "\" or "/", stepping by characters: the second byte
// of a two-byte character may be 0x5C.
View BareName(View path)
{
    size_t at = 0, cut = 0;
    while (at < path.size()) {
        const unsigned char c = static_cast<unsigned char>(path[at]);
        if (c == '\\' || c == '/') cut = at + 1;
        at += c >= 0x80 ? 2 : 1;
    }
    return path.substr(cut < path.size() ? cut : path.size());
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

HashListReader::HashListReader(const Text& note, bool hasNote,
                               std::function<void(const HashEntry&)> onEntry)
    : note_(note), hasNote_(hasNote), onEntry_(std::move(onEntry))
{
}

void HashListReader::Take(View md5, View size, View name)
{
    if (!Md5Digest(md5, entry_.md5) || !SizeText(size, entry_.size)) {
        list_.malformedLines.push_back(number_);
        return;
    }
    if (hasNote_) entry_.note = note_; else entry_.note.assign(name.data(), name.size());
    if (!UsableNote(entry_.note)) {
        list_.malformedLines.push_back(number_);
        return;
    }
    onEntry_(entry_);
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
                Split(rest, ',', View::npos, fields_);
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
        Split(line, ',', columns_.size(), fields_);
        if (fields_.size() != columns_.size()) {
            list_.malformedLines.push_back(number_);
            return true;
        }
        Take(fields_[md5Column_], fields_[sizeColumn_], nameColumn_ >= 0 ? BareName(fields_[nameColumn_]) : View());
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
    Split(line, ':', 3, fields_);
    // A "*" size (any size) cannot be tested first, so it is not imported either.
    if (fields_.size() != 3) {
        list_.malformedLines.push_back(number_);
        return true;
    }
    Take(fields_[0], fields_[1], Trim(fields_[2]));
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

HashMerger::Decision HashMerger::Take(const HashEntry& entry)
{
    Decision decision;
    // A size text is at most 11 bytes, an MD5 text 32 lowercase hex digits.
    std::uint64_t sizeKey = 0;
    for (char c : entry.size) sizeKey = sizeKey * 16 + static_cast<std::uint64_t>(c == '-' ? 10 : c - '0');
    if (!sizes_.Contains(entry.size) && sizesAdded_.Insert(sizeKey, entry.size.size())) {
        decision.addSize = true;
        ++counts_.sizesAdded;
    }
    std::uint64_t high = 0, low = 0;
    for (std::size_t k = 0; k < entry.md5.size() && k < 32; ++k) {
        const char c = entry.md5[k];
        std::uint64_t& half = k < 16 ? high : low;
        half = half * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (md5s_.ContainsAnyCase(entry.md5) || !digests_.Insert(high, low)) {
        ++counts_.skipped;
        return decision;
    }
    decision.addMd5 = true;
    ++counts_.added;
    return decision;
}

HashAdditions HashAdditionsFor(const std::vector<HashEntry>& entries, const Text& md5Database,
                               const SizeIndex& sizes, const Md5Index& md5s)
{
    HashMerger merger(sizes, md5s);
    HashAdditions additions;
    for (const HashEntry& entry : entries) {
        const HashMerger::Decision decision = merger.Take(entry);
        if (decision.addSize) additions.sizeText += "#" + entry.size;
        if (decision.addMd5) additions.md5Text += entry.md5 + "|" + entry.note + "\r\n\r\n";
    }
    // A database that does not end its last line would join the first new entry to it.
    if (!additions.md5Text.empty() && !md5Database.empty() && md5Database.back() != '\n')
        additions.md5Text.insert(0, "\r\n");
    additions.counts = merger.Counts();
    return additions;
}

MergeCounts MergeHashEntries(const std::vector<HashEntry>& entries, Text& sizeDatabase,
                             Text& md5Database)
{
    const SharedText sizeText = std::make_shared<const Text>(sizeDatabase.substr(0, sizeDatabase.find('\0')));
    const SharedText md5Text = std::make_shared<const Text>(md5Database.substr(0, md5Database.find('\0')));
    const HashAdditions additions =
        HashAdditionsFor(entries, md5Database, SizeIndex(sizeText), Md5Index(md5Text, nullptr));
    sizeDatabase += additions.sizeText;
    md5Database += additions.md5Text;
    return additions.counts;
}
