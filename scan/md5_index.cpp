#include "scan/md5_index.h"

#include "scan/index_text.h"

using namespace index_text;

Md5Index::Md5Index(SharedText text, SharedLines lines) : Md5Index(std::move(text))
{
    AttachLines(lines ? std::move(lines) : std::make_shared<const Lines>());
}

Md5Index::Md5Index(SharedText text) : text_(text ? std::move(text) : std::make_shared<const Text>())
{
    const Text& t = *text_;
    const std::size_t n = t.size() < 0xFFFFFFF0u ? t.size() : 0;  // offsets are 32-bit
    // Every run of hex digits at consecutive character starts, stepping as FindText
    // does; onStart(i) is told every character start but those inside a run.
    const auto forEachRun = [&](auto onStart, auto onRun) {
        for (std::size_t i = 0; i < n;) {
            onStart(i);
            if (HexValue(t[i]) < 0) {
                i += Step(static_cast<Byte>(t[i]));
                continue;
            }
            const std::size_t begin = i;
            for (std::size_t got = 8; got == 8 && i + 8 <= n; i += got) got = HexBytesOf8(t.data() + i);
            while (i < n && HexValue(t[i]) >= 0) ++i;
            onRun(begin, i);
        }
    };
    // The first character start of each block noted in the first walk through the runs.
    std::size_t nextBlock = 0;
    bool blocksNoted = false;
    blockStarts_.reserve(n / kBlock + 1);
    textWindows_ = HexWindows(t, kMd5Length, [&](auto onRun) {
        if (blocksNoted) return forEachRun([](std::size_t) {}, onRun);
        blocksNoted = true;
        forEachRun(
            [&](std::size_t i) {
                for (; nextBlock <= i; nextBlock += kBlock) blockStarts_.push_back(static_cast<std::uint32_t>(i));
            },
            [&](std::size_t begin, std::size_t end) {
                // Every byte of a run is a character start of its own.
                for (; nextBlock < end; nextBlock += kBlock)
                    blockStarts_.push_back(static_cast<std::uint32_t>(nextBlock));
                onRun(begin, end);
            });
    });
}

void Md5Index::AttachLines(SharedLines lines)
{
    lines_ = std::move(lines);
    // Lines read from the same bytes start at character starts of the text:
    // their matches are the text's own, up to where the lines end.
    linesShareText_ = lines_->Bytes() == text_;
    if (!linesShareText_) {
        const Text& b = *lines_->Bytes();
        // The runs of each line stepped from its own start.
        lineWindows_ = HexWindows(b, kMd5Length, [&](auto onRun) {
            for (int k = 0; k < lines_->Count(); ++k)
                ForEachHexRun(b, lines_->Start(k), lines_->Start(k + 1) - 1, onRun);
        });
    }
}

bool Md5Index::IsMd5(const Text& md5) const
{
    if (md5.size() != kMd5Length) return false;
    for (char c : md5)
        if (HexValue(c) < 0) return false;
    return true;
}

std::optional<std::uint32_t> Md5Index::FirstPlace(const HexWindows& windows, const Text& bytes,
                                                  const Text& md5, bool ignoreCase,
                                                  std::uint32_t limit) const
{
    if (!IsMd5(md5)) return std::nullopt;
    return windows.First(bytes, md5, [&](std::uint32_t at) {
        return at < limit && (ignoreCase || std::memcmp(bytes.data() + at, md5.data(), kMd5Length) == 0);
    });
}

bool Md5Index::ContainsAnyCase(const Text& md5) const
{
    if (!IsMd5(md5)) return FindText(*text_, md5, 1, true) != -1;
    return FirstPlace(textWindows_, *text_, md5, true, 0xFFFFFFFFu).has_value();
}

bool Md5Index::Contains(const Text& md5) const
{
    if (!IsMd5(md5)) return FindText(*text_, md5) != -1;
    return FirstPlace(textWindows_, *text_, md5, false, 0xFFFFFFFFu).has_value();
}

std::optional<std::uint32_t> Md5Index::LastBarBefore(std::uint32_t at, std::uint32_t end) const
{
    const Text& t = *text_;
    std::optional<std::uint32_t> bar;
    for (std::size_t i = at; i < end; i += Step(static_cast<Byte>(t[i])))
        if (t[i] == '|') bar = static_cast<std::uint32_t>(i);
    if (bar) return bar;
    // Back block by block, each walked from its first character start.
    std::uint32_t limit = at;
    for (std::size_t block = at / kBlock + 1; block-- > 0;) {
        const std::uint32_t from = blockStarts_[block];
        for (std::size_t i = from; i < limit; i += Step(static_cast<Byte>(t[i])))
            if (t[i] == '|') bar = static_cast<std::uint32_t>(i);
        if (bar) return bar;
        limit = from;
    }
    return std::nullopt;
}

Text Md5Index::NoteOf(const Text& md5) const
{
    const Text& t = *text_;
    if (!IsMd5(md5)) {
        const Text lines = t + "\r\n";
        const int at = FindText(lines, md5);
        if (at == -1) return Text();
        const int end = FindText(lines, "\r\n", at);
        return SplitAtLast(LeftText(lines, end - 1), "|", "右");
    }
    const std::optional<std::uint32_t> at = FirstPlace(textWindows_, t, md5, false, 0xFFFFFFFFu);
    if (!at) return Text();
    // The line end after it in the text followed by CR LF.
    const std::size_t n = t.size();
    std::size_t i = *at;
    while (i < n && !(t[i] == '\r' && i + 1 < n && t[i + 1] == '\n')) i += Step(static_cast<Byte>(t[i]));
    if (i > n) return Text();  // a lead byte at the end took the CR that would end the line
    const std::uint32_t end = static_cast<std::uint32_t>(i);
    const std::optional<std::uint32_t> bar = LastBarBefore(*at, end);
    const std::uint32_t from = bar ? *bar + 1 : 0;
    return t.substr(from, end - from);
}

std::optional<Text> Md5Index::ReportNameOf(const Text& md5, bool ignoreCase) const
{
    const Lines& lines = *lines_;
    if (!IsMd5(md5)) {
        for (int k = 0; k < lines.Count(); ++k) {
            const Text line(lines.Item(k));
            if (FindText(line, md5, 1, ignoreCase) != -1) return SplitAtLast(line, "|", "右");
        }
        return std::nullopt;
    }
    const std::optional<std::uint32_t> at =
        linesShareText_ ? FirstPlace(textWindows_, *text_, md5, ignoreCase, lines.Limit())
                        : FirstPlace(lineWindows_, *lines.Bytes(), md5, ignoreCase, 0xFFFFFFFFu);
    if (!at) return std::nullopt;
    return NoteOfLineAt(lines, *at);
}

std::size_t Md5Index::MemoryBytes() const
{
    return textWindows_.MemoryBytes() + lineWindows_.MemoryBytes() + blockStarts_.capacity() * 4;
}
