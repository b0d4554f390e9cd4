#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "core/md5.h"
#include "core/sha.h"
#include "platform/slow_calls.h"
#include "platform/system_path.h"

namespace {

// Checked by characters, so the second byte of a two-byte character that
// happens to be 0x5C is not taken for a separator.
int LastBackslash(const Text& path) { return FindLastText(path, "\\"); }

bool EndsWithBackslash(const Text& path)
{
    return !path.empty() && LastBackslash(path) == TextLength(path);
}

// Whole-file readers let others read on but not write meanwhile, unless told otherwise.
HANDLE OpenForWholeRead(const Text& path, DWORD share = FILE_SHARE_READ)
{
    if (path.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(SystemPath(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Names that open a device rather than a directory entry.
bool IsDeviceName(Text name)
{
    name = name.substr(0, name.find('.'));
    for (char& c : name) c = static_cast<char>(FoldAZ(static_cast<unsigned char>(c)));
    if (name == "con" || name == "prn" || name == "aux" || name == "nul") return true;
    return name.size() == 4 && (name.compare(0, 3, "com") == 0 || name.compare(0, 3, "lpt") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

// The entry a directory search for `path` finds: its attributes and low size.
bool FindEntry(const Text& path, DWORD& attributes, DWORD& sizeLow)
{
    if (path.empty() || EndsWithBackslash(path)) return false;
    // A plain name (no wildcard, not a root, ".", ".." or a device) names the one
    // entry a search would find; asking for its attributes is ten times cheaper.
    const int slash = LastBackslash(path);
    const Text name = slash > 0 ? path.substr(static_cast<size_t>(slash)) : Text();
    if (!name.empty() && name.find_first_of("*?") == Text::npos && name != "." && name != ".." &&
        !IsDeviceName(name)) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) {
            attributes = data.dwFileAttributes;
            sizeLow = data.nFileSizeLow;
            return true;
        }
    }
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(SystemPath(path).c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    attributes = entry.dwFileAttributes;
    sizeLow = entry.nFileSizeLow;
    return true;
}

OVERLAPPED At(std::int64_t offset)
{
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return where;
}

// Writes every byte at `offset` of a handle opened without FILE_FLAG_OVERLAPPED,
// in bounded pieces: a failure after some of them leaves a part the caller may cut off.
bool WriteAllAt(HANDLE file, std::int64_t offset, const void* data, std::size_t size)
{
    constexpr std::size_t kPiece = 64 * 1024;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD piece = static_cast<DWORD>(size > kPiece ? kPiece : size);
        OVERLAPPED where = At(offset);
        DWORD written = 0;
        if (!WriteFile(file, bytes, piece, &written, &where) || written == 0) return false;
        bytes += written;
        size -= written;
        offset += written;
    }
    return true;
}

// Windows refuses write access to a read-only file; asked here as well, since not
// every layer underneath enforces it (Wine run by root does not).
bool IsReadOnlyFile(const Text& path)
{
    DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) ==
               FILE_ATTRIBUTE_READONLY;
}

}  // namespace

Text ProgramFolder()
{
    std::vector<char> name(MAX_PATH);
    while (name.size() <= 65536) {
        DWORD size = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (size == 0) return Text();
        if (size < name.size()) {
            Text path(name.data(), size);
            int cut = LastBackslash(path);
            return cut > 0 ? LeftText(path, cut - 1) : Text();
        }
        name.resize(name.size() * 2);  // cut short: try a larger buffer
    }
    return Text();
}

namespace {

// The whole file into `data`, in large sequential reads; false when it cannot be
// opened, does not fit or a read fails.
template <class Container>
bool ReadWholeInto(const Text& path, Container& data, bool throwOutOfMemory = false,
                   Fingerprint* fingerprint = nullptr)
{
    HANDLE file = OpenForWholeRead(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) != 0 && size.QuadPart >= 0;
    if (ok) {
        try {
            if (static_cast<std::uint64_t>(size.QuadPart) > data.max_size()) throw std::bad_alloc();
            data.resize(static_cast<std::size_t>(size.QuadPart));
        } catch (const std::bad_alloc&) {
            if (throwOutOfMemory) {
                CloseHandle(file);
                throw;
            }
            ok = false;
        }
    }
    std::size_t done = 0;
    while (ok && done < data.size()) {
        std::size_t left = data.size() - done;
        DWORD piece = left > (16u << 20) ? (16u << 20) : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(file, &data[0] + done, piece, &got, nullptr)) ok = false;
        else if (got == 0) break;  // the file shrank meanwhile
        // Each piece while it is still in the cache: the bytes are not read twice.
        if (fingerprint) fingerprint->Add(&data[0] + done, got);
        done += got;
    }
    CloseHandle(file);
    if (!ok) {
        Container().swap(data);
        return false;
    }
    data.resize(done);
    return true;
}

}  // namespace

Bytes ReadWholeFile(const Text& path)
{
    Bytes data;
    ReadWholeInto(path, data);
    return data;
}

Text ReadWholeText(const Text& path, Fingerprint* fingerprint)
{
    Text text;
    if (!ReadWholeInto(path, text, true, fingerprint)) {
        if (fingerprint) *fingerprint = Fingerprint();
        return Text();
    }
    const std::size_t nul = text.find('\0');
    if (nul != Text::npos) {
        text.resize(nul);
        if (text.capacity() - nul > (1u << 20)) text.shrink_to_fit();
    }
    return text;
}

namespace {

std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; }

FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {true, Join(info.nFileSizeHigh, info.nFileSizeLow),
            Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

// The stamp of the file at a wide path now; nothing there: exists false.
// False when something is there whose stamp cannot be had.
bool StampAt(const std::wstring& path, FileStamp& stamp)
{
    stamp = {};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    stamp = {true, Join(data.nFileSizeHigh, data.nFileSizeLow),
             Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)};
    return true;
}

}  // namespace

ReadOutcome ReadFileForChange(const Text& path, Text& content, FileStamp& stamp)
{
    content.clear();
    stamp = {};
    HANDLE file = OpenForWholeRead(path);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? ReadOutcome::Missing : ReadOutcome::Failed;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(file, &info) != 0;
    if (ok) {
        stamp = StampOf(info);
        try {
            if (stamp.size > content.max_size()) throw std::bad_alloc();
            content.resize(static_cast<std::size_t>(stamp.size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    // No writer gets in while the file is open: the stamp describes these bytes.
    for (std::size_t done = 0; ok && done < content.size();) {
        const std::size_t left = content.size() - done;
        DWORD got = 0;
        ok = ReadFile(file, &content[done], left > (16u << 20) ? (16u << 20) : static_cast<DWORD>(left),
                      &got, nullptr) && got > 0;
        done += got;
    }
    CloseHandle(file);
    if (ok) return ReadOutcome::Read;
    Text().swap(content);
    return ReadOutcome::Failed;
}

bool WriteWholeFile(const Text& path, std::initializer_list<const Bytes*> parts)
{
    if (path.empty() || IsReadOnlyFile(path)) return false;
    HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    std::int64_t offset = 0;
    for (const Bytes* part : parts) {
        if (!ok) break;
        ok = WriteAllAt(file, offset, part->data(), part->size());
        offset += static_cast<std::int64_t>(part->size());
    }
    return CloseHandle(file) != 0 && ok;
}

bool AppendToFile(const Text& path, const Text& addition)
{
    if (path.empty() || !BeforeSlowCall(SlowCall::Append, path) || IsReadOnlyFile(path))
        return false;
    const std::wstring systemPath = SystemPath(path);
    HANDLE file = CreateFileW(systemPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    LARGE_INTEGER oldLength;
    const bool sized = GetFileSizeEx(file, &oldLength) != 0;
    const bool ok = sized && WriteAllAt(file, oldLength.QuadPart, addition.data(), addition.size());
    if (sized && !ok) {
        // Back to the old end, so no part of the addition stays behind.
        SetFilePointerEx(file, oldLength, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    // The addition is in the file once written, whatever the close says: a retry
    // after a failed close would write it twice.
    CloseHandle(file);
    // A file that got nothing does not exist, as before the attempt.
    if (!ok && created) DeleteFileW(systemPath.c_str());
    return ok;
}

namespace {

// The folder part of a wide path, with its final backslash; empty for a bare name.
std::wstring FolderOf(const std::wstring& path)
{
    const std::size_t cut = path.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// Creates a new empty file under a name no entry of `folder` had and gives its
// path, or the empty text. Our own names, short so that any folder can take them:
// no path length limit is added to the folder's own.
std::wstring CreateFreshFile(const std::wstring& folder, HANDLE* opened = nullptr)
{
    static std::atomic<unsigned> counter{0};
    const unsigned seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
    for (int attempt = 0; attempt < 64; ++attempt) {
        unsigned number = seed + counter.fetch_add(1) * 7919u;
        std::wstring name = L"svl00000000.tmp";
        for (int digit = 10; digit >= 3; --digit, number >>= 4)
            name[digit] = L"0123456789abcdef"[number & 15];
        const std::wstring path = folder + name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            if (opened) *opened = file;
            else CloseHandle(file);
            return path;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
            error != ERROR_ACCESS_DENIED)  // a folder of that name answers so
            return std::wstring();
    }
    return std::wstring();
}

// A copy of the target's present file, which can be put back in its place. (A
// link would cost nothing but could not be removed while another program holds
// the target open.)
std::wstring KeepOldFile(const std::wstring& target)
{
    const std::wstring kept = CreateFreshFile(FolderOf(target));
    if (kept.empty()) return kept;
    if (CopyFileW(target.c_str(), kept.c_str(), FALSE)) return kept;
    DeleteFileW(kept.c_str());
    return std::wstring();
}

struct PendingReplacement {
    std::wstring target, kept;  // kept: empty when there was no target
    DWORD oldAttributes = INVALID_FILE_ATTRIBUTES;
    bool replaced = false;
};

// Checks the target and keeps its old file; false, with nothing kept, when the
// target is refused or cannot be kept.
bool PrepareReplacement(const Text& path, PendingReplacement& p)
{
    if (path.empty()) return false;
    p.target = SystemPath(path);
    p.oldAttributes = GetFileAttributesW(p.target.c_str());
    if (p.oldAttributes == INVALID_FILE_ATTRIBUTES) return true;
    if (p.oldAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return false;
    p.kept = KeepOldFile(p.target);
    return !p.kept.empty();
}

// Removes the kept old files of targets not (or no longer) replaced.
void Discard(const std::vector<PendingReplacement>& pending)
{
    for (const PendingReplacement& p : pending)
        if (!p.kept.empty() && !p.replaced) DeleteFileW(p.kept.c_str());
}

}  // namespace

NewFileContent::~NewFileContent() { Discard(); }

bool NewFileContent::Begin()
{
    if (!fresh_.empty() || path_.empty()) return !fresh_.empty();
    HANDLE handle = INVALID_HANDLE_VALUE;
    fresh_ = CreateFreshFile(FolderOf(SystemPath(path_)), &handle);
    file_ = fresh_.empty() ? nullptr : handle;
    return !fresh_.empty();
}

bool NewFileContent::Append(std::string_view bytes)
{
    constexpr std::size_t kPiece = 4u << 20;
    if (failed_ || finished_ || !Begin()) {
        failed_ = true;
        return false;
    }
    if (bytes.size() >= kPiece) {  // a large addition goes straight to the file
        failed_ = !Flush() || !WriteAllAt(file_, written_, bytes.data(), bytes.size());
        written_ += static_cast<std::int64_t>(bytes.size());
    } else {
        buffer_.append(bytes.data(), bytes.size());
        if (buffer_.size() >= kPiece) failed_ = !Flush();
    }
    return !failed_;
}

bool NewFileContent::Flush()
{
    const bool ok = WriteAllAt(file_, written_, buffer_.data(), buffer_.size());
    written_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
    return ok;
}

bool NewFileContent::Finish()
{
    if (!finished_) {
        finished_ = true;
        if (!failed_ && !Begin()) failed_ = true;  // an empty content is an empty file
        if (!failed_) failed_ = !Flush() || !FlushFileBuffers(file_);
        if (file_ && !CloseHandle(file_)) failed_ = true;
        file_ = nullptr;
        std::string().swap(buffer_);
    }
    return !failed_;
}

void NewFileContent::Discard()
{
    if (file_) CloseHandle(file_);
    file_ = nullptr;
    if (!fresh_.empty()) DeleteFileW(fresh_.c_str());
    fresh_.clear();
}

// Puts a finished content in its target's place in one step. A content that may
// replace only what was read is checked once more with writers kept out, and a
// target that was not there must still not be there.
bool NewFileContent::MoveInPlace(const std::wstring& target)
{
    if (!BeforeSlowCall(SlowCall::Replace, path_)) return false;
    const DWORD replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!checked_) return MoveFileExW(fresh_.c_str(), target.c_str(), replace);
    if (!expected_.exists) {
        if (MoveFileExW(fresh_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        changed_ = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
        return false;
    }
    // Looked at with writers kept out; the handle must go before the move, which
    // cannot replace a file that is open.
    HANDLE guard = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    const bool same = guard != INVALID_HANDLE_VALUE && GetFileInformationByHandle(guard, &info) &&
                      StampOf(info) == expected_;
    if (guard != INVALID_HANDLE_VALUE) CloseHandle(guard);
    if (!same) {
        changed_ = true;  // held open by a writer, gone, or written since it was read
        return false;
    }
    return MoveFileExW(fresh_.c_str(), target.c_str(), replace);
}

std::vector<std::size_t> ReplaceFilesTogether(const std::vector<NewFileContent*>& files)
{
    std::vector<std::size_t> failed;
    std::vector<PendingReplacement> pending(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        NewFileContent& file = *files[i];
        file.changed_ = false;
        file.oldKeptIn_.clear();
        if (!file.Finish() || !PrepareReplacement(file.Path(), pending[i])) {
            failed.push_back(i);
        } else if (file.checked_) {
            // The kept old file is the one that was read, or nothing is put in place.
            FileStamp now;
            file.changed_ = !StampAt(pending[i].target, now) || !(now == file.expected_);
            if (file.changed_) failed.push_back(i);
        }
    }
    if (!failed.empty()) {
        Discard(pending);
        for (NewFileContent* file : files) file->Discard();
        return failed;
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        PendingReplacement& p = pending[i];
        if (files[i]->MoveInPlace(p.target)) {
            files[i]->fresh_.clear();
            p.replaced = true;
            if (p.oldAttributes != INVALID_FILE_ATTRIBUTES &&
                (p.oldAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
                SetFileAttributesW(p.target.c_str(), p.oldAttributes);
            continue;
        }
        // Back to the old files, the last replaced first, so that a target named
        // twice ends as it was. An old file that cannot be put back stays where
        // it was kept rather than be lost.
        for (std::size_t j = i; j-- > 0;) {
            PendingReplacement& done = pending[j];
            const bool back = BeforeSlowCall(SlowCall::Replace, files[j]->Path());
            if (done.kept.empty()) {
                done.replaced = !(back && DeleteFileW(done.target.c_str()));
            } else if (back && MoveFileExW(done.kept.c_str(), done.target.c_str(),
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                SetFileAttributesW(done.target.c_str(), done.oldAttributes);  // a copy may lose them
                done.kept.clear();
                done.replaced = false;
            }
            if (done.replaced && !done.kept.empty()) files[j]->oldKeptIn_ = PathText(done.kept);
        }
        Discard(pending);
        for (NewFileContent* file : files) file->Discard();
        return {i};
    }
    for (PendingReplacement& p : pending) p.replaced = false;  // the kept files may go now
    Discard(pending);
    return failed;
}

std::vector<std::size_t> ReplaceFilesTogether(const std::vector<FileReplacement>& files)
{
    std::vector<std::unique_ptr<NewFileContent>> contents;
    std::vector<NewFileContent*> pointers;
    for (const FileReplacement& file : files) {
        contents.push_back(std::make_unique<NewFileContent>(file.path));
        contents.back()->Append(std::string_view(reinterpret_cast<const char*>(file.content.data()),
                                                 file.content.size()));
        pointers.push_back(contents.back().get());
    }
    return ReplaceFilesTogether(pointers);
}

bool FileExists(const Text& path)
{
    DWORD attributes, sizeLow;
    return BeforeSlowCall(SlowCall::Exists, path) && FindEntry(path, attributes, sizeLow);
}

int FileSize(const Text& path)
{
    DWORD attributes, sizeLow;
    if (!BeforeSlowCall(SlowCall::Size, path) || !FindEntry(path, attributes, sizeLow)) return -1;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return static_cast<int>(sizeLow);
}

bool ChangeFileAttributes(const Text& path, int attributes)
{
    DWORD kept = static_cast<DWORD>(attributes) &
                 (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                  FILE_ATTRIBUTE_ARCHIVE);
    return SetFileAttributesW(SystemPath(path).c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL) != 0;
}

bool IsFolder(const Text& path)
{
    const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolder(const Text& path)
{
    return !path.empty() && CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0;
}

Text FileMd5Text(const Text& path, const std::function<bool()>& proceed)
{
    return FileDigestTexts(path, false, false, proceed).md5;
}

FileDigests FileDigestTexts(const Text& path, bool sha1, bool sha256, const std::function<bool()>& proceed)
{
    FileDigests none;
    if (proceed && !proceed()) return none;
    Md5 md5;
    std::optional<Sha1> sha1Digest;
    std::optional<Sha256> sha256Digest;
    if (sha1) sha1Digest.emplace();
    if (sha256) sha256Digest.emplace();
    // A file that lets no reader in, or a read error, is the digest of no data.
    const auto finish = [&](bool read) {
        FileDigests digests;
        if (!read) {
            md5 = Md5();
            if (sha1) sha1Digest.emplace();
            if (sha256) sha256Digest.emplace();
        }
        digests.md5 = md5.FinishText();
        if (sha1) digests.sha1 = sha1Digest->FinishText();
        if (sha256) digests.sha256 = sha256Digest->FinishText();
        return digests;
    };
    // Others may go on writing, even deleting: a file held open by its program is still read.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = BeforeSlowCall(SlowCall::Digest, path) ? OpenForWholeRead(path, share)
                                                         : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) return proceed && !proceed() ? none : finish(false);
    // A chunk of at most 1 MiB, no larger than the file (and one byte to see its end):
    // most files are small, and a fresh megabyte for each costs more than its digest.
    constexpr std::uint64_t kChunkLimit = 1u << 20;
    LARGE_INTEGER size = {};
    const std::uint64_t wanted =
        GetFileSizeEx(file, &size) && size.QuadPart >= 0
            ? static_cast<std::uint64_t>(size.QuadPart) + 1 : kChunkLimit;
    const DWORD chunkSize = static_cast<DWORD>(wanted < kChunkLimit ? wanted : kChunkLimit);
    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[chunkSize]);
    if (!chunk) {
        CloseHandle(file);
        return none;
    }
    bool first = true;
    bool failed = false;
    for (;;) {
        if (!first && proceed && !proceed()) {
            CloseHandle(file);
            return none;
        }
        first = false;
        DWORD got = 0;
        if (!ReadFile(file, chunk.get(), chunkSize, &got, nullptr)) {
            failed = true;
            break;
        }
        if (got == 0) break;
        md5.Update(chunk.get(), got);
        if (sha1) sha1Digest->Update(chunk.get(), got);
        if (sha256) sha256Digest->Update(chunk.get(), got);
    }
    CloseHandle(file);
    // A read cut short by a stop is no digest at all.
    if (failed && proceed && !proceed()) return none;
    // A read error leaves the whole file unread, as ReadWholeFile does.
    return finish(!failed);
}

// ---- Files read and written piece by piece ----

struct FileObject {
    static constexpr std::size_t kBufferSize = 64 * 1024;

    HANDLE file = INVALID_HANDLE_VALUE;
    bool readable = false;
    std::int64_t position = 0;  // where the next read or write happens
    // Bytes of the file from bufferStart on, as last read; dropped by every write.
    std::int64_t bufferStart = 0;
    std::size_t bufferSize = 0;
    char buffer[kBufferSize];
};

namespace {

enum class Fill { kReady, kEnd, kError };

// Makes the byte at the position available in the buffer.
Fill FillAtPosition(FileObject& f)
{
    if (f.position >= f.bufferStart &&
        f.position < f.bufferStart + static_cast<std::int64_t>(f.bufferSize))
        return Fill::kReady;
    f.bufferSize = 0;
    OVERLAPPED where = At(f.position);
    DWORD got = 0;
    if (!ReadFile(f.file, f.buffer, FileObject::kBufferSize, &got, &where)) {
        return GetLastError() == ERROR_HANDLE_EOF ? Fill::kEnd : Fill::kError;
    }
    if (got == 0) return Fill::kEnd;
    f.bufferStart = f.position;
    f.bufferSize = got;
    return Fill::kReady;
}

std::int64_t FileLength(const FileObject& f)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(f.file, &size) ? size.QuadPart : -1;
}

}  // namespace

FileHandle FileOpen(const Text& path, int mode, int share)
{
    static const struct { DWORD access, disposition; } kModes[] = {
        {GENERIC_READ, OPEN_EXISTING},
        {GENERIC_WRITE, OPEN_EXISTING},
        {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
        {GENERIC_WRITE, CREATE_ALWAYS},
        {GENERIC_WRITE, OPEN_ALWAYS},
        {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
    };
    static const DWORD kShares[] = {FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_WRITE,
                                    FILE_SHARE_READ, 0};
    if (path.empty() || mode < 1 || mode > 6 || share < 1 || share > 4) return nullptr;
    if ((kModes[mode - 1].access & GENERIC_WRITE) && IsReadOnlyFile(path)) return nullptr;
    FileObject* f = new (std::nothrow) FileObject;
    if (!f) return nullptr;
    f->file = CreateFileW(SystemPath(path).c_str(), kModes[mode - 1].access, kShares[share - 1], nullptr,
                          kModes[mode - 1].disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f->file == INVALID_HANDLE_VALUE) {
        delete f;
        return nullptr;
    }
    f->readable = (kModes[mode - 1].access & GENERIC_READ) != 0;
    return f;
}

Text FileReadLine(FileHandle handle)
{
    if (!handle) return Text();
    FileObject& f = *handle;
    Text line;
    bool takeNext = false;  // a lead byte ended the last buffer: its second byte follows
    bool first = true;
    try {
        for (;;) {
            Fill fill = FillAtPosition(f);
            if (fill == Fill::kEnd) break;
            if (fill == Fill::kError) {
                std::int64_t length = FileLength(f);
                if (length > f.position) f.position = length;
                return Text();
            }
            const auto* data =
                reinterpret_cast<const unsigned char*>(f.buffer) + (f.position - f.bufferStart);
            std::size_t available =
                static_cast<std::size_t>(f.bufferStart + f.bufferSize - f.position);
            // Standing on a NUL or Ctrl-Z, step over it, so no reader can stand still.
            if (first && IsEndMarker(data[0])) {
                ++f.position;
                return Text();
            }
            first = false;
            std::size_t i = 0;
            if (takeNext) {
                // A NUL is never the second byte of a character: it ends the line.
                if (data[0] != 0x00) i = 1;
                takeNext = false;
            }
            bool stop = false;
            while (i < available) {
                unsigned char c = data[i];
                if (c == '\n' || IsEndMarker(c)) {
                    stop = true;
                    break;
                }
                if (c >= 0x80) {
                    if (i + 1 == available) takeNext = true;
                    i += takeNext || data[i + 1] == 0x00 ? 1 : 2;
                } else {
                    ++i;
                }
            }
            line.append(reinterpret_cast<const char*>(data), i);
            f.position += static_cast<std::int64_t>(i);
            if (stop) {
                if (data[i] == '\n') ++f.position;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return Text();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool FileAtEnd(FileHandle handle, bool stopAtMarker)
{
    if (!handle) return true;
    FileObject& f = *handle;
    if (f.readable) {
        Fill fill = FillAtPosition(f);
        if (fill == Fill::kEnd) return true;
        if (fill == Fill::kReady)
            return stopAtMarker &&
                   IsEndMarker(static_cast<unsigned char>(f.buffer[f.position - f.bufferStart]));
    }
    // Opened for writing only, or the read failed: compare with the file's length.
    std::int64_t length = FileLength(f);
    return length < 0 || f.position >= length;
}

bool FileWriteText(FileHandle handle, std::initializer_list<Text> values)
{
    if (!handle) return false;
    FileObject& f = *handle;
    f.bufferSize = 0;
    std::int64_t offset = f.position;
    for (const Text& value : values) {
        if (!WriteAllAt(f.file, offset, value.data(), value.size())) return false;
        offset += static_cast<std::int64_t>(value.size());
    }
    f.position = offset;
    return true;
}

// Writes go straight to the system, so nothing is pending here but the handle.
void FileClose(FileHandle handle)
{
    if (!handle) return;
    CloseHandle(handle->file);
    delete handle;
}

bool AppendingFile::Open(const Text& path)
{
    Close();
    HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = file;
    return true;
}

bool AppendingFile::Append(std::string_view bytes)
{
    if (!handle_) return false;
    HANDLE file = static_cast<HANDLE>(handle_);
    LARGE_INTEGER end;
    if (!GetFileSizeEx(file, &end)) return false;
    if (WriteAllAt(file, end.QuadPart, bytes.data(), bytes.size())) return true;
    // No part of a line stays behind to be read as a whole one.
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    return false;
}

void AppendingFile::Close()
{
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

std::vector<Text> FileNamesByAge(const Text& folder, const Text& pattern)
{
    std::vector<std::pair<std::uint64_t, Text>> found;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(SystemPath(folder + "\\" + pattern).c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            char name[MAX_PATH * 2];
            const int length = WideCharToMultiByte(CP_ACP, 0, entry.cFileName, -1, name, sizeof name, nullptr, nullptr);
            if (length <= 1) continue;
            found.emplace_back(Join(entry.ftCreationTime.dwHighDateTime, entry.ftCreationTime.dwLowDateTime),
                               Text(name, length - 1));
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    std::sort(found.begin(), found.end());
    std::vector<Text> names;
    for (auto& f : found) names.push_back(std::move(f.second));
    return names;
}

bool RemoveFile(const Text& path) { return DeleteFileW(SystemPath(path).c_str()) != 0; }
