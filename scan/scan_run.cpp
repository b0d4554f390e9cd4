#include "scan/scan_run.h"

#include <windows.h>
#include <mmsystem.h>

#include <new>
#include <algorithm>

#include "core/datetime.h"
#include "core/numbers.h"
#include "platform/files.h"
#include "platform/system.h"
#include "scan/phases.h"
#include "scan/scan_steps.h"
#include "scan/walk.h"

namespace {

const char kNoDatabases[] = "没有载入或保存数据库!";
const char kNotReady[] = "初始化还未完成，无法暂停。";
const char kNoScanFolder[] = "无法创建扫描结果文件夹：";

const char kOutOfMemory[] = "扫描意外终止：内存不足。";
const char kFailed[] = "扫描意外终止。";

const int kCancelRetryMs = 20;
// Long enough for a worker to reach its next step, short enough that a stop,
// with what it does besides, stays within 300 ms.
const int kStopWaitMs = 250;

// The walk's additions go to foundFiles, one operation each.
class FoundFilesSink : public WalkSink {
public:
    FoundFilesSink(ScanSteps& steps, ListStore& found, ScanView& view)
        : steps_(steps), found_(found), view_(view) {}
    bool Proceed() override { return steps_.Proceed(); }
    // A walk stopped while it made the path (a short name is a file call) adds nothing.
    void Add(const Text& path) override { steps_.AddUnlessStopped(found_, path); }
    void Message(const Text& text) override { view_.Message(text, ""); }

private:
    ScanSteps& steps_;
    ListStore& found_;
    ScanView& view_;
};

BOOL CALLBACK AnswerMessageBox(HWND window, LPARAM)
{
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (lstrcmpA(cls, "#32770") == 0) PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

}  // namespace

struct ScanRun::Worker {
    ScanRun* run;
    bool check;
    std::shared_ptr<Scan> scan;
};

ScanRun::ScanRun(ProgramState& state, Stores& stores, ScanView& view)
    : state_(state), stores_(stores), view_(view)
{
}

ScanRun::~ScanRun()
{
    EndWorkers(1000);
    std::lock_guard<std::mutex> hold(lock_);
    for (HANDLE thread : workers_) CloseHandle(thread);
    workers_.clear();
}

unsigned long __stdcall ScanRun::WorkerThread(void* start)
{
    std::unique_ptr<Worker> worker(static_cast<Worker*>(start));
    // The scan stays alive while its worker runs, however long ago it ended.
    const std::shared_ptr<Scan> scan = std::move(worker->scan);
    try {
        if (worker->check)
            worker->run->CheckPhases(*scan);
        else
            worker->run->EnumerationPhase(*scan);
    } catch (const ScanStopped&) {
        // Stopped between two operations: nothing is left half done.
    } catch (const std::bad_alloc&) {
        worker->run->EndFailedScan(*scan, kOutOfMemory);
    } catch (...) {
        worker->run->EndFailedScan(*scan, kFailed);
    }
    scan->gate.WorkerEnded();
    return 0;
}

void* ScanRun::StartWorker(bool check, const std::shared_ptr<Scan>& scan)
{
    auto* worker = new Worker{this, check, scan};
    scan->gate.WorkerStarted();
    // Suspended until it is listed, so a stop that comes at once finds it.
    HANDLE thread = CreateThread(nullptr, 0, WorkerThread, worker, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        delete worker;
        scan->gate.WorkerEnded();
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        workers_.push_back(thread);
    }
    ResumeThread(thread);
    return thread;
}

std::shared_ptr<ScanRun::Scan> ScanRun::CurrentScan()
{
    std::lock_guard<std::mutex> hold(lock_);
    return scan_;
}

Text ScanRun::NewDatedFolder()
{
    const Text base = ConcatTexts(state_.resultLocation, DateTimeToText(CurrentDateTime()));
    for (int n = 1; n < 10000; ++n) {
        const Text folder = n == 1 ? base : ConcatTexts(base, "(", NumberToText(n), ")");
        if (CreateFolder(folder)) return folder;
        if (!IsFolder(folder)) return folder;
    }
    return base;
}

void ScanRun::SetChosenFolder(const Text& folder)
{
    std::lock_guard<std::mutex> hold(lock_);
    state_.chosenFolder = folder;
}

Text ScanRun::ChosenFolderCopy()
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_.chosenFolder;
}

void ScanRun::FineTimer(bool on)
{
    // A 1 ms pause lasts about 1 ms only with a 1 ms timer resolution.
    if (fineTimer_.exchange(on) != on) {
        if (on)
            timeBeginPeriod(1);
        else
            timeEndPeriod(1);
    }
}

std::vector<void*> ScanRun::RunningWorkers()
{
    std::vector<HANDLE> listed;
    {
        std::lock_guard<std::mutex> hold(lock_);
        listed = workers_;
    }
    std::vector<HANDLE> running, ended;
    for (HANDLE thread : listed)
        (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT ? running : ended).push_back(thread);
    if (!ended.empty()) {
        std::lock_guard<std::mutex> hold(lock_);
        for (HANDLE thread : ended)
            workers_.erase(std::find(workers_.begin(), workers_.end(), thread));
    }
    // Only the interface thread lets handles go, so those returned stay open.
    for (HANDLE thread : ended) CloseHandle(thread);
    return running;
}

void ScanRun::StopWorkers()
{
    if (const std::shared_ptr<Scan> scan = CurrentScan()) scan->gate.Stop();
    // A worker waiting in a message box or inside a slow read reaches no
    // checkpoint. Its handle is still held, so its id is its own.
    for (HANDLE thread : RunningWorkers()) {
        EnumThreadWindows(GetThreadId(thread), AnswerMessageBox, 0);
        CancelSynchronousIo(thread);
    }
}

// A worker that failed ends its scan as a stop would and says so once, with
// whatever of its reports could not be written.
void ScanRun::EndFailedScan(Scan& scan, const char* message)
{
    if (!scan.gate.Stop()) return;  // stopped meanwhile: the stop clears up
    try {
        view_.SetEnabled(ScanControl::Button1, true);
        view_.SetEnabled(ScanControl::Button2, false);
        view_.SetEnabled(ScanControl::Button3, false);
        state_.checkThread = nullptr;
        state_.enumerationThread = nullptr;
        for (ScanControl c : {ScanControl::Edit2, ScanControl::Edit1, ScanControl::Label7,
                              ScanControl::ScanType, ScanControl::Label5})
            view_.SetText(c, "");
        view_.SetProgressPosition(0);
        view_.SetTimerPeriod(0);
        FineTimer(false);
        view_.SetText(ScanControl::Button1, "开始");
        view_.ScanFailed();
        const Text unwritten = scan.reports.TakeLossMessage();
        view_.Message(unwritten.empty() ? Text(message) : ConcatTexts(message, "\r\n", unwritten),
                      "");
    } catch (...) {
        // Nothing more can be done for a scan that cannot even be ended tidily.
    }
}

bool ScanRun::EndWorkers(int timeoutMs)
{
    const std::shared_ptr<Scan> scan = CurrentScan();
    if (!scan) return true;
    StopWorkers();
    // A worker may start its next read meanwhile: cut short again and again,
    // within `timeoutMs` of real time, whatever the cutting costs.
    const DWORD started = GetTickCount();
    for (;;) {
        const int left = timeoutMs - static_cast<int>(GetTickCount() - started);
        if (scan->gate.WaitForWorkers(std::max(0, std::min(kCancelRetryMs, left)))) return true;
        if (static_cast<int>(GetTickCount() - started) >= timeoutMs) return false;
        StopWorkers();
    }
}

void ScanRun::TellUnwrittenReports()
{
    const std::shared_ptr<Scan> scan = CurrentScan();
    // What still waits for a retry counts as not written: a stop never waits for one.
    const Text unwritten = scan ? scan->reports.TakeLossMessage() : Text();
    if (!unwritten.empty()) view_.Message(unwritten, "");
}

bool ScanRun::WaitUntilIdle(int timeoutMs)
{
    const std::shared_ptr<Scan> scan = CurrentScan();
    return !scan || scan->gate.WaitForWorkers(timeoutMs);
}

void ScanRun::StartOrContinueScan()
{
    const Text total = view_.GetText(ScanControl::Edit1);
    const Text processed = view_.GetText(ScanControl::Edit2);
    const std::shared_ptr<Scan> latest = CurrentScan();
    // Continue only a scan that is paused: texts typed into the counters of an
    // idle window must not disable the start button for good.
    if (CompareTexts(total, processed) != 0 && !total.empty() && !processed.empty() && latest &&
        latest->gate.Paused() && !latest->gate.Stopped()) {
        view_.SetEnabled(ScanControl::Button1, false);
        view_.SetText(ScanControl::Button1, "开始");
        latest->gate.Resume();
        view_.SetTimerPeriod(1000);
        FineTimer(true);
        return;
    }

    // A new scan. A paused scan that failed the test above ends here, so that
    // no worker stays suspended and none runs beside the new one.
    // The new scan waits for no worker of an earlier one: such a worker holds a
    // stopped gate and a scan of its own, and touches nothing of the new scan.
    StopWorkers();
    TellUnwrittenReports();
    view_.SetText(ScanControl::Edit1, "");
    view_.SetText(ScanControl::Edit2, "");
    view_.SetText(ScanControl::Label7, "");
    view_.SetProgressPosition(0);
    if (state_.resultFolder.empty()) {
        view_.Message(kNoDatabases, "提示");
        return;
    }
    view_.SetText(ScanControl::Label7, "");
    view_.SetTimerPeriod(1000);
    FineTimer(true);
    stores_.foundFiles.Clear();
    stores_.matchedFiles.Clear();
    view_.SetEnabled(ScanControl::Button1, false);
    view_.SetEnabled(ScanControl::Button2, true);
    view_.SetEnabled(ScanControl::Button3, true);

    const unsigned serial = ++startSerial_;
    ProcessPendingMessages();
    if (serial != startSerial_) return;  // stopped or restarted meanwhile

    const Text folder = datedFolders_ ? NewDatedFolder()
                                      : ConcatTexts(state_.resultLocation, DateTimeToText(TimeOfDay(CurrentDateTime())));
    // A folder of that name may exist already; only a missing one is told.
    if (datedFolders_ ? !IsFolder(folder) : !CreateFolder(folder) && !IsFolder(folder)) {
        view_.Message(kNoScanFolder + folder, "");
        if (serial != startSerial_) return;  // stopped while the message was shown
    }
    state_.resultFolder = folder;

    const auto scan = std::make_shared<Scan>();
    scan->state.resultFolder = folder;
    {
        std::lock_guard<std::mutex> hold(lock_);
        scan_ = scan;
    }
    state_.enumerationThread = StartWorker(false, scan);
    if (!state_.enumerationThread) EndFailedScan(*scan, kFailed);
    ProcessPendingMessages();
}

void ScanRun::EnumerationPhase(Scan& scan)
{
    ScanSteps steps(view_, scan.gate, WorkerGate::Role::Enumeration);
    FoundFilesSink sink(steps, stores_.foundFiles, view_);
    Text mask;
    LinkedFolders linked;  // across the drive roots
    if (steps.View().IsChecked(ScanControl::Radio1)) {
        const int count = steps.Use(stores_.driveRoots).Count();
        for (int index = 0; index < count; ++index) {
            SleepMs(1);
            Text root = ConcatTexts(steps.Use(stores_.driveRoots).ItemText(index), "\\");
            if (!WalkFolder(root, mask, sink, &linked)) throw ScanStopped{};
        }
    } else {
        Text folder = ChosenFolderCopy();
        if (!WalkFolder(folder, mask, sink)) throw ScanStopped{};
    }
    const int found = steps.Use(stores_.foundFiles).Count();
    steps.View().SetText(ScanControl::Edit1, NumberToText(found));
    steps.View().SetProgressMaximum(steps.Use(stores_.foundFiles).Count());
    const std::shared_ptr<Scan> self = CurrentScan();
    scan.gate.Checkpoint(WorkerGate::Role::Enumeration);
    if (self.get() != &scan) return;
    void* const check = StartWorker(true, self);
    if (!check) {
        EndFailedScan(scan, kFailed);
        return;
    }
    // Named only while this scan is the latest and not stopped: a worker left
    // behind by a stop (away since its checkpoint) never names its check worker
    // after the stop cleared the name, nor over that of a newer scan.
    std::lock_guard<std::mutex> hold(lock_);
    if (scan_ == self) scan.gate.UnlessStopped([&] { state_.checkThread = check; });
}

void ScanRun::CheckPhases(Scan& scan)
{
    ScanSteps steps(view_, scan.gate, WorkerGate::Role::Check);
    if (steps.View().IsChecked(ScanControl::Check1)) ExactMatchPhase(scan.state, stores_, steps);
    if (steps.View().IsChecked(ScanControl::Check2))
        AttachedPhase(scan.state, stores_, steps, scan.reports);
    if (steps.View().IsChecked(ScanControl::Check4))
        RegistryPhase(scan.state, stores_, steps, scan.reports);
    steps.View().SetText(ScanControl::ScanType, "类型已经全部扫描完毕！");
    steps.View().SetText(ScanControl::Label5, "扫描结束！正在终止线程！");
    steps.View().SetEnabled(ScanControl::Button1, true);
    steps.View().SetEnabled(ScanControl::Button2, false);
    steps.View().SetText(ScanControl::Label5, "扫描已经结束......");
    steps.View().SetText(ScanControl::Edit1, "");
    steps.View().SetText(ScanControl::Edit2, "");
    steps.View().SetTimerPeriod(0);
    FineTimer(false);
    // After the scan has visibly ended; a stop or a new start answers the box,
    // and a stop that came first tells it itself.
    if (scan.gate.Stopped()) return;
    const Text unwritten = scan.reports.TakeLossMessage();
    if (!unwritten.empty()) view_.Message(unwritten, "");
}

void ScanRun::StopScan()
{
    view_.SetEnabled(ScanControl::Button1, true);
    view_.SetEnabled(ScanControl::Button2, false);
    view_.SetEnabled(ScanControl::Button3, false);
    ++startSerial_;
    // A worker still inside a call that cannot be cut short is left behind: it
    // writes only into its own scan, which nothing reads any more.
    EndWorkers(kStopWaitMs);
    state_.checkThread = nullptr;
    state_.enumerationThread = nullptr;
    state_.browseInitialFolder = "";
    view_.SetText(ScanControl::Edit2, "");
    view_.SetText(ScanControl::Edit1, "");
    view_.SetText(ScanControl::Label7, "");
    view_.SetText(ScanControl::ScanType, "");
    view_.SetText(ScanControl::Label5, "");
    view_.SetProgressPosition(0);
    view_.SetTimerPeriod(0);
    FineTimer(false);
    view_.SetText(ScanControl::Button1, "开始");
    TellUnwrittenReports();
}

void ScanRun::PauseScan()
{
    if (view_.GetText(ScanControl::Edit1).empty()) {
        view_.Message(kNotReady, "");
        return;
    }
    if (const std::shared_ptr<Scan> scan = CurrentScan())
        scan->gate.Pause();  // a second pause changes nothing: one continue resumes
    view_.SetEnabled(ScanControl::Button1, true);
    view_.SetTimerPeriod(0);
    FineTimer(false);
    view_.SetText(ScanControl::Button1, "继续");
}

void ScanRun::CountElapsedSecond()
{
    // A tick already under way when the clock stopped does not count.
    if (view_.TimerPeriod() <= 0) return;
    const Text shown = view_.GetText(ScanControl::Label7);
    view_.SetText(ScanControl::Label7, NumberToText(TextToNumber(shown) + 1.0));
}
