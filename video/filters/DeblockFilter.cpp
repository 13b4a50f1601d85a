#include "DeblockFilter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libpostproc/postprocess.h>
}

DeblockFilter::DeblockFilter()
{
    std::memset(m_quantisers, 10, sizeof(m_quantisers));
}

void DeblockFilter::Release()
{
    if (m_context)
        pp_free_context(m_context);
    m_context = nullptr;
    if (m_mode)
        pp_free_mode(m_mode);
    m_mode = nullptr;
    m_modeByte = 0;
}

int DeblockFilter::Mode(int quality)
{
    static const int kModes[] = {0x00, 0x02, 0x03, 0x23, 0x33, 0x37, 0x77};
    return quality < 0 ? 0 : kModes[std::min(quality, 6)];
}

std::string DeblockFilter::ModeString(int mode)
{
    // Difference 32 and flatness 39 for the deblocking; a filter on one kind
    // of plane only is marked luma-only ("y") or chroma-only ("n").
    static const struct
    {
        int bit;
        const char* name;
    } kFilters[] = {{0x02, "hb:32:39"}, {0x01, "vb:32:39"}, {0x04, "dr"}};
    std::string text;
    for (const auto& f : kFilters) {
        const bool luma = mode & f.bit;
        const bool chroma = (mode >> 4) & f.bit;
        if (!luma && !chroma)
            continue;
        if (!text.empty())
            text += '/';
        text += f.name;
        if (!chroma)
            text += ":y";
        else if (!luma)
            text += ":n";
    }
    return text;
}

int DeblockFilter::Process(Picture& picture, const FilterParams* p)
{
    if (!p->deblockEnable)
        return 0;
    const int mode = Mode(p->deblockQuality);
    if (!mode)
        return 0;
    std::memset(m_quantisers, 10, sizeof(m_quantisers));
    const PictureRect& r = picture.rect;
    if (r.width < 16 || r.height < 16 || r.width > kMaxWidth || r.height > kMaxHeight)
        return 0;
    // libpostproc reads around each block while it writes: its output goes to planes of our own.
    if (!Prepare(picture, kAllPlanes, true))
        return 0;
    if (m_colorSpace != m_contextColorSpace)
        Release();
    if (!m_context) {
        m_context = pp_get_context(m_width, m_height, PP_CPU_CAPS_AUTO | PostProcFormat(m_colorSpace));
        m_contextColorSpace = m_colorSpace;
        if (!m_context)
            return 0;
    }
    if (!m_mode || mode != m_modeByte) {
        if (m_mode)
            pp_free_mode(m_mode);
        m_mode = pp_get_mode_by_name_and_quality(ModeString(mode).c_str(), PP_QUALITY_MAX);
        m_modeByte = mode;
        if (!m_mode)
            return 0;
    }
    const uint8_t* src[3] = {m_in[0].data, m_in[1].data, m_in[2].data};
    const int srcStride[3] = {m_in[0].stride, m_in[1].stride, m_in[2].stride};
    uint8_t* dst[3] = {m_out[0].data, m_out[1].data, m_out[2].data};
    const int dstStride[3] = {m_out[0].stride, m_out[1].stride, m_out[2].stride};
    pp_postprocess(src, srcStride, dst, dstStride, m_width, m_height, m_quantisers, 256, m_mode, m_context,
                   picture.frameType & 0xF);
    return 1;
}
