// One conference participant with real audio and video and no windows: logs
// in to the server, drives libkelvane.so through the client's media manager
// and the client core's command receiver, on the virtual audio device, the
// test-pattern camera and a memory window host.
// Usage: AvPeer <server tcp port> <name> <tone Hz> <fec mode> <played wav> [audio host:port]
// Prints "id <user id>" and "audio-port <port>" once connected, then obeys
// lines on standard input:
//   speak               asks for the floor (others add this voice when the server says so)
//   floor <id>          gives that participant the floor, as a chair does
//   camera              starts the camera (640x480, MPEG-4, 1 Mbit/s) and announces it
//   watch <id>          asks for that participant's video once its camera is known
//                       ("recv-video <port>" once open)
//   frames              "frames <pictures presented>"
//   report              checks the frames so far: "order-faults <n>" (frame heads out of
//                       order), "unreadable <n>" and "not-rising <n>" (pictures whose drawn
//                       number could not be read or did not rise), "samples <n>" and
//                       "psnr-centi-db <lowest PSNR of the samples against the camera * 100>"
//   stop-video <id>     closes the receiver and tells the server to stop that video
//   bursts <n>          captures n tone bursts of 100 ms, one a second ("bursts-done 1")
//   dump                the moments (monotonic microseconds) of what passed so far, for the
//                       latency benchmark: "cap-onset <us>" (a burst captured), "play-onset <us>"
//                       (a burst played), "captured <n> <us>" (camera picture n in the own
//                       preview), "shown <n> <us>" (received picture n presented); then "end 1"
//   quit
// A sender prints "video-send 1" and "video-stopped 1" when the server starts and
// stops its sending, and "video-width <old> <new>" for each width a watcher reports.
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "AudioDevice.h"
#include "CameraWatch.h"
#include "CmdManager.h"
#include "CmdReceiver.h"
#include "QuietConferenceWindow.h"
#include "INetSocket.h"
#include "IRecorder.h"
#include "Kelvane.h"
#include "KelvaneAvManager.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "MemoryWindowHost.h"
#include "PatternFrameNumber.h"
#include "RenderTestSupport.h"
#include "TestPatternCamera.h"
#include "UserManager.h"

namespace {
constexpr VideoWindowId kWindow = 0x7400;
constexpr VideoWindowId kPreviewWindow = 0x7401;
constexpr DWORD kNotifyMessage = 0x400 + 103;
constexpr int kWidth = 640, kHeight = 480;
// Test-pattern formats: pixel format row (YUY2, I420, RGB24) * 18 + size row * 3 + rate row.
constexpr int kI420Vga30 = 1 * 18 + 3 * 3 + 2;
constexpr int kMpeg4 = 1;
constexpr int kKbps = 1000;
// Every this many presented pictures one is kept to compare with the camera's.
constexpr size_t kSampleEvery = 20;
constexpr size_t kSamples = 5;

std::mutex g_outLock;
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...)
{
    std::lock_guard guard(g_outLock);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

uint64_t NowUs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000 + uint64_t(t.tv_nsec) / 1000;
}

// When bursts were captured and played and frames encoded and shown.
class Moments
{
public:
    void Add(const char* what, uint64_t us, int frame = -1)
    {
        std::lock_guard guard(m_lock);
        m_lines.push_back(frame < 0
                              ? std::string(what) + " " + std::to_string(us)
                              : std::string(what) + " " + std::to_string(frame) + " " + std::to_string(us));
    }
    void Dump()
    {
        std::lock_guard guard(m_lock);
        std::string text;
        for (const auto& line : m_lines)
            text += line + "\n";
        Say("%send 1\n", text.c_str());
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};
Moments g_moments;

// A burst begins where a block's mean level rises above the threshold after a quiet one.
struct OnsetDetector
{
    const char* what;
    bool loud = false;
    static long Callback(void* context, uintptr_t, uint8_t* data, unsigned long length)
    {
        auto* self = static_cast<OnsetDetector*>(context);
        const auto* pcm = reinterpret_cast<const int16_t*>(data);
        const size_t n = length / 2;
        uint64_t sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += uint64_t(std::abs(int(pcm[i])));
        const bool loud = n > 0 && sum / n > 1000;
        if (loud && !self->loud)
            g_moments.Add(self->what, NowUs());
        self->loud = loud;
        return 0;
    }
};

// The client's media manager, telling the test when the server starts and stops the own video
// and the widths it is watched at.
class PeerAv final : public CKelvaneAvManager
{
public:
    int StartSend(int confId, int userId, const char* serverAddress, uint16_t port) override
    {
        const int started = CKelvaneAvManager::StartSend(confId, userId, serverAddress, port);
        Say("video-send %d\n", started);
        return started;
    }
    void StopSend() override
    {
        CKelvaneAvManager::StopSend();
        Say("video-stopped 1\n");
    }
    void SetVideoWidth(int oldWidth, int newWidth) override
    {
        CKelvaneAvManager::SetVideoWidth(oldWidth, newWidth);
        Say("video-width %d %d\n", oldWidth, newWidth);
    }
};

class NoRecorder final : public IRecorder
{
public:
    int AddAudio(int) override { return 1; }
    int DelAudio(int) override { return 1; }
    int WriteAudioData(const uint8_t*, int, int, uint32_t) override { return 1; }
};

// The windows of this peer, without windows: the camera's preview, where each
// picture's number is noted as captured, and the received video, where it is
// noted as shown, counted, checked for rising and a few pictures kept.
class SampledHost final : public MemoryWindowHost
{
public:
    bool Present(VideoWindowId id, const uint8_t* picture, const PictureFormat& format, const VideoRect&,
                 const VideoRect&) override
    {
        const int number = PatternFrameNumber(picture, format);
        g_moments.Add(id == kPreviewWindow ? "captured" : "shown", NowUs(), number);
        if (id != kWindow)
            return true;
        std::lock_guard guard(m_lock);
        ++m_presented;
        if (number < 0)
            ++m_unreadable;
        else if (number <= m_lastNumber)
            ++m_notRising;
        m_lastNumber = std::max(m_lastNumber, number);
        if (m_presented % kSampleEvery == 0 && m_samples.size() < kSamples && number >= 0 &&
            format.header.biWidth == kWidth && std::abs(format.header.biHeight) == kHeight)
            m_samples.push_back(
                {number, std::vector<uint8_t>(picture, picture + size_t(kWidth) * kHeight * 4)});
        return true;
    }
    struct Sample
    {
        int number;
        std::vector<uint8_t> picture;
    };
    size_t Presented()
    {
        std::lock_guard guard(m_lock);
        return m_presented;
    }
    std::vector<Sample> Samples()
    {
        std::lock_guard guard(m_lock);
        return m_samples;
    }
    int Unreadable()
    {
        std::lock_guard guard(m_lock);
        return m_unreadable;
    }
    int NotRising()
    {
        std::lock_guard guard(m_lock);
        return m_notRising;
    }

private:
    std::mutex m_lock;
    size_t m_presented = 0;
    int m_lastNumber = -1;
    int m_unreadable = 0;
    int m_notRising = 0;
    std::vector<Sample> m_samples;
};

// The frame heads the receiver's render accepted: each must follow the one before.
class HeadOrder
{
public:
    static void Callback(void* context, unsigned char* frame, unsigned long length)
    {
        auto* self = static_cast<HeadOrder*>(context);
        VIDEO_FRAME_HEAD head;
        if (!VIDEO_FRAME_HEAD::Read({frame, length}, head))
            return;
        std::lock_guard guard(self->m_lock);
        if (self->m_any) {
            const VIDEO_FRAME_HEAD& before = self->m_last;
            const bool inGroup = head.KeyFSeq == before.KeyFSeq && !head.IsKey() && head.FSeq > before.FSeq;
            const uint8_t groupsOn = uint8_t(head.KeyFSeq - before.KeyFSeq);
            const bool nextGroup = head.KeyFSeq != before.KeyFSeq && groupsOn < 8;
            self->m_faults += !(inGroup || nextGroup);
        }
        self->m_last = head;
        self->m_any = true;
    }
    int Faults()
    {
        std::lock_guard guard(m_lock);
        return m_faults;
    }

private:
    std::mutex m_lock;
    VIDEO_FRAME_HEAD m_last;
    bool m_any = false;
    int m_faults = 0;
};

// The PSNR of each sample against the camera's picture of the sample's number,
// made again by a camera of this process.
std::vector<double> SamplePsnr(const std::vector<SampledHost::Sample>& samples)
{
    std::vector<double> psnr(samples.size(), 0.0);
    int last = -1;
    for (const auto& sample : samples)
        last = std::max(last, sample.number);
    BITMAPINFOHEADER rgb;
    rgb.biWidth = kWidth;
    rgb.biHeight = -kHeight;
    rgb.biBitCount = 32;
    rgb.biSizeImage = uint32_t(kWidth * kHeight * 4);
    ColorConverter converter;
    if (!converter.Setup(I420Format(kWidth, kHeight), rgb))
        return psnr;

    TestPatternCamera::SetStepMode(true);
    TestPatternCamera camera;
    std::vector<uint8_t> picture, expected(rgb.biSizeImage);
    if (camera.SelectFormat(kI420Vga30) &&
        camera.Start([&](double, uint8_t* data, int32_t length) { picture.assign(data, data + length); })) {
        for (int n = 0; n <= last && camera.Step(); ++n)
            for (size_t k = 0; k < samples.size(); ++k)
                if (samples[k].number == n &&
                    converter.Convert(picture.data(), picture.size(), expected.data(), expected.size()))
                    psnr[k] = PsnrRgb32(samples[k].picture, expected);
        camera.Stop();
    }
    TestPatternCamera::SetStepMode(false);
    return psnr;
}

// The conference window as far as this peer has one: the own floor switches
// the own audio, a video reply opens the receiver into the memory window.
class PeerWindow final : public QuietConferenceWindow
{
public:
    PeerWindow(LoginParams& login, CUserManager& users, IAvManager& av, HeadOrder& heads,
               CCmdManager& commands)
        : m_login(login), m_av(av), m_heads(heads), m_camera(users, commands)
    {}
    ~PeerWindow() override { CloseReceiver(); }

    void CloseReceiver() { VIDEO_RMGR_StopPreview(m_receiver); }

    void Watch(uint32_t source) { m_camera.Watch(source); }
    void AddUser(uint32_t userId) override { m_camera.Check(userId); }
    void UpdateUser(uint32_t userId) override { m_camera.Check(userId); }
    void OnStartRecvVideo(const StartRecvVideo& reply) override
    {
        if (reply.result != 0) {
            Say("recv-video-refused %u\n", reply.result);
            return;
        }
        CloseReceiver();
        m_receiver = VIDEO_RMGR_StartPreview(reinterpret_cast<void*>(uintptr_t{reply.sourceUserID}), kWindow,
                                             kNotifyMessage);
        unsigned short port = 0;
        if (!m_receiver || !VIDEO_RMGR_BindLocalPort(m_receiver, int(m_login.confId), int(m_login.userId),
                                                     int(reply.sourceUserID), port)) {
            Say("recv-video-failed\n");
            return;
        }
        VIDEO_RMGR_SetRecord(m_receiver, 1, &m_heads, HeadOrder::Callback);
        VIDEO_RMGR_SendTo(m_receiver, m_login.serverAddress, reply.sendPort);
        Say("recv-video %u\n", port);
    }
    void SetSpeakState(uint8_t status) override
    {
        if (status == 2)
            m_av.SetSendAudio(1);
        else if (status == 0)
            m_av.SetSendAudio(0);
    }
    void OnConnectionLost() override { Say("connection-lost 1\n"); }
    void RemoveUserVideo(uint32_t) override { CloseReceiver(); }


private:
    LoginParams& m_login;
    IAvManager& m_av;
    HeadOrder& m_heads;
    CameraWatch m_camera;
    void* m_receiver = nullptr;
};

void Report(SampledHost& host, HeadOrder& heads)
{
    const auto samples = host.Samples();
    const auto psnr = SamplePsnr(samples);
    const double lowest = psnr.empty() ? 0.0 : *std::min_element(psnr.begin(), psnr.end());
    Say("order-faults %d\nunreadable %d\nnot-rising %d\nsamples %zu\npsnr-centi-db %d\n", heads.Faults(),
        host.Unreadable(), host.NotRising(), samples.size(), int(lowest * 100));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: AvPeer port name toneHz fecMode played.wav [host:port]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    // Log lines go to standard error: standard output carries only the lines above.
    Logger log(Logger::kDebugger, 0);
    SampledHost host;
    host.AddWindow(kWindow, {0, 0, kWidth, kHeight}, {false, false, 32});
    host.AddWindow(kPreviewWindow, {0, 0, kWidth, kHeight}, {false, false, 32});
    VIDEO_SetWindowHost(&host);

    CUserManager users;
    CLanguageManager language;
    PeerAv av;
    NoRecorder recorder;
    HeadOrder heads;
    CLoginClient login(users, language, av, &log);
    LoginParams params;
    CopyTextField(params.serverAddress, "127.0.0.1");
    params.serverPort = static_cast<uint32_t>(std::stoi(argv[1]));
    CopyTextField(params.userName, argv[2]);
    params.SetPassword("pw");
    params.confId = 1;
    login.SetTimeoutSeconds(5);
    AUDIO_MGR_Init(1, 16000);
    std::string text;
    const int fd = login.Login(params, text);
    if (fd < 0) {
        std::fprintf(stderr, "login failed: %s\n", text.c_str());
        return 1;
    }
    CCmdManager commands(params, &log);
    PeerWindow window(params, users, av, heads, commands);
    INetSocket* socket = NetCreateObject();
    if (!socket)
        return 1;
    commands.SetSocket(socket);
    auto* receiver =
        new CCmdReceiver(ReceiverContext{params, users, commands, language, window, av, recorder, &log});
    socket->AddListener(receiver);
    if (!socket->Attach(fd)) {
        std::fprintf(stderr, "command channel failed\n");
        return 1;
    }
    socket->Release();

    std::string audioHost = "127.0.0.1";
    uint16_t audioPort = params.audioPort;
    if (argc > 6) {
        const std::string where = argv[6];
        const size_t colon = where.rfind(':');
        audioHost = where.substr(0, colon);
        audioPort = static_cast<uint16_t>(std::stoi(where.substr(colon + 1)));
    }

    AudioVirtual_SetCaptureTone(std::stoi(argv[3]), 8000);
    AudioVirtual_SetPlaybackWav(argv[5]);
    int codec = 7, fec = std::stoi(argv[4]);
    if (av.ProcesserSetParam(kParamCodec, &codec) != 1 || av.ProcesserSetParam(kParamFECType, &fec) != 1) {
        std::fprintf(stderr, "audio init failed\n");
        return 1;
    }
    if (!AUDIO_MGR_Connect(int(params.confId), params.userId, audioHost.c_str(), audioPort)) {
        std::fprintf(stderr, "audio connect failed\n");
        return 1;
    }
    OnsetDetector captured{"cap-onset"}, played{"play-onset"};
    AUDIO_MGR_CapNocodeCallback(&captured, OnsetDetector::Callback);
    AUDIO_MGR_SetPlayCallback(&played, OnsetDetector::Callback);
    av.StartPlay(av.GetPlayDevicesCount() - 1);
    av.StartAudioCapture(av.GetCapDevicesCount() - 1);
    Say("id %u\naudio-port %u\n", params.userId, params.audioPort);

    // Commands go out from the thread the channel was attached on.
    auto onMain = [&app](auto call) { QMetaObject::invokeMethod(&app, call, Qt::QueuedConnection); };
    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const size_t space = line.find(' ');
            const std::string word = line.substr(0, space);
            const uint32_t number =
                space == std::string::npos ? 0 : uint32_t(std::stoul(line.substr(space + 1)));
            if (word == "speak") {
                onMain([&] { commands.SendRequestSpeak(); });
            } else if (word == "floor") {
                onMain([&, number] { commands.SendSetUserSpeak(number, 1); });
            } else if (word == "camera") {
                onMain([&] {
                    std::vector<std::string> devices;
                    const int started = av.EnumDevices(devices) > 0 &&
                                        av.StartVideoCapture(int(devices.size()) - 1, kI420Vga30, kMpeg4, 0,
                                                             kKbps, kWidth, kHeight);
                    VIDEO_SMGR_StartPreview(nullptr, kPreviewWindow, kNotifyMessage);
                    commands.SendUserAVInfo(1, 1, 1, 0);
                    Say("camera %d\n", started);
                });
            } else if (word == "watch") {
                onMain([&, number] { window.Watch(number); });
            } else if (word == "frames") {
                Say("frames %zu\n", host.Presented());
            } else if (word == "report") {
                Report(host, heads);
            } else if (word == "stop-video") {
                onMain([&, number] {
                    window.CloseReceiver();
                    commands.SendStopVideo(number);
                    Say("stopped-video 1\n");
                });
            } else if (word == "bursts") {
                // 100 ms of 1 kHz at the engine's rate, then silence until the next.
                std::vector<int16_t> burst(1600);
                for (size_t i = 0; i < burst.size(); ++i)
                    burst[i] = int16_t(8000 * std::sin(2 * M_PI * 1000 * double(i) / 16000));
                for (uint32_t i = 0; i < number; ++i) {
                    AudioVirtual_InjectCapture(burst.data(), unsigned(burst.size() * 2));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                }
                Say("bursts-done 1\n");
            } else if (word == "dump") {
                g_moments.Dump();
            } else if (word == "quit") {
                break;
            }
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int result = app.exec();
    input.join();
    window.CloseReceiver();
    VIDEO_SMGR_StopPreview();
    AUDIO_MGR_CapNocodeCallback(nullptr, nullptr);
    AUDIO_MGR_SetPlayCallback(nullptr, nullptr);
    VIDEO_SMGR_StopSend();
    VIDEO_SMGR_StopCapture();
    av.SetSendAudio(0);
    AUDIO_MGR_Disconnect();
    AUDIO_MGR_Release();
    commands.Close();
    commands.SetSocket(nullptr);
    receiver->Release();
    VIDEO_SetWindowHost(nullptr);
    return result;
}
