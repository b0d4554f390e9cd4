// The scan's file digest (FileMd5Text: the program's reads and its MD5) on one
// large file, against md5sum's time for the same file measured by the caller.
//   file_md5_bench PATH MD5SUM_SECONDS EXPECTED_DIGEST [rounds]
#include <cstdio>
#include <cstdlib>

#include "bench/win_bench.h"
#include "platform/files.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: file_md5_bench PATH MD5SUM_SECONDS EXPECTED_DIGEST [rounds]\n");
        return 2;
    }
    const Text path = argv[1];
    const double md5sumSeconds = std::atof(argv[2]);
    const Text expected = argv[3];
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    const double megabytes = static_cast<double>(static_cast<unsigned>(FileSize(path))) / 1e6;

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
    std::printf("%d-bit build: ours %8.1f MB/s  md5sum %8.1f MB/s  ratio ours/md5sum %.3f\n",
                static_cast<int>(sizeof(void*) * 8), megabytes / best, megabytes / md5sumSeconds,
                md5sumSeconds / best);
    return 0;
}
