/* Push buttons drawn in the skin's colours: a flat rounded face, the text centred,
   pressed, hot, focused, default and disabled looks. */
#include "skin/library/button.h"

#include <commctrl.h>

#include "skin/library/look.h"

/* Only one button is under the mouse at a time. */
static HWND g_hotButton;

/* True for plain and default push buttons, but not for those styled BS_BITMAP or BS_ICON. */
int IsPushButton(HWND button)
{
    LONG style = GetWindowLongA(button, GWL_STYLE);
    LONG type = style & BS_TYPEMASK;
    return (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) && !(style & (BS_BITMAP | BS_ICON));
}

/* Clears g_hotButton only when it is this button; the hot state of any other button stays. */
void ForgetButton(HWND button)
{
    if (g_hotButton == button) g_hotButton = 0;
}

static UINT TextPlacement(LONG style, UINT uiState)
{
    UINT flags = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
    /* BS_CENTER is BS_LEFT|BS_RIGHT, so the masked value is left, right, or centred for both bits
       or neither. */
    switch (style & BS_CENTER) {
    case BS_LEFT: flags |= DT_LEFT; break;
    case BS_RIGHT: flags |= DT_RIGHT; break;
    default: flags |= DT_CENTER; break;
    }
    /* With keyboard cues hidden, "&" prefixes are not underlined. */
    if (uiState & UISF_HIDEACCEL) flags |= DT_HIDEPREFIX;
    return flags;
}

static void DrawButtonText(HWND button, HDC dc, RECT area, LONG style, UINT uiState)
{
    char fixed[256];
    char* text = fixed;
    int length = GetWindowTextLengthA(button);
    UINT flags = TextPlacement(style, uiState);
    if (length <= 0) return;
    /* Captions of 256 bytes or more go in a heap buffer of length+1, so 300 bytes allocate 301,
       freed after drawing. */
    if (length >= (int)sizeof fixed) {
        text = (char*)HeapAlloc(GetProcessHeap(), 0, length + 1);
        if (!text) return;
    }
    /* GetWindowTextA's result, the bytes actually copied, replaces the earlier length. */
    length = GetWindowTextA(button, text, length + 1);
    if (flags & DT_WORDBREAK) {
        /* Multi-line captions: measure, then place the block vertically. */
        RECT measured = area;
        int height, room = area.bottom - area.top;
        /* DT_CALCRECT draws nothing and keeps the width, so measured gets the height of the
           wrapped block. */
        DrawTextA(dc, text, length, &measured, flags | DT_CALCRECT);
        height = measured.bottom - measured.top;
        /* BS_VCENTER is BS_TOP|BS_BOTTOM; neither or both centres, and only when the block fits,
           e.g. room 20, height 12 moves the top down 4. */
        if ((style & BS_VCENTER) == BS_TOP) area.bottom = area.top + height;
        else if ((style & BS_VCENTER) == BS_BOTTOM) area.top = area.bottom - height;
        else if (height < room) area.top += (room - height) / 2;
    }
    DrawTextA(dc, text, length, &area, flags);
    if (text != fixed) HeapFree(GetProcessHeap(), 0, text);
}

static void PaintButton(HWND button, HDC dc)
{
    const SkinLook* look = g_look;
    RECT area, inner;
    LONG style = GetWindowLongA(button, GWL_STYLE);
    LRESULT state = SendMessageA(button, BM_GETSTATE, 0, 0);
    UINT uiState = (UINT)SendMessageA(button, WM_QUERYUISTATE, 0, 0);
    int enabled = IsWindowEnabled(button);
    int pressed = enabled && (state & BST_PUSHED);
    int focused = GetFocus() == button;
    /* Default, focused or hot buttons get the selection-coloured border; a disabled one never
       does. */
    int emphasised = enabled && ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON || focused || g_hotButton == button);
    /* An enabled default button's border is one pixel wider, e.g. borderWidth 1 gives a 2-pixel
       pen. */
    int width = look->borderWidth + (enabled && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? 1 : 0);
    /* RoundRect takes the corner ellipse's width and height, hence twice the radius. */
    int corner = 2 * look->cornerRadius;
    COLORREF border = !enabled ? look->colours[kSkinDisabledText]
                      : emphasised ? look->colours[kSkinSelection]
                                   : look->colours[kSkinButtonBorder];
    /* The parent's WM_CTLCOLORBTN brush fills the corners outside the rounded face; without one
       the skin's control background is used. */
    HBRUSH back = (HBRUSH)SendMessageA(GetParent(button), WM_CTLCOLORBTN, (WPARAM)dc, (LPARAM)button);
    HFONT font = (HFONT)SendMessageA(button, WM_GETFONT, 0, 0);
    /* PS_INSIDEFRAME keeps a wide pen inside the client rectangle; if it cannot be made, the stock
       black pen is drawn instead. */
    HPEN pen = CreatePen(PS_INSIDEFRAME, width, border);
    HGDIOBJ oldPen, oldBrush, oldFont;
    int oldMode;

    GetClientRect(button, &area);
    FillRect(dc, &area, back ? back : look->brushes[kSkinControlBack]);
    oldPen = SelectObject(dc, pen ? (HGDIOBJ)pen : GetStockObject(BLACK_PEN));
    oldBrush = SelectObject(dc, look->brushes[pressed ? kSkinButtonFacePressed : kSkinButtonFace]);
    RoundRect(dc, area.left, area.top, area.right, area.bottom, corner, corner);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    if (pen) DeleteObject(pen);

    inner = area;
    /* Text sits inside the border, e.g. width 2 insets it 4 pixels across and 3 down; a pressed
       face shifts it one pixel right and down. */
    InflateRect(&inner, -(width + 2), -(width + 1));
    if (pressed) OffsetRect(&inner, 1, 1);
    oldFont = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(DEFAULT_GUI_FONT));
    oldMode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look->colours[enabled ? kSkinButtonText : kSkinDisabledText]);
    DrawButtonText(button, dc, inner, style, uiState);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);

    if (focused && !(uiState & UISF_HIDEFOCUS)) {
        RECT ring = area;
        /* The focus ring is inset width+2 on every side, one pixel further in vertically than the
           text area. */
        InflateRect(&ring, -(width + 2), -(width + 2));
        SetTextColor(dc, look->colours[kSkinButtonText]);
        SetBkColor(dc, look->colours[pressed ? kSkinButtonFacePressed : kSkinButtonFace]);
        DrawFocusRect(dc, &ring);
    }
}

/* The system button draws its own look straight away on these; ours follows at once. */
static int ChangesLook(UINT message)
{
    switch (message) {
    case BM_SETSTATE: case BM_SETSTYLE: case BM_CLICK:
    case WM_SETFOCUS: case WM_KILLFOCUS: case WM_ENABLE: case WM_SETTEXT: case WM_SETFONT:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_KEYDOWN: case WM_KEYUP:
    case WM_CAPTURECHANGED: case WM_CANCELMODE: case WM_UPDATEUISTATE: case WM_STYLECHANGED:
    case WM_SYSCOLORCHANGE: case WM_THEMECHANGED:
        return 1;
    }
    return 0;
}

static void RedrawNow(HWND button)
{
    /* Hidden buttons are skipped; RDW_UPDATENOW paints at once rather than waiting for WM_PAINT. */
    if (IsWindowVisible(button)) RedrawWindow(button, 0, 0, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
}

LRESULT SkinButtonMessage(HWND button, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        /* A DC passed in wParam is painted directly, without BeginPaint. */
        if (wParam) {
            PaintButton(button, (HDC)wParam);
            return 0;
        }
        if (BeginPaint(button, &paint)) {
            PaintButton(button, paint.hdc);
            EndPaint(button, &paint);
        }
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintButton(button, (HDC)wParam);
        return 0;
    case WM_ERASEBKGND:
        /* Reporting the background as erased leaves all drawing to PaintButton. */
        return 1;
    case WM_MOUSEMOVE:
        /* TME_LEAVE asks for WM_MOUSELEAVE; the button that was hot before is redrawn without its
           emphasis. */
        result = DefSubclassProc(button, message, wParam, lParam);
        if (g_hotButton != button) {
            TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, button, 0};
            HWND previous = g_hotButton;
            g_hotButton = button;
            TrackMouseEvent(&track);
            if (previous) RedrawNow(previous);
            RedrawNow(button);
        } else if (GetCapture() == button) {
            RedrawNow(button);
        }
        return result;
    case WM_MOUSELEAVE:
        result = DefSubclassProc(button, message, wParam, lParam);
        /* Cleared only if still this button, since another may already have become hot. */
        if (g_hotButton == button) {
            g_hotButton = 0;
            RedrawNow(button);
        }
        return result;
    }
    result = DefSubclassProc(button, message, wParam, lParam);
    /* The system's handling runs first and may draw its own look; the skinned paint then covers
       it. */
    if (ChangesLook(message)) RedrawNow(button);
    return result;
}
