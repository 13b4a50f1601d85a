#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "V4l2PictureReader.h"

namespace {

v4l2_pix_format Format(uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t stride)
{
    v4l2_pix_format format{};
    format.pixelformat = pixelFormat;
    format.width = width;
    format.height = height;
    format.bytesperline = stride;
    return format;
}

// Bytes 0, 1, 2, ... as a device fills its buffer.
std::vector<uint8_t> Counting(size_t length)
{
    std::vector<uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

} // namespace

// Expected pictures are written out by hand from the counting buffer.
TEST(V4l2PictureReaderTest, RowsAreRepackedAndRgbTurnedBottomUp)
{
    const struct
    {
        const char* name;
        v4l2_pix_format format;
        size_t bufferBytes;
        std::vector<uint8_t> picture;
    } cases[] = {
        {"YUYV 2x2 unpadded", Format(V4L2_PIX_FMT_YUYV, 2, 2, 4), 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"UYVY 2x2 rows padded to 6", Format(V4L2_PIX_FMT_UYVY, 2, 2, 6), 10, {0, 1, 2, 3, 6, 7, 8, 9}},
        {"I420 2x2 rows padded to 4", Format(V4L2_PIX_FMT_YUV420, 2, 2, 4), 8 + 2 + 1, {0, 1, 4, 5, 8, 10}},
        {"RGB24 1x2 rows padded to 4", Format(V4L2_PIX_FMT_BGR24, 1, 2, 4), 7, {4, 5, 6, 0, 0, 1, 2, 0}},
        {"RGB24 2x2 unpadded",
         Format(V4L2_PIX_FMT_BGR24, 2, 2, 6),
         12,
         {6, 7, 8, 9, 10, 11, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V4l2PictureReader reader;
        ASSERT_TRUE(reader.Open(c.format));
        const std::vector<uint8_t> buffer = Counting(c.bufferBytes);
        std::vector<uint8_t> picture;
        ASSERT_TRUE(reader.Read(buffer.data(), buffer.size(), picture));
        EXPECT_EQ(picture, c.picture);
        // One byte short of the last row: no picture.
        std::vector<uint8_t> untouched{42};
        EXPECT_FALSE(reader.Read(buffer.data(), buffer.size() - 1, untouched));
        EXPECT_EQ(untouched, std::vector<uint8_t>{42});
    }
}

TEST(V4l2PictureReaderTest, FormatsThatCannotBeDeliveredAreRefused)
{
    V4l2PictureReader reader;
    EXPECT_FALSE(reader.Open(Format(V4L2_PIX_FMT_NV12, 4, 4, 4)));
    EXPECT_FALSE(reader.Open(Format(V4L2_PIX_FMT_YUYV, 3, 2, 6))); // odd width
    EXPECT_FALSE(reader.Open(Format(V4L2_PIX_FMT_YUV420, 0, 2, 0)));
    // A stride shorter than a row is the device's fault: nothing is read.
    ASSERT_TRUE(reader.Open(Format(V4L2_PIX_FMT_YUYV, 4, 2, 4)));
    const std::vector<uint8_t> buffer = Counting(64);
    std::vector<uint8_t> picture;
    EXPECT_FALSE(reader.Read(buffer.data(), buffer.size(), picture));
    // Noise in an MJPEG buffer decodes to nothing.
    ASSERT_TRUE(reader.Open(Format(V4L2_PIX_FMT_MJPEG, 4, 2, 0)));
    EXPECT_FALSE(reader.Read(buffer.data(), buffer.size(), picture));
}
