#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "BmpFile.h"
#include "ImageOverlay.h"

// Whatever a BMP file holds, the loader either refuses it or the overlay
// converts and draws it into small pictures of every paint format without
// touching memory outside them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BmpImage image;
    std::string reason;
    if (ReadBmpImage({data, size}, image, reason) &&
        image.pixels.size() != image.stride * static_cast<size_t>(image.info.biHeight))
        __builtin_trap();

    static const std::string path = "/tmp/video_bmp_file_fuzz." + std::to_string(getpid()) + ".bmp";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    struct Format
    {
        int bits;
        uint32_t compression;
    };
    for (const Format& format : {Format{24, BI_RGB}, Format{16, BI_BITFIELDS}, Format{32, BI_RGB},
                                 Format{16, MakeFourcc('Y', 'U', 'Y', '2')}}) {
        BITMAPINFOHEADER picture;
        picture.biWidth = 34;
        picture.biHeight = 18;
        picture.biBitCount = static_cast<uint16_t>(format.bits);
        picture.biCompression = format.compression;
        std::vector<uint8_t> bytes(34 * 18 * 4);
        ImageOverlay overlay;
        overlay.SetImage(path.c_str(), static_cast<int>(size % 5));
        overlay.SetFormat(picture);
        overlay.Draw(bytes.data(), bytes.size());
    }
    std::remove(path.c_str());
    return 0;
}
