#include "TestPatternCamera.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

std::atomic<bool> g_stepMode{false};

constexpr uint32_t kPixelFormats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_BGR24};
constexpr int32_t kSizes[][2] = {{176, 144}, {320, 240}, {352, 288}, {640, 480}, {704, 576}, {1280, 720}};
constexpr uint32_t kRates[] = {15, 25, 30};
constexpr uint64_t kStandards = V4L2_STD_PAL_I | V4L2_STD_NTSC_M | V4L2_STD_SECAM_L;

// Digits of 3 x 5 blocks, one row of three bits per line, top row first.
constexpr uint16_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                 {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};

struct Yuv
{
    int y, u, v;
};

uint8_t Clamp(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

Yuv FromRgb(int r, int g, int b)
{
    return {(66 * r + 129 * g + 25 * b + 128) / 256 + 16, (-38 * r - 74 * g + 112 * b + 128) / 256 + 128,
            (112 * r - 94 * g - 18 * b + 128) / 256 + 128};
}

// One picture's drawing: the bars shifted by the frame number and the number's box.
class Painter
{
public:
    Painter(int width, int height, uint32_t frame, int brightness, int contrast, int saturation)
        : m_width(width), m_brightness(brightness), m_contrast(contrast), m_saturation(saturation)
    {
        m_block = std::max(2, height / 24);
        m_shift = static_cast<int>((static_cast<uint64_t>(frame) * std::max(1, width / 160)) % width);
        m_text = std::to_string(frame);
        m_boxRight = m_block + (static_cast<int>(m_text.size()) * 4 + 1) * m_block;
        m_boxBottom = m_block * 8;
        for (const uint8_t* bar : kBars)
            m_bars.push_back(FromRgb(bar[0], bar[1], bar[2]));
    }

    Yuv Sample(int x, int y) const
    {
        Yuv s;
        if (x >= m_block && x < m_boxRight && y >= m_block && y < m_boxBottom)
            s = InDigit(x - 2 * m_block, y - 2 * m_block) ? Yuv{235, 128, 128} : Yuv{16, 128, 128};
        else
            s = m_bars[static_cast<size_t>((x + m_shift) % m_width * 8 / m_width)];
        s.y = 16 + (s.y - 16) * m_contrast / 100 + m_brightness * 64 / 100;
        s.u = 128 + (s.u - 128) * m_saturation / 100;
        s.v = 128 + (s.v - 128) * m_saturation / 100;
        return s;
    }

private:
    bool InDigit(int x, int y) const
    {
        if (x < 0 || y < 0 || y >= 5 * m_block)
            return false;
        const int cell = x / m_block, digit = cell / 4, column = cell % 4;
        if (digit >= static_cast<int>(m_text.size()) || column == 3)
            return false;
        const uint16_t row = kDigits[m_text[static_cast<size_t>(digit)] - '0'][y / m_block];
        return (row >> (2 - column)) & 1;
    }

    int m_width;
    int m_brightness, m_contrast, m_saturation;
    int m_block;
    int m_shift;
    std::string m_text;
    int m_boxRight, m_boxBottom;
    std::vector<Yuv> m_bars;
};

} // namespace

TestPatternCamera::TestPatternCamera() : m_standard(V4L2_STD_PAL_I)
{
    for (uint32_t pixelFormat : kPixelFormats)
        for (const auto& size : kSizes)
            for (uint32_t rate : kRates)
                m_formats.push_back({pixelFormat, size[0], size[1], 1, rate});
    m_controls = {
        {V4L2_CID_BRIGHTNESS, "Brightness", -100, 100, 1, 0, 0},
        {V4L2_CID_HUE, "Hue", -100, 100, 1, 0, 0},
        {V4L2_CID_CONTRAST, "Contrast", 0, 200, 1, 100, 100},
        {V4L2_CID_SATURATION, "Saturation", 0, 200, 1, 100, 100},
    };
    PictureFormat(m_header);
}

TestPatternCamera::~TestPatternCamera()
{
    Stop();
}

void TestPatternCamera::SetStepMode(bool on)
{
    g_stepMode = on;
}

std::vector<uint64_t> TestPatternCamera::StandardRequests() const
{
    std::lock_guard lock(m_lock);
    return m_standardRequests;
}

bool TestPatternCamera::SelectFormat(size_t index)
{
    if (m_started || index >= m_formats.size())
        return false;
    m_current = static_cast<int>(index);
    return true;
}

bool TestPatternCamera::PictureFormat(BITMAPINFOHEADER& header)
{
    const CaptureFormat& format = m_formats[static_cast<size_t>(m_current)];
    return DeliveredPictureFormat(format.pixelFormat, format.width, format.height, header);
}

bool TestPatternCamera::Start(FrameSink sink)
{
    Stop();
    PictureFormat(m_header);
    m_picture.assign(m_header.biSizeImage, 0);
    m_sink = std::move(sink);
    m_frame = 0;
    m_started = true;
    m_stepping = g_stepMode;
    if (!m_stepping) {
        m_stop.Reset();
        m_thread = std::thread([this] { Run(); });
    }
    return true;
}

void TestPatternCamera::Stop()
{
    if (m_thread.joinable()) {
        m_stop.Set();
        m_thread.join();
    }
    m_started = false;
    m_sink = nullptr;
}

bool TestPatternCamera::Step()
{
    if (!m_started || !m_stepping)
        return false;
    const CaptureFormat& format = m_formats[static_cast<size_t>(m_current)];
    DeliverOne(static_cast<double>(m_frame) / format.FramesPerSecond());
    return true;
}

void TestPatternCamera::Run()
{
    const CaptureFormat& format = m_formats[static_cast<size_t>(m_current)];
    const auto period = std::chrono::microseconds(1'000'000 / format.FramesPerSecond());
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (next > now) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
            if (m_stop.Wait(static_cast<uint32_t>(wait)))
                return;
        } else if (m_stop.IsSet()) {
            return;
        }
        DeliverOne(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        next += period;
        // After a stall the camera goes on from now instead of catching up.
        if (std::chrono::steady_clock::now() - next > 4 * period)
            next = std::chrono::steady_clock::now();
    }
}

void TestPatternCamera::DeliverOne(double sampleTime)
{
    Render(m_frame++, m_picture.data());
    m_sink(sampleTime, m_picture.data(), static_cast<int32_t>(m_picture.size()));
}

void TestPatternCamera::Render(uint32_t frame, uint8_t* picture)
{
    const CaptureFormat& format = m_formats[static_cast<size_t>(m_current)];
    const int width = format.width, height = format.height;
    int brightness, contrast, saturation;
    {
        std::lock_guard lock(m_lock);
        brightness = m_controls[0].value;
        contrast = m_controls[2].value;
        saturation = m_controls[3].value;
    }
    const Painter painter(width, height, frame, brightness, contrast, saturation);
    switch (format.pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
        for (int y = 0; y < height; ++y) {
            uint8_t* row = picture + static_cast<size_t>(y) * width * 2;
            for (int x = 0; x < width; x += 2) {
                const Yuv a = painter.Sample(x, y), b = painter.Sample(x + 1, y);
                row[x * 2] = Clamp(a.y);
                row[x * 2 + 1] = Clamp(a.u);
                row[x * 2 + 2] = Clamp(b.y);
                row[x * 2 + 3] = Clamp(a.v);
            }
        }
        break;
    case V4L2_PIX_FMT_YUV420: {
        uint8_t* u = picture + static_cast<size_t>(width) * height;
        uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Yuv s = painter.Sample(x, y);
                picture[static_cast<size_t>(y) * width + x] = Clamp(s.y);
                if (x % 2 == 0 && y % 2 == 0) {
                    const size_t c = static_cast<size_t>(y / 2) * (width / 2) + x / 2;
                    u[c] = Clamp(s.u);
                    v[c] = Clamp(s.v);
                }
            }
        break;
    }
    default: {
        // RGB24 bitmap: bottom-up, rows padded to 4 bytes, bytes B, G, R.
        const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
        for (int y = 0; y < height; ++y) {
            uint8_t* row = picture + (height - 1 - y) * stride;
            for (int x = 0; x < width; ++x) {
                const Yuv s = painter.Sample(x, y);
                const int c = 298 * (s.y - 16), d = s.u - 128, e = s.v - 128;
                row[x * 3] = Clamp((c + 516 * d + 128) >> 8);
                row[x * 3 + 1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
                row[x * 3 + 2] = Clamp((c + 409 * e + 128) >> 8);
            }
        }
        break;
    }
    }
}

std::vector<DeviceControl> TestPatternCamera::Controls()
{
    std::lock_guard lock(m_lock);
    return m_controls;
}

bool TestPatternCamera::QueryControl(uint32_t id, DeviceControl& control)
{
    std::lock_guard lock(m_lock);
    for (const DeviceControl& c : m_controls)
        if (c.id == id) {
            control = c;
            return true;
        }
    return false;
}

bool TestPatternCamera::SetControl(uint32_t id, int32_t value)
{
    std::lock_guard lock(m_lock);
    for (DeviceControl& c : m_controls)
        if (c.id == id) {
            if (value < c.minimum || value > c.maximum)
                return false;
            c.value = value;
            return true;
        }
    return false;
}

bool TestPatternCamera::SetStandard(uint64_t standard)
{
    std::lock_guard lock(m_lock);
    m_standardRequests.push_back(standard);
    if (standard == 0 || (standard & ~kStandards))
        return false;
    m_standard = standard;
    return true;
}

bool TestPatternCamera::GetStandard(uint64_t& standard)
{
    std::lock_guard lock(m_lock);
    standard = m_standard;
    return true;
}

std::vector<uint32_t> TestPatternCamera::InputConnectors()
{
    return {1, 2, 3};
}

bool TestPatternCamera::RouteInput(int index)
{
    if (index < 0 || index > 2)
        return false;
    m_input = index;
    return true;
}
