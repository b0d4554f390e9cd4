// The console scanner started as scripts start it: its reports against the
// window program's, its exit codes and output, Ctrl-Break in the middle of a
// scan, and the import of hash lists into the databases.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

#include "app/main_window_ids.h"
#include "core/md5.h"
#include "core/sha.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/scan_session.h"
#include "tests/win/test_support.h"

namespace {

// Separator line that Record writes after each field of a report record, between the path, size,
// MD5 and running-process lines.
const std::string kDash = "——————————————————";
// Running-process field that Record writes by default, for a flagged file that is not a running
// process; the first test passes one.exe's own name instead because that file is running.
const std::string kNotRunning = "暂无运行、或已运行360保险箱！";

// Drops the last 12 characters of the built window program's path and appends the console
// program's file name. This assumes both programs are built into one folder and that the window
// program's file name is exactly 12 characters long.
Text BuiltConsole() { return BuiltProgram().substr(0, BuiltProgram().size() - 12) + "SorvalenScan.exe"; }

// MD5 text of exactly the given bytes, in the form the databases, reports and stdout lines are
// compared against.
std::string Md5Of(const std::string& bytes) { return Md5Text(bytes.data(), bytes.size()); }

// Builds config.ini with CRLF lines, one section per database plus the result location. Section
// headers must match byte for byte, including the doubled space in the registry header. `md5`
// defaults to md5.txt beside the program; tests pass another name or an absolute path to move the
// MD5 database.
std::string Config(const Text& results, const Text& md5 = "md5.txt")
{
    return "[文件大小数据]\r\n数据=size.txt\r\n[文件 MD5数据]\r\n数据=" + md5 +
           "\r\n[附属文件数据]\r\n数据=attached.txt\r\n[注册表  数据]\r\n数据=registry.txt\r\n"
           "[保存结果位置]\r\n数据=" + results + "\r\n";
}

// Splits on CRLF only, so a bare LF stays inside a line. A trailing CRLF adds no empty last
// element: "a\r\nb\r\n" gives {"a","b"}, "a\r\n\r\nb" gives {"a","","b"}, and "" gives {}.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        // With no further CRLF, substr has already taken the rest of the text; breaking here keeps
        // `end + 2` from wrapping npos around to 1.
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return lines;
}

struct Outcome {
    // 259 is STILL_ACTIVE. It stays in place when Wait's timeout passes before the process ends,
    // so any expected exit code of 0, 1 or 2 then fails.
    DWORD code = 259;
    std::string out, err;
};

// Starts the console program with its output in files. `group` puts it in a
// process group of its own on this program's console, for Ctrl-Break.
class ConsoleProcess {
public:
    // Output and error files are created fresh (CREATE_ALWAYS) and shared for read and write. Wait
    // reads them while this object still holds its write handles, which are closed only in the
    // destructor.
    ConsoleProcess(const Text& exe, const Text& args, const ScratchFolder& io, bool group = false)
        : outPath_(io / "out.txt"), errPath_(io / "err.txt")
    {
        // bInheritHandle is TRUE so the two handles pass to the child through STARTF_USESTDHANDLES
        // together with the TRUE inherit argument to CreateProcessA.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        out_ = CreateFileA(outPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
        err_ = CreateFileA(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = out_;
        startup.hStdError = err_;
        // The quoted executable is the first token of the command line, so the program's own
        // arguments begin at the second token even when the path has spaces.
        Text command = "\"" + exe + "\" " + args;
        // The working directory is the program's folder. Relative paths in arguments, such as
        // "--import list.txt" or "a.hsb", resolve there.
        const Text folder = exe.substr(0, exe.find_last_of('\\'));
        // The result is not checked. On failure info_ stays zeroed, so Running is false and Wait
        // returns code 259 with whatever the files hold.
        CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                       group ? CREATE_NEW_PROCESS_GROUP : 0, nullptr, folder.c_str(), &startup,
                       &info_);
    }
    // A child still running when the test ends (a failed assertion, a timeout) is killed with code
    // 99 and awaited for up to 5 s. This keeps it from holding files that the scratch folders are
    // removing.
    ~ConsoleProcess()
    {
        if (info_.hProcess) {
            TerminateProcess(info_.hProcess, 99);
            WaitForSingleObject(info_.hProcess, 5000);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
        CloseHandle(out_);
        CloseHandle(err_);
    }
    DWORD Id() const { return info_.dwProcessId; }
    // Zero-timeout wait: true only while the process exists and has not exited.
    bool Running() const { return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    // The default of 300000 ms is five minutes. The output files are read even when the wait times
    // out, so a failure message can show partial output.
    Outcome Wait(int timeoutMs = 300000)
    {
        Outcome run;
        if (info_.hProcess && WaitForSingleObject(info_.hProcess, timeoutMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(info_.hProcess, &run.code);
        run.out = ReadBytes(outPath_);
        run.err = ReadBytes(errPath_);
        return run;
    }

private:
    Text outPath_, errPath_;
    HANDLE out_ = INVALID_HANDLE_VALUE, err_ = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION info_ = {};
};

// Each run gets its own scratch folder for output. `process` is declared after `io`, so it is
// destroyed first and its handles are closed before the folder goes away.
Outcome RunConsole(const Text& exe, const Text& args)
{
    ScratchFolder io;
    ConsoleProcess process(exe, args, io);
    return process.Wait();
}

// A program folder with the console program, its databases and a result location.
struct Profile {
    // `program` must be declared before `exe`, because members initialize in declaration order and
    // exe's path is built from program's.
    ScratchFolder program, results;
    Text exe = program / "SorvalenScan.exe";
    // FALSE lets the copy overwrite, so every Profile starts with the freshly built console
    // program.
    Profile() { CopyFileA(BuiltConsole().c_str(), exe.c_str(), FALSE); }
    // Writes the four databases under their default names and a config.ini that points at them and
    // at `results`. Tests that need another MD5 or result path overwrite config.ini after this
    // call.
    void Databases(const std::string& sizes, const std::string& md5, const std::string& attached,
                   const std::string& registry) const
    {
        program.Put("size.txt", sizes);
        program.Put("md5.txt", md5);
        program.Put("attached.txt", attached);
        program.Put("registry.txt", registry);
        program.Put("config.ini", Config(results.Path()));
    }
    // Empty unless the result location holds exactly one entry. A caller asserting a non-empty
    // result therefore also asserts that exactly one scan folder was made.
    Text OnlyScanFolder() const
    {
        const std::vector<Text> folders = Entries(results.Path());
        return folders.size() == 1 ? results / folders[0] : Text();
    }
};

// Exact bytes of one report record. A note header and a 34-character '=' line come first, then
// path, size, MD5 and running process, each followed by kDash. Next comes one line per attached
// file found, then a blank separator and the registry heading.
std::string Record(const std::string& note, const std::string& path, const std::string& bytes,
                   const std::vector<std::string>& attached, const std::string& process = kNotRunning)
{
    std::string s = "文件备注：" + note + "\r\n" + std::string(34, '=') + "\r\n";
    s += "文件路径：" + path + "\r\n" + kDash + "\r\n";
    s += "文件尺寸：" + std::to_string(bytes.size()) + "\r\n" + kDash + "\r\n";
    s += "文件MD5：" + Md5Of(bytes) + "\r\n" + kDash + "\r\n";
    s += "运行进程：" + process + "\r\n" + kDash + "\r\n";
    for (const std::string& name : attached) s += "所包含附属文件：" + name + "\r\n" + kDash + "\r\n";
    // Registry values the scan found follow this heading. A record with none ends exactly here,
    // which is why whole-report equality works for 乙 and why equal-sized records can be counted
    // after Ctrl-Break.
    return s + "\r\n" + kDash + "\r\n注册表键值：\r\n";
}

TEST(ConsoleScan, WritesTheWindowProgramsReportsByteForByte)
{
    // Under C:\windows, where the window program's folder picker opens.
    const Text tree = "C:\\windows\\sorvalen-console-" + std::to_string(GetCurrentProcessId());
    // The destructor removes the tree even when an ASSERT returns early from the test.
    struct TreeGuard {
        Text path;
        ~TreeGuard() { RemoveTree(path); }
    } guard{tree};
    // "" comes first so the root exists before its subfolders; CreateDirectoryA does not create
    // parents.
    for (const char* folder : {"", "\\a", "\\b"}) CreateDirectoryA((tree + folder).c_str(), nullptr);
    // Distinct contents give two.exe and three.exe distinct MD5 entries, so each is flagged under
    // its own note.
    const std::string two = "the file of note 甲\r\n", three = "the file of note 乙\r\n";
    auto put = [&](const Text& name, const std::string& bytes) {
        HANDLE f = CreateFileA((tree + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(f);
    };
    put("a\\helper.dll", "h");
    put("a\\two.exe", two);
    put("b\\three.exe", three);
    put("b\\other.txt", "an ordinary file");
    // one.exe runs from the tree, so its record's running-process field names it instead of
    // kNotRunning.
    HelperProcess one(tree + "\\a\\one.exe", 600);
    ASSERT_TRUE(one.Running());
    // Read from disk after start so the size and MD5 written into the databases match the actual
    // file.
    const std::string oneBytes = ReadBytes(one.Path());

    // The key name carries this process's id, so concurrent test runs use separate keys.
    const std::string key = "Software\\SorvalenConsole" + std::to_string(GetCurrentProcessId());
    HKEY k = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    // Two bytes: "1" and its terminating NUL, as REG_SZ data expects.
    RegSetValueExA(k, "Run", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
    RegCloseKey(k);

    Profile p;
    const Text window = p.program / "Sorvalen.exe";
    ASSERT_TRUE(CopyFileA(BuiltProgram().c_str(), window.c_str(), FALSE));
    // Sizes are '#'-separated. The registry database lists an existing value (Run, note 甲) and a
    // missing one (Absent, note 乙), giving one found and none deleted. Of the two attached names,
    // only helper.dll exists, beside one.exe and two.exe.
    p.Databases("#" + std::to_string(oneBytes.size()) + "#" + std::to_string(two.size()) + "#" +
                    std::to_string(three.size()),
                Md5Of(oneBytes) + "|甲\r\n\r\n" + Md5Of(two) + "|甲\r\n\r\n" + Md5Of(three) +
                    "|乙\r\n\r\n",
                "helper.dll\r\nmissing.dll",
                "HKEY_CURRENT_USER\\" + key + "\\Run|甲\r\nHKEY_CURRENT_USER\\" + key + "\\Absent|乙");

    Text windowFolder, picked;
    {
        Session s(window);
        ASSERT_NE(s.main, nullptr);
        // Ticks three of the window's option boxes; IDC_CHECK3 is left as it is.
        for (int box : {IDC_CHECK1, IDC_CHECK2, IDC_CHECK4}) PostClick(s.Control(box));
        // `picked` is the path the folder dialog returned, which can differ in form from `tree`.
        // The expected report paths are therefore rebuilt from it below.
        s.PickFolder(IDOK);
        picked = s.picked;
        ASSERT_FALSE(picked.empty());
        PostClick(s.Control(IDC_BUTTON1));
        // Waiting for the button to go disabled first proves the scan started. Without this, the
        // still-enabled button before the start could pass the next wait at once.
        ASSERT_TRUE(WaitUntil([&] { return !s.Enabled(IDC_BUTTON1); }, 10000));
        ASSERT_TRUE(WaitUntil(
            [&] { return s.Enabled(IDC_BUTTON1) && s.TextOf(IDC_LABEL5) == kEnded; }, 300000));
        // Exactly one folder exists at this point: the window program's scan.
        windowFolder = p.OnlyScanFolder();
        ASSERT_FALSE(windowFolder.empty());
    }
    Sleep(1100);  // a scan folder of its own

    // Exit code 1 means files were flagged; the other tests use 0 for nothing flagged and 2 for
    // refused or interrupted runs.
    const Outcome run = RunConsole(p.exe, "--folder \"" + picked + "\"");
    // The key is deleted right after the run, before any assertion that could return early and
    // leave it behind.
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    EXPECT_EQ(run.code, 1u) << run.err;
    std::vector<Text> folders = Entries(p.results.Path());
    ASSERT_EQ(folders.size(), 2u);
    // Of the two folders, the console's is the one that is not the window program's.
    const Text consoleFolder =
        p.results / (p.results / folders[0] == windowFolder ? folders[1] : folders[0]);

    std::vector<Text> reports = Entries(windowFolder);
    std::sort(reports.begin(), reports.end());
    // One report per note, named after the note; the three flagged files share two notes.
    ASSERT_EQ(reports, (std::vector<Text>{"甲.txt", "乙.txt"}));
    std::vector<Text> consoleReports = Entries(consoleFolder);
    std::sort(consoleReports.begin(), consoleReports.end());
    // The console scan's result lines beside its reports.
    ASSERT_EQ(consoleReports.front(), "results.jsonl");
    consoleReports.erase(consoleReports.begin());
    EXPECT_EQ(consoleReports, reports);
    for (const Text& report : reports)
        EXPECT_EQ(ReadBytes(consoleFolder + "\\" + report), ReadBytes(windowFolder + "\\" + report))
            << report;
    // And both are what the format says.
    const Text root = picked + tree.substr(Text("C:\\windows").size());
    std::string jia = ReadBytes(consoleFolder + "\\甲.txt");
    // one.exe's record lists helper.dll as its attached file and gives its own name as the running
    // process.
    EXPECT_NE(jia.find(Record("甲", root + "\\a\\one.exe", oneBytes, {"helper.dll"}, "one.exe")),
              std::string::npos);
    // The report ends with the found registry value. The 24 is 2 for CRLF, 17 for
    // HKEY_CURRENT_USER, 1 backslash before the key, and 4 for "\Run" after it, added to the key's
    // length.
    EXPECT_EQ(jia.substr(jia.size() - key.size() - 24), "\r\nHKEY_CURRENT_USER\\" + key + "\\Run");
    // 乙's report is one record and nothing else: three.exe has no attached file and is not
    // running, and its Absent value was not found.
    EXPECT_EQ(ReadBytes(consoleFolder + "\\乙.txt"),
              Record("乙", root + "\\b\\three.exe", three, {}));

    // Standard output: one line per flagged file, then the summary.
    const std::vector<std::string> lines = Lines(run.out);
    // Three flagged files (one.exe and two.exe under 甲, three.exe under 乙) plus the summary line.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    // Compared as a set because the order of the flagged lines is not fixed.
    const std::set<std::string> flagged(lines.begin(), lines.begin() + 3);
    EXPECT_EQ(flagged, (std::set<std::string>{"甲\t" + root + "\\a\\one.exe",
                                              "甲\t" + root + "\\a\\two.exe",
                                              "乙\t" + root + "\\b\\three.exe"}));
    EXPECT_EQ(lines[3].rfind("扫描结束：", 0), 0u) << lines[3];
    // Nothing is deleted because this run had no --delete-registry.
    EXPECT_NE(lines[3].find("标记文件 3 个，写入报告 2 份，注册表键值找到 1 个、删除 0 个"),
              std::string::npos)
        << lines[3];
    EXPECT_NE(lines[3].find("扫描文件夹：" + consoleFolder), std::string::npos);
    // Standard output ends with CRLF, which Lines does not return as an empty final line.
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "\r\n");
    EXPECT_TRUE(run.err.empty()) << run.err;  // no console: no progress
}

TEST(ConsoleScan, ExitCodesAndTheirOneLineOnStandardError)
{
    Profile p;
    ScratchFolder tree;
    tree.Put("plain.txt", "nothing known");
    tree.Put("known.exe", "known content");
    const std::string known = "known content";
    // The attached and registry databases are empty; only size and MD5 can flag anything.
    p.Databases("#" + std::to_string(known.size()), Md5Of(known) + "|甲\r\n\r\n", "", "");
    const Text folder = "--no-pause --folder \"" + tree.Path() + "\"";

    {
        // With only the MD5 check, the known file is flagged and the exit code is 1.
        const Outcome run = RunConsole(p.exe, folder + " --checks md5");
        EXPECT_EQ(run.code, 1u);
        EXPECT_EQ(Lines(run.out).front(), "甲\t" + tree.Path() + "\\known.exe");
    }
    // With known.exe gone, one file is walked and nothing is flagged: exit 0 and a lone summary
    // line.
    DeleteFileA((tree / "known.exe").c_str());
    {
        const Outcome run = RunConsole(p.exe, folder);
        EXPECT_EQ(run.code, 0u) << run.err;
        ASSERT_EQ(Lines(run.out).size(), 1u) << run.out;
        EXPECT_NE(run.out.find("遍历文件 1 个，标记文件 0 个，写入报告 0 份"), std::string::npos);
    }
    {
        // --quiet suppresses both streams on a run that flags nothing.
        const Outcome run = RunConsole(p.exe, folder + " --quiet");
        EXPECT_EQ(run.code, 0u);
        EXPECT_TRUE(run.out.empty() && run.err.empty());
    }
    {
        const Outcome run = RunConsole(p.exe, "--version");
        EXPECT_EQ(run.code, 0u);
        EXPECT_EQ(run.out, "SorvalenScan 1.0\r\n");
    }

    // A second profile whose MD5 database name does not exist. Its size database lists size 1, and
    // its other databases are present but empty.
    ScratchFolder other;
    other.Put("config.ini", Config(p.results.Path(), "missing-md5.txt"));
    other.Put("size.txt", "#1");
    other.Put("attached.txt", "");
    other.Put("registry.txt", "");
    other.Put("locked.txt", "");
    ScratchFolder locked;
    // This config points the MD5 database at other's locked.txt by absolute path, with the
    // remaining databases copied beside it.
    locked.Put("config.ini", Config(p.results.Path(), other / "locked.txt"));
    for (const char* name : {"size.txt", "attached.txt", "registry.txt"})
        CopyFileA((other / name).c_str(), (locked / name).c_str(), FALSE);
    // Share mode 0 keeps the console program from opening the file, so it reports the same read
    // error as a missing database.
    HeldFile held(other / "locked.txt", GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_TRUE(held.IsOpen());

    // Each refused invocation must exit 2, write exactly its one line plus CRLF to standard error,
    // and write nothing to standard output.
    const struct {
        const char* what;
        Text args, error;
    } errors[] = {
        {"no config.ini", "--config \"" + p.program / "none.ini" + "\"",
         "找不到配置文件：" + p.program / "none.ini"},
        {"a bad option", "--fast", "未知的选项：--fast（--help 显示用法）"},
        {"a bad check", "--checks md5,disk", "未知的检查项：disk（可用：md5、attached、registry）"},
        {"a missing database", "--config \"" + other / "config.ini" + "\"",
         "无法读取MD5 数据库：" + other / "missing-md5.txt"},
        {"a locked database", "--config \"" + locked / "config.ini" + "\"",
         "无法读取MD5 数据库：" + other / "locked.txt"},
        {"a missing folder", "--folder \"" + tree / "gone" + "\"", "文件夹不存在：" + tree / "gone"},
        {"a collector without a port", "--send collector", "--send 的参数应为 主机:端口（端口 1 至 65535）：collector"},
        {"a missing CA certificate", "--send collector:6514 --ca \"" + tree / "ca.pem" + "\"",
         "无法读取 CA 证书：" + tree / "ca.pem"},
    };
    // Earlier successful runs already made folders, so this counts what exists before the refused
    // runs.
    const size_t scanFolders = Entries(p.results.Path()).size();
    for (const auto& e : errors) {
        SCOPED_TRACE(e.what);
        const Outcome run = RunConsole(p.exe, e.args);
        EXPECT_EQ(run.code, 2u);
        EXPECT_EQ(run.err, e.error + "\r\n");
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // No scan folder was made by a refused scan.
    EXPECT_EQ(Entries(p.results.Path()).size(), scanFolders);
}

// Writes bytes to a full path, unlike ScratchFolder::Put, which takes a name within its folder.
// Used for subfolders and long paths.
void Put(const Text& path, const std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// A scan folder's name: the date and the time of day less its trailing zero fields.
Text DatedName(const SYSTEMTIME& t)
{
    // No zero padding. Trailing zero fields are dropped: at 14:30:00 the name ends 14时30分, at
    // 14:00:05 it ends 14时0分5秒, and at 0:00:00 it is the date alone.
    Text name = std::to_string(t.wYear) + "年" + std::to_string(t.wMonth) + "月" + std::to_string(t.wDay) + "日";
    if (t.wSecond != 0)
        name += std::to_string(t.wHour) + "时" + std::to_string(t.wMinute) + "分" + std::to_string(t.wSecond) + "秒";
    else if (t.wMinute != 0)
        name += std::to_string(t.wHour) + "时" + std::to_string(t.wMinute) + "分";
    else if (t.wHour != 0)
        name += std::to_string(t.wHour) + "时";
    return name;
}

// What stands after "扫描文件夹：" in the summary, the last line.
Text SummaryFolder(const std::string& out)
{
    // Empty when there is no output or the last line has no folder mark.
    const std::vector<std::string> lines = Lines(out);
    const std::string mark = "扫描文件夹：";
    const size_t at = lines.empty() ? std::string::npos : lines.back().find(mark);
    return at == std::string::npos ? Text() : lines.back().substr(at + mark.size());
}

TEST(ConsoleScan, EachScanWritesIntoAFolderOfItsOwnNamedByTheDate)
{
    Profile p;
    ScratchFolder tree;
    const std::string known = "known content";
    tree.Put("known.exe", known);
    p.Databases("#" + std::to_string(known.size()), Md5Of(known) + "|甲\r\n\r\n", "", "");
    // The folders of this second and the next twenty exist already, as an
    // earlier night's scan left them: neither scan may write into them.
    FILETIME now;
    // The current time as UTC in 100-ns units.
    GetSystemTimeAsFileTime(&now);
    std::set<Text> earlier;
    // k runs from 0 to 20: this second and the next twenty, each 10,000,000 units of 100 ns later.
    for (int k = 0; k <= 20; ++k) {
        ULARGE_INTEGER at{{now.dwLowDateTime, now.dwHighDateTime}};
        at.QuadPart += 10000000ull * k;
        const FILETIME utc{at.LowPart, at.HighPart};
        FILETIME local;
        SYSTEMTIME t;
        // Converted to local time before naming, so DatedName matches the names the scans choose.
        FileTimeToLocalFileTime(&utc, &local);
        FileTimeToSystemTime(&local, &t);
        const Text name = DatedName(t);
        // A name already made is skipped so a repeat does not fail the CreateDirectoryA assertion.
        if (!earlier.insert(name).second) continue;
        ASSERT_TRUE(CreateDirectoryA((p.results / name).c_str(), nullptr));
        // A marker file, so each earlier folder can later be checked to still hold only this.
        Put(p.results / name + "\\earlier.txt", "an earlier scan's");
    }

    // Two scans started together, most likely in one second.
    ScratchFolder io1, io2;
    const Text args = "--no-pause --checks md5,attached --folder \"" + tree.Path() + "\"";
    // Both processes start back to back, each with its own output folder, and then both are
    // awaited.
    ConsoleProcess first(p.exe, args, io1), second(p.exe, args, io2);
    const Outcome one = first.Wait(), two = second.Wait();
    EXPECT_EQ(one.code, 1u) << one.err;
    EXPECT_EQ(two.code, 1u) << two.err;
    const Text folder1 = SummaryFolder(one.out), folder2 = SummaryFolder(two.out);
    EXPECT_NE(folder1, folder2);
    std::set<Text> made;
    for (const Text& name : Entries(p.results.Path())) {
        // Pre-made folders must still hold only their marker: neither scan wrote into them.
        if (earlier.count(name)) {
            EXPECT_EQ(Entries(p.results / name), std::vector<Text>{"earlier.txt"}) << name;
            continue;
        }
        made.insert(p.results / name);
        // An earlier folder's name with "(2)", "(3)"...
        const size_t open = name.rfind('(');
        ASSERT_NE(open, Text::npos) << name;
        EXPECT_TRUE(earlier.count(name.substr(0, open))) << name;
        // With only md5 and attached checks, and no attached file present, the report is the bare
        // record.
        EXPECT_EQ(ReadBytes(p.results / name + "\\甲.txt"), Record("甲", tree / "known.exe", known, {}));
    }
    // Exactly two folders were made, and they are the two that the summaries name.
    EXPECT_EQ(made, (std::set<Text>{folder1, folder2}));
}

// The computer's name in UTF-8, as the result lines give it.
std::string ComputerNameUtf8()
{
    // On success `length` excludes the terminating NUL. The 64-byte buffer holds up to 15 UTF-16
    // units at 3 bytes each, or 4 bytes per surrogate pair. Failure gives an empty name.
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length)) return {};
    char utf8[64];
    const int written = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length), utf8, sizeof utf8, nullptr, nullptr);
    return std::string(utf8, written > 0 ? written : 0);
}

// --json: one object a line, LF-ended: the start, each flagged file, each
// registry value and the summary last; each begins with the type, the host, the
// scan's identity, its number and the version, and the scan folder's
// results.jsonl holds the same bytes. tests/scripts/console_json_test.sh runs
// this test with SORVALEN_JSON_OUT naming a folder, takes the output, the scan
// folder and the databases from it and checks them field by field with a JSON parser.
TEST(ConsoleScan, JsonLinesGiveEachFlaggedFileRegistryValueAndTheSummary)
{
    Profile p;
    ScratchFolder tree;
    const std::string a = "known content a", b = "known content, b";
    tree.Put("a.exe", a);
    // A non-ASCII folder name puts a UTF-8 path into a file line.
    CreateDirectoryA((tree / "中文目录").c_str(), nullptr);
    Put(tree / "中文目录" + "\\b.exe", b);
    const std::string key = "Software\\SorvalenJson" + std::to_string(GetCurrentProcessId());
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened,
                              nullptr), ERROR_SUCCESS);
    RegSetValueExA(opened, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
    RegCloseKey(opened);
    // The second note holds a quote and a backslash, which the JSON output must escape. The
    // registry database lists value v under 甲.
    p.Databases("#" + std::to_string(a.size()) + "#" + std::to_string(b.size()),
                Md5Of(a) + "|甲\r\n\r\n" + Md5Of(b) + "|引号\"与\\反斜杠\r\n\r\n", "",
                "HKEY_CURRENT_USER\\" + key + "\\v|甲\r\n");

    const Outcome run = RunConsole(p.exe, "--json --no-pause --folder \"" + tree.Path() + "\"");
    EXPECT_EQ(run.code, 1u) << run.err;
    // JSON lines end in LF alone; no CR anywhere.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    // Five lines: start, two files, one registry value, summary.
    ASSERT_EQ(lines.size(), 5u) << run.out;
    // The 10 skips the characters of "scanId":" up to the value; the identity is 32 characters
    // long.
    const std::string scanId = lines[0].substr(lines[0].find("\"scanId\":\"") + 10, 32);
    // Only lowercase hex digits are accepted.
    EXPECT_EQ(scanId.find_first_not_of("0123456789abcdef"), std::string::npos) << lines[0];
    const char* types[] = {"start", "file", "file", "registry", "summary"};
    std::vector<std::string> heads;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Every line starts with the same fields in this order: seq counts from 1 and the version
        // is "1.2".
        heads.push_back("{\"type\":\"" + std::string(types[i]) + "\",\"host\":\"" + ComputerNameUtf8() +
                        "\",\"scanId\":\"" + scanId + "\",\"seq\":" + std::to_string(i + 1) + ",\"version\":\"1.2\",");
        EXPECT_EQ(lines[i].substr(0, heads[i].size()), heads[i]) << lines[i];
    }
    // The two sizes of the size database and the two lines of the MD5 one.
    EXPECT_EQ(lines[0].find("\"databases\":[{\"name\":\"size\",\"entries\":2,\"bytes\":"), heads[0].size())
        << lines[0];
    EXPECT_NE(lines[0].find("},{\"name\":\"md5\",\"entries\":2,\"bytes\":"), std::string::npos) << lines[0];
    // The summary repeats the exit code and the database list.
    EXPECT_NE(lines[4].find("\"exitCode\":1,\"databases\":[{\"name\":\"size\","), std::string::npos) << lines[4];
    EXPECT_EQ(ReadBytes(p.OnlyScanFolder() + "\\results.jsonl"), run.out);

    // Only when the variable names a folder are the output, the scan folder's files and the two
    // databases copied there.
    const char* keep = getenv("SORVALEN_JSON_OUT");
    if (keep && *keep) {
        const Text out = keep;
        CreateDirectoryA((out + "\\reports").c_str(), nullptr);
        Put(out + "\\out.jsonl", run.out);
        const Text folder = p.OnlyScanFolder();
        for (const Text& name : Entries(folder))
            CopyFileA((folder + "\\" + name).c_str(), (out + "\\reports\\" + name).c_str(), FALSE);
        for (const char* database : {"md5.txt", "size.txt"})
            CopyFileA((p.program / database).c_str(), (out + "\\" + database).c_str(), FALSE);
    }

    // And once more deleting it: the value is listed as deleted.
    const Outcome deleting = RunConsole(p.exe, "--json --no-pause --delete-registry --folder \"" + tree.Path() + "\"");
    HKEY left = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &left);
    EXPECT_NE(RegQueryValueExA(left, "v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(left);
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    EXPECT_EQ(deleting.code, 1u) << deleting.err;
    // In the JSON text each backslash of the value path is escaped, so two backslash characters
    // stand between its parts.
    EXPECT_NE(deleting.out.find(",\"version\":\"1.2\",\"value\":\"HKEY_CURRENT_USER\\\\Software\\\\SorvalenJson"),
              std::string::npos) << deleting.out;
    EXPECT_NE(deleting.out.find("\",\"deleted\":true}\n"), std::string::npos) << deleting.out;
    // Both counts are 1: found once and deleted once.
    EXPECT_NE(deleting.out.find("\"registryFound\":1,\"registryDeleted\":1,"), std::string::npos) << deleting.out;
}

// The SHA database: its SHA-256 and SHA-1 entries flag files that no MD5 entry
// holds, with their notes in the reports and on standard output; a "*" in the
// size database lets a file of a size no list holds reach the digests.
TEST(ConsoleScan, ShaEntriesAndAStarSizeFlagFilesWithTheirNotes)
{
    ScratchFolder tree;
    const std::string by256 = "flagged by its SHA-256", by1 = "flagged by its SHA-1 digest",
                      anySize = "of a size that no list holds, flagged by MD5";
    const std::string sha256 = Sha256Text(by256.data(), by256.size()), sha1 = Sha1Text(by1.data(), by1.size());
    tree.Put("s256.exe", by256);
    tree.Put("s1.exe", by1);
    tree.Put("any.exe", anySize);
    tree.Put("other.exe", "an ordinary file");
    // The trailing '#' lets the star case append "*" to form a final "#*" entry.
    const std::string sizes = "#" + std::to_string(by256.size()) + "#" + std::to_string(by1.size()) + "#";
    // Guards the premise that any.exe's size does not appear in the listed sizes. If it did, the
    // listed case would read it and flag it too.
    ASSERT_EQ(sizes.find(std::to_string(anySize.size())), std::string::npos);
    // The SHA-256 entry is stored uppercase; s256.exe being flagged shows the match ignores case.
    std::string upper256 = sha256;
    std::transform(upper256.begin(), upper256.end(), upper256.begin(), [](char c) { return static_cast<char>(toupper(c)); });
    const auto profile = [&](Profile& p, const std::string& sizeDatabase) {
        p.Databases(sizeDatabase, Md5Of(anySize) + "|己\r\n\r\n", "", "");
        p.program.Put("sha.txt", upper256 + "|丁\r\n\r\n" + sha1 + "|戊\r\n\r\n");
        // The SHA database is added as an extra config section after the standard ones.
        p.program.Put("config.ini", Config(p.results.Path()) + "[文件 SHA数据]\r\n数据=sha.txt\r\n");
    };
    const std::string record256 = Record("丁", tree / "s256.exe", by256, {});
    const std::string record1 = Record("戊", tree / "s1.exe", by1, {});

    // The listed sizes: the two files of the SHA database, and not the third.
    Profile listed;
    // Only sizes listed: any.exe is never hashed, so two lines are flagged plus the summary.
    profile(listed, sizes);
    const Outcome run = RunConsole(listed.exe, "--no-pause --folder \"" + tree.Path() + "\"");
    EXPECT_EQ(run.code, 1u) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.begin() + 2),
              (std::set<std::string>{"丁\t" + tree / "s256.exe", "戊\t" + tree / "s1.exe"}));
    std::vector<Text> reports = Entries(listed.OnlyScanFolder());
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, (std::vector<Text>{"results.jsonl", "丁.txt", "戊.txt"}));
    EXPECT_EQ(ReadBytes(listed.OnlyScanFolder() + "\\丁.txt"), record256);
    EXPECT_EQ(ReadBytes(listed.OnlyScanFolder() + "\\戊.txt"), record1);

    // With "*": every file is read, the third flagged by its MD5 text too.
    Profile star;
    // With "*", any.exe is read and matched by its MD5 under 己. other.exe is read too but matches
    // nothing.
    profile(star, sizes + "*");
    const Outcome json = RunConsole(star.exe, "--json --no-pause --folder \"" + tree.Path() + "\"");
    EXPECT_EQ(json.code, 1u) << json.err;
    const Text folder = star.OnlyScanFolder();
    EXPECT_EQ(ReadBytes(folder + "\\丁.txt"), record256);
    EXPECT_EQ(ReadBytes(folder + "\\戊.txt"), record1);
    EXPECT_EQ(ReadBytes(folder + "\\己.txt"), Record("己", tree / "any.exe", anySize, {}));
    EXPECT_EQ(Entries(folder).size(), 4u);  // and results.jsonl
    // Each file's line names the digests formed and the one that flagged it.
    const auto tail = [](const std::string& bytes, const char* matchedBy) {
        return ",\"size\":" + std::to_string(bytes.size()) + ",\"md5\":\"" + Md5Of(bytes) + "\",\"sha256\":\"" +
               Sha256Text(bytes.data(), bytes.size()) + "\",\"sha1\":\"" + Sha1Text(bytes.data(), bytes.size()) +
               "\",\"matchedBy\":\"" + matchedBy + "\"}\n";
    };
    for (const auto& [name, bytes, matchedBy] :
         {std::tuple<std::string, std::string, const char*>{"s256.exe", by256, "sha256"},
          {"s1.exe", by1, "sha1"},
          {"any.exe", anySize, "md5"}}) {
        // The name preceded by a backslash and followed by the closing quote. In JSON the path's
        // backslashes are escaped, and this matches the second of the pair.
        const std::string line = "\\" + name + "\",";
        const std::size_t at = json.out.find(line);
        ASSERT_NE(at, std::string::npos) << name << "\n" << json.out;
        const std::size_t end = json.out.find('\n', at);
        // The tail starts at the first size field after the name and runs through the line's LF.
        const std::size_t from = json.out.find(",\"size\":", at);
        EXPECT_EQ(json.out.substr(from, end + 1 - from), tail(bytes, matchedBy)) << name;
    }
    // A file that matched nothing appears nowhere in the JSON output.
    EXPECT_EQ(json.out.find("other.exe"), std::string::npos) << json.out;
}

TEST(ConsoleScan, ADatabaseAtAThousandCharacterPathIsRead)
{
    Profile p;
    ScratchFolder tree;
    const std::string known = "known content";
    tree.Put("known.exe", known);
    // The MD5 database beside the program is empty; only the deep one lists the file.
    p.Databases("#" + std::to_string(known.size()), "", "", "");
    Text deep = p.program.Path();
    // 120-character components are added until the path reaches at least 780 characters. Each
    // component stays under the 255-character component limit.
    while (deep.size() < 780) {
        deep += "\\" + Text(120, 'd');
        ASSERT_TRUE(CreateDirectoryW(WidePath(deep).c_str(), nullptr));
    }
    // Fills the path to exactly 1000 characters, the 1 being the backslash. deep ends between 780
    // and 900 characters, so the name is 99 to 219 long.
    const Text md5 = deep + "\\" + Text(1000 - deep.size() - 1, 'm');
    ASSERT_TRUE(PutWide(WidePath(md5), Md5Of(known) + "|甲\r\n\r\n"));
    // config.ini now points the MD5 database at the deep file by absolute path.
    p.program.Put("config.ini", Config(p.results.Path(), md5));
    const Outcome run = RunConsole(p.exe, "--no-pause --checks md5 --folder \"" + tree.Path() + "\"");
    EXPECT_EQ(run.code, 1u) << run.err;
    EXPECT_EQ(Lines(run.out).front(), "甲\t" + tree.Path() + "\\known.exe");

    // The import reads and writes it there too, from a list just as deep.
    const std::string other = "another known file";
    tree.Put("other.exe", other);
    const Text list = deep + "\\" + Text(1000 - deep.size() - 1, 'l');
    // An import list line has the form md5:size:note.
    ASSERT_TRUE(PutWide(WidePath(list), Md5Of(other) + ":" + std::to_string(other.size()) + ":乙\r\n"));
    // The import writes into the MD5 and size databases that config.ini names, including the deep
    // MD5 file.
    const Outcome imported = RunConsole(p.exe, "--import \"" + list + "\"");
    EXPECT_EQ(imported.code, 0u) << imported.err;
    const Outcome again = RunConsole(p.exe, "--no-pause --checks md5 --folder \"" + tree.Path() + "\"");
    EXPECT_EQ(again.code, 1u) << again.err;
    // Both files are flagged now, plus the summary.
    EXPECT_EQ(Lines(again.out).size(), 3u) << again.out;
}

// A result location past 260 characters: the reports are written there, and
// the summary counts them.
TEST(ConsoleScan, ReportsInAScanFolderPastTheOldPathLimitAreCounted)
{
    Profile p;
    ScratchFolder tree;
    const std::string known = "known content";
    tree.Put("known.exe", known);
    p.Databases("#" + std::to_string(known.size()), Md5Of(known) + "|甲\r\n\r\n", "", "");
    Text deep = p.results.Path();
    // 100-character components are added until the result location passes 300 characters.
    while (deep.size() < 300) {
        deep += "\\" + Text(100, 'r');
        ASSERT_TRUE(CreateDirectoryW(WidePath(deep).c_str(), nullptr));
    }
    p.program.Put("config.ini", Config(deep));
    for (const char* format : {"", " --json"}) {
        SCOPED_TRACE(format);
        const Outcome run = RunConsole(p.exe, "--no-pause --checks md5,attached" + Text(format) +
                                                  " --folder \"" + tree.Path() + "\"");
        EXPECT_EQ(run.code, 1u) << run.err;
        // The same counts in each format: one file flagged and one report written.
        const std::string counted = *format ? "\"flagged\":1,\"reports\":1," : "标记文件 1 个，写入报告 1 份";
        EXPECT_NE(run.out.find(counted), std::string::npos) << run.out;
    }
}

TEST(ConsoleScan, CtrlBreakStopsBetweenTwoOperationsWithWholeReports)
{
    // Every file flagged, so the reports grow while the scan runs.
    Profile p;
    ScratchFolder tree;
    const std::string content = "flagged";
    // Every file has the same content, so all are flagged under one note and one report grows
    // record by record.
    const int files = 1500;
    for (int i = 0; i < files; ++i) {
        char name[16];
        // Names f0000 to f1499: nine characters plus NUL fit the 16-byte buffer, and every path
        // has the same length.
        wsprintfA(name, "f%04d.exe", i);
        tree.Put(name, content);
    }
    // helper.dll is listed as attached but is absent from the tree, so no record gets an attached
    // line and all records are the same size.
    p.Databases("#" + std::to_string(content.size()), Md5Of(content) + "|甲\r\n\r\n",
                "helper.dll", "");

    // The console program shares this program's console, in a group of its own.
    if (!GetConsoleWindow()) AllocConsole();
    SetConsoleCtrlHandler(nullptr, TRUE);  // this program ignores Ctrl-C itself
    ScratchFolder io;
    ConsoleProcess process(p.exe, "--folder \"" + tree.Path() + "\"", io, true);
    ASSERT_TRUE(process.Running());
    Text report;
    // Waits up to two minutes for the report to exist with content, which shows the scan is
    // running and writing.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const Text folder = p.OnlyScanFolder();
            report = folder + "\\甲.txt";
            return !folder.empty() && ReadBytes(report).size() > 0;
        },
        120000));
    // Wine delivers no console control events between processes; the stop itself
    // is tested in-process beside the console sources (console_stop_test).
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.Id()))
        GTEST_SKIP() << "no console control event could be sent (error " << GetLastError() << ")";
    // An interrupted scan exits with 2.
    const Outcome run = process.Wait(60000);
    EXPECT_EQ(run.code, 2u) << run.err;

    const std::string bytes = ReadBytes(report);
    const std::string first = Record("甲", tree / "f0000.exe", content, {});
    ASSERT_FALSE(bytes.empty());
    // Records are equal in size because paths and contents are, so a report holding only whole
    // records is a multiple of one record.
    EXPECT_EQ(bytes.size() % first.size(), 0u);
    const size_t records = bytes.size() / first.size();
    EXPECT_LT(records, static_cast<size_t>(files));
    for (size_t i = 0; i < records; ++i) {
        const std::string record = bytes.substr(i * first.size(), first.size());
        // The 10 is the byte length of the path label: five characters of two bytes each in code
        // page 936, the encoding these literals are compared in.
        const size_t at = record.find("文件路径：") + 10;
        const std::string path = record.substr(at, record.find("\r\n", at) - at);
        EXPECT_EQ(record, Record("甲", path, content, {})) << i;
    }
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("扫描已中断：", 0), 0u) << lines.back();
    // The walk count covers all 1500 files even though fewer records were written.
    EXPECT_NE(lines.back().find("遍历文件 " + std::to_string(files) + " 个"), std::string::npos);
}

TEST(ConsoleImport, AddsWhatIsNewInTheToolsShapesAndTheScanFlagsIt)
{
    Profile p;
    ScratchFolder tree;
    const std::string a = "already listed", x = "listed file x", y = "listed y";
    tree.Put("a.exe", a);
    tree.Put("x.exe", x);
    tree.Put("y.exe", y);
    tree.Put("z.exe", "not listed");
    const std::string sizes = "#" + std::to_string(a.size());
    const std::string md5 = Md5Of(a) + "|甲\r\n\r\n";
    p.Databases(sizes, md5, "", "");
    // An uppercase MD5 in the list is accepted; the database stores it in Md5Of's form.
    std::string upperX = Md5Of(x);
    for (char& c : upperX) c = static_cast<char>(toupper(c));
    const std::string list =
        "# hash signatures\r\n"
        "\r\n" +
        upperX + ":" + std::to_string(x.size()) + ":Tool.X\r\n" +           // 3
        Md5Of(y) + ":" + std::to_string(y.size()) + ":Tool.Y\n" +           // 4
        Md5Of(a) + ":" + std::to_string(a.size()) + ":Again\r\n" +          // 5: already there
        Md5Of(y) + ":" + std::to_string(y.size()) + ":Tool.Y\r\n" +         // 6: twice
        Md5Of(y) + ":*:AnySize\r\n" +                                       // 7
        "abc:12:Short\r\n" +                                                // 8
        "not a signature\r\n";                                              // 9
    p.program.Put("list.hsb", list);

    const Outcome run = RunConsole(p.exe, "--import \"" + p.program / "list.hsb" + "\"");
    EXPECT_EQ(run.code, 0u) << run.err;
    EXPECT_EQ(run.err, "第 7 行无法识别，已跳过\r\n第 8 行无法识别，已跳过\r\n第 9 行无法识别，已跳过\r\n");
    EXPECT_EQ(run.out, "导入完成：新增 2 条，跳过 2 条（已存在），新增文件大小 2 个，无法识别的行 3 行\r\n");
    // New sizes and entries are appended after the existing ones, in list order.
    EXPECT_EQ(ReadBytes(p.program / "size.txt"),
              sizes + "#" + std::to_string(x.size()) + "#" + std::to_string(y.size()));
    EXPECT_EQ(ReadBytes(p.program / "md5.txt"),
              md5 + Md5Of(x) + "|Tool.X\r\n\r\n" + Md5Of(y) + "|Tool.Y\r\n\r\n");
    // Nothing but the four databases, the list and the program: no file left behind.
    EXPECT_EQ(Entries(p.program.Path()).size(), 7u);

    const Outcome scan = RunConsole(p.exe, "--no-pause --checks md5,attached --folder \"" + tree.Path() + "\"");
    EXPECT_EQ(scan.code, 1u) << scan.err;
    std::vector<std::string> lines = Lines(scan.out);
    ASSERT_EQ(lines.size(), 4u) << scan.out;
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.begin() + 3),
              (std::set<std::string>{"甲\t" + tree / "a.exe", "Tool.X\t" + tree / "x.exe",
                                     "Tool.Y\t" + tree / "y.exe"}));
    const Text folder = p.OnlyScanFolder();
    EXPECT_EQ(ReadBytes(folder + "\\Tool.X.txt"), Record("Tool.X", tree / "x.exe", x, {}));

    // Importing the same list again adds nothing and rewrites nothing.
    const Outcome again = RunConsole(p.exe, "--quiet --import \"" + p.program / "list.hsb" + "\"");
    EXPECT_EQ(again.code, 0u);
    EXPECT_TRUE(again.out.empty());

    // Only the first 20 malformed lines are named.
    std::string bad = list.substr(list.find(upperX), 70);
    for (int i = 0; i < 25; ++i) bad += "bad line\r\n";
    p.program.Put("bad.hsb", bad);
    const Outcome many = RunConsole(p.exe, "--import \"" + p.program / "bad.hsb" + "\"");
    EXPECT_EQ(many.code, 0u);
    const std::vector<std::string> errors = Lines(many.err);
    ASSERT_EQ(errors.size(), 21u);
    EXPECT_EQ(errors[19], "第 21 行无法识别，已跳过");
    EXPECT_EQ(errors[20], "……另有 5 行无法识别");
}

// Lists as the hash tools write them, UTF-8 or code page 936, with names no
// database line or report file name can hold: each imported, then a scan flags
// exactly the listed files under the expected notes.
TEST(ConsoleImport, ListsFromTheToolsImportWithReadableNotesAndFlagTheirFiles)
{
    const std::string one = "listed one", two = "listed file two", three = "the third listed";
    // A placeholder SHA-256 column for the hashdeep-shaped case.
    const std::string sha(64, 'a');
    // Names in UTF-8: 中 远程工具 and a Thai name code page 936 cannot hold.
    const std::string zhong = "\xE4\xB8\xAD", tool = "\xE8\xBF\x9C\xE7\xA8\x8B\xE5\xB7\xA5\xE5\x85\xB7";
    const std::string thai = "\xE0\xB8\x81\xE0\xB8\x82";
    const auto size = [](const std::string& s) { return std::to_string(s.size()); };
    // One line in the -z format: size right-aligned in 10 columns, two spaces, MD5, two spaces,
    // path, LF.
    const auto z = [&](const std::string& s, const std::string& path) {
        std::string line = size(s);
        return std::string(10 - line.size(), ' ') + line + "  " + Md5Of(s) + "  " + path + "\n";
    };
    // Each note is the last path component of the listed name. Characters a database line or file
    // name cannot hold become '_', and in the signature form a '/' becomes '_'. Two Thai
    // characters give "__".
    const struct {
        const char* what;
        std::string list, args;
        std::vector<std::string> notes;  // of one, two and three, those listed
    } cases[] = {
        {"hashdeep, UTF-8 with its mark",
         "\xEF\xBB\xBF%%%% HASHDEEP-1.0\n%%%% size,md5,sha256,filename\n## $ hashdeep -c md5,sha256 -r known\n##\n" +
             size(one) + "," + Md5Of(one) + "," + sha + ",/home/u/known/" + zhong + "/" + tool + ".exe\n" +
             size(two) + "," + Md5Of(two) + "," + sha + ",C:\\known\\" + thai + ".dll\n",
         "", {"远程工具.exe", "__.dll"}},
        {"md5deep -z, UTF-8 without a mark",
         z(one, "/known/" + zhong + "/" + tool + ".exe") + z(two, "/known/" + thai + "/x.bin") +
             z(three, "/known/plain name.exe"),
         "", {"远程工具.exe", "x.bin", "plain name.exe"}},
        {"signatures in code page 936",
         Md5Of(one) + ":" + size(one) + ":中/远程工具.exe\r\n" + Md5Of(two) + ":" + size(two) + ":表.exe\r\n",
         "", {"中_远程工具.exe", "表.exe"}},
        {"hashdeep in code page 936, said so",
         "%%%% HASHDEEP-1.0\r\n%%%% size,md5,filename\r\n" + size(one) + "," + Md5Of(one) +
             ",D:\\known\\中\\远程工具.exe\r\n",
         "--encoding 936", {"远程工具.exe"}},
        {"NUL, Ctrl-Z and an unpaired last byte in names",
         Md5Of(one) + ":" + size(one) + ":bad" + std::string(1, '\0') + "name\r\n" + Md5Of(two) + ":" +
             size(two) + ":ctl\x1Aname\r\n" + Md5Of(three) + ":" + size(three) + ":tail\xB0\r\n",
         "", {"bad_name", "ctl_name", "tail_"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Profile p;
        ScratchFolder tree;
        tree.Put("one.exe", one);
        tree.Put("two.exe", two);
        tree.Put("three.exe", three);
        // Same 10-byte size as one.exe but a different MD5, so matching by size alone would
        // wrongly flag it.
        tree.Put("decoy.exe", "listed onf");  // the size of one, another MD5
        p.Databases("", "", "", "");
        p.program.Put("list.txt", c.list);
        // The relative list name resolves in the program folder, the child's working directory.
        const Outcome run = RunConsole(p.exe, "--import list.txt " + c.args);
        EXPECT_EQ(run.code, 0u) << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
        const std::string contents[] = {one, two, three};
        std::string md5, sizes;
        std::set<std::string> flagged;
        const char* names[] = {"one.exe", "two.exe", "three.exe"};
        for (size_t i = 0; i < c.notes.size(); ++i) {
            md5 += Md5Of(contents[i]) + "|" + c.notes[i] + "\r\n\r\n";
            // Each size is added once, in the order of the files listed.
            if (sizes.find("#" + size(contents[i])) == std::string::npos) sizes += "#" + size(contents[i]);
            flagged.insert(c.notes[i] + "\t" + tree / names[i]);
        }
        EXPECT_EQ(ReadBytes(p.program / "md5.txt"), md5);
        EXPECT_EQ(ReadBytes(p.program / "size.txt"), sizes);

        const Outcome scan = RunConsole(p.exe, "--no-pause --checks md5,attached --folder \"" + tree.Path() + "\"");
        EXPECT_EQ(scan.code, 1u) << scan.err;
        std::vector<std::string> lines = Lines(scan.out);
        // One line per listed file, plus the summary.
        ASSERT_EQ(lines.size(), c.notes.size() + 1) << scan.out;
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end() - 1), flagged);
        const Text folder = p.OnlyScanFolder();
        for (size_t i = 0; i < c.notes.size(); ++i)
            EXPECT_EQ(ReadBytes(folder + "\\" + c.notes[i] + ".txt"),
                      Record(c.notes[i], tree / names[i], contents[i], {}));
    }
}

TEST(ConsoleImport, RefusedListsAndReadOnlyDatabasesLeaveEveryDatabaseWhole)
{
    Profile p;
    const std::string sizes = "#1", md5 = Md5Of("q") + "|甲\r\n\r\n";
    p.Databases(sizes, md5, "", "");
    // A valid entry for a 3-byte file; every refused case below must leave it unwritten.
    const std::string fresh = Md5Of("new") + ":3:New\r\n";
    p.program.Put("list.hsb", fresh);
    // Sections of executables, after a whole-file signature.
    p.program.Put("section.mdb", fresh + "45056:" + Md5Of("sect") + ":Win.Trojan.Section-1\r\n");
    std::string binary;
    // 4096 computed non-text bytes with no recognizable line.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) >> 3);
    p.program.Put("binary.bin", binary);
    p.program.Put("bad.txt", "not a line of any list\r\n\r\n");
    p.program.Put("empty.txt", "");

    // Each refused list exits 2 with one error line, whose start must match, and writes nothing to
    // standard output.
    const struct {
        const char* name;
        std::string error;  // its start
    } refused[] = {
        {"absent.hsb", "无法读取列表文件"},
        {"section.mdb", "第 2 行是可执行文件节的特征"},
        {"binary.bin", "列表中没有可以识别的行"},
        {"bad.txt", "列表中没有可以识别的行（1 行无法识别）"},
        {"empty.txt", "列表中没有可以识别的行（0 行无法识别）"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const Outcome run = RunConsole(p.exe, "--import \"" + p.program / r.name + "\"");
        EXPECT_EQ(run.code, 2u);
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind(r.error, 0), 0u) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    // A note no database or report name can hold is refused before anything is read.
    const Outcome badNote = RunConsole(p.exe, "--import list.hsb --note \"a|b\"");
    EXPECT_EQ(badNote.code, 2u);
    EXPECT_EQ(badNote.err.rfind("备注不能用作", 0), 0u) << badNote.err;
    EXPECT_EQ(ReadBytes(p.program / "size.txt"), sizes);
    EXPECT_EQ(ReadBytes(p.program / "md5.txt"), md5);

    // The MD5 database held open by another program, that lets it be read but
    // not replaced: the size database is not changed either.
    {
        // FILE_SHARE_READ lets the import read md5.txt but not replace it. The failure must leave
        // size.txt unwritten too.
        HeldFile held(p.program / "md5.txt", GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(held.IsOpen());
        const Outcome run = RunConsole(p.exe, "--import list.hsb");
        EXPECT_EQ(run.code, 2u);
        EXPECT_EQ(run.err, "无法写入MD5 数据库：" + p.program / "md5.txt" + "，未写入任何数据库\r\n");
    }
    EXPECT_EQ(ReadBytes(p.program / "size.txt"), sizes);
    EXPECT_EQ(ReadBytes(p.program / "md5.txt"), md5);
    const Text md5Path = p.program / "md5.txt";
    // With md5.txt read-only, the import must refuse before writing any database.
    ASSERT_TRUE(SetFileAttributesA(md5Path.c_str(), FILE_ATTRIBUTE_READONLY));
    const Outcome run = RunConsole(p.exe, "--import \"" + p.program / "list.hsb" + "\"");
    // The attribute is cleared before the assertions, so the scratch folder can still remove the
    // file.
    SetFileAttributesA(md5Path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(run.code, 2u);
    EXPECT_EQ(run.err, "MD5 数据库是只读文件，未写入任何数据库：" + md5Path + "\r\n");
    EXPECT_EQ(ReadBytes(p.program / "size.txt"), sizes);
    EXPECT_EQ(ReadBytes(md5Path), md5);
    // Eleven entries: the program, config.ini, four databases and five list files; absent.hsb was
    // never created.
    EXPECT_EQ(Entries(p.program.Path()).size(), 11u);  // no file left behind
}

// Whatever ends a database's reading early, an imported entry goes where the
// scan reads it: the next scan flags the file under the entry's own note, in its
// own report, and the bytes after the end stay as they were.
TEST(ConsoleImport, EntriesLandWhereTheScanReadsWhateverEndsADatabase)
{
    const std::string old = "an old listed file", x = "the imported file";
    const std::string nul(1, '\0');
    const struct {
        const char* name;
        // `md5Ending` follows the old entry's note; `md5Kept` is what must still end the file
        // after the import. The size fields work the same way, and an empty kept string requires
        // nothing.
        std::string md5Ending, md5Kept;      // after the old entry's note; what stays last
        std::string sizeEnding, sizeKept;
    } cases[] = {
        {"a NUL inside", "\r\n\r\n" + nul + "junk\r\n", nul + "junk\r\n", nul + "#99", nul + "#99"},
        {"a Ctrl-Z at the end", "\r\n\r\n\x1A", "\x1A", "\x1A", ""},
        {"a Ctrl-Z inside a line", "\x1A" "乙\r\n", "\x1A" "乙\r\n", "", ""},
        {"a CR alone at the end", "\r", "", "\r", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Profile p;
        ScratchFolder tree;
        tree.Put("old.exe", old);
        tree.Put("x.exe", x);
        const std::string md5 = Md5Of(old) + "|甲" + c.md5Ending;
        const std::string sizes = "#" + std::to_string(old.size()) + c.sizeEnding;
        p.Databases(sizes, md5, "", "");
        p.program.Put("list.hsb", Md5Of(x) + ":" + std::to_string(x.size()) + ":Tool.X\r\n");

        const Outcome run = RunConsole(p.exe, "--import \"" + p.program / "list.hsb" + "\"");
        EXPECT_EQ(run.code, 0u) << run.err;
        const std::string after = ReadBytes(p.program / "md5.txt");
        // When `md5Kept` is empty, substr at the size gives "" and the check always passes.
        EXPECT_EQ(after.substr(after.size() - c.md5Kept.size()), c.md5Kept);
        const std::string afterSizes = ReadBytes(p.program / "size.txt");
        EXPECT_EQ(afterSizes.substr(afterSizes.size() - c.sizeKept.size()), c.sizeKept);

        const Outcome scan = RunConsole(p.exe, "--no-pause --checks md5,attached --json --folder \"" + tree.Path() + "\"");
        EXPECT_EQ(scan.code, 1u) << scan.err;
        EXPECT_NE(scan.out.find("\"note\":\"Tool.X\""), std::string::npos) << scan.out;
        const Text folder = p.OnlyScanFolder();
        EXPECT_EQ(ReadBytes(folder + "\\Tool.X.txt"), Record("Tool.X", tree / "x.exe", x, {}));
        // The old entry still flags old.exe under 甲 after the import.
        EXPECT_FALSE(ReadBytes(folder + "\\甲.txt").empty());
    }
}

// Two imports into one profile started together, 20 times: each says it added
// its entries, and every entry of both is in the database afterwards. A writer
// that waits longer than its bound for the other fails with exit 2 and says so.
TEST(ConsoleImport, TwoImportsAtOnceLoseNothing)
{
    Profile p;
    p.Databases("", "", "", "");
    // 5000 entries per list. Each MD5 is 8+8+16 hex digits from round, list and index, so no two
    // entries repeat across lists or rounds. Sizes 100 to 5099 repeat in both lists.
    const auto list = [](int round, int which) {
        std::string text;
        for (int i = 0; i < 5000; ++i) {
            char md5[40];
            std::snprintf(md5, sizeof md5, "%08x%08x%016x", round + 1, which + 1, i);
            text += std::string(md5) + ":" + std::to_string(100 + i) + ":N" + std::to_string(which) + "\r\n";
        }
        return text;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        p.program.Put("a.hsb", list(round, 0));
        p.program.Put("b.hsb", list(round, 1));
        ScratchFolder ioA, ioB;
        // Both imports run at once against the same databases.
        ConsoleProcess a(p.exe, "--import a.hsb", ioA), b(p.exe, "--import b.hsb", ioB);
        const Outcome doneA = a.Wait(), doneB = b.Wait();
        EXPECT_EQ(doneA.code, 0u) << doneA.err;
        EXPECT_EQ(doneB.code, 0u) << doneB.err;
        EXPECT_EQ(doneA.out.rfind("导入完成：新增 5000 条", 0), 0u) << doneA.out;
        EXPECT_EQ(doneB.out.rfind("导入完成：新增 5000 条", 0), 0u) << doneB.out;
    }
    const std::string md5 = ReadBytes(p.program / "md5.txt");
    int entries = 0;
    // Each entry ends in "|N0" or "|N1", so counting "|N" counts entries: 20 rounds of two lists
    // of 5000 make 200000.
    for (size_t at = md5.find("|N"); at != std::string::npos; at = md5.find("|N", at + 1)) ++entries;
    EXPECT_EQ(entries, 20 * 2 * 5000);

    // Another writer holds the MD5 database's lock all the while.
    p.program.Put("c.hsb", Md5Of("c") + ":1:C\r\n");
    // Exclusively holds md5.txt.lock, deleted on close, so the import sees another writer holding
    // the MD5 database's lock.
    HANDLE held = CreateFileA((p.program / "md5.txt.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The child inherits this environment, giving it a 500 ms wait bound instead of its usual one.
    SetEnvironmentVariableA("SORVALEN_WRITE_WAIT_MS", "500");
    const Outcome waited = RunConsole(p.exe, "--import c.hsb");
    SetEnvironmentVariableA("SORVALEN_WRITE_WAIT_MS", nullptr);
    CloseHandle(held);
    EXPECT_EQ(waited.code, 2u);
    EXPECT_EQ(waited.err, "数据库正被另一个程序写入，等待超时：" + p.program / "md5.txt" + "，未写入任何数据库\r\n");
    // The timed-out import wrote nothing.
    EXPECT_EQ(ReadBytes(p.program / "md5.txt"), md5);
    // With the lock released, the same import succeeds.
    EXPECT_EQ(RunConsole(p.exe, "--import c.hsb").code, 0u);
}

}  // namespace
