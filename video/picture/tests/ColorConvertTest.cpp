// The conversion engine against libswscale's BT.601 conversion of the same
// picture, and against hand-packed pixels where libswscale has no say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "BitmapInfoHeader.h"
#include "ColorConvert.h"
#include "ColorConverter.h"
#include "ColorSpace.h"

namespace {

// Every format libswscale knows, by its byte order in memory.
const struct
{
    uint32_t code;
    AVPixelFormat format;
} kReferenceFormats[] = {
    {csp::kYV12, AV_PIX_FMT_YUV420P},   {csp::k422P, AV_PIX_FMT_YUV422P},
    {csp::k444P, AV_PIX_FMT_YUV444P},   {csp::k411P, AV_PIX_FMT_YUV411P},
    {csp::k410P, AV_PIX_FMT_YUV410P},   {csp::kYUY2, AV_PIX_FMT_YUYV422},
    {csp::kUYVY, AV_PIX_FMT_UYVY422},   {csp::kYVYU, AV_PIX_FMT_YVYU422},
    {csp::kABGR, AV_PIX_FMT_ABGR},      {csp::kRGBA, AV_PIX_FMT_RGBA},
    {csp::kBGR32, AV_PIX_FMT_RGB0},     {csp::kBGR24, AV_PIX_FMT_RGB24},
    {csp::kBGR15, AV_PIX_FMT_BGR555LE}, {csp::kBGR16, AV_PIX_FMT_BGR565LE},
    {csp::kRGB32, AV_PIX_FMT_BGR0},     {csp::kRGB24, AV_PIX_FMT_BGR24},
    {csp::kRGB15, AV_PIX_FMT_RGB555LE}, {csp::kRGB16, AV_PIX_FMT_RGB565LE},
};

AVPixelFormat ReferenceFormat(uint32_t code)
{
    for (const auto& f : kReferenceFormats)
        if (f.code == csp::Format(code))
            return f.format;
    return AV_PIX_FMT_NONE;
}

// A picture in one colour space. Rows carry spare bytes, as libswscale may
// write past a row's end.
struct Image
{
    uint32_t code;
    int width, height;
    int planes = 1;
    int strides[4] = {};
    int rows[4] = {};
    int rowBytes[4] = {};
    std::vector<uint8_t> data;
    uint8_t* plane[4] = {};

    Image(uint32_t c, int w, int h) : code(c), width(w), height(h)
    {
        const ColorSpaceInfo* info = GetColorSpaceInfo(c);
        planes = info->planes;
        size_t total = 0;
        size_t at[4] = {};
        for (int i = 0; i < planes; ++i) {
            rowBytes[i] = csp::IsPlanarYuv(c) ? (w >> info->shiftX[i]) : w * info->bytesPerPixel;
            strides[i] = (rowBytes[i] + 63) & ~31;
            rows[i] = h >> info->shiftY[i];
            at[i] = total;
            total += static_cast<size_t>(strides[i]) * rows[i];
        }
        data.assign(total + 64, 0xEE);
        for (int i = 0; i < planes; ++i)
            plane[i] = data.data() + at[i];
    }
    const uint8_t* const* In() const { return const_cast<const uint8_t* const*>(plane); }
};

bool Is16Bit(uint32_t code)
{
    const uint32_t f = csp::Format(code);
    return f == csp::kRGB15 || f == csp::kRGB16 || f == csp::kBGR15 || f == csp::kBGR16;
}

void Reference(const Image& in, Image& out);

// libswscale dithers 15- and 16-bit outputs; the reference for them is its
// 24-bit output with each component truncated.
void Reference16(const Image& in, Image& out)
{
    Image bgr(csp::kRGB24, out.width, out.height);
    Reference(in, bgr);
    const uint32_t f = csp::Format(out.code);
    const bool wide = f == csp::kRGB16 || f == csp::kBGR16;
    const bool rgb = f == csp::kRGB15 || f == csp::kRGB16;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const uint8_t* px = bgr.plane[0] + y * bgr.strides[0] + 3 * x;
            const int hi = rgb ? px[2] : px[0];
            const int lo = rgb ? px[0] : px[2];
            const int word = wide ? (hi >> 3) << 11 | (px[1] >> 2) << 5 | lo >> 3
                                  : (hi >> 3) << 10 | (px[1] >> 3) << 5 | lo >> 3;
            out.plane[0][y * out.strides[0] + 2 * x] = static_cast<uint8_t>(word);
            out.plane[0][y * out.strides[0] + 2 * x + 1] = static_cast<uint8_t>(word >> 8);
        }
}

void Reference(const Image& in, Image& out)
{
    if (Is16Bit(out.code))
        return Reference16(in, out);
    SwsContext* sws = sws_getContext(
        in.width, in.height, ReferenceFormat(in.code), out.width, out.height, ReferenceFormat(out.code),
        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    sws_scale(sws, in.In(), in.strides, 0, in.height, out.plane, out.strides);
    sws_freeContext(sws);
}

// A smooth picture: chroma changes by less than one step per pixel, so that
// every way of subsampling it agrees within a step.
Image Smooth(uint32_t code, int w, int h)
{
    Image yuv(csp::k444P, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int at = y * yuv.strides[0] + x;
            yuv.plane[0][at] = static_cast<uint8_t>(40 + x * 120 / w + y * 20 / h);
            yuv.plane[1][at] = static_cast<uint8_t>(100 + x / 8);
            yuv.plane[2][at] = static_cast<uint8_t>(150 - y / 4);
        }
    Image out(code, w, h);
    Reference(yuv, out);
    return out;
}

// The components of one pixel of a packed picture, each in its own depth;
// filler bytes left out.
std::vector<int> Components(const Image& image)
{
    std::vector<int> values;
    const uint32_t f = csp::Format(image.code);
    for (int i = 0; i < image.planes; ++i)
        for (int y = 0; y < image.rows[i]; ++y) {
            const uint8_t* row = image.plane[i] + static_cast<size_t>(image.strides[i]) * y;
            for (int x = 0; x < image.rowBytes[i]; ++x) {
                if (f == csp::kRGB15 || f == csp::kBGR15 || f == csp::kRGB16 || f == csp::kBGR16) {
                    if (x % 2)
                        continue;
                    const int word = row[x] | row[x + 1] << 8;
                    const bool wide = f == csp::kRGB16 || f == csp::kBGR16;
                    values.push_back(word & 0x1F);
                    values.push_back(wide ? (word >> 5) & 0x3F : (word >> 5) & 0x1F);
                    values.push_back(wide ? word >> 11 : (word >> 10) & 0x1F);
                    continue;
                }
                const bool filler = (f == csp::kRGB32 || f == csp::kBGR32 || f == csp::kRGBA) ? x % 4 == 3
                                    : f == csp::kABGR                                         ? x % 4 == 0
                                                                                              : false;
                if (!filler)
                    values.push_back(row[x]);
            }
        }
    return values;
}

int MaxDifference(const Image& a, const Image& b)
{
    const std::vector<int> va = Components(a), vb = Components(b);
    EXPECT_EQ(va.size(), vb.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(va.size(), vb.size()); ++i)
        worst = std::max(worst, std::abs(va[i] - vb[i]));
    return worst;
}

int Convert(ColorConvert& cc, const Image& in, uint32_t outFlags, Image& out, uint32_t inFlags = 0)
{
    return cc.Convert(in.code | inFlags, in.In(), in.strides, out.code | outFlags, out.plane, out.strides);
}

Image RowsReversed(const Image& image)
{
    Image r = image;
    for (int i = 0; i < image.planes; ++i) {
        r.plane[i] = r.data.data() + (image.plane[i] - image.data.data());
        for (int y = 0; y < image.rows[i]; ++y)
            std::copy_n(image.plane[i] + static_cast<size_t>(image.strides[i]) * y, image.rowBytes[i],
                        r.plane[i] + static_cast<size_t>(image.strides[i]) * (image.rows[i] - 1 - y));
    }
    return r;
}

TEST(ColorConvertTest, EveryPairAgreesWithLibswscale)
{
    // An even and an odd chroma width: xvidcore takes the first, libswscale the second.
    for (const auto& [w, h] : {std::pair{64, 32}, std::pair{44, 20}}) {
        for (const auto& from : kReferenceFormats) {
            if ((from.code == csp::k411P || from.code == csp::k410P) && w % 4)
                continue;
            const Image in = Smooth(from.code, w, h);
            for (const auto& to : kReferenceFormats) {
                if ((to.code == csp::k411P || to.code == csp::k410P) && w % 4)
                    continue;
                SCOPED_TRACE(testing::Message()
                             << GetColorSpaceInfo(from.code)->name << " -> "
                             << GetColorSpaceInfo(to.code)->name << " at " << w << "x" << h);
                ColorConvert cc(w, h);
                Image ours(to.code, w, h), expected(to.code, w, h);
                ASSERT_EQ(Convert(cc, in, 0, ours), h);
                EXPECT_NE(cc.CurrentMethod(), ColorConvert::Method::kNone);
                if (from.code == to.code) {
                    EXPECT_EQ(Components(ours), Components(in)); // a copy is exact
                    continue;
                }
                Reference(in, expected);
                const int difference = MaxDifference(ours, expected);
                EXPECT_LE(difference, 2) << "method " << static_cast<int>(cc.CurrentMethod());
            }
        }
    }
}

TEST(ColorConvertTest, FlipsAreExact)
{
    const int w = 32, h = 16;
    const std::pair<uint32_t, uint32_t> pairs[] = {
        {csp::kYV12, csp::kRGB24},  {csp::kYV12, csp::kYUY2},  {csp::kYUY2, csp::kYV12},
        {csp::kYUY2, csp::kRGB32},  {csp::kRGB24, csp::kYUY2}, {csp::kUYVY, csp::kYV12},
        {csp::kABGR, csp::kYUY2},   {csp::kYV12, csp::kRGB15}, {csp::kYV12, csp::kYV12},
        {csp::kRGB24, csp::kRGB24},
    };
    for (const auto& [from, to] : pairs) {
        SCOPED_TRACE(testing::Message()
                     << GetColorSpaceInfo(from)->name << " -> " << GetColorSpaceInfo(to)->name);
        const Image in = Smooth(from, w, h);
        Image plain(to, w, h), flipped(to, w, h), fromFlipped(to, w, h);
        ColorConvert a(w, h), b(w, h), c(w, h);
        ASSERT_EQ(Convert(a, in, 0, plain), h);
        ASSERT_EQ(Convert(b, in, csp::kVerticalFlip, flipped), h);
        // The flipped output holds the last row first.
        EXPECT_EQ(Components(flipped), Components(RowsReversed(plain)));
        ASSERT_EQ(Convert(c, RowsReversed(in), 0, fromFlipped, csp::kVerticalFlip), h);
        EXPECT_EQ(Components(fromFlipped), Components(plain));
    }
}

// Pure colours in every RGB format, packed by hand, keep their colour through
// every format and back to 32-bit RGB.
TEST(ColorConvertTest, PureColoursSurviveEveryPath)
{
    struct Colour
    {
        const char* name;
        int r, g, b;
    };
    const Colour colours[] = {
        {"red", 255, 0, 0}, {"green", 0, 255, 0}, {"blue", 0, 0, 255}, {"grey", 128, 128, 128}};
    const uint32_t rgbFormats[] = {csp::kABGR,  csp::kRGBA,  csp::kBGR32, csp::kBGR24, csp::kBGR15,
                                   csp::kBGR16, csp::kRGB32, csp::kRGB24, csp::kRGB15, csp::kRGB16};
    const int w = 16, h = 4;
    for (const Colour& colour : colours) {
        for (const uint32_t from : rgbFormats) {
            Image in(from, w, h);
            const int r = colour.r, g = colour.g, b = colour.b;
            for (int p = 0; p < w * h; ++p) {
                uint8_t* px =
                    in.plane[0] + (p / w) * in.strides[0] + (p % w) * GetColorSpaceInfo(from)->bytesPerPixel;
                int word = 0;
                switch (from) {
                case csp::kABGR:
                    px[0] = 0xFF, px[1] = b, px[2] = g, px[3] = r;
                    break;
                case csp::kRGBA:
                    px[0] = r, px[1] = g, px[2] = b, px[3] = 0xFF;
                    break;
                case csp::kBGR32:
                    px[0] = r, px[1] = g, px[2] = b, px[3] = 0;
                    break;
                case csp::kBGR24:
                    px[0] = r, px[1] = g, px[2] = b;
                    break;
                case csp::kRGB32:
                    px[0] = b, px[1] = g, px[2] = r, px[3] = 0;
                    break;
                case csp::kRGB24:
                    px[0] = b, px[1] = g, px[2] = r;
                    break;
                case csp::kRGB15:
                    word = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                    break;
                case csp::kRGB16:
                    word = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
                    break;
                case csp::kBGR15:
                    word = (b >> 3) << 10 | (g >> 3) << 5 | r >> 3;
                    break;
                case csp::kBGR16:
                    word = (b >> 3) << 11 | (g >> 2) << 5 | r >> 3;
                    break;
                }
                if (GetColorSpaceInfo(from)->bytesPerPixel == 2)
                    px[0] = static_cast<uint8_t>(word), px[1] = static_cast<uint8_t>(word >> 8);
            }
            for (const auto& via : kReferenceFormats) {
                SCOPED_TRACE(testing::Message()
                             << colour.name << " " << GetColorSpaceInfo(from)->name << " -> "
                             << GetColorSpaceInfo(via.code)->name << " -> RGB32");
                Image mid(via.code, w, h), out(csp::kRGB32, w, h);
                ColorConvert first(w, h), second(w, h);
                ASSERT_EQ(Convert(first, in, 0, mid), h);
                ASSERT_EQ(Convert(second, mid, 0, out), h);
                for (int p = 0; p < w * h; p += 7) {
                    const uint8_t* px = out.plane[0] + (p / w) * out.strides[0] + (p % w) * 4;
                    ASSERT_NEAR(px[2], r, 12);
                    ASSERT_NEAR(px[1], g, 12);
                    ASSERT_NEAR(px[0], b, 12);
                }
            }
        }
    }
}

TEST(ColorConvertTest, PaletteTargetsLookUpEachEntry)
{
    const int w = 4, h = 2;
    std::vector<uint8_t> palette(1024, 0);
    // Entry 1 pure red, entry 2 B 0x10, G 0x80, R 0x20: stored B, G, R, X.
    palette[4] = 0, palette[5] = 0, palette[6] = 0xFF;
    palette[8] = 0x10, palette[9] = 0x80, palette[10] = 0x20;
    std::vector<uint8_t> indices = {1, 2, 0, 1, 2, 2, 1, 0};
    const uint8_t* in[4] = {indices.data(), palette.data()};
    const int inStrides[4] = {w};
    struct Case
    {
        uint32_t code;
        std::vector<uint8_t> red, other; // the bytes of pixels 0 and 1
    };
    const Case cases[] = {
        {csp::kRGB32, {0, 0, 0xFF}, {0x10, 0x80, 0x20}}, {csp::kBGR32, {0xFF, 0, 0}, {0x20, 0x80, 0x10}},
        {csp::kRGB24, {0, 0, 0xFF}, {0x10, 0x80, 0x20}}, {csp::kBGR24, {0xFF, 0, 0}, {0x20, 0x80, 0x10}},
        {csp::kRGB15, {0x00, 0x7C}, {0x02, 0x12}},       {csp::kRGB16, {0x00, 0xF8}, {0x02, 0x24}},
        {csp::kBGR15, {0x1F, 0x00}, {0x04, 0x0A}},       {csp::kBGR16, {0x1F, 0x00}, {0x04, 0x14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GetColorSpaceInfo(c.code)->name);
        const int bytes = GetColorSpaceInfo(c.code)->bytesPerPixel;
        std::vector<uint8_t> out(w * h * bytes, 0xEE);
        uint8_t* planes[4] = {out.data()};
        const int strides[4] = {w * bytes};
        ColorConvert cc(w, h);
        ASSERT_EQ(cc.Convert(csp::kPal8, in, inStrides, c.code, planes, strides), h);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.red.size()), c.red);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + bytes, out.begin() + bytes + c.other.size()), c.other);
    }
    // Without a palette nothing is converted.
    const uint8_t* noPalette[4] = {indices.data()};
    std::vector<uint8_t> out(w * h * 4);
    uint8_t* planes[4] = {out.data()};
    const int strides[4] = {w * 4};
    ColorConvert cc(w, h);
    EXPECT_EQ(cc.Convert(csp::kPal8, noPalette, inStrides, csp::kRGB32, planes, strides), 0);
    // Into planar YUV it takes two steps, through 32-bit RGB.
    Image yv12(csp::kYV12, w, h);
    EXPECT_EQ(cc.Convert(csp::kPal8, in, inStrides, csp::kYV12, yv12.plane, yv12.strides), h);
    EXPECT_EQ(cc.CurrentMethod(), ColorConvert::Method::kTwoStep);
    EXPECT_NEAR(yv12.plane[0][0], 82, 2); // BT.601 luma of pure red
}

TEST(ColorConvertTest, CljrUnpacksHandPackedWords)
{
    // Per 32 bits, most significant first: four 5-bit luma, 6-bit Cb, 6-bit Cr.
    auto word = [](int y0, int y1, int y2, int y3, int cb, int cr) {
        const uint32_t v = static_cast<uint32_t>(y0) << 27 | y1 << 22 | y2 << 17 | y3 << 12 | cb << 6 | cr;
        return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    std::vector<uint8_t> in;
    for (const auto& w : {word(1, 2, 3, 4, 10, 20), word(31, 0, 16, 8, 63, 0), word(5, 6, 7, 8, 10, 20),
                          word(9, 10, 11, 12, 61, 2)})
        in.insert(in.end(), w.begin(), w.end());
    Image out(csp::kYV12, 8, 2);
    const uint8_t* planes[4] = {in.data()};
    const int strides[4] = {8};
    ColorConvert cc(8, 2);
    ASSERT_EQ(cc.Convert(csp::kCljr, planes, strides, csp::kYV12, out.plane, out.strides), 2);
    EXPECT_EQ(std::vector<uint8_t>(out.plane[0], out.plane[0] + 8),
              (std::vector<uint8_t>{8, 16, 24, 32, 248, 0, 128, 64}));
    EXPECT_EQ(std::vector<uint8_t>(out.plane[0] + out.strides[0], out.plane[0] + out.strides[0] + 8),
              (std::vector<uint8_t>{40, 48, 56, 64, 72, 80, 88, 96}));
    EXPECT_EQ(std::vector<uint8_t>(out.plane[1], out.plane[1] + 4), (std::vector<uint8_t>{40, 40, 248, 248}));
    EXPECT_EQ(std::vector<uint8_t>(out.plane[2], out.plane[2] + 4), (std::vector<uint8_t>{80, 80, 4, 4}));
}

TEST(ColorConvertTest, InterlacedKernelsKeepEachFieldsChroma)
{
    // YUY2 whose top-field rows carry chroma 100 and bottom-field rows 200.
    const int w = 8, h = 8;
    Image yuy2(csp::kYUY2, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            yuy2.plane[0][y * yuy2.strides[0] + 2 * x] = 50;
            yuy2.plane[0][y * yuy2.strides[0] + 2 * x + 1] = y % 2 ? 200 : 100;
        }
    Image progressive(csp::kYV12, w, h), interlaced(csp::kYV12, w, h);
    ColorConvert a(w, h), b(w, h);
    ASSERT_EQ(Convert(a, yuy2, 0, progressive), h);
    ASSERT_EQ(Convert(b, yuy2, csp::kInterlaced, interlaced, csp::kInterlaced), h);
    EXPECT_EQ(progressive.plane[1][0], 150);
    for (int c = 0; c < h / 2; ++c)
        EXPECT_EQ(interlaced.plane[1][c * interlaced.strides[1]], c % 2 ? 200 : 100) << c;

    Image back(csp::kYUY2, w, h);
    ColorConvert d(w, h);
    ASSERT_EQ(Convert(d, interlaced, csp::kInterlaced, back, csp::kInterlaced), h);
    EXPECT_EQ(Components(back), Components(yuy2));
}

TEST(ColorConvertTest, MethodChosenOncePerPair)
{
    const int w = 16, h = 8;
    const Image yuy2 = Smooth(csp::kYUY2, w, h);
    const Image uyvy = Smooth(csp::kUYVY, w, h);
    Image yv12(csp::kYV12, w, h), rgb(csp::kRGB24, w, h);
    ColorConvert cc(w, h);
    EXPECT_EQ(cc.Choices(), 0);
    Convert(cc, yuy2, 0, yv12);
    Convert(cc, yuy2, 0, yv12);
    EXPECT_EQ(cc.Choices(), 1);
    EXPECT_EQ(cc.CurrentMethod(), ColorConvert::Method::kYuy2ToYv12);
    Convert(cc, uyvy, 0, rgb);
    EXPECT_EQ(cc.Choices(), 2);
    EXPECT_EQ(cc.CurrentMethod(), ColorConvert::Method::kPackedYuvToRgb);
    // The same formats with another flag are another pair.
    Convert(cc, uyvy, csp::kVerticalFlip, rgb);
    EXPECT_EQ(cc.Choices(), 3);
}

TEST(ColorConvertTest, OddHeightConvertsEvenRows)
{
    const int w = 16;
    const Image in = Smooth(csp::kYUY2, w, 241);
    Image out(csp::kRGB24, w, 241);
    ColorConvert cc(w, 241);
    EXPECT_EQ(cc.Height(), 240);
    EXPECT_EQ(Convert(cc, in, 0, out), 240);
    EXPECT_NE(out.plane[0][239 * out.strides[0]], 0xEE);
    EXPECT_EQ(out.plane[0][240 * out.strides[0]], 0xEE);
}

TEST(ColorConvertTest, PairsWithoutAMethodConvertNothing)
{
    const int w = 8, h = 4;
    Image yv12 = Smooth(csp::kYV12, w, h);
    std::vector<uint8_t> out(w * h * 4, 0xEE);
    uint8_t* planes[4] = {out.data()};
    const int strides[4] = {w};
    for (const uint32_t to : {uint32_t{0}, csp::kCljr, csp::kPal8, uint32_t{0x100000}}) {
        ColorConvert cc(w, h);
        EXPECT_EQ(cc.Convert(csp::kYV12, yv12.In(), yv12.strides, to, planes, strides), 0) << std::hex << to;
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
}

BITMAPINFOHEADER Format(int w, int h, uint32_t compression, int bits)
{
    BITMAPINFOHEADER f;
    f.biWidth = w;
    f.biHeight = h;
    f.biCompression = compression;
    f.biBitCount = static_cast<uint16_t>(bits);
    return f;
}

TEST(ColorConvertTest, ConverterConvertsWholeBitmaps)
{
    // A bottom-up 24-bit bitmap to YV12: the YV12 picture's first row is the
    // bitmap's last; the chroma planes follow luma, V first.
    const int w = 6, h = 4; // rows of 18 bytes padded to 20
    std::vector<uint8_t> bitmap(20 * h, 0);
    for (int x = 0; x < w; ++x) {
        bitmap[3 * x + 2] = bitmap[20 + 3 * x + 2] = 255; // bottom rows: red
        bitmap[40 + 3 * x] = bitmap[60 + 3 * x] = 255;    // top rows: blue
    }
    ColorConverter converter;
    ASSERT_TRUE(converter.Setup(Format(w, h, BI_RGB, 24), Format(w, h, MakeFourcc('Y', 'V', '1', '2'), 12)));
    std::vector<uint8_t> yv12(w * h * 3 / 2, 0xEE);
    EXPECT_FALSE(converter.Convert(bitmap.data(), bitmap.size() - 1, yv12.data(), yv12.size()));
    EXPECT_FALSE(converter.Convert(bitmap.data(), bitmap.size(), yv12.data(), yv12.size() - 1));
    ASSERT_TRUE(converter.Convert(bitmap.data(), bitmap.size(), yv12.data(), yv12.size()));
    EXPECT_NEAR(yv12[0], 41, 2);                  // BT.601 luma of pure blue
    EXPECT_NEAR(yv12[w * (h - 1)], 82, 2);        // of pure red
    EXPECT_NEAR(yv12[w * h + w / 2 + 1], 240, 2); // V of the red rows, in the plane after luma

    // Same format: a plain copy.
    ColorConverter copy;
    ASSERT_TRUE(copy.Setup(Format(w, h, BI_RGB, 24), Format(w, h, BI_RGB, 24)));
    std::vector<uint8_t> same(bitmap.size());
    ASSERT_TRUE(copy.Convert(bitmap.data(), bitmap.size(), same.data(), same.size()));
    EXPECT_EQ(same, bitmap);

    // Unknown formats and sizes that differ are refused.
    EXPECT_FALSE(copy.Setup(Format(w, h, BI_RGB, 8), Format(w, h, BI_RGB, 24)));
    EXPECT_FALSE(copy.Convert(bitmap.data(), bitmap.size(), same.data(), same.size()));
    EXPECT_FALSE(copy.Setup(Format(w, h, BI_RGB, 24), Format(w + 2, h, BI_RGB, 24)));

    ColorConverter* plain = CreateColorConverter();
    EXPECT_TRUE(ColorConverterSetup(plain, Format(w, h, BI_RGB, 24), Format(w, h, BI_RGB, 32)));
    std::vector<uint8_t> rgb32(w * h * 4);
    EXPECT_TRUE(ColorConverterConvert(plain, bitmap.data(), bitmap.size(), rgb32.data(), rgb32.size()));
    EXPECT_EQ(rgb32[2], 255);
    DestroyColorConverter(plain);
    EXPECT_EQ(plain, nullptr);
    EXPECT_FALSE(ColorConverterConvert(plain, bitmap.data(), bitmap.size(), rgb32.data(), rgb32.size()));
    DestroyColorConverter(plain);
}

TEST(ColorConvertTest, ConsecutivePlaneOffsets)
{
    // 320 x 240 in one buffer: 76,800 luma bytes, then 19,200 of one chroma
    // plane and 19,200 of the other.
    const int w = 320, h = 240;
    std::vector<uint8_t> buffer(w * h * 3 / 2);
    std::fill(buffer.begin(), buffer.begin() + 76800, 10);
    std::fill(buffer.begin() + 76800, buffer.begin() + 96000, 20);
    std::fill(buffer.begin() + 96000, buffer.end(), 30);
    const uint8_t* in[4] = {buffer.data()};
    const int strides[4] = {w};
    for (const auto& [code, u, v] : {std::tuple{csp::kYV12 | csp::kConsecutive, 30, 20},
                                     std::tuple{csp::kYV12 | csp::kConsecutive | csp::kSwapped, 20, 30}}) {
        Image out(csp::kYV12, w, h);
        ColorConvert cc(w, h);
        ASSERT_EQ(cc.Convert(code, in, strides, csp::kYV12, out.plane, out.strides), h);
        for (const auto& [plane, value] : {std::pair{0, 10}, std::pair{1, u}, std::pair{2, v}})
            for (int y = 0; y < out.rows[plane]; ++y)
                ASSERT_EQ(std::count(out.plane[plane] + y * out.strides[plane],
                                     out.plane[plane] + y * out.strides[plane] + out.rowBytes[plane], value),
                          out.rowBytes[plane])
                    << plane;
    }
}

} // namespace
