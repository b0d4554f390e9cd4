// Hash lists as the import reads them. Input: one flag byte (bit 0: a --note,
// bit 1: UTF-8 names, bit 2: merge into the databases, which builds their
// indexes and takes far longer), then the list, the size database and the MD5
// database, parted by 0xFF bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "databases/hash_list.h"
#include "databases/list_reader.h"

namespace {

void Check(bool good)
{
    if (!good) std::abort();
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// What a note must never hold: it goes into both databases and names a report.
bool IsSafe(const Text& note)
{
    if (note.empty() || SafeNote(note) != note) return false;
    for (unsigned char c : note)
        if (c < 0x20 || c == '|' || c == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool hasNote = data[0] & 1, utf8 = data[0] & 2, merge = data[0] & 4;
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t cut; parts.size() < 2 && (cut = rest.find('\xFF')) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 1);
    }
    parts.push_back(rest);
    parts.resize(3);
    const std::string_view list = parts[0];

    // The encoding does not depend on where the list is cut into pieces.
    EncodingSniffer whole, pieces;
    whole.Feed(list);
    pieces.Feed(list.substr(0, list.size() / 3));
    pieces.Feed(list.substr(list.size() / 3));
    Check(whole.Result() == pieces.Result());

    // Read line by line as the console reads a file, every entry checked.
    std::vector<HashEntry> entries;
    ListReading reading;
    reading.note = "fuzz";
    reading.hasNote = hasNote;
    if (utf8) reading.toCodePage936 = [](std::string_view name, Text& out) { out.append(name.data(), name.size()); };
    long long given = 0;
    DigestListReader reader(reading, [&](const ListedDigest& entry) {
        const std::size_t length = entry.kind == ListedDigest::Md5 ? 32 : entry.kind == ListedDigest::Sha1 ? 40 : 64;
        Check(entry.digest.size() == length);
        for (char c : entry.digest) Check(IsLowerHex(c));
        Check(entry.size.size() <= 20);
        Check(IsSafe(entry.note));
        ++given;
        if (entry.kind == ListedDigest::Md5) entries.push_back({entry.digest, entry.size, entry.note});
    });
    std::string_view lines = list;
    for (std::size_t lf; (lf = lines.find('\n')) != std::string_view::npos; lines.remove_prefix(lf + 1))
        if (!reader.Line(lines.substr(0, lf))) break;
    if (!lines.empty()) reader.Line(lines);
    const DigestList read = reader.Finish();
    Check(read.recognised == given || !read.refusal.empty());
    if (!read.refusal.empty() || !merge) return 0;

    // Merged once, the entries are all found; merged again, nothing is added.
    Text sizeDatabase(parts[1]), md5Database(parts[2]);
    for (Text* text : {&sizeDatabase, &md5Database}) text->erase(std::remove(text->begin(), text->end(), '\0'), text->end());
    MergeHashEntries(entries, sizeDatabase, md5Database);
    const MergeCounts again = MergeHashEntries(entries, sizeDatabase, md5Database);
    Check(again.added == 0 && again.sizesAdded == 0 && !again.everySizeAdded);
    return 0;
}
