#pragma once
#include <memory>
#include <vector>

#include "ColorConverter.h"
#include "VideoCodec.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// MPEG-4 part 2 encoding on libavcodec. The payload is one orientation byte
// (0: the picture's rows were stored bottom-up, 1: top-down) and the bitstream.
class CVideoEncoderMpeg4RF : public CVideoEncoder
{
public:
    CVideoEncoderMpeg4RF();
    ~CVideoEncoderMpeg4RF() override;

    int Compress(VIDEO_CODE_FRAME& frame) override;
    void StopCompress() override;
    int StartCompress(const BITMAPINFOHEADER* input, const VIDEO_ENCODE_PARAM* param) override;

    // 31 at quality 0 down to 2 at quality 100.
    static int Quantiser(int qualityLevel);
    int FrameRate() const { return m_EncodeParam.nFrameRate; }
    int KeyFrameInterval() const { return m_EncodeParam.nKeyFrameInterval; }
    uint8_t Orientation() const { return m_orientation; }

private:
    // A rate-controlled encoder whose quantiser never goes below minQuantiser,
    // or (fixed) one that codes every picture at it.
    bool OpenCodec(int minQuantiser, bool fixed);
    void CloseCodec();
    // The bitstream of the picture in m_picture; -1 on failure.
    int Encode(bool forceKey, std::vector<uint8_t>& out, bool& key);

    AVCodecContext* m_context = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    std::unique_ptr<ColorConverter> m_converter;
    uint32_t m_frameNumber = 0;
    int64_t m_pts = 0; // the codec wants rising times, across key frames too
    int m_quantiser = 31;
    int m_openQuantiser = 31;
    uint8_t m_orientation = 1;
    bool m_squeezeLogged = false;
    bool m_squeezed = false; // at a fixed quantiser until the next key frame
    std::vector<uint8_t> m_bitstream;
    std::vector<uint8_t> m_planes;
};
