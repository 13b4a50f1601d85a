#include "VideoExports.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MemoryWindowHost.h"
#include "ModulePath.h"
#include "RenderTestSupport.h"
#include "TempDir.h"
#include "WaitUntil.h"

namespace {

constexpr VideoWindowId kWindow = 0x5000;
constexpr VideoWindowId kNoWindow = 0x5001;
constexpr VideoWindowId kNotifyWindow = 0x5002;
constexpr int kWidth = 176;
constexpr int kHeight = 144;

class VideoExportsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.AddWindow(kWindow, {0, 0, kWidth, kHeight}, {false, false, 32});
        m_host.AddWindow(kNotifyWindow, {0, 0, 10, 10}, {false, false, 32});
        VIDEO_SetWindowHost(&m_host);
    }
    void TearDown() override { VIDEO_SetWindowHost(nullptr); }

    MemoryWindowHost m_host;
};

} // namespace

// Ids that name no render (0, one never made, one destroyed) change nothing
// and give 0, whatever the export.
TEST_F(VideoExportsTest, IdsNamingNoRenderAreIgnored)
{
    const uint32_t live = VIDEO_Render_Create(kWindow);
    ASSERT_NE(live, 0u);
    const uint32_t destroyed = VIDEO_Render_Create(kWindow);
    ASSERT_NE(destroyed, 0u);
    VIDEO_Render_Destroy(destroyed);

    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    unsigned char frame[16] = {0x01, 0x00, 0xC8, 176, 0, 144, 0};
    for (const uint32_t id : {0u, destroyed, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        VIDEO_Render_Write(id, frame, sizeof frame);
        VIDEO_Render_SetWindowPos(id, RECT{0, 0, 10, 10});
        VIDEO_Render_EnableRend(id, 0);
        VIDEO_Render_DrawText(id, "text");
        VIDEO_Render_DrawText(id, "text", POINT{999, 999});
        EXPECT_EQ(VIDEO_Render_SetImage(id, nullptr, IMG_NONE), 0);
        EXPECT_EQ(VIDEO_Render_SetImage(id, nullptr, POINT{1, 1}), 0);
        EXPECT_EQ(VIDEO_Render_SavePicture(id, (dir / "p.bmp").c_str()), 0);
        VIDEO_Render_OnEraseBk(id);
        VIDEO_Render_SetNotify(id, kWindow, WM_USER + 103, 7);
        VIDEO_Render_SetRecord(id, 1, nullptr, nullptr);
        VIDEO_Render_EnablePostProc(id, 1);
        EXPECT_EQ(VIDEO_Render_GetWidth(id), 0);
        EXPECT_EQ(VIDEO_Render_GetHeight(id), 0);
        VIDEO_Render_Destroy(id);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "p.bmp"));
    EXPECT_TRUE(m_host.Frames(kWindow).empty());
    EXPECT_TRUE(m_host.Notifications(kWindow).empty());

    // The live render was left alone, and takes a null frame or path as nothing.
    VIDEO_Render_Write(live, nullptr, 100);
    EXPECT_EQ(VIDEO_Render_SavePicture(live, nullptr), 1);
    VIDEO_Render_Destroy(live);
}

// A window that does not exist, or no host at all, gives 0 and uses up no id.
TEST_F(VideoExportsTest, CreateForAMissingWindowLeavesNothing)
{
    const uint32_t first = VIDEO_Render_Create(kWindow);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(VIDEO_Render_Create(kNoWindow), 0u);
    VIDEO_SetWindowHost(nullptr);
    EXPECT_EQ(VIDEO_Render_Create(kWindow), 0u);
    VIDEO_SetWindowHost(&m_host);
    const uint32_t next = VIDEO_Render_Create(kWindow);
    EXPECT_EQ(next, first + 1);
    VIDEO_Render_Destroy(first);
    VIDEO_Render_Destroy(next);
}

TEST_F(VideoExportsTest, GetDefImgProcSettingFillsTheDefaults)
{
    ImgFilterSetting got;
    std::memset(&got, 0x5A, sizeof got);
    VIDEO_Render_GetDefImgProcSetting(got);
    EXPECT_EQ(got.saturation, 64);
    EXPECT_EQ(got.lumaGain, 128);
    EXPECT_EQ(got.gamma, 100);
    EXPECT_EQ(got.denoiseLuma, 150);
    EXPECT_EQ(got.deblockQuality, 6);
    EXPECT_EQ(got.neutralGamma, 100);
}

// Encoded frames written through the exports come out of the host as the
// pictures they were made from. The notice's user value is passed whole,
// as callers put a window id or an address there.
TEST_F(VideoExportsTest, WrittenFramesReachTheHostDecoded)
{
    Mpeg4FrameSource source(kWidth, kHeight);
    ASSERT_TRUE(source.Ok());
    const uint32_t id = VIDEO_Render_Create(kWindow);
    ASSERT_NE(id, 0u);
    const unsigned long user = 0x123456789AUL;
    VIDEO_Render_SetNotify(id, kNotifyWindow, WM_USER + 103, user);
    RecordLog record;
    VIDEO_Render_SetRecord(id, 1, &record, &RecordLog::Callback);
    std::vector<std::vector<uint8_t>> written;
    for (int i = 0; i < 3; ++i) {
        written.push_back(source.Next());
        ASSERT_FALSE(written.back().empty());
        VIDEO_Render_Write(id, written.back().data(), static_cast<uint32_t>(written.back().size()));
        // The render's once-a-second statistics notice may come first when
        // writes lie a second apart, as on a loaded machine: the new decoder's
        // notice is awaited before any later write.
        if (i == 0)
            ASSERT_TRUE(WaitUntil([&] { return !m_host.Notifications(kNotifyWindow).empty(); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return m_host.Frames(kWindow).size() >= 3; }));
    const auto frames = m_host.Frames(kWindow);
    EXPECT_GE(PsnrRgb32(frames[2].bytes, PatternTopDownRgb32(kWidth, kHeight, 2)), 30.0);
    EXPECT_LT(PsnrRgb32(frames[2].bytes, PatternTopDownRgb32(kWidth, kHeight, 0)), 30.0);
    EXPECT_EQ(record.Copy(), written);
    const auto notices = m_host.Notifications(kNotifyWindow);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0].message, WM_USER + 103);
    EXPECT_EQ(notices[0].wParam, user);
    EXPECT_EQ(notices[0].lParam, 0) << "a new decoder";
    EXPECT_EQ(VIDEO_Render_GetWidth(id), kWidth);
    EXPECT_EQ(VIDEO_Render_GetHeight(id), kHeight);
    VIDEO_Render_Destroy(id);
}

// The overlay switch set through the export is the one the library's renders
// read: with it on, a window that takes YUY2 gets the overlay's packed YUV.
TEST_F(VideoExportsTest, OverlaySwitchReachesTheRenders)
{
    constexpr VideoWindowId kYuvWindow = 0x5003;
    m_host.AddWindow(kYuvWindow, {0, 0, kWidth, kHeight}, {true, false, 32});
    for (const auto& [on, bits] : {std::pair{1, 16}, std::pair{0, 32}}) {
        SCOPED_TRACE(on);
        VIDEO_Render_EnableOverlay(on);
        Mpeg4FrameSource source(kWidth, kHeight);
        ASSERT_TRUE(source.Ok());
        const uint32_t id = VIDEO_Render_Create(kYuvWindow);
        ASSERT_NE(id, 0u);
        std::vector<uint8_t> key = source.Next();
        const size_t before = m_host.Frames(kYuvWindow).size();
        VIDEO_Render_Write(id, key.data(), static_cast<uint32_t>(key.size()));
        ASSERT_TRUE(WaitUntil([&] { return m_host.Frames(kYuvWindow).size() > before; }));
        EXPECT_EQ(m_host.Frames(kYuvWindow).back().format.header.biBitCount, bits);
        VIDEO_Render_Destroy(id);
    }
}

// Loaded from a folder of its own, the library logs into that folder's log/,
// keeping the previous log as .bak; a render still alive when it is unloaded
// is stopped then.
TEST(VideoLibraryLoadTest, LogsBesideItselfAndStopsLeftRendersAtUnload)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::filesystem::path original = ModuleFolder(reinterpret_cast<const void*>(&VIDEO_Render_Create));
    std::filesystem::create_directories(dir / "log");
    WriteAll(dir / "log/Video.log", "previous run\n");
    std::filesystem::copy_file(original / "libvideo.so", dir / "libvideo-copy.so");

    MemoryWindowHost host;
    host.AddWindow(kWindow, {0, 0, kWidth, kHeight}, {false, false, 32});
    void* lib = ::dlopen((dir / "libvideo-copy.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto setHost = reinterpret_cast<decltype(&VIDEO_SetWindowHost)>(::dlsym(lib, "VIDEO_SetWindowHost"));
    auto create = reinterpret_cast<decltype(&VIDEO_Render_Create)>(::dlsym(lib, "VIDEO_Render_Create"));
    ASSERT_TRUE(setHost && create);
    setHost(&host);
    EXPECT_EQ(create(kWindow), 1u) << "the copy has its own render table";
    ::dlclose(lib);

    const std::string log = ReadAll(dir / "log/Video.log");
    EXPECT_EQ(log.find("<DllMain>,Loaded KVVideo.dll\n"), log.find("<DllMain>")) << log;
    EXPECT_NE(log.find("<DllMain>,Loaded KVVideo.dll\n"), std::string::npos) << log;
    EXPECT_NE(log.find("render 1 was not destroyed, stopping it\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<DllMain>,Unloaded KVVideo.dll\n"), std::string::npos) << log;
    EXPECT_EQ(ReadAll(dir / "log/Video.log.bak"), "previous run\n");
}
