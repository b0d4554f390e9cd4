// A session of the real program for scanning: started on a profile, its start
// message answered, the folder picker driven, texts and store sizes read.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/main_window_ids.h"
#include "core/datetime.h"
#include "tests/e2e/driver.h"
#include "ui/messages.h"

inline const char kEnded[] = "扫描已经结束......";

// The name a scan started now gives its folder.
inline Text TimeFolderName()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    DateTime d;
    d.hour = t.wHour;
    d.minute = t.wMinute;
    d.second = t.wSecond;
    return DateTimeToText(d);  // the date part is always 2000年1月1日
}

// Names in the folder, "." and ".." left out.
inline std::vector<Text> Entries(const Text& folder)
{
    std::vector<Text> names;
    WIN32_FIND_DATAA e;
    HANDLE s = FindFirstFileA((folder + "\\*").c_str(), &e);
    if (s == INVALID_HANDLE_VALUE) return names;
    do {
        if (lstrcmpA(e.cFileName, ".") && lstrcmpA(e.cFileName, "..")) names.push_back(e.cFileName);
    } while (FindNextFileA(s, &e));
    FindClose(s);
    return names;
}

struct Session {
    RunningProgram app;
    HWND main = nullptr;
    Text picked;  // the folder the picker showed as chosen
    explicit Session(const Text& exe) : app(exe)
    {
        HWND box = app.WaitMessageBox();
        if (!box) return;
        EXPECT_EQ(MessageBoxText(box), "数据库加载成功！");
        AnswerMessageBox(box);
        main = app.MainWindow();
        // Start-up is done once the window takes input.
        WaitUntil([&] { return IsWindowEnabled(main) && !IsWindowEnabled(Control(IDC_BUTTON2)); });
    }
    HWND Control(int id) const { return GetDlgItem(main, id); }
    Text TextOf(int id) const { return WindowText(Control(id)); }
    bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
    LRESULT StoreSize(StoreId store) const
    {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(main, WM_APP_STORE_SIZE, store, 0, SMTO_ABORTIFHUNG, 5000, &result);
        return static_cast<LRESULT>(result);
    }
    // Clicks 单选框2 and answers the folder dialog; its initial selection is C:\WINDOWS.
    void PickFolder(int answer)
    {
        PostClick(Control(IDC_RADIO2));
        HWND dialog = WaitFolderDialog(app);
        ASSERT_NE(dialog, nullptr);
        const std::vector<Text> texts = StaticTexts(dialog);
        EXPECT_NE(std::find(texts.begin(), texts.end(), Text("选择路径")), texts.end());
        // The status line shows the initial selection.
        const auto shown = std::find_if(texts.begin(), texts.end(), [](const Text& t) {
            return lstrcmpiA(t.c_str(), "C:\\windows") == 0;
        });
        ASSERT_NE(shown, texts.end());
        picked = *shown;
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), main);
        PostMessageA(dialog, WM_COMMAND, answer, 0);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
    }
    bool WaitText(int id, const Text& expected, int timeoutMs = 60000) const
    {
        return WaitUntil([&] { return TextOf(id) == expected; }, timeoutMs);
    }
};

