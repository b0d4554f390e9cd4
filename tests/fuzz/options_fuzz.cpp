// The console scanner's command line. Input: the arguments, parted by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<Text> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) args.emplace_back();
        else args.back() += static_cast<char>(data[i]);
    }
    ConsoleOptions options;
    Text error;
    const bool valid = ParseConsoleOptions(args, options, error);
    // A refusal always says why; an accepted line says nothing.
    if (valid != error.empty()) std::abort();
    return 0;
}
