// Small pieces shared by the benchmarks that run under Windows.
#pragma once

#include <windows.h>

#include <string>

// Seconds from the performance counter.
inline double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Creates `path` with `bytes` unless it exists, so a second run reuses the tree.
inline void PutOnce(const std::string& path, const std::string& bytes)
{
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

// Deletes the files directly in `folder`, leaving its subfolders.
inline void RemoveFolderFiles(const std::string& folder)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileA((folder + "\\" + entry.cFileName).c_str());
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

// Runs `exe` with `args`, its standard output and error into the file `output`,
// calling whileRunning(process) every 5 ms until it ends. The seconds it took;
// `code` is its exit code, 255 when it could not be started.
template <class WhileRunning>
double RunProgram(const std::string& exe, const std::string& args, const std::string& output,
                  DWORD& code, WhileRunning whileRunning)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info = {};
    std::string command = "\"" + exe + "\" " + args;
    code = 255;
    const double start = Seconds();
    if (!CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info)) {
        CloseHandle(out);
        return 0;
    }
    while (WaitForSingleObject(info.hProcess, 5) == WAIT_TIMEOUT) whileRunning(info.hProcess);
    const double took = Seconds() - start;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    CloseHandle(out);
    return took;
}
