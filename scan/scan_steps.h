// A worker's access to the controls and stores: every access is one operation,
// and each passes the gate first, so a pause waits and a stop unwinds there.
#pragma once

#include "scan/scan_view.h"
#include "scan/worker_gate.h"

// The view as a worker sees it: each change is made unless the scan is stopped,
// atomically with that test, so a worker that was away between its checkpoint
// and the change (preempted, or left behind by a stop) never writes into the
// window of a later scan. Reads, messages and the end of a scan pass through.
class GatedView : public ScanView {
public:
    GatedView(ScanView& view, WorkerGate& gate) : view_(view), gate_(gate) {}

    Text GetText(ScanControl control) override { return view_.GetText(control); }
    void SetText(ScanControl control, const Text& text) override
    {
        Change([&] { view_.SetText(control, text); });
    }
    bool IsChecked(ScanControl control) override { return view_.IsChecked(control); }
    void SetEnabled(ScanControl control, bool enabled) override
    {
        Change([&] { view_.SetEnabled(control, enabled); });
    }
    int ProgressPosition() override { return view_.ProgressPosition(); }
    void SetProgressPosition(int position) override
    {
        Change([&] { view_.SetProgressPosition(position); });
    }
    void SetProgressMaximum(int maximum) override
    {
        Change([&] { view_.SetProgressMaximum(maximum); });
    }
    void SetTimerPeriod(int milliseconds) override
    {
        Change([&] { view_.SetTimerPeriod(milliseconds); });
    }
    int TimerPeriod() override { return view_.TimerPeriod(); }
    bool DeletesRegistryValues() override { return view_.DeletesRegistryValues(); }
    void Message(const Text& text, const Text& title) override { view_.Message(text, title); }
    void FileFlagged(const Text& path, const FlaggedDigests& digests) override
    {
        Change([&] { view_.FileFlagged(path, digests); });
    }
    void ScanFailed() override { view_.ScanFailed(); }
    void Settle() override { view_.Settle(); }

private:
    template <class F>
    void Change(F change)
    {
        view_.Settle();  // what may take long, outside the gate's lock
        if (!gate_.UnlessStopped(change)) throw ScanStopped{};
    }

    ScanView& view_;
    WorkerGate& gate_;
};

class ScanSteps {
public:
    ScanSteps(ScanView& view, WorkerGate& gate, WorkerGate::Role role)
        : view_(view, gate), gate_(gate), role_(role) {}

    ScanView& View()
    {
        gate_.Checkpoint(role_);
        return view_;
    }

    template <class Store>
    Store& Use(Store& store)
    {
        gate_.Checkpoint(role_);
        return store;
    }

    // Adds `text` to a list of the scan, as one step: a stop that has come, or
    // comes meanwhile, leaves the list as it is and unwinds.
    template <class Store, class Item>
    void AddUnlessStopped(Store& store, const Item& text)
    {
        gate_.Checkpoint(role_);
        if (!gate_.UnlessStopped([&] { store.Add(text); })) throw ScanStopped{};
    }

    // For long operations between two steps: false once the scan is stopped
    // (waits while it is paused).
    bool Proceed() { return gate_.Proceed(role_); }
    void ThrowIfStopped()
    {
        if (gate_.Stopped()) throw ScanStopped{};
    }

private:
    GatedView view_;
    WorkerGate& gate_;
    WorkerGate::Role role_;
};
