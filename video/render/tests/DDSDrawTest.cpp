#include <gtest/gtest.h>

#include "DDSDraw.h"
#include "MemoryWindowHost.h"

namespace {

constexpr uint32_t kYuy2 = MakeFourcc('Y', 'U', 'Y', '2');
constexpr uint32_t kUyvy = MakeFourcc('U', 'Y', 'V', 'Y');

PictureFormat Format(int width, int height)
{
    PictureFormat f;
    f.header.biWidth = width;
    f.header.biHeight = height;
    return f;
}

class DDSDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetVideoWindowHost(&m_host);
        DDSDraw::SetOverlaySwitch(false);
    }
    void TearDown() override
    {
        SetVideoWindowHost(nullptr);
        DDSDraw::SetOverlaySwitch(false);
    }
    void AddWindow(VideoWindowId id, bool yuy2, bool uyvy, int depth)
    {
        m_host.AddWindow(id, {0, 0, 640, 480}, {yuy2, uyvy, depth});
    }

    MemoryWindowHost m_host;
};

TEST_F(DDSDrawTest, TierAndFormatFollowTheHost)
{
    struct Case
    {
        bool overlaySwitch;
        bool yuy2, uyvy;
        int depth;
        DDSDraw::Method method;
        uint32_t compression;
        int bits;
        uint32_t redMask;
    };
    const Case cases[] = {
        {false, true, true, 16, DDSDraw::Method::Offscreen, BI_BITFIELDS, 16, 0xF800},
        {false, true, true, 24, DDSDraw::Method::Offscreen, BI_RGB, 24, 0},
        {false, false, false, 32, DDSDraw::Method::Offscreen, BI_RGB, 32, 0},
        {false, false, false, 8, DDSDraw::Method::Gdi, BI_RGB, 24, 0},
        {false, false, false, 0, DDSDraw::Method::Gdi, BI_RGB, 24, 0},
        {true, true, true, 32, DDSDraw::Method::Overlay, kYuy2, 16, 0},
        {true, false, true, 32, DDSDraw::Method::Overlay, kUyvy, 16, 0},
        {true, false, false, 32, DDSDraw::Method::Offscreen, BI_RGB, 32, 0},
        {true, false, false, 8, DDSDraw::Method::Gdi, BI_RGB, 24, 0},
    };
    VideoWindowId id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        AddWindow(++id, c.yuy2, c.uyvy, c.depth);
        DDSDraw::SetOverlaySwitch(c.overlaySwitch);
        DDSDraw draw;
        ASSERT_EQ(draw.Create(id, Format(320, 240)), 1);
        EXPECT_EQ(draw.GetMethod(), c.method);
        PictureFormat out;
        draw.GetOutputFormat(out);
        EXPECT_EQ(out.header.biCompression, c.compression);
        EXPECT_EQ(out.header.biBitCount, c.bits);
        EXPECT_EQ(out.header.biWidth, 320);
        EXPECT_EQ(out.header.biHeight, 240);
        EXPECT_EQ(out.header.biSizeImage, 320u * 240u * c.bits / 8);
        EXPECT_EQ(out.masks[0], c.redMask);
        draw.ReleaseSurfaces();
        EXPECT_EQ(DDSDraw::OverlayCount(), 0);
    }
}

TEST_F(DDSDrawTest, OneOverlayInTheLibraryAtATime)
{
    AddWindow(1, true, true, 32);
    AddWindow(2, true, true, 32);
    DDSDraw::SetOverlaySwitch(true);
    DDSDraw first, second, third;
    ASSERT_EQ(first.Create(1, Format(176, 144)), 1);
    ASSERT_EQ(second.Create(2, Format(176, 144)), 1);
    EXPECT_EQ(first.GetMethod(), DDSDraw::Method::Overlay);
    EXPECT_EQ(second.GetMethod(), DDSDraw::Method::Offscreen);
    EXPECT_EQ(DDSDraw::OverlayCount(), 1);
    // Creating again releases first, so a drawer never counts twice.
    ASSERT_EQ(first.Create(1, Format(176, 144)), 1);
    EXPECT_EQ(first.GetMethod(), DDSDraw::Method::Overlay);
    EXPECT_EQ(DDSDraw::OverlayCount(), 1);
    first.ReleaseSurfaces();
    first.ReleaseSurfaces();
    EXPECT_EQ(DDSDraw::OverlayCount(), 0);
    ASSERT_EQ(third.Create(2, Format(176, 144)), 1);
    EXPECT_EQ(third.GetMethod(), DDSDraw::Method::Overlay);
    third.ReleaseSurfaces();
    second.ReleaseSurfaces();
}

TEST_F(DDSDrawTest, UnknownWindowOrNoHostSetsNothingUp)
{
    DDSDraw draw;
    EXPECT_EQ(draw.Create(77, Format(320, 240)), 0);
    EXPECT_EQ(draw.GetMethod(), DDSDraw::Method::None);
    AddWindow(77, false, false, 32);
    SetVideoWindowHost(nullptr);
    EXPECT_EQ(draw.Create(77, Format(320, 240)), 0);
    draw.Draw(reinterpret_cast<const uint8_t*>("x"));
}

TEST_F(DDSDrawTest, RgbReachesTheHostTopDown)
{
    AddWindow(5, false, false, 24);
    DDSDraw draw;
    ASSERT_EQ(draw.Create(5, Format(4, 3)), 1);
    draw.SetDestRect({10, 20, 330, 260});
    // Bottom-up rows: row 0 in memory is the bottom row shown.
    std::vector<uint8_t> picture(12 * 3);
    for (int row = 0; row < 3; ++row)
        std::fill_n(picture.begin() + row * 12, 12, static_cast<uint8_t>(row + 1));
    draw.Draw(picture.data());
    auto frames = m_host.Frames(5);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes[0], 3);
    EXPECT_EQ(frames[0].bytes[12], 2);
    EXPECT_EQ(frames[0].bytes[24], 1);
    EXPECT_EQ(frames[0].format.header.biHeight, -3);
    EXPECT_EQ(frames[0].source, (VideoRect{0, 0, 4, 3}));
    EXPECT_EQ(frames[0].destination, (VideoRect{10, 20, 330, 260}));

    // A picture the host refuses is skipped; the next one is drawn.
    m_host.FailPresent(5, true);
    draw.Draw(picture.data());
    m_host.FailPresent(5, false);
    draw.Draw(picture.data());
    EXPECT_EQ(m_host.Frames(5).size(), 2u);
}

TEST_F(DDSDrawTest, OverlayIsPresentedTopDownAndClippedToTheWindow)
{
    AddWindow(6, true, false, 32);
    DDSDraw::SetOverlaySwitch(true);
    DDSDraw draw;
    ASSERT_EQ(draw.Create(6, Format(2, 2)), 1);
    const uint8_t picture[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    draw.SetDestRect({-320, 0, 320, 240});
    draw.Draw(picture);
    draw.SetDestRect({700, 0, 900, 100}); // wholly outside: nothing to show
    draw.Draw(picture);
    auto frames = m_host.Frames(6);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, std::vector<uint8_t>(picture, picture + 8));
    EXPECT_EQ(frames[0].source, (VideoRect{1, 0, 2, 2}));
    EXPECT_EQ(frames[0].destination, (VideoRect{0, 0, 320, 240}));
    draw.ReleaseSurfaces();
}

TEST(ClipOverlayTest, EachEdgeCropsTheSourceInProportion)
{
    struct Case
    {
        VideoRect destination;
        VideoRect source, clipped;
    };
    // 352 x 288 picture scaled twice into a 640 x 480 area.
    const Case cases[] = {
        {{0, 0, 704, 576}, {0, 0, 320, 240}, {0, 0, 640, 480}},
        {{-64, 0, 640, 576}, {32, 0, 352, 240}, {0, 0, 640, 480}},
        {{0, -96, 704, 480}, {0, 48, 320, 288}, {0, 0, 640, 480}},
        {{100, 100, 452, 388}, {0, 0, 352, 288}, {100, 100, 452, 388}},
        // Cut on both sides: both crops in the scale of the whole picture.
        {{-64, -96, 1344, 1056}, {16, 24, 176, 144}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        VideoRect source{0, 0, 352, 288};
        VideoRect destination = c.destination;
        ASSERT_TRUE(ClipOverlay(640, 480, 352, 288, source, destination));
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(destination, c.clipped);
    }
    VideoRect source{0, 0, 352, 288};
    VideoRect outside{-400, 0, -10, 100};
    EXPECT_FALSE(ClipOverlay(640, 480, 352, 288, source, outside));
}

} // namespace
