// Program entry: start-up in its fixed order, then the message loop.
#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <new>

#include "app/main_window.h"
#include "app/main_window_ids.h"
#include "app/skin_attach.h"
#include "databases/load.h"
#include "databases/tool_window.h"
#include "platform/files.h"
#include "platform/message.h"
#include "platform/program.h"

namespace {

void OnMainWindowCreated(MainWindow& window)
{
    Program& program = TheProgram();
    if (!AttachSkin(ProgramFolder())) {
        ShowMessage(kSkinFailedMessage);
        std::exit(1);
    }
    LoadDatabases(program.state, program.stores, ProgramFolder(),
                  [](const Text& message) { ShowMessage(message); });
    for (const Text& root : ListDrives()) program.stores.driveRoots.Add(root);

    ScanModel& model = window.Model();
    model.SetEnabled(ScanControl::Button1, true);
    model.SetEnabled(ScanControl::Button2, false);
    model.SetEnabled(ScanControl::Button3, false);
    model.SetChecked(ScanControl::Radio1, true);
    model.SetChecked(ScanControl::Radio2, false);
}

int RunProgram()
{
    EnterRunDirectory(ProgramFolder());
    OleInitialize(nullptr);
    SetErrorMode(SEM_FAILCRITICALERRORS);

    CreateTrayRecords(TheProgram().state);
    std::atexit(ExitCleanup);

    static MainWindow* window = new MainWindow(TheProgram().state, TheProgram().stores);
    // Closing waits only briefly for the workers; one still blocked in a slow
    // call keeps what it may write until the process ends.
    TheProgram().workersEnded = [] { return window->Run().WaitUntilIdle(0); };
    if (!window->Create(OnMainWindowCreated)) return 1;

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    EndToolWindowWork();
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The window procedures catch what their handlers throw; this is for the
    // start-up and the end, so the program never ends in an abort.
    try {
        return RunProgram();
    } catch (const std::bad_alloc&) {
        MessageBoxA(nullptr, "内存不足，程序意外终止。", "信息：", MB_OK | MB_ICONERROR);
    } catch (...) {
        MessageBoxA(nullptr, "程序意外终止。", "信息：", MB_OK | MB_ICONERROR);
    }
    return 1;
}
