// Scans on the real program whose reports cannot be written for a while or at
// all: a report held open, made read-only or its folder replaced by a file for
// a few seconds during each phase loses nothing; a result location on a
// missing drive is told at the start and the unwritten records at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "app/main_window_ids.h"
#include "core/md5.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/scan_session.h"
#include "tests/win/test_support.h"

namespace {

const char kAttachedCaption[] = "正在扫描 附属文件信息......";
const char kRegistryCaption[] = "正在扫描 注册表......";

std::string Md5Of(const std::string& bytes) { return Md5Text(bytes.data(), bytes.size()); }

// A tree of flagged files under C:\windows, where the picker opens, all of note
// 甲, with a program copy whose databases name them; registry lines of 甲, one
// in `every` naming a value that exists.
struct LossFixture {
    Text tree = "C:\\windows\\sorvalen-loss-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount());
    std::string key = "Software\\SorvalenLoss" + std::to_string(GetCurrentProcessId());
    ScratchFolder program;
    Text exe = program / "Sorvalen.exe";
    int files;

    LossFixture(int flagged, int attachedNames, int registryLines, int every, const Text& results)
        : files(flagged)
    {
        CreateDirectoryA(tree.c_str(), nullptr);
        std::string md5s;
        for (int i = 0; i < files; ++i) {
            // 1234 bytes each: few files of C:\windows have a size whose text lies in "#1234".
            std::string content = "flagged file " + std::to_string(i) + " ";
            content.resize(1234, '.');
            Put(tree + "\\f" + std::to_string(100 + i) + ".exe", content);
            md5s += Md5Of(content) + "|甲\r\n";
        }
        std::string attached;
        for (int k = 0; k < attachedNames; ++k) attached += "missing" + std::to_string(k) + ".dll\r\n";
        std::string registry;
        HKEY opened = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened,
                        nullptr);
        for (int k = 0; k < registryLines; ++k) {
            const std::string value = "v" + std::to_string(k);
            if (k % every == every - 1)
                RegSetValueExA(opened, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
            registry += "HKEY_CURRENT_USER\\" + key + "\\" + value + "|甲\r\n";
        }
        RegCloseKey(opened);
        EXPECT_TRUE(CopyFileA(BuiltProgram().c_str(), exe.c_str(), FALSE));
        program.Put("size.txt", "#1234");
        program.Put("md5.txt", md5s);
        program.Put("attached.txt", attached);
        program.Put("registry.txt", registry);
        program.Put("config.ini", "[文件大小数据]\r\n数据=size.txt\r\n[文件 MD5数据]\r\n数据=md5.txt\r\n"
                                  "[附属文件数据]\r\n数据=attached.txt\r\n[注册表  数据]\r\n"
                                  "数据=registry.txt\r\n[保存结果位置]\r\n数据=" + results + "\r\n");
    }
    ~LossFixture()
    {
        RemoveTree(tree);
        RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    }
    static void Put(const Text& path, const std::string& bytes)
    {
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(f);
    }
};

int Occurrences(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// A session with all three checks ticked over the chosen folder C:\windows.
struct LossSession : Session {
    explicit LossSession(const Text& exe) : Session(exe)
    {
        if (!main) return;
        for (int box : {IDC_CHECK1, IDC_CHECK2, IDC_CHECK4}) PostClick(Control(box));
        PickFolder(IDOK);
    }
    // Starts a scan and gives the folder it creates under `results`.
    Text Start(const Text& results)
    {
        const std::vector<Text> before = Entries(results);
        Sleep(1100);  // a folder of its own
        PostClick(Control(IDC_BUTTON1));
        Text made;
        WaitUntil([&] {
            for (const Text& name : Entries(results))
                if (std::find(before.begin(), before.end(), name) == before.end()) made = name;
            return !made.empty();
        }, 20000);
        return made.empty() ? made : results + "\\" + made;
    }
    bool WaitEnd() const
    {
        return WaitUntil([&] { return Enabled(IDC_BUTTON1) && TextOf(IDC_LABEL5) == kEnded; },
                         170000);
    }
};

// A scan undisturbed, then one scan for each way of blocking 甲.txt for 2 s
// while the phase with that caption runs: each writes the same bytes and shows
// no message.
void ExpectBlocksLoseNothing(int flagged, int attachedNames, int registryLines, int every,
                             const char* phaseCaption, std::initializer_list<Blocking> blockings)
{
    ScratchFolder results;
    LossFixture setup(flagged, attachedNames, registryLines, every, results.Path());
    LossSession s(setup.exe);
    ASSERT_NE(s.main, nullptr);

    const Text first = s.Start(results.Path());
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(s.WaitEnd());
    const std::string reference = ReadBytes(first + "\\甲.txt");
    EXPECT_EQ(Occurrences(reference, "文件备注：甲"), flagged);
    EXPECT_EQ(Occurrences(reference, "\r\nHKEY_CURRENT_USER\\" + setup.key + "\\v"),
              registryLines / every);
    EXPECT_EQ(s.app.WaitMessageBox(1500), nullptr);

    for (Blocking how : blockings) {
        SCOPED_TRACE(BlockingName(how));
        const Text folder = s.Start(results.Path());
        ASSERT_FALSE(folder.empty());
        const Text report = folder + "\\甲.txt";
        // Blocked once the phase runs and the report holds a first record.
        ASSERT_TRUE(WaitUntil([&] {
            return s.TextOf(IDC_SCANTYPE) == phaseCaption &&
                   GetFileAttributesA(report.c_str()) != INVALID_FILE_ATTRIBUTES;
        }, 120000));
        {
            ReportBlock block(how, report);
            ASSERT_TRUE(block.Blocked());
            Sleep(2000);
            EXPECT_EQ(s.TextOf(IDC_SCANTYPE), phaseCaption);  // records fell due meanwhile
        }
        ASSERT_TRUE(s.WaitEnd());
        EXPECT_EQ(ReadBytes(report), reference);
        EXPECT_EQ(s.app.WaitMessageBox(1500), nullptr);
    }
}

TEST(ReportLoss, AReportBlockedForAFewSecondsDuringTheAttachedFileCheckLosesNothing)
{
    // At least 70 ms a flagged file: the phase outlasts the block.
    ExpectBlocksLoseNothing(40, 70, 20, 10, kAttachedCaption,
                            {Blocking::HeldOpen, Blocking::ReadOnly, Blocking::FolderIsAFile});
}

TEST(ReportLoss, AReportBlockedForAFewSecondsDuringTheRegistryCheckLosesNothing)
{
    // At least 1 ms a line, a value found every 250 lines: the phase outlasts the block.
    ExpectBlocksLoseNothing(3, 1, 2500, 250, kRegistryCaption,
                            {Blocking::HeldOpen, Blocking::ReadOnly});
}

TEST(ReportLoss, AResultLocationOnAMissingDriveIsToldAtTheStartAndItsRecordsAtTheEnd)
{
    const DWORD drives = GetLogicalDrives();
    char letter = 'Z';
    while (letter > 'D' && (drives & (1u << (letter - 'A')))) --letter;
    const Text location = std::string(1, letter) + ":\\results";
    LossFixture setup(3, 1, 3, 1, location);
    LossSession s(setup.exe);
    ASSERT_NE(s.main, nullptr);
    const std::vector<Text> programFiles = Entries(setup.program.Path());

    PostClick(s.Control(IDC_BUTTON1));
    HWND start = s.app.WaitMessageBox(20000);
    ASSERT_NE(start, nullptr);
    const Text shown = MessageBoxText(start);
    const Text prefix = "无法创建扫描结果文件夹：" + location + "\\2000年1月1日";
    EXPECT_EQ(shown.substr(0, prefix.size()), prefix) << shown;
    AnswerMessageBox(start);
    ASSERT_TRUE(s.app.WaitNoMessageBox());

    // The checks run; at the end one message counts what could not be written.
    HWND end = s.app.WaitMessageBox(170000);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(MessageBoxText(end), "有 3 条记录和 0 条注册表记录未能写入报告：甲.txt");
    EXPECT_EQ(s.TextOf(IDC_LABEL5), kEnded);
    EXPECT_TRUE(s.Enabled(IDC_BUTTON1));
    AnswerMessageBox(end);
    ASSERT_TRUE(s.app.WaitNoMessageBox());  // the answered box is gone, no other follows
    EXPECT_EQ(s.StoreSize(STORE_MATCHED_FILES), 3);
    EXPECT_EQ(Entries(setup.program.Path()), programFiles);  // nothing written elsewhere
    EXPECT_EQ(s.app.WaitMessageBox(1500), nullptr);
}

}  // namespace
