#include "scan/walk.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/system_path.h"
#include "core/stores.h"

namespace {

const char kAllNames[] = "*.*";
const wchar_t kAllWideNames[] = L"*.*";

// Names only (no short names) and bigger directory reads: Windows 7 and later.
// Older systems refuse them with ERROR_INVALID_PARAMETER and get the plain search.
std::atomic<bool> plainSearchOnly{false};

// The first entry of a new search, or nullptr when the system finds nothing.
HANDLE StartSearch(const wchar_t* pattern, WIN32_FIND_DATAW& entry)
{
    HANDLE search = INVALID_HANDLE_VALUE;
    if (!plainSearchOnly.load(std::memory_order_relaxed)) {
        search = FindFirstFileExW(pattern, FindExInfoBasic, &entry, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
            search = FindFirstFileW(pattern, &entry);
            if (search != INVALID_HANDLE_VALUE) plainSearchOnly.store(true);
        }
    } else {
        search = FindFirstFileW(pattern, &entry);
    }
    return search == INVALID_HANDLE_VALUE ? nullptr : search;
}

bool IsFolder(const WIN32_FIND_DATAW& entry)
{
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A symbolic link, junction or mount point: where cycles can come from.
bool IsLink(const WIN32_FIND_DATAW& entry)
{
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsDots(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

bool Accepts(const WIN32_FIND_DATAW& entry, EntryMode mode)
{
    return IsFolder(entry) == (mode == EntryMode::FoldersOnly);
}

// The folder part of a wide pattern, with its last "\".
std::wstring FolderOfPattern(const std::wstring& pattern)
{
    const std::size_t cut = pattern.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : pattern.substr(0, cut + 1);
}

// What tells one folder from every other, links followed: volume and file index.
struct FolderId {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FolderId& o) const
    {
        return volume == o.volume && high == o.high && low == o.low;
    }
};

bool IdOf(const wchar_t* folder, FolderId& id)
{
    HANDLE handle = CreateFileW(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (ok) id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

}  // namespace

struct SearchAccess {
    static void*& Of(SearchHandle& handle) { return handle.search_; }
};

SearchHandle::~SearchHandle() { CloseSearch(*this); }

SearchHandle::SearchHandle(SearchHandle&& other) noexcept
    : search_(other.search_), folder_(std::move(other.folder_))
{
    other.search_ = nullptr;
}

SearchHandle& SearchHandle::operator=(SearchHandle&& other) noexcept
{
    if (this != &other) {
        CloseSearch(*this);
        search_ = other.search_;
        folder_ = std::move(other.folder_);
        other.search_ = nullptr;
    }
    return *this;
}

void CloseSearch(SearchHandle& handle)
{
    if (handle.search_) FindClose(handle.search_);
    handle.search_ = nullptr;
}

Text FindEntry(const Text& pattern, EntryMode mode, SearchHandle& handle)
{
    WIN32_FIND_DATAW entry;
    if (!pattern.empty()) {
        CloseSearch(handle);
        const std::wstring wide = SystemPath(pattern);
        handle.search_ = StartSearch(wide.c_str(), entry);
        if (!handle.search_) return Text();
        handle.folder_ = FolderOfPattern(wide);
    } else if (!handle.search_ || !FindNextFileW(handle.search_, &entry)) {
        CloseSearch(handle);
        return Text();
    }
    while (!Accepts(entry, mode)) {
        if (!FindNextFileW(handle.search_, &entry)) {
            CloseSearch(handle);
            return Text();
        }
    }
    Text name;
    AppendNameText(name, handle.folder_, entry.cFileName);
    return name;
}

void StoreSink::Add(const Text& path) { store_.Add(path); }

void StoreSink::Message(const Text& text) { ShowMessage(text); }

namespace {

// One walk: the path as text (for the sink) and as the system's wide path (for
// the searches), both growing and shrinking with the depth, and one entry
// buffer, which a level no longer needs once it has asked for its next entry.
class Walker {
public:
    Walker(const Text& root, const Text& mask, WalkSink& sink)
        : path_(root), wide_(SystemPath(root)), wideMask_(SystemPath(mask)), sink_(sink)
    {
        levels_.reserve(32);
    }

    // Walks the folder path_, which ends in "\"; false when the sink stopped.
    bool Folder()
    {
        const std::size_t base = path_.size();
        const std::size_t wideBase = wide_.size();
        levels_.push_back(Level{wideBase, false, {}});
        const bool walked = Entries(base, wideBase);
        levels_.pop_back();
        return walked;
    }

private:
    struct Level {
        std::size_t wideEnd;  // the folder's wide path is wide_ up to here
        bool known;
        FolderId id;
    };

    bool Entries(std::size_t base, std::size_t wideBase)
    {
        SearchHandle handle;
        void*& search = SearchAccess::Of(handle);

        wide_.append(wideMask_);
        search = StartSearch(wide_.c_str(), entry_);
        wide_.resize(wideBase);
        // Every folder gets its full folders pass: the files pass cannot vouch for
        // subfolders made meanwhile, which may come before the ones it saw.
        if (search) {
            do {
                if (!IsFolder(entry_)) {
                    if (!sink_.Proceed()) return false;
                    AppendNameText(path_, wide_, entry_.cFileName);
                    sink_.Add(path_);
                    path_.resize(base);
                }
            } while (FindNextFileW(search, &entry_));
        }

        CloseSearch(handle);
        wide_.append(kAllWideNames);
        search = StartSearch(wide_.c_str(), entry_);
        wide_.resize(wideBase);
        if (!search) return true;
        do {
            if (!IsFolder(entry_) || IsDots(entry_.cFileName)) continue;
            if (IsLink(entry_) && LeadsBack(entry_.cFileName)) continue;
            AppendNameText(path_, wide_, entry_.cFileName);
            path_.push_back('\\');
            wide_.append(entry_.cFileName);
            wide_.push_back(L'\\');
            if (!Folder()) return false;
            path_.resize(base);
            wide_.resize(wideBase);
        } while (FindNextFileW(search, &entry_));
        return true;
    }

    // Whether the link `name` in the current folder leads to a folder on the
    // current path, which would make the walk go round for ever.
    bool LeadsBack(const wchar_t* name)
    {
        const std::size_t wideBase = wide_.size();
        wide_.append(name);
        wide_.push_back(L'\\');
        FolderId target;
        const bool identified = IdOf(wide_.c_str(), target);
        wide_.resize(wideBase);
        if (!identified) return false;  // its listing decides, as for any folder
        for (Level& level : levels_) {
            if (!level.known) {
                const std::wstring folder = wide_.substr(0, level.wideEnd);
                if (!IdOf(folder.c_str(), level.id)) continue;
                level.known = true;
            }
            if (level.id == target) return true;
        }
        return false;
    }

    Text path_;
    std::wstring wide_;
    const std::wstring wideMask_;
    WalkSink& sink_;
    std::vector<Level> levels_;
    WIN32_FIND_DATAW entry_;
};

}  // namespace

bool WalkFolder(Text& path, Text& mask, WalkSink& sink)
{
    if (path.empty()) {
        sink.Message("目录名不能为空");
        return true;
    }
    if (mask.empty()) mask = kAllNames;
    // By characters: the second byte of a two-byte character may be 0x5C too.
    if (FindLastText(path, "\\") != TextLength(path)) path += '\\';
    return Walker(path, mask, sink).Folder();
}
