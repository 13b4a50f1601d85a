#include "ImageFilter.h"

bool ImageFilter::Prepare(Picture& picture, unsigned writes, bool ownOutput)
{
    const PictureRect& r = picture.rect;
    if (r.x != m_rect.x || r.y != m_rect.y || r.width != m_rect.width || r.height != m_rect.height) {
        Resize();
        m_converted.Release();
        m_converter.reset();
        for (AlignedBuffer& b : m_output)
            b.Release();
        m_rect = r;
    }
    if (r.width <= 0 || r.height <= 0)
        return false;

    PictureResolvePlanes(picture);
    if (!csp::IsPlanarYuv(picture.colorSpace)) {
        const uint32_t planar = ColorSpaceMatch(picture.colorSpace, csp::kPlanarYuvMask);
        if (!planar)
            return false;
        if (!m_converter)
            m_converter = std::make_unique<ColorConvert>(r.width, r.height);
        if (!PictureConvertTo(picture, planar, false, m_converted, *m_converter))
            return false;
    }
    m_colorSpace = picture.colorSpace;
    const ColorSpaceInfo& info = picture.info;
    m_width = r.width;
    m_height = r.height;
    for (int i = 0; i < 3; ++i) {
        m_planeWidth[i] = r.width >> info.shiftX[i];
        m_planeHeight[i] = r.height >> info.shiftY[i];
        m_in[i] = {picture.planes[i], picture.strides[i]};
        if (!picture.planes[i])
            return false;
        m_out[i] = m_in[i];
        if (!(writes & (1u << i)) || (!picture.readOnly[i] && !ownOutput))
            continue;
        // A plane the filter may not write: it writes every pixel of a copy of
        // its own. A spare row above and below: libpostproc reads the row above
        // a plane of fewer than 16 rows.
        const int stride = (m_planeWidth[i] / 16 + 2) * 16;
        if (!m_output[i].Reserve(static_cast<size_t>(stride) * static_cast<size_t>(m_planeHeight[i] + 2)))
            return false;
        m_out[i] = {m_output[i].Data() + stride, stride};
        picture.planes[i] = m_out[i].data;
        picture.strides[i] = stride;
        picture.readOnly[i] = 0;
    }
    return true;
}
