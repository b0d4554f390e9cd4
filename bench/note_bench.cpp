// The attached-file check over 300 flagged files with an MD5 database of 30 MB
// on one line (entries joined by LF alone, the flagged files' entries last),
// against the same check with an ordinary database of CR LF lines: the time a
// file of each, and their ratio. Beside it, one plain search of the large text
// as each flagged file once cost it, for scale.
//   note_bench [files]
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/win_bench.h"
#include "core/md5.h"
#include "core/text.h"
#include "scan/phases.h"
#include "scan/scan_model.h"
#include "scan/worker_gate.h"

namespace {

// Seconds a file of the attached-file check over `paths` with these databases.
double SecondsPerFile(const std::vector<std::string>& paths, const std::string& sizes,
                      const std::string& md5Text, const std::vector<std::string>& md5Lines,
                      const std::string& resultFolder)
{
    RemoveFolderFiles(resultFolder);
    ScanState state;
    state.resultFolder = resultFolder;
    Stores stores;
    stores.sizeDatabaseText.SetText(sizes);
    stores.md5DatabaseText.SetText(md5Text);
    for (const std::string& line : md5Lines) stores.md5Lines.Add(line);
    stores.attachedNames.Add("helper.dll");
    stores.attachedNames.Add("missing.dll");
    for (const std::string& path : paths) stores.matchedFiles.Add(path);
    ScanModel view;
    WorkerGate gate;
    ScanSteps steps(view, gate, WorkerGate::Role::Check);
    ReportWriter reports;
    const double start = Seconds();
    AttachedPhase(state, stores, steps, reports);
    const double perFile = (Seconds() - start) / static_cast<double>(paths.size());
    if (!reports.TakeLossMessage().empty()) std::printf("records were lost\n");
    return perFile;
}

}  // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 300;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "sorvalen-note-bench";
    const std::string folder = root + "-files";
    const std::string resultFolder = root + "-result";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA(resultFolder.c_str(), nullptr);
    PutOnce(folder + "\\helper.dll", "x");

    // Files of one size, each with its own digest.
    std::vector<std::string> paths, entries;
    std::string sizes;
    for (int i = 0; i < files; ++i) {
        char content[32];
        std::snprintf(content, sizeof content, "flagged file %08d\r\n", i);
        const std::string path = folder + "\\f" + std::to_string(i) + ".exe";
        PutOnce(path, content);
        paths.push_back(path);
        const std::size_t size = std::string(content).size();
        entries.push_back(Md5Text(content, size) + "|bench");
        sizes = "1024\r\n" + std::to_string(size) + "\r\n";
    }

    std::string ordinary;
    for (const std::string& entry : entries) ordinary += entry + "\r\n";

    // About 30 MB of other entries first, then the flagged files', all joined by LF.
    std::string oneLine;
    oneLine.reserve(31u << 20);
    for (unsigned k = 0; oneLine.size() < 30u * 1000 * 1000; ++k) {
        char filler[64];
        std::snprintf(filler, sizeof filler, "%08x%08x%08x%08x|filler entry\n", k, k * 7919u,
                      ~k, k ^ 0x5a5a5a5au);
        oneLine += filler;
    }
    for (const std::string& entry : entries) oneLine += entry + "\n";

    timeBeginPeriod(1);  // as a running scan sets it
    const double plainStart = Seconds();
    const int plainLookups = 5;
    for (int i = 0; i < plainLookups; ++i) FindText(oneLine + "\r\n", entries[files - 1].substr(0, 32));
    const double plain = (Seconds() - plainStart) / plainLookups;

    const double small = SecondsPerFile(paths, sizes, ordinary, entries, resultFolder);
    const double large = SecondsPerFile(paths, sizes, oneLine, {oneLine}, resultFolder);
    timeEndPeriod(1);

    std::printf("files %d; one-line database %.1f MB\n", files, oneLine.size() / 1e6);
    std::printf("one plain search of the one-line text: %.1f ms\n", plain * 1e3);
    std::printf("ordinary database: %.2f ms a file\n", small * 1e3);
    std::printf("30 MB one-line database: %.2f ms a file (ratio %.2f, index built once included)\n",
                large * 1e3, large / small);
    RemoveFolderFiles(resultFolder);
    RemoveDirectoryA(resultFolder.c_str());
    return 0;
}
