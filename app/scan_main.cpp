// SorvalenScan: the scan without the window, for scripts and scheduled tasks,
// and the import of public hash lists into the databases.
#include <windows.h>

#include <vector>

#include "console/commands.h"
#include "console/console_output.h"
#include "databases/load.h"
#include "platform/files.h"

namespace {

// The folder with its backslash, so a drive's root stays the root.
Text FolderOfFile(const Text& path)
{
    const int slash = FindLastText(path, "\\");
    return slash == -1 ? Text(".") : LeftText(path, slash);
}

int Run(int argc, char** argv)
{
    std::vector<Text> args(argv + 1, argv + argc);
    ConsoleOptions options;
    Text error;
    if (!ParseConsoleOptions(args, options, error)) {
        WriteError(error);
        return kError;
    }
    if (options.help || options.version) {
        const char* text = options.help ? kConsoleUsage : kConsoleVersion;
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD written = 0;
        WriteFile(out, text, lstrlenA(text), &written, nullptr);
        return kNothingFound;
    }

    // Paths on the command line are the caller's; those in config.ini are taken
    // from the configuration file's folder, as the window program takes them
    // from its own folder.
    const Text config =
        options.config.empty() ? ConfigPath(ProgramFolder()) : FullPath(options.config);
    if (!options.folder.empty()) options.folder = FullPath(options.folder);
    if (!options.importFile.empty()) options.importFile = FullPath(options.importFile);
    if (!options.caFile.empty()) options.caFile = FullPath(options.caFile);
    const DWORD attributes = GetFileAttributesA(config.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        WriteError("找不到配置文件：" + config);
        return kError;
    }
    SetCurrentDirectoryA(FolderOfFile(config).c_str());

    StopOnConsoleControl();
    return RunCommand(options, config);
}

}  // namespace

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS);
    // Before a command runs (the options, the paths): a failure is an error too.
    try {
        return Run(argc, argv);
    } catch (...) {
        const char message[] = "意外终止。\r\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, lstrlenA(message), &written, nullptr);
        return kError;
    }
}
