// 刷新 of the task manager in the real program with many running processes: the
// time from the click until the window answers again with its list drawn, beside
// the time the window takes to open with the same list.
//   task_manager_bench [PROCESSES [PROGRAM]]   (300 processes, the built program by default)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/main_window_ids.h"
#include "bench/win_bench.h"
#include "process/task_manager_ids.h"
#include "tests/e2e/driver.h"

namespace {

// SendMessageTimeoutA returns only after the window procedure has handled the message, or after
// 120 s with `result` left 0, so timing a call measures how long the window stays busy.
DWORD_PTR Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 120000, &result);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument gives 0 from atoi, and then no helper is started.
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    ScratchFolder folder;
    const Text helper = folder / "bench-helper.exe";
    char own[MAX_PATH];
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    Text source = own;
    // The helper is taken from "..\win" relative to this program's own folder, then copied under
    // another name into the scratch folder.
    source = source.substr(0, source.find_last_of('\\')) + "\\..\\win\\idle_helper.exe";
    if (!CopyFileA(source.c_str(), helper.c_str(), FALSE)) {
        std::printf("no idle_helper.exe beside the tests\n");
        return 1;
    }
    std::vector<PROCESS_INFORMATION> helpers;
    // A helper that fails to start is skipped, so helpers.size() printed at the end can be below
    // `count`.
    for (int i = 0; i < count; ++i) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        Text command = "\"" + helper + "\" --seconds 900";
        PROCESS_INFORMATION info = {};
        if (CreateProcessA(helper.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &info))
            helpers.push_back(info);
    }
    // Each helper gets up to 10 s to reach input idle, then a further 2 s pause passes before the
    // program starts.
    for (const PROCESS_INFORMATION& info : helpers) WaitForInputIdle(info.hProcess, 10000);
    Sleep(2000);

    {
        StartedProgram p(argc > 2 ? Text(argv[2]) : BuiltProgram());
        if (!p.main) {
            std::printf("the program did not start\n");
            return 1;
        }
        double start = Seconds();
        // The menu command is posted, so it does not block. The window is then found by class and
        // title, and the WM_NULL round trip ends only once its thread answers again, so `opened`
        // includes building the first list.
        PostMessageA(p.main, WM_COMMAND, IDM_TASK_MANAGER, 0);
        HWND window = p.app->WaitWindow(TASK_MANAGER_WINDOW_CLASS, "任务管理器", 120000);
        Send(window, WM_NULL);
        const double opened = Seconds() - start;
        HWND list = GetDlgItem(window, IDC_TM_LIST1);
        HWND refresh = GetDlgItem(window, IDC_TM_BUTTON1);
        // `handled` keeps the smallest time for the click alone; `best` and `worst` cover click,
        // paint and round trip.
        double best = 1e9, worst = 0, handled = 1e9;
        for (int round = 0; round < 5; ++round) {
            start = Seconds();
            // The click is sent as the button's BN_CLICKED notification. It returns only when the
            // refresh handler has finished refilling the list.
            Send(window, WM_COMMAND, MAKEWPARAM(IDC_TM_BUTTON1, BN_CLICKED),
                 reinterpret_cast<LPARAM>(refresh));
            const double filled = Seconds() - start;
            handled = filled < handled ? filled : handled;
            // RDW_UPDATENOW paints the list's pending update at once, so `took` includes drawing
            // and not just filling.
            RedrawWindow(list, nullptr, nullptr, RDW_UPDATENOW);
            Send(window, WM_NULL);
            const double took = Seconds() - start;
            best = took < best ? took : best;
            worst = took > worst ? took : worst;
        }
        // LB_GETCOUNT, read after the last refresh, gives the rows actually listed.
        std::printf("%ld rows (%zu helpers): opening %.0f ms, 刷新 until answered and drawn "
                    "%.0f ms best (the list refilled in %.0f ms), %.0f ms worst of 5\n",
                    static_cast<long>(SendMessageA(list, LB_GETCOUNT, 0, 0)), helpers.size(),
                    opened * 1000, best * 1000, handled * 1000, worst * 1000);
    }
    // Each helper is ended and awaited for up to 10 s before both of its handles are closed.
    for (const PROCESS_INFORMATION& info : helpers) {
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 10000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    return 0;
}
