// The console scanner as a scheduled task runs it, over a folder where every
// file passes the size test (so every file is read and digested) and one in a
// thousand is flagged, with all three checks:
//   --no-pause  against a bare loop in this program that walks, reads and
//               digests the same files (goal: bare / scan at least 0.8), best of
//               two alternating runs each;
//   paused      against its pacing floor, the 1 ms pauses of the window program
//               (files + flagged x (names + 1 + processes) + registry lines) plus
//               the work itself as the --no-pause run measured it (goal: at most 1.15).
//   console_bench [files] [--no-paused]   (files: a multiple of 1,000; default 100,000)
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/win_bench.h"
#include "core/md5.h"
#include "platform/process_lookup.h"
#include "platform/system.h"

namespace {

const int kFilesPerFolder = 100;
const int kFlaggedEvery = 1000;
const int kRegistryLines = 10;
const char kRegistryKey[] = "Software\\SorvalenConsoleBench";

// Every file has 64 bytes; the flagged ones share one content.
std::string Content(int i, bool flagged)
{
    std::string bytes(64, flagged ? 'F' : 'o');
    if (!flagged) std::memcpy(&bytes[0], std::to_string(i).c_str(), std::to_string(i).size());
    return bytes;
}

void MakeTree(const std::string& root, int files)
{
    CreateDirectoryA(root.c_str(), nullptr);
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "\\d" + std::to_string(i / kFilesPerFolder);
        if (i % kFilesPerFolder == 0) {
            CreateDirectoryA(folder.c_str(), nullptr);
            PutOnce(folder + "\\helper.dll", std::string(3, 'h'));
        }
        const bool flagged = i % kFlaggedEvery == 0;
        PutOnce(folder + "\\f" + std::to_string(i) + (flagged ? ".exe" : ".bin"), Content(i, flagged));
    }
}

// The bare loop: walk, size, read whole, digest; the size test as a plain compare.
struct Bare {
    long files = 0, digested = 0;
    std::vector<char> buffer = std::vector<char>(1 << 16);
    void Walk(const std::string& folder)
    {
        WIN32_FIND_DATAA e;
        HANDLE s = FindFirstFileA((folder + "\\*.*").c_str(), &e);
        if (s == INVALID_HANDLE_VALUE) return;
        std::vector<std::string> folders;
        do {
            const std::string path = folder + "\\" + e.cFileName;
            if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (std::strcmp(e.cFileName, ".") && std::strcmp(e.cFileName, ".."))
                    folders.push_back(path);
                continue;
            }
            ++files;
            if (e.nFileSizeLow != 64) continue;
            HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            DWORD got = 0;
            ReadFile(f, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
            CloseHandle(f);
            digested += Md5Text(buffer.data(), got).size() == 32 ? 1 : 0;
        } while (FindNextFileA(s, &e));
        FindClose(s);
        for (const std::string& sub : folders) Walk(sub);
    }
};

double RunScan(const std::string& exe, const std::string& args, const std::string& output,
               DWORD& code)
{
    return RunProgram(exe, args, output, code, [](HANDLE) {});
}

std::string LastLine(const std::string& path)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    std::string text(1 << 20, '\0');
    DWORD got = 0;
    ReadFile(f, &text[0], static_cast<DWORD>(text.size()), &got, nullptr);
    CloseHandle(f);
    text.resize(got);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const bool paused = !(argc > 2 && std::strcmp(argv[2], "--no-paused") == 0);
    if (files < 1000 || files % 1000 != 0) {
        std::printf("files must be a multiple of 1000\n");
        return 1;
    }
    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string exe = module;
    exe = exe.substr(0, exe.find_last_of('\\')) + "\\SorvalenScan.exe";

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string base = std::string(temp) + "sorvalen-console-bench";
    const std::string root = base + "-" + std::to_string(files);
    const std::string profile = base + "-profile";
    CreateDirectoryA(profile.c_str(), nullptr);
    CreateDirectoryA((profile + "\\results").c_str(), nullptr);
    MakeTree(root, files);

    const std::string flagged = Content(0, true);
    std::string registry;
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    for (int k = 0; k < kRegistryLines; ++k) {
        const std::string value = "value" + std::to_string(k);
        RegSetValueExA(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        registry += "HKEY_CURRENT_USER\\" + std::string(kRegistryKey) + "\\" + value + "|note\r\n";
    }
    RegCloseKey(key);
    auto put = [&](const std::string& name, const std::string& bytes) {
        HANDLE f = CreateFileA((profile + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(f);
    };
    put("size.txt", "#64");
    put("md5.txt", Md5Text(flagged.data(), flagged.size()) + "|note\r\n\r\n");
    put("attached.txt", "helper.dll\r\nmissing.dll");
    put("registry.txt", registry);
    put("config.ini", "[文件大小数据]\r\n数据=size.txt\r\n[文件 MD5数据]\r\n数据=md5.txt\r\n"
                      "[附属文件数据]\r\n数据=attached.txt\r\n[注册表  数据]\r\n数据=registry.txt\r\n"
                      "[保存结果位置]\r\n数据=" + profile + "\\results\r\n");
    const std::string args = "--config \"" + profile + "\\config.ini\" --folder \"" + root + "\"";
    const std::string output = profile + "\\output.txt";

    // Warm the file cache for both sides alike.
    Bare warm;
    warm.Walk(root);

    // Best of two alternating runs each: the machine may be busy with other work.
    double bareTime = 1e30, fast = 1e30;
    Bare bare;
    DWORD code = 0;
    for (int round = 0; round < 2; ++round) {
        const double bareStart = Seconds();
        bare = Bare();
        bare.Walk(root);
        bareTime = std::min(bareTime, Seconds() - bareStart);
        fast = std::min(fast, RunScan(exe, args + " --no-pause", output, code));
    }
    std::printf("files %d, all read and digested, flagged %d, attached names 2, registry lines %d\n",
                files, files / kFlaggedEvery, kRegistryLines);
    std::printf("bare loop          %7.2f s (%ld files, %ld digested)\n", bareTime, bare.files,
                bare.digested);
    std::printf("scan --no-pause    %7.2f s, exit code %lu, bare / scan %.2f (goal >= 0.80)\n",
                fast, code, bareTime / fast);
    std::printf("  %s\n", LastLine(output).c_str());

    if (paused) {
        timeBeginPeriod(1);  // as a running scan sets it
        const int samples = 2000;
        const double start = Seconds();
        for (int i = 0; i < samples; ++i) SleepMs(1);
        const double pause = (Seconds() - start) / samples;
        timeEndPeriod(1);
        const int processes = static_cast<int>(ListProcesses().size());
        const int flaggedFiles = files / kFlaggedEvery;
        const double pacing =
            (files + flaggedFiles * (2 + 1 + processes) + kRegistryLines) * pause;
        const double slow = RunScan(exe, args, output, code);
        std::printf("measured SleepMs(1) %.3f ms, running processes %d\n", pause * 1e3, processes);
        std::printf("scan with pauses   %7.2f s, exit code %lu, pauses %.2f s + work %.2f s, "
                    "ratio %.2f (goal <= 1.15); against the pauses alone %.2f\n",
                    slow, code, pacing, fast, slow / (pacing + fast), slow / pacing);
        std::printf("  %s\n", LastLine(output).c_str());
    }

    RegDeleteTreeA(HKEY_CURRENT_USER, kRegistryKey);
    return 0;
}
