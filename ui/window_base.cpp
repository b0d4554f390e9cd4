/*
 * Registers window classes and routes their messages to BaseWindow objects. CreateTopLevel passes
 * `this` as the creation parameter, and Thunk takes it on WM_NCCREATE and keeps it in the window's
 * user data. Thunk then calls the virtual HandleMessage for every later message until WM_NCDESTROY
 * detaches the object.
 */
#include "ui/window_base.h"

HWND BaseWindow::CreateTopLevel(const char* className, const char* title, DWORD style, int x,
                                int y, int width, int height, HMENU menu, HBRUSH background)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc = {};
    // A class that is already registered is reused as it is, so the first registration's
    // background brush and icon hold for later windows.
    if (!GetClassInfoExA(instance, className, &wc)) {
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Thunk;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
        // Falls back to the system application icon when the module has no icon resource 1.
        if (!wc.hIcon) wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
        wc.hbrBackground = background;
        wc.lpszClassName = className;
        RegisterClassExA(&wc);
    }
    return CreateWindowExA(0, className, title, style, x, y, width, height, nullptr, menu,
                           instance, this);
}

void BaseWindow::BringForward()
{
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(hwnd_);
    BringWindowToTop(hwnd_);
}

LRESULT BaseWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK BaseWindow::Thunk(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    BaseWindow* self;
    if (message == WM_NCCREATE) {
        self = static_cast<BaseWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<BaseWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    }
    // Messages that arrive before WM_NCCREATE find no object and get default handling.
    if (!self) return DefWindowProcA(hwnd, message, wParam, lParam);
    LRESULT result;
    try {
        result = self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        result = DefWindowProcA(hwnd, message, wParam, lParam);
    }
    // After the last message the pointer is cleared, so nothing reaches the object through this
    // window again and Handle() returns null.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}
