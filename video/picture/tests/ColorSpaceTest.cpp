// Colour-space codes, bitmap headers and the processor-dependent services.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <cstdint>
#include <vector>

#include "BitmapInfoHeader.h"
#include "ColorSpace.h"
#include "CpuFeatures.h"
#include "Logger.h"

namespace {

BITMAPINFOHEADER Header(int width, int height, uint32_t compression, int bits)
{
    BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biCompression = compression;
    h.biBitCount = static_cast<uint16_t>(bits);
    return h;
}

TEST(ColorSpaceTest, HeaderToCode)
{
    struct Case
    {
        BITMAPINFOHEADER header;
        uint32_t code;
        int stride;
    };
    const Case cases[] = {
        {Header(350, 10, BI_RGB, 24), csp::kRGB24 | csp::kVerticalFlip, 1052},
        {Header(350, -10, BI_RGB, 24), csp::kRGB24, 1052}, // top-down bitmap
        {Header(350, 10, BI_RGB, 32), csp::kRGB32 | csp::kVerticalFlip, 1400},
        {Header(351, 10, BI_RGB, 16), csp::kRGB15 | csp::kVerticalFlip, 704},
        {Header(351, 10, BI_BITFIELDS, 16), csp::kRGB16 | csp::kVerticalFlip, 704},
        {Header(351, 10, BI_RGB, 15), csp::kRGB15 | csp::kVerticalFlip, 704},
        {Header(350, 10, MakeFourcc('R', 'G', 'B', '5'), 16), csp::kRGB15 | csp::kVerticalFlip, 700},
        {Header(350, 10, MakeFourcc('R', 'G', 'B', '6'), 16), csp::kRGB16 | csp::kVerticalFlip, 700},
        {Header(350, 10, MakeFourcc('Y', 'U', 'Y', '2'), 16), csp::kYUY2, 700},
        {Header(350, 10, MakeFourcc('Y', 'U', 'Y', 'V'), 16), csp::kYUY2, 700},
        {Header(350, 10, MakeFourcc('V', '4', '2', '2'), 16), csp::kYUY2, 700},
        {Header(350, 10, MakeFourcc('U', 'Y', 'V', 'Y'), 16), csp::kUYVY, 700},
        {Header(350, 10, MakeFourcc('Y', 'V', 'Y', 'U'), 16), csp::kYVYU, 700},
        {Header(320, 240, MakeFourcc('Y', 'V', '1', '2'), 12), csp::kYV12 | csp::kConsecutive, 320},
        {Header(320, 240, MakeFourcc('I', '4', '2', '0'), 12), csp::kYV12 | csp::kConsecutive | csp::kSwapped,
         320},
        {Header(320, 240, MakeFourcc('I', 'Y', 'U', 'V'), 12), csp::kYV12 | csp::kConsecutive | csp::kSwapped,
         320},
        {Header(320, 240, BI_RGB, 8), 0, 0},
        {Header(320, 240, MakeFourcc('M', 'P', '4', 'V'), 12), 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t code = 1;
        int strides[4] = {9, 9, 9, 9};
        const int result = FormatToColorSpace(c.header, code, strides);
        SCOPED_TRACE(testing::Message()
                     << "compression " << c.header.biCompression << " bits " << c.header.biBitCount);
        EXPECT_EQ(result, c.code ? 1 : 0);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(strides[0], c.stride);
        EXPECT_EQ(strides[1] | strides[2] | strides[3], 0);
    }
}

TEST(ColorSpaceTest, HeaderRecordIsFortyLittleEndianBytes)
{
    BITMAPINFOHEADER h = Header(352, -288, MakeFourcc('Y', 'U', 'Y', '2'), 16);
    h.biSizeImage = 0x01020304;
    h.biClrUsed = 0xA0B0C0D0;
    std::array<uint8_t, 40> bytes{};
    ASSERT_TRUE(h.Write(bytes));
    const std::array<uint8_t, 40> expected = {
        40, 0, 0, 0, 0x60, 0x01, 0, 0, 0xE0, 0xFE, 0xFF, 0xFF, 1,    0,    16,   0,    'Y', 'U', 'Y', '2',
        4,  3, 2, 1, 0,    0,    0, 0, 0,    0,    0,    0,    0xD0, 0xC0, 0xB0, 0xA0, 0,   0,   0,   0};
    EXPECT_EQ(bytes, expected);
    BITMAPINFOHEADER back;
    ASSERT_TRUE(BITMAPINFOHEADER::Read(bytes, back));
    EXPECT_EQ(back.biWidth, 352);
    EXPECT_EQ(back.biHeight, -288);
    EXPECT_EQ(back.biCompression, MakeFourcc('Y', 'U', 'Y', '2'));
    EXPECT_EQ(back.biClrUsed, 0xA0B0C0D0u);
    EXPECT_FALSE(BITMAPINFOHEADER::Read(std::span(bytes).first(39), back));
    std::array<uint8_t, 39> shortBuffer{};
    EXPECT_FALSE(h.Write(shortBuffer));
}

TEST(ColorSpaceTest, InfoRows)
{
    EXPECT_EQ(GetColorSpaceInfo(0), nullptr);
    EXPECT_EQ(GetColorSpaceInfo(0x100000), nullptr); // beyond the table
    EXPECT_EQ(GetColorSpaceInfo(csp::kYV12 | csp::kYUY2), nullptr);
    const ColorSpaceInfo* iyuv = GetColorSpaceInfo(csp::kYV12 | csp::kSwapped);
    ASSERT_NE(iyuv, nullptr);
    EXPECT_EQ(iyuv->fourcc, MakeFourcc('I', 'Y', 'U', 'V'));
    EXPECT_EQ(GetColorSpaceInfo(csp::kYV12 | csp::kSwapped | csp::kConsecutive)->fourcc,
              MakeFourcc('Y', 'V', '1', '2'));
    EXPECT_EQ(GetColorSpaceInfo(csp::kRGB24 | csp::kVerticalFlip)->bytesPerPixel, 3);
    EXPECT_EQ(GetColorSpaceInfo(csp::k410P)->shiftY[2], 2);
}

TEST(ColorSpaceTest, Match)
{
    struct Case
    {
        uint32_t code, mask, expected;
    };
    const Case cases[] = {
        {csp::kYUY2, csp::kPlanarYuvMask, csp::kYV12},
        {csp::kYV12, csp::kPlanarYuvMask, csp::kYV12},
        {csp::kCljr, csp::k422P, 0},
        {csp::kRGB24 | csp::kVerticalFlip, csp::kPlanarYuvMask, csp::kYV12 | csp::kVerticalFlip},
        {csp::kRGB24, csp::kRGB32 | csp::kBGR24, csp::kBGR24},
        {csp::kRGB16, csp::kRGB32 | csp::kRGB15, csp::kRGB15},
        {csp::kPal8, csp::kBGR32 | csp::kBGR24, csp::kBGR32},
        {csp::kUYVY, csp::kYVYU | csp::kYUY2, csp::kYUY2},
        {0, csp::kPlanarYuvMask, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorSpaceMatch(c.code, c.mask), c.expected) << std::hex << c.code << " " << c.mask;
}

TEST(ColorSpaceTest, FeatureWordAndCapabilities)
{
    struct Case
    {
        cpu::CpuFlags flags;
        uint32_t word;
    };
    cpu::CpuFlags sseOnly;
    sseOnly.mmx = sseOnly.sse = true; // an Intel processor: no AMD extended flags
    cpu::CpuFlags amd;
    amd.mmx = amd.amd = amd.amdMmxExt = amd.amd3dNow = amd.amd3dNowExt = amd.tsc = true;
    cpu::CpuFlags notAmd = amd;
    notAmd.amd = false;
    cpu::CpuFlags modern;
    modern.mmx = modern.sse = modern.sse2 = modern.tsc = true;
    const Case cases[] = {
        {{}, 0}, {sseOnly, 0x07}, {amd, 0x73}, {notAmd, 0x41}, {modern, 0x4F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cpu::FeatureWord(c.flags), c.word);
    EXPECT_EQ(cpu::Capabilities(0x73), 0xE0000000u);
    EXPECT_EQ(cpu::Capabilities(0x07), 0xA0000000u);
    EXPECT_EQ(cpu::Capabilities(0), 0u);
    // Every x86-64 processor has MMX, SSE and SSE2.
    EXPECT_EQ(cpu::Features() & 0x0F, 0x0Fu);

    struct Sink : LogSink
    {
        std::string text;
        void Write(const char* t, size_t n) override { text.append(t, n); }
    } sink;
    Logger::SetDebuggerSink(&sink);
    {
        Logger log(Logger::kDebugger, 1);
        cpu::LogFeatures(&log);
    }
    Logger::SetDebuggerSink(nullptr);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "CPU features 0x%02x", cpu::Features());
    EXPECT_NE(sink.text.find(expected), std::string::npos) << sink.text;
}

TEST(ColorSpaceTest, AllocationCopyAndFill)
{
    void* block = cpu::AlignedAlloc(100, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 256, 0u);
    cpu::AlignedFree(block);
    auto* zeros = static_cast<uint8_t*>(cpu::AlignedCalloc(7, 9, 16));
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zeros) % 16, 0u);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(zeros[i], 0);
    cpu::AlignedFree(zeros);
    EXPECT_EQ(cpu::AlignedCalloc(SIZE_MAX / 2, 3, 0), nullptr);

    std::vector<uint8_t> source(200), target(200, 0xEE);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(cpu::FastCopy(target.data() + 3, source.data(), 64), 64u);
    EXPECT_EQ(target[2], 0xEE);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 64, target.begin() + 3));
    EXPECT_EQ(target[67], 0xEE);

    std::vector<uint8_t> fill(8, 0xEE);
    cpu::Fill(fill.data(), 0x04030201, 7);
    EXPECT_EQ(fill, (std::vector<uint8_t>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
    cpu::Fill(fill.data(), 0, 3);
    EXPECT_EQ(fill[0], 1);
}

} // namespace
