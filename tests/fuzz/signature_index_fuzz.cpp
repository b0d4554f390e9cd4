// The indexes and the line reading of a database against the plain searches.
// Input: a database text, or after a first byte 0xFF a text repeated to some
// 4,000 bytes (the periodic runs of a one-line database); the MD5 texts sought
// are the hex runs it holds, in both cases, the same with their last digit
// changed, and one that is not in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/stores.h"
#include "scan/signature_index.h"
#include "tests/native/plain_searches.h"

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::vector<Text> ItemsOf(const Lines& lines)
{
    std::vector<Text> items;
    for (int k = 0; k < lines.Count(); ++k) items.emplace_back(lines.Item(k));
    return items;
}

void Check(bool good)
{
    if (!good) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Text database(reinterpret_cast<const char*>(data), size);
    if (size > 1 && data[0] == 0xFF) {
        const Text unit = database.substr(1);
        database.clear();
        while (database.size() < 4000) database += unit;
    }
    const SharedText text = std::make_shared<const Text>(database);
    const SharedLines lines = Lines::Of(text);
    const std::vector<Text> items = PlainLines(database);
    Check(ItemsOf(*lines) == items);

    std::vector<Text> sought{"0123456789abcdef0123456789abcdef"};
    for (std::size_t at = 0; at + 32 <= database.size() && sought.size() < 21; ++at) {
        std::size_t run = 0;
        while (run < 32 && IsHex(database[at + run])) ++run;
        if (run < 32) {
            at += run;
            continue;
        }
        Text md5 = database.substr(at, 32), lower = md5, upper = md5;
        for (char& c : lower) c = static_cast<char>(FoldAZ(static_cast<unsigned char>(c)));
        for (char& c : upper) c = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c;
        Text changed = lower;
        changed.back() = changed.back() == '0' ? '1' : '0';
        sought.insert(sought.end(), {md5, lower, upper, changed});
    }
    const Md5Index index(text, lines);
    for (const Text& md5 : sought) {
        Check(index.Contains(md5) == (FindText(database, md5) != -1));
        Check(index.ContainsAnyCase(md5) == (FindText(database, md5, 1, true) != -1));
        Check(index.NoteOf(md5) == PlainNoteOf(database, md5));
        for (const bool ignoreCase : {false, true})
            Check(index.ReportNameOf(md5, ignoreCase) == PlainReportNameOf(items, md5, ignoreCase));
    }

    // The size index, for every digit run of up to 17 bytes that the text holds and its neighbours.
    const SizeIndex sizes(text);
    for (std::size_t at = 0; at < database.size() && at < 4096; at += 7) {
        for (std::size_t length : {1u, 3u, 8u, 9u, 12u, 16u, 17u}) {
            Text piece = database.substr(at, length);
            Check(sizes.Contains(piece) == (FindText(database, piece, 1, true) != -1));
            // The same with its last byte changed: its beginning stands in the text.
            piece.back() = piece.back() == '0' ? '1' : '0';
            Check(sizes.Contains(piece) == (FindText(database, piece, 1, true) != -1));
        }
    }
    return 0;
}
