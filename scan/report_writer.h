// The additions to the report files of one scan. An addition whose write fails
// waits, in order, and is tried again before the next addition to the same
// report and once more when the phase ends, so a report held open by another
// program for a while loses nothing. What cannot be written by then, or still
// waits when the scan is stopped, is counted and told once.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "core/text.h"

class ReportWriter {
public:
    enum class Kind { Record, RegistryLine };

    // Appends `addition` to the report at `path` after whatever waits for that
    // report; false when it has to wait itself.
    bool Append(const Text& path, const Text& addition, Kind kind);
    // The end of a phase: one more try for everything waiting; the rest is lost.
    void EndPhase();
    // The message about the additions that were not written, counting what still
    // waits as not written; the empty text when there are none or they were told.
    Text TakeLossMessage();

private:
    struct Waiting {
        Text addition;
        Kind kind;
    };
    struct Report {
        Text path;
        std::deque<Waiting> waiting;
    };

    // Writes what waits for `report`, in order, up to the first failure.
    static void WriteWaiting(Report& report);
    void CountLost(const Report& report);

    std::mutex lock_;  // a stop reads the counts while the worker may still be writing
    std::vector<Report> reports_;  // those with additions waiting
    int lostRecords_ = 0;
    int lostRegistryLines_ = 0;
    std::vector<Text> lostReports_;  // file names, in the order of their first loss
};
