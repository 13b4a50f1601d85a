#include "MjpegDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

MjpegDecoder::~MjpegDecoder()
{
    Close();
}

bool MjpegDecoder::Open(int width, int height)
{
    Close();
    if (width <= 0 || height <= 0 || width % 2 || height % 2)
        return false;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    m_context = codec ? avcodec_alloc_context3(codec) : nullptr;
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_context || !m_frame || !m_packet) {
        Close();
        return false;
    }
    m_context->thread_count = 1;
    m_context->max_pixels = static_cast<int64_t>(width) * height;
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        Close();
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

void MjpegDecoder::Close()
{
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    sws_freeContext(m_scale);
    m_scale = nullptr;
    m_width = m_height = 0;
}

bool MjpegDecoder::Decode(const uint8_t* data, size_t length, std::vector<uint8_t>& i420)
{
    if (!m_context || length == 0 || length > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    // The parser reads past the end in blocks: the input gets zeroed padding.
    m_input.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_input.data(), data, length);
    std::memset(m_input.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_packet->data = m_input.data();
    m_packet->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (sent < 0 || avcodec_receive_frame(m_context, m_frame) < 0)
        return false;
    bool ok = m_frame->width == m_width && m_frame->height == m_height;
    if (ok) {
        m_scale =
            sws_getCachedContext(m_scale, m_width, m_height, static_cast<AVPixelFormat>(m_frame->format),
                                 m_width, m_height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        ok = m_scale != nullptr;
    }
    if (ok) {
        const size_t luma = static_cast<size_t>(m_width) * m_height;
        i420.resize(luma * 3 / 2);
        uint8_t* planes[4] = {i420.data(), i420.data() + luma, i420.data() + luma + luma / 4, nullptr};
        const int strides[4] = {m_width, m_width / 2, m_width / 2, 0};
        ok = sws_scale(m_scale, m_frame->data, m_frame->linesize, 0, m_height, planes, strides) == m_height;
    }
    av_frame_unref(m_frame);
    return ok;
}
