// The filter chain's decisions, settings and its run over whole pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ImgFilterChain.h"

namespace {

BITMAPINFOHEADER Format(int w, int h, uint32_t compression, int bits)
{
    BITMAPINFOHEADER f;
    f.biWidth = w;
    f.biHeight = h;
    f.biCompression = compression;
    f.biBitCount = static_cast<uint16_t>(bits);
    return f;
}

ImgFilterSetting Defaults()
{
    ImgFilterSetting s;
    GetDefaultFilterSetting(s);
    return s;
}

TEST(ImgFilterChainTest, DefaultSetting)
{
    const ImgFilterSetting s = Defaults();
    const std::vector<int> fields = {s.hue,
                                     s.saturation,
                                     s.denoiseLuma,
                                     s.denoiseChroma,
                                     s.denoiseTemporal,
                                     s.sharpen,
                                     s.lumaGain,
                                     s.lumaOffset,
                                     s.gamma,
                                     s.deblockStrength,
                                     s.deblockQuality,
                                     s.denoiseEnable,
                                     s.sharpenEnable,
                                     s.deblockEnable,
                                     s.neutralHue,
                                     s.neutralSaturation,
                                     s.neutralLumaGain,
                                     s.neutralLumaOffset,
                                     s.neutralGamma};
    EXPECT_EQ(fields,
              (std::vector<int>{0, 64, 150, 300, 600, 40, 128, 0, 100, 256, 6, 1, 1, 1, 0, 64, 128, 0, 100}));
}

TEST(ImgFilterChainTest, DecisionsByWindowWidth)
{
    struct Case
    {
        int width;
        bool deblock, any;
    };
    const Case cases[] = {{199, false, false}, {200, false, true}, {400, false, true},
                          {600, false, true},  {601, true, true},  {640, true, true}};
    ImgFilterChain chain;
    chain.SetSetting(Defaults());
    for (const Case& c : cases) {
        chain.SetWidth(c.width);
        EXPECT_EQ(chain.DeblockOn(), c.deblock) << c.width;
        EXPECT_EQ(chain.AnyOn(), c.any) << c.width;
        EXPECT_FALSE(chain.HueOn());
        EXPECT_FALSE(chain.LumaOn());
    }
}

TEST(ImgFilterChainTest, SettingsSwitchFilters)
{
    ImgFilterChain chain;
    chain.SetWidth(640);
    ImgFilterSetting s = Defaults();
    s.hue = 10;
    chain.SetSetting(s);
    EXPECT_TRUE(chain.HueOn());
    s = Defaults();
    s.gamma = 120;
    chain.SetSetting(s);
    EXPECT_TRUE(chain.LumaOn());
    EXPECT_FALSE(chain.HueOn());

    // Neutral values come from the chain, not the record.
    s = Defaults();
    s.neutralHue = 10;
    s.neutralGamma = 50;
    s.neutralSaturation = 1;
    chain.SetSetting(s);
    EXPECT_FALSE(chain.HueOn());
    EXPECT_FALSE(chain.LumaOn());
    EXPECT_EQ(chain.Params().neutralGamma, 100);

    // Nothing enabled and everything neutral: nothing runs at any width.
    s = Defaults();
    s.denoiseEnable = s.sharpenEnable = s.deblockEnable = 0;
    chain.SetSetting(s);
    for (const int width : {0, 199, 640, 4000}) {
        chain.SetWidth(width);
        EXPECT_FALSE(chain.AnyOn()) << width;
    }
}

// A YUY2 picture with a little texture.
std::vector<uint8_t> Yuy2Picture(int w, int h)
{
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            picture[(y * w + x) * 2] = static_cast<uint8_t>(60 + (x * 7 + y * 3) % 90);
            picture[(y * w + x) * 2 + 1] = static_cast<uint8_t>(x % 2 ? 140 : 110);
        }
    return picture;
}

TEST(ImgFilterChainTest, ProcessesInPlaceAndConvertsBack)
{
    const int w = 64, h = 32;
    ImgFilterChain chain;
    chain.SetFormat(Format(w, h, MakeFourcc('Y', 'U', 'Y', '2'), 16), 0);
    ImgFilterSetting s = Defaults();
    s.denoiseEnable = s.sharpenEnable = s.deblockEnable = 0;
    s.lumaGain = 256; // doubles luma
    chain.SetSetting(s);
    chain.SetWidth(640);
    std::vector<uint8_t> picture = Yuy2Picture(w, h);
    const std::vector<uint8_t> original = picture;
    chain.Process(picture.data(), picture.size() - 1); // too short: left alone
    EXPECT_EQ(picture, original);
    chain.Process(picture.data(), picture.size());
    for (size_t i = 0; i < picture.size(); i += 2) {
        ASSERT_NEAR(picture[i], std::min(2 * original[i], 255), 1) << i;
        ASSERT_NEAR(picture[i + 1], original[i + 1], 1) << i;
    }

    // Defaults on a wide window: deblocking, sharpening and denoise all run.
    s = Defaults();
    chain.SetSetting(s);
    picture = original;
    chain.Process(picture.data(), picture.size());
    EXPECT_NE(picture, original);

    // Below 200 pixels nothing runs and the picture stays exactly as it was.
    chain.SetWidth(199);
    picture = original;
    chain.Process(picture.data(), picture.size());
    EXPECT_EQ(picture, original);
}

TEST(ImgFilterChainTest, UnknownFormatTurnsTheChainOff)
{
    ImgFilterChain chain;
    chain.SetSetting(Defaults());
    chain.SetWidth(640);
    chain.SetFormat(Format(64, 32, MakeFourcc('Y', 'U', 'Y', '2'), 16), 0);
    // A format the mapping does not know, for a buffer of another size.
    chain.SetFormat(Format(16, 16, MakeFourcc('M', 'J', 'P', 'G'), 24), 0);
    std::vector<uint8_t> picture(16 * 16 * 3, 77);
    chain.Process(picture.data(), picture.size());
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t b) { return b == 77; }));
}

// Settings from another participant: every value that indexes a table or
// divides is clamped. Run under AddressSanitizer and UBSan.
TEST(ImgFilterChainTest, HostileSettingsAreClamped)
{
    struct Case
    {
        int hue, saturation, gamma, strength, gain;
    };
    const Case cases[] = {
        {500, 64, 100, 150, 128},
        {-500, 64, 100, 150, 128},
        {0, 64, 0, 150, 128},
        {0, 64, -5, 150, 128},
        {0, 64, 100, 0, 128},
        {0, 64, 100, 25500, 128},
        {0, 64, 100, 100000, 128},
        {0, 64, 100, -100000, 128},
        {0, INT32_MAX, 100, 150, 128},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {0, 64, 100, INT32_MAX, INT32_MAX},
    };
    const int w = 640, h = 32;
    for (const uint32_t compression : {MakeFourcc('Y', 'U', 'Y', '2'), BI_RGB}) {
        ImgFilterChain chain;
        const int bits = compression == BI_RGB ? 24 : 16;
        chain.SetFormat(Format(w, h, compression, bits), 1);
        chain.SetWidth(640);
        std::vector<uint8_t> picture(static_cast<size_t>(w) * h * bits / 8);
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<uint8_t>(i * 37);
        for (const Case& c : cases) {
            ImgFilterSetting s = Defaults();
            s.hue = c.hue;
            s.saturation = c.saturation;
            s.gamma = c.gamma;
            s.denoiseLuma = s.denoiseChroma = s.denoiseTemporal = s.sharpen = c.strength;
            s.lumaGain = c.gain;
            s.deblockQuality = c.strength;
            chain.SetSetting(s);
            chain.Process(picture.data(), picture.size());
        }
    }
}

TEST(ImgFilterChainTest, PlainFunctionsIgnoreANullChain)
{
    ImgFilterChain* chain = nullptr;
    FilterChainSetFormat(chain, nullptr, 0);
    FilterChainSetWidth(chain, 640);
    FilterChainSetSetting(chain, Defaults());
    FilterChainProcess(chain, nullptr, 0);
    DestroyFilterChain(chain);
    chain = CreateFilterChain();
    const BITMAPINFOHEADER format = Format(32, 16, BI_RGB, 32);
    FilterChainSetFormat(chain, &format, 0);
    DestroyFilterChain(chain);
    EXPECT_EQ(chain, nullptr);
}

} // namespace
