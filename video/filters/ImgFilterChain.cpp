#include "ImgFilterChain.h"

#include <cstdlib>

#include "ColorConverter.h"
#include "ColorSpace.h"
#include "Picture.h"

ImgFilterChain::~ImgFilterChain()
{
    DestroyFilters();
}

void ImgFilterChain::DestroyFilters()
{
    ImageFilter* filters[] = {m_denoise.get(), m_sharpen.get(), m_deblock.get(), m_luma.get(), m_hue.get()};
    for (ImageFilter* filter : filters)
        if (filter)
            filter->Release();
    m_denoise.reset();
    m_sharpen.reset();
    m_deblock.reset();
    m_luma.reset();
    m_hue.reset();
    m_backConverter.reset();
}

void ImgFilterChain::SetFormat(const BITMAPINFOHEADER& format, int flip)
{
    m_format = format;
    m_flip = flip;
    DestroyFilters();
    // A format the mapping does not know turns the chain off rather than
    // filtering a buffer of another size as the last known format.
    m_pictureBytes = ColorConverter::PictureBytes(format);
    if (!FormatToColorSpace(format, m_colorSpace, m_strides) || !m_pictureBytes) {
        m_colorSpace = 0;
        m_pictureBytes = 0;
        return;
    }
    m_denoise = std::make_unique<Denoise3dFilter>();
    m_sharpen = std::make_unique<SharpenFilter>();
    m_deblock = std::make_unique<DeblockFilter>();
    m_luma = std::make_unique<LumaGammaFilter>();
    m_hue = std::make_unique<HueSaturationFilter>();
    m_backConverter =
        std::make_unique<ColorConvert>(format.biWidth, static_cast<int>(std::llabs(format.biHeight)));
}

void ImgFilterChain::SetWidth(int width)
{
    m_windowWidth = width;
    Decide();
}

void ImgFilterChain::SetSetting(const ImgFilterSetting& s)
{
    // The neutral values are the chain's own; the record's are for its callers.
    m_params.hue = s.hue;
    m_params.saturation = s.saturation;
    m_params.denoiseLuma = s.denoiseLuma;
    m_params.denoiseChroma = s.denoiseChroma;
    m_params.denoiseTemporal = s.denoiseTemporal;
    m_params.sharpen = s.sharpen;
    m_params.lumaGain = s.lumaGain;
    m_params.lumaOffset = s.lumaOffset;
    m_params.gamma = s.gamma;
    m_params.deblockStrength = s.deblockStrength;
    m_params.deblockQuality = s.deblockQuality;
    m_params.denoiseEnable = s.denoiseEnable;
    m_params.sharpenEnable = s.sharpenEnable;
    m_params.deblockEnable = s.deblockEnable;
    Decide();
}

void ImgFilterChain::Decide()
{
    const FilterParams& p = m_params;
    m_hueOn = p.hue != p.neutralHue || p.saturation != p.neutralSaturation;
    m_lumaOn =
        p.lumaGain != p.neutralLumaGain || p.lumaOffset != p.neutralLumaOffset || p.gamma != p.neutralGamma;
    m_deblockOn = p.deblockEnable && m_windowWidth > 600;
    m_anyOn = m_hueOn || m_lumaOn || m_deblockOn || p.denoiseEnable || p.sharpenEnable;
    if (m_windowWidth < 200)
        m_anyOn = false;
}

void ImgFilterChain::Process(uint8_t* buffer, size_t length)
{
    if (!m_anyOn || !m_colorSpace || !buffer || length < m_pictureBytes)
        return;
    Picture picture;
    uint8_t* planes[4] = {buffer, nullptr, nullptr, nullptr};
    const int height = static_cast<int>(std::llabs(m_format.biHeight));
    PictureInit(picture, m_colorSpace, planes, m_strides, {0, 0, m_format.biWidth, height}, true, 0, 1);

    int done = 0;
    if (m_deblockOn)
        done |= m_deblock->Process(picture, &m_params);
    if (m_params.sharpenEnable)
        done |= m_sharpen->Process(picture, &m_params);
    if (m_params.denoiseEnable)
        done |= m_denoise->Process(picture, &m_params);
    if (m_lumaOn)
        done |= m_luma->Process(picture, &m_params);
    if (m_hueOn)
        done |= m_hue->Process(picture, &m_params);
    if (!done)
        return;

    const uint32_t from = m_flip ? picture.colorSpace ^ csp::kVerticalFlip : picture.colorSpace;
    const uint8_t* in[4] = {picture.planes[0], picture.planes[1], picture.planes[2], picture.planes[3]};
    uint8_t* out[4] = {buffer, nullptr, nullptr, nullptr};
    m_backConverter->Convert(from, in, picture.strides, m_colorSpace, out, m_strides);
}

ImgFilterChain* CreateFilterChain()
{
    return new ImgFilterChain;
}

void FilterChainSetFormat(ImgFilterChain* chain, const BITMAPINFOHEADER* format, int flip)
{
    if (chain && format)
        chain->SetFormat(*format, flip);
}

void FilterChainSetWidth(ImgFilterChain* chain, int width)
{
    if (chain)
        chain->SetWidth(width);
}

void FilterChainSetSetting(ImgFilterChain* chain, const ImgFilterSetting& setting)
{
    if (chain)
        chain->SetSetting(setting);
}

void FilterChainProcess(ImgFilterChain* chain, uint8_t* picture, size_t length)
{
    if (chain)
        chain->Process(picture, length);
}

void DestroyFilterChain(ImgFilterChain*& chain)
{
    delete chain;
    chain = nullptr;
}
