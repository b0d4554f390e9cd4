#include "tests/win/test_support.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>

ScratchFolder::ScratchFolder()
{
    // Shared by all instances, so two folders made in the same process within the same tick still
    // get different names; the process id keeps test processes running side by side apart.
    static std::atomic<int> serial{0};
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::ostringstream name;
    name << temp << "sorvalen-test-" << GetCurrentProcessId() << "-" << GetTickCount() << "-"
         << serial++;
    path_ = name.str();
    // The folder is made directly in the temporary folder, so no parent folder has to be created
    // first.
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

// Joins with a backslash and does not check for one already at the end; a name may hold
// sub-folders, as in db\\md5.txt.
Text ScratchFolder::operator/(const Text& name) const { return path_ + "\\" + name; }

Text ScratchFolder::Put(const Text& name, const std::string& bytes) const
{
    Text path = *this / name;
    // trunc empties an existing file first, so writing an empty string leaves a zero-byte file,
    // not the old content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The handle is taken in the initializer and not checked here; a failed open leaves
// INVALID_HANDLE_VALUE, which IsOpen reports and the destructor skips.
HeldFile::HeldFile(const Text& path, unsigned long access, unsigned long share,
                   unsigned long disposition)
    : handle_(CreateFileA(path.c_str(), access, share, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr))
{
}

HeldFile::~HeldFile()
{
    if (IsOpen()) CloseHandle(handle_);
}

bool HeldFile::IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

bool CanOpen(const Text& path, unsigned long access, unsigned long share)
{
    // The temporary HeldFile is destroyed at the end of the full expression, so its handle is
    // closed before the function returns.
    return HeldFile(path, access, share).IsOpen();
}

std::wstring WidePath(const Text& path)
{
    // Sized for one wide character per byte plus the terminator, because the length -1 below makes
    // the conversion write the terminating NUL too.
    std::wstring wide(path.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(),
                                      static_cast<int>(wide.size()));
    // n counts the terminator, so n - 1 drops it; if the conversion fails, n is 0 and only the
    // prefix is returned.
    wide.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    // The prefix makes the wide functions skip path normalization and the MAX_PATH limit, so the
    // path must already be absolute, as ScratchFolder paths are.
    return L"\\\\?\\" + wide;
}

bool PutWide(const std::wstring& path, const std::string& content)
{
    // CREATE_ALWAYS empties an existing file, and share mode 0 keeps every other open out while
    // the content is written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure, just as a failed call does; the handle is closed in both
    // cases before returning.
    const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written,
                              nullptr) && written == content.size();
    CloseHandle(file);
    return ok;
}

std::string ReadBytes(const Text& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    // Copying the whole stream buffer in one insertion keeps NUL and Ctrl-Z bytes; a file that
    // cannot be opened gives an empty result.
    all << in.rdbuf();
    return all.str();
}

namespace {

// Wide and with "\\?\", so names past the path limit, device names and trailing
// dots go too; a folder link is removed, never entered.
void RemoveWideTree(const std::wstring& path)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            // The listing includes the folder itself and its parent, and skipping them keeps the
            // walk inside the tree.
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            // Clearing attributes first lets DeleteFileW and RemoveDirectoryW remove read-only
            // entries.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            const DWORD a = entry.dwFileAttributes;
            // The attributes come from the listing, read before the change above, so the directory
            // and reparse-point bits still choose the branch.
            if (!(a & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(child.c_str());
            else if (!(a & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveWideTree(child);
            else if (!RemoveDirectoryW(child.c_str()))
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    // This runs even when the listing failed, so an empty folder, or one whose content is already
    // gone, is still removed.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
}

}  // namespace

void RemoveTree(const Text& path)
{
    // An empty path would make the search pattern \\*, the root of the current drive, so nothing
    // is done.
    if (path.empty()) return;
    // The first call, with no buffer, returns the needed length; no terminator is counted because
    // the input length is given explicitly.
    const int size = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                         nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
    if (wide.size() > 2 && wide[1] == L':') wide = L"\\\\?\\" + wide;
    RemoveWideTree(wide);
}

namespace {

BOOL CALLBACK TakeVisibleBox(HWND window, LPARAM found)
{
    // Large enough for the dialog class name and its terminator; a longer class name is cut short
    // and so never matches.
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    // Returning TRUE keeps the enumeration going; the FALSE below stops it at the first visible
    // dialog-class window, which is the one returned.
    if (lstrcmpA(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

}  // namespace

HWND FindBoxOfThread(DWORD thread)
{
    HWND box = nullptr;
    // box stays nullptr when the thread has no visible window of the dialog class.
    EnumThreadWindows(thread, TakeVisibleBox, reinterpret_cast<LPARAM>(&box));
    return box;
}

const char* BlockingName(Blocking how)
{
    switch (how) {
    case Blocking::HeldOpen: return "held open without sharing";
    case Blocking::ReadOnly: return "read-only attribute";
    case Blocking::FolderIsAFile: return "folder replaced by a file";
    }
    return "";
}

// folder_ is everything before the last backslash; a path with no backslash gives npos, and
// substr(0, npos) keeps the whole path.
ReportBlock::ReportBlock(Blocking how, const Text& report)
    : how_(how), report_(report), folder_(report.substr(0, report.find_last_of('\\')))
{
    switch (how_) {
    case Blocking::HeldOpen:
        // Share mode 0 refuses every other open of the report until Release closes this handle.
        held_ = CreateFileA(report_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        blocked_ = held_ != INVALID_HANDLE_VALUE;
        break;
    case Blocking::ReadOnly:
        // Replaces all of the file's attributes with read-only alone.
        blocked_ = SetFileAttributesA(report_.c_str(), FILE_ATTRIBUTE_READONLY) != 0;
        break;
    case Blocking::FolderIsAFile:
        // The real folder is renamed to folder.away and an empty file takes its name, so paths
        // inside it no longer resolve; blocked_ is set once the rename succeeds, even if the file
        // could not be made.
        if (MoveFileA(folder_.c_str(), (folder_ + ".away").c_str())) {
            HANDLE f = CreateFileA(folder_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
            blocked_ = true;
        }
        break;
    }
}

void ReportBlock::Release()
{
    // The destructor calls Release again, and clearing blocked_ first makes that second call do
    // nothing.
    if (!blocked_) return;
    blocked_ = false;
    switch (how_) {
    case Blocking::HeldOpen:
        CloseHandle(held_);
        held_ = INVALID_HANDLE_VALUE;
        break;
    case Blocking::ReadOnly:
        // Sets the attributes to normal instead of restoring the ones the file had before.
        SetFileAttributesA(report_.c_str(), FILE_ATTRIBUTE_NORMAL);
        break;
    case Blocking::FolderIsAFile:
        // The order matters: the file in the folder's place has to go before the folder can be
        // renamed back.
        DeleteFileA(folder_.c_str());
        MoveFileA((folder_ + ".away").c_str(), folder_.c_str());
        break;
    }
}
