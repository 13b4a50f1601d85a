#include "VideoCodec.h"

#include <array>
#include <atomic>
#include <cstring>

#include "Clock.h"
#include "Logger.h"
#include "VideoDecoderMpeg4RF.h"
#include "VideoDecoderWMV9.h"
#include "VideoEncoderMpeg4RF.h"
#include "VideoEncoderWMV9.h"

namespace {
struct CodecRow
{
    uint32_t id;
    char name[64];
};

constexpr std::array<CodecRow, 2> kCodecs = {{
    {0, "WMV9 Codec"},
    {1, "Mpeg4 Codec"},
}};

std::atomic<Logger*> g_log{nullptr};
} // namespace

void SetVideoCodecLog(Logger* log)
{
    g_log = log;
}

Logger* VideoCodecLog()
{
    return g_log;
}

void CodecRateStats::Start()
{
    m_lastReport = GetTickMs();
}

void CodecRateStats::Add(double seconds)
{
    ++m_frames;
    m_seconds += seconds;
    const uint32_t now = GetTickMs();
    if (TickDiff(now, m_lastReport) < 1000)
        return;
    if (Logger* log = VideoCodecLog(); log && m_seconds > 0.0)
        log->Print(5, m_format, m_frames / m_seconds);
    m_frames = 0;
    m_seconds = 0.0;
    m_lastReport = now;
}

int GetVideoCodecCount()
{
    return static_cast<int>(kCodecs.size());
}

unsigned GetVideoCodecName(int row, char* buffer, unsigned size)
{
    if (row < 0 || row >= GetVideoCodecCount() || !buffer)
        return 0;
    const size_t length = std::strlen(kCodecs[row].name);
    if (size <= length)
        return 0;
    std::memcpy(buffer, kCodecs[row].name, length + 1);
    return static_cast<unsigned>(length);
}

int GetVideoCodecId(int row, unsigned* id)
{
    if (row < 0 || row >= GetVideoCodecCount() || !id)
        return 0;
    *id = kCodecs[row].id;
    return 1;
}

CVideoEncoder* CreateVideoEncoder(int codecId, const BITMAPINFOHEADER* input, const VIDEO_ENCODE_PARAM* param)
{
    if (!input || !param)
        return nullptr;
    CVideoEncoder* encoder = nullptr;
    if (codecId == 0)
        encoder = new CVideoEncoderWMV9;
    else if (codecId == 1)
        encoder = new CVideoEncoderMpeg4RF;
    else
        return nullptr;
    encoder->SetCodecId(codecId);
    if (encoder->StartCompress(input, param) == 0) {
        delete encoder;
        return nullptr;
    }
    return encoder;
}

CVideoDecoder* CreateVideoDecoder(int codecId, const BITMAPINFOHEADER* output)
{
    if (!output)
        return nullptr;
    CVideoDecoder* decoder = nullptr;
    if (codecId == 0)
        decoder = new CVideoDecoderWMV9;
    else if (codecId == 1)
        decoder = new CVideoDecoderMpeg4RF;
    else
        return nullptr;
    decoder->SetCodecId(codecId);
    if (decoder->StartDecompress(output) == 0) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

int EncodeVideoFrame(CVideoEncoder* encoder, VIDEO_CODE_FRAME* frame)
{
    return encoder && frame ? encoder->Compress(*frame) : 0;
}

int DecodeVideoFrame(CVideoDecoder* decoder, VIDEO_CODE_FRAME* frame)
{
    return decoder && frame ? decoder->Decompress(*frame) : 0;
}

void DestroyVideoEncoder(CVideoEncoder*& encoder)
{
    if (!encoder)
        return;
    encoder->StopCompress();
    delete encoder;
    encoder = nullptr;
}

void DestroyVideoDecoder(CVideoDecoder*& decoder)
{
    if (!decoder)
        return;
    decoder->StopDecompress();
    delete decoder;
    decoder = nullptr;
}
