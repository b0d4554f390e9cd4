// Whole scan runs, headless: the scan engine against a recording view, real
// folder trees and real worker threads.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/datetime.h"
#include "core/md5.h"
#include "core/numbers.h"
#include "platform/slow_calls.h"
#include "platform/system.h"
#include "scan/scan_model.h"
#include "scan/scan_run.h"
#include "tests/win/test_support.h"

namespace {

struct Message {
    Text text, title;
};

// A program without windows: the model records, messages are collected.
struct Headless {
    ProgramState state;
    Stores stores;
    std::vector<Message> messages;
    ScanModel view{{}, [this](const Text& t, const Text& title) { messages.push_back({t, title}); }};
    ScanRun run{state, stores, view};

    Headless()
    {
        view.SetText(ScanControl::Button1, "开始");
        view.SetEnabled(ScanControl::Button2, false);
        view.SetEnabled(ScanControl::Button3, false);
    }
    ~Headless() { run.EndWorkers(5000); }

    Text TextOf(ScanControl c) { return view.GetText(c); }
    bool EnabledOf(ScanControl c) { return view.Snapshot().enabled[static_cast<int>(c)]; }

    // A folder scan of `folder` with results under `results`.
    void AimAt(const Text& folder, const Text& results)
    {
        state.resultLocation = results + "\\";
        state.resultFolder = state.resultLocation;
        view.SetChecked(ScanControl::Radio2, true);
        run.SetChosenFolder(folder);
    }
};

Text Md5Of(const std::string& bytes) { return Md5Text(bytes.data(), bytes.size()); }

TEST(ScanRun, AFolderScanFindsFlagsAndEndsWithItsTexts)
{
    ScratchFolder tree, results;
    CreateDirectoryA((tree / "sub").c_str(), nullptr);
    const std::string known = "known program bytes";
    tree.Put("a.txt", "a");
    tree.Put("known.exe", known);
    tree.Put("sub\\b.txt", "bb");
    tree.Put("sub\\copy.exe", known);

    Headless h;
    h.AimAt(tree.Path(), results.Path());
    h.stores.sizeDatabaseText.SetText("#" + std::to_string(known.size()));
    h.stores.md5DatabaseText.SetText(Md5Of(known) + "|note\r\n\r\n");
    h.view.SetChecked(ScanControl::Check1, true);

    const DateTime before = TimeOfDay(CurrentDateTime());
    h.run.StartOrContinueScan();
    EXPECT_FALSE(h.EnabledOf(ScanControl::Button1));
    EXPECT_TRUE(h.EnabledOf(ScanControl::Button2));
    EXPECT_TRUE(h.EnabledOf(ScanControl::Button3));
    ASSERT_TRUE(h.run.WaitUntilIdle(20000));
    const DateTime after = TimeOfDay(CurrentDateTime());

    EXPECT_EQ(h.stores.foundFiles.Items(),
              (std::vector<Text>{tree / "a.txt", tree / "known.exe", tree / "sub\\b.txt",
                                 tree / "sub\\copy.exe"}));
    EXPECT_EQ(h.stores.matchedFiles.Items(),
              (std::vector<Text>{tree / "known.exe", tree / "sub\\copy.exe"}));
    EXPECT_EQ(h.TextOf(ScanControl::ScanType), "类型已经全部扫描完毕！");
    EXPECT_EQ(h.TextOf(ScanControl::Label5), "扫描已经结束......");
    EXPECT_EQ(h.TextOf(ScanControl::Edit1), "");
    EXPECT_EQ(h.TextOf(ScanControl::Edit2), "");
    EXPECT_TRUE(h.EnabledOf(ScanControl::Button1));
    EXPECT_FALSE(h.EnabledOf(ScanControl::Button2));
    EXPECT_TRUE(h.EnabledOf(ScanControl::Button3));  // stays enabled after a scan's end
    EXPECT_EQ(h.view.Snapshot().timerPeriod, 0);
    EXPECT_EQ(h.view.Snapshot().progressPosition, 0);
    EXPECT_TRUE(h.messages.empty());

    // The scan folder is named from the time of day under the result location.
    const Text first = results / DateTimeToText(before);
    const Text last = results / DateTimeToText(after);
    EXPECT_TRUE(h.state.resultFolder == first || h.state.resultFolder == last)
        << h.state.resultFolder;
    EXPECT_TRUE(GetFileAttributesA(h.state.resultFolder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    // After the end, pausing is refused.
    h.run.PauseScan();
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].text, "初始化还未完成，无法暂停。");
    EXPECT_EQ(h.messages[0].title, "");
}

TEST(ScanRun, WithoutConfigurationNothingStarts)
{
    Headless h;
    h.view.SetText(ScanControl::Edit1, "");
    h.view.SetText(ScanControl::Label7, "12");
    h.view.SetProgressPosition(5);
    h.run.StartOrContinueScan();
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].text, "没有载入或保存数据库!");
    EXPECT_EQ(h.messages[0].title, "提示");
    EXPECT_EQ(h.TextOf(ScanControl::Label7), "");
    EXPECT_EQ(h.view.ProgressPosition(), 0);
    EXPECT_TRUE(h.EnabledOf(ScanControl::Button1));
    EXPECT_EQ(h.view.Snapshot().timerPeriod, 0);
}

TEST(ScanRun, AFolderScanWithoutAFolderSaysSoAndChecksNothing)
{
    ScratchFolder results;
    Headless h;
    h.AimAt("", results.Path());
    h.run.StartOrContinueScan();
    ASSERT_TRUE(h.run.WaitUntilIdle(20000));
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].text, "目录名不能为空");
    EXPECT_EQ(h.TextOf(ScanControl::ScanType), "类型已经全部扫描完毕！");
    EXPECT_EQ(h.stores.foundFiles.Count(), 0);
}

TEST(ScanRun, ElapsedSecondsCountFromTheEmptyTextOnlyWhileTheClockRuns)
{
    Headless h;
    h.view.SetTimerPeriod(1000);
    for (const char* expected : {"1", "2", "3"}) {
        h.run.CountElapsedSecond();
        EXPECT_EQ(h.TextOf(ScanControl::Label7), expected);
    }
    // A tick that was already on its way when the clock stopped (a pause) counts nothing.
    h.view.SetTimerPeriod(0);
    h.run.CountElapsedSecond();
    EXPECT_EQ(h.TextOf(ScanControl::Label7), "3");
}

// A tree large enough that the match runs for a few seconds (1 ms per file).
struct BigTree {
    ScratchFolder tree, results;
    explicit BigTree(int files)
    {
        for (int i = 0; i < files; ++i) tree.Put("f" + std::to_string(i) + ".txt", "x");
    }
};

bool WaitForText(Headless& h, ScanControl c, bool nonEmpty, int timeoutMs = 20000)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (h.TextOf(c).empty() != nonEmpty) return true;
        Sleep(10);
    }
    return false;
}

TEST(ScanRun, PauseHoldsTheCheckAndContinueGoesOn)
{
    BigTree big(3000);
    Headless h;
    h.AimAt(big.tree.Path(), big.results.Path());
    h.view.SetChecked(ScanControl::Check1, true);
    h.run.StartOrContinueScan();

    // During the walk the total is empty and pausing is refused.
    h.run.PauseScan();
    ASSERT_TRUE(WaitForText(h, ScanControl::Edit2, true));
    ASSERT_FALSE(h.messages.empty());
    EXPECT_EQ(h.messages[0].text, "初始化还未完成，无法暂停。");
    EXPECT_EQ(h.TextOf(ScanControl::Edit1), "3000");

    h.run.PauseScan();
    h.run.PauseScan();  // a second pause changes nothing
    EXPECT_EQ(h.TextOf(ScanControl::Button1), "继续");
    EXPECT_TRUE(h.EnabledOf(ScanControl::Button1));
    EXPECT_EQ(h.view.Snapshot().timerPeriod, 0);
    Sleep(100);
    const Text held = h.TextOf(ScanControl::Edit2);
    Sleep(300);
    EXPECT_EQ(h.TextOf(ScanControl::Edit2), held);

    h.run.StartOrContinueScan();
    EXPECT_EQ(h.TextOf(ScanControl::Button1), "开始");
    EXPECT_FALSE(h.EnabledOf(ScanControl::Button1));
    EXPECT_EQ(h.view.Snapshot().timerPeriod, 1000);
    Sleep(300);
    EXPECT_NE(h.TextOf(ScanControl::Edit2), held);

    h.run.StopScan();
    EXPECT_TRUE(h.run.WaitUntilIdle(1000));
    for (ScanControl c : {ScanControl::Edit1, ScanControl::Edit2, ScanControl::Label7,
                          ScanControl::ScanType, ScanControl::Label5})
        EXPECT_EQ(h.TextOf(c), "") << static_cast<int>(c);
    EXPECT_TRUE(h.EnabledOf(ScanControl::Button1));
    EXPECT_FALSE(h.EnabledOf(ScanControl::Button2));
    EXPECT_FALSE(h.EnabledOf(ScanControl::Button3));
    EXPECT_EQ(h.TextOf(ScanControl::Button1), "开始");
    EXPECT_EQ(h.view.ProgressPosition(), 0);
}

TEST(ScanRun, APausedScanThatFailsTheContinueTestIsEndedByTheNewScan)
{
    BigTree big(3000);
    Headless h;
    h.AimAt(big.tree.Path(), big.results.Path());
    h.view.SetChecked(ScanControl::Check1, true);
    h.run.StartOrContinueScan();
    ASSERT_TRUE(WaitForText(h, ScanControl::Edit2, true));
    h.run.PauseScan();
    Sleep(50);
    // The counters read alike (as just after a phase's last item): a new scan starts.
    h.view.TakeTypedText(ScanControl::Edit2, h.TextOf(ScanControl::Edit1));
    h.run.StartOrContinueScan();
    EXPECT_EQ(h.TextOf(ScanControl::Button1), "继续");  // caption untouched by a new start
    ASSERT_TRUE(WaitForText(h, ScanControl::Edit2, true));
    EXPECT_EQ(h.TextOf(ScanControl::Edit1), "3000");
    // The new scan's match begins with the first found file.
    EXPECT_LE(TextToNumber(h.TextOf(ScanControl::Edit2)), 2000);
    h.run.StopScan();
    EXPECT_TRUE(h.run.WaitUntilIdle(1000));
}

TEST(ScanRun, StopEndsTheWorkersAtOnceWhereverTheyAre)
{
    BigTree big(3000);
    for (int delayMs : {0, 5, 200}) {
        SCOPED_TRACE(delayMs);
        Headless h;
        h.AimAt(big.tree.Path(), big.results.Path());
        h.view.SetChecked(ScanControl::Check1, true);
        h.run.StartOrContinueScan();
        Sleep(delayMs);
        h.run.StopScan();
        EXPECT_TRUE(h.run.WaitUntilIdle(1000));
        EXPECT_EQ(h.TextOf(ScanControl::Edit1), "");
        EXPECT_EQ(h.TextOf(ScanControl::Label5), "");
    }
}

}  // namespace

namespace {

const char kRegistryPhase[] = "正在扫描 注册表......";
const char kAttachedPhase[] = "正在扫描 附属文件信息......";

// Identical known files, a.dll and b.ini among them, so every file is flagged
// and every flagged file has two attached files beside it.
struct KnownTree {
    ScratchFolder tree, results;
    int files = 0;
    explicit KnownTree(int fillers)
    {
        const std::string known = "bytes the databases know";
        for (int i = 0; i < fillers; ++i) tree.Put("f" + std::to_string(i) + ".exe", known);
        tree.Put("a.dll", known);
        tree.Put("b.ini", known);
        files = fillers + 2;
    }
    void Load(Stores& stores, int registryLines) const
    {
        const std::string known = "bytes the databases know";
        const Text md5 = Md5Of(known);
        stores.sizeDatabaseText.SetText("#" + std::to_string(known.size()));
        stores.md5DatabaseText.SetText(md5 + "|note\r\n\r\n");
        stores.md5Lines.Add(md5 + "|note");
        stores.attachedNames.Add("a.dll");
        stores.attachedNames.Add("b.ini");
        for (int i = 0; i < registryLines; ++i)
            stores.registryLines.Add("Software\\SorvalenAbsent\\v" + std::to_string(i) + "|note");
    }
    // A result location of its own for each scan, so each report stands apart.
    Text Location(const Text& name) const
    {
        CreateDirectoryA((results / name).c_str(), nullptr);
        return results / name + "\\";
    }
};

int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool WaitForScanType(Headless& h, const Text& text, int timeoutMs = 20000)
{
    for (int waited = 0; waited < timeoutMs; waited += 2) {
        if (h.TextOf(ScanControl::ScanType) == text) return true;
        Sleep(2);
    }
    return false;
}

// The report of the latest scan holds one record per file, each naming both attached files.
void ExpectWholeReport(const Headless& h, int files)
{
    const std::string report = ReadBytes(h.state.resultFolder + "\\note.txt");
    EXPECT_EQ(Occurrences(report, "文件路径："), files);
    EXPECT_EQ(Occurrences(report, "所包含附属文件："), 2 * files);
}

TEST(ScanRun, ANewScanAfterAPauseThatFailsTheContinueTestChecksEveryFileFromTheFirst)
{
    struct Case {
        const char* moment;
        bool attached;
    } cases[] = {
        {"paused in the registry check after the attached check: the counters equal", true},
        {"paused in the registry check after the match: the processed counter empty", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        KnownTree known(20);
        Headless h;
        h.AimAt(known.tree.Path(), known.results.Path());
        known.Load(h.stores, 2000);
        h.view.SetChecked(ScanControl::Check1, true);
        h.view.SetChecked(ScanControl::Check2, c.attached);
        h.view.SetChecked(ScanControl::Check4, true);
        h.run.StartOrContinueScan();
        ASSERT_TRUE(WaitForScanType(h, kRegistryPhase));
        Sleep(30);
        h.run.PauseScan();
        Sleep(20);
        if (c.attached)
            EXPECT_EQ(h.TextOf(ScanControl::Edit2), h.TextOf(ScanControl::Edit1));
        else
            EXPECT_EQ(h.TextOf(ScanControl::Edit2), "");

        h.view.SetChecked(ScanControl::Check4, false);  // the new scan needs no registry check
        h.state.resultLocation = known.Location("second");
        h.run.StartOrContinueScan();
        ASSERT_TRUE(h.run.WaitUntilIdle(30000));
        EXPECT_EQ(h.TextOf(ScanControl::ScanType), "类型已经全部扫描完毕！");
        ASSERT_EQ(h.stores.foundFiles.Count(), known.files);
        EXPECT_EQ(h.stores.matchedFiles.Items(), h.stores.foundFiles.Items());
        if (c.attached) ExpectWholeReport(h, known.files);
    }
}

TEST(ScanRun, AStopLeavesNothingOfItsCheckForTheNextScan)
{
    struct Case {
        const char* phase;
        int atLeast;  // items of the phase done before the stop
    } cases[] = {{kAttachedPhase, 3}, {kRegistryPhase, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        KnownTree known(20);
        Headless h;
        h.AimAt(known.tree.Path(), known.results.Path());
        known.Load(h.stores, 2000);
        for (ScanControl box : {ScanControl::Check1, ScanControl::Check2, ScanControl::Check4})
            h.view.SetChecked(box, true);
        h.run.StartOrContinueScan();
        ASSERT_TRUE(WaitForScanType(h, c.phase));
        while (TextToNumber(h.TextOf(ScanControl::Edit2)) < c.atLeast) Sleep(2);
        Sleep(15);
        h.run.StopScan();

        h.view.SetChecked(ScanControl::Check4, false);
        h.state.resultLocation = known.Location("second");
        h.run.StartOrContinueScan();
        ASSERT_TRUE(h.run.WaitUntilIdle(30000));
        EXPECT_EQ(h.stores.matchedFiles.Items(), h.stores.foundFiles.Items());
        ExpectWholeReport(h, known.files);
    }
}

// The databases are indexed once for each text, not once for the program: new
// database texts (a test's stores, a reload) are what the next scan looks in.
TEST(ScanRun, TheNextScanLooksInTheDatabasesAsTheyAreNow)
{
    ScratchFolder tree, results;
    const std::string known = "known program bytes", other = "another program";
    tree.Put("known.exe", known);
    tree.Put("other.exe", other);

    Headless h;
    h.AimAt(tree.Path(), results.Path());
    h.view.SetChecked(ScanControl::Check1, true);
    h.view.SetChecked(ScanControl::Check2, true);
    const auto scanWith = [&](const std::string& bytes, const Text& note) {
        h.stores.sizeDatabaseText.SetText("#" + std::to_string(bytes.size()));
        h.stores.md5DatabaseText.SetText(Md5Of(bytes) + "|" + note + "\r\n\r\n");
        h.stores.md5Lines.Clear();
        h.stores.md5Lines.Add(Md5Of(bytes) + "|" + note);
        h.stores.md5Lines.Add("");
        h.run.StartOrContinueScan();
        EXPECT_TRUE(h.run.WaitUntilIdle(20000));
        return h.stores.matchedFiles.Items();
    };
    EXPECT_EQ(scanWith(other, "旧"), std::vector<Text>{tree / "other.exe"});
    EXPECT_EQ(scanWith(known, "新"), std::vector<Text>{tree / "known.exe"});
    EXPECT_NE(ReadBytes(h.state.resultFolder + "\\新.txt").find(tree / "known.exe"), std::string::npos);
    EXPECT_TRUE(h.messages.empty());
}

// A model whose chosen operation fails once, as memory running out would make it.
class FailingView : public ScanModel {
public:
    using ScanModel::ScanModel;
    std::atomic<int> failMaximum{0};     // SetProgressMaximum: the enumeration worker's
    std::atomic<int> failPhaseText{0};   // the match's 扫描类型 text: the check worker's
    std::atomic<int> failRegistryText{0};  // the registry check's 扫描类型 text

    void SetProgressMaximum(int maximum) override
    {
        if (failMaximum.exchange(0)) throw std::bad_alloc();
        ScanModel::SetProgressMaximum(maximum);
    }
    void SetText(ScanControl control, const Text& text) override
    {
        if (control == ScanControl::ScanType && text == "正在扫描 精确文件......" &&
            failPhaseText.exchange(0))
            throw std::runtime_error("failed");
        if (control == ScanControl::ScanType && text == "正在扫描 注册表......" &&
            failRegistryText.exchange(0))
            throw std::runtime_error("failed");
        ScanModel::SetText(control, text);
    }
};

TEST(ScanRun, AWorkerThatFailsEndsTheScanAsAStopWouldAndSaysSoOnce)
{
    struct Case {
        const char* worker;
        bool enumeration;
        const char* message;
    } cases[] = {
        {"enumeration worker, memory exhausted", true, "扫描意外终止：内存不足。"},
        {"check worker, any other failure", false, "扫描意外终止。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.worker);
        KnownTree known(20);
        ProgramState state;
        Stores stores;
        std::vector<Message> messages;
        FailingView view{{}, [&](const Text& t, const Text& title) { messages.push_back({t, title}); }};
        ScanRun run{state, stores, view};
        view.SetText(ScanControl::Button1, "开始");
        state.resultLocation = known.Location("first");
        state.resultFolder = state.resultLocation;
        known.Load(stores, 0);
        view.SetChecked(ScanControl::Radio2, true);
        view.SetChecked(ScanControl::Check1, true);
        run.SetChosenFolder(known.tree.Path());
        (c.enumeration ? view.failMaximum : view.failPhaseText) = 1;

        run.StartOrContinueScan();
        ASSERT_TRUE(run.WaitUntilIdle(20000));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        const ScanControlsState s = view.Snapshot();
        EXPECT_TRUE(s.enabled[static_cast<int>(ScanControl::Button1)]);
        EXPECT_FALSE(s.enabled[static_cast<int>(ScanControl::Button2)]);
        EXPECT_FALSE(s.enabled[static_cast<int>(ScanControl::Button3)]);
        EXPECT_EQ(s.text[static_cast<int>(ScanControl::Button1)], "开始");
        for (ScanControl t : {ScanControl::Edit1, ScanControl::Edit2, ScanControl::Label7,
                              ScanControl::ScanType, ScanControl::Label5})
            EXPECT_EQ(s.text[static_cast<int>(t)], "") << static_cast<int>(t);
        EXPECT_EQ(s.timerPeriod, 0);
        EXPECT_EQ(s.progressPosition, 0);
        EXPECT_EQ(state.checkThread.load(), nullptr);
        EXPECT_EQ(state.enumerationThread.load(), nullptr);

        // The next scan runs as if nothing had happened.
        state.resultLocation = known.Location("second");
        run.StartOrContinueScan();
        ASSERT_TRUE(run.WaitUntilIdle(20000));
        EXPECT_EQ(view.GetText(ScanControl::ScanType), "类型已经全部扫描完毕！");
        EXPECT_EQ(stores.matchedFiles.Count(), known.files);
        EXPECT_EQ(messages.size(), 1u);
    }
}

TEST(ScanRun, AFailedScanTellsItsUnwrittenRecordsInItsOwnMessage)
{
    KnownTree known(2);
    ProgramState state;
    Stores stores;
    std::vector<Message> messages;
    FailingView view{{}, [&](const Text& t, const Text& title) { messages.push_back({t, title}); }};
    ScanRun run{state, stores, view};
    view.SetText(ScanControl::Button1, "开始");
    // One level of folder is made, not two: no report can be written.
    state.resultLocation = known.results / "not there\\";
    state.resultFolder = state.resultLocation;
    known.Load(stores, 0);
    view.SetChecked(ScanControl::Radio2, true);
    for (ScanControl box : {ScanControl::Check1, ScanControl::Check2, ScanControl::Check4})
        view.SetChecked(box, true);
    run.SetChosenFolder(known.tree.Path());
    view.failRegistryText = 1;

    run.StartOrContinueScan();
    ASSERT_TRUE(run.WaitUntilIdle(20000));
    ASSERT_EQ(messages.size(), 2u);  // the scan folder, then the failure
    EXPECT_EQ(messages[1].text,
              "扫描意外终止。\r\n有 4 条记录和 0 条注册表记录未能写入报告：note.txt");
    run.StopScan();
    EXPECT_EQ(messages.size(), 2u);  // nothing is left for a second message
}

// The threads that made the engine's calls: the scan's two workers.
std::atomic<DWORD> workerIds[2];

bool RecordWorkers(SlowCall call, const Text&)
{
    if (call == SlowCall::Walk) workerIds[0] = GetCurrentThreadId();
    if (call == SlowCall::Size) workerIds[1] = GetCurrentThreadId();
    return true;
}

// A thread that, when chosen, waits in an OK/Cancel box: what another program
// shows while its thread bears an id a worker once had.
struct Candidate {
    std::atomic<bool> chosen{false};
    std::atomic<int> answer{0};
};

DWORD WINAPI CandidateBody(void* param)
{
    auto* c = static_cast<Candidate*>(param);
    if (c->chosen) c->answer = MessageBoxA(nullptr, "waits", "other", MB_OKCANCEL);
    return 0;
}

// New threads until one gets an id of the ended workers, within `tries`; that
// one is chosen and shows its box. nullptr when none does.
HANDLE ThreadWithAWorkersId(Candidate& victim, int tries)
{
    for (int n = 0; n < tries; ++n) {
        DWORD id = 0;
        HANDLE t = CreateThread(nullptr, 0, CandidateBody, &victim, CREATE_SUSPENDED, &id);
        if (!t) return nullptr;
        const bool reused = id == workerIds[0] || id == workerIds[1];
        victim.chosen = reused;
        ResumeThread(t);
        if (reused) return t;
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    return nullptr;
}

// Thread ids are used again across the system once a thread is gone. A start or
// stop answers boxes and cuts reads short only of workers still running, never
// of a thread that got the id of one that ended.
TEST(ScanRun, AThreadThatGetsTheIdOfAnEndedWorkerIsLeftAlone)
{
    KnownTree known(2);
    Headless h;
    h.AimAt(known.tree.Path(), known.results.Path());
    known.Load(h.stores, 0);
    h.view.SetChecked(ScanControl::Check1, true);
    workerIds[0] = workerIds[1] = 0;
    SetSlowCallHook(RecordWorkers);
    h.run.StartOrContinueScan();
    ASSERT_TRUE(h.run.WaitUntilIdle(20000));
    SetSlowCallHook(nullptr);
    ASSERT_NE(workerIds[0].load(), 0u);
    ASSERT_NE(workerIds[1].load(), 0u);
    Sleep(50);  // the workers' threads end just after their scan

    // Right after the scan's end, and once more after a stop has let the ended
    // workers go: whichever moment a thread gets such an id, the start leaves it.
    Candidate victim;
    HANDLE thread = ThreadWithAWorkersId(victim, 1500);
    if (!thread) {
        h.run.StopScan();
        thread = ThreadWithAWorkersId(victim, 5000);
    }
    if (!thread) GTEST_SKIP() << "no new thread got an ended worker's id";
    const DWORD id = GetThreadId(thread);
    HWND box = nullptr;
    for (int waited = 0; waited < 5000 && !box; waited += 10) {
        box = FindBoxOfThread(id);
        if (!box) Sleep(10);
    }
    ASSERT_TRUE(box);

    h.state.resultLocation = known.Location("second");
    h.run.StartOrContinueScan();
    h.run.StopScan();
    Sleep(100);
    EXPECT_EQ(FindBoxOfThread(id), box) << "the box of another thread was answered";
    PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(victim.answer.load(), IDCANCEL);
}

}  // namespace
