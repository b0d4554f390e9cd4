// The additions to the report files of one scan. An addition whose write fails
// waits, in order, and is tried again before the next addition to the same
// report and once more when the phase ends, so a report held open by another
// program for a while loses nothing. What cannot be written by then, or still
// waits when the scan is stopped, is counted and told once.
//
// No lock is held across a write: a stop that takes the message never waits for
// a report file. An addition being written when the message is taken counts as
// not written; once it is taken nothing more is written.
#pragma once

#include <deque>
#include <list>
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
    // waits or is being written as not written; the empty text when there are none
    // or they were told. The writer is done from then on: it writes nothing more.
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

    // Writes what waits for `report`, in order, up to the first failure, with
    // `hold` released during each write; true when nothing waits any more.
    bool WriteWaiting(Report& report, std::unique_lock<std::mutex>& hold);
    void CountLost(const Report& report);

    // Guards the lists and counts, never a write. Only the scan's check worker
    // adds and writes; a stop takes the message from the interface thread.
    std::mutex lock_;
    // Those with additions waiting; the front one of each may be being written.
    std::list<Report> reports_;
    bool told_ = false;
    int lostRecords_ = 0;
    int lostRegistryLines_ = 0;
    std::vector<Text> lostReports_;  // file names, in the order of their first loss
};
