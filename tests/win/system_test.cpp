// Clock and pacing.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/system.h"

namespace {

// Counts only the WM_APP messages that reach the window procedure; every other message goes on to
// DefWindowProcA, and only the pacing test reads the counter.
int dispatched = 0;

LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_APP) ++dispatched;
    return DefWindowProcA(window, message, w, l);
}

TEST(ProcessPendingMessages, DispatchesWhatIsQueuedAndLeavesTheQuitMessage)
{
    WNDCLASSA type = {};
    type.lpfnWndProc = CountingProcedure;
    type.hInstance = GetModuleHandleA(nullptr);
    type.lpszClassName = "SorvalenPacingTest";
    ASSERT_TRUE(RegisterClassA(&type));
    HWND window = CreateWindowExA(0, type.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, type.hInstance, nullptr);
    ASSERT_TRUE(window);

    ProcessPendingMessages();  // an empty queue: returns at once
    for (int i = 0; i < 3; ++i) PostMessageA(window, WM_APP, 0, 0);
    PostQuitMessage(7);
    // The three posted WM_APP messages are dispatched, but the WM_QUIT that PostQuitMessage makes
    // available must stay queued so the PeekMessageA below can still read its exit code 7.
    ProcessPendingMessages();
    EXPECT_EQ(dispatched, 3);
    ProcessPendingMessages();  // the quit message still blocks the way
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    EXPECT_EQ(message.wParam, WPARAM(7));
    DestroyWindow(window);
}

TEST(CurrentDateTime, IsTheLocalTimeToTheSecond)
{
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    DateTime now = CurrentDateTime();
    GetLocalTime(&after);
    // Every field down to the second must match; the clock is read before and after the call, so a
    // second that rolls over in between still passes.
    auto same = [&](const SYSTEMTIME& t) {
        return now.year == t.wYear && now.month == t.wMonth && now.day == t.wDay &&
               now.hour == t.wHour && now.minute == t.wMinute && now.second == t.wSecond;
    };
    EXPECT_TRUE(same(before) || same(after));
}

TEST(SleepMs, ANegativeTimeCountsAsNone)
{
    // No duration is checked: the test passes as long as each call returns, so -5 must not become
    // a very long wait.
    SleepMs(-5);
    SleepMs(0);
    SleepMs(1);
}

}  // namespace
