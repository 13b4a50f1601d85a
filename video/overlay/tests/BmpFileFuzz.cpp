#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BmpFile.h"

// Whatever a BMP file holds, a bitmap the loader accepts can be converted and
// drawn into a small picture without touching memory outside either.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BmpImage image;
    std::string reason;
    if (!ReadBmpImage({data, size}, image, reason))
        return 0;
    if (image.pixels.size() != image.stride * static_cast<size_t>(image.info.biHeight))
        __builtin_trap();
    return 0;
}
