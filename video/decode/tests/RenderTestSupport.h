#pragma once
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ColorConverter.h"
#include "CaptureSink.h"
#include "Logger.h"
#include "VideoCodec.h"
#include "VideoFrameHead.h"

inline const uint32_t kI420 = MakeFourcc('I', '4', '2', '0');

inline BITMAPINFOHEADER I420Format(int width, int height)
{
    BITMAPINFOHEADER f;
    f.biWidth = width;
    f.biHeight = -height;
    f.biBitCount = 12;
    f.biCompression = kI420;
    f.biSizeImage = static_cast<uint32_t>(width * height * 3 / 2);
    return f;
}

// A moving I420 picture: gradients, a dark block that walks and a white bar at
// the top, so that a picture upside down or stale would not pass.
inline std::vector<uint8_t> PatternI420(int width, int height, int frame)
{
    std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3 / 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t v = static_cast<uint8_t>(16 + (x + 2 * y + 3 * frame) % 200);
            if (y < height / 8)
                v = 235;
            const int bx = (frame * 4) % (width / 2);
            if (x >= bx && x < bx + width / 4 && y >= height / 3 && y < height / 3 + height / 4)
                v = 40;
            p[static_cast<size_t>(y) * width + x] = v;
        }
    uint8_t* u = p.data() + static_cast<size_t>(width) * height;
    uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            u[static_cast<size_t>(y) * (width / 2) + x] = static_cast<uint8_t>(64 + (x * 2) % 128);
            v[static_cast<size_t>(y) * (width / 2) + x] = static_cast<uint8_t>(64 + (y * 3 + frame) % 128);
        }
    return p;
}

// The pattern as the memory host keeps a 32-bit picture: top-down BGRA.
inline std::vector<uint8_t> PatternTopDownRgb32(int width, int height, int frame)
{
    BITMAPINFOHEADER rgb;
    rgb.biWidth = width;
    rgb.biHeight = -height;
    rgb.biBitCount = 32;
    rgb.biSizeImage = static_cast<uint32_t>(width * height * 4);
    ColorConverter converter;
    std::vector<uint8_t> out(rgb.biSizeImage);
    const std::vector<uint8_t> in = PatternI420(width, height, frame);
    if (!converter.Setup(I420Format(width, height), rgb) ||
        !converter.Convert(in.data(), in.size(), out.data(), out.size()))
        out.clear();
    return out;
}

// PSNR over the colour bytes of two BGRA pictures (the fourth byte is left out).
inline double PsnrRgb32(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    const double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Framed MPEG-4 frames of the moving pattern, head and payload, as a sender
// hands them out; the first is a key frame.
class Mpeg4FrameSource
{
public:
    Mpeg4FrameSource(int width, int height) : m_width(width), m_height(height)
    {
        const BITMAPINFOHEADER format = I420Format(width, height);
        VIDEO_ENCODE_PARAM param;
        param.nFrameRate = 25;
        param.nKeyFrameInterval = 25;
        param.nQualityLevel = 80;
        param.nBitRate = 3000000;
        m_encoder = CreateVideoEncoder(1, &format, &param);
        m_head.StartEncoder(1, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }
    ~Mpeg4FrameSource() { DestroyVideoEncoder(m_encoder); }
    Mpeg4FrameSource(const Mpeg4FrameSource&) = delete;
    Mpeg4FrameSource& operator=(const Mpeg4FrameSource&) = delete;

    bool Ok() const { return m_encoder != nullptr; }
    int Count() const { return m_count; }

    std::vector<uint8_t> Next()
    {
        const std::vector<uint8_t> picture = PatternI420(m_width, m_height, m_count++);
        std::vector<uint8_t> out(VIDEO_FRAME_HEAD::kSize + (1 << 20));
        VIDEO_CODE_FRAME code;
        code.pIn = picture.data();
        code.unInLen = static_cast<uint32_t>(picture.size());
        code.pOut = out.data() + VIDEO_FRAME_HEAD::kSize;
        code.unOutCapacity = static_cast<uint32_t>(out.size() - VIDEO_FRAME_HEAD::kSize);
        if (EncodeVideoFrame(m_encoder, &code) != 1)
            return {};
        m_head.Next(code.bKeyFrame != 0).Write(out);
        out.resize(VIDEO_FRAME_HEAD::kSize + code.unOutLen);
        return out;
    }

private:
    int m_width;
    int m_height;
    int m_count = 0;
    CVideoEncoder* m_encoder = nullptr;
    VideoFrameHeadWriter m_head;
};

// Frames handed to a record callback.
struct RecordLog
{
    std::mutex lock;
    std::vector<std::vector<uint8_t>> frames;

    size_t Size()
    {
        std::lock_guard l(lock);
        return frames.size();
    }
    std::vector<std::vector<uint8_t>> Copy()
    {
        std::lock_guard l(lock);
        return frames;
    }
    static void Callback(void* user, unsigned char* frame, unsigned long length)
    {
        auto* self = static_cast<RecordLog*>(user);
        std::lock_guard l(self->lock);
        self->frames.emplace_back(frame, frame + length);
    }
};
