/*
 * Hides the main window in the notification area when it is minimised and brings it back on a
 * double-click. Two records in the program state carry the settings: TrayState's fields name the
 * windows and menus for icon clicks, and TrayIconRecord holds the icon values that
 * NotifyIconDataOf converts for each Shell_NotifyIconA call. BindTray subclasses the window with
 * TrayWindowProc and adds the icon; RestoreFromTray shows the window and calls UnbindTray, which
 * removes the icon and puts the old window procedure back. The window counts as bound while
 * previousWindowProc is non-null.
 */
#include "app/tray.h"

#include <cstddef>
#include <vector>

#include "platform/program.h"

// The record handed to the platform is its version-2 form: cbSize tells it so.
static_assert(offsetof(NOTIFYICONDATAA, dwInfoFlags) + sizeof(DWORD) == NOTIFYICONDATAA_V2_SIZE);
#if !defined(_WIN64)
// These offsets fix the 32-bit layout, so every value copied from the record lands where the
// platform reads it.
static_assert(NOTIFYICONDATAA_V2_SIZE == 488);
static_assert(offsetof(NOTIFYICONDATAA, szTip) == 24 && offsetof(NOTIFYICONDATAA, dwState) == 152 &&
              offsetof(NOTIFYICONDATAA, szInfo) == 160 && offsetof(NOTIFYICONDATAA, uTimeout) == 416 &&
              offsetof(NOTIFYICONDATAA, szInfoTitle) == 420 &&
              offsetof(NOTIFYICONDATAA, dwInfoFlags) == 484);
#endif

const char* const kTrayTip = "Brenquil";
const char* const kTrayBalloonText = "已经最小化到托盘，双击即可打开！";
const char* const kTrayBalloonTitle = "提示：";
const char* const kTrayRebindMessage = "eMenu";

namespace {

// The fields of TrayState, in their order.
enum TrayField {
    // Indexes TrayState::fields. The order must match the record.
    kOwnerWindow,
    kOwnerControl,
    kWindowHandle,
    kLeftClickMenuWindow,
    kLeftClickMenu,
    kRightClickMenuWindow,
    kRightClickMenu,
    kDoubleClickProc,
};
// TrayWindowProc compares the double-click field with this value. Any other value makes a
// double-click do nothing.
constexpr std::int32_t kRestoreFromTrayProc = 1;  // doubleClickProc: RestoreFromTray

constexpr std::int32_t kAddFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;  // 7

// Window, menu and icon handles keep their meaning in 32 bits in both builds.
std::int32_t FieldOf(const void* handle)
{
    // HandleOf widens by sign extension, so FieldOf followed by HandleOf returns the same handle
    // whenever its value fits in 32 bits.
    return static_cast<std::int32_t>(reinterpret_cast<LONG_PTR>(handle));
}
template <class Handle>
Handle HandleOf(std::int32_t field)
{
    return reinterpret_cast<Handle>(static_cast<LONG_PTR>(field));
}

// Fills the whole field. The pointer stops advancing at the text's terminator, so the rest is
// zero-padded, and the last byte is always zero. For example, a 4-byte field given "abcdef"
// becomes 'a','b','c',0. An empty field stays empty.
void CopyText(std::vector<std::uint8_t>& field, const char* text)
{
    for (std::size_t i = 0; i < field.size(); ++i) {
        field[i] = static_cast<std::uint8_t>(*text);
        if (*text) ++text;
    }
    if (!field.empty()) field.back() = 0;
}

template <std::size_t N>
void CopyField(CHAR (&out)[N], const std::vector<std::uint8_t>& field)
{
    // Copies at most N bytes and always ends the array with a zero. The rest keeps its earlier
    // value, which is zero in NotifyIconDataOf.
    for (std::size_t i = 0; i < N && i < field.size(); ++i) out[i] = static_cast<CHAR>(field[i]);
    out[N - 1] = 0;
}

ProgramState& State() { return TheProgram().state; }
// Every entry point returns early unless both record pointers are non-null.
bool HasRecords() { return State().trayState && State().trayIconRecord; }
std::int32_t& Field(TrayField f) { return State().trayState->fields[f]; }

BOOL Notify(DWORD command)
{
    // A fresh structure is built on every call, so a change to the record takes effect on the next
    // notification.
    NOTIFYICONDATAA data = NotifyIconDataOf(*State().trayIconRecord);
    return Shell_NotifyIconA(command, &data);
}

// Tries the window's small icon, then the class's small icon, then the class's large icon. The
// result may still be null.
HICON SmallIconOf(HWND window)
{
    auto icon = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_SMALL, 0));
    if (!icon) icon = reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICONSM));
    if (!icon) icon = reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON));
    return icon;
}

// Only the menu bar itself or one of its direct submenus counts as the window's menu.
bool IsMenuOf(HWND window, HMENU menu)
{
    HMENU bar = GetMenu(window);
    if (!bar) return false;
    if (menu == bar) return true;
    const int count = GetMenuItemCount(bar);
    for (int i = 0; i < count; ++i)
        if (GetSubMenu(bar, i) == menu) return true;
    return false;
}

// Copies plain items and separators. Items that open a submenu are skipped, and captions are cut
// to fit the 256-byte buffer. Ids are kept, so choosing an entry sends the window the same
// WM_COMMAND as the original item.
HMENU CopyOfEntries(HMENU menu)
{
    HMENU popup = CreatePopupMenu();
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char caption[256] = {};
        MENUITEMINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = caption;
        info.cch = sizeof caption;
        if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info) || info.hSubMenu) continue;
        if (info.fType & MFT_SEPARATOR) {
            AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT flags = MF_STRING | (info.fState & MFS_DISABLED ? MF_GRAYED : 0) |
                           (info.fState & MFS_CHECKED ? MF_CHECKED : 0);
        AppendMenuA(popup, flags, info.wID, caption);
    }
    return popup;
}

}  // namespace

// Maps field1 through field13 to the structure in order. The three text fields go through
// CopyField.
NOTIFYICONDATAA NotifyIconDataOf(const TrayIconRecord& r)
{
    NOTIFYICONDATAA data = {};
    data.cbSize = static_cast<DWORD>(r.field1);
    data.hWnd = HandleOf<HWND>(r.field2);
    data.uID = static_cast<UINT>(r.field3);
    data.uFlags = static_cast<UINT>(r.field4);
    data.uCallbackMessage = static_cast<UINT>(r.field5);
    data.hIcon = HandleOf<HICON>(r.field6);
    CopyField(data.szTip, r.field7);
    data.dwState = static_cast<DWORD>(r.field8);
    data.dwStateMask = static_cast<DWORD>(r.field9);
    CopyField(data.szInfo, r.field10);
    data.uTimeout = static_cast<UINT>(r.field11);
    CopyField(data.szInfoTitle, r.field12);
    data.dwInfoFlags = static_cast<DWORD>(r.field13);
    return data;
}

bool TrayBound() { return State().previousWindowProc != nullptr; }

void MinimiseToTray(HWND window, WPARAM sizeType)
{
    // A failed BindTray leaves the window visible in its minimised state.
    if (sizeType != SIZE_MINIMIZED || TrayBound()) return;
    if (BindTray(window)) ShowWindow(window, SW_HIDE);
}

bool BindTray(HWND window)
{
    if (!HasRecords() || !window) return false;
    if (TrayBound()) return true;  // never our own predecessor, never a second icon
    ProgramState& s = State();

    Field(kOwnerWindow) = FieldOf(window);
    Field(kOwnerControl) = FieldOf(window);
    Field(kWindowHandle) = FieldOf(window);
    Field(kLeftClickMenuWindow) = 0;
    Field(kLeftClickMenu) = 0;
    Field(kRightClickMenuWindow) = FieldOf(window);
    // The left-click fields stay zero, so ShowTrayMenu returns at once on a left click.
    Field(kRightClickMenu) = FieldOf(GetSubMenu(GetMenu(window), 0));  // "工具"
    Field(kDoubleClickProc) = kRestoreFromTrayProc;

    // SetWindowLongPtrA returns the old procedure, which is kept so TrayWindowProc can pass
    // messages on and UnbindTray can restore it.
    s.previousWindowProc = reinterpret_cast<void*>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TrayWindowProc)));
    // Every call with the same name returns the same id. TrayWindowProc compares incoming messages
    // with it.
    s.trayMessageId = RegisterWindowMessageA(kTrayRebindMessage);

    TrayIconRecord& r = *s.trayIconRecord;
    r.field1 = NOTIFYICONDATAA_V2_SIZE;
    r.field2 = FieldOf(window);
    r.field6 = FieldOf(SmallIconOf(window));
    r.field3 = kTrayIconId;
    r.field4 = kAddFlags;
    r.field5 = kTrayCallbackMessage;
    CopyText(r.field7, kTrayTip);
    if (!Notify(NIM_ADD)) {
        // No icon: the window must stay reachable, so nothing is swapped.
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s.previousWindowProc));
        s.previousWindowProc = nullptr;
        return false;
    }

    // Once the icon exists, a second call with only NIF_INFO shows the balloon. The record now
    // holds NIF_INFO, which is why the re-add in TrayWindowProc resets the flags first.
    r.field4 = NIF_INFO;
    CopyText(r.field10, kTrayBalloonText);
    CopyText(r.field12, kTrayBalloonTitle);
    r.field13 = NIIF_INFO;
    Notify(NIM_MODIFY);
    // UnbindTray acts only when this value is 1, which is set only after the icon was added.
    s.trayActive = 1;
    return true;
}

LRESULT CALLBACK TrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Taken first: a double-click unbinds before the message is passed on.
    const auto previous = reinterpret_cast<WNDPROC>(State().previousWindowProc);
    // An exception from a handler is swallowed, so the message is still passed on.
    try {
        if (HasRecords() && message == kTrayCallbackMessage) {
            // For the icon's callback message, lParam carries the mouse message.
            switch (static_cast<UINT>(lParam)) {
            case WM_LBUTTONDOWN:
                ShowTrayMenu(HandleOf<HWND>(Field(kLeftClickMenuWindow)),
                             HandleOf<HMENU>(Field(kLeftClickMenu)));
                break;
            case WM_RBUTTONDOWN:
                ShowTrayMenu(HandleOf<HWND>(Field(kRightClickMenuWindow)),
                             HandleOf<HMENU>(Field(kRightClickMenu)));
                break;
            case WM_LBUTTONDBLCLK:
                if (Field(kDoubleClickProc) == kRestoreFromTrayProc) RestoreFromTray();
                break;
            default: break;
            }
        }
        // Removes the icon and adds it again with the add flags rather than the balloon flag.
        if (HasRecords() && State().trayMessageId && message == State().trayMessageId) {
            Notify(NIM_DELETE);
            State().trayIconRecord->field4 = kAddFlags;
            Notify(NIM_ADD);
        } else if (HasRecords() && message == WM_DESTROY) {
            Notify(NIM_DELETE);
        }
    } catch (...) {
    }
    if (!previous) return DefWindowProcA(window, message, wParam, lParam);
    return CallWindowProcA(previous, window, message, wParam, lParam);
}

void RestoreFromTray()
{
    if (!HasRecords()) return;
    // The window handle is read from the fields before UnbindTray runs.
    HWND window = HandleOf<HWND>(Field(kWindowHandle));
    ShowWindow(window, SW_SHOW);
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    UnbindTray();
}

void UnbindTray()
{
    ProgramState& s = State();
    // Does nothing unless the records exist, the icon was added and the window is still
    // subclassed.
    if (!HasRecords() || s.trayActive != 1 || !s.previousWindowProc) return;
    Notify(NIM_DELETE);
    SetWindowLongPtrA(HandleOf<HWND>(Field(kWindowHandle)), GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(s.previousWindowProc));
    s.previousWindowProc = nullptr;
}

void ShowTrayMenu(HWND window, HMENU menu)
{
    // A missing window, a missing menu, or a menu that is not part of the window's bar shows
    // nothing.
    if (!window || !menu || !IsMenuOf(window, menu)) return;
    HMENU popup = CopyOfEntries(menu);
    POINT cursor = {};
    GetCursorPos(&cursor);
    // Without the foreground the popup would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    // TrackPopupMenu returns only after the menu closes. The posted WM_NULL gives the window a
    // message to handle after that, and the copied menu is destroyed once it is no longer on
    // screen.
    TrackPopupMenu(popup, TPM_RIGHTALIGN, cursor.x - 5, cursor.y - 5, 0, window, nullptr);
    PostMessageA(window, WM_NULL, 0, 0);
    DestroyMenu(popup);
}
