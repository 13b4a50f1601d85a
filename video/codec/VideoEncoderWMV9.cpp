#include "VideoEncoderWMV9.h"

#include <chrono>

#include "WmvPixelFormat.h"
#include "Zenthor.h"


CVideoEncoderWMV9::CVideoEncoderWMV9() : m_stats("WMV9 Encoding Rate = %.2f\n")
{
    m_codecId = 0;
}

CVideoEncoderWMV9::~CVideoEncoderWMV9()
{
    StopCompress();
}

int CVideoEncoderWMV9::StartCompress(const BITMAPINFOHEADER* input, const VIDEO_ENCODE_PARAM* param)
{
    biIn = *input;
    m_EncodeParam = *param;
    WMV_ENCODER_PARAM wmv{};
    wmv.nPixelFormat = WmvPixelFormat(biIn, false);
    if (wmv.nPixelFormat == 0)
        return 0;
    if (m_EncodeParam.EncodeMode == 0)
        wmv.nRateControl = 2;
    else if (m_EncodeParam.EncodeMode == 1)
        wmv.nRateControl = 0;
    else
        return 0;
    wmv.nPicWidth = biIn.biWidth;
    wmv.nPicHeight = biIn.biHeight;
    const int32_t frameRate = m_EncodeParam.nFrameRate > 0 ? m_EncodeParam.nFrameRate : 15;
    wmv.dFrameRate = frameRate;
    wmv.nAvgBitRate = m_EncodeParam.nBitRate;
    wmv.nKeyDistance =
        static_cast<int32_t>(static_cast<int64_t>(m_EncodeParam.nKeyFrameInterval) * 1000 / frameRate);
    wmv.nCrisp = m_EncodeParam.nQuality;
    wmv.nVbrQuality = m_EncodeParam.nQualityLevel;
    m_handle = Zenthor_Encoder_Create(&wmv);
    m_stats.Start();
    return m_handle != nullptr ? 1 : 0;
}

int CVideoEncoderWMV9::Compress(VIDEO_CODE_FRAME& frame)
{
    if (!m_handle)
        return 0;
    uint32_t length = frame.unOutCapacity;
    const auto begin = std::chrono::steady_clock::now();
    const int32_t result = Zenthor_Encoder_Process(m_handle, frame.pIn, static_cast<int32_t>(frame.unInLen),
                                                   frame.pOut, &length, 0);
    if (result == 0)
        return 0;
    m_stats.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    frame.bKeyFrame = result == 1 ? 1 : 0;
    frame.unOutLen = length;
    return 1;
}

void CVideoEncoderWMV9::StopCompress()
{
    Zenthor_Encoder_Destroy(m_handle);
    m_handle = nullptr;
}
