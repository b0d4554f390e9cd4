// The two lookups of an MD5 text that give a record its note and its report
// name, built once per attached-file check. Both answer exactly as the plain
// searches below do (case not ignored, stepping through two-byte characters),
// without searching the whole database text again for every flagged file.
//
// A match of 32 lowercase hexadecimal digits begins at a character start and
// lies inside a run of one-byte hex digits; the indexes keep every such
// window with the first place it stands. Any other sought text is answered by
// the plain search itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/text.h"

namespace note_index_detail {

// 32 lowercase hex digits as a 128-bit number, with where they stand first.
struct Window {
    std::uint64_t high, low;
    std::uint32_t where;  // a byte offset or a line number
};

}  // namespace note_index_detail

// Over the MD5 database text.
class NoteIndex {
public:
    explicit NoteIndex(const Text& md5DatabaseText);

    // FindText(md5DatabaseText, md5) != -1
    bool Contains(const Text& md5) const;
    // The rest, after its last "|", of the line of md5DatabaseText + CR LF on
    // which md5 first stands: LeftText up to that line's end, then
    // SplitAtLast(..., "|", "右"). The empty text when md5 is absent.
    Text NoteOf(const Text& md5) const;

private:
    Text lines_;  // the database text followed by CR LF
    std::vector<note_index_detail::Window> windows_;  // sorted by digits, distinct
    std::vector<std::uint32_t> lineEnds_;  // offsets of CR LF at character starts
    std::vector<std::uint32_t> bars_;      // offsets of "|" at character starts
};

// Over the lines of the MD5 database, in their order.
class ReportNameIndex {
public:
    explicit ReportNameIndex(std::vector<Text> md5Lines);

    // SplitAtLast(line, "|", "右") of the first line with FindText(line, md5)
    // != -1; nothing when no line holds md5.
    std::optional<Text> ReportNameOf(const Text& md5) const;

private:
    std::optional<std::size_t> FirstLineWith(const Text& md5) const;

    std::vector<Text> lines_;
    std::vector<note_index_detail::Window> windows_;  // sorted by digits, distinct
    std::vector<std::size_t> lastBars_;                // per line; npos: no "|"
};
