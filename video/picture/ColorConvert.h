#pragma once
#include <cstdint>
#include <memory>

#include "CpuFeatures.h"
#include "SameSizeConverter.h"

// Converts pictures of one size between colour spaces. The method for a pair
// of codes is chosen on the first conversion of that pair and kept until the
// pair changes.
class ColorConvert
{
public:
    enum class Method
    {
        kNone,
        kYv12ToYuy2,     // kernel
        kYuy2ToYv12,     // kernel
        kXvidOutput,     // xvidcore from planar 4:2:0
        kRgbToYuy2,      // built-in BT.601
        kPackedYuvToRgb, // built-in BT.601
        kPalette,
        kCljr,
        kScaler,  // libswscale
        kTwoStep, // through an intermediate picture
    };

    // The height is rounded down to even.
    ColorConvert(int width, int height);
    ~ColorConvert();
    ColorConvert(const ColorConvert&) = delete;
    ColorConvert& operator=(const ColorConvert&) = delete;

    // Planes are Y, U (Cb), V (Cr) for planar codes once the code's flags are
    // applied; a "pal8" input takes its palette (256 entries B, G, R, X) as
    // plane 1. Returns the rows converted, 0 when nothing was.
    int Convert(uint32_t inputCode, const uint8_t* const inputPlanes[4], const int inputStrides[4],
                uint32_t outputCode, uint8_t* const outputPlanes[4], const int outputStrides[4]);

    int Height() const { return m_height; }
    Method CurrentMethod() const { return m_method; }
    // How many times a method was chosen since construction.
    int Choices() const { return m_choices; }

private:
    struct Planes
    {
        uint8_t* plane[4];
        int stride[4];
    };

    static Method DirectMethod(uint32_t input, uint32_t output, int width);
    void Choose(uint32_t input, uint32_t output);
    void FreeWork();
    bool RunXvid(const Planes& in, uint32_t output, const Planes& out, bool interlaced);
    bool RunPalette(const Planes& in, uint32_t output, const Planes& out);
    int RunTwoStep(uint32_t input, const Planes& in, uint32_t output, const Planes& out);

    const int m_width;
    const int m_height;
    uint32_t m_lastInput = 0;
    uint32_t m_lastOutput = 0;
    bool m_chosen = false;
    Method m_method = Method::kNone;
    int m_choices = 0;
    SameSizeConverter m_scaler;
    AlignedBuffer m_xvidInput;
    // Two steps: the intermediate colour space, its planes and the two steps' engines.
    uint32_t m_intermediate = 0;
    AlignedBuffer m_intermediateBuffer;
    Planes m_intermediatePlanes{};
    std::unique_ptr<ColorConvert> m_first;
    std::unique_ptr<ColorConvert> m_second;
};
