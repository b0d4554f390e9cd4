#include "scan/scan_run.h"

#include <windows.h>
#include <mmsystem.h>

#include <new>
#include <algorithm>

#include "core/datetime.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/system.h"
#include "scan/phases.h"
#include "scan/scan_steps.h"
#include "scan/walk.h"

namespace {

const char kNoDatabases[] = "没有载入或保存数据库!";
const char kNotReady[] = "初始化还未完成，无法暂停。";
const char kNoScanFolder[] = "无法创建扫描结果文件夹：";

bool IsFolder(const Text& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

const char kOutOfMemory[] = "扫描意外终止：内存不足。";
const char kFailed[] = "扫描意外终止。";

// The variables the check phases carry from item to item, at their starting
// values: a scan never goes on from where an earlier one was cut short.
void ResetCheckVariables(ProgramState& s)
{
    s.phaseCounter = 0;
    s.phaseIndex = 0;
    s.currentFileSize = 0;
    s.currentNote.clear();
    s.currentFolder.clear();
    s.attachedReportText.clear();
    s.attachedCounter = 0;
    s.attachedIndex = 0;
    s.existingReportText.clear();
    s.registryKeyText.clear();
    s.registryReportText.clear();
}

const int kCancelRetryMs = 20;
const int kStopWaitMs = 300;

// The walk's additions go to foundFiles, one operation each.
class FoundFilesSink : public WalkSink {
public:
    FoundFilesSink(ScanSteps& steps, ListStore& found, ScanView& view)
        : steps_(steps), found_(found), view_(view) {}
    bool Proceed() override { return steps_.Proceed(); }
    void Add(const Text& path) override { found_.Add(path); }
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
    std::shared_ptr<WorkerGate> gate;
    HANDLE handle = nullptr;
};

ScanRun::ScanRun(ProgramState& state, Stores& stores, ScanView& view)
    : state_(state), stores_(stores), view_(view)
{
}

ScanRun::~ScanRun() { EndWorkers(1000); }

unsigned long __stdcall ScanRun::WorkerThread(void* start)
{
    Worker* worker = static_cast<Worker*>(start);
    try {
        if (worker->check)
            worker->run->CheckPhases(*worker->gate);
        else
            worker->run->EnumerationPhase(*worker->gate);
    } catch (const ScanStopped&) {
        // Stopped between two operations: nothing is left half done.
    } catch (const std::bad_alloc&) {
        worker->run->EndFailedScan(*worker->gate, kOutOfMemory);
    } catch (...) {
        worker->run->EndFailedScan(*worker->gate, kFailed);
    }
    if (worker->handle) CloseHandle(worker->handle);
    std::shared_ptr<WorkerGate> gate = worker->gate;
    delete worker;
    gate->WorkerEnded();
    return 0;
}

void* ScanRun::StartWorker(bool check, const std::shared_ptr<WorkerGate>& gate)
{
    auto* worker = new Worker{this, check, gate};
    gate->WorkerStarted();
    DWORD id = 0;
    // Suspended until the worker knows its own handle, which it closes itself.
    HANDLE thread = CreateThread(nullptr, 0, WorkerThread, worker, CREATE_SUSPENDED, &id);
    if (!thread) {
        delete worker;
        gate->WorkerEnded();
        return nullptr;
    }
    worker->handle = thread;
    {
        std::lock_guard<std::mutex> hold(lock_);
        workerThreads_.push_back(id);
    }
    ResumeThread(thread);
    return thread;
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

void ScanRun::CloseWorkerMessageBoxes()
{
    std::vector<unsigned long> threads;
    {
        std::lock_guard<std::mutex> hold(lock_);
        threads = workerThreads_;
    }
    // A worker waiting in a message box would not reach its next checkpoint.
    for (unsigned long id : threads) EnumThreadWindows(id, AnswerMessageBox, 0);
}

// A worker that failed ends its scan as a stop would and says so once; it is
// the scan's only live worker, so the scan's variables are its to reset.
void ScanRun::EndFailedScan(WorkerGate& gate, const char* message)
{
    if (gate.Stopped()) return;  // stopped meanwhile: the stop clears up
    gate.Stop();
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
        ResetCheckVariables(state_);
        view_.SetText(ScanControl::Button1, "开始");
        view_.ScanFailed();
        view_.Message(message, "");
    } catch (...) {
        // Nothing more can be done for a scan that cannot even be ended tidily.
    }
}

void ScanRun::CancelWorkerReads()
{
    std::vector<unsigned long> threads;
    {
        std::lock_guard<std::mutex> hold(lock_);
        threads = workerThreads_;
    }
    for (unsigned long id : threads) {
        HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, id);
        if (!thread) continue;
        CancelSynchronousIo(thread);
        CloseHandle(thread);
    }
}

bool ScanRun::EndWorkers(int timeoutMs)
{
    std::shared_ptr<WorkerGate> gate;
    {
        std::lock_guard<std::mutex> hold(lock_);
        gate = gate_;
    }
    if (!gate) return true;
    gate->Stop();
    CloseWorkerMessageBoxes();
    // A worker inside a slow or stuck read reaches no checkpoint: cut the read
    // short, again and again, since a worker may start its next one meanwhile.
    bool ended = false;
    for (int waited = 0;; waited += kCancelRetryMs) {
        CancelWorkerReads();
        ended = gate->WaitForWorkers(std::max(0, std::min(kCancelRetryMs, timeoutMs - waited)));
        if (ended || waited + kCancelRetryMs >= timeoutMs) break;
    }
    if (ended) {
        std::lock_guard<std::mutex> hold(lock_);
        workerThreads_.clear();
    }
    return ended;
}

void ScanRun::TellUnwrittenReports()
{
    std::shared_ptr<ReportWriter> reports;
    {
        std::lock_guard<std::mutex> hold(lock_);
        reports = reports_;
    }
    // What still waits for a retry counts as not written: a stop never waits for one.
    const Text unwritten = reports ? reports->TakeLossMessage() : Text();
    if (!unwritten.empty()) view_.Message(unwritten, "");
}

bool ScanRun::WaitUntilIdle(int timeoutMs)
{
    std::shared_ptr<WorkerGate> gate;
    {
        std::lock_guard<std::mutex> hold(lock_);
        gate = gate_;
    }
    return !gate || gate->WaitForWorkers(timeoutMs);
}

void ScanRun::StartOrContinueScan()
{
    const Text total = view_.GetText(ScanControl::Edit1);
    const Text processed = view_.GetText(ScanControl::Edit2);
    std::shared_ptr<WorkerGate> gate;
    {
        std::lock_guard<std::mutex> hold(lock_);
        gate = gate_;
    }
    // Continue only a scan that is paused: texts typed into the counters of an
    // idle window must not disable the start button for good.
    if (CompareTexts(total, processed) != 0 && !total.empty() && !processed.empty() && gate &&
        gate->Paused() && !gate->Stopped()) {
        view_.SetEnabled(ScanControl::Button1, false);
        view_.SetText(ScanControl::Button1, "开始");
        gate->Resume();
        view_.SetTimerPeriod(1000);
        FineTimer(true);
        return;
    }

    // A new scan. A paused scan that failed the test above ends here, so that
    // no worker stays suspended and none runs beside the new one.
    // A worker stuck in a read that cannot be cut short holds a stopped gate: it
    // touches nothing any more, so the new scan does not wait for it.
    EndWorkers(1000);
    TellUnwrittenReports();
    ResetCheckVariables(state_);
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

    const Text folder =
        ConcatTexts(state_.resultLocation, DateTimeToText(TimeOfDay(CurrentDateTime())));
    // A folder of that name may exist already; only a missing one is told.
    if (!CreateFolder(folder) && !IsFolder(folder)) {
        view_.Message(kNoScanFolder + folder, "");
        if (serial != startSerial_) return;  // stopped while the message was shown
    }
    state_.resultFolder = folder;

    gate = std::make_shared<WorkerGate>();
    {
        std::lock_guard<std::mutex> hold(lock_);
        gate_ = gate;
        reports_ = std::make_shared<ReportWriter>();
        workerThreads_.clear();
    }
    state_.enumerationThread = StartWorker(false, gate);
    ProcessPendingMessages();
}

void ScanRun::EnumerationPhase(WorkerGate& gate)
{
    ScanSteps steps(view_, gate, WorkerGate::Role::Enumeration);
    FoundFilesSink sink(steps, stores_.foundFiles, view_);
    Text mask;
    if (steps.View().IsChecked(ScanControl::Radio1)) {
        const int count = steps.Use(stores_.driveRoots).Count();
        for (int index = 0; index < count; ++index) {
            SleepMs(1);
            Text root = ConcatTexts(steps.Use(stores_.driveRoots).ItemText(index), "\\");
            if (!WalkFolder(root, mask, sink)) throw ScanStopped{};
        }
    } else {
        Text folder = ChosenFolderCopy();
        if (!WalkFolder(folder, mask, sink)) throw ScanStopped{};
    }
    const int found = steps.Use(stores_.foundFiles).Count();
    steps.View().SetText(ScanControl::Edit1, NumberToText(found));
    steps.View().SetProgressMaximum(steps.Use(stores_.foundFiles).Count());
    std::shared_ptr<WorkerGate> self;
    {
        std::lock_guard<std::mutex> hold(lock_);
        self = gate_;
    }
    gate.Checkpoint(WorkerGate::Role::Enumeration);
    if (self.get() == &gate) state_.checkThread = StartWorker(true, self);
}

void ScanRun::CheckPhases(WorkerGate& gate)
{
    ScanSteps steps(view_, gate, WorkerGate::Role::Check);
    std::shared_ptr<ReportWriter> reports;
    {
        std::lock_guard<std::mutex> hold(lock_);
        reports = reports_;
    }
    if (!reports) reports = std::make_shared<ReportWriter>();
    // Once more here: a worker of an earlier scan left in a read that could not be
    // cut short has had the whole walk's time to give up.
    ResetCheckVariables(state_);
    if (steps.View().IsChecked(ScanControl::Check1)) ExactMatchPhase(state_, stores_, steps);
    if (steps.View().IsChecked(ScanControl::Check2))
        AttachedPhase(state_, stores_, steps, *reports);
    if (steps.View().IsChecked(ScanControl::Check4))
        RegistryPhase(state_, stores_, steps, *reports);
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
    if (gate.Stopped()) return;
    const Text unwritten = reports->TakeLossMessage();
    if (!unwritten.empty()) view_.Message(unwritten, "");
}

void ScanRun::StopScan()
{
    view_.SetEnabled(ScanControl::Button1, true);
    view_.SetEnabled(ScanControl::Button2, false);
    view_.SetEnabled(ScanControl::Button3, false);
    ++startSerial_;
    // Long enough for a worker to reach its next step, short enough that a read
    // which cannot be cut short never holds the window.
    const bool ended = EndWorkers(kStopWaitMs);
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
    // A worker still blocked in a slow call may yet write them; the next scan
    // resets them once it has ended.
    if (ended) ResetCheckVariables(state_);
    view_.SetText(ScanControl::Button1, "开始");
    TellUnwrittenReports();
}

void ScanRun::PauseScan()
{
    if (view_.GetText(ScanControl::Edit1).empty()) {
        view_.Message(kNotReady, "");
        return;
    }
    std::shared_ptr<WorkerGate> gate;
    {
        std::lock_guard<std::mutex> hold(lock_);
        gate = gate_;
    }
    if (gate) gate->Pause();  // a second pause changes nothing: one continue resumes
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
