#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Logger.h"
#include "MemoryWindowHost.h"
#include "RenderTestSupport.h"
#include "TempDir.h"
#include "VideoRenderDec.h"
#include "VideoRenderManager.h"
#include "WaitUntil.h"

namespace {

constexpr VideoWindowId kWindow = 1;

// What the table did to the renders it made.
struct Calls
{
    std::atomic<int> enableRend{0};
    std::atomic<int> enablePostProc{0};
    std::atomic<int> lastPostProc{-1};
    std::atomic<int> settings{0};
    std::atomic<int> destroyed{0};
    ImgFilterSetting lastSettings{};
};

class CountingRender : public CVideoRenderDec
{
public:
    CountingRender(Calls& calls, const std::string& settingsFile)
        : CVideoRenderDec(nullptr, Clock::System(), settingsFile), m_calls(calls)
    {}
    ~CountingRender() override
    {
        // Stopped before it is freed: its thread no longer runs.
        EXPECT_EQ(IsStopped(), 1);
        ++m_calls.destroyed;
    }
    void EnableRend(int on) override
    {
        ++m_calls.enableRend;
        CVideoRenderDec::EnableRend(on);
    }
    void EnablePostProc(int on) override
    {
        ++m_calls.enablePostProc;
        m_calls.lastPostProc = on;
        CVideoRenderDec::EnablePostProc(on);
    }
    void SetImgProcSetting(const ImgFilterSetting& setting) override
    {
        ++m_calls.settings;
        m_calls.lastSettings = setting;
        CVideoRenderDec::SetImgProcSetting(setting);
    }

private:
    Calls& m_calls;
};

class RenderManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetVideoWindowHost(&m_host);
        DDSDraw::SetOverlaySwitch(false);
        m_host.AddWindow(kWindow, {0, 0, 320, 240}, {false, false, 32});
        ASSERT_TRUE(m_dir.Ok());
    }
    void TearDown() override { SetVideoWindowHost(nullptr); }

    VideoRenderManager::RenderFactory Counting()
    {
        return [this] { return std::make_unique<CountingRender>(m_calls, m_dir / "set.ini"); };
    }

    MemoryWindowHost m_host;
    TempDir m_dir;
    Calls m_calls;
};

TEST_F(RenderManagerTest, IdsCountFromOneAndAreNeverReused)
{
    VideoRenderManager table(nullptr, Counting());
    EXPECT_EQ(table.Create(kWindow), 1u);
    EXPECT_EQ(table.Create(kWindow), 2u);
    table.Destroy(1);
    EXPECT_EQ(m_calls.destroyed, 1);
    EXPECT_EQ(table.Create(kWindow), 3u);
}

TEST_F(RenderManagerTest, AWindowThatDoesNotExistGetsNoRender)
{
    VideoRenderManager table(nullptr, Counting());
    EXPECT_EQ(table.Create(99), 0u);
    EXPECT_EQ(m_calls.destroyed, 1) << "the render made for it is gone";
    for (size_t b = 0; b < VideoRenderManager::kBuckets; ++b)
        EXPECT_TRUE(table.BucketIds(b).empty());
    EXPECT_EQ(table.Create(kWindow), 1u) << "no id was used up";
}

TEST_F(RenderManagerTest, IdsElevenApartShareABucket)
{
    VideoRenderManager table(nullptr, Counting());
    for (uint32_t id = 1; id <= 23; ++id)
        ASSERT_EQ(table.Create(kWindow), id);
    EXPECT_EQ(table.BucketIds(1), (std::vector<uint32_t>{1, 12, 23}));
    table.Destroy(12);
    EXPECT_EQ(table.BucketIds(1), (std::vector<uint32_t>{1, 23}));
    EXPECT_EQ(table.SavePicture(1, (m_dir / "a.bmp").c_str()), 1);
    EXPECT_EQ(table.SavePicture(23, (m_dir / "a.bmp").c_str()), 1);
    EXPECT_EQ(table.SavePicture(12, (m_dir / "a.bmp").c_str()), 0);
}

TEST_F(RenderManagerTest, AnIdThatNamesNoRenderDoesNothing)
{
    VideoRenderManager table(nullptr, Counting());
    ASSERT_EQ(table.Create(kWindow), 1u);
    ASSERT_EQ(table.Create(kWindow), 2u);
    table.Destroy(2);
    const std::string file = m_dir / "x.bmp";
    const uint8_t frame[16] = {};
    for (uint32_t id : {0u, 2u, 3u}) {
        table.Write(id, frame, sizeof frame);
        table.SetWindowPos(id, {0, 0, 10, 10});
        table.EnableRend(id, 0);
        table.DrawText(id, "x");
        table.DrawTextAt(id, "x", 1, 1);
        table.OnEraseBk(id);
        table.SetNotify(id, kWindow, 1, 1);
        table.SetRecord(id, 1, nullptr, nullptr);
        table.EnablePostProcForRender(id, 1);
        table.Destroy(id);
        EXPECT_EQ(table.SetImage(id, file.c_str(), IMG_TOPLEFT), 0) << id;
        EXPECT_EQ(table.SetImageAt(id, file.c_str(), 1, 1), 0) << id;
        EXPECT_EQ(table.SavePicture(id, file.c_str()), 0) << id;
        EXPECT_EQ(table.GetWidth(id), 0) << id;
        EXPECT_EQ(table.GetHeight(id), 0) << id;
    }
    EXPECT_EQ(m_calls.enableRend, 0);
    EXPECT_EQ(m_calls.destroyed, 1);
    EXPECT_EQ(table.SetImage(1, file.c_str(), IMG_TOPLEFT), 1);
}

TEST_F(RenderManagerTest, SwitchesReachRendersOnlyWhenTheyChange)
{
    VideoRenderManager table(nullptr, Counting());
    ASSERT_EQ(table.Create(kWindow), 1u);
    ASSERT_EQ(table.Create(kWindow), 2u);
    const int afterCreate = m_calls.enablePostProc;

    table.EnablePostProc(1);
    table.EnablePostProc(1);
    EXPECT_EQ(m_calls.enablePostProc - afterCreate, 2) << "each render once";
    table.EnablePostProc(0);
    EXPECT_EQ(m_calls.enablePostProc - afterCreate, 4);

    table.EnableRend(1, 1);
    EXPECT_EQ(m_calls.enableRend, 0) << "renders draw from the start";
    table.EnableRend(1, 0);
    table.EnableRend(1, 0);
    EXPECT_EQ(m_calls.enableRend, 1);
    table.EnableRend(1, 1);
    EXPECT_EQ(m_calls.enableRend, 2);

    // One render's own switch leaves the library-wide one alone.
    table.EnablePostProcForRender(2, 1);
    EXPECT_EQ(m_calls.enablePostProc - afterCreate, 5);
    table.EnablePostProc(0);
    EXPECT_EQ(m_calls.enablePostProc - afterCreate, 5);
}

TEST_F(RenderManagerTest, ANewRenderGetsTheLibraryWideSwitchAndSettings)
{
    VideoRenderManager table(nullptr, Counting());
    ImgFilterSetting defaults;
    VideoRenderManager::GetDefImgProcSetting(defaults);
    ASSERT_EQ(table.Create(kWindow), 1u);
    EXPECT_EQ(m_calls.lastPostProc, 0);
    EXPECT_EQ(std::memcmp(&m_calls.lastSettings, &defaults, sizeof defaults), 0);

    ImgFilterSetting mine = defaults;
    mine.hue = 30;
    mine.sharpenEnable = 0;
    table.SetImgProcSetting(mine);
    EXPECT_EQ(m_calls.settings, 2) << "the existing render got them";
    table.EnablePostProc(1);
    ASSERT_EQ(table.Create(kWindow), 2u);
    EXPECT_EQ(m_calls.lastPostProc, 1);
    EXPECT_EQ(std::memcmp(&m_calls.lastSettings, &mine, sizeof mine), 0);
}

TEST_F(RenderManagerTest, RendersLeftAtTeardownAreStoppedAndFreed)
{
    CaptureSink sink;
    Logger::SetDebuggerSink(&sink);
    {
        Logger log(Logger::kDebugger, 1);
        VideoRenderManager table(&log, Counting());
        ASSERT_EQ(table.Create(kWindow), 1u);
        ASSERT_EQ(table.Create(kWindow), 2u);
        table.Destroy(1);
    }
    Logger::SetDebuggerSink(nullptr);
    EXPECT_EQ(m_calls.destroyed, 2);
    EXPECT_EQ(sink.Count("render 2 was not destroyed"), 1u) << sink.Text();
}

TEST_F(RenderManagerTest, FramesWrittenThroughTheTableAreDrawn)
{
    VideoRenderManager table(nullptr, Clock::System(), m_dir / "set.ini");
    const uint32_t id = table.Create(kWindow);
    ASSERT_NE(id, 0u);
    table.SetWindowPos(id, {10, 20, 170, 140});
    Mpeg4FrameSource source(176, 144);
    ASSERT_TRUE(source.Ok());
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> frame = source.Next();
        table.Write(id, frame.data(), static_cast<uint32_t>(frame.size()));
    }
    ASSERT_TRUE(WaitUntil([&] { return m_host.Frames(kWindow).size() == 3; }));
    EXPECT_EQ(table.GetWidth(id), 176);
    EXPECT_EQ(table.GetHeight(id), 144);
    const auto frames = m_host.Frames(kWindow);
    EXPECT_EQ(frames[2].destination, (VideoRect{10, 20, 170, 140}));
    EXPECT_GE(PsnrRgb32(frames[2].bytes, PatternTopDownRgb32(176, 144, 2)), 30.0);
}

} // namespace
