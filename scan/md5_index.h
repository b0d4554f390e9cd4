#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/stores.h"
#include "scan/hex_windows.h"

// Over the MD5 database text and its lines, usually the same bytes.
class Md5Index {
public:
    Md5Index(SharedText text, SharedLines lines);
    // The text alone; its lines follow with AttachLines before the index is used.
    explicit Md5Index(SharedText text);
    void AttachLines(SharedLines lines);

    // FindText(md5DatabaseText, md5, 1, true) != -1: the exact-file match.
    bool ContainsAnyCase(const Text& md5) const;
    // FindText(md5DatabaseText, md5) != -1: the confirmation of the attached-file check.
    bool Contains(const Text& md5) const;
    // The rest, after its last "|", of the text of md5DatabaseText + CR LF up to
    // the end of the line on which md5 first stands; the empty text when absent.
    Text NoteOf(const Text& md5) const;
    // SplitAtLast(line, "|", "右") of the first line of md5Lines holding md5;
    // nothing when no line holds it.
    std::optional<Text> ReportNameOf(const Text& md5, bool ignoreCase = false) const;

    const SharedText& Source() const { return text_; }
    const SharedLines& SourceLines() const { return lines_; }
    std::size_t MemoryBytes() const;

private:
    static constexpr std::uint32_t kBlock = 4096;

    std::optional<std::uint32_t> FirstPlace(const HexWindows& windows, const Text& bytes,
                                            const Text& md5, bool ignoreCase,
                                            std::uint32_t limit) const;
    bool IsMd5(const Text& md5) const;
    std::optional<std::uint32_t> LastBarBefore(std::uint32_t at, std::uint32_t end) const;

    SharedText text_;
    SharedLines lines_ = std::make_shared<const Lines>();
    HexWindows textWindows_;
    bool linesShareText_ = false;
    HexWindows lineWindows_;  // over the lines' bytes when they are not the text's
    std::vector<std::uint32_t> blockStarts_;  // the first character start of every kBlock bytes
};
