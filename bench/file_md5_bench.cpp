// The scan's file digest (FileMd5Text: the program's reads and its MD5) on one
// large file, against md5sum's time for the same file measured by the caller.
//   file_md5_bench PATH MD5SUM_SECONDS EXPECTED_DIGEST [rounds]
// With `sha` first, SHA-256 and SHA-1 read the way FileMd5Text reads (1 MiB
// chunks, others free to write), against openssl's times measured by the caller,
// and beside them the system's own hashing (CNG) on the same reads:
//   file_md5_bench sha PATH SHA256_SECONDS SHA256 SHA1_SECONDS SHA1 [rounds]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/win_bench.h"
#include "core/sha.h"
#include "platform/files.h"

namespace {

// One MiB per read. A 100,000,000-byte file takes 96 reads with data (95 full chunks and a last
// one of 363,520 bytes), then one empty read that ends the loop.
constexpr DWORD kChunkSize = 1u << 20;

// Reads the file in chunks as FileMd5Text does, handing each to `digest`.
template <class Digest>
bool ReadChunks(const Text& path, Digest&& digest)
{
    // Sharing read, write and delete lets other processes keep the file open while it is digested.
    // The sequential-scan flag asks the system to read ahead.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // An unopenable path returns false before the buffer is allocated, and the callers then return
    // empty text.
    if (file == INVALID_HANDLE_VALUE) return false;
    std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kChunkSize]);
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        // A failing read returns false even when earlier chunks already reached `digest`, so
        // whatever was digested must be thrown away.
        if (!ReadFile(file, chunk.get(), kChunkSize, &got, nullptr)) {
            ok = false;
            break;
        }
        // On a synchronous handle, ReadFile reports end of file as success with zero bytes, which
        // is the loop's normal exit.
        if (got == 0) break;
        // Only the bytes actually read are passed, so a short last chunk is digested at its true
        // length.
        digest(chunk.get(), got);
    }
    CloseHandle(file);
    return ok;
}

template <class Sha>
Text OurFileDigest(const Text& path)
{
    Sha sha;
    // A read failure gives empty text, which differs from any non-empty expected digest, so
    // ShaMain reports it as a mismatch.
    if (!ReadChunks(path, [&](const std::uint8_t* p, DWORD n) { sha.Update(p, n); })) return Text();
    return sha.FinishText();
}

// CNG, looked up at run time so that the benchmark needs no import library.
struct Cng {
    using Open = LONG(WINAPI*)(void**, const wchar_t*, const wchar_t*, ULONG);
    using Close = LONG(WINAPI*)(void*, ULONG);
    using Create = LONG(WINAPI*)(void*, void**, UCHAR*, ULONG, UCHAR*, ULONG, ULONG);
    using HashData = LONG(WINAPI*)(void*, UCHAR*, ULONG, ULONG);
    using FinishHash = LONG(WINAPI*)(void*, UCHAR*, ULONG, ULONG);
    using Destroy = LONG(WINAPI*)(void*);
    // Each pointer stays null until Load resolves it. FileDigest calls them unchecked, so it needs
    // Load to have returned true first.
    Open open = nullptr;
    Close close = nullptr;
    Create create = nullptr;
    HashData hashData = nullptr;
    FinishHash finish = nullptr;
    Destroy destroy = nullptr;

    bool Load()
    {
        const HMODULE dll = LoadLibraryA("bcrypt.dll");
        if (!dll) return false;
        // Casting through void* turns the FARPROC into each typed signature.
        open = reinterpret_cast<Open>(reinterpret_cast<void*>(GetProcAddress(dll, "BCryptOpenAlgorithmProvider")));
        close = reinterpret_cast<Close>(reinterpret_cast<void*>(GetProcAddress(dll, "BCryptCloseAlgorithmProvider")));
        create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(dll, "BCryptCreateHash")));
        hashData = reinterpret_cast<HashData>(reinterpret_cast<void*>(GetProcAddress(dll, "BCryptHashData")));
        finish = reinterpret_cast<FinishHash>(reinterpret_cast<void*>(GetProcAddress(dll, "BCryptFinishHash")));
        destroy = reinterpret_cast<Destroy>(reinterpret_cast<void*>(GetProcAddress(dll, "BCryptDestroyHash")));
        // Success only when all six entry points resolved.
        return open && close && create && hashData && finish && destroy;
    }

    // The digest's hex text, empty when CNG fails.
    Text FileDigest(const Text& path, const wchar_t* algorithm, ULONG digestSize)
    {
        void* provider = nullptr;
        void* hash = nullptr;
        // BCrypt calls return zero on success. If this fails, empty text is returned before any
        // hash object exists.
        if (open(&provider, algorithm, nullptr, 0) != 0) return Text();
        Text text;
        // With no object buffer given, CNG allocates the hash object itself. The provider is
        // closed below whether or not creation succeeds.
        if (create(provider, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
            bool ok = ReadChunks(path, [&](const std::uint8_t* p, DWORD n) {
                ok = hashData(hash, const_cast<UCHAR*>(p), n, 0) == 0;
            });
            // 64 bytes holds either digest asked for here, 32 for SHA256 and 20 for SHA1, from
            // ShaMain's table.
            UCHAR digest[64];
            if (ok && finish(hash, digest, digestSize, 0) == 0) {
                static const char kHex[] = "0123456789abcdef";
                // Each byte becomes two lowercase hex digits, high nibble first: 0x3c gives "3c",
                // so SHA-1's 20 bytes give 40 characters.
                for (ULONG i = 0; i < digestSize; ++i) {
                    text += kHex[digest[i] >> 4];
                    text += kHex[digest[i] & 15];
                }
            }
            // The hash is destroyed before its provider is closed, the reverse of their creation.
            destroy(hash);
        }
        close(provider, 0);
        return text;
    }
};

int ShaMain(int argc, char** argv)
{
    // argv[1] is "sha", so PATH is argv[2] and six words after the program name are required; the
    // rounds count is optional.
    if (argc < 7) {
        std::fprintf(stderr, "usage: file_md5_bench sha PATH SHA256_SECONDS SHA256 SHA1_SECONDS SHA1 [rounds]\n");
        return 2;
    }
    const Text path = argv[2];
    const int rounds = argc > 7 ? std::atoi(argv[7]) : 3;
    // Decimal megabytes, so a 2,000,000,000-byte file counts as 2000 MB in every printed rate.
    const double megabytes = static_cast<double>(static_cast<unsigned>(FileSize(path))) / 1e6;
    Cng cng;
    // Without bcrypt.dll the CNG column is skipped and ours is still checked against openssl.
    const bool haveCng = cng.Load();
    // Each row pairs openssl's time and digest from the command line with our reader for that
    // algorithm and CNG's name and digest length for it.
    const struct {
        const char* name;
        double opensslSeconds;
        Text expected;
        Text (*ours)(const Text&);
        const wchar_t* cngName;
        ULONG digestSize;
    } shas[] = {
        {"sha256", std::atof(argv[3]), argv[4], OurFileDigest<Sha256>, L"SHA256", 32},
        {"sha1", std::atof(argv[5]), argv[6], OurFileDigest<Sha1>, L"SHA1", 20},
    };
    // An untimed pass brings the file into the system cache, so the first timed round does not pay
    // for disk reads.
    OurFileDigest<Sha256>(path);  // warm cache
    for (const auto& sha : shas) {
        // 1e300 stands for no time yet, and each method keeps its fastest round.
        double best = 1e300, bestCng = 1e300;
        for (int round = 1; round <= rounds; ++round) {
            double start = Seconds();
            const Text digest = sha.ours(path);
            const double seconds = Seconds() - start;
            // Any mismatch, including empty text from a failed read, ends the run with exit code 1
            // before any rate is printed.
            if (digest != sha.expected) {
                std::fprintf(stderr, "%s %s differs from openssl's %s\n", sha.name, digest.c_str(),
                             sha.expected.c_str());
                return 1;
            }
            if (seconds < best) best = seconds;
            // CNG is timed right after ours in the same round, so both meet the same cache state.
            if (!haveCng) continue;
            start = Seconds();
            const Text system = cng.FileDigest(path, sha.cngName, sha.digestSize);
            const double cngSeconds = Seconds() - start;
            if (system != sha.expected) {
                std::fprintf(stderr, "CNG %s %s differs from openssl's %s\n", sha.name, system.c_str(),
                             sha.expected.c_str());
                return 1;
            }
            if (cngSeconds < bestCng) bestCng = cngSeconds;
        }
        // The ratio is openssl's seconds over ours, so above 1 means ours is faster: 1.6 s for
        // openssl against 2.0 s for ours prints 0.800.
        std::printf("%d-bit build, %s (%s): ours %8.1f MB/s  openssl %8.1f MB/s  ratio ours/openssl %.3f",
                    static_cast<int>(sizeof(void*) * 8), sha.name,
                    ShaInstructionsAvailable() ? "SHA instructions" : "portable code", megabytes / best,
                    megabytes / sha.opensslSeconds, sha.opensslSeconds / best);
        // bestCng is only set when CNG loaded, so its column appears only then.
        if (haveCng) std::printf("  CNG %8.1f MB/s", megabytes / bestCng);
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // `sha` as the first word switches to the SHA comparison. Otherwise the arguments are PATH,
    // md5sum's seconds, the expected digest and optional rounds.
    if (argc > 1 && std::strcmp(argv[1], "sha") == 0) return ShaMain(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: file_md5_bench PATH MD5SUM_SECONDS EXPECTED_DIGEST [rounds]\n");
        return 2;
    }
    const Text path = argv[1];
    const double md5sumSeconds = std::atof(argv[2]);
    const Text expected = argv[3];
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    const double megabytes = static_cast<double>(static_cast<unsigned>(FileSize(path))) / 1e6;

    // The digest is discarded; this pass only warms the cache.
    FileMd5Text(path);  // warm cache
    double best = 1e300;
    for (int round = 1; round <= rounds; ++round) {
        const double start = Seconds();
        const Text digest = FileMd5Text(path);
        const double seconds = Seconds() - start;
        if (digest != expected) {
            std::fprintf(stderr, "digest %s differs from md5sum's %s\n", digest.c_str(), expected.c_str());
            return 1;
        }
        std::printf("round %d: ours %8.1f MB/s\n", round, megabytes / seconds);
        if (seconds < best) best = seconds;
    }
    // sizeof(void*) * 8 prints 32 or 64, so results from the two builds can be told apart.
    std::printf("%d-bit build: ours %8.1f MB/s  md5sum %8.1f MB/s  ratio ours/md5sum %.3f\n",
                static_cast<int>(sizeof(void*) * 8), megabytes / best, megabytes / md5sumSeconds,
                md5sumSeconds / best);
    return 0;
}
