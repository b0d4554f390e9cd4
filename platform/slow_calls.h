// The start of every file, registry and process call of the scan engine that can
// take long (a network share that has gone away, a stuck device). A test may hold
// such a call up there, or make it fail; without a hook each call goes on at once.
#pragma once

#include "core/text.h"

enum class SlowCall {
    Walk, Size, Exists, Digest, Append, RegistryTest, RegistryDelete, ProcessLookup,
    Replace,  // a database put in place, or its old file put back
};

// Asked on the calling thread before the call; false makes the call fail as the
// system's call would. `subject` is the path, folder or registry value concerned.
using SlowCallHook = bool (*)(SlowCall call, const Text& subject);
void SetSlowCallHook(SlowCallHook hook);

// True when the call may go on.
bool BeforeSlowCall(SlowCall call, const Text& subject);
