#pragma once
#include <memory>
#include <vector>

#include "ColorConverter.h"
#include "VideoCodec.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// MPEG-4 part 2 decoding on libavcodec; the payload's first byte tells which
// way up the picture's rows were stored.
class CVideoDecoderMpeg4RF : public CVideoDecoder
{
public:
    // The largest picture a stream may announce.
    static constexpr int64_t kMaxPixels = 4096 * 3072;

    CVideoDecoderMpeg4RF();
    ~CVideoDecoderMpeg4RF() override;

    int Decompress(VIDEO_CODE_FRAME& frame) override;
    void StopDecompress() override;
    int StartDecompress(const BITMAPINFOHEADER* output) override;

private:
    void LogFailure(const VIDEO_CODE_FRAME& frame, int error) const;

    AVCodecContext* m_context = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    std::unique_ptr<ColorConverter> m_converter;
    int m_width = 0;
    int m_height = 0;
    uint32_t m_frameNumber = 0;
    uint8_t m_flip = 0;
    size_t m_outputBytes = 0;
    std::vector<uint8_t> m_planar;
};
