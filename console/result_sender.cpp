#include "console/result_sender.h"

#include <windows.h>

#include "console/result_lines.h"
#include "platform/files.h"
#include "platform/stream_socket.h"
#include "platform/system.h"

namespace {

// The whole lines of a spool file as syslog frames. A line cut short by a crash
// while it was written has no LF and is left out: it was never a result.
Text FramesOf(const Bytes& spool)
{
    Text frames;
    const Text text(spool.begin(), spool.end());
    const unsigned long process = GetCurrentProcessId();
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != Text::npos; at = end + 1) {
        if (end == at) continue;
        const UtcTime t = CurrentUtcTime();
        frames += SyslogFrame(text.substr(at, end - at),
                              Rfc3339Utc(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond),
                              process);
    }
    return frames;
}

// One connection: the frames sent, our side ended, the collector's orderly close awaited.
bool SendBatch(const Collector& collector, const Text& frames, std::uint64_t connectMs, std::uint64_t deadline,
               Delivery& result)
{
    StreamSocket socket;
    StreamOptions options;
    options.tls = collector.tls;
    options.caFile = collector.caFile;
    if (!socket.Connect(collector.host, collector.port, options, std::min(GetTickCount64() + connectMs, deadline),
                        result.reason, result.refused))
        return false;
    if (!socket.Send(frames.data(), frames.size(), deadline)) return result.reason = "发送超时或连接中断", false;
    if (!socket.CloseAndConfirm(deadline)) return result.reason = "收集端未确认收到", false;
    return true;
}

}  // namespace

Delivery SendSpool(const Collector& collector, const Text& spoolFolder, const Text& ownFile,
                   std::uint64_t connectMs, std::uint64_t deadline)
{
    // A spool grown large while the collector was away is sent in batches of a
    // few megabytes, each confirmed and removed before the next, so that every
    // run within its time bound makes headway.
    constexpr std::size_t kBatchBytes = 4u << 20;
    Delivery result;
    std::vector<Text> names = FileNamesByAge(spoolFolder, "*.jsonl");
    const Text ownName = ownFile.substr(ownFile.rfind('\\') + 1);
    std::erase(names, ownName);
    if (!ownFile.empty()) names.push_back(ownName);
    std::vector<Text> batch;
    Text frames;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Text path = spoolFolder + "\\" + names[i];
        // A file another running scan holds open for writing cannot be opened for
        // reading alone: it is that scan's to send.
        const Bytes spool = ReadWholeFile(path);
        if (!spool.empty() || FileSize(path) == 0) {
            frames += FramesOf(spool);
            batch.push_back(path);
        }
        if (batch.empty() || (frames.size() < kBatchBytes && i + 1 < names.size())) continue;
        if (!frames.empty() && !SendBatch(collector, frames, connectMs, deadline, result)) return result;
        for (const Text& sent : batch) RemoveFile(sent);
        batch.clear();
        frames.clear();
    }
    result.delivered = true;
    return result;
}
