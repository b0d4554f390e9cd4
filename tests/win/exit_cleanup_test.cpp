// The exit clean-up of the program-wide state.
#include <gtest/gtest.h>

#include "platform/program.h"

namespace {

TEST(ExitCleanup, KeepsTheTextsAWorkerMayStillWriteUntilNoneRuns)
{
    Program& program = TheProgram();
    ProgramState& s = program.state;
    bool workerRuns = true;
    // The lambda lets the test decide whether a worker counts as running. It is cleared at the end
    // so later tests do not use it.
    program.workersEnded = [&] { return !workerRuns; };
    for (bool runs : {true, false}) {
        SCOPED_TRACE(runs ? "a worker still runs" : "no worker left");
        workerRuns = runs;
        // Each pass recreates the tray records and sets both folders, so ExitCleanup starts from
        // the same state whatever the earlier pass cleared.
        CreateTrayRecords(s);
        s.resultFolder = "D:\\results\\";
        s.chosenFolder = "D:\\scanned";
        ExitCleanup();
        // With a worker running, the folder texts are kept; with none, both are emptied.
        EXPECT_EQ(s.resultFolder, runs ? "D:\\results\\" : "");
        EXPECT_EQ(s.chosenFolder, runs ? "D:\\scanned" : "");
        // No worker touches the tray records.
        EXPECT_EQ(s.trayState, nullptr);
        EXPECT_EQ(s.trayIconRecord, nullptr);
    }
    program.workersEnded = nullptr;
}

}  // namespace
