#include "ImgFilterSetting.h"

void GetDefaultFilterSetting(ImgFilterSetting& s)
{
    const FilterParams d;
    s.hue = d.hue;
    s.saturation = d.saturation;
    s.denoiseLuma = d.denoiseLuma;
    s.denoiseChroma = d.denoiseChroma;
    s.denoiseTemporal = d.denoiseTemporal;
    s.sharpen = d.sharpen;
    s.lumaGain = d.lumaGain;
    s.lumaOffset = d.lumaOffset;
    s.gamma = d.gamma;
    s.deblockStrength = d.deblockStrength;
    s.deblockQuality = d.deblockQuality;
    s.denoiseEnable = d.denoiseEnable;
    s.sharpenEnable = d.sharpenEnable;
    s.deblockEnable = d.deblockEnable;
    s.neutralHue = d.neutralHue;
    s.neutralSaturation = d.neutralSaturation;
    s.neutralLumaGain = d.neutralLumaGain;
    s.neutralLumaOffset = d.neutralLumaOffset;
    s.neutralGamma = d.neutralGamma;
}
