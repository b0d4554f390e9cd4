/*
 * Keeps the state of every scan control in one ScanControlsState behind lock_. Getters copy one
 * value out under the lock. Setters go through Change, which edits the state under the lock and
 * then calls changed_ once the lock is released. TakeTypedText writes without announcing anything,
 * and Snapshot hands back a copy of the whole state.
 */
#include "scan/scan_model.h"

// The enumerator's value is used directly as the array index; each array holds ScanControl::Count
// entries.
static int Index(ScanControl control) { return static_cast<int>(control); }

template <class F>
void ScanModel::Change(F&& change)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        change(state_);
    }
    // Called after the lock is released: a callback that reads the model back would otherwise
    // block on lock_, which std::mutex cannot take twice.
    if (changed_) changed_();
}

Text ScanModel::GetText(ScanControl control)
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_.text[Index(control)];
}

void ScanModel::SetText(ScanControl control, const Text& text)
{
    Change([&](ScanControlsState& s) { s.text[Index(control)] = text; });
}

bool ScanModel::IsChecked(ScanControl control)
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_.checked[Index(control)];
}

void ScanModel::SetEnabled(ScanControl control, bool enabled)
{
    Change([&](ScanControlsState& s) { s.enabled[Index(control)] = enabled; });
}

int ScanModel::ProgressPosition()
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_.progressPosition;
}

void ScanModel::SetProgressPosition(int position)
{
    Change([&](ScanControlsState& s) { s.progressPosition = position; });
}

void ScanModel::SetProgressMaximum(int maximum)
{
    Change([&](ScanControlsState& s) { s.progressMaximum = maximum; });
}

void ScanModel::SetTimerPeriod(int milliseconds)
{
    Change([&](ScanControlsState& s) { s.timerPeriod = milliseconds; });
}

int ScanModel::TimerPeriod()
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_.timerPeriod;
}

bool ScanModel::IsEnabled(ScanControl control)
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_.enabled[Index(control)];
}

bool ScanModel::DeletesRegistryValues()
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_.deletesRegistryValues;
}

void ScanModel::SetChecked(ScanControl control, bool checked)
{
    Change([&](ScanControlsState& s) { s.checked[Index(control)] = checked; });
}

void ScanModel::SetDeletesRegistryValues(bool deletes)
{
    Change([&](ScanControlsState& s) { s.deletesRegistryValues = deletes; });
}

void ScanModel::TakeTypedText(ScanControl control, const Text& text)
{
    // Written under the lock but without Change, so changed_ is not called for this text.
    std::lock_guard<std::mutex> hold(lock_);
    state_.text[Index(control)] = text;
}

ScanControlsState ScanModel::Snapshot()
{
    std::lock_guard<std::mutex> hold(lock_);
    // Copied under one lock so every field comes from the same moment.
    return state_;
}
