// Which processes run, which executable each was started from, and ending one.
// Every call takes fresh snapshots and releases them before it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/text.h"

struct ProcessEntry {
    std::uint32_t processId = 0;
    Text exeName;
    std::uint32_t moduleId = 0;
    std::uint32_t parentProcessId = 0;
    std::int32_t basePriority = 0;
    std::uint32_t threadCount = 0;
};

extern const char* const kNotRunning;  // "暂无运行、或已运行360保险箱！"

// In the order of the platform's process snapshot; empty when none can be taken.
std::vector<ProcessEntry> ListProcesses();
// The first process in snapshot order with exactly that executable name; 0 for none.
std::uint32_t ProcessIdOfName(const Text& name);
// The executable of the process (its first module); the empty text when unreadable.
Text ExePathOfProcess(std::uint32_t processId);
Text ExePathOfName(const Text& name);
// The executable name of a running process started from `path` (byte-exact), or
// kNotRunning. Pauses 1 ms per running process; `proceed`, when given, is asked
// before each and a false answer ends the search (the result is then kNotRunning).
Text RunningProcessOf(const Text& path, const std::function<bool()>& proceed = {});
// Ends the owner of a top-level window titled `name`, else the first process of
// that executable name (case ignored). True when it was ended.
bool EndProcessByName(const Text& name);

// A running process as the task manager lists it.
struct ProcessRow {
    std::uint32_t processId = 0;
    // The executable name; one the code page cannot hold is written as the scan
    // writes names (its short name where there is one).
    Text name;
    // False when `name` is not the process's own name, so that a lookup by name
    // cannot find the process: it is then known by its identifier alone.
    bool nameIdentifies = true;
    std::wstring ownName;         // the name as the system holds it
    std::uint64_t startTime = 0;  // when the process was created; 0 when unknown
};

// In the order of the platform's process snapshot, as ListProcesses.
std::vector<ProcessRow> ListProcessRows();
// The executable path of the row's process, each name written as `name` is; the
// empty text when it cannot be read or the process is no longer the one listed.
Text ExePathOfRow(const ProcessRow& row);
// Ends the row's process if it still runs as listed (the same identifier, name and
// creation time). True when it was ended.
bool EndProcessOfRow(const ProcessRow& row);
