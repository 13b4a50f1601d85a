#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "MjpegDecoder.h"
#include "TempDir.h"

namespace {

bool Ffmpeg(const std::string& arguments)
{
    return std::system(("ffmpeg -loglevel error -y " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// One JPEG picture of ffmpeg's test source at the given size, as a webcam sends it.
std::string Jpeg(const TempDir& dir, int width, int height)
{
    const std::string path = dir / ("test-" + std::to_string(width) + ".jpg");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (!Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=1 -frames:v 1 -c:v mjpeg -q:v 3 " + path))
        return {};
    return ReadAll(path);
}

} // namespace

TEST(MjpegDecoderTest, DecodesIntoI420AsFfmpegDoes)
{
    TempDir dir;
    const std::string jpeg = Jpeg(dir, 320, 240);
    ASSERT_FALSE(jpeg.empty()) << "ffmpeg could not make the JPEG";
    // ffmpeg's own decoding of the same picture into I420 is the reference.
    ASSERT_TRUE(
        Ffmpeg("-i " + (dir / "test-320.jpg") + " -f rawvideo -pix_fmt yuv420p " + (dir / "i420.raw")));
    const std::string reference = ReadAll(dir / "i420.raw");
    ASSERT_EQ(reference.size(), 320u * 240 * 3 / 2);

    MjpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(320, 240));
    std::vector<uint8_t> i420;
    ASSERT_TRUE(decoder.Decode(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), i420));
    ASSERT_EQ(i420.size(), 320u * 240 * 3 / 2);
    double error = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        error += std::abs(int{i420[i]} - int{static_cast<uint8_t>(reference[i])});
    // Chroma is thinned out by another filter than ffmpeg's: near, not equal.
    EXPECT_LT(error / reference.size(), 2.0);
}

TEST(MjpegDecoderTest, PicturesOfAnotherSizeAreNotDelivered)
{
    TempDir dir;
    const std::string large = Jpeg(dir, 640, 480), small = Jpeg(dir, 160, 120);
    ASSERT_FALSE(large.empty() || small.empty()) << "ffmpeg could not make the JPEGs";
    MjpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(320, 240));
    std::vector<uint8_t> i420;
    EXPECT_FALSE(decoder.Decode(reinterpret_cast<const uint8_t*>(large.data()), large.size(), i420));
    EXPECT_FALSE(decoder.Decode(reinterpret_cast<const uint8_t*>(small.data()), small.size(), i420));
    // Half a picture and noise decode to nothing usable either.
    const std::string cut = small.substr(0, small.size() / 2);
    EXPECT_FALSE(decoder.Decode(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), i420));
    EXPECT_FALSE(decoder.Decode(nullptr, 0, i420));
    EXPECT_FALSE(decoder.Open(321, 240));
}
