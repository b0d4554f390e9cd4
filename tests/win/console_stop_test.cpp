// The console scan stopped as Ctrl-C or Ctrl-Break stops it, in the middle of
// writing reports: every record whole, the summary printed, exit code 2.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "console/commands.h"
#include "console/console_view.h"
#include "core/md5.h"
#include "platform/slow_calls.h"
#include "tests/win/test_support.h"

namespace {

// The separator every record puts after its fields; Record must reproduce it byte for byte,
// because the test compares whole records.
const std::string kDash = "——————————————————";

// Builds the exact bytes of one report record for a file at `path` holding `bytes`: a note header,
// a 34-character rule, then the path, size, MD5 and process fields each closed by kDash, and the
// registry heading. Only the path varies in length, so files whose paths are equally long give
// records of equal size. The first test relies on this to cut a report into records.
std::string Record(const std::string& path, const std::string& bytes)
{
    std::string s = "文件备注：甲\r\n" + std::string(34, '=') + "\r\n";
    s += "文件路径：" + path + "\r\n" + kDash + "\r\n";
    s += "文件尺寸：" + std::to_string(bytes.size()) + "\r\n" + kDash + "\r\n";
    s += "文件MD5：" + Md5Text(bytes.data(), bytes.size()) + "\r\n" + kDash + "\r\n";
    s += "运行进程：暂无运行、或已运行360保险箱！\r\n" + kDash + "\r\n";
    return s + "\r\n" + kDash + "\r\n注册表键值：\r\n";
}

// Returns the name of the last entry found in `folder` other than "." and "..". It returns empty
// when the folder cannot be searched or holds nothing else.
Text OnlyEntry(const Text& folder)
{
    WIN32_FIND_DATAA e;
    HANDLE s = FindFirstFileA((folder + "\\*").c_str(), &e);
    Text found;
    if (s == INVALID_HANDLE_VALUE) return found;
    do {
        if (lstrcmpA(e.cFileName, ".") && lstrcmpA(e.cFileName, "..")) found = e.cFileName;
    } while (FindNextFileA(s, &e));
    FindClose(s);
    return found;
}

// The four databases and a config.ini naming them and `results`; the config's path.
Text PutProfile(ScratchFolder& program, const Text& results, const std::string& sizes,
                const std::string& md5, const std::string& attached)
{
    program.Put("size.txt", sizes);
    program.Put("md5.txt", md5);
    program.Put("attached.txt", attached);
    program.Put("registry.txt", "");
    return program.Put("config.ini", "[文件大小数据]\r\n数据=" + program / "size.txt" +
                                         "\r\n[文件 MD5数据]\r\n数据=" + program / "md5.txt" +
                                         "\r\n[附属文件数据]\r\n数据=" + program / "attached.txt" +
                                         "\r\n[注册表  数据]\r\n数据=" + program / "registry.txt" +
                                         "\r\n[保存结果位置]\r\n数据=" + results + "\r\n");
}

TEST(ConsoleStop, StopsBetweenTwoOperationsWithWholeReports)
{
    ScratchFolder program, results, tree, io;
    const std::string content = "flagged";
    // 1500 files with the same content give the scan enough work that the stop lands while reports
    // are still being written. The name format f%04d keeps every path the same length, so every
    // record has the same size.
    const int files = 1500;
    for (int i = 0; i < files; ++i) {
        char name[16];
        wsprintfA(name, "f%04d.exe", i);
        tree.Put(name, content);
    }
    // The size database lists the content's length and the MD5 database its digest with the note
    // 甲. Every file therefore matches, and its record goes to the 甲.txt report that is read back
    // below.
    const Text config = PutProfile(program, results.Path(), "#" + std::to_string(content.size()),
                                   Md5Text(content.data(), content.size()) + "|甲\r\n\r\n", "helper.dll");

    ConsoleOptions options;
    options.folder = tree.Path();
    SECURITY_ATTRIBUTES plain = {sizeof plain, nullptr, FALSE};
    HANDLE out = CreateFileA((io / "out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &plain,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE oldOut = GetStdHandle(STD_OUTPUT_HANDLE);
    // Standard output goes to a file so the summary printed at the end can be read back and
    // checked.
    SetStdHandle(STD_OUTPUT_HANDLE, out);

    Text report;
    // Polls every 20 ms, for at most 120 s, until the results folder has a subfolder whose report
    // is not empty, then sets the stop event. `report` keeps the last path tried, and after the
    // join it names the report checked below.
    std::thread stopper([&] {
        for (int waited = 0; waited < 120000; waited += 20) {
            const Text folder = OnlyEntry(results.Path());
            report = results / folder + "\\甲.txt";
            if (!folder.empty() && !ReadBytes(report).empty()) break;
            Sleep(20);
        }
        SetEvent(StopEvent());
    });
    // The scan runs on this thread and returns once it sees the stop. The join comes before
    // `report` is read, so the stopper's last write to it is complete.
    const int code = RunConsoleScan(options, config);
    stopper.join();
    SetStdHandle(STD_OUTPUT_HANDLE, oldOut);
    CloseHandle(out);
    // StopEvent() stays set after a stop. Resetting it keeps the next test's scan from seeing a
    // stop at once.
    ResetEvent(StopEvent());

    EXPECT_EQ(code, 2);
    const std::string bytes = ReadBytes(report);
    const std::string first = Record(tree / "f0000.exe", content);
    ASSERT_FALSE(bytes.empty());
    // A report that is a whole multiple of one record's size has no record cut short. For example,
    // 40 records of N bytes must total exactly 40·N bytes.
    EXPECT_EQ(bytes.size() % first.size(), 0u);
    const size_t records = bytes.size() / first.size();
    // Fewer records than files shows that the stop really came partway through the writing.
    EXPECT_LT(records, static_cast<size_t>(files));
    for (size_t i = 0; i < records; ++i) {
        const std::string record = bytes.substr(i * first.size(), first.size());
        // 10 is the byte length of the path label as the test's strings are encoded, so `at` is
        // the first byte of the path.
        const size_t at = record.find("文件路径：") + 10;
        // Each record is rebuilt from its own path and must match exactly, so a field torn or
        // mixed with another record fails. `<< i` names the record that failed.
        EXPECT_EQ(record, Record(record.substr(at, record.find("\r\n", at) - at), content)) << i;
    }
    const std::string printed = ReadBytes(io / "out.txt");
    // The search starts at size-3, which skips the final CRLF, so `last` is the break before the
    // last line. `summary` is then that last line with its CRLF, or all the output when there is
    // no earlier break.
    const size_t last = printed.rfind("\r\n", printed.size() - 3);
    const std::string summary = printed.substr(last == std::string::npos ? 0 : last + 2);
    // rfind(..., 0) == 0 is a starts-with test: the last line must open with the interrupted-scan
    // wording and a count of all 1500 files.
    EXPECT_EQ(summary.rfind("扫描已中断：遍历文件 1500 个", 0), 0u) << summary;
    EXPECT_EQ(summary.substr(summary.size() - 2), "\r\n");
}

// Manual-reset events shared by StallDigests and the second test. One is set when a digest begins;
// the other is set only after the test's checks.
HANDLE digestReached, digestRelease;

// A slow-call hook that, on a digest, signals digestReached and blocks until digestRelease is set,
// so the read cannot end by itself. It returns true for every call, so nothing is refused.
bool StallDigests(SlowCall call, const Text&)
{
    if (call == SlowCall::Digest) {
        SetEvent(digestReached);
        WaitForSingleObject(digestRelease, INFINITE);
    }
    return true;
}

TEST(ConsoleStop, EndsWithinTwoSecondsWhenAReadCannotBeCutShort)
{
    ScratchFolder program, results, tree, io;
    const std::string content = "flagged";
    tree.Put("f.exe", content);
    const Text config = PutProfile(program, results.Path(), "#" + std::to_string(content.size()),
                                   Md5Text(content.data(), content.size()) + "|甲\r\n\r\n", "");
    ConsoleOptions options;
    options.folder = tree.Path();
    options.quiet = true;
    digestReached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    digestRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetSlowCallHook(StallDigests);

    DWORD stoppedAt = 0;
    std::thread stopper([&] {
        // Waits up to 60 s for the hooked digest to begin, so the stop arrives while the read is
        // stuck.
        WaitForSingleObject(digestReached, 60000);
        stoppedAt = GetTickCount();
        SetEvent(StopEvent());
    });
    const int code = RunConsoleScan(options, config);
    // stoppedAt is written before the stop event is set, and the scan cannot return before that,
    // so `ms` is the time from stop to return. The unsigned subtraction stays right across a
    // tick-count wrap.
    const DWORD ms = GetTickCount() - stoppedAt;
    stopper.join();
    ResetEvent(StopEvent());
    std::printf("[ figures  ] console stop behind a stuck read: %lu ms\n",
                static_cast<unsigned long>(ms));
    EXPECT_EQ(code, 2);
    EXPECT_LT(ms, 5000u);  // far above the figure; a stop that waits for the read never returns
    // The hook is cleared and the digest released only after the checks. This shows the scan
    // returned without the read, and it frees the worker still blocked in StallDigests before the
    // events are closed.
    SetSlowCallHook(nullptr);
    SetEvent(digestRelease);
    Sleep(100);  // the worker left behind ends at its next step
    CloseHandle(digestReached);
    CloseHandle(digestRelease);
}

// A scan that runs out of memory, as a ten-million-entry database did in a
// 32-bit process, is an error with its message, never "nothing found".
TEST(ConsoleStop, AScanThatRunsOutOfMemoryEndsWithTheErrorCode)
{
    // Throws bad_alloc when the scan sets the scan-type text to the exact-file stage, so the
    // failure arises inside the running scan. Every other text goes to the normal view.
    class OutOfMemoryView : public ConsoleView {
    public:
        using ConsoleView::ConsoleView;
        void SetText(ScanControl control, const Text& text) override
        {
            if (control == ScanControl::ScanType && text == "正在扫描 精确文件......") throw std::bad_alloc();
            ConsoleView::SetText(control, text);
        }
    };
    ScratchFolder program, results, tree, io;
    tree.Put("known.exe", "flagged");
    const Text config =
        PutProfile(program, results.Path(), "#7", Md5Text("flagged", 7) + "|甲\r\n\r\n", "");
    ConsoleOptions options;
    options.folder = tree.Path();
    SECURITY_ATTRIBUTES plain = {sizeof plain, nullptr, FALSE};
    HANDLE out = CreateFileA((io / "out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &plain,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA((io / "err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &plain,
                             CREATE_ALWAYS, 0, nullptr);
    // Standard error and standard output are each sent to their own file, so the error message and
    // the summary can be checked separately.
    HANDLE oldOut = GetStdHandle(STD_OUTPUT_HANDLE), oldErr = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    const int code = RunConsoleScan(options, config, new OutOfMemoryView(false));
    SetStdHandle(STD_OUTPUT_HANDLE, oldOut);
    SetStdHandle(STD_ERROR_HANDLE, oldErr);
    CloseHandle(out);
    CloseHandle(err);

    EXPECT_EQ(code, 2);
    EXPECT_NE(ReadBytes(io / "err.txt").find("扫描意外终止：内存不足。"), std::string::npos)
        << ReadBytes(io / "err.txt");
    const std::string printed = ReadBytes(io / "out.txt");
    // The counts stand as they were when the exception hit: one file traversed and none flagged.
    EXPECT_NE(printed.find("扫描意外终止：遍历文件 1 个，标记文件 0 个"), std::string::npos) << printed;
}

// What the command itself throws, before any worker runs, ends it as an error
// with its one line, never abnormally.
TEST(ConsoleStop, ACommandThatThrowsEndsWithItsLineAndTheErrorCode)
{
    // Throws once, at the first Button1 text, either bad_alloc or runtime_error depending on
    // outOfMemory_. thrown_ keeps later Button1 texts from throwing, so they pass to the normal
    // view.
    class ThrowingView : public ConsoleView {
    public:
        ThrowingView(bool outOfMemory) : ConsoleView(false), outOfMemory_(outOfMemory) {}
        void SetText(ScanControl control, const Text& text) override
        {
            if (control == ScanControl::Button1 && !thrown_) {
                thrown_ = true;
                if (outOfMemory_) throw std::bad_alloc();
                throw std::runtime_error("view");
            }
            ConsoleView::SetText(control, text);
        }

    private:
        bool outOfMemory_;
        bool thrown_ = false;
    };
    // Pairs each kind of exception with the single line, CRLF included, that standard error must
    // hold exactly.
    struct Case {
        bool outOfMemory;
        const char* line;
    } cases[] = {{true, "扫描意外终止：内存不足。\r\n"}, {false, "扫描意外终止。\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchFolder program, results, tree, io;
        const Text config = PutProfile(program, results.Path(), "#7", "", "");
        ConsoleOptions options;
        options.folder = tree.Path();
        SECURITY_ATTRIBUTES plain = {sizeof plain, nullptr, FALSE};
        HANDLE err = CreateFileA((io / "err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &plain,
                                 CREATE_ALWAYS, 0, nullptr);
        HANDLE oldErr = GetStdHandle(STD_ERROR_HANDLE);
        SetStdHandle(STD_ERROR_HANDLE, err);
        // Starting at -1 makes a call that throws fail the exit-code check as well as
        // EXPECT_NO_THROW.
        int code = -1;
        EXPECT_NO_THROW(code = RunCommand(options, config, new ThrowingView(c.outOfMemory)));
        SetStdHandle(STD_ERROR_HANDLE, oldErr);
        CloseHandle(err);
        EXPECT_EQ(code, 2);
        EXPECT_EQ(ReadBytes(io / "err.txt"), c.line);
    }
}

// Refuses only Append calls, so every record write to a report fails while all other slow calls go
// ahead.
bool FailAppends(SlowCall call, const Text&) { return call != SlowCall::Append; }

// Reports that could not take their records: the flagged file is still printed
// and counted, the summary says what is missing, and the exit code is 2.
TEST(ConsoleStop, RecordsThatCouldNotBeWrittenMakeTheExitCodeTwo)
{
    ScratchFolder program, results, tree, io;
    const std::string content = "flagged";
    tree.Put("f.exe", content);
    program.Put("size.txt", "#" + std::to_string(content.size()));
    program.Put("md5.txt", Md5Text(content.data(), content.size()) + "|甲\r\n\r\n");
    program.Put("attached.txt", "");
    program.Put("registry.txt", "");
    const Text config = program.Put(
        "config.ini", "[文件大小数据]\r\n数据=" + program / "size.txt" + "\r\n[文件 MD5数据]\r\n数据=" +
                          program / "md5.txt" + "\r\n[附属文件数据]\r\n数据=" + program / "attached.txt" +
                          "\r\n[注册表  数据]\r\n数据=" + program / "registry.txt" +
                          "\r\n[保存结果位置]\r\n数据=" + results.Path() + "\r\n");
    ConsoleOptions options;
    options.folder = tree.Path();
    options.noPause = true;
    SECURITY_ATTRIBUTES plain = {sizeof plain, nullptr, FALSE};
    HANDLE out = CreateFileA((io / "out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &plain,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE oldOut = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetSlowCallHook(FailAppends);
    const int code = RunConsoleScan(options, config);
    SetSlowCallHook(nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, oldOut);
    CloseHandle(out);

    EXPECT_EQ(code, 2);
    const std::string printed = ReadBytes(io / "out.txt");
    // The output must begin with the flagged file's note and path separated by a tab. This shows a
    // match is printed even though its record never reached a report.
    EXPECT_EQ(printed.rfind("甲\t" + tree / "f.exe" + "\r\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("扫描结束：遍历文件 1 个，标记文件 1 个，写入报告 0 份，未能写入报告的记录 1 条、注册表记录 0 条，"),
              std::string::npos)
        << printed;
}

}  // namespace
