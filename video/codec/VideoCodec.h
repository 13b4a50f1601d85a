#pragma once
#include <cstdint>

#include "BitmapInfoHeader.h"

class Logger;

// Encoder parameters: six signed 32-bit fields.
struct VIDEO_ENCODE_PARAM
{
    int32_t EncodeMode = 0; // WMV9: 0 quality mode, 1 bit-rate mode
    int32_t nFrameRate = 0;
    int32_t nKeyFrameInterval = 0;
    int32_t nQualityLevel = 0; // 0 to 100
    int32_t nQuality = 0;      // WMV9 crispness
    int32_t nBitRate = 0;
};

// One compress or decompress call.
struct VIDEO_CODE_FRAME
{
    const uint8_t* pIn = nullptr;
    uint32_t unInLen = 0;
    uint8_t* pOut = nullptr;
    uint32_t unOutLen = 0;
    uint8_t bKeyFrame = 0;
    // Bytes the caller's output buffer holds: nothing is written past them.
    uint32_t unOutCapacity = 0;
};

// Time spent inside a codec, reported as the codec's own frames per second.
class CodecRateStats
{
public:
    explicit CodecRateStats(const char* format) : m_format(format) {}
    void Start();
    // One successful call that took the given seconds.
    void Add(double seconds);

private:
    const char* m_format;
    double m_seconds = 0.0;
    uint32_t m_frames = 0;
    uint32_t m_lastReport = 0;
};

class CVideoEncoder
{
public:
    CVideoEncoder() = default;
    virtual ~CVideoEncoder() = default;
    CVideoEncoder(const CVideoEncoder&) = delete;
    CVideoEncoder& operator=(const CVideoEncoder&) = delete;

    // 1 on success, 0 on failure; a failure leaves the encoder usable.
    virtual int Compress(VIDEO_CODE_FRAME& frame) = 0;
    virtual void StopCompress() = 0;
    virtual int StartCompress(const BITMAPINFOHEADER* input, const VIDEO_ENCODE_PARAM* param) = 0;
    virtual int GetCodecId() { return m_codecId; }
    virtual void SetCodecId(int id) { m_codecId = id; }

protected:
    int m_codecId = 255;
    BITMAPINFOHEADER biIn;
    VIDEO_ENCODE_PARAM m_EncodeParam;
};

class CVideoDecoder
{
public:
    CVideoDecoder() = default;
    virtual ~CVideoDecoder() = default;
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;

    // pIn is the payload without its frame head. 1 on success, 0 on failure.
    virtual int Decompress(VIDEO_CODE_FRAME& frame) = 0;
    virtual void StopDecompress() = 0;
    virtual int StartDecompress(const BITMAPINFOHEADER* output) = 0;
    virtual int GetCodecId() { return m_codecId; }
    virtual void SetCodecId(int id) { m_codecId = id; }

protected:
    int m_codecId = 255;
    BITMAPINFOHEADER m_biOut;
};

int GetVideoCodecCount();
// The name's length, copied with its terminator; 0 for a row outside the
// table or a buffer not larger than the name.
unsigned GetVideoCodecName(int row, char* buffer, unsigned size);
int GetVideoCodecId(int row, unsigned* id);

// Created started; null for an unknown id or a start that failed.
CVideoEncoder* CreateVideoEncoder(int codecId, const BITMAPINFOHEADER* input, const VIDEO_ENCODE_PARAM* param);
CVideoDecoder* CreateVideoDecoder(int codecId, const BITMAPINFOHEADER* output);
int EncodeVideoFrame(CVideoEncoder* encoder, VIDEO_CODE_FRAME* frame);
int DecodeVideoFrame(CVideoDecoder* decoder, VIDEO_CODE_FRAME* frame);
void DestroyVideoEncoder(CVideoEncoder*& encoder);
void DestroyVideoDecoder(CVideoDecoder*& decoder);

// Where the codec layer writes its lines; none until the library sets its log.
void SetVideoCodecLog(Logger* log);
Logger* VideoCodecLog();
