// The in-memory stores: ordered lists of texts, whole texts and the line list of
// a whole text. Every operation is atomic with respect to other threads and holds
// its lock only for itself, so a worker paused or stopped between two operations
// never holds one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/text.h"

// A whole text shared by every reader: immutable once made.
using SharedText = std::shared_ptr<const Text>;

class ListStore {
public:
    int Add(const Text& text);           // the new item's 0-based index
    int Count() const;
    Text ItemText(int index) const;      // empty outside 0..Count()-1
    void Clear();
    // A snapshot of every item, for readers that go over the whole list.
    std::vector<Text> Items() const;

private:
    mutable std::mutex lock_;
    std::vector<Text> items_;
};

class TextStore {
public:
    // The text as it is now; a later SetText makes a new one and leaves this one be.
    SharedText Snapshot() const;
    void SetText(Text text);
    void SetShared(SharedText text);

private:
    mutable std::mutex lock_;
    SharedText text_ = std::make_shared<const Text>();
};

// Where the line reading of a text stopped: at the NUL or Ctrl-Z that ended it,
// or the text's end; `open` when its last line has no LF of its own there.
struct ReadingEnd {
    std::size_t at = 0;
    bool open = false;
};

// Lines as offsets into one text, never a string per line. Line k is the bytes
// from Start(k) to the byte before Start(k + 1), less one CR at its end.
class Lines {
public:
    // The lines of a file's text as the line reading gives them: a line ends at
    // LF, one CR before it is dropped; a byte of 0x80 or more takes the next byte
    // with it; a NUL or Ctrl-Z that does not follow such a byte ends the line and
    // the reading; a line break at the very end adds no empty line.
    static std::shared_ptr<const Lines> Of(SharedText text);
    // The same reading's end, without the lines.
    static ReadingEnd EndOf(std::string_view text);

    int Count() const { return static_cast<int>(starts_.size()) - 1; }
    std::string_view Item(int index) const;  // empty outside 0..Count()-1
    std::uint32_t Start(int index) const { return starts_[index]; }
    // The bytes before this offset are the lines' and their line breaks'.
    std::uint32_t Limit() const { return Count() == 0 ? 0 : starts_.back() - 1; }
    const SharedText& Bytes() const { return bytes_; }
    // Where the reading of the text stopped: the NUL or Ctrl-Z that ended it, or
    // the text's end. Of a text read with Of; lines added since do not move it.
    std::size_t End() const { return end_; }

private:
    friend class LineStore;
    std::size_t end_ = 0;
    SharedText bytes_ = std::make_shared<const Text>();
    std::shared_ptr<Text> own_;  // the same bytes while a line store still adds to them
    // Line k's first byte, and one past the byte that ended it; one more than the lines.
    std::vector<std::uint32_t> starts_{0};
};
using SharedLines = std::shared_ptr<const Lines>;

// A list store whose items are the lines of a shared text.
class LineStore {
public:
    int Add(const Text& text);  // appended after the last line; the new item's index
    int Count() const;
    Text ItemText(int index) const;
    void Clear();
    void SetLines(SharedLines lines);
    SharedLines Snapshot() const;

private:
    mutable std::mutex lock_;
    SharedLines lines_ = std::make_shared<Lines>();
};

// A database file as the load read it: its length and the fingerprint of its bytes.
struct DatabaseFileFacts {
    std::uint64_t bytes = 0, fingerprint = 0;
};

struct Stores {
    // Set by the load, before any scan reads them.
    DatabaseFileFacts sizeFile, md5File, shaFile;
    TextStore sizeDatabaseText;
    TextStore md5DatabaseText;
    LineStore md5Lines;
    TextStore shaDatabaseText;  // "digest|note" lines of SHA-1 and SHA-256 digests
    LineStore shaLines;
    ListStore attachedNames;
    ListStore registryLines;
    ListStore foundFiles;
    ListStore matchedFiles;
    ListStore driveRoots;
};
