#pragma once
// The terminal in this process over the real libkelvane.so beside AvPeer
// processes, for the end-to-end tests and the terminal's CPU benchmark: a
// login of its own, the devices the terminal runs on (the virtual audio
// device, the test-pattern camera at 352 x 288 and 25 pictures a second) and
// reading the peer's lines while the terminal's events run.
#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AvPeerProcess.h"
#include "ClientSettings.h"
#include "KelvaneAvManager.h"
#include "TestPatternCamera.h"
#include "VirtualAudioBackend.h"

namespace termpeer {
using namespace std::chrono_literals;

// Test-pattern formats: pixel format row (YUY2, I420, RGB24) * 18 + size row * 3 + rate row.
constexpr uint32_t kI420Cif25 = 1 * 18 + 2 * 3 + 1;
constexpr uint32_t kMpeg4 = 1;
constexpr uint32_t kKbps = 512;

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "termclient_e2e";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

template <class Done> bool PumpUntil(Done done, std::chrono::milliseconds deadline = 30s)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The rest of the peer's next line starting with `key`, read on another thread
// while this one runs the terminal's events; empty when none came.
inline std::string PeerLine(AvPeerProcess& peer, const std::string& key, int timeoutMs = 30000)
{
    auto line = std::async(std::launch::async, [&] {
        std::string text;
        while (peer.ReadLine(text, timeoutMs))
            if (text.rfind(key + " ", 0) == 0)
                return text.substr(key.size() + 1);
        return std::string();
    });
    while (line.wait_for(10ms) != std::future_status::ready)
        QApplication::processEvents();
    return line.get();
}

inline uint64_t PeerNumber(AvPeerProcess& peer, const std::string& key, int timeoutMs = 30000)
{
    const std::string text = PeerLine(peer, key, timeoutMs);
    return text.empty() ? 0 : std::stoull(text);
}

template <class Names> int IndexOf(const Names& names, const std::string& name)
{
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int(it - names.begin());
}

// The terminal's media manager, counting what the server switches.
class WatchedAv final : public CKelvaneAvManager
{
public:
    std::atomic<int> startSends{0}, stopSends{0}, videoCaptures{0}, addedSources{0};
    std::atomic<uint16_t> sendPort{0};

    int AddSource(uint32_t userId) override
    {
        ++addedSources;
        return CKelvaneAvManager::AddSource(userId);
    }

    int StartSend(int confId, int userId, const char* serverAddress, uint16_t port) override
    {
        sendPort = port;
        ++startSends;
        return CKelvaneAvManager::StartSend(confId, userId, serverAddress, port);
    }
    void StopSend() override
    {
        ++stopSends;
        CKelvaneAvManager::StopSend();
    }
    int StartVideoCapture(int device, int format, int encoder, int mode, int kbps, int w, int h) override
    {
        ++videoCaptures;
        return CKelvaneAvManager::StartVideoCapture(device, format, encoder, mode, kbps, w, h);
    }
};

// The index of the virtual capture (playback) device, -1 when it is missing.
inline int VirtualDeviceIndex(IAvManager& av, bool capture)
{
    char name[256];
    const int count = capture ? av.GetCapDevicesCount() : av.GetPlayDevicesCount();
    const char* wanted = capture ? VirtualAudioBackend::kCaptureName : VirtualAudioBackend::kPlaybackName;
    for (int i = 0; i < count; ++i) {
        const int got = capture ? av.GetCapDeviceName(unsigned(i), name, sizeof name)
                                : av.GetPlayDeviceName(unsigned(i), name, sizeof name);
        if (got && std::string(name) == wanted)
            return i;
    }
    return -1;
}

// The terminal's settings for the virtual audio device and the test-pattern
// camera; false when one of them is missing.
inline bool UseVirtualDevices(IAvManager& av, ClientSettings& settings)
{
    std::vector<std::string> cameras;
    av.EnumDevices(cameras);
    const int camera = IndexOf(cameras, TestPatternCamera::kName);
    const int capture = VirtualDeviceIndex(av, true), play = VirtualDeviceIndex(av, false);
    if (camera < 0 || capture < 0 || play < 0)
        return false;
    settings.Video_CaptureDev = uint32_t(camera);
    settings.Video_Size = kI420Cif25;
    settings.Video_FrameRate = 25;
    settings.Video_Encoder = kMpeg4;
    settings.Video_BitRate = kKbps;
    settings.Audio_Capture = uint32_t(capture);
    settings.Audio_Play = uint32_t(play);
    return true;
}

} // namespace termpeer
