#include "console/console_output.h"

#include <windows.h>

#include <mutex>

namespace {

std::mutex outputLock;
size_t progressShown = 0;  // bytes of the progress line on the console

void Write(DWORD which, const Text& bytes)
{
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void ClearLocked()
{
    if (progressShown == 0) return;
    Write(STD_ERROR_HANDLE, "\r" + Text(progressShown, ' ') + "\r");
    progressShown = 0;
}

}  // namespace

bool ErrorIsConsole()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void WriteOut(const Text& line)
{
    std::lock_guard<std::mutex> hold(outputLock);
    ClearLocked();
    Write(STD_OUTPUT_HANDLE, line + "\r\n");
}

void WriteError(const Text& line)
{
    std::lock_guard<std::mutex> hold(outputLock);
    ClearLocked();
    Write(STD_ERROR_HANDLE, line + "\r\n");
}

void ShowProgress(const Text& line)
{
    static const bool console = ErrorIsConsole();
    if (!console) return;
    std::lock_guard<std::mutex> hold(outputLock);
    Text shown = "\r" + line;
    if (line.size() < progressShown) shown += Text(progressShown - line.size(), ' ');
    Write(STD_ERROR_HANDLE, shown);
    progressShown = line.size();
}

void ClearProgress()
{
    std::lock_guard<std::mutex> hold(outputLock);
    ClearLocked();
}
