// Signature databases of millions of entries: load speed, memory per entry at
// every moment of a scan, the console's flagged lines and the import.
//   database_bench make ENTRIES FOLDER   writes md5.txt, size.txt, the other
//                                        databases, config.ini, a list of 1,000,000
//                                        new entries and a tree of 11,000 files,
//                                        1,000 of them known
//   database_bench run FOLDER load|empty|parts
//                                        one in-process load and scan of the tree
//                                        (or of empty databases), with the peak
//                                        working set of each step and phase; or the
//                                        load's steps one by one; or (shapes) one-line
//                                        databases of 300 MB, memory and slowest lookup
//   database_bench child OUTPUT ARGS...  SorvalenScan.exe ARGS, its time and peak
// Memory is the working set (resident bytes), sampled every few milliseconds;
// scripts/bench.sh sets it against the same run with empty databases, and the
// load speed against md5sum of the same two files.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/split_mix.h"
#include "bench/win_bench.h"
#include "console/console_view.h"
#include "core/fingerprint.h"
#include "core/md5.h"
#include "databases/load.h"
#include "platform/files.h"
#include "platform/system.h"
#include "scan/scan_run.h"
#include "scan/signature_index.h"

namespace {

const int kKnownFiles = 1000;
const int kOtherFiles = 10000;
const int kListLines = 1000000;

void AppendDigest(std::string& out, SplitMix64& rng)
{
    static const char kHex[] = "0123456789abcdef";
    for (int half = 0; half < 2; ++half) {
        std::uint64_t bits = rng.Next();
        for (int k = 0; k < 16; ++k, bits >>= 4) out += kHex[bits & 15];
    }
}

// Written in large pieces as it grows.
class Writer {
public:
    explicit Writer(const std::string& path)
        : file_(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)) {}
    ~Writer()
    {
        Flush();
        CloseHandle(file_);
    }
    std::string& Text() { return buffer_; }
    void MaybeFlush()
    {
        if (buffer_.size() > (8u << 20)) Flush();
    }
    void Flush()
    {
        DWORD written = 0;
        WriteFile(file_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &written, nullptr);
        buffer_.clear();
    }

private:
    HANDLE file_;
    std::string buffer_;
};

void Put(const std::string& path, const std::string& bytes)
{
    Writer w(path);
    w.Text() = bytes;
}

std::string KnownContent(int i) { return "known file " + std::to_string(i) + std::string(50 + i % 97, 'k'); }
std::string OtherContent(int i) { return "other file " + std::to_string(i) + std::string(40 + i % 113, 'o'); }

int Make(long entries, const std::string& folder)
{
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "\\results").c_str(), nullptr);
    const std::string tree = folder + "\\tree";
    CreateDirectoryA(tree.c_str(), nullptr);
    std::vector<std::string> known;
    for (int i = 0; i < kKnownFiles + kOtherFiles; ++i) {
        const std::string sub = tree + "\\d" + std::to_string(i / 100);
        if (i % 100 == 0) {
            CreateDirectoryA(sub.c_str(), nullptr);
            PutOnce(sub + "\\helper.dll", "h");
        }
        const bool isKnown = i % 11 == 0 && static_cast<int>(known.size()) < kKnownFiles;
        const std::string content = isKnown ? KnownContent(i) : OtherContent(i);
        PutOnce(sub + "\\f" + std::to_string(i) + (isKnown ? ".exe" : ".bin"), content);
        if (isKnown) known.push_back(content);
    }

    // The documented shapes: "md5|note" CR LF CR LF, and "#size" on one line.
    SplitMix64 rng(static_cast<std::uint64_t>(entries));
    Writer md5(folder + "\\md5.txt"), size(folder + "\\size.txt");
    const long every = entries / kKnownFiles;
    std::size_t next = 0;
    for (long e = 0; e < entries; ++e) {
        std::string& m = md5.Text();
        if (every > 0 && e % every == every / 2 && next < known.size()) {
            const std::string& content = known[next];
            m += Md5Text(content.data(), content.size());
            m += "|known " + std::to_string(next) + "\r\n\r\n";
            size.Text() += "#" + std::to_string(content.size());
            ++next;
            continue;
        }
        AppendDigest(m, rng);
        m += "|note ";
        m += std::to_string(e);
        m += "\r\n\r\n";
        size.Text() += "#" + std::to_string(1 + rng.Next() % 100000000);
        md5.MaybeFlush();
        size.MaybeFlush();
    }
    Put(folder + "\\attached.txt", "helper.dll\r\nmissing.dll");
    std::string registry;
    for (int k = 0; k < 10; ++k)
        registry += "HKEY_CURRENT_USER\\Software\\SorvalenDatabaseBench\\value" + std::to_string(k) + "|known 0\r\n";
    Put(folder + "\\registry.txt", registry);
    for (const char* name : {"config.ini", "empty.ini"}) {
        const bool empty = std::strcmp(name, "empty.ini") == 0;
        const std::string prefix = folder + "\\" + (empty ? "empty-" : "");
        Put(folder + "\\" + name,
            "[文件大小数据]\r\n数据=" + prefix + "size.txt\r\n[文件 MD5数据]\r\n数据=" + prefix +
                "md5.txt\r\n[附属文件数据]\r\n数据=" + folder + "\\attached.txt\r\n[注册表  数据]\r\n数据=" +
                folder + "\\registry.txt\r\n[保存结果位置]\r\n数据=" + folder + "\\results\r\n");
    }
    Put(folder + "\\empty-size.txt", "");
    Put(folder + "\\empty-md5.txt", "");
    // A hash signature list of new entries, as the import reads it: md5:size:name.
    Writer list(folder + "\\list.hdb");
    SplitMix64 listRng(0x11570);
    for (int k = 0; k < kListLines; ++k) {
        std::string& l = list.Text();
        AppendDigest(l, listRng);
        l += ":" + std::to_string(1 + listRng.Next() % 100000000) + ":Listed.Sample." + std::to_string(k) + "\n";
        list.MaybeFlush();
    }
    std::printf("made %ld entries and %d files in %s\n", entries, kKnownFiles + kOtherFiles, folder.c_str());
    return 0;
}

double WorkingSetMb(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
    return static_cast<double>(counters.WorkingSetSize) / 1e6;
}

// The highest working set of a process while `work` runs, by step name.
class Sampler {
public:
    explicit Sampler(HANDLE process) : process_(process), thread_([this] { Run(); }) {}
    ~Sampler()
    {
        done_ = true;
        thread_.join();
    }
    void Step(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(lock_);
        step_ = name;
        if (std::find(order_.begin(), order_.end(), name) == order_.end()) order_.push_back(name);
        peaks_[name] = std::max(peaks_[name], WorkingSetMb(process_));
    }
    std::vector<std::pair<std::string, double>> Peaks()
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::pair<std::string, double>> peaks;
        for (const std::string& name : order_) peaks.emplace_back(name, peaks_[name]);
        return peaks;
    }
    std::function<std::string()> phase;  // asked on every sample when set

private:
    void Run()
    {
        while (!done_) {
            const double mb = WorkingSetMb(process_);
            {
                std::lock_guard<std::mutex> hold(lock_);
                std::string name = step_;
                if (phase) {
                    const std::string p = phase();
                    if (!p.empty()) name = step_ + " " + p;
                }
                if (std::find(order_.begin(), order_.end(), name) == order_.end()) order_.push_back(name);
                peaks_[name] = std::max(peaks_[name], mb);
            }
            Sleep(3);
        }
    }

    HANDLE process_;
    std::mutex lock_;
    std::string step_ = "start";
    std::vector<std::string> order_;
    std::map<std::string, double> peaks_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One in-process run as the console scanner makes it: load, then a scan of the
// tree with all three checks and no pauses.
struct InProcess {
    double loadSeconds = 0, scanSeconds = 0;
    int flagged = 0;
    std::vector<std::pair<std::string, double>> peaks;
};

InProcess RunInProcess(const std::string& folder, const std::string& config)
{
    InProcess result;
    auto& program = *new ProgramState;  // lives on: a worker is never left with it torn down
    auto& stores = *new Stores;
    auto& view = *new ConsoleView(false);
    Sampler sampler(GetCurrentProcess());
    sampler.Step("before");
    sampler.Step("load");
    double start = Seconds();
    LoadDatabaseFiles(program, stores, config);
    result.loadSeconds = Seconds() - start;
    sampler.Step("loaded");

    view.SetText(ScanControl::Button1, "开始");
    view.SetChecked(ScanControl::Radio1, false);
    view.SetChecked(ScanControl::Radio2, true);
    view.SetChecked(ScanControl::Check1, true);
    view.SetChecked(ScanControl::Check2, true);
    view.SetChecked(ScanControl::Check4, true);
    SetPausesEnabled(false);
    auto& run = *new ScanRun(program, stores, view);
    run.SetChosenFolder(folder + "\\tree");
    sampler.phase = [&view] { return std::string(view.GetText(ScanControl::ScanType)); };
    sampler.Step("scan");
    start = Seconds();
    run.StartOrContinueScan();
    view.ReleaseChecks();
    while (!run.WaitUntilIdle(100)) {
    }
    result.scanSeconds = Seconds() - start;
    sampler.phase = nullptr;
    sampler.Step("scanned");
    result.flagged = stores.matchedFiles.Count();
    result.peaks = sampler.Peaks();
    return result;
}

struct Child {
    double seconds = 0, peakMb = 0;
    DWORD code = 255;
};

// SorvalenScan.exe with `args`, its output into `output`; its working set sampled.
Child RunChild(const std::string& args, const std::string& output)
{
    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string exe = module;
    exe = exe.substr(0, exe.find_last_of('\\')) + "\\SorvalenScan.exe";
    Child child;
    child.seconds = RunProgram(exe, args, output, child.code, [&](HANDLE process) {
        child.peakMb = std::max(child.peakMb, WorkingSetMb(process));
    });
    return child;
}

double FileMb(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<double>(data.nFileSizeHigh) * 4294967296.0 + data.nFileSizeLow) / 1e6;
}

// The committed bytes of this process, and their highest value while a sampler runs.
double PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<double>(counters.PagefileUsage);
}

class PeakPrivate {
public:
    PeakPrivate() : thread_([this] {
        while (!done_) {
            const double now = PrivateBytes();
            if (now > peak_) peak_ = now;
            Sleep(2);
        }
    }) {}
    ~PeakPrivate() { Stop(); }
    double Stop()
    {
        if (!done_.exchange(true)) thread_.join();
        return std::max(peak_.load(), PrivateBytes());
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

// One-line databases of 300 MB (SHAPE_MB to change): random digits, one digit
// again and again, a period of 7; memory above the text while building and
// after, in bytes a database byte, and the slowest of the lookups, among them
// absent texts whose first 8 or 16 digits (or all but one) stand in the line.
void Shapes()
{
    const char* mbText = std::getenv("SHAPE_MB");
    const std::size_t bytes = static_cast<std::size_t>(mbText ? std::atol(mbText) : 300) * 1000000;
    struct Shape {
        const char* name;
        std::size_t period;  // 0: random
    };
    const Shape shapes[] = {{"random", 0}, {"one digit", 1}, {"period 7", 7}};
    for (const bool md5 : {true, false}) {
        const char* alphabet = md5 ? "0123456789abcdef" : "0123456789";
        const std::size_t symbols = std::strlen(alphabet);
        for (const Shape& shape : shapes) {
            SplitMix64 rng(bytes + shape.period);
            std::string line(bytes, '0');
            if (shape.period == 0) {
                for (char& c : line) c = alphabet[rng.Next() % symbols];
            } else {
                for (std::size_t k = 0; k < bytes; ++k) line[k] = alphabet[(k % shape.period * 3 + 1) % symbols];
            }
            const SharedText text = std::make_shared<const Text>(std::move(line));
            std::vector<std::string> sought;
            for (int q = 0; q < 300; ++q) {
                const std::size_t length = md5 ? 32 : 1 + q % 16;
                std::string s = text->substr(rng.Next() % (bytes - length), length);
                sought.push_back(s);
                // Changed after 8 or 16 digits, or in its last one.
                const std::size_t at = md5 ? (q % 3 == 0 ? 8 : q % 3 == 1 ? 16 : 31) : length - 1;
                s[at] = s[at] == alphabet[0] ? alphabet[1] : alphabet[0];
                sought.push_back(s);
            }
            const double before = PrivateBytes();
            PeakPrivate peak;
            double buildSeconds = Seconds(), slowest = 0, after = 0, peakBytes = 0;
            int found = 0;
            const auto lookups = [&](auto contains) {
                for (const std::string& s : sought) {
                    const double start = Seconds();
                    found += contains(s) ? 1 : 0;
                    slowest = std::max(slowest, Seconds() - start);
                }
            };
            if (md5) {
                const Md5Index index(text, nullptr);
                buildSeconds = Seconds() - buildSeconds;
                peakBytes = peak.Stop();
                after = PrivateBytes();
                lookups([&](const std::string& s) { return index.ContainsAnyCase(s); });
            } else {
                const SizeIndex index(text);
                buildSeconds = Seconds() - buildSeconds;
                peakBytes = peak.Stop();
                after = PrivateBytes();
                lookups([&](const std::string& s) { return index.Contains(s); });
            }
            std::printf("  one-line %-4s %-9s %4zu MB: build %6.2f s, above the text %.2f bytes a byte "
                        "while building, %.2f after; slowest of %zu lookups %.3f ms (%d found)\n",
                        md5 ? "MD5" : "size", shape.name, bytes / 1000000, buildSeconds,
                        (peakBytes - before) / static_cast<double>(bytes),
                        (after - before) / static_cast<double>(bytes), sought.size(), slowest * 1e3, found);
            std::fflush(stdout);
        }
    }
}

int Measure(const std::string& folder, const std::string& mode)
{
    const std::string config = folder + "\\" + (mode == "empty" ? "empty.ini" : "config.ini");
    if (mode == "load" || mode == "empty") {
        // One process per run, so that each starts from the same memory.
        const InProcess r = RunInProcess(folder, config);
        const double textMb = FileMb(folder + "\\md5.txt") + FileMb(folder + "\\size.txt");
        std::printf("%s load %.2f s", mode.c_str(), r.loadSeconds);
        if (mode == "load") std::printf(" (%.0f MB/s)", textMb / r.loadSeconds);
        std::printf(", scan %.1f s, flagged %d\n", r.scanSeconds, r.flagged);
        for (const auto& [step, mb] : r.peaks) std::printf("peak\t%s\t%.1f\n", step.c_str(), mb);
        return 0;
    }
    if (mode == "parts") {
        // The load's steps one by one, best of three.
        double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
        double fingerprintGbs = 0;
        for (int round = 0; round < 3; ++round) {
            double t0 = Seconds();
            const SharedText md5 = std::make_shared<const Text>(ReadWholeText(folder + "\\md5.txt"));
            const SharedText size = std::make_shared<const Text>(ReadWholeText(folder + "\\size.txt"));
            double t1 = Seconds();
            const SharedLines lines = Lines::Of(md5);
            double t2 = Seconds();
            const Md5Index md5Index(md5, lines);
            double t3 = Seconds();
            const SizeIndex sizeIndex(size);
            double t4 = Seconds();
            // The same reads forming the fingerprints, as the load does; and
            // the fingerprint alone over the text in memory.
            Fingerprint md5Print, sizePrint, alone;
            double t5 = Seconds();
            const Text md5Again = ReadWholeText(folder + "\\md5.txt", &md5Print);
            const Text sizeAgain = ReadWholeText(folder + "\\size.txt", &sizePrint);
            double t6 = Seconds();
            alone.Add(md5Again.data(), md5Again.size());
            alone.Add(sizeAgain.data(), sizeAgain.size());
            volatile std::uint64_t kept = alone.Value();
            (void)kept;
            fingerprintGbs = std::max(fingerprintGbs, (md5Again.size() + sizeAgain.size()) / 1e9 /
                                                          std::max(Seconds() - t6, 1e-9));
            const double took[5] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3, t6 - t5};
            for (int k = 0; k < 5; ++k) best[k] = std::min(best[k], took[k]);
        }
        std::printf("read %.3f s (forming the fingerprints %.3f s; a fingerprint alone %.1f GB/s), lines %.3f s, "
                    "MD5 index %.3f s, size index %.3f s\n",
                    best[0], best[4], fingerprintGbs, best[1], best[2], best[3]);
        Shapes();  // printed with the parts by scripts/bench.sh databases
        return 0;
    }
    if (mode == "shapes") {
        Shapes();
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "make") == 0) return Make(std::atol(argv[2]), argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "run") == 0) {
        // run FOLDER MODE: one in-process run (MODE load or empty), the load's
        // parts, or the one-line database shapes
        return Measure(argv[2], argv[3]);
    }
    if (argc >= 4 && std::strcmp(argv[1], "child") == 0) {
        // child OUTPUT ARGS...: SorvalenScan.exe with its time and peak working set
        std::string args;
        for (int k = 3; k < argc; ++k) args += std::string(k > 3 ? " " : "") + "\"" + argv[k] + "\"";
        const Child c = RunChild(args, argv[2]);
        std::printf("child %.2f s, peak %.1f MB, exit %lu\n", c.seconds, c.peakMb, c.code);
        return 0;
    }
    std::fprintf(stderr, "usage: database_bench make ENTRIES FOLDER | run FOLDER load|empty|parts|shapes | child OUTPUT ARGS...\n");
    return 2;
}
