// The exports as a client calls them, on the library-wide objects.
#include <gtest/gtest.h>

#include <dirent.h>

#include "Kelvane.h"
#include "MemoryWindowHost.h"

namespace {
constexpr VideoWindowId kWindow = 0x5100;
constexpr VideoWindowId kNoWindow = 0x5199;
constexpr DWORD kNotifyMessage = 0x400 + 7;

size_t ThreadCount()
{
    size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir))
            n += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

class KelvaneExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.AddWindow(kWindow, {0, 0, 320, 240}, {false, false, 32});
        VIDEO_SetWindowHost(&m_host);
    }
    void TearDown() override { VIDEO_SetWindowHost(nullptr); }

    MemoryWindowHost m_host;
};

TEST_F(KelvaneExports, ReceiverOnAWindowWithoutRenderIsNullAndLeavesNothing)
{
    const size_t threads = ThreadCount();
    void* handle = VIDEO_RMGR_StartPreview(reinterpret_cast<void*>(uintptr_t{5}), kNoWindow, kNotifyMessage);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_TRUE(m_host.Notifications(kNoWindow).empty());
    // The null handle is ignored by every call that takes one.
    unsigned short port = 7;
    EXPECT_EQ(VIDEO_RMGR_BindLocalPort(handle, 1, 2, 3, port), 0);
    EXPECT_EQ(port, 7);
    EXPECT_EQ(VIDEO_RMGR_SendTo(handle, "127.0.0.1", 10002), 0);
    EXPECT_EQ(VIDEO_RMGR_SavePicture(handle, "/nonexistent/x.bmp"), 0);
    VIDEO_RMGR_DrawText(handle, "x", POINT{1, 1}, 1);
    VIDEO_RMGR_StopPreview(handle);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(KelvaneExports, ReceiverOnAWindowOpensBindsAndStopsClearingTheHandle)
{
    void* handle = VIDEO_RMGR_StartPreview(reinterpret_cast<void*>(uintptr_t{5}), kWindow, kNotifyMessage);
    ASSERT_NE(handle, nullptr);
    unsigned short port = 0;
    EXPECT_EQ(VIDEO_RMGR_BindLocalPort(handle, 1, 2, 3, port), 1);
    EXPECT_GE(port, 10000);
    VIDEO_RMGR_StopPreview(handle);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(KelvaneExports, DeviceAndEncoderListsAreEmptiedFirst)
{
    CStringList names{"stale one", "stale two", "stale three", "stale four", "stale five", "stale six"};
    const int count = VIDEO_EnumDevices(names);
    EXPECT_EQ(count, static_cast<int>(VIDEO_CapDS_GetDevicesCount()));
    ASSERT_EQ(names.size(), static_cast<size_t>(count));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "Quillon Test Pattern");
    for (const auto& name : names)
        EXPECT_EQ(name.rfind("stale", 0), std::string::npos);

    CStringList encoders{"stale"};
    EXPECT_EQ(VIDEO_EnumEncoders(encoders), VIDEO_CapDS_GetEncoderCount());
    ASSERT_EQ(encoders.size(), static_cast<size_t>(VIDEO_CapDS_GetEncoderCount()));
    EXPECT_NE(encoders[0], "stale");
}

TEST_F(KelvaneExports, SourceVolumeIsOneForASourceNotInTheMix)
{
    EXPECT_EQ(AUDIO_MGR_SetSourceVolume(4711, 50), 1) << "before the engine is made";
    ASSERT_EQ(AUDIO_MGR_Init(1, 16000), 1);
    EXPECT_EQ(AUDIO_MGR_SourceIsExist(4711), 0);
    EXPECT_EQ(AUDIO_MGR_SetSourceVolume(4711, 50), 1);
    ASSERT_NE(AUDIO_MGR_AddSource(4712), 0);
    EXPECT_EQ(AUDIO_MGR_SourceIsExist(4712), 1);
    EXPECT_EQ(AUDIO_MGR_SetSourceVolume(4712, 50), 1);
    AUDIO_MGR_DelSource(4712);
    AUDIO_MGR_Release();
}

TEST_F(KelvaneExports, ProcessorParametersGoThroughAnIntAndANullValueIsRefused)
{
    ASSERT_EQ(AUDIO_MGR_Init(1, 16000), 1);
    int codec = 7;
    EXPECT_EQ(AUDIO_MGR_Processer_SetParam(10, &codec), 1);
    int read = 0;
    EXPECT_EQ(AUDIO_MGR_Processer_GetParam(10, &read), 1);
    EXPECT_EQ(read, 7);
    EXPECT_EQ(AUDIO_MGR_Processer_SetParam(10, nullptr), 0);
    EXPECT_EQ(AUDIO_MGR_Processer_GetParam(10, nullptr), 0);
    AUDIO_MGR_Release();
}

TEST_F(KelvaneExports, MulticastSwitchWithTheServersZeroFieldsJoinsNothingAndLeavingSucceeds)
{
    // The server writes zeros into the login reply's group fields.
    EXPECT_EQ(KVAV_MultiCast_Set(1, "0.0.0.0", 0, 1, 2), 0);
    EXPECT_EQ(KVAV_MultiCast_Set(1, "", 0, 1, 2), 0);
    EXPECT_EQ(KVAV_MultiCast_Set(0, nullptr, 0, 0, 0), 1);
}

TEST_F(KelvaneExports, OwnPreviewPostsItsMessageToTheWindowThroughTheProgramsHost)
{
    constexpr int kI420Qcif15 = 1 * 18 + 0 * 3 + 0;
    constexpr int kMpeg4 = 1;
    ASSERT_EQ(VIDEO_SMGR_StartCapture(static_cast<int>(VIDEO_CapDS_GetDevicesCount()) - 1, kI420Qcif15, kMpeg4,
                                      0, 128, 176, 144),
              1);
    EXPECT_EQ(VIDEO_SMGR_StartPreview(reinterpret_cast<void*>(uintptr_t{9}), kWindow, kNotifyMessage), 1);
    const auto posted = m_host.Notifications(kWindow);
    VIDEO_SMGR_StopPreview();
    VIDEO_SMGR_StopCapture();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, kNotifyMessage);
    EXPECT_EQ(posted[0].wParam, 9u);
    EXPECT_EQ(posted[0].lParam, 0);
}
} // namespace
