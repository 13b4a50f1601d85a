#pragma once
#include <cstdint>
#include <memory>

#include "ColorConvert.h"
#include "CpuFeatures.h"
#include "ImgFilterSetting.h"
#include "Picture.h"

// Base of the image filters: planar YUV access to a picture record, with the
// buffers a filter needs when the picture is in another format or read-only.
class ImageFilter
{
public:
    ImageFilter() = default;
    virtual ~ImageFilter() = default;
    ImageFilter(const ImageFilter&) = delete;
    ImageFilter& operator=(const ImageFilter&) = delete;

    // Called when the picture rectangle changes.
    virtual void Resize() { Release(); }
    // Frees the per-format state.
    virtual void Release() {}
    // Non-zero when the filter left its result in the picture record.
    virtual int Process(Picture& picture, const FilterParams* params) = 0;

protected:
    enum : unsigned
    {
        kLuma = 1,
        kChroma = 6,
        kAllPlanes = 7,
    };
    // Makes the picture planar YUV and gives each plane in the mask a writable
    // output; then m_in and m_out describe the three planes. False when the
    // picture cannot be had in planar YUV.
    bool Prepare(Picture& picture, unsigned writes, bool ownOutput = false);

    struct Plane
    {
        uint8_t* data = nullptr;
        int stride = 0;
    };
    Plane m_in[3];
    Plane m_out[3];
    int m_width = 0;
    int m_height = 0;
    int m_planeWidth[3] = {};
    int m_planeHeight[3] = {};
    uint32_t m_colorSpace = 0; // last seen

private:
    AlignedBuffer m_converted;
    std::unique_ptr<ColorConvert> m_converter;
    AlignedBuffer m_output[3];
    PictureRect m_rect{-1, -1, -1, -1};
};
