// MainWindow in this process, where its menu can be read.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "app/main_window.h"
#include "app/main_window_ids.h"
#include "core/stores.h"
#include "platform/program_state.h"

namespace {

// GetMenuState with MF_BYCOMMAND searches the submenus too, so the id alone finds the item on the
// window's menu bar.
bool Checked(HWND window, int id)
{
    return (GetMenuState(GetMenu(window), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

TEST(MainWindowMenu, RegistryToggleFlipsItsCheckMark)
{
    ProgramState state;
    Stores stores;
    MainWindow window(state, stores);
    ASSERT_TRUE(window.Create(nullptr));
    HWND hwnd = window.Handle();
    EXPECT_FALSE(window.DeletesRegistryValues());
    // Each WM_COMMAND flips the setting starting from off, and the check mark has to follow it
    // every time.
    const bool expected[] = {true, false, true, false};
    for (bool after : expected) {
        SendMessageA(hwnd, WM_COMMAND, IDM_CLEAR_REGISTRY, 0);
        EXPECT_EQ(window.DeletesRegistryValues(), after);
        EXPECT_EQ(Checked(hwnd, IDM_CLEAR_REGISTRY), after);
    }
    DestroyWindow(hwnd);
}

TEST(MainWindowMenu, MenuBarHoldsItsFourMenusInOrder)
{
    ProgramState state;
    Stores stores;
    MainWindow window(state, stores);
    ASSERT_TRUE(window.Create(nullptr));
    HMENU bar = GetMenu(window.Handle());
    const char* titles[] = {"工具", "功能", "配置", "关于"};
    ASSERT_EQ(GetMenuItemCount(bar), 4);
    for (int i = 0; i < 4; ++i) {
        char text[64] = {};
        // Position i on the bar is the i-th menu, and each title is compared in the order shown.
        GetMenuStringA(bar, i, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, titles[i]);
    }
    struct Entry {
        int menu, position, id;
        const char* caption;
    } entries[] = {
        {0, 0, IDM_FILE_SIZE, "[取文件尺寸]"},
        {0, 1, IDM_FILE_MD5, "[取文件 MD5]"},
        {0, 2, IDM_TASK_MANAGER, "[任务管理器]"},
        {1, 0, IDM_CLEAR_REGISTRY, "[清除注册表] (清除程序所占用的注册表项)"},
        {2, 0, IDM_CONFIG_WINDOW, "配置窗口"},
        {3, 0, IDM_ABOUT, "关于软件"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.caption);
        HMENU sub = GetSubMenu(bar, e.menu);
        // GetMenuItemID returns an unsigned value, so it is cast to compare with the int ids.
        EXPECT_EQ(static_cast<int>(GetMenuItemID(sub, e.position)), e.id);
        char text[128] = {};
        GetMenuStringA(sub, e.position, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, e.caption);
        const UINT state = GetMenuState(sub, e.position, MF_BYPOSITION);
        // At creation every entry is enabled and unchecked, the registry toggle included.
        EXPECT_FALSE(state & (MF_CHECKED | MF_GRAYED | MF_DISABLED));
    }
    DestroyWindow(window.Handle());
}

Text TextOf(HWND control)
{
    char text[256] = {};
    GetWindowTextA(control, text, sizeof text);
    return text;
}

bool IsChecked(HWND control) { return SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED; }

TEST(MainWindowStartUp, TakesNoInputUntilItsCreationHandlerIsDoneAndStartsWithTheWholeDiskScan)
{
    ProgramState state;
    Stores stores;
    MainWindow window(state, stores);
    bool enabledDuringHandler = true, radioDuringHandler = false;
    // The handler runs inside Create. It records whether the window already accepts input and
    // whether the first radio button is set at that point.
    ASSERT_TRUE(window.Create([&](MainWindow& w) {
        enabledDuringHandler = IsWindowEnabled(w.Handle()) != FALSE;
        radioDuringHandler = IsChecked(w.Control(IDC_RADIO1));
    }));
    EXPECT_FALSE(enabledDuringHandler);
    EXPECT_TRUE(radioDuringHandler);  // selected from creation, before any handler
    EXPECT_TRUE(IsWindowEnabled(window.Handle()));
    // The model agrees with the control once Create returns.
    EXPECT_TRUE(window.Model().IsChecked(ScanControl::Radio1));
    DestroyWindow(window.Handle());
}

TEST(MainWindowChoices, AClickTakesOnlyWhatItChangedIntoTheModel)
{
    ProgramState state;
    Stores stores;
    MainWindow window(state, stores);
    ASSERT_TRUE(window.Create(nullptr));
    ScanModel& model = window.Model();
    // The model is the truth: a control that shows otherwise is not read back.
    SendMessageA(window.Control(IDC_CHECK2), BM_SETCHECK, BST_CHECKED, 0);
    // BM_CLICK goes through the window's handler, which flips only Check1 in the model.
    SendMessageA(window.Control(IDC_CHECK1), BM_CLICK, 0, 0);
    EXPECT_TRUE(model.IsChecked(ScanControl::Check1));
    EXPECT_FALSE(model.IsChecked(ScanControl::Check2));
    // The radio pair is untouched by a checkbox click.
    EXPECT_TRUE(model.IsChecked(ScanControl::Radio1));
    EXPECT_FALSE(model.IsChecked(ScanControl::Radio2));
    SendMessageA(window.Control(IDC_CHECK1), BM_CLICK, 0, 0);
    EXPECT_FALSE(model.IsChecked(ScanControl::Check1));
    DestroyWindow(window.Handle());
}

TEST(MainWindowReflection, TheInterfaceThreadsChangesShowAtOnceAWorkersByMessage)
{
    ProgramState state;
    Stores stores;
    MainWindow window(state, stores);
    ASSERT_TRUE(window.Create(nullptr));
    ScanModel& model = window.Model();
    HWND label7 = window.Control(IDC_LABEL7), button2 = window.Control(IDC_BUTTON2);

    model.SetText(ScanControl::Label7, "7");
    model.SetEnabled(ScanControl::Button2, false);
    model.SetChecked(ScanControl::Check4, true);
    // On the window's own thread the setters reach the controls immediately.
    EXPECT_EQ(TextOf(label7), "7");  // no message has run in between
    EXPECT_FALSE(IsWindowEnabled(button2));
    EXPECT_TRUE(IsChecked(window.Control(IDC_CHECK4)));

    // A change made from another thread waits for a message, so the label still shows the old text
    // after join.
    std::thread([&] { model.SetText(ScanControl::Label7, "8"); }).join();
    EXPECT_EQ(TextOf(label7), "7");
    MSG msg;
    // Pending messages are pumped for up to 50 rounds of 10 ms, about half a second, until the
    // posted change lands.
    for (int i = 0; i < 50 && TextOf(label7) != "8"; ++i) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(10);
    }
    EXPECT_EQ(TextOf(label7), "8");
    DestroyWindow(window.Handle());
}

TEST(MainWindowButtons, AButtonTheModelHasDisabledTakesNoClick)
{
    ProgramState state;
    Stores stores;
    MainWindow window(state, stores);
    ASSERT_TRUE(window.Create(nullptr));
    ScanModel& model = window.Model();
    HWND main = window.Handle();
    // As at the end of a scan whose last changes have not reached the controls yet.
    model.SetText(ScanControl::Label5, "扫描已经结束......");
    model.SetText(ScanControl::Edit1, "30");  // a pause would be taken
    model.SetEnabled(ScanControl::Button2, false);
    model.SetEnabled(ScanControl::Button3, false);
    // The controls are enabled directly, so they disagree with the model, which has them disabled.
    EnableWindow(window.Control(IDC_BUTTON2), TRUE);
    EnableWindow(window.Control(IDC_BUTTON3), TRUE);
    // The clicks arrive as the WM_COMMAND a real button would send, and the model's disabled state
    // must make the window ignore them.
    SendMessageA(main, WM_COMMAND, MAKEWPARAM(IDC_BUTTON2, BN_CLICKED),
                 reinterpret_cast<LPARAM>(window.Control(IDC_BUTTON2)));
    SendMessageA(main, WM_COMMAND, MAKEWPARAM(IDC_BUTTON3, BN_CLICKED),
                 reinterpret_cast<LPARAM>(window.Control(IDC_BUTTON3)));
    // Nothing the clicks would start has happened: the end text, the start caption and the
    // disabled state all remain.
    EXPECT_EQ(model.GetText(ScanControl::Label5), "扫描已经结束......");
    EXPECT_EQ(model.GetText(ScanControl::Button1), "开始");
    EXPECT_FALSE(model.IsEnabled(ScanControl::Button2));
    DestroyWindow(main);
}

}  // namespace
