// Mutated camera pictures through the MJPEG decoder of a 64 x 48 format:
// failures are fine, reads or writes out of bounds are not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MjpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MjpegDecoder* decoder = [] {
        auto* d = new MjpegDecoder;
        d->Open(64, 48);
        return d;
    }();
    static std::vector<uint8_t> picture;
    if (decoder->Decode(data, size, picture) && picture.size() != 64 * 48 * 3 / 2)
        __builtin_trap();
    return 0;
}
