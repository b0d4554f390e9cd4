// Helpers for the tests that run under Wine against real files.
#pragma once

#include <windows.h>

#include <string>

#include "core/numbers.h"

// A fresh folder under the user's temporary folder, removed with its content.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const Text& Path() const { return path_; }
    // Path() + "\" + name
    Text operator/(const Text& name) const;
    // Writes raw bytes to Path()\name (sub-folders must exist).
    Text Put(const Text& name, const std::string& bytes) const;

private:
    Text path_;
};

// A handle the test itself keeps open, to stand for another process using the file.
class HeldFile {
public:
    // CreateFileA with OPEN_EXISTING unless another disposition is given.
    HeldFile(const Text& path, unsigned long access, unsigned long share,
             unsigned long disposition = 3 /* OPEN_EXISTING */);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool IsOpen() const;

private:
    void* handle_;
};

// The wide form of a test path with "\\?\", for names the A functions cannot make.
std::wstring WidePath(const Text& path);
// Creates or empties the file at a wide path and writes `content`; true on success.
bool PutWide(const std::wstring& path, const std::string& content);

// True when CreateFileA can open the file so; the handle is closed again at once.
bool CanOpen(const Text& path, unsigned long access, unsigned long share);

std::string ReadBytes(const Text& path);
void RemoveTree(const Text& path);

// The visible message box (dialog class #32770) of a thread, or nullptr.
HWND FindBoxOfThread(DWORD thread);

// Ways a report is kept from being written for a while, as far as Wine honours
// them (it enforces no access rights when run as root): held open by another
// program without sharing, its read-only attribute, or its folder moved aside
// with a file put in its place.
enum class Blocking { HeldOpen, ReadOnly, FolderIsAFile };
const char* BlockingName(Blocking how);

class ReportBlock {
public:
    // Blocks the existing report at `report` at once.
    ReportBlock(Blocking how, const Text& report);
    ~ReportBlock() { Release(); }
    ReportBlock(const ReportBlock&) = delete;
    ReportBlock& operator=(const ReportBlock&) = delete;

    bool Blocked() const { return blocked_; }
    void Release();

private:
    Blocking how_;
    Text report_, folder_;
    HANDLE held_ = INVALID_HANDLE_VALUE;
    bool blocked_ = false;
};
