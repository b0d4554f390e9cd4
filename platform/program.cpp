#include "platform/program.h"

#include <windows.h>

Program& TheProgram()
{
    static Program* program = new Program;
    return *program;
}

Text CurrentFolderFor(const Text& runDirectory)
{
    if (runDirectory.size() == 2 && runDirectory[1] == ':') return runDirectory + "\\";
    return runDirectory;
}

bool EnterRunDirectory(const Text& runDirectory)
{
    return SetCurrentDirectoryA(CurrentFolderFor(runDirectory).c_str()) != 0;
}

void CreateTrayRecords(ProgramState& state)
{
    state.trayState = new TrayState;
    auto* icon = new TrayIconRecord;
    icon->field7.assign(128, 0);
    icon->field10.assign(256, 0);
    icon->field12.assign(64, 0);
    state.trayIconRecord = icon;
}

void ExitCleanup()
{
    Program& program = TheProgram();
    ProgramState& s = program.state;
    if (!program.workersEnded || program.workersEnded()) {
        for (Text* t : {&s.chosenFolder, &s.browseInitialFolder, &s.resultFolder,
                        &s.resultLocation})
            Text().swap(*t);
    }
    delete s.trayState;
    s.trayState = nullptr;
    delete s.trayIconRecord;
    s.trayIconRecord = nullptr;
}

bool IsScannedDriveType(unsigned driveType)
{
    return driveType == DRIVE_REMOVABLE || driveType == DRIVE_FIXED ||
           driveType == DRIVE_REMOTE || driveType == DRIVE_CDROM;
}

std::vector<Text> ListDrives()
{
    std::vector<Text> roots;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const Text root{letter, ':'};
        if (IsScannedDriveType(GetDriveTypeA((root + "\\").c_str()))) roots.push_back(root);
    }
    return roots;
}
