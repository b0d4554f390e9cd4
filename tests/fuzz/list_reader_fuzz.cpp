// Digest lists as the import will read them. Input: one flag byte (bit 0: a
// --note, bit 1: UTF-8 names, bits 2-3: the digest chosen, bit 4: the list is
// UTF-16 and is turned into UTF-8 first, bit 5: read as a STIX bundle), then the list.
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

// What a note must never hold: it goes into the databases and names a report.
bool IsSafe(const Text& note)
{
    if (note.empty() || SafeNote(note) != note) return false;
    for (unsigned char c : note)
        if (c < 0x20 || c == '|' || c == 0x7F) return false;
    return true;
}

// A size text as the scan forms it: "%d" of a 32-bit number.
bool IsSizeText(const Text& size)
{
    if (size.empty() || size.size() > 11) return false;
    const size_t digits = size[0] == '-' ? 1 : 0;
    if (digits == size.size() || (size.size() > digits + 1 && size[digits] == '0')) return false;
    for (size_t i = digits; i < size.size(); ++i)
        if (size[i] < '0' || size[i] > '9') return false;
    return true;
}

void CheckEntry(const ListedDigest& entry)
{
    const size_t length = entry.kind == ListedDigest::Md5 ? 32 : entry.kind == ListedDigest::Sha1 ? 40 : 64;
    Check(entry.kind >= ListedDigest::Md5 && entry.kind <= ListedDigest::Sha256);
    Check(entry.digest.size() == length);
    for (char c : entry.digest) Check(IsLowerHex(c));
    Check(entry.size.empty() || IsSizeText(entry.size));
    Check(IsSafe(entry.note));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::string_view list(reinterpret_cast<const char*>(data) + 1, size - 1);

    ListReading reading;
    reading.hasNote = flags & 1;
    reading.note = "fuzz";
    if (flags & 2) reading.toCodePage936 = [](std::string_view name, Text& out) { out.append(name.data(), name.size()); };
    const DigestChoice choices[] = {DigestChoice::Preferred, DigestChoice::Md5, DigestChoice::Sha1, DigestChoice::Sha256};
    reading.choice = choices[(flags >> 2) & 3];

    Text utf8;
    if (flags & 16) {
        if (!Utf16ToUtf8(list, utf8)) return 0;
        // Piece by piece it is the same text.
        bool bigEndian = false;
        Check(Utf16Decoder::Marked(list, bigEndian));
        Utf16Decoder decoder(bigEndian);
        Text pieces;
        decoder.Feed(list.substr(0, list.size() / 3), pieces);
        decoder.Feed(list.substr(list.size() / 3), pieces);
        decoder.Finish(pieces);
        Check(pieces == utf8);
        list = utf8;
    }

    long long entries = 0;
    const auto onEntry = [&](const ListedDigest& entry) {
        CheckEntry(entry);
        ++entries;
    };
    if (flags & 32) {
        const DigestList read = ReadStixBundle(list, reading, onEntry);
        Check(read.recognised == entries);
        return 0;
    }
    // Line by line as the console reads a file; the whole text read at once agrees.
    DigestListReader reader(reading, onEntry);
    std::string_view lines = list;
    for (std::size_t lf; (lf = lines.find('\n')) != std::string_view::npos; lines.remove_prefix(lf + 1))
        if (!reader.Line(lines.substr(0, lf))) break;
    if (!lines.empty()) reader.Line(lines);
    const DigestList read = reader.Finish();
    Check(read.recognised == entries);
    for (size_t i = 1; i < read.malformedLines.size(); ++i) Check(read.malformedLines[i - 1] <= read.malformedLines[i]);
    if (read.format != DigestList::Format::Stix) {
        long long again = 0;
        const DigestList whole = ReadDigestList(list, reading, [&](const ListedDigest& entry) {
            CheckEntry(entry);
            ++again;
        });
        if (whole.format != DigestList::Format::Stix) {
            Check(whole.malformedLines == read.malformedLines && whole.refusal == read.refusal);
            Check(again == entries);
        }
    }
    return 0;
}
