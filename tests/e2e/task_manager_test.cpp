// The task manager of the real program: its list, opening twice, refreshing,
// ending a helper process and the path of a double-clicked one.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "process/task_manager_ids.h"
#include "tests/e2e/driver.h"
#include "tests/win/test_support.h"
#include "ui/main_window_ids.h"

namespace {

// A helper under a name of its own, started from a scratch folder.
Text HelperPath(const ScratchFolder& folder, const Text& stem)
{
    return folder / (stem + "-" + std::to_string(GetCurrentProcessId()) + ".exe");
}

HWND OpenTaskManager(const StartedProgram& p)
{
    PostMessageA(p.main, WM_COMMAND, IDM_TASK_MANAGER, 0);
    return p.app->WaitWindow(TASK_MANAGER_WINDOW_CLASS, "任务管理器");
}

std::vector<Text> Rows(HWND window)
{
    HWND list = GetDlgItem(window, IDC_TM_LIST1);
    std::vector<Text> rows;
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
    if (!box) return "no message";
    const Text text = MessageBoxText(box);
    EXPECT_EQ(WindowText(box), "信息：");
    AnswerMessageBox(box);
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

    HelperProcess second(HelperPath(helpers, "second-helper"));
    ASSERT_TRUE(second.Running());
    const std::vector<Text> before = Rows(window);
    EXPECT_EQ(OpenTaskManager(p), window);
    Sleep(300);
    EXPECT_EQ(CountTaskManagers(p.app->Id()), 1);
    EXPECT_EQ(Rows(window), before);
    EXPECT_EQ(RowOf(window, second.Name()), -1);

    Select(window, RowOf(window, first.Name()));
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
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_TM_LIST1, LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_TM_LIST1)));
        EXPECT_TRUE(WaitUntil([&] { return WindowText(label) == c.path; }, 5000)) << WindowText(label);
    }
}

}  // namespace
