// The console scan: the scan run of the window program behind a console view.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <string>

#include "console/commands.h"
#include "console/console_output.h"
#include "console/console_view.h"
#include "console/result_sender.h"
#include "console/result_writer.h"
#include "core/numbers.h"
#include "databases/load.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/program.h"
#include "platform/system.h"
#include "platform/system_path.h"
#include "scan/scan_run.h"
#include "scan/signature_index.h"

namespace {

const char kWalking[] = "正在遍历文件......";
const char kRegistryPhase[] = "正在扫描 注册表......";

bool Readable(const Text& path)
{
    if (path.empty()) return false;
    HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return !IsFolder(path);
}

// Every database named and readable, the result location a folder: a scan
// that could not flag anything must not report "nothing found".
bool CheckConfiguration(const Text& config, Text& location)
{
    struct {
        const char* section;
        const char* what;
    } const databases[] = {{kSizeSection, "大小数据库"},
                           {kMd5Section, "MD5 数据库"},
                           {kAttachedSection, "附属文件数据库"},
                           {kRegistrySection, "注册表数据库"}};
    for (const auto& database : databases) {
        const Text path = FullPath(ReadIniValue(config, database.section, kDataKey));
        if (path.empty()) {
            WriteError(ConcatTexts("配置文件没有指定", database.what, "：[", database.section, "]"));
            return false;
        }
        if (!Readable(path)) {
            WriteError(ConcatTexts("无法读取", database.what, "：", path));
            return false;
        }
    }
    location = ReadIniValue(config, kResultSection, kDataKey);
    if (!location.empty()) location = FullPath(location);
    if (location.empty() || !IsFolder(location)) {
        WriteError(ConcatTexts("保存结果位置不存在：", location));
        return false;
    }
    return true;
}

// The report files of a scan folder with their sizes and times of last write,
// by their names on disk. The scan folder may lie past 260 characters.
std::map<std::wstring, std::pair<unsigned long long, unsigned long long>> Reports(const Text& folder)
{
    std::map<std::wstring, std::pair<unsigned long long, unsigned long long>> reports;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(SystemPath(folder + "\\*.txt").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return reports;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        reports[entry.cFileName] = {
            (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow,
            (static_cast<unsigned long long>(entry.ftLastWriteTime.dwHighDateTime) << 32) |
                entry.ftLastWriteTime.dwLowDateTime};
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return reports;
}

double Now() { return GetTickCount64() / 1000.0; }

// The folder of `path`, at most `most` bytes: a long one keeps its end, cut
// at a character.
Text ShownFolder(const Text& path, std::size_t most)
{
    std::size_t slash = 0, at = 0;
    while (at < path.size()) {
        if (path[at] == '\\') slash = at;
        at += IsLeadByte(static_cast<unsigned char>(path[at])) ? 2 : 1;
    }
    Text folder = path.substr(0, slash);
    if (folder.size() <= most) return folder;
    at = 0;
    while (folder.size() - at > most - 3) at += IsLeadByte(static_cast<unsigned char>(folder[at])) ? 2 : 1;
    return "..." + folder.substr(std::min(at, folder.size()));
}

Text Percent(double done, double total)
{
    char text[16];
    std::snprintf(text, sizeof text, " (%d%%)", total > 0 ? static_cast<int>(done * 100 / total) : 0);
    return text;
}

Text Progress(ConsoleView& view, Stores& stores, double seconds)
{
    const ScanControlsState s = view.Snapshot();
    const Text& phase = s.text[static_cast<int>(ScanControl::ScanType)];
    const Text& total = s.text[static_cast<int>(ScanControl::Edit1)];
    Text line;
    if (total.empty()) {
        // Walking: the total is not known yet; the folder of the last file found.
        const int found = stores.foundFiles.Count();
        line = ConcatTexts(kWalking, " ", NumberToText(found), "  ",
                           found > 0 ? ShownFolder(stores.foundFiles.ItemText(found - 1), 48) : Text());
    } else if (phase == kRegistryPhase) {
        const int lines = stores.registryLines.Count();
        line = ConcatTexts(phase, " ", NumberToText(s.progressPosition), "/", NumberToText(lines),
                           Percent(s.progressPosition, lines));
    } else {
        const Text& done = s.text[static_cast<int>(ScanControl::Edit2)];
        line = ConcatTexts(phase, " ", done.empty() ? Text("0") : done, "/", total,
                           Percent(TextToNumber(done), TextToNumber(total)));
    }
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "  已用 %.0f 秒", seconds);
    return line + elapsed;
}

unsigned long long WholeFileSize(const Text& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Stepping by characters: a second byte may be 0x5C.
bool EndsWithBackslash(const Text& path)
{
    std::size_t last = Text::npos;
    for (std::size_t at = 0; at < path.size(); at += IsLeadByte(static_cast<unsigned char>(path[at])) ? 2 : 1)
        last = at;
    return last != Text::npos && path[last] == '\\';
}

Text JsonBool(bool value) { return value ? "true" : "false"; }

// The databases the scan looked in, for its first and last lines.
Text DatabasesOf(const Stores& stores, bool withSha)
{
    std::vector<DatabaseFacts> facts = {
        {"size", SizeEntries(*stores.sizeDatabaseText.Snapshot()), stores.sizeFile.bytes,
         stores.sizeFile.fingerprint},
        {"md5", LineEntries(*stores.md5Lines.Snapshot()), stores.md5File.bytes, stores.md5File.fingerprint}};
    if (withSha)
        facts.push_back(
            {"sha", LineEntries(*stores.shaLines.Snapshot()), stores.shaFile.bytes, stores.shaFile.fingerprint});
    return DatabasesJson(facts);
}

Text UtcNow()
{
    const UtcTime t = CurrentUtcTime();
    return Rfc3339Utc(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

// The time left for sending: 10 s, or less when SORVALEN_SEND_TIMEOUT_MS says so.
std::uint64_t SendingTime()
{
    char value[32] = {};
    const DWORD length = GetEnvironmentVariableA("SORVALEN_SEND_TIMEOUT_MS", value, sizeof value);
    const long given = length > 0 && length < sizeof value ? std::atol(value) : 0;
    return given > 0 && given < 10000 ? static_cast<std::uint64_t>(given) : 10000;
}

// Sends the spool, this scan's file last; false, with the reason on standard
// error, when not every line was confirmed delivered.
bool Deliver(const ConsoleOptions& options, const Text& spoolFolder, const Text& spoolFile)
{
    const std::uint64_t start = GetTickCount64();
    Collector collector{options.sendHost, options.sendPort, !options.plainTcp, options.caFile};
    const Delivery delivery = SendSpool(collector, spoolFolder, spoolFile, 5000, start + SendingTime());
    if (delivery.delivered) return true;
    const Text where = ConcatTexts(options.sendHost, ":", NumberToText(options.sendPort));
    if (delivery.refused)
        WriteError(ConcatTexts("收集端 ", where, " 的证书不受信任（",
                               options.caFile.empty() ? Text("系统信任的根证书") : "CA 证书 " + options.caFile + " ",
                               "未签发此证书或主机名不符），未发送任何结果"));
    WriteError(ConcatTexts("无法将结果发送到 ", where, "（", delivery.reason, "），已保存在：", spoolFile,
                           "，下次运行时重新发送"));
    return false;
}

HANDLE stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);

BOOL WINAPI OnConsoleControl(DWORD event)
{
    SetEvent(stopEvent);
    // On close, log-off or shut-down the process ends when this returns: give
    // the scan a moment to stop between two operations and print its summary.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(4000);
    return TRUE;
}

}  // namespace

void* StopEvent() { return stopEvent; }

void StopOnConsoleControl()
{
    // Ctrl-C is off in a process started in a group of its own; take both.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int RunCommand(const ConsoleOptions& options, const Text& configPath, ConsoleView* view)
{
    const bool importing = !options.importFile.empty();
    const char* message;
    try {
        return importing ? RunImport(options, configPath) : RunConsoleScan(options, configPath, view);
    } catch (const std::bad_alloc&) {
        message = importing ? "导入意外终止：内存不足。" : "扫描意外终止：内存不足。";
    } catch (...) {
        message = importing ? "导入意外终止。" : "扫描意外终止。";
    }
    try {
        WriteError(message);
    } catch (...) {
        // No memory left even for the line: the bytes as they are.
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, lstrlenA(message), &written, nullptr);
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), "\r\n", 2, &written, nullptr);
    }
    return kError;
}

int RunConsoleScan(const ConsoleOptions& options, const Text& config, ConsoleView* givenView)
{
    Text location;
    if (!CheckConfiguration(config, location)) return kError;
    if (!options.folder.empty() && !IsFolder(options.folder)) {
        WriteError("文件夹不存在：" + options.folder);
        return kError;
    }
    if (!options.caFile.empty() && !Readable(options.caFile)) {
        WriteError("无法读取 CA 证书：" + options.caFile);
        return kError;
    }

    // Lives to the end of the process: a worker is never left with it torn down.
    Program& program = *new Program;
    ProgramState& state = program.state;
    Stores& stores = program.stores;
    if (!LoadDatabaseFiles(state, stores, config)) {
        WriteError("内存不足，无法载入数据库：" + config);
        return kError;
    }
    // Messages and the summary name full paths: a script may run from elsewhere.
    state.resultLocation = state.resultFolder = EndsWithBackslash(location) ? location : location + "\\";
    if (options.folder.empty())
        for (const Text& root : ListDrives()) stores.driveRoots.Add(root);

    ConsoleView& view = givenView ? *givenView : *new ConsoleView(options.deleteRegistry);
    view.SetText(ScanControl::Button1, "开始");
    view.SetChecked(ScanControl::Radio1, options.folder.empty());
    view.SetChecked(ScanControl::Radio2, !options.folder.empty());
    view.SetChecked(ScanControl::Check1, options.md5);
    view.SetChecked(ScanControl::Check2, options.attached);
    view.SetChecked(ScanControl::Check4, options.registry);
    SetPausesEnabled(!options.noPause);

    ScanRun& run = *new ScanRun(state, stores, view);
    run.SetChosenFolder(options.folder);
    run.NameScanFoldersByDate();
    const Text started = UtcNow();
    const double start = Now();
    run.StartOrContinueScan();
    const Text scanFolder = state.resultFolder;
    if (!IsFolder(scanFolder)) {
        view.ReleaseChecks();
        run.StopScan();
        WriteError("无法创建扫描文件夹：" + scanFolder);
        return kError;
    }
    // The result lines, each written as it is made to results.jsonl and, to be
    // sent, to this scan's file in the spool beside the program first.
    ResultWriter& results = *new ResultWriter(NewResultLines(options.host), options.json);
    const Text spoolFolder = ProgramFolder() + "\\spool";
    const bool sending = !options.sendHost.empty();
    const Text resultsFile = (EndsWithBackslash(scanFolder) ? scanFolder : scanFolder + "\\") + "results.jsonl";
    if (sending && !IsFolder(spoolFolder)) CreateFolder(spoolFolder);
    const Text spoolFile = sending ? ConcatTexts(spoolFolder, "\\", results.ScanId(), ".jsonl") : Text();
    if (!results.Open(resultsFile, spoolFile))
        WriteError(ConcatTexts("无法写入结果文件：", resultsFile, sending ? "、" + spoolFile : Text()));
    const Text databases = DatabasesOf(stores, !ReadIniValue(config, kShaSection, kDataKey).empty());
    results.Add("start", ConcatTexts(",\"databases\":", databases, ",\"started\":\"", started, "\""));
    // A folder of the same time of day on another day may hold reports already.
    const auto before = Reports(scanFolder);
    view.ReleaseChecks();

    bool interrupted = false;
    const SignatureIndexes indexes = IndexesOf(stores);
    // Each flagged file with the note of the first line holding the digest that
    // flagged it, in its database.
    auto printFlagged = [&] {
        for (const auto& [path, digests] : view.TakeFlagged()) {
            const Text note = (digests.matchedBy == FlaggedDigests::Kind::Md5
                                   ? indexes.md5->ReportNameOf(digests.md5, true)
                                   : indexes.sha->ReportNameOf(digests.Matched()))
                                  .value_or(Text());
            // Without SHA digests formed the line is the one of MD5 alone.
            Text sha;
            if (!digests.sha256.empty()) sha += ",\"sha256\":" + JsonString(digests.sha256);
            if (!digests.sha1.empty()) sha += ",\"sha1\":" + JsonString(digests.sha1);
            if (!sha.empty())
                sha += ConcatTexts(",\"matchedBy\":\"",
                                   digests.matchedBy == FlaggedDigests::Kind::Md5    ? "md5"
                                   : digests.matchedBy == FlaggedDigests::Kind::Sha1 ? "sha1"
                                                                                    : "sha256",
                                   "\"");
            results.Add("file", ConcatTexts(",\"path\":", JsonString(path), ",\"note\":", JsonString(note),
                                            ",\"size\":", std::to_string(WholeFileSize(path)),
                                            ",\"md5\":", JsonString(digests.md5), sha));
            if (!options.json && !options.quiet) WriteOut(ConcatTexts(note, "\t", path));
        }
    };
    while (!run.WaitUntilIdle(0)) {
        if (WaitForSingleObject(StopEvent(), 250) == WAIT_OBJECT_0) {
            interrupted = true;
            run.StopScan();  // between two operations, as the stop button
            // A worker inside a read that cannot be cut short is left behind:
            // it writes only into its own scan, and the summary does not wait.
            run.EndWorkers(1000);
            break;
        }
        printFlagged();
        if (!options.quiet || options.json) ShowProgress(Progress(view, stores, Now() - start));
    }
    printFlagged();
    ClearProgress();

    const int flagged = stores.matchedFiles.Count();
    int reports = 0;
    for (const auto& report : Reports(scanFolder)) {
        const auto old = before.find(report.first);
        reports += old == before.end() || old->second != report.second ? 1 : 0;
    }
    const int found = view.RegistryValuesFound();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", Now() - start);
    // A scan that ended unexpectedly is never "nothing found"; nor are reports
    // that lack records.
    const bool failed = view.Failed();
    const int unwrittenRecords = view.UnwrittenRecords(), unwrittenLines = view.UnwrittenRegistryLines();
    int code = interrupted || failed || unwrittenRecords > 0 || unwrittenLines > 0 || !results.AllWritten() ? kError
               : flagged > 0 || found > 0                                                            ? kFound
                                                                                                     : kNothingFound;
    for (const ConsoleView::RegistryValue& value : view.RegistryValues())
        results.Add("registry", ConcatTexts(",\"value\":", JsonString(value.path), ",\"deleted\":",
                                            JsonBool(value.deleted)));
    results.Add("summary", ConcatTexts(
            ",\"files\":", NumberToText(stores.foundFiles.Count()),
            ",\"flagged\":", NumberToText(flagged), ",\"reports\":", NumberToText(reports),
            ",\"registryFound\":", NumberToText(found), ",\"registryDeleted\":",
            NumberToText(view.RegistryValuesDeleted()), ",\"seconds\":", Text(seconds),
            ",\"scanFolder\":", JsonString(scanFolder), ",\"unwrittenRecords\":", NumberToText(unwrittenRecords),
            ",\"unwrittenRegistryLines\":", NumberToText(unwrittenLines), ",\"interrupted\":",
            JsonBool(interrupted), ",\"failed\":", JsonBool(failed), ",\"exitCode\":", NumberToText(code),
            ",\"databases\":", databases));
    results.Close();
    if (!results.AllWritten()) {
        WriteError(ConcatTexts("结果文件未能写全：", resultsFile, sending ? "、" + spoolFile : Text()));
        code = kError;
    }
    if (options.json) return sending && !Deliver(options, spoolFolder, spoolFile) ? kError : code;
    const Text unwritten =
        unwrittenRecords > 0 || unwrittenLines > 0
            ? ConcatTexts("，未能写入报告的记录 ", NumberToText(unwrittenRecords), " 条、注册表记录 ",
                          NumberToText(unwrittenLines), " 条")
            : Text();
    const Text summary = ConcatTexts(
        failed ? "扫描意外终止：" : interrupted ? "扫描已中断：" : "扫描结束：", "遍历文件 ",
        NumberToText(stores.foundFiles.Count()), " 个，标记文件 ", NumberToText(flagged),
        " 个，写入报告 ", NumberToText(reports), " 份", unwritten, "，注册表键值找到 ",
        NumberToText(found), " 个、删除 ", NumberToText(view.RegistryValuesDeleted()),
        " 个，用时 ", Text(seconds), " 秒，扫描文件夹：", scanFolder);
    if (!options.quiet) WriteOut(summary);
    return sending && !Deliver(options, spoolFolder, spoolFile) ? kError : code;
}
