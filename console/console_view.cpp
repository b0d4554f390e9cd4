/*
 * A ScanModel for the console that holds the check worker at its first read of three check boxes
 * until ReleaseChecks, and records every registry value the scan asks about. When deletion is on,
 * a value counts as deleted once it is found under fewer of the five roots than just before the
 * answer. That comparison is deferred: the value waits as pending, and the next call that reads or
 * changes view state settles it first. Messages go to standard error, and the unwritten-record
 * counts are parsed from them. Flagged files collect under their own lock until TakeFlagged takes
 * them.
 */
#include "console/console_view.h"

#include <cstdlib>
#include <cstring>

#include "console/console_output.h"
#include "platform/registry.h"

namespace {

// Under how many of the five roots the value exists.
int RootsHolding(const Text& path)
{
    const Text bare = StripRootNames(path);
    int roots = 0;
    for (int root = 1; root <= 5; ++root) roots += RegistryValueExists(root, bare) ? 1 : 0;
    return roots;
}

}  // namespace

ConsoleView::ConsoleView(bool deletesRegistryValues) : deletes_(deletesRegistryValues)
{
    ScanModel::SetDeletesRegistryValues(deletesRegistryValues);
}

// The registry check asks for the toggle only for a value it found, with the
// value's path shown in 标签5, and deletes right after the answer.
bool ConsoleView::DeletesRegistryValues()
{
    // Only one value can be pending, so the previous one is settled before this one replaces it.
    SettleDeletion();
    const Text path = GetText(ScanControl::Label5);
    // Read before the lock is taken: a registry read may be slow.
    const int roots = deletes_ ? RootsHolding(path) : 0;
    std::lock_guard<std::mutex> hold(countLock_);
    ++found_;
    // Every value asked about is recorded as not deleted; it becomes pending only when deletion is
    // on.
    values_.push_back({path, false});
    if (deletes_) {
        pendingPath_ = path;
        pendingRoots_ = roots;
    }
    return deletes_;
}

void ConsoleView::SettleDeletion()
{
    Text path;
    int roots = 0;
    {
        std::lock_guard<std::mutex> hold(countLock_);
        // A value found under zero roots is never pending, so it can never be counted as deleted.
        if (pendingRoots_ == 0) return;
        path.swap(pendingPath_);
        roots = pendingRoots_;
        pendingRoots_ = 0;
    }
    // The registry is read outside the lock. If a value held under 2 roots is now under 1, it
    // counts as deleted; if it is still under 2, nothing changes.
    if (RootsHolding(path) >= roots) return;
    std::lock_guard<std::mutex> hold(countLock_);
    ++deleted_;
    // The search runs from the end, because the newest entry with this path is the one that was
    // pending.
    for (auto value = values_.rbegin(); value != values_.rend(); ++value) {
        if (value->path == path) {
            value->deleted = true;
            break;
        }
    }
}

int ConsoleView::ProgressPosition()
{
    SettleDeletion();
    return ScanModel::ProgressPosition();
}

void ConsoleView::SetProgressPosition(int position)
{
    SettleDeletion();
    ScanModel::SetProgressPosition(position);
}

void ConsoleView::SetText(ScanControl control, const Text& text)
{
    SettleDeletion();
    ScanModel::SetText(control, text);
}

bool ConsoleView::IsChecked(ScanControl control)
{
    // Only these three boxes wait; the others are read at once. The predicate checks the flag, so
    // a release that came before the wait is not lost.
    if (control == ScanControl::Check1 || control == ScanControl::Check2 ||
        control == ScanControl::Check4) {
        std::unique_lock<std::mutex> hold(releaseLock_);
        released_.wait(hold, [&] { return checksReleased_; });
    }
    return ScanModel::IsChecked(control);
}

void ConsoleView::ReleaseChecks()
{
    {
        std::lock_guard<std::mutex> hold(releaseLock_);
        // The flag is set under the lock before notifying, so a waiter between its check and its
        // wait cannot miss it.
        checksReleased_ = true;
    }
    released_.notify_all();
}

// The scan tells what its reports could not take as "有 N 条记录和 M 条注册表记录
// 未能写入报告：...", perhaps after a line of its own.
void ConsoleView::Message(const Text& text, const Text&)
{
    WriteError(text);
    // For a message like "有 3 条记录和 2 条注册表记录未能写入报告：…", this adds 3 records and 2 lines; atoi stops
    // at the space after each number. Text without this phrase is only written out.
    const std::size_t tail = text.find("条注册表记录未能写入报告");
    const std::size_t head = tail == Text::npos ? Text::npos : text.rfind("有 ", tail);
    const std::size_t between = head == Text::npos ? Text::npos : text.find("条记录和 ", head);
    // A "条记录和 " that appears only after the tail belongs to no count, so the message is not
    // parsed.
    if (between == Text::npos || between > tail) return;
    const int records = std::atoi(text.c_str() + head + std::strlen("有 "));
    const int lines = std::atoi(text.c_str() + between + std::strlen("条记录和 "));
    std::lock_guard<std::mutex> hold(countLock_);
    // Counts add up across messages, so several reports' shortfalls combine.
    unwrittenRecords_ += records;
    unwrittenRegistryLines_ += lines;
}

int ConsoleView::UnwrittenRecords()
{
    std::lock_guard<std::mutex> hold(countLock_);
    return unwrittenRecords_;
}

int ConsoleView::UnwrittenRegistryLines()
{
    std::lock_guard<std::mutex> hold(countLock_);
    return unwrittenRegistryLines_;
}

std::vector<ConsoleView::RegistryValue> ConsoleView::RegistryValues()
{
    SettleDeletion();
    std::lock_guard<std::mutex> hold(countLock_);
    // Returns a copy, so the caller reads it without holding the lock.
    return values_;
}

int ConsoleView::RegistryValuesFound()
{
    SettleDeletion();
    std::lock_guard<std::mutex> hold(countLock_);
    return found_;
}

int ConsoleView::RegistryValuesDeleted()
{
    SettleDeletion();
    std::lock_guard<std::mutex> hold(countLock_);
    return deleted_;
}

void ConsoleView::FileFlagged(const Text& path, const FlaggedDigests& digests)
{
    std::lock_guard<std::mutex> hold(flaggedLock_);
    flagged_.emplace_back(path, digests);
}

void ConsoleView::ScanFailed()
{
    std::lock_guard<std::mutex> hold(flaggedLock_);
    // Once set, it is never cleared.
    failed_ = true;
}

std::vector<std::pair<Text, FlaggedDigests>> ConsoleView::TakeFlagged()
{
    std::lock_guard<std::mutex> hold(flaggedLock_);
    std::vector<std::pair<Text, FlaggedDigests>> taken;
    // Swapping empties the list, so each flagged file is returned only once.
    taken.swap(flagged_);
    return taken;
}

bool ConsoleView::Failed()
{
    std::lock_guard<std::mutex> hold(flaggedLock_);
    return failed_;
}
