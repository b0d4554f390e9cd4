// A whole folder scan with all three checks, headless: 10,000 files in 100
// folders, 1,000 of them flagged under 10 notes, two attached names (one beside
// every file), 10 registry lines whose values exist. Prints each phase's wall
// time against its pacing floor, the specified 1 ms pauses:
//   match     files x pause
//   attached  flagged x (names + 1) x pause, plus flagged x processes x pause
//             (the pause RunningProcessOf makes for every running process)
//   registry  lines x pause
//   full_scan_bench [files]   (a tenth of them flagged; a multiple of 1,000)
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench/win_bench.h"
#include "core/md5.h"
#include "platform/process_lookup.h"
#include "platform/system.h"
#include "scan/scan_model.h"
#include "scan/scan_run.h"

namespace {

const int kFilesPerFolder = 100;
const int kNotes = 10;
const char kRegistryKey[] = "Software\\SorvalenFullScanBench";

// Flagged content of note k: sizes 55k bytes, written with 5s and 6s only, so
// no size of an ordinary file (one byte) occurs in the size database.
std::string FlaggedContent(int note)
{
    static const int sizes[kNotes] = {555, 556, 565, 566, 655, 656, 665, 666, 5556, 5565};
    return std::string(static_cast<size_t>(sizes[note]), static_cast<char>('a' + note));
}

// In every folder of 100 files, the first ten are flagged, one of each note.
void MakeTree(const std::string& root, int files)
{
    CreateDirectoryA(root.c_str(), nullptr);
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "\\d" + std::to_string(i / kFilesPerFolder);
        const int inFolder = i % kFilesPerFolder;
        if (inFolder == 0) {
            CreateDirectoryA(folder.c_str(), nullptr);
            PutOnce(folder + "\\helper.dll", "x");
        }
        const std::string name = folder + "\\f" + std::to_string(i);
        if (inFolder < kNotes) PutOnce(name + ".exe", FlaggedContent(inFolder));
        else PutOnce(name + ".txt", "o");
    }
}

void RemoveFiles(const std::string& folder)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string path = folder + "\\" + entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA(path.c_str());
        else if (entry.cFileName[0] != '.') {
            RemoveFiles(path);
            RemoveDirectoryA(path.c_str());
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

}  // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (files < 1000 || files % 1000 != 0) {
        std::printf("files must be a multiple of 1000\n");
        return 1;
    }
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "sorvalen-full-scan-bench-" + std::to_string(files);
    const std::string results = std::string(temp) + "sorvalen-full-scan-bench-results";
    MakeTree(root, files);
    CreateDirectoryA(results.c_str(), nullptr);
    RemoveFiles(results);

    ProgramState state;
    Stores stores;
    std::string sizes, md5Text;
    for (int k = 0; k < kNotes; ++k) {
        const std::string content = FlaggedContent(k);
        const std::string line = Md5Text(content.data(), content.size()) + "|note" + std::to_string(k);
        sizes += "#" + std::to_string(content.size());
        md5Text += line + "\r\n\r\n";
        stores.md5Lines.Add(line);
    }
    stores.sizeDatabaseText.SetText(sizes);
    stores.md5DatabaseText.SetText(md5Text);
    stores.attachedNames.Add("helper.dll");
    stores.attachedNames.Add("missing.dll");
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    for (int k = 0; k < kNotes; ++k) {
        const std::string value = "value" + std::to_string(k);
        RegSetValueExA(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        stores.registryLines.Add("HKEY_CURRENT_USER\\" + std::string(kRegistryKey) + "\\" + value +
                                 "|note" + std::to_string(k));
    }
    RegCloseKey(key);

    // Each phase begins when the scan type caption names it.
    std::mutex timesLock;
    std::vector<std::pair<Text, double>> captions;
    ScanModel* model = nullptr;
    Text lastCaption;
    ScanModel view([&] {
        const Text caption = model->GetText(ScanControl::ScanType);
        std::lock_guard<std::mutex> hold(timesLock);
        if (caption != lastCaption) captions.emplace_back(caption, Seconds());
        lastCaption = caption;
    });
    model = &view;
    ScanRun run(state, stores, view);
    state.resultLocation = results + "\\";
    state.resultFolder = state.resultLocation;  // set when the databases loaded
    view.SetText(ScanControl::Button1, "开始");
    view.SetChecked(ScanControl::Radio2, true);
    for (ScanControl box : {ScanControl::Check1, ScanControl::Check2, ScanControl::Check4})
        view.SetChecked(box, true);
    run.SetChosenFolder(root);

    timeBeginPeriod(1);  // as a running scan sets it
    const int samples = 2000;
    double start = Seconds();
    for (int i = 0; i < samples; ++i) SleepMs(1);
    const double pause = (Seconds() - start) / samples;
    const int processes = static_cast<int>(ListProcesses().size());

    start = Seconds();
    run.StartOrContinueScan();
    run.WaitUntilIdle(24 * 3600 * 1000);
    const double end = Seconds();
    timeEndPeriod(1);

    auto begins = [&](const char* caption) {
        for (const auto& c : captions)
            if (c.first == caption) return c.second;
        return end;
    };
    const double match = begins("正在扫描 精确文件......");
    const double attached = begins("正在扫描 附属文件信息......");
    const double registry = begins("正在扫描 注册表......");
    const int flagged = stores.matchedFiles.Count();
    const int names = stores.attachedNames.Count();
    const int lines = stores.registryLines.Count();
    const double matchFloor = files * pause;
    const double attachedFloor = flagged * (names + 1 + processes) * pause;
    const double registryFloor = lines * pause;
    const double floor = matchFloor + attachedFloor + registryFloor;

    std::printf("files %d, flagged %d, notes %d, attached names %d, registry lines %d, running "
                "processes %d\n",
                files, flagged, kNotes, names, lines, processes);
    std::printf("measured SleepMs(1): %.3f ms\n", pause * 1e3);
    std::printf("walk      %7.2f s (no pauses in a folder scan)\n", match - start);
    std::printf("match     %7.2f s, floor %7.2f s, ratio %.2f\n", attached - match, matchFloor,
                (attached - match) / matchFloor);
    std::printf("attached  %7.2f s, floor %7.2f s, ratio %.2f\n", registry - attached,
                attachedFloor, (registry - attached) / attachedFloor);
    std::printf("registry  %7.2f s, floor %7.2f s, ratio %.2f\n", end - registry, registryFloor,
                (end - registry) / registryFloor);
    std::printf("whole scan %.2f s, floor of the three phases %.2f s, ratio %.2f\n", end - start,
                floor, (end - start) / floor);

    RegDeleteTreeA(HKEY_CURRENT_USER, kRegistryKey);
    RemoveFiles(results);
    RemoveDirectoryA(results.c_str());
    return 0;
}
