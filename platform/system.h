// Clock and pacing.
#pragma once

#include "core/datetime.h"

DateTime CurrentDateTime();
void SleepMs(int ms);
// Process-wide: false makes SleepMs return at once (the console scan's --no-pause).
void SetPausesEnabled(bool enabled);
// Dispatches what is already queued for this thread; leaves WM_QUIT in the queue.
void ProcessPendingMessages();
