#include "scan/walk.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/stores.h"
#include "platform/message.h"
#include "platform/slow_calls.h"
#include "platform/system_path.h"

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

// A folder's last write time as the listing of its parent gave it, with the
// moment that listing began.
struct FolderStamp {
    ULONGLONG written = 0;
    ULONGLONG listedAt = 0;
};

ULONGLONG TicksOf(const FILETIME& t)
{
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

ULONGLONG Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return TicksOf(now);
}

// A change stamped within this much of a listing might share its time stamp.
constexpr ULONGLONG kStampMargin = 2ULL * 10000000ULL;  // 2 s in 100 ns ticks

// Whether a folder's last write time on this volume changes with every entry made
// in it, read straight from the folder: true for local NTFS and ReFS volumes.
bool VolumeStampsFolders(const std::wstring& folder)
{
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(folder.c_str(), volume, MAX_PATH)) return false;
    if (GetDriveTypeW(volume) != DRIVE_FIXED) return false;
    wchar_t system[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, system, MAX_PATH))
        return false;
    return lstrcmpiW(system, L"NTFS") == 0 || lstrcmpiW(system, L"ReFS") == 0;
}

// True when the folder was not changed since its parent listed it: the time the
// parent saw is still the folder's own, and that time lies clearly before the
// listing, so a change made since could not carry the same stamp.
bool UnchangedSince(const wchar_t* folder, const FolderStamp& stamp)
{
    if (stamp.written == 0 || stamp.written + kStampMargin >= stamp.listedAt) return false;
    WIN32_FILE_ATTRIBUTE_DATA now;
    if (!GetFileAttributesExW(folder, GetFileExInfoStandard, &now)) return false;
    return TicksOf(now.ftLastWriteTime) == stamp.written;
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
    Walker(const Text& root, const Text& mask, WalkSink& sink, LinkedFolders& linked)
        : path_(root),
          wide_(SystemPath(root)),
          wideMask_(SystemPath(mask)),
          allNames_(mask == kAllNames),
          sink_(sink),
          linked_(linked)
    {
        levels_.reserve(32);
        stampsTrusted_ = allNames_ && VolumeStampsFolders(wide_);
    }

    // Walks the folder path_, which ends in "\"; false when the sink stopped.
    // `stamp` is what the parent's listing said of it, if anything.
    bool Folder(const FolderStamp& stamp = {})
    {
        const std::size_t base = path_.size();
        const std::size_t wideBase = wide_.size();
        levels_.push_back(Level{wideBase, false, {}});
        const bool walked = Entries(base, wideBase, stamp);
        levels_.pop_back();
        return walked;
    }

private:
    struct Level {
        std::size_t wideEnd;  // the folder's wide path is wide_ up to here
        bool known;
        FolderId id;
    };

    bool Entries(std::size_t base, std::size_t wideBase, const FolderStamp& stamp)
    {
        // A folder that cannot be listed counts as empty.
        if (!BeforeSlowCall(SlowCall::Walk, path_)) return true;
        SearchHandle handle;
        void*& search = SearchAccess::Of(handle);

        wide_.append(wideMask_);
        search = StartSearch(wide_.c_str(), entry_);
        wide_.resize(wideBase);
        // With "*.*" the files pass sees every entry. A folder in which it saw no
        // subfolder needs no folders pass, but only when nothing can have been
        // made in it meanwhile: its write time is still the one its parent saw.
        bool sawSubfolder = false;
        bool listedAll = false;
        if (search) {
            do {
                if (!IsFolder(entry_)) {
                    if (!sink_.Proceed()) return false;
                    AppendNameText(path_, wide_, entry_.cFileName);
                    sink_.Add(path_);
                    path_.resize(base);
                } else if (!IsDots(entry_.cFileName)) {
                    sawSubfolder = true;
                }
            } while (FindNextFileW(search, &entry_));
            listedAll = GetLastError() == ERROR_NO_MORE_FILES;
        }
        if (listedAll && !sawSubfolder && stampsTrusted_ && linksEntered_ == 0 &&
            UnchangedSince(wide_.c_str(), stamp))
            return true;

        CloseSearch(handle);
        wide_.append(kAllWideNames);
        const ULONGLONG listedAt = Now();
        search = StartSearch(wide_.c_str(), entry_);
        wide_.resize(wideBase);
        if (!search) return true;
        do {
            if (!IsFolder(entry_) || IsDots(entry_.cFileName)) continue;
            const bool link = IsLink(entry_);
            if ((link || linksEntered_ > 0) && !FirstTimeThroughLinks(entry_.cFileName, link))
                continue;
            // A link's own time says nothing of the folder it leads to.
            const FolderStamp child = {link ? 0 : TicksOf(entry_.ftLastWriteTime), listedAt};
            AppendNameText(path_, wide_, entry_.cFileName);
            path_.push_back('\\');
            wide_.append(entry_.cFileName);
            wide_.push_back(L'\\');
            linksEntered_ += link;  // beyond a link lies a volume of its own
            if (!Folder(child)) return false;
            linksEntered_ -= link;
            path_.resize(base);
            wide_.resize(wideBase);
        } while (FindNextFileW(search, &entry_));
        return true;
    }

    // Whether the subfolder `name` of the current folder, a link or a folder
    // beyond one, is to be walked: not when it is a link back to a folder on the
    // current path, which would make the walk go round for ever, nor when a link
    // has led to it before in this walk. So links, however they cross, add at
    // most one walk of each folder to the one under its own path.
    bool FirstTimeThroughLinks(const wchar_t* name, bool link)
    {
        const std::size_t wideBase = wide_.size();
        wide_.append(name);
        wide_.push_back(L'\\');
        FolderId target;
        const bool identified = IdOf(wide_.c_str(), target);
        wide_.resize(wideBase);
        if (!identified) return true;  // its listing decides, as for any folder
        if (link && OnPath(target)) return false;
        return linked_.ids.insert({target.volume, target.high, target.low}).second;
    }

    bool OnPath(const FolderId& target)
    {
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
    const bool allNames_;
    bool stampsTrusted_ = false;  // folder write times tell every change on the walk's volume
    int linksEntered_ = 0;        // folder links on the current path
    WalkSink& sink_;
    LinkedFolders& linked_;  // link targets and every folder below them
    std::vector<Level> levels_;
    WIN32_FIND_DATAW entry_;
};

}  // namespace

bool WalkFolder(Text& path, Text& mask, WalkSink& sink, LinkedFolders* linked)
{
    if (path.empty()) {
        sink.Message("目录名不能为空");
        return true;
    }
    if (mask.empty()) mask = kAllNames;
    // By characters: the second byte of a two-byte character may be 0x5C too.
    if (FindLastText(path, "\\") != TextLength(path)) path += '\\';
    LinkedFolders own;
    return Walker(path, mask, sink, linked ? *linked : own).Folder();
}
