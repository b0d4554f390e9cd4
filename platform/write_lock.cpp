/*
 * Locks files by means of hidden sibling files ending in ".lock". Each is opened with no sharing
 * and deleted on close, so holding its handle is holding the lock. Take drops empty paths, then
 * sorts the rest and removes duplicates by their folded form. It tries each path through TryLock,
 * retrying every 20 ms while the lock is busy. On failure Take records the path and whether the
 * lock was busy, then closes every lock it had already taken. Release closes the held handles and
 * is also run by the destructor.
 */
#include "platform/write_lock.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/system_path.h"

namespace {

// Paths that differ only in the letters' case name one file.
Text Folded(Text path)
{
    // Sorting and duplicate removal both use this form, so "C:\Data\A.db" and "c:\data\a.db" take
    // one lock and every writer meets the locks in the same order.
    for (char& c : path) c = static_cast<char>(FoldAZ(static_cast<unsigned char>(c)));
    return path;
}

enum class Attempt { Taken, Needless, Busy, Impossible };

Attempt TryLock(const Text& path, HANDLE& held)
{
    const std::wstring lock = SystemPath(path + ".lock");
    // OPEN_ALWAYS makes the lock file or opens it. Share mode 0 makes any second open fail while
    // this handle stays open.
    held = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (held != INVALID_HANDLE_VALUE) return Attempt::Taken;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return Attempt::Busy;
    // A lock file being removed by its last holder refuses access for a moment.
    const DWORD there = GetFileAttributesW(lock.c_str());
    if (error == ERROR_ACCESS_DENIED && there != INVALID_FILE_ATTRIBUTES && !(there & FILE_ATTRIBUTE_DIRECTORY))
        return Attempt::Busy;
    // No folder: no file there for anyone to write, and this writer's own write fails.
    if (error == ERROR_PATH_NOT_FOUND) return Attempt::Needless;
    // Any other error means the lock cannot be made, and Take fails at once without waiting.
    return Attempt::Impossible;
}

}  // namespace

bool FileWriteLock::Take(std::vector<Text> paths, int waitMs, const std::function<bool()>& proceed)
{
    Release();
    busy_.clear();
    paths.erase(std::remove(paths.begin(), paths.end(), Text()), paths.end());
    std::sort(paths.begin(), paths.end(),
              [](const Text& a, const Text& b) { return Folded(a) < Folded(b); });
    paths.erase(std::unique(paths.begin(), paths.end(),
                            [](const Text& a, const Text& b) { return Folded(a) == Folded(b); }),
                paths.end());
    // One wait budget covers all paths together, measured from here. The unsigned subtraction of
    // GetTickCount values stays right across its wraparound.
    const DWORD start = GetTickCount();
    for (const Text& path : paths) {
        for (;;) {
            HANDLE held = INVALID_HANDLE_VALUE;
            const Attempt attempt = TryLock(path, held);
            if (attempt == Attempt::Taken) held_.push_back(held);
            if (attempt == Attempt::Taken || attempt == Attempt::Needless) break;
            // Only Busy waits. With waitMs 60000 and proceed answering true, a lock held for 30 s
            // is retried about every 20 ms and then taken; if proceed answers false, Take fails at
            // once.
            const bool wait = attempt == Attempt::Busy && (!proceed || proceed()) &&
                              static_cast<int>(GetTickCount() - start) < waitMs;
            if (!wait) {
                busy_ = path;
                timedOut_ = attempt == Attempt::Busy;
                // Releasing the locks already taken means a failed Take holds none.
                Release();
                return false;
            }
            Sleep(20);
        }
    }
    return true;
}

void FileWriteLock::Release()
{
    for (void* held : held_) CloseHandle(static_cast<HANDLE>(held));
    held_.clear();
}

int WriterWaitMs()
{
    const char* set = std::getenv("SORVALEN_WRITE_WAIT_MS");
    const int ms = set ? std::atoi(set) : 0;
    // An unset, zero, negative or non-numeric value gives the default of 60000 ms; "5000" gives
    // 5000.
    return ms > 0 ? ms : 60000;
}
