// The databases' writers one at a time: the write lock between programs, and an
// import and the entry tool's write started together, neither losing the other's
// entries.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "core/stores.h"
#include "databases/tool_window.h"
#include "platform/files.h"
#include "platform/write_lock.h"
#include "scan/signature_index.h"
#include "tests/win/test_support.h"

namespace {

bool Exists(const Text& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(WriteLock, ASecondWriterWaitsForTheFirstAndGivesUpInTime)
{
    ScratchFolder f;
    const Text a = f / "a.txt", b = f / "b.txt";
    FileWriteLock first;
    ASSERT_TRUE(first.Take({b, a}, 0));
    EXPECT_TRUE(Exists(a + ".lock"));

    // The same files, named in another order and case: refused after the wait.
    FileWriteLock second;
    const DWORD start = GetTickCount();
    EXPECT_FALSE(second.Take({f / "A.TXT"}, 300));
    EXPECT_GE(GetTickCount() - start, 250u);
    EXPECT_TRUE(second.TimedOut());
    EXPECT_EQ(second.Busy(), f / "A.TXT");
    // A writer that stops waiting (its window closed) is let go at once.
    EXPECT_FALSE(second.Take({a}, 60000, [] { return false; }));

    // Taken as soon as the first lets go; the locks leave no file behind.
    std::thread release([&] {
        Sleep(200);
        first.Release();
    });
    EXPECT_TRUE(second.Take({a, b}, 10000));
    release.join();
    second.Release();
    EXPECT_FALSE(Exists(a + ".lock"));
    EXPECT_FALSE(Exists(b + ".lock"));

    // No folder: nothing to lock. A lock that cannot be made is no wait.
    FileWriteLock third;
    EXPECT_TRUE(third.Take({f / "gone\\x.txt", Text()}, 0));
    CreateDirectoryA((a + ".lock").c_str(), nullptr);
    EXPECT_FALSE(third.Take({a}, 60000));
    EXPECT_FALSE(third.TimedOut());
    RemoveDirectoryA((a + ".lock").c_str());
}

Text ConsoleProgram()
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    Text folder = self;
    folder.resize(folder.find_last_of('\\'));
    return folder + "\\..\\..\\SorvalenScan.exe";
}

Text Hex32(unsigned long long a, unsigned long long b)
{
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", a, b);
    return text;
}

// An import and a 写入 of the entry tool, started together 20 times over one
// profile at various offsets: both say they succeeded each time, and the scan's
// own lookups find every entry of both with its own note.
TEST(DatabaseWriters, AnImportAndTheToolsWriteTogetherLoseNothing)
{
    ScratchFolder f;
    const Text config = f / "config.ini";
    f.Put("config.ini", "[文件大小数据]\r\n数据=" + (f / "size.txt") + "\r\n[文件 MD5数据]\r\n数据=" +
                            (f / "md5.txt") + "\r\n[附属文件数据]\r\n数据=" + (f / "attached.txt") +
                            "\r\n[注册表  数据]\r\n数据=" + (f / "registry.txt") + "\r\n[保存结果位置]\r\n数据=" +
                            f.Path() + "\r\n");
    f.Put("md5.txt", "");
    f.Put("size.txt", "");
    struct Entry {
        Text md5, note;
    };
    std::vector<Entry> written;
    const int kLines = 5000;
    for (int round = 0; round < 20; ++round) {
        Text list;
        for (int i = 0; i < kLines; ++i) {
            const Text md5 = Hex32(round + 1, i);
            list += md5 + ":" + NumberToText(1000 + i) + ":L" + NumberToText(round) + "\r\n";
            if (i % 500 == 0) written.push_back({md5, "L" + NumberToText(round)});
        }
        const Text listPath = f.Put("list.hsb", list);

        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        Text command = "\"" + ConsoleProgram() + "\" --quiet --import \"" + listPath + "\" --config \"" + config + "\"";
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                   f.Path().c_str(), &startup, &process));
        Sleep(static_cast<DWORD>(round * 23 % 400));
        EntryFields fields;
        fields.sizeText = NumberToText(7000 + round);
        fields.md5Text = Hex32(0xabc, round);
        fields.note = "T" + NumberToText(round);
        fields.listedNames = {"main.exe", "a.dll"};
        fields.mainName = "main.exe";
        EXPECT_TRUE(WriteDatabaseEntries(config, fields).empty()) << round;
        written.push_back({fields.md5Text, fields.note});

        ASSERT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        EXPECT_EQ(code, 0u) << round;
    }
    const SharedText md5 = std::make_shared<const Text>(ReadWholeText(f / "md5.txt"));
    const Md5Index index(md5, Lines::Of(md5));
    for (const Entry& entry : written)
        EXPECT_EQ(index.ReportNameOf(entry.md5).value_or("(missing)"), entry.note) << entry.md5;
    const SizeIndex sizes(std::make_shared<const Text>(ReadWholeText(f / "size.txt")));
    for (int round = 0; round < 20; ++round) EXPECT_TRUE(sizes.Contains(NumberToText(7000 + round)));
}

}  // namespace
