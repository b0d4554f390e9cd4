// Scans on the real program: the folder picker, start, pause, continue, stop.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_window_ids.h"
#include "core/md5.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/scan_session.h"
#include "tests/win/test_support.h"
#include "ui/messages.h"

namespace {

// The picker always opens on C:\WINDOWS, so the scanned tree lies there.
struct ScannedTree {
    // Each run builds its own folder under C:\windows, named from the process id and the tick
    // count, so runs that overlap or follow each other never share a tree, and the picker's fixed
    // starting folder still covers it.
    Text path;
    // These 25 bytes are both the content of known.exe and the source of the size and MD5 entries
    // that Profile writes, so only this file can match both databases.
    std::string known = "a file the databases know";
    explicit ScannedTree(int fillers)
    {
        path = "C:\\windows\\sorvalen-e2e-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount());
        CreateDirectoryA(path.c_str(), nullptr);
        // known.exe is written first; the fillers only add files to walk and never match, because
        // their single byte differs from the known size.
        Write("known.exe", known);
        for (int i = 0; i < fillers; ++i) Write("filler" + std::to_string(i) + ".txt", "f");
    }
    ~ScannedTree() { RemoveTree(path); }
    // Creates or overwrites the named file in the tree. With no sharing allowed, nothing else can
    // hold the file open while it is written.
    void Write(const Text& name, const std::string& bytes) const
    {
        HANDLE f = CreateFileA((path + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(f);
    }
};

// A program folder whose databases know the tree's known file.
struct Profile {
    ScratchFolder folder, results;
    Text exe = folder / "Sorvalen.exe";
    explicit Profile(const ScannedTree& tree)
    {
        CopyFileA(BuiltProgram().c_str(), exe.c_str(), FALSE);
        // The size database is "#" followed by the known size, here "#25".
        folder.Put("size.txt", "#" + std::to_string(tree.known.size()));
        // One MD5 entry for the known content, labelled e2e and followed by a blank line.
        folder.Put("md5.txt", Md5Text(tree.known.data(), tree.known.size()) + "|e2e\r\n\r\n");
        // The config points both databases and the results folder at absolute paths in this
        // profile's scratch folders, so the run does not depend on its working directory.
        folder.Put("config.ini", "[文件大小数据]\r\n数据=" + folder / "size.txt" +
                                     "\r\n[文件 MD5数据]\r\n数据=" + folder / "md5.txt" +
                                     "\r\n[保存结果位置]\r\n数据=" + results.Path() + "\r\n");
    }
};

TEST(Scan, AFolderScanChosenInThePickerFlagsTheKnownFileAndNamesItsFolderByTheTime)
{
    ScannedTree tree(0);
    Profile profile(tree);
    Session s(profile.exe);
    ASSERT_NE(s.main, nullptr);
    PostClick(s.Control(IDC_CHECK1));
    s.PickFolder(IDOK);
    // The folder name is taken before the start click and again after the end. The results folder
    // must carry one of the two, which allows for a second boundary passing during the scan.
    const Text before = TimeFolderName();
    PostClick(s.Control(IDC_BUTTON1));
    ASSERT_TRUE(s.WaitText(IDC_LABEL5, kEnded));
    const Text after = TimeFolderName();

    EXPECT_EQ(s.TextOf(IDC_SCANTYPE), "类型已经全部扫描完毕！");
    EXPECT_EQ(s.TextOf(IDC_EDIT1), "");
    EXPECT_EQ(s.TextOf(IDC_EDIT2), "");
    EXPECT_TRUE(s.Enabled(IDC_BUTTON1));
    EXPECT_FALSE(s.Enabled(IDC_BUTTON2));
    EXPECT_TRUE(s.Enabled(IDC_BUTTON3));
    // Only known.exe has both the size and the MD5 the databases hold, so exactly one match is
    // expected. The walk of C:\windows finds many more files.
    EXPECT_EQ(s.StoreSize(STORE_MATCHED_FILES), 1);
    EXPECT_GT(s.StoreSize(STORE_FOUND_FILES), 1);

    const std::vector<Text> folders = Entries(profile.results.Path());
    // The scan writes exactly one results folder per run.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0] == before || folders[0] == after) << folders[0];
}

TEST(Scan, PauseHoldsTheMatchAndTheClockContinueGoesOnStopClearsAll)
{
    // Enough files (1 ms each) that the match outlasts the pause and a few ticks.
    ScannedTree tree(10000);
    Profile profile(tree);
    Session s(profile.exe);
    ASSERT_NE(s.main, nullptr);
    PostClick(s.Control(IDC_CHECK1));
    s.PickFolder(IDOK);
    PostClick(s.Control(IDC_BUTTON1));
    // The processed count appears once matching is under way, and the elapsed label once the clock
    // has ticked. Both must be showing before the pause, so the checks below compare real values.
    ASSERT_TRUE(WaitUntil([&] { return !s.TextOf(IDC_EDIT2).empty(); }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return !s.TextOf(IDC_LABEL7).empty(); }, 5000));

    // The pause is button 3, and while paused the start button reads "继续".
    PostClick(s.Control(IDC_BUTTON3));
    ASSERT_TRUE(s.WaitText(IDC_BUTTON1, "继续", 5000));
    EXPECT_TRUE(s.Enabled(IDC_BUTTON1));
    EXPECT_TRUE(s.Enabled(IDC_BUTTON2));
    EXPECT_TRUE(s.Enabled(IDC_BUTTON3));
    // The 300 ms wait lets updates already in flight land before the snapshot. The 2200 ms that
    // follow span at least two one-second ticks, so a running clock or match would change the
    // texts.
    Sleep(300);
    const Text elapsed = s.TextOf(IDC_LABEL7), processed = s.TextOf(IDC_EDIT2);
    Sleep(2200);
    EXPECT_EQ(s.TextOf(IDC_LABEL7), elapsed);
    EXPECT_EQ(s.TextOf(IDC_EDIT2), processed);

    PostClick(s.Control(IDC_BUTTON1));
    // On continue, the start button gets back its "开始" caption and is then disabled while the scan
    // runs.
    ASSERT_TRUE(s.WaitText(IDC_BUTTON1, "开始", 5000));
    EXPECT_TRUE(WaitUntil([&] { return !s.Enabled(IDC_BUTTON1); }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return s.TextOf(IDC_EDIT2) != processed; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return s.TextOf(IDC_LABEL7) != elapsed; }, 3000));

    PostClick(s.Control(IDC_BUTTON2));
    // An empty EDIT1 marks that the stop has cleared the display. After it, every text, the
    // buttons and the progress position must be back to their start-up values.
    ASSERT_TRUE(WaitUntil([&] { return s.TextOf(IDC_EDIT1).empty(); }, 5000));
    for (int id : {IDC_EDIT1, IDC_EDIT2, IDC_LABEL7, IDC_SCANTYPE, IDC_LABEL5})
        EXPECT_EQ(s.TextOf(id), "") << id;
    EXPECT_EQ(s.TextOf(IDC_BUTTON1), "开始");
    EXPECT_TRUE(s.Enabled(IDC_BUTTON1));
    EXPECT_FALSE(s.Enabled(IDC_BUTTON2));
    EXPECT_FALSE(s.Enabled(IDC_BUTTON3));
    EXPECT_EQ(SendMessageA(s.Control(IDC_PROGRESS1), PBM_GETPOS, 0, 0), 0);
}

TEST(Scan, ACancelledPickerLeavesAFolderScanWithoutAFolder)
{
    ScannedTree tree(0);
    Profile profile(tree);
    Session s(profile.exe);
    ASSERT_NE(s.main, nullptr);
    // The picker is cancelled and no check box is ticked, so the folder scan has no folder. Start
    // shows the empty-name message, and the run still ends with the usual end text, having found
    // nothing.
    s.PickFolder(IDCANCEL);
    PostClick(s.Control(IDC_BUTTON1));
    HWND box = s.app.WaitMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), "目录名不能为空");
    EXPECT_EQ(WindowText(box), "信息：");
    AnswerMessageBox(box);
    ASSERT_TRUE(s.WaitText(IDC_LABEL5, kEnded));
    EXPECT_EQ(s.StoreSize(STORE_FOUND_FILES), 0);
}

TEST(Scan, AScanWithNoCheckBoxWalksThenEnds)
{
    ScannedTree tree(0);
    Profile profile(tree);
    Session s(profile.exe);
    ASSERT_NE(s.main, nullptr);
    // With no check box ticked, the scan only walks the folder: it finds files but matches none.
    s.PickFolder(IDOK);
    PostClick(s.Control(IDC_BUTTON1));
    ASSERT_TRUE(s.WaitText(IDC_LABEL5, kEnded));
    EXPECT_EQ(s.TextOf(IDC_SCANTYPE), "类型已经全部扫描完毕！");
    EXPECT_GT(s.StoreSize(STORE_FOUND_FILES), 1);
    EXPECT_EQ(s.StoreSize(STORE_MATCHED_FILES), 0);
}

TEST(Scan, AStopJustBeforeATickLeavesTheElapsedLabelEmpty)
{
    // 3000 fillers keep the match going well past the first ticks. The session and its picked
    // folder are reused by every round.
    ScannedTree tree(3000);
    Profile profile(tree);
    Session s(profile.exe);
    ASSERT_NE(s.main, nullptr);
    PostClick(s.Control(IDC_CHECK1));
    s.PickFolder(IDOK);
    // Each round stops 40, 25, 10 and then 0 ms before the second tick, which is due about 1000 ms
    // after the label first reads "1".
    for (int before : {40, 25, 10, 0}) {
        SCOPED_TRACE(before);
        PostClick(s.Control(IDC_BUTTON1));
        ASSERT_TRUE(s.WaitText(IDC_LABEL7, "1", 20000));
        const DWORD firstTick = GetTickCount();
        // The stop is posted at 1000 − before ms after the first tick was seen, for example 960 ms
        // in the first round.
        Sleep(1000 - before);
        PostClick(s.Control(IDC_BUTTON2));
        ASSERT_TRUE(WaitUntil([&] { return !s.Enabled(IDC_BUTTON2); }));
        // Past the moment of the next tick, the label stays empty.
        while (GetTickCount() - firstTick < 2300) {
            ASSERT_EQ(s.TextOf(IDC_LABEL7), "");
            Sleep(20);
        }
    }
}

TEST(Scan, ClosingTheWindowDuringAScanEndsTheProgramAtOnce)
{
    ScannedTree tree(3000);
    Profile profile(tree);
    Session s(profile.exe);
    ASSERT_NE(s.main, nullptr);
    PostClick(s.Control(IDC_CHECK1));
    s.PickFolder(IDOK);
    PostClick(s.Control(IDC_BUTTON1));
    ASSERT_TRUE(WaitUntil([&] { return !s.TextOf(IDC_EDIT2).empty(); }, 60000));
    PostMessageA(s.main, WM_CLOSE, 0, 0);
    // The exit code starts at 1, so it passes only if WaitExit reports the program ending with 0
    // within 3 s of the close, while matching is still running.
    DWORD code = 1;
    EXPECT_TRUE(s.app.WaitExit(3000, &code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
