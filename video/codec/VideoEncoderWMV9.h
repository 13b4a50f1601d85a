#pragma once
#include "VideoCodec.h"

// WMV9 encoding through the codec adapter. The adapter has no encoder on this
// platform, so starting always fails and senders use MPEG-4.
class CVideoEncoderWMV9 : public CVideoEncoder
{
public:
    CVideoEncoderWMV9();
    ~CVideoEncoderWMV9() override;

    int Compress(VIDEO_CODE_FRAME& frame) override;
    void StopCompress() override;
    int StartCompress(const BITMAPINFOHEADER* input, const VIDEO_ENCODE_PARAM* param) override;

private:
    void* m_handle = nullptr;
    CodecRateStats m_stats;
};
