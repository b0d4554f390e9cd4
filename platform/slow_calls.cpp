#include "platform/slow_calls.h"

#include <atomic>

namespace {

std::atomic<SlowCallHook> hook{nullptr};

}  // namespace

void SetSlowCallHook(SlowCallHook h) { hook.store(h); }

bool BeforeSlowCall(SlowCall call, const Text& subject)
{
    const SlowCallHook h = hook.load(std::memory_order_acquire);
    return !h || h(call, subject);
}
