// The gate where scan workers pause and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "scan/scan_model.h"
#include "scan/scan_steps.h"
#include "scan/worker_gate.h"

namespace {

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(WorkerGate, PauseHoldsTheCheckWorkerOnlyAndStopReleasesIt)
{
    WorkerGate gate;
    gate.Pause();
    // Pause holds only the Check role; the Enumeration role keeps passing.
    EXPECT_TRUE(gate.Proceed(WorkerGate::Role::Enumeration));  // never paused

    std::atomic<int> passed{0};
    std::atomic<bool> stopped{false};
    // The worker is counted before its thread starts, and WorkerEnded runs after the catch.
    // WaitForWorkers therefore only succeeds once the thread has really left its loop.
    gate.WorkerStarted();
    std::thread worker([&] {
        try {
            for (;;) {
                gate.Checkpoint(WorkerGate::Role::Check);
                ++passed;
                // The pause is set from inside the worker after its first pass, so its next
                // Checkpoint holds it.
                if (passed == 1) gate.Pause();  // hold again after one step
            }
        } catch (const ScanStopped&) {
            stopped = true;
        }
        gate.WorkerEnded();
    });
    // These checks rest on timing: 50 ms is assumed to be long enough for an unpaused worker to
    // pass a checkpoint.
    Wait(50);
    EXPECT_EQ(passed, 0);
    gate.Resume();
    Wait(50);
    EXPECT_EQ(passed, 1);
    // The worker is held at its second checkpoint, so waiting 20 ms for the workers times out.
    EXPECT_FALSE(gate.WaitForWorkers(20));
    // Stop releases the held checkpoint by making it throw ScanStopped instead of passing, which
    // is why passed stays at 1.
    gate.Stop();
    EXPECT_TRUE(gate.WaitForWorkers(2000));
    worker.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(passed, 1);
    // Once stopped, Proceed refuses even the role that Pause never held.
    EXPECT_FALSE(gate.Proceed(WorkerGate::Role::Enumeration));
}

TEST(ScanModel, ReportsEveryChangeAndHoldsWhatWasSet)
{
    int changes = 0;
    ScanModel model([&] { ++changes; });
    model.SetText(ScanControl::Edit2, "3");
    model.SetEnabled(ScanControl::Button2, false);
    model.SetProgressMaximum(7);
    model.SetTimerPeriod(1000);
    // TakeTypedText takes text already on screen and does not call the change callback, so only
    // the four setters above count.
    model.TakeTypedText(ScanControl::Edit1, "9");  // typed: already on screen
    EXPECT_EQ(changes, 4);
    const ScanControlsState s = model.Snapshot();
    EXPECT_EQ(s.text[static_cast<int>(ScanControl::Edit2)], "3");
    EXPECT_EQ(s.text[static_cast<int>(ScanControl::Edit1)], "9");
    EXPECT_FALSE(s.enabled[static_cast<int>(ScanControl::Button2)]);
    // Button1 was never touched and reads as enabled.
    EXPECT_TRUE(s.enabled[static_cast<int>(ScanControl::Button1)]);
    EXPECT_EQ(s.progressMaximum, 7);
    EXPECT_EQ(s.timerPeriod, 1000);
}

// A worker passes its checkpoint, is away (preempted, or left behind in a slow
// call) while the scan is stopped and a new one starts, then makes its change:
// the change must not reach the window the new scan now uses.
TEST(ScanSteps, AChangeAfterTheStopNeverReachesTheView)
{
    // The override records flagged paths, so a FileFlagged that got through would show up in
    // flagged.
    struct FlagList : ScanModel {
        std::vector<Text> flagged;
        void FileFlagged(const Text& path, const FlaggedDigests&) override { flagged.push_back(path); }
    };
    struct Case {
        const char* name;
        std::function<void(ScanView&)> change;
    } cases[] = {
        {"text", [](ScanView& v) { v.SetText(ScanControl::Edit2, "7"); }},
        {"enabled", [](ScanView& v) { v.SetEnabled(ScanControl::Button1, false); }},
        {"progress", [](ScanView& v) { v.SetProgressPosition(7); }},
        {"maximum", [](ScanView& v) { v.SetProgressMaximum(7); }},
        {"timer", [](ScanView& v) { v.SetTimerPeriod(7); }},
        {"flagged", [](ScanView& v) { v.FileFlagged("C:\\a.exe", FlaggedDigests{"md5"}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlagList shown;
        WorkerGate gate;
        ScanSteps steps(shown, gate, WorkerGate::Role::Check);
        const ScanControlsState before = shown.Snapshot();

        // The view is taken before the stop, as a worker that already passed its checkpoint would
        // hold it.
        ScanView& passed = steps.View();
        gate.Stop();
        // Every kind of change throws once the gate is stopped, and the snapshot below proves that
        // nothing was applied first.
        EXPECT_THROW(c.change(passed), ScanStopped);
        const ScanControlsState after = shown.Snapshot();
        EXPECT_EQ(after.text, before.text);
        EXPECT_EQ(after.enabled, before.enabled);
        EXPECT_EQ(after.progressPosition, before.progressPosition);
        EXPECT_EQ(after.progressMaximum, before.progressMaximum);
        EXPECT_EQ(after.timerPeriod, before.timerPeriod);
        EXPECT_TRUE(shown.flagged.empty());
        // Reads still answer: a worker on its way out may look.
        EXPECT_EQ(passed.GetText(ScanControl::Edit2), "");
    }
    // Before the stop the same changes go through.
    FlagList shown;
    WorkerGate gate;
    ScanSteps steps(shown, gate, WorkerGate::Role::Check);
    // The same six changes made before any stop all take effect.
    for (const Case& c : cases) c.change(steps.View());
    const ScanControlsState now = shown.Snapshot();
    EXPECT_EQ(now.text[static_cast<int>(ScanControl::Edit2)], "7");
    EXPECT_FALSE(now.enabled[static_cast<int>(ScanControl::Button1)]);
    EXPECT_EQ(now.progressPosition, 7);
    EXPECT_EQ(now.progressMaximum, 7);
    EXPECT_EQ(now.timerPeriod, 7);
    EXPECT_EQ(shown.flagged, std::vector<Text>{"C:\\a.exe"});
}

}  // namespace
