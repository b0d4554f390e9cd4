/*
 * Appends text to report files, one listed Report per path, keeping whatever could not be written
 * so that a single loss message can account for it. Append and EndPhase both go through
 * WriteWaiting, which drops the lock around each file write. TakeLossMessage runs at most once: it
 * sets told_, after which Append refuses and writing stops.
 */
#include "scan/report_writer.h"

#include <algorithm>

#include "core/numbers.h"
#include "platform/files.h"

namespace {

// At most this many report names in the message; the rest as a number.
constexpr std::size_t kNamesShown = 10;

}  // namespace

bool ReportWriter::WriteWaiting(Report& report, std::unique_lock<std::mutex>& hold)
{
    while (!told_ && !report.waiting.empty()) {
        // Stays in the list while written: a message taken meanwhile counts it.
        const Text& addition = report.waiting.front().addition;
        // The lock is released for the file write so TakeLossMessage can run meanwhile; told_ is
        // checked again before each next write.
        hold.unlock();
        const bool written = AppendToFile(report.path, addition);
        hold.lock();
        // A failed write leaves this addition and all behind it waiting, to be written by a later
        // Append to the same path or by EndPhase.
        if (!written) return false;
        report.waiting.pop_front();
    }
    return report.waiting.empty();
}

bool ReportWriter::Append(const Text& path, const Text& addition, Kind kind)
{
    std::unique_lock<std::mutex> hold(lock_);
    if (told_) return false;
    auto report = std::find_if(reports_.begin(), reports_.end(),
                               [&](const Report& r) { return r.path == path; });
    // A path still listed after a failed write gets the new addition behind its earlier ones.
    if (report == reports_.end()) report = reports_.insert(reports_.end(), Report{path, {}});
    report->waiting.push_back({addition, kind});
    if (!WriteWaiting(*report, hold)) return false;
    // Once told_ is set the lists are left as they are, matching TakeLossMessage.
    if (!told_) reports_.erase(report);
    return true;
}

void ReportWriter::CountLost(const Report& report)
{
    if (report.waiting.empty()) return;
    for (const Waiting& w : report.waiting) {
        ++(w.kind == Kind::Record ? lostRecords_ : lostRegistryLines_);
    }
    // Each report is named once in the message, by its path after the last backslash, however many
    // of its additions were lost.
    const Text name = SplitAtLast(report.path, "\\", "右");
    if (std::find(lostReports_.begin(), lostReports_.end(), name) == lostReports_.end())
        lostReports_.push_back(name);
}

void ReportWriter::EndPhase()
{
    std::unique_lock<std::mutex> hold(lock_);
    while (!told_ && !reports_.empty()) {
        Report& report = reports_.front();
        WriteWaiting(report, hold);
        if (told_) break;  // counted with the message
        // What WriteWaiting could not write is counted lost here, and the report leaves the list.
        CountLost(report);
        reports_.pop_front();
    }
}

Text ReportWriter::TakeLossMessage()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (told_) return Text();
    told_ = true;
    // The lists stay: the worker may still be inside a write of their front.
    for (const Report& report : reports_) CountLost(report);
    // With nothing lost no message is given, yet told_ stays set, so later Append calls return
    // false.
    if (lostRecords_ == 0 && lostRegistryLines_ == 0) return Text();

    Text names;
    for (std::size_t k = 0; k < lostReports_.size() && k < kNamesShown; ++k)
        names += (k ? "、" : "") + lostReports_[k];
    // With 12 reports lost, the first 10 names are followed by " 等 12 个报告".
    if (lostReports_.size() > kNamesShown)
        names += ConcatTexts(" 等 ", NumberToText(static_cast<int>(lostReports_.size())), " 个报告");
    const Text message = ConcatTexts("有 ", NumberToText(lostRecords_), " 条记录和 ",
                                     NumberToText(lostRegistryLines_),
                                     " 条注册表记录未能写入报告：", names);
    lostRecords_ = 0;
    lostRegistryLines_ = 0;
    lostReports_.clear();
    return message;
}
