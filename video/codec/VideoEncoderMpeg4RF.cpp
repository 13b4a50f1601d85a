#include "VideoEncoderMpeg4RF.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include "Logger.h"

namespace {
bool IsPlanar420(uint32_t compression)
{
    return compression == MakeFourcc('I', '4', '2', '0') || compression == MakeFourcc('I', 'Y', 'U', 'V') ||
           compression == MakeFourcc('Y', 'V', '1', '2');
}

// The input kinds the encoder converts from: RGB of 15, 16, 24 or 32 bits and
// packed 4:2:2. Anything else (BI_BITFIELDS, other bit counts) is refused.
bool IsConvertible(const BITMAPINFOHEADER& format)
{
    switch (format.biCompression) {
    case BI_RGB:
        return format.biBitCount == 15 || format.biBitCount == 16 || format.biBitCount == 24 ||
               format.biBitCount == 32;
    case MakeFourcc('Y', 'U', 'Y', 'V'):
    case MakeFourcc('Y', 'U', 'Y', '2'):
    case MakeFourcc('Y', 'V', 'Y', 'U'):
    case MakeFourcc('U', 'Y', 'V', 'Y'):
        return true;
    default:
        return IsPlanar420(format.biCompression);
    }
}
} // namespace

CVideoEncoderMpeg4RF::CVideoEncoderMpeg4RF()
{
    m_codecId = 1;
}

CVideoEncoderMpeg4RF::~CVideoEncoderMpeg4RF()
{
    StopCompress();
}

int CVideoEncoderMpeg4RF::Quantiser(int qualityLevel)
{
    return 31 - qualityLevel * 29 / 100;
}

int CVideoEncoderMpeg4RF::StartCompress(const BITMAPINFOHEADER* input, const VIDEO_ENCODE_PARAM* param)
{
    StopCompress();
    biIn = *input;
    m_EncodeParam = *param;
    if (m_EncodeParam.nFrameRate == 0) {
        m_EncodeParam.nFrameRate = 15;
        m_EncodeParam.nKeyFrameInterval = 15;
    } else if (m_EncodeParam.nKeyFrameInterval == 0) {
        m_EncodeParam.nKeyFrameInterval = m_EncodeParam.nFrameRate;
    }
    if (biIn.biWidth == 0 || biIn.biHeight == 0) {
        if (Logger* log = VideoCodecLog())
            log->Print(1,
                       "CVideoEncoderMpeg4RF::StartCompress biIn.width=%d,biIn.height=%d,\t\t\t"
                       "param.EncodeMode=%d,param.nBitRate=%d,param.nFrameRate=%d,"
                       "param.nKeyFrameInterval=%d,param.nQuality=%d\n",
                       biIn.biWidth, biIn.biHeight, m_EncodeParam.EncodeMode, m_EncodeParam.nBitRate,
                       m_EncodeParam.nFrameRate, m_EncodeParam.nKeyFrameInterval, m_EncodeParam.nQuality);
        return 0;
    }
    // A negative frame rate or interval would make no sense to the codec.
    if (m_EncodeParam.nFrameRate < 0 || m_EncodeParam.nKeyFrameInterval < 0 || biIn.biWidth < 0 ||
        !IsConvertible(biIn))
        return 0;
    m_quantiser = Quantiser(std::clamp(m_EncodeParam.nQualityLevel, 0, 100));
    m_orientation = biIn.biCompression == BI_RGB ? 0 : 1;
    m_frameNumber = 0;
    m_pts = 0;

    // The codec reads the picture's rows in the order they are stored: the
    // orientation byte tells the decoder which way up they are.
    BITMAPINFOHEADER source = biIn;
    source.biHeight = -std::abs(biIn.biHeight);
    BITMAPINFOHEADER planar = source;
    planar.biCompression = MakeFourcc('I', '4', '2', '0');
    planar.biBitCount = 12;
    if (biIn.biCompression == MakeFourcc('Y', 'V', '1', '2'))
        planar.biCompression = biIn.biCompression;
    m_converter = std::make_unique<ColorConverter>();
    if (!m_converter->Setup(source, planar))
        return 0;
    m_planes.resize(ColorConverter::PictureBytes(planar));

    m_picture = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_picture || !m_packet)
        return 0;
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = biIn.biWidth;
    m_picture->height = std::abs(biIn.biHeight);
    if (av_frame_get_buffer(m_picture, 0) < 0)
        return 0;
    return OpenCodec(m_quantiser, false) ? 1 : 0;
}

bool CVideoEncoderMpeg4RF::OpenCodec(int minQuantiser, bool fixed)
{
    CloseCodec();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return false;
    m_context = avcodec_alloc_context3(codec);
    if (!m_context)
        return false;
    m_context->width = m_picture->width;
    m_context->height = m_picture->height;
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    m_context->time_base = AVRational{1, m_EncodeParam.nFrameRate};
    m_context->framerate = AVRational{m_EncodeParam.nFrameRate, 1};
    m_context->gop_size = m_EncodeParam.nKeyFrameInterval;
    m_context->max_b_frames = 0;
    m_context->thread_count = 1;
    m_context->qmin = minQuantiser;
    m_context->qmax = 31;
    if (m_EncodeParam.nBitRate > 0 && !fixed) {
        m_context->bit_rate = m_EncodeParam.nBitRate;
    } else {
        // No rate to aim at: every picture at the quality's quantiser.
        m_context->flags |= AV_CODEC_FLAG_QSCALE;
        m_context->global_quality = FF_QP2LAMBDA * minQuantiser;
    }
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        CloseCodec();
        return false;
    }
    m_openQuantiser = minQuantiser;
    m_squeezed = fixed && m_EncodeParam.nBitRate > 0;
    return true;
}

void CVideoEncoderMpeg4RF::CloseCodec()
{
    avcodec_free_context(&m_context);
}

int CVideoEncoderMpeg4RF::Encode(bool forceKey, std::vector<uint8_t>& out, bool& key)
{
    if (av_frame_make_writable(m_picture) < 0)
        return -1;
    m_picture->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m_picture->key_frame = forceKey ? 1 : 0;
    m_picture->quality = m_context->global_quality;
    m_picture->pts = m_pts++;
    if (avcodec_send_frame(m_context, m_picture) < 0)
        return -1;
    out.clear();
    key = false;
    const int result = avcodec_receive_packet(m_context, m_packet);
    if (result == AVERROR(EAGAIN))
        return 0;
    if (result < 0)
        return -1;
    out.assign(m_packet->data, m_packet->data + m_packet->size);
    key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(m_packet);
    return static_cast<int>(out.size());
}

int CVideoEncoderMpeg4RF::Compress(VIDEO_CODE_FRAME& frame)
{
    if (!m_context || !frame.pIn || !frame.pOut || frame.unOutCapacity < 1)
        return 0;
    // Packed and RGB pictures are converted into the plane buffer once per frame.
    const int width = m_picture->width;
    const int height = m_picture->height;
    std::vector<uint8_t>& planar = m_planes;
    if (!m_converter->Convert(frame.pIn, frame.unInLen, planar.data(), planar.size()))
        return 0;
    const bool yv12 = biIn.biCompression == MakeFourcc('Y', 'V', '1', '2');
    const uint8_t* y = planar.data();
    const uint8_t* u = y + static_cast<size_t>(width) * height;
    const uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
    if (yv12)
        std::swap(u, v);
    if (av_frame_make_writable(m_picture) < 0)
        return 0;
    const uint8_t* planes[4] = {y, u, v, nullptr};
    const int strides[4] = {width, width / 2, width / 2, 0};
    av_image_copy(m_picture->data, m_picture->linesize, planes, strides, AV_PIX_FMT_YUV420P, width, height);

    // A key frame whenever the frame number comes round to 0; after a squeeze
    // the key frame also brings the quality's own quantiser back.
    const bool scheduledKey = m_frameNumber == 0;
    if (scheduledKey && m_squeezed && !OpenCodec(m_quantiser, false))
        return 0;
    bool key = false;
    int length = Encode(scheduledKey, m_bitstream, key);
    // Too big for the caller's buffer: the picture is encoded again, as a key
    // frame by a fresh encoder (so that the decoder's reference stays the
    // encoder's), with a coarser quantiser each time until it fits.
    for (int q = m_openQuantiser; length >= 0 && static_cast<uint64_t>(length) + 1 > frame.unOutCapacity;) {
        if (Logger* log = VideoCodecLog(); log && !m_squeezeLogged) {
            log->Print(1,
                       "<CVideoEncoderMpeg4RF::Compress>,Frame of %d bytes does not fit in %u, "
                       "encoding again with a coarser quantiser\n",
                       length + 1, frame.unOutCapacity);
            m_squeezeLogged = true;
        }
        if (q >= 31 && m_openQuantiser >= 31)
            return 0;
        q = std::min(31, q + std::max(2, q / 4));
        if (!OpenCodec(q, true))
            return 0;
        length = Encode(true, m_bitstream, key);
    }
    if (length < 0)
        return 0;
    ++m_frameNumber;
    frame.pOut[0] = m_orientation;
    if (length > 0)
        std::memcpy(frame.pOut + 1, m_bitstream.data(), static_cast<size_t>(length));
    // No bitstream, no frame: a lone orientation byte is not worth sending.
    frame.unOutLen = length > 0 ? static_cast<uint32_t>(length) + 1 : 0;
    frame.bKeyFrame = key ? 1 : 0;
    m_frameNumber %= static_cast<uint32_t>(m_EncodeParam.nKeyFrameInterval > 0 ? m_EncodeParam.nKeyFrameInterval : 1);
    return 1;
}

void CVideoEncoderMpeg4RF::StopCompress()
{
    CloseCodec();
    av_frame_free(&m_picture);
    av_packet_free(&m_packet);
    m_converter.reset();
}
