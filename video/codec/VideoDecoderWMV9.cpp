#include "VideoDecoderWMV9.h"

#include <cerrno>
#include <chrono>

#include "Logger.h"
#include "Zenthor.h"

namespace {
int32_t OutputPixelFormat(const BITMAPINFOHEADER& format)
{
    switch (format.biCompression) {
    case BI_RGB:
        switch (format.biBitCount) {
        case 16:
            return WMV_PIXEL_RGB555;
        case 24:
            return WMV_PIXEL_RGB24;
        case 32:
            return WMV_PIXEL_RGB32;
        default:
            return 0;
        }
    case BI_BITFIELDS:
        return WMV_PIXEL_RGB565;
    case MakeFourcc('I', '4', '2', '0'):
        return WMV_PIXEL_I420;
    case MakeFourcc('I', 'Y', 'U', 'V'):
        return WMV_PIXEL_IYUV;
    case MakeFourcc('Y', 'V', '1', '2'):
        return WMV_PIXEL_YV12;
    case MakeFourcc('Y', 'U', 'Y', '2'):
        return WMV_PIXEL_YUY2;
    case MakeFourcc('Y', 'U', 'Y', 'V'):
        return WMV_PIXEL_YUYV;
    case MakeFourcc('U', 'Y', 'V', 'Y'):
        return WMV_PIXEL_UYVY;
    case MakeFourcc('Y', 'V', 'Y', 'U'):
        return WMV_PIXEL_YVYU;
    default:
        return 0;
    }
}
} // namespace

CVideoDecoderWMV9::CVideoDecoderWMV9() : m_stats("WMV9 Decoding Rate = %.2f\n")
{
    m_codecId = 0;
}

CVideoDecoderWMV9::~CVideoDecoderWMV9()
{
    StopDecompress();
}

int CVideoDecoderWMV9::StartDecompress(const BITMAPINFOHEADER* output)
{
    m_biOut = *output;
    if (m_biOut.biWidth == 0 || m_biOut.biHeight == 0) {
        if (Logger* log = VideoCodecLog())
            log->Print(1, "CVideoDecoderWMV9::StartDecompress mbiout.biout.width=%d, mbiout_biout.height=%d\n",
                       m_biOut.biWidth, m_biOut.biHeight);
        return 0;
    }
    WMV_DECODER_PARAM wmv{};
    wmv.nPicWidth = m_biOut.biWidth;
    wmv.nPicHeight = m_biOut.biHeight;
    wmv.dFrameRate = 15.0;
    wmv.nOutputFormat = OutputPixelFormat(m_biOut);
    if (wmv.nOutputFormat == 0)
        return 0;
    m_handle = Zenthor_Decoder_Create(&wmv);
    m_stats.Start();
    return m_handle != nullptr ? 1 : 0;
}

int CVideoDecoderWMV9::Decompress(VIDEO_CODE_FRAME& frame)
{
    if (!m_handle)
        return 0;
    uint32_t length = frame.unOutCapacity;
    const auto begin = std::chrono::steady_clock::now();
    const int32_t result = Zenthor_Decoder_Process(m_handle, frame.pIn, static_cast<int32_t>(frame.unInLen),
                                                   frame.pOut, &length);
    if (result == 0) {
        if (Logger* log = VideoCodecLog())
            log->Print(1,
                       " CVideoDecoderWMV9::Decompress( VIDEO_CODE_FRAME &frame )frame.bKeyFrame=%d, "
                       "frame.unInlen=%d, Error=0x%x\n",
                       frame.bKeyFrame, frame.unInLen, errno);
        return 0;
    }
    m_stats.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    frame.unOutLen = length;
    return 1;
}

void CVideoDecoderWMV9::StopDecompress()
{
    Zenthor_Decoder_Destroy(m_handle);
    m_handle = nullptr;
}
