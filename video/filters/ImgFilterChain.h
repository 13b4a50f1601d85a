#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "BitmapInfoHeader.h"
#include "ColorConvert.h"
#include "DeblockFilter.h"
#include "Denoise3dFilter.h"
#include "HueSaturationFilter.h"
#include "ImgFilterSetting.h"
#include "LumaGammaFilter.h"
#include "SharpenFilter.h"

// The post-processing of decoded pictures: which filters run, in which order,
// and the conversion of the result back into the picture's own format.
class ImgFilterChain
{
public:
    ImgFilterChain() = default;
    virtual ~ImgFilterChain();

    void SetFormat(const BITMAPINFOHEADER& format, int flip);
    void SetWidth(int width);
    void SetSetting(const ImgFilterSetting& setting);
    // Filters the picture in place; a buffer shorter than the format's picture is left alone.
    void Process(uint8_t* picture, size_t length);

    const FilterParams& Params() const { return m_params; }
    bool DeblockOn() const { return m_deblockOn; }
    bool HueOn() const { return m_hueOn; }
    bool LumaOn() const { return m_lumaOn; }
    bool AnyOn() const { return m_anyOn; }

private:
    void Decide();
    void DestroyFilters();

    int m_windowWidth = 0;
    FilterParams m_params;
    std::unique_ptr<Denoise3dFilter> m_denoise;
    std::unique_ptr<SharpenFilter> m_sharpen;
    std::unique_ptr<DeblockFilter> m_deblock;
    std::unique_ptr<LumaGammaFilter> m_luma;
    std::unique_ptr<HueSaturationFilter> m_hue;
    std::unique_ptr<ColorConvert> m_backConverter;
    int m_flip = 0;
    bool m_deblockOn = false;
    bool m_hueOn = false;
    bool m_lumaOn = false;
    bool m_anyOn = false;
    int m_strides[4] = {};
    uint32_t m_colorSpace = 0;
    BITMAPINFOHEADER m_format;
    size_t m_pictureBytes = 0;
};

ImgFilterChain* CreateFilterChain();
void FilterChainSetFormat(ImgFilterChain* chain, const BITMAPINFOHEADER* format, int flip);
void FilterChainSetWidth(ImgFilterChain* chain, int width);
void FilterChainSetSetting(ImgFilterChain* chain, const ImgFilterSetting& setting);
void FilterChainProcess(ImgFilterChain* chain, uint8_t* picture, size_t length);
void DestroyFilterChain(ImgFilterChain*& chain);
