// Bitmap headers from anywhere: two 40-byte headers, a filter setting and a
// picture. Converting between the two formats and filtering the picture must
// never touch memory outside the buffers, whatever the headers claim.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "BitmapInfoHeader.h"
#include "ColorConverter.h"
#include "ImgFilterChain.h"

namespace {
// Keeps the run fast: pictures stay below this many bytes.
constexpr size_t kMaxPicture = 1 << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> in(data, size);
    BITMAPINFOHEADER source, destination;
    if (!BITMAPINFOHEADER::Read(in, source) || !BITMAPINFOHEADER::Read(in.subspan(40), destination))
        return 0;
    in = in.subspan(80);
    ImgFilterSetting setting;
    GetDefaultFilterSetting(setting);
    uint16_t windowWidth = 0;
    if (in.size() >= 60) {
        // The fields a remote participant sets, in order, then the window width.
        int32_t fields[14];
        std::memcpy(fields, in.data(), sizeof(fields));
        setting.hue = fields[0];
        setting.saturation = fields[1];
        setting.denoiseLuma = fields[2];
        setting.denoiseChroma = fields[3];
        setting.denoiseTemporal = fields[4];
        setting.sharpen = fields[5];
        setting.lumaGain = fields[6];
        setting.lumaOffset = fields[7];
        setting.gamma = fields[8];
        setting.deblockStrength = fields[9];
        setting.deblockQuality = fields[10];
        setting.denoiseEnable = static_cast<uint8_t>(fields[11]);
        setting.sharpenEnable = static_cast<uint8_t>(fields[12]);
        setting.deblockEnable = static_cast<uint8_t>(fields[13]);
        std::memcpy(&windowWidth, in.data() + 56, 2);
        in = in.subspan(60);
    }
    if (ColorConverter::PictureBytes(source) > kMaxPicture ||
        ColorConverter::PictureBytes(destination) > kMaxPicture)
        return 0;

    std::vector<uint8_t> picture(in.begin(), in.end());
    std::vector<uint8_t> output(ColorConverter::PictureBytes(destination));
    ColorConverter converter;
    if (converter.Setup(source, destination))
        converter.Convert(picture.data(), picture.size(), output.data(), output.size());

    ImgFilterChain chain;
    chain.SetFormat(source, windowWidth & 1);
    chain.SetSetting(setting);
    chain.SetWidth(windowWidth);
    chain.Process(picture.data(), picture.size());
    return 0;
}
