/*
 * Writes to standard output and error under one mutex, so a progress line drawn on standard error
 * with a leading carriage return is blanked out before any other line goes out. Also converts code
 * page 936 text to UTF-8 for JSON records and makes paths full.
 */
#include "console/console_output.h"

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "console/result_lines.h"

namespace {

std::mutex outputLock;
// Zero means no progress line is on screen and nothing needs erasing.
size_t progressShown = 0;  // bytes of the progress line on the console

// A null or invalid standard handle makes this write nothing.
void Write(DWORD which, const Text& bytes)
{
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The caller must hold outputLock. For example, after a 12-byte progress line this writes CR, 12
// spaces and CR, leaving the cursor at the start of a blank line.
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
    // The console check runs once, at the first call; when standard error is not a console, no
    // progress is ever drawn and progressShown stays 0.
    static const bool console = ErrorIsConsole();
    if (!console) return;
    std::lock_guard<std::mutex> hold(outputLock);
    Text shown = "\r" + line;
    // If a 20-byte line is followed by a 15-byte one, 5 spaces cover the old tail. No CR is added
    // at the end, so the next progress line starts from the line's beginning through its own CR.
    if (line.size() < progressShown) shown += Text(progressShown - line.size(), ' ');
    Write(STD_ERROR_HANDLE, shown);
    progressShown = line.size();
}

void WriteJsonLine(const Text& utf8)
{
    std::lock_guard<std::mutex> hold(outputLock);
    ClearLocked();
    // Lines end in LF only, unlike the CR LF of WriteOut, as JSON Lines expects.
    Write(STD_OUTPUT_HANDLE, utf8 + "\n");
}

Text Utf8Of(const Text& text)
{
    Text utf8;
    if (!text.empty()) {
        const int length = static_cast<int>(text.size());
        // Code page 936 yields at most one UTF-16 unit per byte, so `text.size()` units suffice.
        // Each unit needs at most 3 UTF-8 bytes, hence the factor of 3; a failed conversion gives
        // empty text.
        std::wstring wide(text.size(), L'\0');
        const int wideLength = MultiByteToWideChar(936, 0, text.data(), length, &wide[0], length);
        if (wideLength > 0) {
            utf8.resize(static_cast<std::size_t>(wideLength) * 3);
            const int written = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &utf8[0],
                                                    static_cast<int>(utf8.size()), nullptr, nullptr);
            utf8.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
        }
    }
    return utf8;
}

Text JsonString(const Text& text) { return JsonUtf8String(Utf8Of(text)); }

Text FullPath(const Text& path)
{
    char full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // 0 means failure, and a length at or above the buffer size means the buffer was too small; in
    // either case the path is returned unchanged.
    return length == 0 || length >= sizeof full ? path : Text(full, length);
}

void ClearProgress()
{
    std::lock_guard<std::mutex> hold(outputLock);
    ClearLocked();
}
