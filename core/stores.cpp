#include "core/stores.h"

#include <cstring>

int ListStore::Add(const Text& text)
{
    std::lock_guard<std::mutex> hold(lock_);
    try {
        items_.push_back(text);
    } catch (const std::bad_alloc&) {
        return -1;  // dropped without a message
    }
    return static_cast<int>(items_.size()) - 1;
}

int ListStore::Count() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(items_.size());
}

Text ListStore::ItemText(int index) const
{
    std::lock_guard<std::mutex> hold(lock_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return Text();
    return items_[index];
}

void ListStore::Clear()
{
    std::lock_guard<std::mutex> hold(lock_);
    items_.clear();
}

std::vector<Text> ListStore::Items() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return items_;
}

SharedText TextStore::Snapshot() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return text_;
}

void TextStore::SetText(Text text)
{
    SetShared(std::make_shared<const Text>(std::move(text)));
}

void TextStore::SetShared(SharedText text)
{
    if (!text) text = std::make_shared<const Text>();
    SharedText old;
    std::lock_guard<std::mutex> hold(lock_);
    old.swap(text_);
    text_ = std::move(text);
}

namespace {

// Bytes a line can hold without a closer look: not LF, no marker, no lead byte.
struct PlainBytes {
    bool plain[256];
    constexpr PlainBytes() : plain()
    {
        for (int c = 0; c < 256; ++c) plain[c] = c != '\n' && !IsEndMarker(c) && c < 0x80;
    }
};
constexpr PlainBytes kPlain;

// True when none of the 8 bytes from `at` is a lead byte, a NUL or a Ctrl-Z.
inline bool Plain8(const unsigned char* at)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    const auto hasZero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    return ((w & highs) | hasZero(w) | hasZero(w ^ (0x1A * ones))) == 0;
}

}  // namespace

namespace {

// The line reading of a text: onLine(start) for the start of every line, in
// order; gives where the reading stopped, and whether its last line is open
// (ended by a marker or the text's end rather than by an LF).
template <class OnLine>
ReadingEnd WalkLines(const unsigned char* b, std::size_t n, OnLine onLine)
{
    std::size_t pos = 0;
    while (pos < n && !IsEndMarker(b[pos])) {
        onLine(pos);
        std::size_t i = pos;
        // Up to the next LF at once when nothing before it needs a closer look.
        const auto* lf = static_cast<const unsigned char*>(std::memchr(b + pos, '\n', n - pos));
        const std::size_t stop = lf ? static_cast<std::size_t>(lf - b) : n;
        while (i + 8 <= stop && Plain8(b + i)) i += 8;
        while (i < n) {
            if (kPlain.plain[b[i]]) {
                ++i;
                continue;
            }
            const unsigned char c = b[i];
            if (c == '\n' || IsEndMarker(c)) break;
            // A lead byte takes the next byte with it, but never a NUL.
            i += (i + 1 < n && b[i + 1] != 0x00) ? 2 : 1;
        }
        if (i < n && b[i] == '\n') {
            pos = i + 1;
        } else {
            return {i, true};  // a marker or the end: the reading ends
        }
    }
    return {pos, false};
}

}  // namespace

ReadingEnd Lines::EndOf(std::string_view text)
{
    return WalkLines(reinterpret_cast<const unsigned char*>(text.data()), text.size(), [](std::size_t) {});
}

std::shared_ptr<const Lines> Lines::Of(SharedText text)
{
    auto lines = std::make_shared<Lines>();
    if (!text) return lines;
    const Text& t = *text;
    const auto* b = reinterpret_cast<const unsigned char*>(t.data());
    const std::size_t n = t.size();
    if (n >= 0xFFFFFFFFu) return lines;  // offsets are 32-bit

    std::size_t breaks = 0;
    for (const unsigned char* p = b; (p = static_cast<const unsigned char*>(
                                          std::memchr(p, '\n', b + n - p))) != nullptr;
         ++p)
        ++breaks;
    lines->starts_.clear();
    lines->starts_.reserve(breaks + 2);
    const ReadingEnd end =
        WalkLines(b, n, [&](std::size_t start) { lines->starts_.push_back(static_cast<std::uint32_t>(start)); });
    // One past the byte that ended the last line: an open line has none of its own.
    lines->starts_.push_back(static_cast<std::uint32_t>(end.open ? end.at + 1 : end.at));
    lines->end_ = end.at;
    lines->bytes_ = std::move(text);
    return lines;
}

std::string_view Lines::Item(int index) const
{
    if (index < 0 || index >= Count()) return {};
    const std::uint32_t from = starts_[index];
    std::uint32_t to = starts_[index + 1] - 1;
    if (to > from && (*bytes_)[to - 1] == '\r') --to;
    return std::string_view(bytes_->data() + from, to - from);
}

int LineStore::Add(const Text& text)
{
    std::lock_guard<std::mutex> hold(lock_);
    try {
        // Readers keep the lines and bytes they took; this store adds to its own.
        if (lines_.use_count() > 1) lines_ = std::make_shared<Lines>(*lines_);
        // Every Lines is made non-const and is this store's alone now.
        Lines& lines = const_cast<Lines&>(*lines_);
        if (!lines.own_ || lines.own_.use_count() > 2) {
            // Only the lines' own bytes, each ended by the byte its line stopped at.
            const std::size_t kept = lines.starts_.back();
            auto own = std::make_shared<Text>(lines.bytes_->substr(0, kept));
            own->resize(kept, '\n');
            lines.own_ = own;
            lines.bytes_ = std::move(own);
        }
        Text& bytes = *lines.own_;
        if (bytes.size() + text.size() + 2 >= 0xFFFFFFFFu) return -1;
        bytes += text;
        // A CR of the item's own stays: the one dropped is the one added here.
        bytes += text.empty() || text.back() != '\r' ? "\n" : "\r\n";
        lines.starts_.push_back(static_cast<std::uint32_t>(bytes.size()));
    } catch (const std::bad_alloc&) {
        return -1;  // dropped without a message
    }
    return lines_->Count() - 1;
}

int LineStore::Count() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return lines_->Count();
}

Text LineStore::ItemText(int index) const
{
    std::lock_guard<std::mutex> hold(lock_);
    return Text(lines_->Item(index));
}

void LineStore::Clear()
{
    SetLines(nullptr);
}

void LineStore::SetLines(SharedLines lines)
{
    SharedLines fresh = lines ? std::move(lines) : std::make_shared<Lines>();
    SharedLines old;
    std::lock_guard<std::mutex> hold(lock_);
    old.swap(lines_);
    lines_ = std::move(fresh);
}

SharedLines LineStore::Snapshot() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
}
