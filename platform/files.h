// Whole files, folders, attributes and files read or written piece by piece.
// Failures are results: the empty array, false, -1 or the handle 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "core/fingerprint.h"
#include "core/numbers.h"

// The folder of the program's executable, without a trailing backslash.
Text ProgramFolder();

// Opened for reading, others may read but not write.
Bytes ReadWholeFile(const Text& path);
// The same bytes up to the first NUL, as a text, read straight into it. A file
// too large for the memory left throws std::bad_alloc rather than reading as empty.
// `fingerprint`, when given, is formed of every byte of the file as it is read.
Text ReadWholeText(const Text& path, Fingerprint* fingerprint = nullptr);
// What a writer read of a file: it replaces the file only while it is still that.
struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::uint64_t lastWrite = 0;  // in 100 ns steps
    bool operator==(const FileStamp&) const = default;
};

enum class ReadOutcome { Read, Missing, Failed };
// The whole file as it is, NUL bytes and all, for a writer that will replace it,
// with the stamp of what was read. Others may read but not write meanwhile.
// Missing: no such file (the content empty, the stamp says so); Failed: it
// exists but cannot be read whole (a folder, locked, too large for the memory).
ReadOutcome ReadFileForChange(const Text& path, Text& content, FileStamp& stamp);

// Created or emptied, exclusive; the arrays written one after the other.
bool WriteWholeFile(const Text& path, std::initializer_list<const Bytes*> parts);
template <class... More>
bool WriteWholeFile(const Text& path, const Bytes& first, const More&... more)
{
    return WriteWholeFile(path, {&first, &more...});
}

// Adds `addition` at the end of the file, creating it when missing. When the
// write fails the file keeps its old content whole (and a file made for it is
// removed again). True on success.
bool AppendToFile(const Text& path, const Text& addition);

// A file's new content, written a piece at a time into a fresh file of its own
// in the file's folder, which ReplaceFilesTogether puts in the file's place. The
// fresh file is made at the first addition and removed again unless it was put
// in place. Paths of any length (the wide file layer).
class NewFileContent {
public:
    explicit NewFileContent(Text path) : path_(std::move(path)) {}
    ~NewFileContent();
    NewFileContent(const NewFileContent&) = delete;
    NewFileContent& operator=(const NewFileContent&) = delete;

    const Text& Path() const { return path_; }
    // Adds the bytes, written in large pieces; false once a write has failed.
    bool Append(std::string_view bytes);
    // Everything added is written and flushed to disk; the file is closed.
    bool Finish();
    // The content is put in place only while the target is still the file that
    // was read: checked when the target is kept and again at the moment of the
    // replacement, with writers kept out in between.
    void ReplaceOnlyIf(const FileStamp& read)
    {
        expected_ = read;
        checked_ = true;
    }
    // After a failed ReplaceFilesTogether: the target had changed since it was read.
    bool TargetChanged() const { return changed_; }
    // After a failed ReplaceFilesTogether: the target keeps this new content,
    // since its old file could not be put back; the old content is in this file.
    // Empty when the target is as it was.
    const Text& OldContentKeptIn() const { return oldKeptIn_; }

private:
    friend std::vector<std::size_t> ReplaceFilesTogether(const std::vector<NewFileContent*>& files);
    bool Begin();
    bool Flush();
    void Discard();
    bool MoveInPlace(const std::wstring& target);

    Text path_;
    std::wstring fresh_;     // the fresh file, until it is put in place or removed
    void* file_ = nullptr;   // its handle while it is written
    std::int64_t written_ = 0;
    std::string buffer_;
    bool failed_ = false;
    bool finished_ = false;
    FileStamp expected_;
    bool checked_ = false;
    bool changed_ = false;
    Text oldKeptIn_;
};

// Gives every file its new content, or none of them. Each content is first written
// whole to a fresh file in its target's folder, and the old target copied to a
// second fresh file; only once all are ready are the targets replaced, one after
// the other, and when a replacement fails, those already replaced get their old
// file back (or are removed again when there was none). A read-only target or a
// folder in its place is refused. Hidden and system marks are kept. Paths of any
// length (the wide file layer); no fresh file stays behind. Gives the indices of
// the files that could not be written, in order; empty on success. After a
// failure no target has changed, unless an old file could not be put back: that
// target's content says where its old file was kept (OldContentKeptIn).
std::vector<std::size_t> ReplaceFilesTogether(const std::vector<NewFileContent*>& files);

// One file's new content, whole in memory, for ReplaceFilesTogether.
struct FileReplacement {
    Text path;
    Bytes content;
};
std::vector<std::size_t> ReplaceFilesTogether(const std::vector<FileReplacement>& files);

// Through a directory search: wildcards allowed in the last part, folders count.
bool FileExists(const Text& path);
// True for an existing folder; through the wide file layer, so no path length limit.
bool IsFolder(const Text& path);
int FileSize(const Text& path);  // low 32 bits as signed; -1 when nothing is found
bool ChangeFileAttributes(const Text& path, int attributes);
bool CreateFolder(const Text& path);

// MD5 text of a file read as ReadWholeFile reads it, streamed through a bounded
// buffer. `proceed` is asked between chunks; when it answers false the digest is
// abandoned and the empty text returned.
Text FileMd5Text(const Text& path, const std::function<bool()>& proceed = {});

// The digest texts of a file formed in one read, as FileMd5Text reads it: the MD5
// text always, SHA-1 and SHA-256 (40 and 64 lowercase hex digits) when asked for,
// the empty text otherwise. A stop abandons all of them (every text empty).
struct FileDigests {
    Text md5, sha1, sha256;
};
FileDigests FileDigestTexts(const Text& path, bool sha1, bool sha256,
                            const std::function<bool()>& proceed = {});

struct FileObject;
using FileHandle = FileObject*;  // nullptr (0) stands for no file

// mode 1..6 and share 1..4 as the tables of the program's file conventions say.
FileHandle FileOpen(const Text& path, int mode = 3, int share = 1);
Text FileReadLine(FileHandle handle);
bool FileAtEnd(FileHandle handle, bool stopAtMarker = false);
// Texts unchanged, numbers and date-times in their text forms; no separators.
bool FileWriteText(FileHandle handle, std::initializer_list<Text> values);
inline Text TextFormOf(const Text& v) { return v; }
inline Text TextFormOf(const char* v) { return Text(v); }
inline Text TextFormOf(int v) { return NumberToText(v); }
inline Text TextFormOf(double v) { return NumberToText(v); }
inline Text TextFormOf(const DateTime& v) { return DateTimeToText(v); }
template <class First, class... More>
bool FileWriteText(FileHandle handle, const First& first, const More&... more)
{
    return FileWriteText(handle, {TextFormOf(first), TextFormOf(more)...});
}
void FileClose(FileHandle handle);

// A file kept open for lines added at its end as they are made. Each addition
// goes to the system at once (nothing held back in the program), so a reader
// that follows the file, or a run after a crash, finds every whole addition; a
// failed one is taken back. Others may read the file, none may write it.
class AppendingFile {
public:
    AppendingFile() = default;
    ~AppendingFile() { Close(); }
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;

    bool Open(const Text& path);  // created when missing; paths of any length
    bool IsOpen() const { return handle_ != nullptr; }
    bool Append(std::string_view bytes);
    void Close();

private:
    void* handle_ = nullptr;
};

// The files of `folder` whose names match `pattern`, oldest created first.
std::vector<Text> FileNamesByAge(const Text& folder, const Text& pattern);
bool RemoveFile(const Text& path);
