/*
 * Gates scan workers behind one recursive mutex that guards the paused and stopped flags and the
 * live-worker count. A single condition variable is notified on resume, stop and worker end, so
 * checkpoint waiters and WaitForWorkers each wake and recheck their own predicate. Stop may be
 * called again; only the first call reports true.
 */
#include "scan/worker_gate.h"

bool WorkerGate::Proceed(Role role)
{
    std::unique_lock<std::recursive_mutex> hold(lock_);
    // Only the Check role blocks while paused; Enumeration just reads the stop flag. A stop also
    // ends the wait.
    if (role == Role::Check) changed_.wait(hold, [&] { return !paused_ || stopped_; });
    return !stopped_;
}

void WorkerGate::Checkpoint(Role role)
{
    if (!Proceed(role)) throw ScanStopped{};
}

void WorkerGate::Pause()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    paused_ = true;
}

void WorkerGate::Resume()
{
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        paused_ = false;
    }
    changed_.notify_all();
}

bool WorkerGate::Stop()
{
    bool stopping;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        stopping = !stopped_;
        stopped_ = true;
    }
    changed_.notify_all();
    return stopping;
}

bool WorkerGate::Stopped()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return stopped_;
}

bool WorkerGate::Paused()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return paused_;
}

void WorkerGate::WorkerStarted()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ++liveWorkers_;
}

void WorkerGate::WorkerEnded()
{
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        --liveWorkers_;
    }
    changed_.notify_all();
}

bool WorkerGate::WaitForWorkers(int timeoutMs)
{
    std::unique_lock<std::recursive_mutex> hold(lock_);
    // With its predicate, wait_for gives the predicate's value at the timeout, so the result is
    // true only once liveWorkers_ is zero.
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return liveWorkers_ == 0; });
}
