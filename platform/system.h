// Clock, pacing and what names this machine.
#pragma once

#include "core/datetime.h"

DateTime CurrentDateTime();
// Coordinated universal time now, to the millisecond.
struct UtcTime {
    int year, month, day, hour, minute, second, millisecond;
};
UtcTime CurrentUtcTime();
// The computer's name (NetBIOS), in UTF-8; empty when it cannot be had.
Text ComputerNameUtf8();
// `size` bytes from the system's cryptographic random generator; false when it gave none.
bool SystemRandom(void* data, unsigned long size);
void SleepMs(int ms);
// Process-wide: false makes SleepMs return at once (the console scan's --no-pause).
void SetPausesEnabled(bool enabled);
// Dispatches what is already queued for this thread; leaves WM_QUIT in the queue.
void ProcessPendingMessages();
