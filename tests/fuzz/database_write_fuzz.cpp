// Lists imported into databases of any bytes (NUL, Ctrl-Z, CR alone, lead bytes at
// the end), and lines added as the entry tool adds them. Input: the list, the size
// database and the MD5 database, parted by 0xFF bytes. After every import each
// new entry is found by the scan's own lookups with its own note, the entries that
// were there keep their reports, and the bytes after the end of the reading stay.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "core/stores.h"
#include "databases/database_text.h"
#include "databases/hash_list.h"
#include "databases/list_reader.h"
#include "scan/signature_index.h"

namespace {

void Check(bool good)
{
    if (!good) std::abort();
}

// A database's text as the scan loads it: up to its first NUL.
SharedText Loaded(const Text& bytes) { return std::make_shared<const Text>(bytes.substr(0, bytes.find('\0'))); }

std::vector<std::string_view> Items(const Lines& lines)
{
    std::vector<std::string_view> items;
    for (int k = 0; k < lines.Count(); ++k) items.push_back(lines.Item(k));
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (std::size_t cut; parts.size() < 2 && (cut = rest.find('\xFF')) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 1);
    }
    parts.push_back(rest);
    parts.resize(3);
    const Text sizesBefore(parts[1]), md5Before(parts[2]);

    std::vector<HashEntry> entries;  // the MD5 entries, with a size or without
    ReadDigestList(parts[0], ListReading(), [&](const ListedDigest& entry) {
        if (entry.kind == ListedDigest::Md5) entries.push_back({entry.digest, entry.size, entry.note});
    });
    if (entries.empty()) return 0;

    // What the scan found before: whatever it finds stays as it was found.
    const SharedText oldText = Loaded(md5Before);
    const SharedLines oldLines = Lines::Of(oldText);
    const Md5Index before(oldText, oldLines);
    const Md5Index readBefore(std::make_shared<const Text>(ReadPart(md5Before, DatabaseReading::Lines)), nullptr);

    Text sizes = sizesBefore, md5 = md5Before;
    MergeHashEntries(entries, sizes, md5);

    // The bytes from where the reading ended stay last.
    const std::size_t md5End = PlaceForAdditions(md5Before, DatabaseReading::Lines).at;
    const std::size_t sizeEnd = PlaceForAdditions(sizesBefore, DatabaseReading::WholeText).at;
    Check(std::string_view(md5).ends_with(std::string_view(md5Before).substr(md5End)));
    Check(std::string_view(sizes).ends_with(std::string_view(sizesBefore).substr(sizeEnd)));

    const SharedText md5Text = Loaded(md5);
    const SharedLines lines = Lines::Of(md5Text);
    const Md5Index after(md5Text, lines);
    const SizeIndex sizeIndex(Loaded(sizes));
    std::vector<Text> added;
    for (const HashEntry& entry : entries) {
        Check(entry.size.empty() ? sizeIndex.PassesEverySize() : sizeIndex.Contains(entry.size));
        Check(after.ContainsAnyCase(entry.md5));
        Check(after.ReportNameOf(entry.md5, true).has_value());
        // New to the lines and first in the list: its own note, in both lookups.
        bool first = !readBefore.ContainsAnyCase(entry.md5);
        for (const Text& md5Added : added) first = first && md5Added != entry.md5;
        if (!first) continue;
        added.push_back(entry.md5);
        Check(after.Contains(entry.md5));
        Check(after.ReportNameOf(entry.md5) == entry.note);
        Check(after.NoteOf(entry.md5) == entry.note);
    }
    // The lines that were read are read as before, the new ones after them.
    const std::vector<std::string_view> old = Items(*oldLines), now = Items(*lines);
    Check(now.size() >= old.size());
    for (std::size_t k = 0; k < old.size(); ++k) Check(now[k] == old[k]);

    // The entry tool's lines, into the same bytes as a line database.
    const Text registry = WithAddition(md5Before, DatabaseReading::Lines, "R|X\r\n", true);
    const SharedText registryText = Loaded(registry);
    const std::vector<std::string_view> withLine = Items(*Lines::Of(registryText));
    Check(withLine.size() == old.size() + 1 && withLine.back() == "R|X");
    for (std::size_t k = 0; k < old.size(); ++k) Check(withLine[k] == old[k]);
    return 0;
}
