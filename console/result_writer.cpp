#include "console/result_writer.h"

#include <windows.h>

#include "console/console_output.h"
#include "platform/system.h"

bool ResultWriter::Open(const Text& resultsPath, const Text& spoolPath)
{
    sending_ = !spoolPath.empty();
    const bool spooled = !sending_ || spool_.Open(spoolPath);
    const bool opened = results_.Open(resultsPath) && spooled;
    allWritten_ = allWritten_ && opened;
    return opened;
}

void ResultWriter::Add(const char* type, const Text& fields)
{
    const Text line = lines_.Next(type, fields);
    // The spool first: a line that reached any place is also there to be sent.
    if (sending_ && !spool_.Append(line + "\n")) allWritten_ = false;
    if (!results_.Append(line + "\n")) allWritten_ = false;
    if (toStandardOutput_) WriteJsonLine(line);
}

void ResultWriter::Close()
{
    results_.Close();
    spool_.Close();
}

ResultLines NewResultLines(const Text& givenHost)
{
    unsigned char random[16] = {};
    if (!SystemRandom(random, sizeof random)) {
        // Not to be expected; the time, the tick count and the process keep two scans apart.
        const UtcTime now = CurrentUtcTime();
        const unsigned long long ticks = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
        const int parts[] = {now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond};
        for (int i = 0; i < 7; ++i) random[i] = static_cast<unsigned char>(parts[i]);
        for (int i = 0; i < 8; ++i) random[8 + i] = static_cast<unsigned char>(ticks >> (8 * i));
    }
    return ResultLines(givenHost.empty() ? ComputerNameUtf8() : Utf8Of(givenHost), ScanIdOf(random));
}
