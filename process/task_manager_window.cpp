/*
 * Builds and runs a window that lists running processes, shows the selected one's icon and path on
 * double-click, and ends it on request. Open creates the window once, builds the controls from
 * kControls and fills the list; a later call only brings the window forward. rows_ keeps the last
 * refresh in list order, and SelectedRow trusts a row only while its index and text still agree
 * with the list box. HandleMessage routes the list and button notifications and, on destroy, frees
 * the icon and both fonts. Callers reach the single instance through TheTaskManagerWindow.
 */
#include "process/task_manager_window.h"

#include <vector>

#include "platform/message.h"
#include "platform/process_lookup.h"
#include "process/icon_extract.h"
#include "process/task_manager_ids.h"
#include "ui/layout.h"

namespace {

constexpr int kOuterWidth = 308;
constexpr int kOuterHeight = 329;
constexpr int kPictureSize = 32;

const ControlSpec kControls[] = {
    {IDC_TM_LIST1, ControlKind::ListBox, "", 0, 0, 296, 208, 0, 0},
    {IDC_TM_PICTURE1, ControlKind::Picture, "", 8, 216, 32, 32, 0, 0},
    {IDC_TM_BUTTON1, ControlKind::Button, "刷新", 56, 216, 72, 32, 0, 0},
    {IDC_TM_BUTTON2, ControlKind::Button, "结束进程", 136, 216, 72, 32, 0, 0},
    {IDC_TM_LABEL1, ControlKind::Label, "", 0, 256, 304, 48, 0, 0},
};

}  // namespace

TaskManagerWindow::~TaskManagerWindow()
{
    if (hwnd_) DestroyWindow(hwnd_);
}

bool TaskManagerWindow::Open()
{
    if (hwnd_) {
        BringForward();
        return true;
    }
    // Centred on the primary screen: a 1920-pixel-wide screen gives x = (1920 - 308) / 2 = 806.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kOuterWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kOuterHeight) / 2;
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    if (!CreateTopLevel(TASK_MANAGER_WINDOW_CLASS, "任务管理器", style, x, y, kOuterWidth,
                        kOuterHeight, nullptr, GetSysColorBrush(COLOR_BTNFACE)))
        return false;
    // The font is stored in controlFont_ as it is passed, so WM_DESTROY can delete it later.
    BuildControls(hwnd_, kControls, controlFont_ = CreateWindowFont(12));
    labelFont_ = CreateWindowFont(14, "楷体_GB2312");
    // Only the label gets the larger font; FALSE skips a redraw before the window is shown.
    SendMessageA(GetDlgItem(hwnd_, IDC_TM_LABEL1), WM_SETFONT,
                 reinterpret_cast<WPARAM>(labelFont_), FALSE);
    RefreshProcessList();
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    return true;
}

void TaskManagerWindow::RefreshProcessList()
{
    HWND list = GetDlgItem(hwnd_, IDC_TM_LIST1);
    rows_ = ListProcessRows();
    // Drawn once when filled, not once per row.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // Reserves room for every row with 16 bytes of text each: 120 rows reserve 1920 bytes.
    SendMessageA(list, LB_INITSTORAGE, rows_.size(), rows_.size() * 16);
    for (const ProcessRow& row : rows_)
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.name.c_str()));
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    // Redraw was off while filling, so the list is invalidated to paint the new rows.
    InvalidateRect(list, nullptr, TRUE);
}

const ProcessRow* TaskManagerWindow::SelectedRow() const
{
    const LRESULT row = SendMessageA(GetDlgItem(hwnd_, IDC_TM_LIST1), LB_GETCURSEL, 0, 0);
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    const ProcessRow& listed = rows_[static_cast<std::size_t>(row)];
    // The text check catches a list changed since rows_ was taken; on a mismatch callers fall back
    // to lookup by name.
    return listed.name == SelectedRowText() ? &listed : nullptr;
}

Text TaskManagerWindow::SelectedRowText() const
{
    HWND list = GetDlgItem(hwnd_, IDC_TM_LIST1);
    const LRESULT row = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (row < 0) return Text();
    const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, row, 0);
    // No selection yields a negative index, so both it and an empty row give empty text.
    if (length <= 0) return Text();
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    const LRESULT copied = SendMessageA(list, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text.data()));
    return copied > 0 ? Text(text.data(), static_cast<size_t>(copied)) : Text();
}

void TaskManagerWindow::SetPicture(HICON icon)
{
    SendMessageA(GetDlgItem(hwnd_, IDC_TM_PICTURE1), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    // The static gets the new icon before the old one is destroyed, so it never holds a destroyed
    // handle.
    if (picture_) DestroyIcon(picture_);
    picture_ = icon;
}

// The icon goes to the picture box from memory: no file is written, so no
// file of anyone else's is replaced or deleted.
void TaskManagerWindow::ShowProcessDetails()
{
    const ProcessRow* row = SelectedRow();
    // With no matching row, the path is that of the first process bearing the row's text.
    const Text path = row ? ExePathOfRow(*row) : ExePathOfName(SelectedRowText());
    const ExtractedIcon icon = path.empty() ? ExtractedIcon() : ExtractIconBytes(path);
    // A zero group count clears the picture, as does an empty path.
    SetPicture(icon.groups ? IconFromIconFile(icon.file, kPictureSize) : nullptr);
    SetWindowTextA(GetDlgItem(hwnd_, IDC_TM_LABEL1), path.c_str());
}

void TaskManagerWindow::EndSelectedProcess()
{
    const LRESULT row = SendMessageA(GetDlgItem(hwnd_, IDC_TM_LIST1), LB_GETCURSEL, 0, 0);
    // A selection index of 0 or less shows the message and ends nothing.
    if (row <= 0) {
        ShowMessage("未选中进程，如何终止？");
        return;
    }
    // A name the code page cannot hold names no process: the row's own process is ended.
    const ProcessRow* listed = SelectedRow();
    // Only a listed row whose name does not identify it is ended through the row; otherwise by
    // name, trying a window title first, then the process list.
    const bool ended = listed && !listed->nameIdentifies ? EndProcessOfRow(*listed)
                                                         : EndProcessByName(SelectedRowText());
    ShowMessage(ended ? "进程已经结束！" : "进程结束失败！看来比较顽固！");
}

LRESULT TaskManagerWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam), notification = HIWORD(wParam);
        if (id == IDC_TM_LIST1 && notification == LBN_DBLCLK) ShowProcessDetails();
        else if (id == IDC_TM_BUTTON1 && notification == BN_CLICKED) RefreshProcessList();
        else if (id == IDC_TM_BUTTON2 && notification == BN_CLICKED) EndSelectedProcess();
        return 0;
    }
    case WM_DESTROY:
        SetPicture(nullptr);
        // Each font is reset to null after deletion, so a second WM_DESTROY deletes nothing twice.
        for (HFONT* font : {&labelFont_, &controlFont_}) {
            if (*font) DeleteObject(*font);
            *font = nullptr;
        }
        return 0;
    default:
        return BaseWindow::HandleMessage(message, wParam, lParam);
    }
}

TaskManagerWindow& TheTaskManagerWindow()
{
    // Created on the first call and not deleted, so the reference stays valid to the end of the
    // program.
    static TaskManagerWindow* window = new TaskManagerWindow;
    return *window;
}

void OpenTaskManagerWindow() { TheTaskManagerWindow().Open(); }
