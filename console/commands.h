// The console program's two commands; each gives the process exit code.
#pragma once

#include "console/options.h"

enum ExitCode { kNothingFound = 0, kFound = 1, kError = 2 };

class ConsoleView;

// `configPath` is a full path; the current directory is its folder. `view`, when
// given, is the view the scan reports to, made with options.deleteRegistry.
int RunConsoleScan(const ConsoleOptions& options, const Text& configPath, ConsoleView* view = nullptr);
int RunImport(const ConsoleOptions& options, const Text& configPath);
// The command the options name. Whatever it throws ends it with kError and one
// line on standard error ("扫描意外终止：…" or "导入意外终止：…"), never abnormally.
int RunCommand(const ConsoleOptions& options, const Text& configPath, ConsoleView* view = nullptr);

// Set by Ctrl-C, Ctrl-Break or the console's closing once StopOnConsoleControl
// ran; a running scan stops between two operations when it is set.
void* StopEvent();
void StopOnConsoleControl();
