#include "tests/win/test_support.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>

ScratchFolder::ScratchFolder()
{
    static std::atomic<int> serial{0};
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::ostringstream name;
    name << temp << "sorvalen-test-" << GetCurrentProcessId() << "-" << GetTickCount() << "-"
         << serial++;
    path_ = name.str();
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

Text ScratchFolder::operator/(const Text& name) const { return path_ + "\\" + name; }

Text ScratchFolder::Put(const Text& name, const std::string& bytes) const
{
    Text path = *this / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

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
    return HeldFile(path, access, share).IsOpen();
}

std::string ReadBytes(const Text& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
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
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            const DWORD a = entry.dwFileAttributes;
            if (!(a & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(child.c_str());
            else if (!(a & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveWideTree(child);
            else if (!RemoveDirectoryW(child.c_str()))
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
}

}  // namespace

void RemoveTree(const Text& path)
{
    if (path.empty()) return;
    const int size = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                         nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
    if (wide.size() > 2 && wide[1] == L':') wide = L"\\\\?\\" + wide;
    RemoveWideTree(wide);
}

HWND FindBoxOfThread(DWORD thread)
{
    HWND box = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM found) -> BOOL {
            char name[16] = {};
            GetClassNameA(window, name, sizeof name);
            if (lstrcmpA(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    return box;
}
