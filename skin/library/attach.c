/* SkinH_AttachRes: parses the caller's skin, builds its brushes and font, and
   skins the calling thread's windows, those existing and those created later. */
#include "skin/library/look.h"
#include "skin/library/subclass.h"

enum { kMaxHookedThreads = 16 };
static struct {
    DWORD thread;
    HHOOK hook;
} g_hooks[kMaxHookedThreads];

static LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CBT_CREATEWNDA* creation = (const CBT_CREATEWNDA*)lParam;
        if (creation->lpcs->hwndParent != HWND_MESSAGE) SkinWindow((HWND)wParam, 0);
    }
    return CallNextHookEx(0, code, wParam, lParam);
}

static void HookCurrentThread(void)
{
    DWORD thread = GetCurrentThreadId();
    int i, free = -1;
    for (i = 0; i < kMaxHookedThreads; ++i) {
        if (g_hooks[i].hook && g_hooks[i].thread == thread) return;
        if (!g_hooks[i].hook && free < 0) free = i;
    }
    if (free < 0) return;
    g_hooks[free].hook = SetWindowsHookExA(WH_CBT, WatchCreation, 0, thread);
    g_hooks[free].thread = thread;
}

static BOOL CALLBACK SkinChild(HWND window, LPARAM thread)
{
    if (GetWindowThreadProcessId(window, 0) == (DWORD)thread) SkinWindow(window, 1);
    return TRUE;
}

static BOOL CALLBACK SkinTopLevel(HWND window, LPARAM thread)
{
    SkinWindow(window, 1);
    EnumChildWindows(window, SkinChild, thread);
    RedrawWindow(window, 0, 0, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return TRUE;
}

/* The windows subclassed here call into this library until they are destroyed. */
static void PinLibrary(void)
{
    HMODULE self;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       (LPCSTR)(void*)WatchCreation, &self);
}

/* password and the three integers are accepted for the caller's convention and unused. */
__declspec(dllexport) int WINAPI SkinH_AttachRes(const unsigned char* skin, int size, const char* password,
                                                 int a, int b, int c)
{
    ParsedSkin parsed;
    SkinLook* look;
    DWORD thread = GetCurrentThreadId();
    (void)password, (void)a, (void)b, (void)c;

    if (!ParseSkin(skin, size, &parsed)) return 0;
    look = CreateLook(&parsed);
    if (!look) return 0;
    PinLibrary();
    look->previous = g_look;
    g_look = look;
    HookCurrentThread();
    EnumThreadWindows(thread, SkinTopLevel, (LPARAM)thread);
    return 1;
}
