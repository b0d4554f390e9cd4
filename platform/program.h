// The program's lifetime: the one ProgramState with its stores, start-up steps
// and the exit clean-up.
#pragma once

#include <functional>
#include <vector>

#include "core/stores.h"
#include "platform/program_state.h"

struct Program {
    ProgramState state;
    Stores stores;
    // True when no scan worker is left; ExitCleanup asks it (none set: no workers).
    std::function<bool()> workersEnded;
};

// Lives until the process ends; never destroyed, so a worker cut short by the
// end of the process never sees it torn down.
Program& TheProgram();

// The folder to make current for the run directory: a drive root "Q:" alone would
// name the drive's own current folder, so it becomes "Q:\"; others stay as they are.
Text CurrentFolderFor(const Text& runDirectory);
// Makes the run directory the process's current directory.
bool EnterRunDirectory(const Text& runDirectory);

void CreateTrayRecords(ProgramState& state);
// Releases the program-wide texts and the tray records. Texts a worker may still
// write are kept while one runs: the end of the process takes them with it.
void ExitCleanup();

// Roots "A:" to "Z:" of removable, fixed, remote and CD-ROM drives, in letter order.
std::vector<Text> ListDrives();
// The drive types (GetDriveTypeA) that a whole-disk scan walks.
bool IsScannedDriveType(unsigned driveType);
