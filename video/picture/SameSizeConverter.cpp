#include "SameSizeConverter.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "ColorSpace.h"

int SameSizeConverter::PixelFormat(uint32_t code)
{
    // By byte order in memory; the packed YUV codes by the names of their table rows.
    switch (csp::Format(code)) {
    case csp::kYV12:
        return AV_PIX_FMT_YUV420P;
    case csp::k422P:
        return AV_PIX_FMT_YUV422P;
    case csp::k444P:
        return AV_PIX_FMT_YUV444P;
    case csp::k411P:
        return AV_PIX_FMT_YUV411P;
    case csp::k410P:
        return AV_PIX_FMT_YUV410P;
    case csp::kYUY2:
        return AV_PIX_FMT_YUYV422;
    case csp::kUYVY:
        return AV_PIX_FMT_UYVY422;
    case csp::kYVYU:
        return AV_PIX_FMT_YVYU422;
    case csp::kABGR:
        return AV_PIX_FMT_ABGR;
    case csp::kRGBA:
        return AV_PIX_FMT_RGBA;
    case csp::kBGR32:
        return AV_PIX_FMT_RGB0;
    case csp::kBGR24:
        return AV_PIX_FMT_RGB24;
    case csp::kBGR15:
        return AV_PIX_FMT_BGR555LE;
    case csp::kBGR16:
        return AV_PIX_FMT_BGR565LE;
    case csp::kRGB32:
        return AV_PIX_FMT_BGR0;
    case csp::kRGB24:
        return AV_PIX_FMT_BGR24;
    case csp::kRGB15:
        return AV_PIX_FMT_RGB555LE;
    case csp::kRGB16:
        return AV_PIX_FMT_RGB565LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

bool SameSizeConverter::Init(int width, int height, uint32_t sourceCode, uint32_t destinationCode)
{
    Release();
    const int from = PixelFormat(sourceCode);
    const int to = PixelFormat(destinationCode);
    if (from == AV_PIX_FMT_NONE || to == AV_PIX_FMT_NONE || width <= 0 || height <= 0)
        return false;
    // libswscale finds the processor's features itself; point sampling keeps
    // the same-size conversion a plain change of format, and full chroma
    // interpolation with accurate rounding keeps RGB output within a step of
    // BT.601 (15- and 16-bit RGB have no such path).
    const uint32_t out = csp::Format(destinationCode);
    const bool narrowRgb =
        out == csp::kRGB15 || out == csp::kRGB16 || out == csp::kBGR15 || out == csp::kBGR16;
    const int flags = SWS_POINT | SWS_ACCURATE_RND | (narrowRgb ? 0 : SWS_FULL_CHR_H_INT);
    m_context = sws_getContext(width, height, static_cast<AVPixelFormat>(from), width, height,
                               static_cast<AVPixelFormat>(to), flags, nullptr, nullptr, nullptr);
    m_height = height;
    if (!m_context)
        return false;

    const ColorSpaceInfo* info = GetColorSpaceInfo(destinationCode);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(to));
    int lines[4] = {};
    if (av_image_fill_linesizes(lines, static_cast<AVPixelFormat>(to), width) < 0)
        return Fail();
    m_planes = info->planes;
    size_t total = 0;
    size_t at[4] = {};
    for (int i = 0; i < m_planes; ++i) {
        const int shiftY = i == 0 ? 0 : desc->log2_chroma_h;
        m_workStrides[i] = ((lines[i] + 63) & ~63) + 64;
        at[i] = total;
        total += static_cast<size_t>(m_workStrides[i]) *
                 static_cast<size_t>(((height + (1 << shiftY) - 1) >> shiftY) + 1);
        m_rowBytes[i] =
            csp::IsPlanarYuv(destinationCode) ? width >> info->shiftX[i] : width * info->bytesPerPixel;
        m_rows[i] = height >> info->shiftY[i];
    }
    if (!m_work.Reserve(total))
        return Fail();
    for (int i = 0; i < m_planes; ++i)
        m_workPlanes[i] = m_work.Data() + at[i];
    return true;
}

bool SameSizeConverter::Fail()
{
    Release();
    return false;
}

bool SameSizeConverter::Convert(const uint8_t* const source[4], const int sourceStrides[4],
                                uint8_t* const destination[4], const int destinationStrides[4])
{
    if (!m_context)
        return false;
    if (sws_scale(m_context, source, sourceStrides, 0, m_height, m_workPlanes, m_workStrides) <= 0)
        return false;
    for (int i = 0; i < m_planes; ++i)
        cpu::CopyPlane(destination[i], destinationStrides[i], m_workPlanes[i], m_workStrides[i],
                       m_rowBytes[i], m_rows[i]);
    return true;
}

void SameSizeConverter::Release()
{
    sws_freeContext(m_context);
    m_context = nullptr;
    m_work.Release();
    m_planes = 0;
}
