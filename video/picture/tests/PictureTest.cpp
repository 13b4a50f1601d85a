// The picture record: layout, clearing and conversion in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ColorConvert.h"
#include "CpuFeatures.h"
#include "Picture.h"

namespace {

TEST(PictureTest, FillPlaneWritesWholePixelsOnly)
{
    struct Case
    {
        int bytesPerPixel;
        int rowBytes;
        std::vector<uint8_t> row;
    };
    const Case cases[] = {
        {1, 3, {0x11, 0x11, 0x11, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {2, 5, {0x11, 0x22, 0x11, 0x22, 0xEE, 0xEE, 0xEE, 0xEE}},
        {3, 7, {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0xEE, 0xEE}},
        {4, 7, {0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE, 0xEE}},
        {5, 8, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> plane(16, 0xEE);
        FillPlane(c.bytesPerPixel, 0x44332211, plane.data(), 8, c.rowBytes, 2);
        EXPECT_EQ(std::vector<uint8_t>(plane.begin(), plane.begin() + 8), c.row) << c.bytesPerPixel;
        EXPECT_EQ(std::vector<uint8_t>(plane.begin() + 8, plane.end()), c.row) << c.bytesPerPixel;
    }
}

TEST(PictureTest, AllocateLaysOutPlanes)
{
    Picture picture;
    picture.rect = {0, 0, 100, 50};
    AlignedBuffer buffer;
    ASSERT_TRUE(PictureAllocate(picture, csp::kYV12, false, buffer));
    EXPECT_EQ(picture.strides[0], 128); // 16 to 31 spare bytes, a multiple of 16
    EXPECT_EQ(picture.strides[1], 80);
    EXPECT_EQ(picture.planes[1], picture.planes[0] + 128 * 50);
    EXPECT_EQ(picture.planes[2], picture.planes[1] + 80 * 25);
    EXPECT_EQ(picture.planes[3], nullptr);
    EXPECT_GE(buffer.Size(), size_t{128 * 50 + 2 * 80 * 25});
    uint8_t* const first = buffer.Data();

    ASSERT_TRUE(PictureAllocate(picture, csp::kYV12, true, buffer));
    EXPECT_EQ(picture.strides[0], 100);
    EXPECT_EQ(picture.strides[2], 50);
    EXPECT_EQ(buffer.Data(), first); // reused, not grown

    ASSERT_TRUE(PictureAllocate(picture, csp::kRGB24, true, buffer));
    EXPECT_EQ(picture.strides[0], 300);
    EXPECT_EQ(picture.planes[1], nullptr);

    picture.visible = {8, 4, 50, 20};
    PictureComputeOffsets(picture);
    EXPECT_EQ(picture.offsets[0], 4 * 300 + 8 * 3);

    EXPECT_FALSE(PictureAllocate(picture, 0, true, buffer));
    EXPECT_EQ(picture.planes[0], nullptr);
}

TEST(PictureTest, ClearUsesEachPlanesBlackAndSparesReadOnlyPlanes)
{
    Picture picture;
    picture.rect = {0, 0, 8, 4};
    AlignedBuffer buffer;
    ASSERT_TRUE(PictureAllocate(picture, csp::kYUY2, true, buffer));
    std::fill(buffer.Data(), buffer.Data() + 64, 0x55);
    picture.visible = {2, 0, 4, 4};
    PictureClearBorders(picture);
    const uint8_t* row = picture.planes[0];
    EXPECT_EQ(row[0], 0x00);
    EXPECT_EQ(row[1], 0x80);
    EXPECT_EQ(row[4], 0x55); // inside the visible rectangle
    EXPECT_EQ(row[12], 0x00);
    EXPECT_EQ(row[15], 0x80);

    ASSERT_TRUE(PictureAllocate(picture, csp::kYV12, true, buffer));
    std::fill(buffer.Data(), buffer.Data() + 48, 0x55);
    picture.readOnly[1] = 1;
    PictureClear(picture, picture.rect);
    EXPECT_EQ(picture.planes[0][31], 0);
    EXPECT_EQ(picture.planes[1][0], 0x55);
    EXPECT_EQ(picture.planes[2][7], 128);
    PictureSetReadOnly(picture, false);
    EXPECT_EQ(picture.readOnly[1], 0);
}

TEST(PictureTest, ConvertToResolvesConsecutivePlanes)
{
    // An I420 picture in one buffer: luma 40, U 90, V 200.
    const int w = 16, h = 8;
    std::vector<uint8_t> i420(w * h * 3 / 2);
    std::fill(i420.begin(), i420.begin() + w * h, 40);
    std::fill(i420.begin() + w * h, i420.begin() + w * h * 5 / 4, 90);
    std::fill(i420.begin() + w * h * 5 / 4, i420.end(), 200);
    Picture picture;
    uint8_t* planes[4] = {i420.data()};
    const int strides[4] = {w};
    PictureInit(picture, csp::kYV12 | csp::kConsecutive | csp::kSwapped, planes, strides, {0, 0, w, h}, true,
                0, 1);
    EXPECT_EQ(picture.readOnly[0], 1);
    AlignedBuffer buffer;
    ColorConvert converter(w, h);
    ASSERT_TRUE(PictureConvertTo(picture, csp::kYV12, false, buffer, converter));
    EXPECT_EQ(picture.colorSpace, csp::kYV12);
    EXPECT_EQ(picture.planes[0][w - 1], 40);
    EXPECT_EQ(picture.planes[1][0], 90);
    EXPECT_EQ(picture.planes[2][picture.strides[2] * 3 + 7], 200);
}

} // namespace
