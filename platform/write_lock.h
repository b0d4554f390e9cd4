// The lock that the databases' writers take (the import, and the entry tool of the
// window program) on each file they read and then replace, so that a second writer
// waits for the first instead of putting an older copy in place of its work.
#pragma once

#include <functional>
#include <vector>

#include "core/text.h"

// The lock of a file is a file beside it, "<name>.lock", held open with no sharing
// and removed when closed: by the system too, when its process ends however it
// ends. Every program that honours it, on any machine that sees the folder, waits.
class FileWriteLock {
public:
    FileWriteLock() = default;
    ~FileWriteLock() { Release(); }
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;

    // Takes the locks of every path (empty ones left out), in one order for every
    // writer, so that two writers never wait for each other. Waits at most
    // `waitMs`, and only while `proceed` answers true. False when a lock stays
    // taken or cannot be made: none is held then, and Busy() names its file.
    bool Take(std::vector<Text> paths, int waitMs, const std::function<bool()>& proceed = {});
    void Release();
    const Text& Busy() const { return busy_; }
    // After a failed Take: the lock was held by another writer all the while
    // (otherwise it could not be made at all, say in a folder that cannot be written).
    bool TimedOut() const { return timedOut_; }

private:
    std::vector<void*> held_;
    Text busy_;
    bool timedOut_ = false;
};

// How long a writer waits for another: a minute, or SORVALEN_WRITE_WAIT_MS.
int WriterWaitMs();
