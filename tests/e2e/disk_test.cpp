// Whole-disk scans on the real program over a prepared C:, where a known file
// lies in each awkward place a walk or a read can miss: names outside the code
// page, a path past 260 characters, device names, trailing dots and blanks,
// folder links back onto the path, a file held open for writing and a file past
// 4 GiB; each beside a plain file. Run by tests/scripts/whole_disk_test.sh in a
// Wine prefix of its own whose only drive is C:, which also makes the links.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "app/main_window_ids.h"
#include "core/md5.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/scan_session.h"
#include "tests/win/test_support.h"

namespace {

const std::string kDash = "——————————————————";  // 18 em dashes
const std::string kNotRunning = "暂无运行、或已运行360保险箱！";
const char kBase[] = "C:\\disk";
const char kLinks[] = "C:\\disk-links";  // made by the script: a -> ., b -> ., root -> C:\ .

std::string Md5Of(const std::string& bytes) { return Md5Text(bytes.data(), bytes.size()); }

std::wstring Widen(const Text& text)
{
    std::wstring wide(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(),
                                      static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return wide;
}

Text Narrow(const std::wstring& wide)
{
    char text[1024] = {};
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text, nullptr, nullptr);
    return text;
}

bool Representable(const std::wstring& name)
{
    BOOL lost = FALSE;
    char text[1024];
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, text, sizeof text,
                        nullptr, &lost);
    return !lost;
}

void PutWide(const std::wstring& path, const std::string& bytes)
{
    HANDLE f = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << Narrow(path);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

void MakeFolderWide(const std::wstring& path)
{
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr)) << Narrow(path);
}

// The path as a report must show it: each part the code page cannot hold
// replaced by its short name, which the file system gives.
Text ReportedPath(const std::wstring& path)
{
    Text text;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring part = path.substr(start, end - start);
        if (Representable(part)) {
            text += Narrow(part);
        } else {
            wchar_t shortPath[1024] = {};
            GetShortPathNameW((L"\\\\?\\" + path.substr(0, end)).c_str(), shortPath, 1024);
            const std::wstring all = shortPath;
            text += Narrow(all.substr(all.find_last_of(L'\\') + 1));
        }
        if (end < path.size()) text += "\\";
        start = end + 1;
    }
    return text;
}

struct Known {
    std::string note;
    std::wstring path;
    std::string bytes;  // empty for the big file, whose digest is given
    std::string size, md5;
};

std::string Layout(const Known& k)
{
    std::string s = "文件备注：" + k.note + "\r\n" + std::string(34, '=') + "\r\n";
    s += "文件路径：" + ReportedPath(k.path) + "\r\n" + kDash + "\r\n";
    s += "文件尺寸：" + k.size + "\r\n" + kDash + "\r\n";
    s += "文件MD5：" + k.md5 + "\r\n" + kDash + "\r\n";
    s += "运行进程：" + kNotRunning + "\r\n" + kDash + "\r\n";
    s += "\r\n" + kDash + "\r\n注册表键值：\r\n";
    return s;
}

// A sparse file of 4 GiB and 1,000 bytes with three marks; md5sum gives its digest.
const char kBigMd5[] = "f6ef7944436f14b1682f0ccf2851e7ec";
bool MakeBig(const std::wstring& path)
{
    HANDLE f = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD ignored = 0;
    DeviceIoControl(f, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    const std::int64_t size = (std::int64_t{1} << 32) + 1000;
    const struct {
        std::int64_t at;
        const char* bytes;
    } pieces[] = {{0, "begin"}, {(std::int64_t{1} << 32) - 3, "middle"}, {size - 3, "end"}};
    bool ok = true;
    for (const auto& p : pieces) {
        LARGE_INTEGER at;
        at.QuadPart = p.at;
        DWORD written = 0;
        ok = ok && SetFilePointerEx(f, at, nullptr, FILE_BEGIN) &&
             WriteFile(f, p.bytes, static_cast<DWORD>(strlen(p.bytes)), &written, nullptr);
    }
    CloseHandle(f);
    return ok;
}

struct Disk {
    std::vector<Known> known;
    std::vector<std::wstring> plain;
    std::wstring held;

    void Add(const std::string& note, const std::wstring& path, const std::string& bytes)
    {
        PutWide(path, bytes);
        known.push_back({note, path, bytes, std::to_string(bytes.size()), Md5Of(bytes)});
    }
    void Plain(const std::wstring& path)
    {
        PutWide(path, "plain " + Narrow(path));
        plain.push_back(path);
    }

    Disk()
    {
        const std::wstring base = Widen(kBase);
        MakeFolderWide(base);
        // Names outside the code page: an emoji, Hangul, Devanagari; in files and folders.
        MakeFolderWide(base + L"\\\x540D");  // 名, held by the code page
        Add("表情", base + L"\\\x540D\\a\xD83D\xDE00" L"b.bin", "an emoji in the file name");
        Plain(base + L"\\\x540D\\plain.bin");
        MakeFolderWide(base + L"\\\xD55C\xAD6D");
        Add("韩文目录", base + L"\\\xD55C\xAD6D\\x.bin", "a Hangul folder name");
        Plain(base + L"\\\xD55C\xAD6D\\y.bin");
        Add("天城文", base + L"\\\x0926\x0947\x0935.bin", "a Devanagari file name");
        // A path of 300 characters.
        std::wstring deep = base + L"\\long";
        MakeFolderWide(deep);
        while (deep.size() < 270) {
            deep += L"\\d123456789";
            MakeFolderWide(deep);
        }
        Plain(deep + L"\\plain.bin");
        const std::wstring longFile = deep + L"\\" + std::wstring(300 - deep.size() - 5, L'f') + L".bin";
        EXPECT_EQ(longFile.size(), 300u);
        Add("长路径", longFile, "a path of 300 characters");
        // Device names, trailing dots and blanks.
        Add("设备名AUX", base + L"\\aux.bin", "named like a device: aux");
        Add("设备名COM1", base + L"\\com1.bin", "named like a device: com1");
        Plain(base + L"\\nul.exe");
        Plain(base + L"\\con");
        Add("尾点", base + L"\\trail.bin.", "a trailing dot");
        Add("尾空格", base + L"\\trail2.bin ", "a trailing blank");
        MakeFolderWide(base + L"\\dotdir.");
        Add("点目录", base + L"\\dotdir.\\in.bin", "in a folder with a trailing dot");
        Plain(base + L"\\dotdir.\\plain.bin");
        // Held open for writing by another program.
        held = base + L"\\held.bin";
        Add("占用", held, "held open for writing by another program");
        Plain(base + L"\\held-plain.bin");
        // Past 4 GiB.
        EXPECT_TRUE(MakeBig(base + L"\\big.bin"));
        known.push_back({"大文件", base + L"\\big.bin", "", "1000", kBigMd5});
        // Beside the folder links the script made.
        Add("链接", Widen(kLinks) + L"\\l.bin", "beside two self links and one to the root");
        Plain(Widen(kLinks) + L"\\p.bin");
    }
    ~Disk() { RemoveTree(kBase); }
};

TEST(WholeDisk, EveryKnownFileIsFoundOnceAndReportedByAPathThatOpensIt)
{
    if (GetLogicalDrives() != (1u << 2) || GetFileAttributesA(kLinks) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "needs a prefix whose only drive is C: (tests/scripts/whole_disk_test.sh)";
    Disk disk;
    // A copy of the idle helper; a second run of it holds the file open for writing.
    HelperProcess holder(Text(kBase) + "\\holder.exe", 600);
    ASSERT_TRUE(holder.Running());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION writer = {};
    Text command = "\"" + holder.Path() + "\" --seconds 600 --hold \"" + Narrow(disk.held) + "\"";
    ASSERT_TRUE(CreateProcessA(holder.Path().c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &writer));
    Sleep(500);
    ASSERT_EQ(WaitForSingleObject(writer.hProcess, 0), DWORD{WAIT_TIMEOUT});
    ASSERT_EQ(CreateFileA(Narrow(disk.held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "the file is held for writing";

    ScratchFolder program, results;
    const Text exe = program / "Sorvalen.exe";
    ASSERT_TRUE(CopyFileA(BuiltProgram().c_str(), exe.c_str(), FALSE));
    std::string sizes, md5s;
    for (const Known& k : disk.known) {
        sizes += "#" + k.size;
        md5s += k.md5 + "|" + k.note + "\r\n\r\n";
    }
    program.Put("size.txt", sizes);
    program.Put("md5.txt", md5s);
    program.Put("attached.txt", "missing.dll");
    program.Put("config.ini", "[文件大小数据]\r\n数据=size.txt\r\n[文件 MD5数据]\r\n数据=md5.txt\r\n"
                              "[附属文件数据]\r\n数据=attached.txt\r\n[保存结果位置]\r\n数据=" +
                                  results.Path() + "\r\n");

    Session s(exe);
    ASSERT_NE(s.main, nullptr);
    for (int box : {IDC_CHECK1, IDC_CHECK2}) PostClick(s.Control(box));
    const Text bigPath = ReportedPath(Widen(kBase) + L"\\big.bin");

    // Round 0 scans; round 1 is stopped in the middle of the 4 GiB read and
    // started again; in round 2 a read that never returns (a serial device that
    // cannot be cancelled) is stopped, the device taken away, and started again.
    const bool stuckLink = std::getenv("SORVALEN_STUCK_LINK") != nullptr;
    // The script makes and removes the link when asked through marker files.
    const auto askScript = [](const char* request, const char* answer) {
        DeleteFileA(answer);
        HANDLE f = CreateFileA(request, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(f);
        const bool done = WaitUntil(
            [&] { return GetFileAttributesA(answer) != INVALID_FILE_ATTRIBUTES; }, 10000);
        DeleteFileA(answer);
        return done;
    };
    const auto startScan = [&] {
        Sleep(1100);  // each scan folder gets a name of its own
        PostClick(s.Control(IDC_BUTTON1));
        return WaitUntil([&] { return !s.Enabled(IDC_BUTTON1); }, 10000);
    };
    std::vector<Text> seen;
    const auto newFolder = [&] {
        std::vector<Text> folders = Entries(results.Path());
        for (const Text& old : seen) folders.erase(std::find(folders.begin(), folders.end(), old));
        EXPECT_EQ(folders.size(), 1u);
        seen.push_back(folders.empty() ? Text() : folders[0]);
        return results / seen.back();
    };
    const auto stopAt = [&](const Text& path) {
        ASSERT_TRUE(WaitUntil([&] { return s.TextOf(IDC_LABEL5) == path; }, 300000))
            << s.TextOf(IDC_LABEL5);
        Sleep(300);
        const DWORD before = GetTickCount();
        PostClick(s.Control(IDC_BUTTON2));
        ASSERT_TRUE(WaitUntil([&] { return s.Enabled(IDC_BUTTON1); }, 10000));
        DWORD_PTR ignored = 0;
        EXPECT_TRUE(SendMessageTimeoutA(s.main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored));
        EXPECT_LT(GetTickCount() - before, 2500u) << "the stop waited on the read";
        newFolder();
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) {
            if (!stuckLink) break;
            ASSERT_TRUE(askScript("C:\\stuck-wanted", "C:\\stuck-made"));
        }
        ASSERT_TRUE(startScan());
        if (round == 1) {
            stopAt(bigPath);
            ASSERT_TRUE(startScan());
        }
        if (round == 2) {
            stopAt(Text(kBase) + "\\stuck.bin");
            // The worker stays in its read; the next scan does not wait for it.
            ASSERT_TRUE(askScript("C:\\stuck-unwanted", "C:\\stuck-gone"));
            const DWORD before = GetTickCount();
            ASSERT_TRUE(startScan());
            EXPECT_LT(GetTickCount() - before, 1100u + 2500u) << "the start waited on the read";
        }
        ASSERT_TRUE(WaitUntil(
            [&] { return s.Enabled(IDC_BUTTON1) && s.TextOf(IDC_LABEL5) == kEnded; }, 600000))
            << s.TextOf(IDC_SCANTYPE) << " | " << s.TextOf(IDC_LABEL5) << " | "
            << s.TextOf(IDC_EDIT1) << " | " << s.TextOf(IDC_EDIT2) << " | "
            << s.StoreSize(STORE_FOUND_FILES);

        const Text scanFolder = newFolder();
        std::vector<Text> reports = Entries(scanFolder), expected;
        for (const Known& k : disk.known) expected.push_back(k.note + ".txt");
        std::sort(reports.begin(), reports.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reports, expected);
        for (const Known& k : disk.known) {
            SCOPED_TRACE(k.note);
            EXPECT_EQ(ReadBytes(scanFolder + "\\" + k.note + ".txt"), Layout(k));
            // A name outside the code page is reported by a path that opens the file.
            const Text reported = ReportedPath(k.path);
            EXPECT_EQ(reported.find('?'), Text::npos) << reported;
            if (reported != Narrow(k.path)) {
                EXPECT_EQ(ReadBytes(reported), k.bytes);
            }
        }
    }
    TerminateProcess(writer.hProcess, 0);
    WaitForSingleObject(writer.hProcess, 10000);
    CloseHandle(writer.hThread);
    CloseHandle(writer.hProcess);
}

}  // namespace
