#pragma once
#include <cstdint>

// The image filter settings the callers of the video library exchange with
// it (68 bytes, as the callers lay it out).
struct ImgFilterSetting
{
    int32_t hue;        // degrees, -180 to 180
    int32_t saturation; // 64 leaves colours as they are
    int32_t denoiseLuma;
    int32_t denoiseChroma;
    int32_t denoiseTemporal;
    int32_t sharpen;
    int32_t lumaGain; // 128 leaves luma as it is
    int32_t lumaOffset;
    int32_t gamma;           // gamma x 100
    int32_t deblockStrength; // kept, not used by the deblocking
    int32_t deblockQuality;
    uint8_t denoiseEnable;
    uint8_t sharpenEnable;
    uint8_t deblockEnable;
    int32_t neutralHue;
    int32_t neutralSaturation;
    int32_t neutralLumaGain;
    int32_t neutralLumaOffset;
    int32_t neutralGamma;
};
static_assert(sizeof(ImgFilterSetting) == 68);

// What every filter reads when it runs.
struct FilterParams
{
    int32_t hue = 0;
    int32_t neutralHue = 0;
    int32_t saturation = 64;
    int32_t neutralSaturation = 64;
    int32_t denoiseLuma = 150;
    int32_t denoiseChroma = 300;
    int32_t denoiseTemporal = 600;
    int32_t sharpen = 40;
    int32_t lumaGain = 128;
    int32_t lumaOffset = 0;
    int32_t gamma = 100;
    int32_t neutralLumaGain = 128;
    int32_t neutralLumaOffset = 0;
    int32_t neutralGamma = 100;
    int32_t deblockStrength = 256;
    int32_t deblockQuality = 6;
    uint8_t denoiseEnable = 1;
    uint8_t sharpenEnable = 1;
    uint8_t deblockEnable = 1;
};

void GetDefaultFilterSetting(ImgFilterSetting& setting);
