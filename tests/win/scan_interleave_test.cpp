// The scan run under random interleavings of the user's clicks: start, pause,
// continue, stop, the check boxes, the radio buttons and the clock's ticks, each
// a real handler on this (the interface) thread, at random moments of real
// workers. After every step the window must be in a state the scan run allows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "core/md5.h"
#include "scan/scan_model.h"
#include "scan/scan_run.h"
#include "tests/win/test_support.h"

namespace {

const char kMatchPhase[] = "正在扫描 精确文件......";
const char kAttachedPhase[] = "正在扫描 附属文件信息......";
const char kRegistryPhase[] = "正在扫描 注册表......";
const char kAllDone[] = "类型已经全部扫描完毕！";
const char kNote[] = "il";
const int kRegistryLines = 20;

int At(ScanControl c) { return static_cast<int>(c); }

// What the workers of one scan did, as the view saw it.
struct ScanRecord {
    std::vector<Text> phases;                    // 扫描类型 texts of phases begun, in order
    std::map<Text, std::vector<Text>> shownFiles;  // 标签5 texts set during each phase
    bool ended = false;                          // 扫描类型 reached the end text
    std::vector<Text> found, matched;            // the stores when it did
    bool verified = false;
};

// The model, recording what the workers set, filed under the scan's folder.
class RecordingView : public ScanModel {
public:
    RecordingView(ProgramState& state, Stores& stores, std::vector<Text>& messages)
        : ScanModel({}, [&messages](const Text& text, const Text&) { messages.push_back(text); }),
          state_(state), stores_(stores), interfaceThread_(GetCurrentThreadId())
    {
    }

    void SetText(ScanControl control, const Text& text) override
    {
        if (GetCurrentThreadId() != interfaceThread_ &&
            (control == ScanControl::ScanType || control == ScanControl::Label5)) {
            std::lock_guard<std::mutex> hold(lock_);
            ScanRecord& scan = scans_[state_.resultFolder];
            if (control == ScanControl::Label5) {
                if (!phase_.empty()) scan.shownFiles[phase_].push_back(text);
            } else if (text == kAllDone) {
                phase_.clear();
                scan.ended = true;
                scan.found = stores_.foundFiles.Items();
                scan.matched = stores_.matchedFiles.Items();
            } else {
                phase_ = text;
                if (!text.empty()) scan.phases.push_back(text);
            }
        }
        ScanModel::SetText(control, text);
    }

    bool Ended(const Text& folder)
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = scans_.find(folder);
        return found != scans_.end() && found->second.ended;
    }

    // The scans that have ended and were not looked at yet.
    std::map<Text, ScanRecord> TakeEnded()
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::map<Text, ScanRecord> ended;
        for (auto& [folder, scan] : scans_) {
            if (scan.ended && !scan.verified) {
                ended[folder] = scan;
                scan.verified = true;
            }
        }
        return ended;
    }

private:
    ProgramState& state_;
    Stores& stores_;
    const DWORD interfaceThread_;
    std::mutex lock_;
    Text phase_;
    std::map<Text, ScanRecord> scans_;
};

// Where two lists first differ, or the empty text when they are equal.
Text FirstDifference(const std::vector<Text>& got, const std::vector<Text>& expected)
{
    for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        const Text a = i < got.size() ? got[i] : "(none)";
        const Text b = i < expected.size() ? expected[i] : "(none)";
        if (a != b)
            return "item " + std::to_string(i) + ": " + a + " instead of " + b + " (" +
                   std::to_string(got.size()) + " items, " + std::to_string(expected.size()) +
                   " expected)";
    }
    return "";
}

int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// One folder of identical known files, two of which are also attached files of
// every flagged file; registry lines naming values that do not exist.
struct Interleaving {
    ScratchFolder tree, results;
    ProgramState state;
    Stores stores;
    std::vector<Text> messages;
    RecordingView view{state, stores, messages};
    ScanRun run{state, stores, view};
    std::vector<Text> registryKeys;
    int files = 0;
    int locations = 0;
    Text currentFolder;  // the latest new scan's folder
    std::mt19937 random;

    explicit Interleaving(unsigned seed) : random(seed)
    {
        const std::string known = "bytes the databases know";
        for (int i = 0; i < 18; ++i) tree.Put("f" + std::to_string(i) + ".exe", known);
        tree.Put("a.dll", known);
        tree.Put("b.ini", known);
        files = 20;
        const Text md5 = Md5Text(known.data(), known.size());
        stores.sizeDatabaseText.SetText("#" + std::to_string(known.size()));
        stores.md5DatabaseText.SetText(md5 + "|" + kNote + "\r\n\r\n");
        stores.md5Lines.Add(md5 + "|" + kNote);
        for (const char* name : {"a.dll", "b.ini", "absent.txt"}) stores.attachedNames.Add(name);
        for (int i = 0; i < kRegistryLines; ++i) {
            registryKeys.push_back("Software\\SorvalenInterleaveAbsent\\value" + std::to_string(i));
            stores.registryLines.Add(registryKeys.back() + "|" + kNote);
        }
        // The whole-disk scan walks the one "drive" of this test: the same tree.
        stores.driveRoots.Add(tree.Path());
        run.SetChosenFolder(tree.Path());
        view.SetText(ScanControl::Button1, "开始");
        view.SetEnabled(ScanControl::Button2, false);
        view.SetEnabled(ScanControl::Button3, false);
        view.SetChecked(ScanControl::Radio1, true);
        state.resultLocation = results.Path() + "\\";
        state.resultFolder = state.resultLocation;
    }
    ~Interleaving() { run.EndWorkers(5000); }

    ScanControlsState Now() { return view.Snapshot(); }
    bool Enabled(ScanControl c) { return Now().enabled[At(c)]; }
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // A click reaches a handler only while the button is enabled.
    void ClickStart()
    {
        if (!Enabled(ScanControl::Button1)) return;
        const ScanControlsState before = Now();
        // Every new scan gets a result location of its own, so its reports stand apart.
        const Text location = results / ("scan" + std::to_string(++locations));
        CreateDirectoryA(location.c_str(), nullptr);
        state.resultLocation = location + "\\";
        run.StartOrContinueScan();
        // A new scan names its folder under the new location; a continued one keeps its own.
        const bool continued = state.resultFolder.rfind(location, 0) != 0;
        if (!continued) currentFolder = state.resultFolder;
        const ScanControlsState after = Now();
        if (view.Ended(currentFolder)) return;
        SCOPED_TRACE(continued ? "continued" : "new scan");
        EXPECT_FALSE(after.enabled[At(ScanControl::Button1)]);
        EXPECT_TRUE(after.enabled[At(ScanControl::Button2)]);
        EXPECT_TRUE(after.enabled[At(ScanControl::Button3)]);
        EXPECT_EQ(after.timerPeriod, 1000);
        if (continued) {
            EXPECT_EQ(after.text[At(ScanControl::Button1)], "开始");
        } else {
            EXPECT_EQ(after.text[At(ScanControl::Button1)], before.text[At(ScanControl::Button1)]);
        }
    }

    void ClickPause()
    {
        if (!Enabled(ScanControl::Button3)) return;
        const size_t shown = messages.size();
        run.PauseScan();
        if (messages.size() != shown) {
            EXPECT_EQ(messages.back(), "初始化还未完成，无法暂停。");
            return;
        }
        const ScanControlsState after = Now();
        if (view.Ended(currentFolder)) return;
        EXPECT_TRUE(after.enabled[At(ScanControl::Button1)]);
        EXPECT_EQ(after.text[At(ScanControl::Button1)], "继续");
        EXPECT_EQ(after.timerPeriod, 0);
        // A paused check worker finishes at most the step it is in, then holds.
        Sleep(20);
        const ScanControlsState held = Now();
        Sleep(20);
        if (view.Ended(currentFolder) || Now().text[At(ScanControl::Button1)] != "继续") return;
        EXPECT_EQ(Now().text[At(ScanControl::Edit2)], held.text[At(ScanControl::Edit2)]);
        EXPECT_EQ(Now().progressPosition, held.progressPosition);
    }

    void ClickStop()
    {
        if (!Enabled(ScanControl::Button2)) return;
        run.StopScan();
        EXPECT_TRUE(run.WaitUntilIdle(0)) << "a worker outlives the stop";
        const ScanControlsState after = Now();
        ExpectStopped(after);
        // No worker changes anything after a stop.
        const int found = stores.foundFiles.Count(), matched = stores.matchedFiles.Count();
        Sleep(Between(0, 15));
        const ScanControlsState later = Now();
        EXPECT_EQ(later.text, after.text);
        EXPECT_EQ(later.enabled, after.enabled);
        EXPECT_EQ(later.progressPosition, after.progressPosition);
        EXPECT_EQ(later.timerPeriod, after.timerPeriod);
        EXPECT_EQ(stores.foundFiles.Count(), found);
        EXPECT_EQ(stores.matchedFiles.Count(), matched);
    }

    void ExpectStopped(const ScanControlsState& s)
    {
        EXPECT_TRUE(s.enabled[At(ScanControl::Button1)]);
        EXPECT_FALSE(s.enabled[At(ScanControl::Button2)]);
        EXPECT_FALSE(s.enabled[At(ScanControl::Button3)]);
        EXPECT_EQ(s.text[At(ScanControl::Button1)], "开始");
        for (ScanControl c : {ScanControl::Edit1, ScanControl::Edit2, ScanControl::Label7,
                              ScanControl::ScanType, ScanControl::Label5})
            EXPECT_EQ(s.text[At(c)], "") << At(c);
        EXPECT_EQ(s.progressPosition, 0);
        EXPECT_EQ(s.timerPeriod, 0);
    }

    // A tick of 时钟1: it counts only while the clock runs.
    void Tick()
    {
        const ScanControlsState before = Now();
        run.CountElapsedSecond();
        if (before.timerPeriod == 0 && Now().timerPeriod == 0) {
            EXPECT_EQ(Now().text[At(ScanControl::Label7)], before.text[At(ScanControl::Label7)]);
        }
    }

    void Toggle(ScanControl box) { view.SetChecked(box, !view.IsChecked(box)); }

    void ChooseRadio(bool wholeDisk)
    {
        view.SetChecked(ScanControl::Radio1, wholeDisk);
        view.SetChecked(ScanControl::Radio2, !wholeDisk);
        if (!wholeDisk) run.SetChosenFolder(tree.Path());
    }

    // Waits for a phase to be under way, then pauses there.
    void PauseIn(const char* phase)
    {
        for (int waited = 0; waited < 3000 && Enabled(ScanControl::Button2) &&
                             Now().text[At(ScanControl::ScanType)] != phase;
             waited += 2)
            Sleep(2);
        ClickPause();
    }

    // Every scan that ran to its end checked each item of each phase it began once.
    void VerifyEndedScans()
    {
        for (const auto& [folder, scan] : view.TakeEnded()) {
            SCOPED_TRACE("scan folder " + folder);
            ASSERT_EQ(scan.found.size(), static_cast<size_t>(files));
            EXPECT_EQ(std::set<Text>(scan.found.begin(), scan.found.end()).size(), scan.found.size());
            auto shown = [&](const char* phase) {
                auto it = scan.shownFiles.find(phase);
                return it == scan.shownFiles.end() ? std::vector<Text>() : it->second;
            };
            auto begun = [&](const char* phase) {
                return std::find(scan.phases.begin(), scan.phases.end(), Text(phase)) !=
                       scan.phases.end();
            };
            if (begun(kMatchPhase)) {
                EXPECT_EQ(FirstDifference(shown(kMatchPhase), scan.found), "")
                    << "the match shows each found file once";
                EXPECT_EQ(FirstDifference(scan.matched, scan.found), "") << "every file is known";
            }
            const std::string report = ReadBytes(folder + "\\" + kNote + ".txt");
            if (begun(kAttachedPhase)) {
                EXPECT_EQ(shown(kAttachedPhase).size(), scan.matched.size());
                EXPECT_EQ(Occurrences(report, "文件路径："), static_cast<int>(scan.matched.size()));
                EXPECT_EQ(Occurrences(report, "所包含附属文件："),
                          2 * static_cast<int>(scan.matched.size()))
                    << "each flagged file has a.dll and b.ini beside it";
            } else {
                EXPECT_EQ(report, "");
            }
            if (begun(kRegistryPhase)) {
                EXPECT_EQ(FirstDifference(shown(kRegistryPhase), registryKeys), "");
            }
        }
    }

    // Lets the latest scan run to its end, continuing it where it is paused.
    void Finish()
    {
        for (int round = 0; round < 5 && !run.WaitUntilIdle(0); ++round) {
            if (Now().text[At(ScanControl::Button1)] == "继续") ClickStart();
            ASSERT_TRUE(run.WaitUntilIdle(30000));
        }
        if (!currentFolder.empty() && view.Ended(currentFolder) && !Enabled(ScanControl::Button2)) {
            const ScanControlsState s = Now();
            if (s.text[At(ScanControl::Label5)] == "扫描已经结束......") {
                EXPECT_TRUE(s.enabled[At(ScanControl::Button1)]);
                EXPECT_EQ(s.text[At(ScanControl::ScanType)], kAllDone);
                EXPECT_EQ(s.text[At(ScanControl::Edit1)], "");
                EXPECT_EQ(s.text[At(ScanControl::Edit2)], "");
                EXPECT_EQ(s.timerPeriod, 0);
            }
        }
        VerifyEndedScans();
    }

    void Step()
    {
        switch (Between(0, 13)) {
        case 0:
        case 1:
        case 2: ClickStart(); break;
        case 3: ClickPause(); break;
        case 4: PauseIn(kMatchPhase); break;
        case 5: PauseIn(kAttachedPhase); break;
        case 6:
            // Paused where the counters fail the continue test: the start begins anew.
            PauseIn(kRegistryPhase);
            if (Between(0, 1) == 0) ClickStart();
            break;
        case 7: ClickStop(); break;
        case 8: Toggle(ScanControl::Check1); break;
        case 9: Toggle(ScanControl::Check2); break;
        case 10: Toggle(ScanControl::Check4); break;
        case 11: ChooseRadio(Between(0, 1) == 0); break;
        case 12: Tick(); break;
        default: Sleep(Between(20, 150)); break;
        }
        Sleep(Between(0, 12));
        VerifyEndedScans();
    }
};

TEST(ScanInterleaving, RandomClicksLeaveEveryScanWholeAndEveryStateAsItShouldBe)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Interleaving run(seed);
        // Most sequences should see the three phases.
        for (ScanControl box : {ScanControl::Check1, ScanControl::Check2, ScanControl::Check4})
            run.view.SetChecked(box, true);
        for (int step = 0; step < 50 && !::testing::Test::HasFailure(); ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            run.Step();
        }
        run.Finish();
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
