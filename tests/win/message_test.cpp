// The message box, answered by a second thread that finds it on screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/message.h"
#include "tests/win/test_support.h"

namespace {

// What the answering thread saw of the box before pressing a button.
struct SeenBox {
    bool found = false;
    Text title, text;
    HWND owner = nullptr;
    unsigned buttons = 0;          // bit n set: button with identifier n is shown
    bool watchedEnabled = false;   // state of the watched window while the box was up
    bool topmost = false;
};

// Titles and texts longer than 511 bytes are cut.
Text WindowText(HWND window)
{
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Waits for the box of `thread`, notes what it shows, then presses `button`.
std::thread AnswerBox(DWORD thread, int button, SeenBox& seen, HWND watched = nullptr)
{
    // Everything is captured by value except seen, which the calling thread reads after join.
    return std::thread([=, &seen] {
        HWND box = nullptr;
        // Polls for up to 1000 × 10 ms, about ten seconds, for a box belonging to the given
        // thread.
        for (int i = 0; i < 1000 && !box; ++i) {
            box = FindBoxOfThread(thread);
            if (!box) Sleep(10);
        }
        if (!box) return;
        Sleep(50);  // let the box finish its set-up
        seen.found = true;
        seen.title = WindowText(box);
        seen.text = WindowText(GetDlgItem(box, 0xFFFF));
        seen.owner = GetWindow(box, GW_OWNER);
        // Covers every standard button identifier from IDOK to IDNO, each one setting its own bit.
        for (int id = IDOK; id <= IDNO; ++id) {
            HWND b = GetDlgItem(box, id);
            if (b && IsWindowVisible(b)) seen.buttons |= 1u << id;
        }
        seen.topmost = (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        if (watched) seen.watchedEnabled = IsWindowEnabled(watched) != FALSE;
        // Posted, not sent, so this thread does not wait on the box's thread, which is running the
        // box.
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
    });
}

TEST(ShowMessage, DefaultsToOneOkButtonAndTheTitleWithAFullWidthColon)
{
    SeenBox seen;
    // The answering thread starts first, because ShowMessage blocks this thread until the box is
    // closed.
    std::thread answer = AnswerBox(GetCurrentThreadId(), IDOK, seen);
    int result = ShowMessage("数据库加载成功！");
    answer.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.title, "\xD0\xC5\xCF\xA2\xA3\xBA");  // 信息： in code page 936
    EXPECT_EQ(Text(kDefaultMessageTitle), "\xD0\xC5\xCF\xA2\xA3\xBA");
    EXPECT_EQ(seen.text, "\xCA\xFD\xBE\xDD\xBF\xE2\xBC\xD3\xD4\xD8\xB3\xC9\xB9\xA6\xA3\xA1");
    EXPECT_EQ(seen.owner, nullptr);
    EXPECT_EQ(seen.buttons, 1u << IDOK);
}

TEST(ShowMessage, UsesAGivenTitle)
{
    SeenBox seen;
    std::thread answer = AnswerBox(GetCurrentThreadId(), IDOK, seen);
    ShowMessage("x", 0, "提示");
    answer.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "\xCC\xE1\xCA\xBE");
}

TEST(ShowMessage, TellsWhichButtonClosedTheBox)
{
    // ShowMessage returns its own numbers, not the button identifiers: 0 for OK (shown above),
    // then Cancel 1, Abort 2, Retry 3, Ignore 4, Yes 5 and No 6.
    struct Case {
        int style, button, result;
    } cases[] = {
        {MB_OKCANCEL, IDCANCEL, 1},       {MB_ABORTRETRYIGNORE, IDABORT, 2},
        {MB_ABORTRETRYIGNORE, IDRETRY, 3}, {MB_ABORTRETRYIGNORE, IDIGNORE, 4},
        {MB_YESNO, IDYES, 5},             {MB_YESNO, IDNO, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " answered " + std::to_string(c.button));
        SeenBox seen;
        std::thread answer = AnswerBox(GetCurrentThreadId(), c.button, seen);
        int result = ShowMessage("?", c.style);
        answer.join();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(result, c.result);
    }
}

TEST(ShowMessage, IsTaskModalUnlessSystemModalIsAsked)
{
    HWND window = CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  200, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(window);
    struct Case {
        int style;
        bool windowEnabled;
    } cases[] = {{0, false}, {MB_SYSTEMMODAL, true}};
    // By default the box disables the thread's window while it is up, but a system-modal box
    // leaves it enabled. In neither case does the box have an owner.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        SeenBox seen;
        std::thread answer = AnswerBox(GetCurrentThreadId(), IDOK, seen, window);
        ShowMessage("modal", c.style);
        answer.join();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.watchedEnabled, c.windowEnabled);
        EXPECT_EQ(seen.owner, nullptr);
        EXPECT_TRUE(IsWindowEnabled(window));  // enabled again afterwards
    }
    DestroyWindow(window);
}

}  // namespace
