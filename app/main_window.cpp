/*
 * Builds the main window from a fixed table of controls and a menu bar, and keeps those controls
 * in step with a ScanModel that scan workers also change. Clicks and typed text go into the model
 * through OnCommand and TakeUserChoice, and shown_ is updated at the same time. Model changes come
 * back through the model's notifier: on the thread that ran Create it calls Reflect at once, and
 * from any other thread it posts WM_APP_REFLECT. Reflect writes only the fields that differ from
 * shown_. Other windows can ask for the size of a store by sending WM_APP_STORE_SIZE.
 */
#include "app/main_window.h"

#include <commctrl.h>

#include "app/main_window_ids.h"
#include "app/tray.h"
#include "databases/config_window.h"
#include "databases/tool_window.h"
#include "platform/message.h"
#include "process/task_manager_window.h"
#include "ui/folder_picker.h"
#include "ui/layout.h"
#include "ui/messages.h"

namespace {

// Create centres the window on the screen using these sizes. On a 1920×1080 screen, x =
// (1920−292)/2 = 814 and y = (1080−411)/2 = 334.
constexpr int kOuterWidth = 292;
constexpr int kOuterHeight = 411;

// Each row holds an id, a kind, a caption, x, y, width and height, then the group box the control
// belongs to (0 for none) and extra styles. WS_GROUP on Radio1 and again on Check1 limits the
// radio group to Radio1 and Radio2, so the check boxes never join it.
const ControlSpec kControls[] = {
    {IDC_GROUP1, ControlKind::Group, "扫描类型", 3, 8, 277, 88, 0, 0},
    {IDC_RADIO1, ControlKind::Radio, "全盘扫描", 7, 24, 72, 24, IDC_GROUP1, WS_GROUP | WS_TABSTOP},
    {IDC_RADIO2, ControlKind::Radio, "指定文件夹扫描(扫描速度快)", 86, 28, 176, 16, IDC_GROUP1, 0},
    {IDC_CHECK1, ControlKind::Check, "大小+MD5", 8, 56, 72, 24, IDC_GROUP1, WS_GROUP},
    {IDC_CHECK2, ControlKind::Check, "扫描调用文件", 87, 60, 96, 16, IDC_GROUP1, 0},
    {IDC_CHECK4, ControlKind::Check, "注册表扫描", 184, 56, 80, 24, IDC_GROUP1, 0},
    {IDC_BUTTON1, ControlKind::Button, "开始", 8, 112, 72, 32, 0, WS_GROUP},
    {IDC_BUTTON3, ControlKind::Button, "暂停", 96, 112, 72, 32, 0, 0},
    {IDC_BUTTON2, ControlKind::Button, "关闭", 192, 112, 72, 32, 0, 0},
    {IDC_LABEL2, ControlKind::Label, "扫描实体化进度：", 8, 160, 96, 24, 0, 0},
    {IDC_EDIT2, ControlKind::Edit, "", 104, 160, 64, 24, 0, 0},
    {IDC_EDIT1, ControlKind::Edit, "", 177, 160, 71, 24, 0, 0},
    {IDC_LABEL8, ControlKind::Label, "已用时：", 8, 192, 48, 24, 0, 0},
    {IDC_LABEL7, ControlKind::Label, "", 64, 187, 56, 32, 0, 0},
    {IDC_LABEL6, ControlKind::Label, "扫描类型：", 8, 230, 56, 24, 0, 0},
    {IDC_SCANTYPE, ControlKind::Label, "", 72, 224, 200, 32, 0, 0},
    {IDC_LABEL4, ControlKind::Label, "文件路径：", 8, 264, 64, 32, 0, 0},
    {IDC_LABEL5, ControlKind::Label, "", 72, 264, 200, 56, 0, 0},
    {IDC_LABEL3, ControlKind::Label, "扫描进度：", 8, 327, 56, 24, 0, 0},
    {IDC_PROGRESS1, ControlKind::Progress, "", 68, 324, 204, 24, 0, 0},
};

// Pairs a static control's id with the text colour OnColorStatic gives it.
struct LabelColour {
    int id;
    COLORREF colour;
};
// Static controls not listed here keep the default text colour.
const LabelColour kLabelColours[] = {
    {IDC_LABEL7, RGB(0, 96, 192)},
    {IDC_SCANTYPE, RGB(0, 128, 0)},
    {IDC_LABEL5, RGB(0, 128, 0)},
};

// The controls a scan drives, by their place in ScanControl.
const int kScanControlIds[] = {
    IDC_BUTTON1, IDC_BUTTON2, IDC_BUTTON3, IDC_RADIO1, IDC_RADIO2, IDC_CHECK1, IDC_CHECK2,
    IDC_CHECK4,  IDC_EDIT1,   IDC_EDIT2,   IDC_LABEL7, IDC_SCANTYPE, IDC_LABEL5,
};
// ScanControlOf and Reflect index kScanControlIds by ScanControl value. The build fails if the
// table and the enum ever differ in length.
static_assert(sizeof kScanControlIds / sizeof kScanControlIds[0] ==
              static_cast<int>(ScanControl::Count));

// Lists the controls whose check state is read with BM_GETCHECK and taken into the model. Buttons,
// edits and labels have no check state.
bool IsChoice(int id)
{
    return id == IDC_RADIO1 || id == IDC_RADIO2 || id == IDC_CHECK1 || id == IDC_CHECK2 ||
           id == IDC_CHECK4;
}

// Searches the table in order and returns the matching enum value. An id that is not in the table,
// such as IDC_GROUP1, gives ScanControl::Count, which is not a valid index.
ScanControl ScanControlOf(int id)
{
    for (int i = 0; i < static_cast<int>(ScanControl::Count); ++i)
        if (kScanControlIds[i] == id) return static_cast<ScanControl>(i);
    return ScanControl::Count;
}

// Each item id comes back to OnCommand through WM_COMMAND.
HMENU BuildMenuBar()
{
    HMENU bar = CreateMenu();
    HMENU tools = CreatePopupMenu();
    AppendMenuA(tools, MF_STRING, IDM_FILE_SIZE, "[取文件尺寸]");
    AppendMenuA(tools, MF_STRING, IDM_FILE_MD5, "[取文件 MD5]");
    AppendMenuA(tools, MF_STRING, IDM_TASK_MANAGER, "[任务管理器]");
    HMENU functions = CreatePopupMenu();
    AppendMenuA(functions, MF_STRING, IDM_CLEAR_REGISTRY,
                "[清除注册表] (清除程序所占用的注册表项)");
    HMENU config = CreatePopupMenu();
    AppendMenuA(config, MF_STRING, IDM_CONFIG_WINDOW, "配置窗口");
    HMENU about = CreatePopupMenu();
    AppendMenuA(about, MF_STRING, IDM_ABOUT, "关于软件");
    // The order matters: BindTray uses submenu 0 of this bar, the tools popup, as the tray's
    // right-click menu.
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "工具");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(functions), "功能");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(config), "配置");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(about), "关于");
    return bar;
}

}  // namespace

// The IDM_ABOUT command shows this text with ShowMessage.
const char* MainWindow::AboutText()
{
    return "----------- Sorvalen -----------\r\n\r\n"
           "-----------  软件说明  -----------\r\n\r\n"
           "  快捷式的扫描、优化内存、内存占用率极低。\r\n\r\n"
           "可快速扫描文件的 MD5 与 大小 和 附属文件 另可扫描注册表键值。\r\n\r\n"
           "实体化的进度、让您知晓扫描位置、扫描进度、独特的暂停扫描、让\r\n\r\n"
           "扫描随自己控制不受约束、生成扫描报告、让您更准确的知晓文件是\r\n\r\n"
           "否存在、内附任务管理器、可快捷、锁定进程、结束进程、另优美皮肤\r\n\r\n"
           "随意换。界面不在单调优美皮肤想换就换。";
}

// model_ is built before run_ because it is declared first, so run_ receives a model that already
// exists. The model gets two callbacks: a change notifier and a way to show a message.
MainWindow::MainWindow(ProgramState& state, Stores& stores)
    : state_(state),
      stores_(stores),
      model_(
          [this] {
              // The interface thread's own changes show at once; a worker's reach the
              // controls by message, one reflection pending at most.
              if (GetCurrentThreadId() == interfaceThread_ && hwnd_ && !reflecting_) {
                  // This runs only on the interface thread and only when no Reflect is already
                  // running. A change made during a Reflect takes the posted path below instead of
                  // starting a nested Reflect.
                  Reflect();
                  return;
              }
              // exchange sets the flag and returns its old value. Only the first change after the
              // flag is cleared posts WM_APP_REFLECT; later ones wait until the WM_TIMER handler
              // clears the flag.
              if (!reflectPosted_.exchange(true) && hwnd_) PostMessageA(hwnd_, WM_APP_REFLECT, 0, 0);
          },
          [](const Text& text, const Text& title) {
              // An empty title lets ShowMessage use its own default title.
              if (title.empty())
                  ShowMessage(text);
              else
                  ShowMessage(text, 0, title);
          }),
      run_(state, stores, model_)
{
}

// Steps run in this order: register the control classes, create the window, build the controls,
// read them into the model, record the thread, show the window, run the handler, and only then
// enable input.
bool MainWindow::Create(const CreatedHandler& onCreated)
{
    // This must run before BuildControls so that the progress bar and standard control classes
    // exist.
    INITCOMMONCONTROLSEX common = {sizeof common, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);

    const int x = (GetSystemMetrics(SM_CXSCREEN) - kOuterWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kOuterHeight) / 2;
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // On failure Create returns false, and the caller ends with exit code 1.
    if (!CreateTopLevel(MAIN_WINDOW_CLASS, "Sorvalen V1.2", style, x, y, kOuterWidth,
                        kOuterHeight, BuildMenuBar(), GetSysColorBrush(COLOR_BTNFACE)))
        return false;

    font_ = CreateWindowFont(12);
    BuildControls(hwnd_, kControls, font_);
    // Radio1 is checked before ReadControlsIntoModel, so the model's first state has whole-disk
    // scan selected.
    SendMessageA(Control(IDC_RADIO1), BM_SETCHECK, BST_CHECKED, 0);
    ReadControlsIntoModel();
    // The notifier compares the calling thread with this id to choose between a direct Reflect and
    // posting a message. Until this line it does not match.
    interfaceThread_ = GetCurrentThreadId();
    // No input until start-up is done; the task-modal start-up message leaves a
    // window it did not disable itself disabled.
    EnableWindow(hwnd_, FALSE);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    // The handler may end the program or destroy the window.
    if (onCreated) onCreated(*this);
    // If the handle is gone after the handler returns, Create reports failure and never enables
    // input.
    if (!hwnd_) return false;
    EnableWindow(hwnd_, TRUE);
    // Activation is taken only when this thread has no active window, so a window already active
    // stays in front.
    if (!GetActiveWindow()) SetActiveWindow(hwnd_);
    return true;
}

// The menu check mark itself holds the switch. ToggleMenuCheck keeps the model's copy equal to it.
bool MainWindow::DeletesRegistryValues() const
{
    return (GetMenuState(GetMenu(hwnd_), IDM_CLEAR_REGISTRY, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

// Reads the mark, flips it, and passes the new state to the model. For example, unchecked becomes
// checked, which calls SetDeletesRegistryValues(true).
void MainWindow::ToggleMenuCheck(int id)
{
    HMENU menu = GetMenu(hwnd_);
    const bool checked = (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
    CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_UNCHECKED : MF_CHECKED));
    model_.SetDeletesRegistryValues(!checked);
}

// Runs on every click of Radio2, including a click on a button that was already selected.
void MainWindow::ChooseScanFolder() { run_.SetChosenFolder(BrowseForFolder(state_, hwnd_)); }

// The controls as created become the model's first state.
void MainWindow::ReadControlsIntoModel()
{
    // For each control in the table, copies its text, its enabled state and, for choices only, its
    // check state.
    for (int i = 0; i < static_cast<int>(ScanControl::Count); ++i) {
        const auto c = static_cast<ScanControl>(i);
        HWND control = Control(kScanControlIds[i]);
        model_.TakeTypedText(c, ControlText(control));
        model_.SetEnabled(c, IsWindowEnabled(control) != FALSE);
        if (IsChoice(kScanControlIds[i]))
            model_.SetChecked(c, SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
    }
    // Because shown_ now equals the model, the next Reflect writes only what changes after this
    // point.
    shown_ = model_.Snapshot();
}

// A click on a radio button or check box: the control already shows it. Only
// what the click changed goes into the model: the clicked control, and for a
// radio button that became selected, the other one, which it cleared.
void MainWindow::TakeUserChoice(int id)
{
    // The button already shows the new state when this message arrives, so reading it gives the
    // result of the click.
    const bool checked = SendMessageA(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    auto take = [&](int control, bool value) {
        const ScanControl c = ScanControlOf(control);
        // shown_ is updated together with the model, so the next Reflect does not send the same
        // state back to the control.
        shown_.checked[static_cast<int>(c)] = value;
        model_.SetChecked(c, value);
    };
    take(id, checked);
    // Example: Radio1 is selected and the user clicks Radio2. This takes Radio2 as true and Radio1
    // as false, then opens the folder picker.
    if (checked && id == IDC_RADIO1) take(IDC_RADIO2, false);
    if (checked && id == IDC_RADIO2) take(IDC_RADIO1, false);
    if (id == IDC_RADIO2) ChooseScanFolder();
}

// Compares the model's snapshot with shown_ field by field. reflecting_ stays set while writing,
// so the EN_CHANGE that SetWindowTextA raises on an edit box is not taken as typing.
void MainWindow::Reflect()
{
    const ScanControlsState now = model_.Snapshot();
    reflecting_ = true;
    for (int i = 0; i < static_cast<int>(ScanControl::Count); ++i) {
        HWND control = Control(kScanControlIds[i]);
        if (now.text[i] != shown_.text[i]) SetWindowTextA(control, now.text[i].c_str());
        if (now.enabled[i] != shown_.enabled[i]) EnableWindow(control, now.enabled[i]);
        if (now.checked[i] != shown_.checked[i])
            SendMessageA(control, BM_SETCHECK, now.checked[i] ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    HWND progress = Control(IDC_PROGRESS1);
    // The range is set before the position. The position is sent again whenever the maximum
    // changes, because the control may have clamped it to the new range.
    if (now.progressMaximum != shown_.progressMaximum)
        SendMessageA(progress, PBM_SETRANGE32, 0, now.progressMaximum);
    if (now.progressPosition != shown_.progressPosition ||
        now.progressMaximum != shown_.progressMaximum)
        SendMessageA(progress, PBM_SETPOS, now.progressPosition, 0);
    // A positive period starts or restarts the clock that drives CountElapsedSecond; zero or less
    // stops it. This happens only when the period has changed.
    if (now.timerPeriod != shown_.timerPeriod) {
        if (now.timerPeriod > 0)
            SetTimer(hwnd_, TIMER_CLOCK1, now.timerPeriod, nullptr);
        else
            KillTimer(hwnd_, TIMER_CLOCK1);
    }
    reflecting_ = false;
    // shown_ is set only after every write, so it records what the controls now show.
    shown_ = now;
}

// Menu commands run whatever notification code arrives. Both the file-size and MD5 commands open
// the same tool window.
void MainWindow::OnCommand(int id, int notification)
{
    switch (id) {
    case IDM_CLEAR_REGISTRY: ToggleMenuCheck(id); return;
    case IDM_ABOUT: ShowMessage(AboutText()); return;
    case IDM_CONFIG_WINDOW: OpenConfigWindow(state_, hwnd_); return;
    case IDM_FILE_SIZE:
    case IDM_FILE_MD5: OpenToolWindow(state_, hwnd_); return;
    case IDM_TASK_MANAGER: OpenTaskManagerWindow(); return;
    // A button the model has disabled takes no click, even before a worker's
    // change has reached the control.
    case IDC_BUTTON1:
        // The model decides whether the button counts as enabled, not the control. A click that
        // arrives just after a worker disabled the button is ignored.
        if (notification == BN_CLICKED && model_.IsEnabled(ScanControl::Button1))
            run_.StartOrContinueScan();
        return;
    case IDC_BUTTON2:
        if (notification == BN_CLICKED && model_.IsEnabled(ScanControl::Button2)) run_.StopScan();
        return;
    case IDC_BUTTON3:
        if (notification == BN_CLICKED && model_.IsEnabled(ScanControl::Button3)) run_.PauseScan();
        return;
    case IDC_EDIT1:
    case IDC_EDIT2:
        // Text typed into an edit goes into the model, and into shown_ so it is not written back.
        // Text that Reflect writes is skipped.
        if (notification == EN_CHANGE && !reflecting_) {
            const ScanControl c = ScanControlOf(id);
            const Text typed = ControlText(Control(id));
            shown_.text[static_cast<int>(c)] = typed;
            model_.TakeTypedText(c, typed);
        }
        return;
    default:
        // Radio and check box clicks go to TakeUserChoice. Any other id is ignored.
        if (IsChoice(id) && notification == BN_CLICKED) TakeUserChoice(id);
        return;
    }
}

// The listed labels get their text colour. Every static control gets the button-face background,
// and the returned system brush paints it.
LRESULT MainWindow::OnColorStatic(HDC dc, HWND control)
{
    const int id = GetDlgCtrlID(control);
    for (const LabelColour& l : kLabelColours)
        if (l.id == id) SetTextColor(dc, l.colour);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// Answers WM_APP_STORE_SIZE. wParam selects the store: text stores give the length of a snapshot,
// list stores give their count, and an unknown selector gives -1.
LRESULT MainWindow::StoreSize(WPARAM store) const
{
    switch (store) {
    case STORE_SIZE_DATABASE_TEXT: return TextLength(*stores_.sizeDatabaseText.Snapshot());
    case STORE_MD5_DATABASE_TEXT: return TextLength(*stores_.md5DatabaseText.Snapshot());
    case STORE_MD5_LINES: return stores_.md5Lines.Count();
    case STORE_ATTACHED_NAMES: return stores_.attachedNames.Count();
    case STORE_REGISTRY_LINES: return stores_.registryLines.Count();
    case STORE_FOUND_FILES: return stores_.foundFiles.Count();
    case STORE_MATCHED_FILES: return stores_.matchedFiles.Count();
    case STORE_DRIVE_ROOTS: return stores_.driveRoots.Count();
    default: return -1;
    }
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return OnColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_APP_STORE_SIZE:
        return StoreSize(wParam);
    case WM_APP_REFLECT:
        // Changes that come meanwhile wait for the timer: a queue that never runs
        // empty would starve WM_TIMER, and with it the elapsed-seconds clock.
        Reflect();
        // reflectPosted_ stays true until this 25 ms timer fires, so workers post nothing more and
        // reflections happen about every 25 ms at most.
        SetTimer(hwnd_, TIMER_REFLECT, 25, nullptr);
        return 0;
    case WM_SIZE:
        // MinimiseToTray acts only when the window is minimised and not already bound to the tray.
        MinimiseToTray(hwnd_, wParam);
        return 0;
    case WM_TIMER:
        if (wParam == TIMER_CLOCK1) run_.CountElapsedSecond();
        if (wParam == TIMER_REFLECT) {
            KillTimer(hwnd_, TIMER_REFLECT);
            // The flag is cleared before Reflect, so a change made during or after this Reflect
            // posts a new message.
            reflectPosted_ = false;
            Reflect();
        }
        return 0;
    case WM_DESTROY:
        // Closing ends the program at once; workers stop at their next step.
        run_.EndWorkers(300);
        KillTimer(hwnd_, TIMER_CLOCK1);
        if (font_) DeleteObject(font_);
        font_ = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        return BaseWindow::HandleMessage(message, wParam, lParam);
    }
}
