/*
 * Wraps the Windows calls for local and universal clock time, the computer's name, cryptographic
 * random bytes, pausing and dispatching the thread's queued messages. The one piece of shared
 * state is the process-wide pause flag, written by SetPausesEnabled and read by SleepMs; it is
 * atomic, so either may be called from any thread.
 */
#include "platform/system.h"

#include <windows.h>
#include <ntsecapi.h>

#include <atomic>

static std::atomic<bool> pausesEnabled{true};

DateTime CurrentDateTime()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    DateTime result;
    result.year = now.wYear;
    result.month = now.wMonth;
    result.day = now.wDay;
    result.hour = now.wHour;
    result.minute = now.wMinute;
    result.second = now.wSecond;
    return result;
}

UtcTime CurrentUtcTime()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

Text ComputerNameUtf8()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length) || length == 0) return Text();
    // Each UTF-16 unit of the name becomes at most three UTF-8 bytes, so length * 3 is enough
    // room. The text is then cut to what was written, or to empty when the conversion fails.
    Text utf8(length * 3, '\0');
    const int written = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length), &utf8[0],
                                            static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return utf8;
}

bool SystemRandom(void* data, unsigned long size) { return RtlGenRandom(data, size) != FALSE; }

void SetPausesEnabled(bool enabled) { pausesEnabled = enabled; }

void SleepMs(int ms)
{
    // A negative pause is taken as zero.
    if (pausesEnabled) Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms));
}

void ProcessPendingMessages()
{
    MSG message;
    // Look before taking, so a waiting WM_QUIT stays for the message loop.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        if (message.message == WM_QUIT) return;
        // The second look can find nothing if the queue emptied since the first, which ends the
        // loop.
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return;
        if (message.message == WM_QUIT) {  // slipped in between the two looks
            // Taking WM_QUIT off the queue consumed it, so it is posted again with the same exit
            // code for the message loop to see.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
