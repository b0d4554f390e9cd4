// Throughput of our MD5 against the system's md5sum, and of our SHA-256 and
// SHA-1 against `openssl dgst`, on one 1 GiB file.
//   md5_bench [path [rounds]]
// The file (default /tmp/sorvalen-md5-bench.bin) is created with pseudo-random
// bytes unless it already has the right size. Each round digests it once with
// Md5 through a 1 MiB buffer and once with md5sum; the best round of each counts.
// Then the same for SHA-256 and SHA-1 (the engine the processor gets, and the
// portable code for comparison) against openssl.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <time.h>  // <chrono> does not compile under -fexec-charset=GBK

#include "core/md5.h"
#include "core/sha.h"

namespace {

// HasBenchSize compares against this, so a file of any other size is written again.
constexpr std::uint64_t kFileSize = std::uint64_t(1) << 30;
// The file is exactly 1024 of these buffers, so CreateBenchFile writes whole buffers with no tail.
constexpr std::size_t kBufferSize = std::size_t(1) << 20;

// Monotonic seconds, unaffected by clock changes; only differences between two calls are used.
double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// False for a missing path, a directory or a file of any other length, and each of these leads
// main to recreate the file.
bool HasBenchSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uint64_t>(info.st_size) == kFileSize;
}

bool CreateBenchFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // kBufferSize / 8 = 131,072 words fill exactly one 1 MiB write.
    std::vector<std::uint64_t> buffer(kBufferSize / sizeof(std::uint64_t));
    // A fixed seed means every created file has the same bytes, and so the same digests, on every
    // run.
    std::uint64_t seed = 0x5eed5eed5eed5eedULL;
    bool ok = true;
    // Writing stops at the first short fwrite; otherwise 1024 passes write the whole file.
    for (std::uint64_t written = 0; ok && written < kFileSize; written += kBufferSize) {
        for (auto& word : buffer) {
            // splitmix64
            std::uint64_t z = (seed += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
        ok = std::fwrite(buffer.data(), 1, kBufferSize, file) == kBufferSize;
    }
    // A failed close also counts, since buffered data may only reach the file there.
    if (std::fclose(file) != 0) ok = false;
    // After any failure the partial file is removed rather than left on disk.
    if (!ok) std::remove(path.c_str());
    return ok;
}

// Digests the file through a bounded buffer; empty on a read error.
Text OurDigest(const std::string& path, std::vector<unsigned char>& buffer)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Text();
    // With stream buffering off, each 1 MiB fread goes straight into the caller's buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);  // read straight into our buffer
    Md5 md5;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) md5.Update(buffer.data(), got);
    // A read error yields empty text, which main treats as a mismatch.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? Text() : md5.FinishText();
}

// The same through a SHA digest on the given engine.
template <class Digest>
Text OurShaDigest(const std::string& path, std::vector<unsigned char>& buffer, ShaEngine engine)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Text();
    std::setvbuf(file, nullptr, _IONBF, 0);
    // The engine is fixed at construction: main times Best and Portable separately on the same
    // file.
    Digest digest(engine);
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) digest.Update(buffer.data(), got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? Text() : digest.FinishText();
}

std::string ShellQuoted(const std::string& s)
{
    // Single-quotes s for the shell, turning each embedded quote into '\'' (close, escaped quote,
    // reopen): a'b becomes 'a'\''b'.
    std::string quoted = "'";
    for (char c : s) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Text SystemDigest(const std::string& path)
{
    // `--` ends md5sum's options, so a path starting with a dash is read as a file name.
    const std::string command = "md5sum -- " + ShellQuoted(path);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return Text();
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    // A missing line or a non-zero exit status gives empty text.
    if (!read || status != 0) return Text();
    // The first 32 characters are the hex digest; md5sum's separator and file name are dropped.
    return Text(line, 32);
}

// openssl's digest of the file: the first word of `openssl dgst -r`.
Text OpensslDigest(const std::string& option, const std::string& path)
{
    // -r makes openssl print the digest first, then a space and the file name.
    const std::string command = "openssl dgst " + option + " -r -- " + ShellQuoted(path);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return Text();
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    if (!read || status != 0) return Text();
    const std::string text = line;
    // Cutting at the first space keeps only the hex digest. If no space is found, npos keeps the
    // whole line.
    return text.substr(0, text.find(' '));
}

double MegabytesPerSecond(double seconds)
{
    // Decimal megabytes: 1,073,741,824 bytes in 2 seconds gives about 536.9 MB/s.
    return static_cast<double>(kFileSize) / 1e6 / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "/tmp/sorvalen-md5-bench.bin";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (rounds < 1) {
        std::fprintf(stderr, "rounds must be at least 1\n");
        return 2;
    }

    // The file is written only when it is missing or has the wrong size, so later runs reuse it.
    if (!HasBenchSize(path)) {
        std::printf("creating %s (1 GiB)...\n", path.c_str());
        if (!CreateBenchFile(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }

    std::vector<unsigned char> buffer(kBufferSize);
    {
        // An untimed pass so that both sides read from a warm page cache.
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        // The data is discarded; only its effect on the page cache matters.
        while (std::fread(buffer.data(), 1, buffer.size(), file) > 0) {
        }
        std::fclose(file);
    }

    // 1e300 marks no measurement yet, and each round keeps the lower time.
    double bestOurs = 1e300, bestSystem = 1e300;
    for (int round = 1; round <= rounds; ++round) {
        double start = Now();
        const Text ours = OurDigest(path, buffer);
        const double oursSeconds = (Now() - start);

        start = Now();
        const Text system = SystemDigest(path);
        const double systemSeconds = (Now() - start);

        // An empty digest on either side, from a failed read or a failing md5sum, stops the run as
        // a mismatch.
        if (ours.empty() || system.empty() || ours != system) {
            std::fprintf(stderr, "digests differ: ours %s, md5sum %s\n", ours.c_str(), system.c_str());
            return 1;
        }
        std::printf("round %d: %s  ours %8.1f MB/s  md5sum %8.1f MB/s\n", round, ours.c_str(),
                    MegabytesPerSecond(oursSeconds), MegabytesPerSecond(systemSeconds));
        if (oursSeconds < bestOurs) bestOurs = oursSeconds;
        if (systemSeconds < bestSystem) bestSystem = systemSeconds;
    }

    // The ratio is md5sum's best seconds over ours, so above 1 means ours is faster.
    std::printf("best:     ours %8.1f MB/s  md5sum %8.1f MB/s  ratio ours/md5sum %.3f\n",
                MegabytesPerSecond(bestOurs), MegabytesPerSecond(bestSystem), bestSystem / bestOurs);

    std::printf("SHA engine: %s\n", ShaInstructionsAvailable() ? "SHA instructions" : "portable code");
    const struct {
        const char* name;
        const char* option;
        Text (*ours)(const std::string&, std::vector<unsigned char>&, ShaEngine);
    } shas[] = {
        {"sha256", "-sha256", OurShaDigest<Sha256>},
        {"sha1", "-sha1", OurShaDigest<Sha1>},
    };
    for (const auto& sha : shas) {
        double best = 1e300, bestPortable = 1e300, bestOpenssl = 1e300;
        for (int round = 1; round <= rounds; ++round) {
            double start = Now();
            // Each round times the best engine, the portable code and openssl back to back on the
            // same warm file.
            const Text ours = sha.ours(path, buffer, ShaEngine::Best);
            const double oursSeconds = Now() - start;
            start = Now();
            const Text portable = sha.ours(path, buffer, ShaEngine::Portable);
            const double portableSeconds = Now() - start;
            start = Now();
            const Text openssl = OpensslDigest(sha.option, path);
            const double opensslSeconds = Now() - start;
            // When openssl gives nothing but our two engines agree, the digest is printed once and
            // this algorithm's rounds end.
            if (openssl.empty() && !ours.empty() && ours == portable) {
                std::printf("%s: %s, but no openssl to compare with\n", sha.name, ours.c_str());
                break;
            }
            // Otherwise all three must agree, and any difference ends the program with exit code
            // 1.
            if (ours.empty() || openssl.empty() || ours != openssl || portable != openssl) {
                std::fprintf(stderr, "%s digests differ: ours %s, portable %s, openssl %s\n", sha.name,
                             ours.c_str(), portable.c_str(), openssl.c_str());
                return 1;
            }
            std::printf("%s round %d: ours %8.1f MB/s  portable %8.1f MB/s  openssl %8.1f MB/s\n", sha.name,
                        round, MegabytesPerSecond(oursSeconds), MegabytesPerSecond(portableSeconds),
                        MegabytesPerSecond(opensslSeconds));
            if (oursSeconds < best) best = oursSeconds;
            if (portableSeconds < bestPortable) bestPortable = portableSeconds;
            if (opensslSeconds < bestOpenssl) bestOpenssl = opensslSeconds;
        }
        // bestOpenssl is still 1e300 only when the break came in the first round, so no best line
        // is printed.
        if (bestOpenssl == 1e300) continue;
        std::printf("%s best: ours %8.1f MB/s  portable %8.1f MB/s  openssl %8.1f MB/s  ratio ours/openssl %.3f\n",
                    sha.name, MegabytesPerSecond(best), MegabytesPerSecond(bestPortable),
                    MegabytesPerSecond(bestOpenssl), bestOpenssl / best);
    }
    return 0;
}
