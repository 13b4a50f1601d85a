// The terminal client's processor load.
//
// The terminal's command receiver and hidden frame in this process over the
// real libkelvane.so, logged in to the real server program: its test-pattern
// camera at 352 x 288 and 25 pictures a second (I420, MPEG-4, 512 kbit/s) is
// sent because an AvPeer process watches it, and it plays that peer, who holds
// the floor and speaks a tone on the virtual audio device. Beside it, in the
// same run, the benchmark drives libkelvane.so alone with the same devices and
// settings: the same server, the same peer, no frame, no banner, no camera
// panel, no timers. The counters are this process's processor time over the
// measured wall time (100 = one core busy) and the pictures the peer was shown
// per second, to show that the video really ran. Where the pictures go is read
// from the numbers the camera draws, as the peer shows them: camera_fps is how
// fast those numbers rise (the camera's own clock), missed_per_s how many
// numbers a second never reached the peer, longest_gap the most in a row, and
// order_faults the frame heads the peer got out of turn (frames lost after the
// encoder: the send queue, the network or the server). Numbers missed with
// no order fault were never encoded.
//
// The terminal sets the bit rate after the frame rate, and the bit rate brings
// its own frame rate from the sender's bit-rate table: 18 a second at 512
// kbit/s, so the encoder takes 18 of the camera's 25 pictures and the peer
// sees 18. KelvaneAlone/0 keeps the terminal's order; KelvaneAlone/1 sets the
// frame rate last, which shows that the way from the camera to the peer
// carries all 25.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "AudioDevice.h"
#include "Commands.h"
#include "Kelvane.h"
#include "ParticipantLogin.h"
#include "TempDir.h"
#include "TermCmdReceiver.h"
#include "TermMainFrame.h"
#include "TermPeerSupport.h"
#include "VelkronProcess.h"

namespace {
using namespace termpeer;

constexpr auto kMeasured = std::chrono::seconds(10);

double ProcessCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

uint64_t MonotonicUs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000 + uint64_t(t.tv_nsec) / 1000;
}

// The peer's lines up to the one starting with `endKey`, read on another
// thread while this one runs the terminal's events.
std::vector<std::string> PeerLines(AvPeerProcess& peer, const std::string& endKey)
{
    auto lines = std::async(std::launch::async, [&] { return peer.ReadUntil(endKey, 30000); });
    while (lines.wait_for(10ms) != std::future_status::ready)
        QApplication::processEvents();
    return lines.get();
}

uint64_t OrderFaults(AvPeerProcess& peer)
{
    peer.Say("report");
    for (const std::string& line : PeerLines(peer, "psnr-centi-db"))
        if (line.rfind("order-faults ", 0) == 0)
            return std::stoull(line.substr(13));
    return 0;
}

// The camera's numbers the peer showed between `from` and `to` (monotonic microseconds).
void CountNumbers(benchmark::State& state, AvPeerProcess& peer, uint64_t from, uint64_t to)
{
    peer.Say("dump");
    int first = -1, last = -1, longest = 0;
    uint64_t firstUs = 0, lastUs = 0, missed = 0;
    for (const std::string& line : PeerLines(peer, "end")) {
        std::istringstream in(line);
        std::string what;
        int number = -1;
        uint64_t us = 0;
        if (!(in >> what >> number >> us) || what != "shown" || number < 0 || us < from || us > to)
            continue;
        if (first < 0) {
            first = number;
            firstUs = us;
        } else if (number > last) {
            missed += uint64_t(number - last - 1);
            longest = std::max(longest, number - last - 1);
        }
        last = std::max(last, number);
        lastUs = us;
    }
    const double seconds = double(to - from) / 1e6;
    state.counters["camera_fps"] =
        lastUs > firstUs ? double(last - first) * 1e6 / double(lastUs - firstUs) : 0;
    state.counters["missed_per_s"] = double(missed) / seconds;
    state.counters["longest_gap"] = longest;
}

// What the terminal does for the sending and the playing, without the terminal.
class AloneListener final : public INetSocketListener
{
public:
    AloneListener(IAvManager& av, LoginParams& login) : m_av(av), m_login(login) {}
    int OnCommand(const uint8_t* data, int size) override
    {
        const std::span<const uint8_t> packet(data, size_t(size));
        if (const auto start = ParseCommand<StartSendVideo>(packet); start && start->recvPort != 0)
            m_av.StartSend(int(m_login.confId), int(m_login.userId), m_login.serverAddress, start->recvPort);
        if (const auto status = ParseCommand<UserSpeakStatus>(packet);
            status && status->userID != m_login.userId && status->speakStatus == 2)
            m_av.AddSource(status->userID);
        return 1;
    }
    void OnError(int, int) override {}
    void OnClose() override {}

private:
    ~AloneListener() override = default;
    IAvManager& m_av;
    LoginParams& m_login;
};

// The peer watches and is heard; then the measured time runs.
void Measure(benchmark::State& state, AvPeerProcess& peer, WatchedAv& av, uint32_t ownId,
             const std::function<bool(uint32_t)>& hears)
{
    const uint32_t peerId = uint32_t(PeerNumber(peer, "id"));
    if (peerId == 0) {
        state.SkipWithError("the peer did not log in");
        return;
    }
    peer.Say("watch " + std::to_string(ownId));
    peer.Say("speak");
    if (!PumpUntil([&] { return av.startSends == 1 && hears(peerId); })) {
        state.SkipWithError("the server did not start the video or the floor");
        return;
    }
    // The receiver's first key frame and the audio's jitter buffer settle first.
    PumpUntil([] { return false; }, std::chrono::seconds(2));
    for (auto _ : state) {
        const uint64_t faultsBefore = OrderFaults(peer);
        peer.Say("frames");
        const uint64_t framesBefore = PeerNumber(peer, "frames");
        const double cpuBefore = ProcessCpuSeconds();
        const uint64_t wallBefore = MonotonicUs();
        PumpUntil([] { return false; }, kMeasured);
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const uint64_t wallAfter = MonotonicUs();
        const double wall = double(wallAfter - wallBefore) / 1e6;
        peer.Say("frames");
        const uint64_t framesAfter = PeerNumber(peer, "frames");
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["peer_fps"] = double(framesAfter - framesBefore) / wall;
        CountNumbers(state, peer, wallBefore, wallAfter);
        state.counters["order_faults"] = double(OrderFaults(peer) - faultsBefore);
    }
    peer.Quit();
}

// A running server, the audio library and the virtual devices for `run`
// (dir, server, av, settings); a benchmark that cannot have them is skipped.
template <class Run> void WithServerAndDevices(benchmark::State& state, Run run)
{
    App();
    TempDir dir;
    Velkron server;
    if (!server.Start() || !server.WaitStarted()) {
        state.SkipWithError("server failed");
        return;
    }
    AUDIO_MGR_Init(1, 16000);
    {
        WatchedAv av;
        ClientSettings settings;
        if (UseVirtualDevices(av, settings))
            run(dir, server, av, settings);
        else
            state.SkipWithError("no virtual audio device or test-pattern camera");
    }
    AUDIO_MGR_Release();
}

void TerminalSendingAndPlaying(benchmark::State& state)
{
    WithServerAndDevices(state, [&](TempDir& dir, Velkron& server, WatchedAv& av, ClientSettings& s) {
        ParticipantLogin terminal(av, ParticipantLogin::kLoopback);
        pavistra::TermContext context{terminal.commands, av, terminal.params, s, terminal.language,
                                      terminal.users};
        context.restart.programPath = [] { return std::string(); };
        auto* receiver = new CTermCmdReceiver(context);
        auto frame = std::make_unique<pavistra::CMainFrame>(context);
        if (terminal.Join(server.tcpPort, "terminal", receiver)) {
            receiver->SetFrame(frame.get());
            frame->Create();
            PumpUntil([&] { return frame->VideoStarted() && frame->AudioStarted(); },
                      std::chrono::seconds(10));
            AvPeerProcess peer(AV_PEER_PROGRAM,
                               {std::to_string(server.tcpPort), "ann", "440", "1", dir / "ann.wav"});
            Measure(state, peer, av, terminal.params.userId,
                    [&](uint32_t peerId) { return frame->AudioSources().count(peerId) == 1; });
        } else {
            state.SkipWithError("the terminal's login failed");
        }
        frame->close();
        terminal.commands.Close();
        receiver->SetFrame(nullptr);
        receiver->Release();
    });
}

void KelvaneAlone(benchmark::State& state)
{
    WithServerAndDevices(state, [&](TempDir& dir, Velkron& server, WatchedAv& av, ClientSettings& s) {
        ParticipantLogin login(av, ParticipantLogin::kLoopback);
        auto* listener = new AloneListener(av, login.params);
        if (login.Join(server.tcpPort, "alone", listener)) {
            const LoginParams& p = login.params;
            av.ConnectAudio(int(p.confId), p.userId, p.serverAddress, p.audioPort);
            av.StartAudioCapture(int(s.Audio_Capture));
            av.StartPlay(int(s.Audio_Play));
            av.StartVideoCapture(int(s.Video_CaptureDev), int(s.Video_Size), int(s.Video_Encoder),
                                 int(s.Video_EncodeMode), int(s.Video_BitRate), 0, 0);
            const bool frameRateLast = state.range(0) != 0;
            if (!frameRateLast)
                av.SetFrameRate(int(s.Video_FrameRate));
            av.SetBitRate(int(s.Video_BitRate));
            if (frameRateLast)
                av.SetFrameRate(int(s.Video_FrameRate));
            login.commands.SendUserAVInfo(1, 1, 1, uint8_t(s.Video_CaptureDev));
            AvPeerProcess peer(AV_PEER_PROGRAM,
                               {std::to_string(server.tcpPort), "ann", "440", "1", dir / "ann.wav"});
            Measure(state, peer, av, p.userId, [&](uint32_t) { return av.addedSources == 1; });
            av.StopSend();
            av.DisconnectAudio();
            av.StopAudioCapture();
            av.StopPlay();
            av.StopVideoCapture();
        } else {
            state.SkipWithError("the login failed");
        }
        login.commands.Close();
        listener->Release();
    });
}

} // namespace

BENCHMARK(TerminalSendingAndPlaying)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(KelvaneAlone)
    ->ArgName("frame_rate_last")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
