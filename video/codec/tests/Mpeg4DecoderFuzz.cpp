// Mutated MPEG-4 payloads (orientation byte and bitstream) through the decoder
// into an RGB picture: failures are fine, reads or writes out of bounds are not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VideoCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CVideoDecoder* decoder = [] {
        BITMAPINFOHEADER format;
        format.biWidth = 176;
        format.biHeight = 144;
        format.biBitCount = 24;
        return CreateVideoDecoder(1, &format);
    }();
    static std::vector<uint8_t> picture(176 * 144 * 3);
    VIDEO_CODE_FRAME frame;
    frame.pIn = data;
    frame.unInLen = static_cast<uint32_t>(size);
    frame.pOut = picture.data();
    frame.unOutCapacity = static_cast<uint32_t>(picture.size());
    DecodeVideoFrame(decoder, &frame);
    return 0;
}
