#pragma once
#include "VideoCodec.h"

// WMV9 decoding through the codec adapter; the payload is a WMV_PACKET.
class CVideoDecoderWMV9 : public CVideoDecoder
{
public:
    CVideoDecoderWMV9();
    ~CVideoDecoderWMV9() override;

    int Decompress(VIDEO_CODE_FRAME& frame) override;
    void StopDecompress() override;
    int StartDecompress(const BITMAPINFOHEADER* output) override;

private:
    void* m_handle = nullptr;
    CodecRateStats m_stats;
};
