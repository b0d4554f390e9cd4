#include "scan/report_writer.h"

#include <algorithm>

#include "core/files.h"
#include "core/numbers.h"

namespace {

// At most this many report names in the message; the rest as a number.
constexpr std::size_t kNamesShown = 10;

}  // namespace

void ReportWriter::WriteWaiting(Report& report)
{
    while (!report.waiting.empty() && AppendToFile(report.path, report.waiting.front().addition))
        report.waiting.pop_front();
}

bool ReportWriter::Append(const Text& path, const Text& addition, Kind kind)
{
    std::lock_guard<std::mutex> hold(lock_);
    const auto report = std::find_if(reports_.begin(), reports_.end(),
                                     [&](const Report& r) { return r.path == path; });
    if (report != reports_.end()) {
        WriteWaiting(*report);
        if (!report->waiting.empty()) {
            report->waiting.push_back({addition, kind});
            return false;
        }
        reports_.erase(report);
    }
    if (AppendToFile(path, addition)) return true;
    reports_.push_back({path, {{addition, kind}}});
    return false;
}

void ReportWriter::CountLost(const Report& report)
{
    if (report.waiting.empty()) return;
    for (const Waiting& w : report.waiting) {
        ++(w.kind == Kind::Record ? lostRecords_ : lostRegistryLines_);
    }
    const Text name = SplitAtLast(report.path, "\\", "右");
    if (std::find(lostReports_.begin(), lostReports_.end(), name) == lostReports_.end())
        lostReports_.push_back(name);
}

void ReportWriter::EndPhase()
{
    std::lock_guard<std::mutex> hold(lock_);
    for (Report& report : reports_) {
        WriteWaiting(report);
        CountLost(report);
    }
    reports_.clear();
}

Text ReportWriter::TakeLossMessage()
{
    std::lock_guard<std::mutex> hold(lock_);
    for (const Report& report : reports_) CountLost(report);
    reports_.clear();
    if (lostRecords_ == 0 && lostRegistryLines_ == 0) return Text();

    Text names;
    for (std::size_t k = 0; k < lostReports_.size() && k < kNamesShown; ++k)
        names += (k ? "、" : "") + lostReports_[k];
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
