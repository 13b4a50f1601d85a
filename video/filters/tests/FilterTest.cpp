// The five image filters, against hand-derived values and, where a public
// filter computes the same thing, against FFmpeg's command-line tool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "DeblockFilter.h"
#include "Denoise3dFilter.h"
#include "HueSaturationFilter.h"
#include "LumaGammaFilter.h"
#include "SharpenFilter.h"
#include "TempDir.h"

namespace {

// A writable planar 4:2:0 picture.
struct Yv12
{
    Picture picture;
    AlignedBuffer buffer;
    Yv12(int w, int h)
    {
        picture.rect = {0, 0, w, h};
        picture.visible = picture.rect;
        EXPECT_TRUE(PictureAllocate(picture, csp::kYV12, false, buffer));
    }
    uint8_t& At(int plane, int x, int y) { return picture.planes[plane][y * picture.strides[plane] + x]; }
    void Fill(int plane, uint8_t value)
    {
        const int w = picture.rect.width >> (plane ? 1 : 0), h = picture.rect.height >> (plane ? 1 : 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                At(plane, x, y) = value;
    }
    std::vector<uint8_t> Plane(int plane)
    {
        const int w = picture.rect.width >> (plane ? 1 : 0), h = picture.rect.height >> (plane ? 1 : 0);
        std::vector<uint8_t> v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v.push_back(At(plane, x, y));
        return v;
    }
};

// FFmpeg's command-line tool on raw files in a folder of the test's own.
class Ffmpeg
{
public:
    static bool Found() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }
    std::vector<uint8_t> Run(const std::vector<uint8_t>& input, const std::string& inputFormat,
                             const std::string& filter)
    {
        const std::string in = m_dir / "in.raw", out = m_dir / "out.raw";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), input.size());
        const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo " + inputFormat + " -i " + in +
                                    " -vf \"" + filter + "\" -f rawvideo " + out;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream file(out, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    TempDir m_dir;
};

#define REQUIRE_FFMPEG()                                                                                     \
    ASSERT_TRUE(Ffmpeg::Found()) << "ffmpeg is not on PATH; scripts/install-deps.sh installs it"

TEST(FilterTest, HueAndSaturation)
{
    HueSaturationFilter filter;
    EXPECT_EQ(filter.Sine(180), 0);
    EXPECT_EQ(filter.Cosine(180), -127);
    EXPECT_EQ(filter.Sine(90), 127);
    EXPECT_EQ(filter.Cosine(0), 128);
    EXPECT_EQ(filter.Sine(-30), -63);

    FilterParams params;
    Yv12 neutral(16, 16);
    EXPECT_EQ(filter.Process(neutral.picture, &params), 0);

    // Saturation 128 doubles each difference from 128 and clips.
    Yv12 picture(16, 16);
    picture.Fill(0, 77);
    const uint8_t in[] = {100, 150, 20, 250, 128, 0, 255, 129};
    for (int x = 0; x < 8; ++x)
        picture.At(1, x, 0) = picture.At(2, x, 0) = in[x];
    params.saturation = 128;
    ASSERT_EQ(filter.Process(picture.picture, &params), 1);
    const uint8_t expected[] = {72, 172, 0, 255, 128, 0, 255, 130};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(picture.At(1, x, 0), expected[x]) << x;
        EXPECT_EQ(picture.At(2, x, 0), expected[x]) << x;
    }
    EXPECT_EQ(picture.At(0, 5, 5), 77); // luma untouched

    // Hue beyond 180 is taken as 180: both chroma differences turn over.
    for (const int hue : {180, 500}) {
        Yv12 turned(16, 16);
        turned.Fill(1, 100);
        turned.Fill(2, 160);
        params.hue = hue;
        params.saturation = 64;
        ASSERT_EQ(filter.Process(turned.picture, &params), 1);
        EXPECT_EQ(turned.At(1, 3, 3), 128 + 27);
        EXPECT_EQ(turned.At(2, 3, 3), 128 - 32);
    }
}

TEST(FilterTest, GammaCurveMatchesFfmpegLut)
{
    REQUIRE_FFMPEG();
    std::vector<uint8_t> gray(256);
    for (int v = 0; v < 256; ++v)
        gray[v] = static_cast<uint8_t>(v);
    Ffmpeg ffmpeg;
    for (const int gamma : {50, 80, 120, 250}) {
        const std::vector<uint8_t> lut =
            ffmpeg.Run(gray, "-pix_fmt gray -s 16x16",
                       "lut=c0='trunc(255*pow(val/255\\,100/" + std::to_string(gamma) + "))'");
        ASSERT_EQ(lut.size(), 256u);
        // The filter itself, on a picture that holds every value.
        Yv12 picture(16, 16);
        for (int v = 0; v < 256; ++v)
            picture.At(0, v % 16, v / 16) = static_cast<uint8_t>(v);
        LumaGammaFilter filter;
        FilterParams params;
        params.gamma = gamma;
        ASSERT_EQ(filter.Process(picture.picture, &params), 1);
        EXPECT_EQ(picture.Plane(0), lut) << "gamma " << gamma;
    }
    EXPECT_EQ(LumaGammaFilter::Curve(128, 50), 64);
}

TEST(FilterTest, LumaGainOffsetAndClamps)
{
    struct Case
    {
        int gain, offset, gamma;
        uint8_t in, out;
    };
    const Case cases[] = {
        {256, 0, 100, 100, 200},        {256, 0, 100, 200, 255},
        {64, 10, 100, 100, 60},         {300, 0, 100, 100, 200}, // gain clamped to 256, no 16-bit wrap
        {-5, 0, 100, 100, 0},           {128, -300, 100, 200, 0},
        {128, 2000000000, 100, 1, 255}, {128, 0, 0, 128, 0}, // gamma below 1 is 1: v^100
        {128, 0, -5, 255, 255},
    };
    for (const Case& c : cases) {
        Yv12 picture(16, 16);
        picture.Fill(0, c.in);
        LumaGammaFilter filter;
        FilterParams params;
        params.lumaGain = c.gain;
        params.lumaOffset = c.offset;
        params.gamma = c.gamma;
        ASSERT_EQ(filter.Process(picture.picture, &params), 1);
        EXPECT_EQ(picture.At(0, 9, 9), c.out) << c.gain << " " << c.offset << " " << c.gamma;
    }
}

TEST(FilterTest, SharpenFollowsChangesByStrength)
{
    EXPECT_EQ(SharpenFilter::Factor(1), 65536);
    EXPECT_EQ(SharpenFilter::Factor(2), 32768);
    EXPECT_EQ(SharpenFilter::Factor(40), 1638);

    FilterParams params; // strength 40
    SharpenFilter filter;
    Yv12 picture(19, 16); // two groups of eight and three columns copied as they are
    auto run = [&](std::vector<int> row) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 19; ++x)
                picture.At(0, x, y) = static_cast<uint8_t>(row[x % row.size()]);
        EXPECT_EQ(filter.Process(picture.picture, &params), 1);
        std::vector<int> out;
        for (int x = 0; x < 19; ++x)
            out.push_back(picture.At(0, x, 7));
        return out;
    };
    // From black, a group that changed by 800 takes the picture at once.
    EXPECT_EQ(run({100}), std::vector<int>(19, 100));
    // A total change of 41 takes the new picture at once.
    std::vector<int> row41 = {105, 105, 105, 105, 105, 105, 105, 106};
    const std::vector<int> out41 = run(row41);
    EXPECT_EQ(std::vector<int>(out41.begin(), out41.begin() + 8), row41);
    // A total of 40: each pixel moves by 5 x 65520 / 65536, truncated.
    const std::vector<int> out40 = run({100, 100, 100, 100, 100, 100, 100, 101});
    EXPECT_EQ(out40[0], 101);
    EXPECT_EQ(out40[7], 102);
    // A static picture converges to the input.
    std::vector<int> last;
    for (int i = 0; i < 40; ++i)
        last = run({100, 100, 100, 100, 100, 100, 100, 101});
    EXPECT_EQ(last[0], 100);
    EXPECT_EQ(last[7], 101);

    // Strength 1: any change is taken at once; a negative strength is off.
    params.sharpen = 1;
    EXPECT_EQ(run({90})[3], 90);
    params.sharpen = -3;
    EXPECT_EQ(filter.Process(picture.picture, &params), 0);
    params.sharpen = 0;
    EXPECT_EQ(filter.Process(picture.picture, &params), 0);
}

TEST(FilterTest, DenoiseTables)
{
    // Hand-derived: round(((1 - |i| / 255) ^ (ln 0.25 / ln(1 - D / 255))) x i).
    struct Case
    {
        Denoise3dFilter::Table table;
        std::vector<std::pair<int, int>> entries;
    };
    const Case cases[] = {
        {Denoise3dFilter::kLumaSpatial, {{1, 0}, {3, 0}, {10, 0}, {-5, 0}}},                        // 1.5
        {Denoise3dFilter::kChromaSpatial, {{1, 1}, {3, 1}, {5, 0}, {-1, -1}}},                      // 3.0
        {Denoise3dFilter::kLumaTemporal, {{2, 1}, {3, 2}, {5, 2}, {8, 1}, {16, 0}, {-10, -1}}},     // 6.0
        {Denoise3dFilter::kChromaTemporal, {{2, 2}, {5, 3}, {10, 3}, {20, 2}, {100, 0}, {-5, -3}}}, // 12.0
    };
    Denoise3dFilter filter;
    FilterParams params; // 150, 300, 600
    Yv12 picture(16, 16);
    ASSERT_EQ(filter.Process(picture.picture, &params), 1);
    for (const Case& c : cases)
        for (const auto& [i, value] : c.entries)
            EXPECT_EQ(filter.Coefficients(c.table)[256 + i], value) << c.table << " " << i;

    // Strengths that would give infinities or NaN: zeros, or kept below 255.
    int table[512];
    for (const double d : {0.0, -3.0, 255.0, 1000.0, 1e9}) {
        Denoise3dFilter::BuildTable(d, table);
        for (int i = -256; i < 256; ++i)
            ASSERT_LE(std::abs(table[256 + i]), std::abs(i)) << d << " " << i;
        if (d <= 0)
            EXPECT_EQ(table[256 + 100], 0);
        else
            EXPECT_GT(table[256 + 100], 0);
    }
}

// A still scene with fresh noise in every picture.
std::vector<uint8_t> CleanPlane(int w, int h, int plane)
{
    std::vector<uint8_t> v(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[y * w + x] = static_cast<uint8_t>(plane ? 110 + x / 4 : 40 + 2 * x + y);
    return v;
}

TEST(FilterTest, DenoiseBringsNoisyPicturesNearerTheCleanOneAndNearHqdn3d)
{
    REQUIRE_FFMPEG();
    const int w = 64, h = 48, frames = 8;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-8, 8);
    std::vector<uint8_t> clean[3], sequence;
    for (int p = 0; p < 3; ++p)
        clean[p] = CleanPlane(p ? w / 2 : w, p ? h / 2 : h, p);
    Denoise3dFilter filter;
    FilterParams params;
    double noisyError = 0, ourError = 0;
    std::vector<uint8_t> ours;
    for (int f = 0; f < frames; ++f) {
        Yv12 picture(w, h);
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    picture.At(p, x, y) =
                        static_cast<uint8_t>(std::clamp(clean[p][y * pw + x] + noise(random), 0, 255));
            const std::vector<uint8_t> plane = picture.Plane(p);
            sequence.insert(sequence.end(), plane.begin(), plane.end());
        }
        const std::vector<uint8_t> noisyLuma = picture.Plane(0);
        ASSERT_EQ(filter.Process(picture.picture, &params), 1);
        if (f == frames - 1) {
            ours = picture.Plane(0);
            for (size_t i = 0; i < ours.size(); ++i) {
                noisyError += std::abs(noisyLuma[i] - clean[0][i]);
                ourError += std::abs(ours[i] - clean[0][i]);
            }
        }
    }
    EXPECT_LT(ourError, noisyError * 0.9);

    Ffmpeg ffmpeg;
    const std::vector<uint8_t> reference = ffmpeg.Run(
        sequence, "-pix_fmt yuv420p -s " + std::to_string(w) + "x" + std::to_string(h), "hqdn3d=1.5:3:6:12");
    ASSERT_EQ(reference.size(), sequence.size());
    // hqdn3d refines the same filter with more precision: the last luma plane
    // agrees within 2 on average and 12 at worst.
    const uint8_t* last = reference.data() + (frames - 1) * (w * h * 3 / 2);
    double total = 0;
    int worst = 0;
    for (int i = 0; i < w * h; ++i) {
        total += std::abs(ours[i] - last[i]);
        worst = std::max(worst, std::abs(ours[i] - last[i]));
    }
    EXPECT_LT(total / (w * h), 2.0) << worst;
    EXPECT_LE(worst, 12);
}

// Pictures made of flat 8 x 8 blocks: columns of blocks step at vertical
// edges, rows of blocks at horizontal edges.
void Blocks(Yv12& picture, bool columns, bool rows)
{
    const int w = picture.picture.rect.width, h = picture.picture.rect.height;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? h / 2 : h); ++y)
            for (int x = 0; x < (p ? w / 2 : w); ++x)
                picture.At(p, x, y) = static_cast<uint8_t>(100 + (columns ? (x / 8 % 2) * 6 : 0) +
                                                           (rows ? (y / 8 % 2) * 6 : 0));
}

TEST(FilterTest, DeblockQualityChoosesDirections)
{
    EXPECT_EQ(DeblockFilter::ModeString(DeblockFilter::Mode(1)), "hb:32:39:y");
    EXPECT_EQ(DeblockFilter::ModeString(DeblockFilter::Mode(3)), "hb:32:39/vb:32:39:y");
    EXPECT_EQ(DeblockFilter::ModeString(DeblockFilter::Mode(6)), "hb:32:39/vb:32:39/dr");
    EXPECT_EQ(DeblockFilter::Mode(9), DeblockFilter::Mode(6));
    EXPECT_EQ(DeblockFilter::Mode(-1), 0);

    auto run = [](int quality, bool columns, bool rows, int w = 64, int h = 64) {
        Yv12 picture(w, h);
        Blocks(picture, columns, rows);
        std::vector<uint8_t> before[3] = {picture.Plane(0), picture.Plane(1), picture.Plane(2)};
        DeblockFilter filter;
        FilterParams params;
        params.deblockQuality = quality;
        const int result = filter.Process(picture.picture, &params);
        std::vector<bool> changed;
        for (int p = 0; p < 3; ++p)
            changed.push_back(picture.Plane(p) != before[p]);
        return std::pair{result, changed};
    };
    // Quality 1: luma across vertical edges only.
    EXPECT_EQ(run(1, true, false), (std::pair{1, std::vector<bool>{true, false, false}}));
    EXPECT_EQ(run(1, false, true), (std::pair{1, std::vector<bool>{false, false, false}}));
    EXPECT_EQ(run(2, false, true), (std::pair{1, std::vector<bool>{true, false, false}}));
    EXPECT_EQ(run(4, true, true), (std::pair{1, std::vector<bool>{true, true, true}}));
    EXPECT_EQ(run(0, true, true).first, 0);
    // Too narrow, too wide for the quantiser table.
    EXPECT_EQ(run(6, true, true, 15, 64), (std::pair{0, std::vector<bool>{false, false, false}}));
    EXPECT_EQ(run(6, true, true, 4112, 16).first, 0);

    // Quality 9 filters exactly as 6.
    Yv12 six(64, 64), nine(64, 64);
    Blocks(six, true, true);
    Blocks(nine, true, true);
    DeblockFilter a, b;
    FilterParams params;
    params.deblockQuality = 6;
    a.Process(six.picture, &params);
    params.deblockQuality = 9;
    b.Process(nine.picture, &params);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(six.Plane(p), nine.Plane(p));
}

} // namespace
