#include "VideoDecoderWMV9.h"

#include <cerrno>
#include <chrono>

#include "Logger.h"
#include "WmvPixelFormat.h"
#include "Zenthor.h"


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
    wmv.nOutputFormat = WmvPixelFormat(m_biOut, true);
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
