// Scans whose file, registry or process calls stall, as on a network share that
// has gone away: a stop leaves the stalled worker behind within its bound, a new
// scan starts without waiting for it, and when the call returns at last the
// worker changes nothing of the new scan.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/md5.h"
#include "platform/slow_calls.h"
#include "scan/scan_model.h"
#include "scan/scan_run.h"
#include "tests/win/headless_scan.h"
#include "tests/win/test_support.h"

namespace {

// The chosen call stalls on its `occurrence`th time (from 1) until released. A
// call of that kind on another thread after the new scan has begun releases it
// and lets the stalled worker run ahead for a moment, so both work at once.
struct Stall {
    SlowCall call;
    int occurrence;
    std::atomic<int> seen{0};
    std::atomic<bool> newScan{false};
    std::atomic<DWORD> stalledThread{0};
    HANDLE stalledHandle = nullptr;
    HANDLE reached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    // Installed for its lifetime.
    Stall(SlowCall c, int n);
    ~Stall()
    {
        SetSlowCallHook(nullptr);
        SetEvent(release);
        if (stalledHandle) CloseHandle(stalledHandle);
        CloseHandle(reached);
        CloseHandle(release);
    }
};

Stall* stall = nullptr;

bool StallingHook(SlowCall call, const Text&)
{
    Stall& s = *stall;
    if (call != s.call) return true;
    if (++s.seen == s.occurrence) {
        s.stalledHandle = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
        s.stalledThread = GetCurrentThreadId();
        SetEvent(s.reached);
        WaitForSingleObject(s.release, INFINITE);
        return true;
    }
    if (s.newScan && s.stalledThread != GetCurrentThreadId() &&
        WaitForSingleObject(s.release, 0) == WAIT_TIMEOUT) {
        SetEvent(s.release);
        Sleep(40);
    }
    return true;
}

Stall::Stall(SlowCall c, int n) : call(c), occurrence(n)
{
    stall = this;
    SetSlowCallHook(StallingHook);
}

Text Md5Of(const std::string& bytes) { return Md5Text(bytes.data(), bytes.size()); }

int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Identical known files, a.dll and b.ini among them, so every file is flagged
// and has both attached files beside it; three registry values that exist.
struct StallScan : HeadlessScan {
    ScratchFolder tree, results;
    std::vector<Text> files;
    std::string key = "Software\\SorvalenStall-" + std::to_string(GetCurrentProcessId());

    StallScan()
    {
        const std::string known = "bytes the databases know";
        for (const char* name : {"f0.exe", "f1.exe", "f2.exe", "f3.exe", "a.dll", "b.ini"})
            files.push_back(tree.Put(name, known));
        std::sort(files.begin(), files.end());
        stores.sizeDatabaseText.SetText("#" + std::to_string(known.size()));
        stores.md5DatabaseText.SetText(Md5Of(known) + "|note\r\n\r\n");
        stores.md5Lines.Add(Md5Of(known) + "|note");
        stores.attachedNames.Add("a.dll");
        stores.attachedNames.Add("b.ini");
        HKEY opened;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &opened, nullptr) == ERROR_SUCCESS) {
            for (int i = 0; i < 3; ++i)
                RegSetValueExA(opened, ("v" + std::to_string(i)).c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>("x"), 2);
            RegCloseKey(opened);
        }
        for (int i = 0; i < 3; ++i) stores.registryLines.Add(Value(i) + "|note");
        view.SetText(ScanControl::Button1, "开始");
        view.SetChecked(ScanControl::Radio2, true);
        for (ScanControl box : {ScanControl::Check1, ScanControl::Check2, ScanControl::Check4})
            view.SetChecked(box, true);
        run.SetChosenFolder(tree.Path());
    }
    ~StallScan()
    {
        run.EndWorkers(5000);
        RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    }

    Text Value(int i) const { return "HKEY_CURRENT_USER\\" + key + "\\v" + std::to_string(i); }

    // A result location of its own for each scan, so each report stands apart.
    void Location(const Text& name)
    {
        CreateDirectoryA((results / name).c_str(), nullptr);
        state.resultLocation = results / name + "\\";
        state.resultFolder = state.resultLocation;
    }
};

DWORD Elapsed(DWORD since) { return GetTickCount() - since; }

TEST(ScanStall, AWorkerLeftInAStalledCallChangesNothingOfTheNextScan)
{
    struct Case {
        const char* where;
        SlowCall call;
        int occurrence;  // 6 files: the match's calls come first, then the attached check's
        bool deletes = false;
    } cases[] = {
        {"walk of the scanned folder", SlowCall::Walk, 1},
        {"size in the match", SlowCall::Size, 2},
        {"digest in the match", SlowCall::Digest, 3},
        {"size in the attached check", SlowCall::Size, 8},
        {"digest in the attached check", SlowCall::Digest, 7},
        {"attached file beside a flagged one", SlowCall::Exists, 3},
        {"process lookup", SlowCall::ProcessLookup, 2},
        {"report append", SlowCall::Append, 2},
        {"report test in the registry check", SlowCall::Exists, 13},
        {"registry test", SlowCall::RegistryTest, 2},
        {"registry delete", SlowCall::RegistryDelete, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Stall s(c.call, c.occurrence);
        StallScan h;
        h.view.SetDeletesRegistryValues(c.deletes);

        h.Location("first");
        h.run.StartOrContinueScan();
        const Text firstFolder = h.state.resultFolder;
        ASSERT_EQ(WaitForSingleObject(s.reached, 30000), WAIT_OBJECT_0);
        const std::string before = ReadBytes(firstFolder + "\\note.txt");

        DWORD started = GetTickCount();
        h.run.StopScan();
        const DWORD stopMs = Elapsed(started);

        h.Location("second");
        s.newScan = true;
        started = GetTickCount();
        h.run.StartOrContinueScan();
        const DWORD startMs = Elapsed(started);
        std::printf("[ figures  ] %s: stop %lu ms, new start %lu ms\n", c.where,
                    static_cast<unsigned long>(stopMs), static_cast<unsigned long>(startMs));
        // Bounds far above the figures, far below a stall: the stall lasts until the
        // new scan reaches the same call.
        EXPECT_LT(stopMs, 2000u);
        EXPECT_LT(startMs, 2000u);

        ASSERT_TRUE(h.run.WaitUntilIdle(30000));
        SetEvent(s.release);
        ASSERT_EQ(WaitForSingleObject(s.stalledHandle, 10000), WAIT_OBJECT_0)
            << "the stalled worker never ended";

        std::vector<Text> matched = h.stores.matchedFiles.Items();
        std::sort(matched.begin(), matched.end());
        EXPECT_EQ(matched, h.files);
        EXPECT_EQ(h.stores.foundFiles.Count(), static_cast<int>(h.files.size()));
        const std::string report = ReadBytes(h.state.resultFolder + "\\note.txt");
        for (const Text& file : h.files)
            EXPECT_EQ(Occurrences(report, "文件路径：" + file + "\r\n"), 1) << file;
        EXPECT_EQ(Occurrences(report, "所包含附属文件："), 2 * static_cast<int>(h.files.size()));
        if (!c.deletes) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(Occurrences(report, "\r\n" + h.Value(i)), 1) << i;
        }
        // The worker left behind finished at most the record it was writing.
        const std::string after = ReadBytes(firstFolder + "\\note.txt");
        EXPECT_LE(Occurrences(after, "文件备注："), Occurrences(before, "文件备注：") + 1);
        EXPECT_EQ(h.view.GetText(ScanControl::ScanType), "类型已经全部扫描完毕！");
    }
}

}  // namespace
