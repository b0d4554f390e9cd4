// A scan run: the handlers of the scan buttons and timer, and the two workers.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/stores.h"
#include "platform/program_state.h"
#include "scan/report_writer.h"
#include "scan/scan_state.h"
#include "scan/scan_view.h"
#include "scan/worker_gate.h"


class ScanRun {
public:
    ScanRun(ProgramState& state, Stores& stores, ScanView& view);
    ~ScanRun();

    // Handlers, on the interface thread.
    void StartOrContinueScan();
    void StopScan();
    void PauseScan();
    void CountElapsedSecond();

    // `chosenFolder`, read by a folder scan when its walk begins.
    void SetChosenFolder(const Text& folder);
    // Each scan's folder named by its date and time of day, and made by the scan
    // itself: a name taken already gets "(2)", "(3)"... For the console program,
    // whose scheduled scans start at the same time every day.
    void NameScanFoldersByDate() { datedFolders_ = true; }

    // Stops the scan and waits for its workers at most `timeoutMs`; true when
    // none of them is left. Workers of earlier scans are not waited for.
    bool EndWorkers(int timeoutMs);
    // Waits until the current scan's workers have ended by themselves.
    bool WaitUntilIdle(int timeoutMs);

private:
    // One scan: its gate, its variables and its reports, held by its workers.
    struct Scan {
        WorkerGate gate;
        ScanState state;
        ReportWriter reports;
    };
    struct Worker;
    static unsigned long __stdcall WorkerThread(void* start);
    // The new worker's handle, or nullptr when it could not be made.
    void* StartWorker(bool check, const std::shared_ptr<Scan>& scan);
    void EnumerationPhase(Scan& scan);
    void CheckPhases(Scan& scan);
    void EndFailedScan(Scan& scan, const char* message);
    std::shared_ptr<Scan> CurrentScan();
    Text ChosenFolderCopy();
    void FineTimer(bool on);
    // Stops the latest scan and cuts short what its workers, and those left
    // behind by earlier scans, are waiting in; waits for none of them.
    void StopWorkers();
    // The handles of the workers still running; those of ended ones are closed.
    std::vector<void*> RunningWorkers();
    // Shows, once, how many report additions of the latest scan were not written.
    void TellUnwrittenReports();
    Text NewDatedFolder();  // made; or the name that could not be made

    ProgramState& state_;
    Stores& stores_;
    ScanView& view_;

    std::mutex lock_;  // guards scan_, workers_ and chosenFolder; never held across a call
    std::shared_ptr<Scan> scan_;  // the latest scan's
    // Every worker that may still run, of any scan, by its handle: held until the
    // worker is seen ended, so its thread id is never another thread's meanwhile.
    std::vector<void*> workers_;
    std::atomic<bool> fineTimer_{false};
    unsigned startSerial_ = 0;
    bool datedFolders_ = false;
};
