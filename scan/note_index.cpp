#include "scan/note_index.h"

#include <algorithm>

using note_index_detail::Window;

namespace {

constexpr std::size_t kMd5Length = 32;

// The value of a lowercase hex digit; -1 for any other byte (case matters here).
inline int LowerHexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Calls onCharacter(i) for every 0-based character start of `text`, stepping
// as FindText does: a byte of 0x80 or more takes the next byte with it.
template <class OnCharacter>
void ForEachCharacter(const Text& text, OnCharacter onCharacter)
{
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        onCharacter(i);
        if (IsLeadByte(static_cast<unsigned char>(text[i]))) {
            if (i + 1 == length) return;  // a lead byte cut off at the end
            i += 2;
        } else {
            i += 1;
        }
    }
}

// Adds a window for every 32 lowercase hex digits standing at consecutive
// character starts of `text`, each with `where(offset)`.
template <class Where>
void AddWindows(const Text& text, std::vector<Window>& windows, Where where)
{
    std::size_t run = 0;  // hex digits at consecutive character starts so far
    std::uint64_t high = 0, low = 0;
    ForEachCharacter(text, [&](std::size_t i) {
        const int value = LowerHexValue(text[i]);
        if (value < 0) {
            run = 0;
            return;
        }
        high = (high << 4) | (low >> 60);
        low = (low << 4) | static_cast<std::uint64_t>(value);
        if (++run >= kMd5Length) {
            windows.push_back({high, low, where(i + 1 - kMd5Length)});
        }
    });
}

bool DigitsBefore(const Window& a, const Window& b)
{
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}

// Sorted by digits, each digit string once with its first place.
void SortFirstPlaces(std::vector<Window>& windows)
{
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
        if (DigitsBefore(a, b)) return true;
        if (DigitsBefore(b, a)) return false;
        return a.where < b.where;
    });
    windows.erase(std::unique(windows.begin(), windows.end(),
                              [](const Window& a, const Window& b) {
                                  return a.high == b.high && a.low == b.low;
                              }),
                  windows.end());
    windows.shrink_to_fit();
}

// The window of `sought` when it is 32 lowercase hex digits.
std::optional<Window> KeyOf(const Text& sought)
{
    if (sought.size() != kMd5Length) return std::nullopt;
    Window key{0, 0, 0};
    for (std::size_t k = 0; k < kMd5Length; ++k) {
        const int value = LowerHexValue(sought[k]);
        if (value < 0) return std::nullopt;
        std::uint64_t& half = k < kMd5Length / 2 ? key.high : key.low;
        half = (half << 4) | static_cast<std::uint64_t>(value);
    }
    return key;
}

// Where the digits of `key` stand first, or nothing.
std::optional<std::uint32_t> FirstPlace(const std::vector<Window>& windows, const Window& key)
{
    const auto it = std::lower_bound(windows.begin(), windows.end(), key, DigitsBefore);
    if (it == windows.end() || it->high != key.high || it->low != key.low) return std::nullopt;
    return it->where;
}

}  // namespace

NoteIndex::NoteIndex(const Text& md5DatabaseText) : lines_(md5DatabaseText + "\r\n")
{
    AddWindows(lines_, windows_, [](std::size_t i) { return static_cast<std::uint32_t>(i); });
    SortFirstPlaces(windows_);
    ForEachCharacter(lines_, [&](std::size_t i) {
        if (lines_[i] == '|') bars_.push_back(static_cast<std::uint32_t>(i));
        if (lines_[i] == '\r' && i + 1 < lines_.size() && lines_[i + 1] == '\n')
            lineEnds_.push_back(static_cast<std::uint32_t>(i));
    });
}

bool NoteIndex::Contains(const Text& md5) const
{
    const std::optional<Window> key = KeyOf(md5);
    if (key) return FirstPlace(windows_, *key).has_value();
    return FindText(lines_.substr(0, lines_.size() - 2), md5) != -1;
}

Text NoteIndex::NoteOf(const Text& md5) const
{
    const std::optional<Window> key = KeyOf(md5);
    if (!key) {
        const int at = FindText(lines_, md5);
        if (at == -1) return Text();
        const int end = FindText(lines_, "\r\n", at);
        return SplitAtLast(LeftText(lines_, end - 1), "|", "右");
    }
    const std::optional<std::uint32_t> at = FirstPlace(windows_, *key);
    if (!at) return Text();
    // The line end after it; none when a lead byte swallowed the last CR.
    const auto end = std::lower_bound(lineEnds_.begin(), lineEnds_.end(), *at);
    if (end == lineEnds_.end()) return Text();
    // The last "|" from the start of the text up to that line end.
    const auto bar = std::lower_bound(bars_.begin(), bars_.end(), *end);
    if (bar == bars_.begin()) return lines_.substr(0, *end);
    const std::uint32_t from = *(bar - 1) + 1;
    return lines_.substr(from, *end - from);
}

ReportNameIndex::ReportNameIndex(std::vector<Text> md5Lines) : lines_(std::move(md5Lines))
{
    lastBars_.assign(lines_.size(), Text::npos);
    for (std::size_t line = 0; line < lines_.size(); ++line) {
        const Text& text = lines_[line];
        AddWindows(text, windows_, [line](std::size_t) { return static_cast<std::uint32_t>(line); });
        ForEachCharacter(text, [&](std::size_t i) {
            if (text[i] == '|') lastBars_[line] = i;
        });
    }
    SortFirstPlaces(windows_);
}

std::optional<std::size_t> ReportNameIndex::FirstLineWith(const Text& md5) const
{
    const std::optional<Window> key = KeyOf(md5);
    if (key) {
        const std::optional<std::uint32_t> line = FirstPlace(windows_, *key);
        if (line) return *line;
        return std::nullopt;
    }
    for (std::size_t line = 0; line < lines_.size(); ++line) {
        if (FindText(lines_[line], md5) != -1) return line;
    }
    return std::nullopt;
}

std::optional<Text> ReportNameIndex::ReportNameOf(const Text& md5) const
{
    const std::optional<std::size_t> line = FirstLineWith(md5);
    if (!line) return std::nullopt;
    const Text& text = lines_[*line];
    const std::size_t bar = lastBars_[*line];
    return bar == Text::npos ? text : text.substr(bar + 1);
}
