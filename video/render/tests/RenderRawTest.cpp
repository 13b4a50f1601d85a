#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "CVideoRenderRaw.h"
#include "MemoryWindowHost.h"
#include "PreviewRenderList.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

BITMAPINFOHEADER Capture(int width, int height, int bits, uint32_t compression = BI_RGB)
{
    BITMAPINFOHEADER f;
    f.biWidth = width;
    f.biHeight = height;
    f.biBitCount = static_cast<uint16_t>(bits);
    f.biCompression = compression;
    f.biSizeImage = static_cast<uint32_t>(width * height * bits / 8);
    return f;
}

// A bottom-up 24-bit picture whose every pixel tells its place.
std::vector<uint8_t> Gradient(int width, int height)
{
    std::vector<uint8_t> picture(static_cast<size_t>(width * height * 3));
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &picture[static_cast<size_t>((row * width + x) * 3)];
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(row * 5);
            p[2] = static_cast<uint8_t>(128 + (x ^ row));
        }
    return picture;
}

class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetVideoWindowHost(&m_host);
        DDSDraw::SetOverlaySwitch(false);
        m_host.AddWindow(1, {0, 0, 640, 480}, {false, false, 24});
        m_host.AddWindow(2, {0, 0, 640, 480}, {false, false, 16});
        m_host.AddWindow(3, {0, 0, 640, 480}, {false, false, 32});
    }
    void TearDown() override { SetVideoWindowHost(nullptr); }

    MemoryWindowHost m_host;
};

TEST_F(RenderTest, ConverterOnlyWhenTheSurfaceDiffers)
{
    CVideoRenderRaw same, other;
    ASSERT_EQ(same.StartRender(1, Capture(320, 240, 24)), 1);
    EXPECT_FALSE(same.HasConverter());
    ASSERT_EQ(other.StartRender(2, Capture(320, 240, 24)), 1);
    EXPECT_TRUE(other.HasConverter());
    PictureFormat surface;
    other.GetSurfaceFormat(surface);
    EXPECT_EQ(surface.header.biCompression, BI_BITFIELDS);

    // A YUY2 capture needs one; back to 24-bit drops it.
    ASSERT_EQ(same.RestartRender(Capture(320, 240, 16, MakeFourcc('Y', 'U', 'Y', '2'))), 1);
    EXPECT_TRUE(same.HasConverter());
    std::vector<uint8_t> yuy2(320 * 240 * 2, 0x80);
    same.WriteData(yuy2.data(), yuy2.size());
    ASSERT_EQ(m_host.Frames(1).size(), 1u);
    EXPECT_EQ(m_host.Frames(1)[0].format.header.biBitCount, 24);
    ASSERT_EQ(same.RestartRender(Capture(320, 240, 24)), 1);
    EXPECT_FALSE(same.HasConverter());

    CVideoRenderRaw none;
    EXPECT_EQ(none.StartRender(99, Capture(320, 240, 24)), 0);
}

TEST_F(RenderTest, PicturesOfTheWrongLengthOrWithDrawingOffAreNotDrawn)
{
    CVideoRenderRaw render;
    ASSERT_EQ(render.StartRender(1, Capture(64, 48, 24)), 1);
    std::vector<uint8_t> picture = Gradient(64, 48);
    render.WriteData(picture.data(), picture.size() - 1);
    EXPECT_TRUE(m_host.Frames(1).empty());
    render.EnableRender(0);
    render.WriteData(picture.data(), picture.size());
    EXPECT_TRUE(m_host.Frames(1).empty());
    render.EnableRender(1);
    render.WriteData(picture.data(), picture.size());
    EXPECT_EQ(m_host.Frames(1).size(), 1u);
    render.StopRender();
    render.WriteData(picture.data(), picture.size());
    EXPECT_EQ(m_host.Frames(1).size(), 1u);
}

TEST_F(RenderTest, CaptionIsShownButTheCallersPictureStaysUnchanged)
{
    CVideoRenderRaw render(nullptr, kFont);
    ASSERT_EQ(render.StartRender(1, Capture(176, 144, 24)), 1);
    render.SetText("Local");
    render.SetRenderPos({0, 0, 0, 0});
    const std::vector<uint8_t> original(176 * 144 * 3, 0x80);
    std::vector<uint8_t> picture = original;
    render.WriteData(picture.data(), picture.size());
    EXPECT_EQ(picture, original);
    auto frames = m_host.Frames(1);
    ASSERT_EQ(frames.size(), 1u);
    // Top-down at the host: the caption's blue is in the first rows.
    bool blue = false;
    for (size_t i = 0; i < 176 * 3 * 16; i += 3)
        blue |= frames[0].bytes[i] == 255 && frames[0].bytes[i + 2] == 0;
    EXPECT_TRUE(blue);
    EXPECT_EQ(frames[0].destination, (VideoRect{0, 0, 1, 1}));
}

TEST_F(RenderTest, SnapshotWaitsForADrawnPictureAndFfmpegReadsIt)
{
    const std::string path = ::testing::TempDir() + "snapshot.bmp";
    std::filesystem::remove(path);
    CVideoRenderRaw render;
    ASSERT_EQ(render.StartRender(3, Capture(64, 48, 24)), 1);
    const std::vector<uint8_t> picture = Gradient(64, 48);
    render.EnableRender(0);
    EXPECT_EQ(render.SavePicture(path.c_str()), 1);
    render.WriteData(picture.data(), picture.size());
    EXPECT_FALSE(std::filesystem::exists(path));
    render.EnableRender(1);
    render.WriteData(picture.data(), picture.size());
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 54u + 64 * 48 * 3);

    // ffmpeg gives rows top-down; the source is bottom-up.
    const std::string command = "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt bgr24 -";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<uint8_t> decoded(64 * 48 * 3 + 1);
    const size_t got = std::fread(decoded.data(), 1, decoded.size(), pipe);
    pclose(pipe);
    ASSERT_EQ(got, 64u * 48 * 3);
    for (int row = 0; row < 48; ++row)
        ASSERT_TRUE(std::equal(decoded.begin() + row * 192, decoded.begin() + row * 192 + 192,
                               picture.begin() + (47 - row) * 192))
            << row;

    // The request was cleared by the save.
    std::filesystem::remove(path);
    render.WriteData(picture.data(), picture.size());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RenderTest, PreviewIdsAreNeverReused)
{
    PreviewRenderList list;
    list.SetFormat(Capture(64, 48, 24));
    EXPECT_EQ(list.Add(1), 1u);
    EXPECT_EQ(list.Add(2), 2u);
    EXPECT_EQ(list.Remove(1), 1);
    EXPECT_EQ(list.Add(1), 3u);
    EXPECT_EQ(list.Remove(42), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.SetRenderPos(1, {0, 0, 64, 48}), 0);
    EXPECT_EQ(list.SetRenderPos(3, {0, 0, 64, 48}), 1);
    EXPECT_EQ(list.EnableRender(1, 0), 0);
    EXPECT_EQ(list.SetRenderText(1, "x"), 0);
    EXPECT_EQ(list.SavePicture(1, "/tmp/x.bmp"), 0);
    // A window the host does not know gets no id.
    EXPECT_EQ(list.Add(99), 0u);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Add(3), 4u);
}

TEST_F(RenderTest, EveryPreviewWindowGetsEveryPicture)
{
    PreviewRenderList list;
    list.SetFormat(Capture(64, 48, 24));
    const uint32_t a = list.Add(1);
    const uint32_t b = list.Add(2);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const std::vector<uint8_t> picture = Gradient(64, 48);
    for (int i = 0; i < 3; ++i)
        list.Write(picture.data(), picture.size());
    EXPECT_EQ(m_host.Frames(1).size(), 3u);
    EXPECT_EQ(m_host.Frames(2).size(), 3u);
    // A new capture format restarts the renders; they draw its pictures.
    list.SetFormat(Capture(32, 24, 24));
    const std::vector<uint8_t> smaller = Gradient(32, 24);
    list.Write(smaller.data(), smaller.size());
    ASSERT_EQ(m_host.Frames(2).size(), 4u);
    EXPECT_EQ(m_host.Frames(2).back().format.header.biWidth, 32);
    EXPECT_EQ(m_host.Frames(1).back().bytes.size(), 32u * 24 * 3);
}

} // namespace
