// Whole scan runs, headless, whose reports cannot all be written: the message
// about the scan folder at the start and the one about unwritten records at the
// end, after the scan ended by itself or by a stop.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/md5.h"
#include "platform/slow_calls.h"
#include "platform/system.h"
#include "scan/scan_model.h"
#include "scan/scan_run.h"
#include "tests/win/headless_scan.h"
#include "tests/win/test_support.h"

namespace {

Text Md5Of(const std::string& bytes) { return Md5Text(bytes.data(), bytes.size()); }

// A folder scan with the attached-file check over three flagged files of two
// notes; messages are collected, from whichever thread shows them.
struct Headless : HeadlessScan {
    ScratchFolder tree;

    explicit Headless(const Text& resultLocation, int attachedNames = 1)
    {
        const std::string a = "first of N", b = "second of N", c = "only of M";
        tree.Put("1.exe", a);
        tree.Put("2.exe", b);
        tree.Put("3.exe", c);
        stores.sizeDatabaseText.SetText("#10#11#9");
        const Text md5 = Md5Of(a) + "|N\r\n" + Md5Of(b) + "|N\r\n" + Md5Of(c) + "|M\r\n";
        stores.md5DatabaseText.SetText(md5);
        for (const Text& line : {Md5Of(a) + "|N", Md5Of(b) + "|N", Md5Of(c) + "|M"})
            stores.md5Lines.Add(line);
        for (int k = 0; k < attachedNames; ++k) stores.attachedNames.Add("x" + std::to_string(k));
        view.SetText(ScanControl::Button1, "开始");
        view.SetChecked(ScanControl::Radio2, true);
        view.SetChecked(ScanControl::Check1, true);
        view.SetChecked(ScanControl::Check2, true);
        state.resultLocation = resultLocation;
        state.resultFolder = resultLocation;
        run.SetChosenFolder(tree.Path());
    }
    ~Headless() { run.EndWorkers(5000); }
};

template <class F>
bool WaitFor(F condition, int timeoutMs)
{
    for (int waited = 0;; waited += 5) {
        if (condition()) return true;
        if (waited >= timeoutMs) return false;
        Sleep(5);
    }
}

// The first drive letter from Z: down that names no drive.
Text MissingDrive()
{
    const DWORD drives = GetLogicalDrives();
    char letter = 'Z';
    while (letter > 'D' && (drives & (1u << (letter - 'A')))) --letter;
    return std::string(1, letter) + ":";
}

std::vector<Text> NamesIn(const Text& folder)
{
    std::vector<Text> names;
    WIN32_FIND_DATAA e;
    HANDLE s = FindFirstFileA((folder + "\\*").c_str(), &e);
    if (s == INVALID_HANDLE_VALUE) return names;
    do {
        if (lstrcmpA(e.cFileName, ".") && lstrcmpA(e.cFileName, "..")) names.push_back(e.cFileName);
    } while (FindNextFileA(s, &e));
    FindClose(s);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScanReports, AResultLocationOnAMissingDriveIsToldAtTheStartAndTheLossesAtTheEnd)
{
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    const std::vector<Text> before = NamesIn(current);
    const Text location = MissingDrive() + "\\results\\";
    Headless h(location);

    h.run.StartOrContinueScan();
    // Told at once, before the walk has begun; the scan goes on.
    ASSERT_EQ(h.Messages().size(), 1u);
    const Text folder = h.Messages()[0].substr(Text("无法创建扫描结果文件夹：").size());
    EXPECT_EQ(h.Messages()[0], "无法创建扫描结果文件夹：" + folder);
    EXPECT_EQ(folder.substr(0, location.size()), location);
    EXPECT_EQ(h.state.resultFolder, folder);
    ASSERT_TRUE(h.run.WaitUntilIdle(30000));

    EXPECT_EQ(h.stores.matchedFiles.Count(), 3);
    EXPECT_EQ(h.Messages(), (std::vector<Text>{"无法创建扫描结果文件夹：" + folder,
                                               "有 3 条记录和 0 条注册表记录未能写入报告：N.txt、M.txt"}));
    EXPECT_EQ(h.view.GetText(ScanControl::Label5), "扫描已经结束......");
    EXPECT_EQ(NamesIn(current), before);  // nothing written elsewhere
    EXPECT_EQ(NamesIn(h.tree.Path()), (std::vector<Text>{"1.exe", "2.exe", "3.exe"}));

    // A stop afterwards has nothing more to tell.
    h.run.StopScan();
    EXPECT_EQ(h.Messages().size(), 2u);
}

TEST(ScanReports, AScanFolderThatExistsAlreadyIsNoFailureAndAnUndisturbedScanTellsNothing)
{
    ScratchFolder results;
    // The folders this scan may name, made beforehand.
    const DateTime now = TimeOfDay(CurrentDateTime());
    for (int ahead = 0; ahead < 3; ++ahead) {
        DateTime t = now;
        const int seconds = (t.hour * 3600 + t.minute * 60 + t.second + ahead) % 86400;
        t.hour = seconds / 3600;
        t.minute = seconds / 60 % 60;
        t.second = seconds % 60;
        CreateDirectoryA((results / DateTimeToText(t)).c_str(), nullptr);
    }
    Headless h(results.Path() + "\\");
    h.run.StartOrContinueScan();
    ASSERT_TRUE(h.run.WaitUntilIdle(30000));
    EXPECT_TRUE(h.Messages().empty());
    EXPECT_EQ(NamesIn(h.state.resultFolder), (std::vector<Text>{"M.txt", "N.txt"}));
}

// The first record's append, held up until released.
struct HeldAppend {
    HANDLE reached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> calls{0};
    ~HeldAppend()
    {
        SetSlowCallHook(nullptr);
        SetEvent(release);
        CloseHandle(reached);
        CloseHandle(release);
    }
};
HeldAppend* heldAppend = nullptr;

bool HoldFirstAppend(SlowCall call, const Text&)
{
    if (call == SlowCall::Append && ++heldAppend->calls == 1) {
        SetEvent(heldAppend->reached);
        WaitForSingleObject(heldAppend->release, INFINITE);
    }
    return true;
}

TEST(ScanReports, AStopCountsTheRecordsStillWaitingOrBeingWrittenWithoutWaitingForThem)
{
    for (bool beingWritten : {false, true}) {
        SCOPED_TRACE(beingWritten ? "the record is being written" : "the record has failed once");
        HeldAppend held;
        heldAppend = &held;
        if (beingWritten) SetSlowCallHook(HoldFirstAppend);
        ScratchFolder results;
        // One level of folder is made, not two: the scan folder cannot be created.
        Headless h(results / "not there\\", 200);
        h.run.StartOrContinueScan();
        ASSERT_EQ(h.Messages().size(), 1u);
        if (beingWritten) {
            ASSERT_EQ(WaitForSingleObject(held.reached, 30000), WAIT_OBJECT_0);
        } else {
            // The attached check's second pass has begun: the first record has failed.
            ASSERT_TRUE(WaitFor([&] {
                const ScanControlsState now = h.view.Snapshot();
                return now.text[static_cast<int>(ScanControl::ScanType)] == "正在扫描 附属文件信息......" &&
                       now.text[static_cast<int>(ScanControl::Edit2)] == "2";
            }, 30000));
        }
        const DWORD started = GetTickCount();
        h.run.StopScan();
        EXPECT_LT(GetTickCount() - started, 3000u);
        ASSERT_EQ(h.Messages().size(), 2u);
        EXPECT_EQ(h.Messages().back(), "有 1 条记录和 0 条注册表记录未能写入报告：N.txt");
        // The write let go afterwards fails, and nothing more is told.
        SetEvent(held.release);
        Sleep(100);
        h.run.StopScan();
        EXPECT_EQ(h.Messages().size(), 2u);
        EXPECT_EQ(GetFileAttributesA((results / "not there").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

}  // namespace
