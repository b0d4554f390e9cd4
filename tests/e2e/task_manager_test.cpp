// The task manager of the real program: its list, opening twice, refreshing,
// ending a helper process and the path of a double-clicked one.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/main_window_ids.h"
#include "process/task_manager_ids.h"
#include "tests/e2e/driver.h"
#include "tests/win/test_support.h"

namespace {

// A helper under a name of its own, started from a scratch folder.
Text HelperPath(const ScratchFolder& folder, const Text& stem)
{
    // The process id in the file name keeps helper names unique between concurrent test runs, so
    // RowOf can pick out this run's rows.
    return folder / (stem + "-" + std::to_string(GetCurrentProcessId()) + ".exe");
}

HWND OpenTaskManager(const StartedProgram& p)
{
    // Posts the menu command and waits for a window of the task manager class with that title.
    // Opening twice is expected to give the same window.
    PostMessageA(p.main, WM_COMMAND, IDM_TASK_MANAGER, 0);
    return p.app->WaitWindow(TASK_MANAGER_WINDOW_CLASS, "任务管理器");
}

std::vector<Text> Rows(HWND window)
{
    HWND list = GetDlgItem(window, IDC_TM_LIST1);
    std::vector<Text> rows;
    // The rows are read through a 512-character wide buffer and converted to the ANSI code page in
    // up to 1024 bytes, so they compare with the narrow names the tests use.
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    // Across processes Wine hands LB_GETTEXT back in UTF-16 even to SendMessageA.
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t wide[512] = {};
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(wide));
        char text[1024] = {};
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
        rows.push_back(text);
    }
    return rows;
}

LRESULT RowOf(HWND window, const Text& name)
{
    const std::vector<Text> rows = Rows(window);
    const auto at = std::find(rows.begin(), rows.end(), name);
    // Gives the first row equal to the name, or −1. The −1 also serves Select, where LB_SETCURSEL
    // with −1 clears the selection.
    return at == rows.end() ? -1 : at - rows.begin();
}

void Select(HWND window, LRESULT row)
{
    SendMessageA(GetDlgItem(window, IDC_TM_LIST1), LB_SETCURSEL, row, 0);
}

struct TaskManagerCount {
    DWORD process;
    int n;
};

// EnumWindows callback: counts the top-level windows of the given process whose class is the task
// manager's, and returns TRUE to keep enumerating.
BOOL CALLBACK CountTaskManager(HWND w, LPARAM param)
{
    auto* c = reinterpret_cast<TaskManagerCount*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    char cls[64] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (owner == c->process && lstrcmpA(cls, TASK_MANAGER_WINDOW_CLASS) == 0) ++c->n;
    return TRUE;
}

int CountTaskManagers(DWORD process)
{
    TaskManagerCount c{process, 0};
    EnumWindows(CountTaskManager, reinterpret_cast<LPARAM>(&c));
    return c.n;
}

// Clicks "结束进程" and answers the message it shows; gives the message's text.
Text EndSelected(const StartedProgram& p, HWND window)
{
    PostClick(GetDlgItem(window, IDC_TM_BUTTON2));
    HWND box = p.app->WaitMessageBox();
    // When no message box appears, "no message" is returned instead, so the callers' text
    // comparisons fail with a readable value.
    if (!box) return "no message";
    const Text text = MessageBoxText(box);
    EXPECT_EQ(WindowText(box), "信息：");
    AnswerMessageBox(box);
    // Waits for the box to close, so the next click does not meet a stale message box.
    p.app->WaitNoMessageBox();
    return text;
}

TEST(TaskManager, ListsTheRunningProcessesOnceAndRefreshesOnlyOnRequest)
{
    ScratchFolder helpers;
    HelperProcess first(HelperPath(helpers, "first-helper"));
    ASSERT_TRUE(first.Running());
    StartedProgram p;
    ASSERT_NE(p.main, nullptr);
    HWND window = OpenTaskManager(p);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return RowOf(window, first.Name()) >= 0; }));
    EXPECT_GE(RowOf(window, "Sorvalen.exe"), 0);
    EXPECT_EQ(WindowRectOf(window).width, 308);
    EXPECT_EQ(WindowRectOf(window).height, 329);

    // The second helper starts after the list is filled. Reopening must bring back the same single
    // window, with its rows unchanged and without the new helper.
    HelperProcess second(HelperPath(helpers, "second-helper"));
    ASSERT_TRUE(second.Running());
    const std::vector<Text> before = Rows(window);
    EXPECT_EQ(OpenTaskManager(p), window);
    Sleep(300);
    EXPECT_EQ(CountTaskManagers(p.app->Id()), 1);
    EXPECT_EQ(Rows(window), before);
    EXPECT_EQ(RowOf(window, second.Name()), -1);

    // A row is selected before the refresh, so the check below can show that refreshing clears the
    // selection.
    Select(window, RowOf(window, first.Name()));
    // Button 1 refreshes the list. After it, the second helper appears, the first is still listed,
    // and nothing is selected.
    PostClick(GetDlgItem(window, IDC_TM_BUTTON1));
    EXPECT_TRUE(WaitUntil([&] { return RowOf(window, second.Name()) >= 0; }));
    EXPECT_EQ(SendMessageA(GetDlgItem(window, IDC_TM_LIST1), LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_GE(RowOf(window, first.Name()), 0);
}

TEST(TaskManager, EndsTheSelectedProcessAndRefusesWithoutSelectionOrOnTheFirstRow)
{
    ScratchFolder helpers;
    HelperProcess helper(HelperPath(helpers, "ended-helper"));
    ASSERT_TRUE(helper.Running());
    StartedProgram p;
    ASSERT_NE(p.main, nullptr);
    HWND window = OpenTaskManager(p);
    ASSERT_NE(window, nullptr);
    const LRESULT row = RowOf(window, helper.Name());
    // The helper must not be on row 0, because ending row 0 is refused below.
    ASSERT_GT(row, 0);

    struct Refused {
        const char* what;
        LRESULT row;
    } refused[] = {{"no row", -1}, {"first row", 0}};
    const Text firstRow = Rows(window).front();
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        Select(window, r.row);
        EXPECT_EQ(EndSelected(p, window), "未选中进程，如何终止？");
    }
    EXPECT_TRUE(helper.Running());

    Select(window, row);
    EXPECT_EQ(EndSelected(p, window), "进程已经结束！");
    EXPECT_TRUE(helper.EndsWithCodeZero());
    // Ending does not refresh the list, so the dead helper keeps its row. A second end on that row
    // then fails, and row 0 stays the same.
    EXPECT_EQ(RowOf(window, helper.Name()), row);  // no refresh
    // The row is still there, its process is not.
    Select(window, row);
    EXPECT_EQ(EndSelected(p, window), "进程结束失败！看来比较顽固！");
    EXPECT_EQ(Rows(window).front(), firstRow);
}

TEST(TaskManager, DoubleClickShowsThePathOfTheProcess)
{
    ScratchFolder helpers;
    HelperProcess helper(HelperPath(helpers, "shown-helper"));
    ASSERT_TRUE(helper.Running());
    StartedProgram p;
    ASSERT_NE(p.main, nullptr);
    HWND window = OpenTaskManager(p);
    ASSERT_NE(window, nullptr);
    HWND label = GetDlgItem(window, IDC_TM_LABEL1);
    struct Case {
        const char* what;
        LRESULT row;
        Text path;
    } cases[] = {
        {"the helper", RowOf(window, helper.Name()), helper.Path()},
        {"no row", -1, ""},
        {"the program itself", RowOf(window, "Sorvalen.exe"), p.exe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(window, c.row);
        // A double click is simulated by posting LBN_DBLCLK from the list. The label then shows
        // the selected process's path, or nothing when no row is selected.
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_TM_LIST1, LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_TM_LIST1)));
        EXPECT_TRUE(WaitUntil([&] { return WindowText(label) == c.path; }, 5000)) << WindowText(label);
    }
}

// A helper started from a wide path, for names the code page cannot hold.
class WideHelper {
public:
    explicit WideHelper(const std::wstring& path) : path_(path)
    {
        wchar_t own[MAX_PATH];
        GetModuleFileNameW(nullptr, own, MAX_PATH);
        std::wstring helper = own;
        // idle_helper.exe is taken from the win folder beside the folder of this test binary. It
        // is copied to the wide path and started with "--seconds 60".
        helper = helper.substr(0, helper.find_last_of(L'\\')) + L"\\..\\win\\idle_helper.exe";
        CopyFileW(helper.c_str(), path_.c_str(), FALSE);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        std::wstring command = L"\"" + path_ + L"\" --seconds 60";
        CreateProcessW(path_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info_);
        // 300 ms for the helper to get running before the tests check it and list processes.
        Sleep(300);
    }
    ~WideHelper()
    {
        // info_ starts zeroed, so a failed CreateProcessW leaves hProcess null. The destructor
        // then does nothing, and Running gives false.
        if (!info_.hProcess) return;
        // A helper that is still running is ended with code 1 and awaited for up to 10 s before
        // its handles are closed.
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 10000);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    bool Running() const { return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    // True only if the helper exits within 10 s with code 0. The code starts at 1, so a failed
    // GetExitCodeProcess fails the check.
    bool EndsWithCodeZero() const
    {
        DWORD code = 1;
        return WaitForSingleObject(info_.hProcess, 10000) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(info_.hProcess, &code) && code == 0;
    }
    // The short (8.3) name of the file, and of its folder, as the scan writes such names.
    Text ShortName() const { return ShortPart(0); }
    Text ShortFolderName() const { return ShortPart(1); }

private:
    // The short form of the path's part `fromEnd` parts before the last.
    Text ShortPart(int fromEnd) const
    {
        // The path is shortened to its 8.3 form. Then fromEnd trailing parts are cut off and the
        // last remaining part is taken: for C:\A\B~1\C.EXE, 0 gives C.EXE and 1 gives B~1.
        wchar_t shortPath[1024] = {};
        GetShortPathNameW(path_.c_str(), shortPath, 1024);
        std::wstring rest = shortPath;
        for (int i = 0; i < fromEnd; ++i) rest = rest.substr(0, rest.find_last_of(L'\\'));
        const std::wstring name = rest.substr(rest.find_last_of(L'\\') + 1);
        char text[256] = {};
        // The part is converted to the ANSI code page. A character the code page cannot hold would
        // become "?", which the test checks against.
        WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, text, sizeof text, nullptr, nullptr);
        return text;
    }

    std::wstring path_;
    PROCESS_INFORMATION info_ = {};
};

TEST(TaskManager, NamesOutsideTheCodePageShowTheirShortNamesAndTheSelectedOneIsEnded)
{
    ScratchFolder helpers;
    std::wstring folder(helpers.Path().begin(), helpers.Path().end());
    WideHelper korean(folder + L"\\\uD55C\uAD6D\uC5B4.exe");
    WideHelper hindi(folder + L"\\\u0928\u092E\u0938.exe");
    ASSERT_TRUE(korean.Running());
    ASSERT_TRUE(hindi.Running());
    const Text koreanName = korean.ShortName(), hindiName = hindi.ShortName();
    // The Korean short name must hold no "?", and it must differ from the Hindi one so that each
    // gets its own row.
    ASSERT_EQ(koreanName.find('?'), Text::npos) << koreanName;
    ASSERT_NE(koreanName, hindiName);
    // A name the code page holds, in a folder whose name it cannot hold.
    const std::wstring innerFolder = folder + L"\\\uD55C\uAD6D";
    ASSERT_TRUE(CreateDirectoryW(innerFolder.c_str(), nullptr));
    const Text innerName = "inner-" + std::to_string(GetCurrentProcessId()) + ".exe";
    WideHelper inner(innerFolder + L"\\" + std::wstring(innerName.begin(), innerName.end()));
    ASSERT_TRUE(inner.Running());
    ASSERT_EQ(inner.ShortFolderName().find('?'), Text::npos);

    StartedProgram p;
    ASSERT_NE(p.main, nullptr);
    HWND window = OpenTaskManager(p);
    ASSERT_NE(window, nullptr);
    const LRESULT koreanRow = RowOf(window, koreanName), hindiRow = RowOf(window, hindiName),
                  innerRow = RowOf(window, innerName);
    ASSERT_GT(innerRow, 0);
    ASSERT_GT(koreanRow, 0);
    ASSERT_GT(hindiRow, 0);

    // The path names the file as the scan would: the short name in the folder.
    HWND label = GetDlgItem(window, IDC_TM_LABEL1);
    // Expected paths: the scratch folder, then the short name of the Hindi file, or the short
    // folder name followed by the plain inner name.
    const Text hindiPath = helpers.Path() + "\\" + hindiName;
    const Text innerPath = helpers.Path() + "\\" + inner.ShortFolderName() + "\\" + innerName;
    for (const auto& [row, path] : {std::pair{hindiRow, hindiPath}, std::pair{innerRow, innerPath}}) {
        Select(window, row);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_TM_LIST1, LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_TM_LIST1)));
        EXPECT_TRUE(WaitUntil([&] { return WindowText(label) == path; }, 5000)) << WindowText(label);
    }

    // Ending the Hindi row must end exactly that helper with code 0 and leave the Korean one
    // running. Ending the stale row again then fails.
    Select(window, hindiRow);
    EXPECT_EQ(EndSelected(p, window), "进程已经结束！");
    EXPECT_TRUE(hindi.EndsWithCodeZero());
    EXPECT_TRUE(korean.Running());
    // Ended, its row names no running process any more.
    Select(window, hindiRow);
    EXPECT_EQ(EndSelected(p, window), "进程结束失败！看来比较顽固！");
    EXPECT_TRUE(korean.Running());
}

}  // namespace
