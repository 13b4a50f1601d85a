#include <gtest/gtest.h>

#include <array>
#include <set>
#include <utility>

#include "ImageOverlay.h"
#include "OverlayList.h"
#include "OverlayTestSupport.h"
#include "TextOverlay.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint32_t kYuy2 = MakeFourcc('Y', 'U', 'Y', '2');

BITMAPINFOHEADER Format(int width, int height, int bits, uint32_t compression = BI_RGB)
{
    BITMAPINFOHEADER f;
    f.biWidth = width;
    f.biHeight = height;
    f.biBitCount = static_cast<uint16_t>(bits);
    f.biCompression = compression;
    return f;
}

using Points = std::set<std::pair<int, int>>; // (x, y as shown)

// Pixels of a grey RGB24 picture (bottom-up) that changed, as shown.
Points ChangedRgb24(const std::vector<uint8_t>& picture, int width, int height,
                    std::array<uint8_t, 3>* colour)
{
    Points points;
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p =
                &picture[static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3];
            if (p[0] != 0x80 || p[1] != 0x80 || p[2] != 0x80) {
                points.insert({x, y});
                if (colour)
                    *colour = {p[0], p[1], p[2]};
            }
        }
    return points;
}

// Pixels of a grey YUY2 picture (top-down) whose luma changed, as shown.
Points ChangedYuy2(const std::vector<uint8_t>& picture, int width, int height)
{
    Points points;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (picture[static_cast<size_t>(y * width + x) * 2] != 0x80)
                points.insert({x, y});
    return points;
}

TEST(TextOverlayTest, CaptionIsBlueAtTheTopLeftInRgbAndYuv)
{
    TextOverlay caption(kFont);
    caption.SetText("Camera 1");
    ASSERT_GT(caption.Width(), 0);
    caption.SetFormat(Format(352, 288, 24));
    std::vector<uint8_t> rgb(352 * 288 * 3, 0x80);
    caption.Draw(rgb.data(), rgb.size());
    std::array<uint8_t, 3> colour{};
    const Points rgbPoints = ChangedRgb24(rgb, 352, 288, &colour);
    ASSERT_FALSE(rgbPoints.empty());
    EXPECT_EQ(colour, (std::array<uint8_t, 3>{255, 0, 0}));
    int top = 288;
    for (auto [x, y] : rgbPoints) {
        EXPECT_LT(x, caption.Width());
        EXPECT_LT(y, caption.Height());
        top = std::min(top, y);
    }
    EXPECT_LT(top, caption.Height() / 2);

    caption.SetFormat(Format(352, 288, 16, kYuy2));
    std::vector<uint8_t> yuy2(352 * 288 * 2, 0x80);
    caption.Draw(yuy2.data(), yuy2.size());
    EXPECT_EQ(ChangedYuy2(yuy2, 352, 288), rgbPoints);
    const auto [x, y] = *rgbPoints.begin();
    const uint8_t* pixel = &yuy2[static_cast<size_t>(y * 352 + x) * 2];
    EXPECT_EQ(pixel[0], 0x23);
    EXPECT_EQ(pixel[1], (x & 1) ? 0x6E : 0xED);
}

TEST(TextOverlayTest, TwoLinesAreAsWideAsTheLongerAndTwiceAsHigh)
{
    TextOverlay one(kFont), two(kFont), both(kFont);
    one.SetText("W");
    two.SetText("WW");
    both.SetText("W\nWW\n");
    EXPECT_EQ(both.Width(), (two.Width() + 1) & ~1);
    EXPECT_EQ(both.Width() % 2, 0);
    EXPECT_EQ(both.Height(), 2 * one.Height());
    both.SetText(nullptr);
    EXPECT_EQ(both.Width(), 0);
}

TEST(TextOverlayTest, ChineseTextFindsAFontThroughFontconfig)
{
    TextOverlay caption;
    caption.SetText("\xe4\xbc\x9a\xe8\xae\xae"); // 会议
    EXPECT_GT(caption.Width(), 0);
    caption.SetFormat(Format(64, 32, 24));
    std::vector<uint8_t> rgb(64 * 32 * 3, 0x80);
    caption.Draw(rgb.data(), rgb.size());
    EXPECT_FALSE(ChangedRgb24(rgb, 64, 32, nullptr).empty());
}

TEST(TextOverlayTest, PointMovesWithThePictureSize)
{
    TextOverlay text(kFont);
    text.SetTextAt("Hi", 160, 120);
    text.SetFormat(Format(320, 240, 24));
    EXPECT_EQ(text.X(), 160);
    EXPECT_EQ(text.Y(), 120);
    text.SetFormat(Format(640, 480, 24));
    EXPECT_EQ(text.X(), 320);
    EXPECT_EQ(text.Y(), 240);
    // Near the edge the overlay is kept inside the new size.
    TextOverlay edge(kFont);
    edge.SetTextAt("A wide caption", 300, 230);
    edge.SetFormat(Format(320, 240, 24));
    edge.SetFormat(Format(320, 240, 24));
    EXPECT_EQ(edge.X(), 320 - edge.Width());
}

TEST(TextOverlayTest, TextWiderThanThePictureStaysInside)
{
    TextOverlay text(kFont);
    text.SetTextAt("A caption far wider than the picture", 5, 5);
    text.SetFormat(Format(32, 8, 24));
    std::vector<uint8_t> rgb(32 * 8 * 3, 0x80);
    text.Draw(rgb.data(), rgb.size());
    EXPECT_FALSE(ChangedRgb24(rgb, 32, 8, nullptr).empty());
}

// A 64 x 32 bitmap whose top row is green and the rest red.
std::string MarkedBitmap()
{
    return WriteTempFile(
        "marked.bmp", MakeBmp(64, 32, [](int, int row) {
            return row == 31 ? std::array<uint8_t, 3>{0, 200, 0} : std::array<uint8_t, 3>{0, 0, 200};
        }));
}

TEST(ImageOverlayTest, BottomRightModeLandsRightSideUp)
{
    const std::string file = MarkedBitmap();
    ImageOverlay image;
    image.SetFormat(Format(320, 240, 24));
    image.SetImage(file.c_str(), IMG_BOTTOMRIGHT);
    std::vector<uint8_t> rgb(320 * 240 * 3, 0x80);
    image.Draw(rgb.data(), rgb.size());
    const Points points = ChangedRgb24(rgb, 320, 240, nullptr);
    ASSERT_EQ(points.size(), 64u * 32u);
    EXPECT_EQ(*points.begin(), std::make_pair(255, 208));
    EXPECT_EQ(*points.rbegin(), std::make_pair(318, 239));
    const size_t stride = 320 * 3;
    EXPECT_EQ(rgb[(239 - 208) * stride + 255 * 3 + 1], 200); // top row green
    EXPECT_EQ(rgb[(239 - 239) * stride + 255 * 3 + 2], 200); // bottom row red

    // The same in YUY2, set before the bitmap is loaded.
    ImageOverlay yuv;
    yuv.SetImage(file.c_str(), IMG_BOTTOMRIGHT);
    yuv.SetFormat(Format(320, 240, 16, kYuy2));
    std::vector<uint8_t> yuy2(320 * 240 * 2, 0x80);
    yuv.Draw(yuy2.data(), yuy2.size());
    EXPECT_EQ(ChangedYuy2(yuy2, 320, 240), points);
    // Green is brighter than red: the top row is the green one.
    EXPECT_GT(yuy2[(208 * 320 + 256) * 2], yuy2[(239 * 320 + 256) * 2]);
}

TEST(ImageOverlayTest, BlackIsTransparentAndNearBlackIsCopied)
{
    const std::string file =
        WriteTempFile("twopixels.bmp", MakeBmp(2, 1, [](int x, int) {
                          return x == 0 ? std::array<uint8_t, 3>{0, 0, 0} : std::array<uint8_t, 3>{1, 0, 0};
                      }));
    ImageOverlay image;
    image.SetImageAt(file.c_str(), 0, 0);
    image.SetFormat(Format(8, 4, 24));
    std::vector<uint8_t> rgb(8 * 4 * 3, 0x80);
    image.Draw(rgb.data(), rgb.size());
    // Rows y + 1 as shown: row 1 from the top, memory row 2 of 4.
    const uint8_t* row = &rgb[2 * 8 * 3];
    EXPECT_EQ(row[0], 0x80);
    EXPECT_EQ(row[3], 1);
    EXPECT_EQ(row[4], 0);
    EXPECT_EQ(row[5], 0);
    EXPECT_EQ(ChangedRgb24(rgb, 8, 4, nullptr).size(), 1u);
}

TEST(ImageOverlayTest, BitmapLargerThanThePictureIsClippedInside)
{
    // 400 x 300 holds more than the 102,400 bytes bitmaps were once limited to.
    const std::string file = WriteTempFile("large.bmp", MakeBmp(400, 300, [](int, int) {
                                               return std::array<uint8_t, 3>{9, 9, 9};
                                           }));
    for (int mode : {IMG_TOPLEFT, IMG_BOTTOMRIGHT, IMG_CENTER}) {
        ImageOverlay image;
        image.SetFormat(Format(320, 240, 32));
        image.SetImage(file.c_str(), mode);
        std::vector<uint8_t> rgb(320 * 240 * 4, 0x80);
        image.Draw(rgb.data(), rgb.size());
        for (uint8_t byte : rgb)
            ASSERT_NE(byte, 0x80) << mode;
    }
}

TEST(ImageOverlayTest, MissingFileOrNoPaintRoutineDrawsNothing)
{
    ImageOverlay image;
    image.SetImage("/nonexistent/overlay.bmp", IMG_TOPLEFT);
    image.SetFormat(Format(16, 16, 24));
    EXPECT_FALSE(image.Loaded());
    std::vector<uint8_t> rgb(16 * 16 * 3, 0x80);
    image.Draw(rgb.data(), rgb.size());
    EXPECT_TRUE(ChangedRgb24(rgb, 16, 16, nullptr).empty());

    const std::string file = MarkedBitmap();
    ImageOverlay planar;
    planar.SetImage(file.c_str(), IMG_TOPLEFT);
    planar.SetFormat(Format(320, 240, 12, MakeFourcc('I', '4', '2', '0')));
    std::vector<uint8_t> i420(320 * 240 * 3 / 2, 0x80);
    planar.Draw(i420.data(), i420.size());
    EXPECT_EQ(i420, std::vector<uint8_t>(320 * 240 * 3 / 2, 0x80));
}

TEST(OverlayListTest, ReplaceAndRemoveAtAPoint)
{
    const std::string file = MarkedBitmap();
    OverlayList list(nullptr, kFont);
    list.AddText("one", 10, 10);
    list.AddText("two", 10, 10);
    EXPECT_EQ(list.Count(), 1u);
    list.AddText("three", 10, 11);
    list.AddImage(file.c_str(), 10, 10);
    list.AddImage(file.c_str(), 10, 10);
    EXPECT_EQ(list.Count(), 3u);
    list.AddImage("/nonexistent/overlay.bmp", 20, 20);
    EXPECT_EQ(list.Count(), 3u);
    list.AddText(nullptr, 10, 10);
    list.AddImage(nullptr, 10, 10);
    EXPECT_EQ(list.Count(), 1u);

    // The remaining text gets the list's format and is drawn.
    list.SetFormat(Format(64, 48, 24));
    std::vector<uint8_t> rgb(64 * 48 * 3, 0x80);
    list.DrawAll(rgb.data(), rgb.size());
    EXPECT_FALSE(ChangedRgb24(rgb, 64, 48, nullptr).empty());
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
}

} // namespace
