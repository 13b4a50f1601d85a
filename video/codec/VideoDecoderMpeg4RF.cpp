#include "VideoDecoderMpeg4RF.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Logger.h"

CVideoDecoderMpeg4RF::CVideoDecoderMpeg4RF()
{
    m_codecId = 1;
}

CVideoDecoderMpeg4RF::~CVideoDecoderMpeg4RF()
{
    StopDecompress();
}

int CVideoDecoderMpeg4RF::StartDecompress(const BITMAPINFOHEADER* output)
{
    StopDecompress();
    m_biOut = *output;
    if (m_biOut.biWidth == 0 || m_biOut.biHeight == 0) {
        if (Logger* log = VideoCodecLog())
            log->Print(1, "CVideoDecoderMpeg4RF::StartDecompress mbiout.biout.width=%d, mbiout_biout.height=%d\n",
                       m_biOut.biWidth, m_biOut.biHeight);
        return 0;
    }
    m_width = static_cast<uint16_t>(m_biOut.biWidth);
    m_height = static_cast<uint16_t>(std::abs(m_biOut.biHeight));
    if (m_width == 0 || m_height == 0 || int64_t{m_width} * m_height > kMaxPixels)
        return 0;

    // Decoded pictures come as top-down I420, and rows are turned by hand, so
    // the converter never turns them: RGB outputs are given as top-down too.
    BITMAPINFOHEADER planar{};
    planar.biWidth = m_width;
    planar.biHeight = -m_height;
    planar.biBitCount = 12;
    planar.biCompression = MakeFourcc('I', '4', '2', '0');
    BITMAPINFOHEADER destination = m_biOut;
    destination.biWidth = m_width;
    destination.biHeight = -m_height;
    const uint32_t c = m_biOut.biCompression;
    const bool rgb = c == BI_RGB || c == BI_BITFIELDS;
    if (rgb && m_biOut.biBitCount != 16 && m_biOut.biBitCount != 24 && m_biOut.biBitCount != 32)
        return 0;
    if (!rgb && c != MakeFourcc('I', '4', '2', '0') && c != MakeFourcc('I', 'Y', 'U', 'V') &&
        c != MakeFourcc('Y', 'V', '1', '2') && c != MakeFourcc('Y', 'U', 'Y', 'V') &&
        c != MakeFourcc('Y', 'U', 'Y', '2') && c != MakeFourcc('Y', 'V', 'Y', 'U') && c != MakeFourcc('U', 'Y', 'V', 'Y'))
        return 0;
    m_converter = std::make_unique<ColorConverter>();
    if (!m_converter->Setup(planar, destination))
        return 0;
    m_outputBytes = ColorConverter::PictureBytes(destination);
    m_planar.resize(static_cast<size_t>(m_width) * m_height * 3 / 2);
    // RGB pictures are stored bottom-up, YUV ones top-down.
    m_flip = rgb ? 0 : 1;

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    m_context = codec ? avcodec_alloc_context3(codec) : nullptr;
    m_picture = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_context || !m_picture || !m_packet)
        return 0;
    m_context->width = m_width;
    m_context->height = m_height;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_context->thread_count = 1;
    m_context->max_pixels = kMaxPixels;
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        avcodec_free_context(&m_context);
        return 0;
    }
    m_frameNumber = 0;
    return 1;
}

void CVideoDecoderMpeg4RF::LogFailure(const VIDEO_CODE_FRAME& frame, int error) const
{
    if (Logger* log = VideoCodecLog())
        log->Print(1,
                   "CVideoDecoderMpeg4RF::Decompress Error=0x%x, frame.bKeyFrame=%d,frame.unInLen=%d,"
                   "frame.unOutLen=%d,\t\t   m_pVideoDec.width=%d,m_pVideoDec.height=%d,"
                   "m_pVideoDec.bitstream_length=%d,m_pVideoDec.frame_number=%d\n",
                   static_cast<unsigned>(error), frame.bKeyFrame, frame.unInLen, frame.unOutLen, m_width,
                   m_height, frame.unInLen > 0 ? frame.unInLen - 1 : 0, m_frameNumber);
}

int CVideoDecoderMpeg4RF::Decompress(VIDEO_CODE_FRAME& frame)
{
    if (!m_context || !frame.pIn || frame.unInLen < 2 || !frame.pOut || frame.unOutCapacity < m_outputBytes)
        return 0;
    const bool flip = (m_flip ^ frame.pIn[0]) != 0;
    // libavcodec reads a little past the end of its input: give it a padded copy.
    if (av_new_packet(m_packet, static_cast<int>(frame.unInLen - 1)) < 0)
        return 0;
    std::memcpy(m_packet->data, frame.pIn + 1, frame.unInLen - 1);
    ++m_frameNumber;
    int error = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (error >= 0)
        error = avcodec_receive_frame(m_context, m_picture);
    // Nothing decoded, or a picture of another size than the stream's head
    // gave: the output would be stale or torn.
    if (error < 0 || m_picture->width != m_width || m_picture->height != m_height ||
        m_picture->format != AV_PIX_FMT_YUV420P) {
        LogFailure(frame, error < 0 ? static_cast<unsigned>(-error) : 0);
        if (error >= 0)
            av_frame_unref(m_picture);
        return 0;
    }
    const int chromaWidth = m_width / 2;
    const int chromaHeight = m_height / 2;
    uint8_t* y = m_planar.data();
    uint8_t* u = y + static_cast<size_t>(m_width) * m_height;
    uint8_t* v = u + static_cast<size_t>(chromaWidth) * chromaHeight;
    auto copyPlane = [flip](uint8_t* to, int width, int height, const uint8_t* from, int stride) {
        for (int row = 0; row < height; ++row) {
            const int source = flip ? height - 1 - row : row;
            std::memcpy(to + static_cast<size_t>(row) * width, from + static_cast<ptrdiff_t>(source) * stride,
                        static_cast<size_t>(width));
        }
    };
    copyPlane(y, m_width, m_height, m_picture->data[0], m_picture->linesize[0]);
    copyPlane(u, chromaWidth, chromaHeight, m_picture->data[1], m_picture->linesize[1]);
    copyPlane(v, chromaWidth, chromaHeight, m_picture->data[2], m_picture->linesize[2]);
    av_frame_unref(m_picture);
    return m_converter->Convert(m_planar.data(), m_planar.size(), frame.pOut, m_outputBytes) ? 1 : 0;
}

void CVideoDecoderMpeg4RF::StopDecompress()
{
    avcodec_free_context(&m_context);
    av_frame_free(&m_picture);
    av_packet_free(&m_packet);
    m_converter.reset();
}
