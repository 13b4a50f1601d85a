// The library loaded at run time, every kind of thread of it started through
// the exports, then unloaded without a word of shutting down: no thread of it
// may be left.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include "Kelvane.h"
#include "MemoryWindowHost.h"
#include "WaitUntil.h"

namespace {
constexpr VideoWindowId kWindow = 0x5200;
// Test-pattern formats: pixel format row (YUY2, I420, RGB24) * 18 + size row * 3 + rate row.
constexpr int kI420Qcif15 = 1 * 18 + 0 * 3 + 0;
constexpr int kMpeg4 = 1;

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

template <class F> F* Export(void* library, const char* name)
{
    return reinterpret_cast<F*>(::dlsym(library, name));
}

TEST(KelvaneUnload, NoThreadIsLeftAfterTheLibraryIsClosed)
{
    MemoryWindowHost host;
    host.AddWindow(kWindow, {0, 0, 176, 144}, {false, false, 32});
    VIDEO_SetWindowHost(&host);
    // PortAudio and the sound servers it loads keep process-lifetime caches that
    // they never free; kept loaded, those stay reachable and are not taken for
    // leaks of the library under test.
    ::dlopen("libportaudio.so.2", RTLD_NOW | RTLD_NODELETE);
    const size_t threads = ThreadCount();

    void* library = ::dlopen(KELVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    EXPECT_EQ(ThreadCount(), threads) << "loading starts nothing";

    auto* init = Export<decltype(AUDIO_MGR_Init)>(library, "AUDIO_MGR_Init");
    auto* capCount = Export<decltype(AUDIO_MGR_GetCapDevicesCount)>(library, "AUDIO_MGR_GetCapDevicesCount");
    auto* playCount =
        Export<decltype(AUDIO_MGR_GetPlayDevicesCount)>(library, "AUDIO_MGR_GetPlayDevicesCount");
    auto* startCapture = Export<decltype(AUDIO_MGR_StartCapture)>(library, "AUDIO_MGR_StartCapture");
    auto* startPlay = Export<decltype(AUDIO_MGR_StartPlay)>(library, "AUDIO_MGR_StartPlay");
    auto* connect = Export<decltype(AUDIO_MGR_Connect)>(library, "AUDIO_MGR_Connect");
    auto* videoCapture = Export<decltype(VIDEO_SMGR_StartCapture)>(library, "VIDEO_SMGR_StartCapture");
    auto* videoSend = Export<decltype(VIDEO_SMGR_StartSend)>(library, "VIDEO_SMGR_StartSend");
    auto* receiverStart = Export<decltype(VIDEO_RMGR_StartPreview)>(library, "VIDEO_RMGR_StartPreview");
    auto* receiverBind = Export<decltype(VIDEO_RMGR_BindLocalPort)>(library, "VIDEO_RMGR_BindLocalPort");
    ASSERT_TRUE(init && capCount && playCount && startCapture && startPlay && connect && videoCapture &&
                videoSend && receiverStart && receiverBind);

    ASSERT_EQ(init(1, 16000), 1);
    // The virtual devices are the last of each list.
    ASSERT_NE(startCapture(capCount() - 1), 0);
    ASSERT_NE(startPlay(playCount() - 1), 0);
    ASSERT_EQ(connect(1, 2, "127.0.0.1", 9), 1);
    ASSERT_EQ(videoCapture(static_cast<int>(VIDEO_CapDS_GetDevicesCount()) - 1, kI420Qcif15, kMpeg4, 0, 128,
                           176, 144),
              1);
    ASSERT_EQ(videoSend(1, 2, "127.0.0.1", 9), 1);
    void* receiver = receiverStart(nullptr, kWindow, 0x400);
    ASSERT_NE(receiver, nullptr);
    unsigned short port = 0;
    ASSERT_EQ(receiverBind(receiver, 1, 2, 3, port), 1);
    EXPECT_GT(ThreadCount(), threads + 4);

    ASSERT_EQ(::dlclose(library), 0);
    EXPECT_EQ(::dlopen(KELVANE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library is gone";
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threads; }))
        << ThreadCount() << " threads, " << threads << " before";
    VIDEO_SetWindowHost(nullptr);
}
} // namespace
