#include "databases/hash_list.h"

#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_set>

namespace {

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 32 hexadecimal digits, lowercased; empty when `text` is not that.
Text Md5Digest(const Text& text)
{
    if (text.size() != 32) return Text();
    Text digest = text;
    for (char& c : digest) {
        if (!IsHex(c)) return Text();
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c + 32);
    }
    return digest;
}

// A decimal size as the scan's size text: the scan reads sizes as 32-bit signed
// numbers, so larger files are looked for by their low 32 bits.
Text SizeText(const Text& text)
{
    if (text.empty() || text.size() > 19) return Text();
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return Text();
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

Text Trim(const Text& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == Text::npos) return Text();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Lines split at LF, one CR before it removed.
std::vector<Text> ListLines(const Text& content)
{
    std::vector<Text> lines;
    size_t at = 0;
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        if (end == Text::npos) end = content.size();
        Text line = content.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::vector<Text> Split(const Text& text, char separator, size_t most)
{
    std::vector<Text> parts;
    size_t at = 0;
    while (parts.size() + 1 < most) {
        const size_t next = text.find(separator, at);
        if (next == Text::npos) break;
        parts.push_back(text.substr(at, next - at));
        at = next + 1;
    }
    parts.push_back(text.substr(at));
    return parts;
}

// A note names a report and stands after the last "|" of its line.
bool UsableNote(const Text& note)
{
    return !note.empty() && note.find_first_of("|\r\n") == Text::npos;
}

// md5sum and BSD-style lines: a digest and a name, no size.
bool LooksLikeMd5sum(const Text& line)
{
    if (line.rfind("MD5 (", 0) == 0) return true;
    return line.size() > 33 && !Md5Digest(line.substr(0, 32)).empty() &&
           (line[32] == ' ' || line[32] == '\t');
}

// The part after the last "\" or "/", stepping by characters: the second byte
// of a two-byte character may be 0x5C.
Text BareName(const Text& path)
{
    size_t at = 0, cut = 0;
    while (at < path.size()) {
        const unsigned char c = static_cast<unsigned char>(path[at]);
        if (c == '\\' || c == '/') cut = at + 1;
        at += c >= 0x80 ? 2 : 1;
    }
    return path.substr(cut);
}

void ParseHashdeep(const std::vector<Text>& lines, size_t first, const Text& note, bool hasNote,
                   HashList& list)
{
    list.format = HashList::Format::Hashdeep;
    std::vector<Text> columns;
    int sizeColumn = -1, md5Column = -1, nameColumn = -1;
    for (size_t i = first + 1; i < lines.size(); ++i) {
        const Text line = Trim(lines[i]);
        const int number = static_cast<int>(i) + 1;
        if (line.empty() || line.rfind("##", 0) == 0) continue;
        if (line.rfind("%%%%", 0) == 0) {
            const Text rest = Trim(line.substr(4));
            if (columns.empty() && rest.find(',') != Text::npos && rest.find(' ') == Text::npos) {
                columns = Split(rest, ',', Text::npos);
                for (size_t c = 0; c < columns.size(); ++c) {
                    if (columns[c] == "size") sizeColumn = static_cast<int>(c);
                    if (columns[c] == "md5") md5Column = static_cast<int>(c);
                    if (columns[c] == "filename") nameColumn = static_cast<int>(c);
                }
                if (sizeColumn < 0 || md5Column < 0) {
                    list.refusal = "hashdeep 文件缺少 size 或 md5 列（需要：hashdeep -c md5 或带 md5 的列）";
                    return;
                }
            }
            continue;
        }
        if (columns.empty()) {
            list.refusal = "hashdeep 文件缺少列名行（%%%% size,md5,...）";
            return;
        }
        // The file name is the last column and may itself hold commas.
        const std::vector<Text> fields = Split(line, ',', columns.size());
        if (fields.size() != columns.size()) {
            list.malformedLines.push_back(number);
            continue;
        }
        HashEntry entry{Md5Digest(fields[md5Column]), SizeText(fields[sizeColumn]),
                        hasNote ? note : nameColumn >= 0 ? BareName(fields[nameColumn]) : Text()};
        if (entry.md5.empty() || entry.size.empty() || !UsableNote(entry.note)) {
            list.malformedLines.push_back(number);
            continue;
        }
        list.entries.push_back(entry);
    }
    if (columns.empty()) list.refusal = "hashdeep 文件缺少列名行（%%%% size,md5,...）";
}

}  // namespace

HashList ParseHashList(const Text& content, const Text& note, bool hasNote)
{
    HashList list;
    const std::vector<Text> lines = ListLines(content);
    bool seenData = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Text line = Trim(lines[i]);
        if (i == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line = line.substr(3);  // UTF-8 mark
        if (line.empty() || line[0] == '#') continue;
        if (!seenData) {
            seenData = true;
            if (line.rfind("%%%% HASHDEEP-1.0", 0) == 0) {
                ParseHashdeep(lines, i, note, hasNote, list);
                return list;
            }
            if (LooksLikeMd5sum(line)) {
                list.refusal =
                    "这是没有文件大小的 MD5 列表（md5sum 格式），不能导入：扫描先比较文件大小。"
                    "请使用 MD5:大小:名称 或 hashdeep 格式";
                return list;
            }
        }
        const int number = static_cast<int>(i) + 1;
        const std::vector<Text> fields = Split(line, ':', 3);
        if (fields.size() != 3) {
            list.malformedLines.push_back(number);
            continue;
        }
        HashEntry entry{Md5Digest(fields[0]), SizeText(fields[1]),
                        hasNote ? note : Trim(fields[2])};
        // A "*" size (any size) cannot be tested first, so it is not imported either.
        if (entry.md5.empty() || entry.size.empty() || !UsableNote(entry.note)) {
            list.malformedLines.push_back(number);
            continue;
        }
        list.entries.push_back(entry);
    }
    return list;
}

HashAdditions HashAdditionsFor(const std::vector<HashEntry>& entries, const Text& md5Database,
                             const SizeIndex& sizes, const Md5Index& md5s)
{
    // Texts of this list added already, as views into the entries.
    std::unordered_set<std::string_view> digests, sizesAdded;
    HashAdditions additions;
    MergeCounts& counts = additions.counts;
    for (const HashEntry& entry : entries) {
        if (!sizes.Contains(entry.size) && sizesAdded.insert(entry.size).second) {
            additions.sizeText += "#" + entry.size;
            ++counts.sizesAdded;
        }
        if (md5s.ContainsAnyCase(entry.md5) || !digests.insert(entry.md5).second) {
            ++counts.skipped;
            continue;
        }
        additions.md5Text += entry.md5 + "|" + entry.note + "\r\n\r\n";
        ++counts.added;
    }
    // A database that does not end its last line would join the first new entry to it.
    if (!additions.md5Text.empty() && !md5Database.empty() && md5Database.back() != '\n')
        additions.md5Text.insert(0, "\r\n");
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
