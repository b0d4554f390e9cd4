#include "platform/process_lookup.h"

#include <algorithm>

#include <windows.h>

#include <tlhelp32.h>

#include <cstring>

#include "core/text.h"
#include "platform/slow_calls.h"
#include "platform/system.h"
#include "platform/system_path.h"

const char* const kNotRunning = "暂无运行、或已运行360保险箱！";

#if !defined(_WIN64)
static_assert(sizeof(PROCESSENTRY32) == 296, "the 32-bit process record is 296 bytes");
#endif

namespace {

// Names and paths read from single snapshot entries are kept to 256 bytes.
constexpr std::size_t kFieldBytes = 256;

class Snapshot {
public:
    Snapshot(DWORD kinds, DWORD processId)
        : handle_(CreateToolhelp32Snapshot(kinds, processId))
    {
    }
    ~Snapshot()
    {
        if (IsOpen()) CloseHandle(handle_);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return handle_; }

private:
    HANDLE handle_;
};

// A zero-terminated field, taken up to its first zero byte and never beyond `limit` bytes.
template <std::size_t N>
Text FieldText(const char (&field)[N], std::size_t limit = N)
{
    return Text(field, strnlen(field, limit < N ? limit : N));
}

// Calls `visit` for each process of the snapshot until it answers true.
template <class Visit>
void WalkProcesses(const Snapshot& snapshot, Visit visit)
{
    if (!snapshot.IsOpen()) return;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot.Handle(), &entry); more;
         more = Process32Next(snapshot.Handle(), &entry)) {
        if (visit(entry)) return;
    }
}

bool EqualIgnoringCase(const Text& a, const Text& b)
{
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.data(),
                          static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> list;
    Snapshot snapshot(TH32CS_SNAPPROCESS, 0);
    WalkProcesses(snapshot, [&](const PROCESSENTRY32& entry) {
        ProcessEntry item;
        item.processId = entry.th32ProcessID;
        item.exeName = FieldText(entry.szExeFile);
        item.moduleId = entry.th32ModuleID;
        item.parentProcessId = entry.th32ParentProcessID;
        item.basePriority = entry.pcPriClassBase;
        item.threadCount = entry.cntThreads;
        list.push_back(std::move(item));
        return false;
    });
    return list;
}

std::uint32_t ProcessIdOfName(const Text& name)
{
    std::uint32_t found = 0;
    Snapshot snapshot(TH32CS_SNAPALL, 0);
    WalkProcesses(snapshot, [&](const PROCESSENTRY32& entry) {
        if (FieldText(entry.szExeFile, kFieldBytes) != name) return false;
        found = entry.th32ProcessID;
        return true;
    });
    return found;
}

namespace {

Text ExePathFromModules(std::uint32_t processId)
{
    HANDLE handle = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    // A module list that is being changed while it is read is reported as a bad length.
    for (int retry = 0; handle == INVALID_HANDLE_VALUE && retry < 3 &&
                        GetLastError() == ERROR_BAD_LENGTH;
         ++retry)
        handle = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (handle == INVALID_HANDLE_VALUE) return Text();

    MODULEENTRY32 module = {};
    module.dwSize = sizeof(module);
    Text path;
    if (Module32First(handle, &module)) path = FieldText(module.szExePath, kFieldBytes);
    CloseHandle(handle);
    return path;
}

// The image path the system keeps for a running process. A 32-bit program cannot
// take a module snapshot of a 64-bit process, but may ask this of any process.
Text ExePathFromProcess(std::uint32_t processId)
{
    if (processId == 0) return Text();
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return Text();
    Text path;
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE) {
        char buffer[MAX_PATH * 4];
        DWORD length = sizeof buffer;
        if (QueryFullProcessImageNameA(process, 0, buffer, &length)) path.assign(buffer, length);
    }
    CloseHandle(process);
    return path;
}

}  // namespace

Text ExePathOfProcess(std::uint32_t processId)
{
    Text path = ExePathFromModules(processId);
    return path.empty() ? ExePathFromProcess(processId) : path;
}

Text ExePathOfName(const Text& name)
{
    // Identifier 0 means no process bears the name; its module snapshot would be our own.
    std::uint32_t processId = ProcessIdOfName(name);
    return processId == 0 ? Text() : ExePathOfProcess(processId);
}

Text RunningProcessOf(const Text& path, const std::function<bool()>& proceed)
{
    if (!BeforeSlowCall(SlowCall::ProcessLookup, path)) return kNotRunning;
    Text found;
    // A process started from the file bears the file's name: the module snapshot,
    // by far the dearest step, is taken for processes of that name only.
    const Text fileName = SplitAtLast(path, "\\", "右");
    const std::vector<ProcessEntry> processes = ListProcesses();
    for (const ProcessEntry& entry : processes) {
        if (proceed && !proceed()) break;
        SleepMs(1);
        if (!EqualIgnoringCase(entry.exeName, fileName)) continue;
        // A name stands for the first process that bears it. The list just taken
        // answers that as a second snapshot would, at a fraction of the cost.
        const auto first = std::find_if(processes.begin(), processes.end(),
                                        [&](const ProcessEntry& p) { return p.exeName == entry.exeName; });
        const std::uint32_t processId = entry.exeName.empty() ? 0 : first->processId;
        if (processId != 0 && ExePathOfProcess(processId) == path) {
            found = entry.exeName;
            break;
        }
    }
    return found.empty() ? Text(kNotRunning) : found;
}

bool EndProcessByName(const Text& name)
{
    if (name.empty()) return false;

    DWORD processId = 0;
    if (HWND window = FindWindowA(nullptr, name.c_str()))
        GetWindowThreadProcessId(window, &processId);
    if (processId == 0) {
        Snapshot snapshot(TH32CS_SNAPPROCESS, 0);
        WalkProcesses(snapshot, [&](const PROCESSENTRY32& entry) {
            if (!EqualIgnoringCase(FieldText(entry.szExeFile), name)) return false;
            processId = entry.th32ProcessID;
            return true;
        });
    }
    if (processId == 0) return false;

    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    if (!process) return false;
    bool ended = TerminateProcess(process, 0) != FALSE;
    CloseHandle(process);
    return ended;
}

namespace {

// The code page form of a name, or false when a character has none there.
bool NameInCodePage(const wchar_t* name, Text& text)
{
    static const bool utf8 = GetACP() == CP_UTF8;
    BOOL lost = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, name, -1,
                                           nullptr, 0, nullptr, utf8 ? nullptr : &lost);
    if (length <= 0 || lost) return false;
    text.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, name, -1, text.data(), length,
                        nullptr, nullptr);
    text.resize(static_cast<std::size_t>(length - 1));
    return true;
}

std::uint64_t StartTimeOf(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::wstring ImagePathOf(HANDLE process)
{
    std::vector<wchar_t> buffer(32768);
    DWORD length = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &length)) return std::wstring();
    return std::wstring(buffer.data(), length);
}

// The name the snapshot now gives the identifier; false when none runs under it.
bool CurrentOwnName(std::uint32_t processId, std::wstring& name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID != processId) continue;
        name = entry.szExeFile;
        found = true;
    }
    CloseHandle(snapshot);
    return found;
}

// The row's process opened with `access`, when it still runs as listed; else nullptr.
HANDLE OpenListedProcess(const ProcessRow& row, DWORD access)
{
    if (row.processId == 0) return nullptr;
    HANDLE process =
        OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, row.processId);
    if (!process) return nullptr;
    std::wstring name;
    DWORD exitCode = 0;
    const bool same = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE &&
                      (row.startTime == 0 || StartTimeOf(process) == row.startTime) &&
                      CurrentOwnName(row.processId, name) && name == row.ownName;
    if (same) return process;
    CloseHandle(process);
    return nullptr;
}

}  // namespace

std::vector<ProcessRow> ListProcessRows()
{
    std::vector<ProcessRow> rows;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return rows;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        ProcessRow row;
        row.processId = entry.th32ProcessID;
        row.ownName = entry.szExeFile;
        if (!NameInCodePage(entry.szExeFile, row.name)) {
            // Known by its identifier: the start time tells it from a later process
            // given the same one, and its folder gives the short name.
            row.nameIdentifies = false;
            std::wstring folder;
            if (HANDLE process =
                    OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
                row.startTime = StartTimeOf(process);
                const std::wstring image = ImagePathOf(process);
                const std::size_t cut = image.find_last_of(L'\\');
                if (cut != std::wstring::npos) folder = image.substr(0, cut + 1);
                CloseHandle(process);
            }
            row.name.clear();
            AppendNameText(row.name, folder, entry.szExeFile);
        }
        rows.push_back(std::move(row));
    }
    CloseHandle(snapshot);
    return rows;
}

namespace {

// The image path of the process, each name written as the scan writes names.
Text PathTextOfProcess(HANDLE process)
{
    const std::wstring image = ImagePathOf(process);
    return image.empty() ? Text() : PathText(image);
}

}  // namespace

Text ExePathOfRow(const ProcessRow& row)
{
    if (row.nameIdentifies) {
        const Text path = ExePathOfName(row.name);
        // A "?" stands for a character of a folder name the code page cannot hold.
        if (path.find('?') == Text::npos) return path;
        const std::uint32_t processId = ProcessIdOfName(row.name);
        HANDLE process = processId ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId)
                                   : nullptr;
        if (!process) return path;
        const Text written = PathTextOfProcess(process);
        CloseHandle(process);
        return written.empty() ? path : written;
    }
    HANDLE process = OpenListedProcess(row, 0);
    if (!process) return Text();
    const Text path = PathTextOfProcess(process);
    CloseHandle(process);
    return path;
}

bool EndProcessOfRow(const ProcessRow& row)
{
    HANDLE process = OpenListedProcess(row, PROCESS_TERMINATE);
    if (!process) return false;
    const bool ended = TerminateProcess(process, 0) != FALSE;
    CloseHandle(process);
    return ended;
}
