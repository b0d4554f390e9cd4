// Icon files as the task manager reads them: the images read back from the
// file they compose are the same images.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "process/icon_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes file(data, data + size);
    const std::vector<Bytes> images = ImagesOfIconFile(file);
    std::uint64_t total = 0;
    for (const Bytes& image : images) {
        if (!FormatOfIconImage(image).readable) std::abort();
        total += image.size();
    }
    if (total > kIconBytesLimit) std::abort();
    if (!images.empty() && ImagesOfIconFile(ComposeIconFile(images)) != images) std::abort();
    return 0;
}
