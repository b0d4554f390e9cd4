// Where a scan worker may be paused or stopped: only between two operations on
// the stores and controls, so it never holds a lock or leaves a half-made change.
#pragma once

#include <condition_variable>
#include <mutex>

// Thrown at a checkpoint of a stopped scan; caught where the worker thread starts.
struct ScanStopped {};

class WorkerGate {
public:
    enum class Role { Enumeration, Check };

    // Waits while the scan is paused (check worker only); throws ScanStopped
    // once the scan is stopped.
    void Checkpoint(Role role);
    // The same without throwing: false once stopped.
    bool Proceed(Role role);

    void Pause();
    void Resume();
    // True for the call that stopped the scan, false when it was stopped already.
    bool Stop();
    bool Stopped();
    bool Paused();

    // Runs `change` unless the scan is stopped, and no stop comes meanwhile; false
    // when stopped. For a quick change in memory, never a call that can take long.
    // A stop from within the change itself (a view that stops the scan when it
    // sees a count) comes after it.
    template <class Change>
    bool UnlessStopped(Change change)
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (stopped_) return false;
        change();
        return true;
    }

    // Live workers of this scan, counted so a new scan can wait for them.
    void WorkerStarted();
    void WorkerEnded();
    // True when no worker is alive within `timeoutMs`.
    bool WaitForWorkers(int timeoutMs);

private:
    std::recursive_mutex lock_;
    std::condition_variable_any changed_;
    bool paused_ = false;
    bool stopped_ = false;
    int liveWorkers_ = 0;
};
