// The server's audio relay and video channel on loopback, each beside a
// minimal UDP forwarder (a plain recvfrom/sendto loop) measured in the same
// run: one speaker to 2, 10 and 50 listeners; one source's frames of 5, 20 and
// 61 KB to 1 and 8 viewers; and the CPU an open, idle channel uses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "ConferenceServer.h"
#include "MediaPackets.h"
#include "MediaPeer.h"
#include "RtpSession.h"
#include "VideoRelay.h"

namespace {
using Steady = std::chrono::steady_clock;
constexpr uint32_t kConf = 9;

// The server in this process on ports the system picks.
struct Server
{
    VideoRelay video;
    ConferenceServer server{"bench", Clock::System(), &video};
    CMcuManager& manager = server.Manager();
    bool started = server.Start();

    MediaPeer Join(int n)
    {
        return MediaPeer::Join(manager.BoundTcpPort(), kConf, "p" + std::to_string(n), "bench");
    }
};

// Receives on one socket and sends every datagram to each destination.
class PlainForwarder
{
public:
    explicit PlainForwarder(std::vector<uint16_t> to) : m_to(std::move(to)), m_fd(BoundUdp("127.0.0.1"))
    {
        m_thread = std::thread([this] { Loop(); });
    }
    ~PlainForwarder()
    {
        m_stop = true;
        SendUdp(m_fd, {0}, Port());
        m_thread.join();
        close(m_fd);
    }
    uint16_t Port() const { return LocalPort(m_fd); }

private:
    void Loop()
    {
        std::vector<sockaddr_in> to;
        for (uint16_t port : m_to)
            to.push_back(Loopback(port));
        uint8_t buffer[2048];
        while (!m_stop) {
            const ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0, nullptr, nullptr);
            if (n <= 0 || m_stop)
                continue;
            for (const sockaddr_in& a : to)
                sendto(m_fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&a),
                       sizeof a);
        }
    }
    std::vector<uint16_t> m_to;
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void Percentiles(benchmark::State& state, std::vector<double>& us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// One datagram out, then every listener's copy in: the time to the last copy.
void RunAudio(benchmark::State& state, int speaker, uint16_t port, std::vector<int>& listeners,
              const std::vector<uint8_t>& datagram)
{
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Steady::now();
        SendUdp(speaker, datagram, port);
        for (int fd : listeners)
            if (!RecvUdp(fd, 1000)) {
                state.SkipWithError("a copy was lost");
                return;
            }
        us.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
    }
    state.counters["packets_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    Percentiles(state, us);
}

void BM_AudioRelay(benchmark::State& state)
{
    const int listenersWanted = static_cast<int>(state.range(0));
    Server server;
    if (!server.started) {
        state.SkipWithError("server did not start");
        return;
    }
    const uint16_t port = server.manager.BoundAudioPort();
    std::vector<MediaPeer> peers;
    for (int i = 0; i <= listenersWanted; ++i) {
        peers.push_back(server.Join(i));
        if (!peers.back().tcp || !peers.back().Register(port) ||
            (i > 0 && !peers.back().OpenReception(port))) {
            state.SkipWithError("join failed");
            return;
        }
    }
    if (!peers[0].TakeFloor()) {
        state.SkipWithError("no floor");
        return;
    }
    std::vector<int> listeners;
    for (int i = 1; i <= listenersWanted; ++i)
        listeners.push_back(peers[i].udp);
    RunAudio(state, peers[0].udp, port, listeners, Audio(kConf, peers[0].id, 1, 60));
}

void BM_AudioPlainForwarder(benchmark::State& state)
{
    const int listenersWanted = static_cast<int>(state.range(0));
    std::vector<int> listeners;
    std::vector<uint16_t> ports;
    for (int i = 0; i < listenersWanted; ++i) {
        listeners.push_back(BoundUdp("127.0.0.1"));
        ports.push_back(LocalPort(listeners.back()));
    }
    PlainForwarder forwarder(ports);
    const int speaker = BoundUdp("127.0.0.1");
    RunAudio(state, speaker, forwarder.Port(), listeners, Audio(kConf, 1, 1, 60));
    close(speaker);
    for (int fd : listeners)
        close(fd);
}

struct Viewer
{
    RtpSession session;
    bool Got()
    {
        session.Receive();
        RtpMessage m;
        return session.GetMessage(m);
    }
};

// One frame out through the source's session, then every viewer's whole copy in.
void RunVideo(benchmark::State& state, RtpSession& source, uint16_t to,
              std::vector<std::unique_ptr<Viewer>>& viewers)
{
    std::vector<uint8_t> frame(static_cast<size_t>(state.range(0)), 0x5A);
    VideoPacketHeader header;
    const std::vector<uint8_t> message = BuildVideoMessage(header, frame);
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Steady::now();
        source.SendTo(message, kLoopbackHost, to);
        for (auto& viewer : viewers) {
            const auto deadline = Steady::now() + std::chrono::seconds(1);
            while (!viewer->Got())
                if (Steady::now() > deadline) {
                    state.SkipWithError("a frame was lost");
                    return;
                }
        }
        us.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    Percentiles(state, us);
}

// A channel of the server with `count` viewers; the ports source and viewers use.
struct OpenedChannel
{
    std::vector<MediaPeer> peers;
    uint16_t receivePort = 0, sendPort = 0;

    bool Open(Server& server, int count, std::vector<std::unique_ptr<Viewer>>& viewers)
    {
        for (int i = 0; i <= count; ++i) {
            peers.push_back(server.Join(i));
            if (!peers.back().tcp)
                return false;
        }
        MediaPeer& source = peers[0];
        source.Send(kCmdAvInfo, {1, 1, 1, 0});
        if (peers[1].Expect(kCmdDeviceInfo).empty())
            return false;
        for (int i = 1; i <= count; ++i) {
            peers[i].Send(kCmdRequestVideo, U32s({source.id}));
            const auto recv = peers[i].Expect(kCmdStartRecvVideo);
            if (recv.size() != 28 || recv[16] != 0)
                return false;
            sendPort = Get16(recv, 24);
            viewers.push_back(std::make_unique<Viewer>());
            Viewer& v = *viewers.back();
            if (v.session.Open(FreePort(SOCK_DGRAM), 0) != kRtpOk)
                return false;
            v.session.SendTo(Control(1, kConf, peers[i].id, 2), kLoopbackHost, sendPort);
            const auto deadline = Steady::now() + std::chrono::seconds(2);
            while (!v.Got())
                if (Steady::now() > deadline)
                    return false;
        }
        const auto send = source.Expect(kCmdStartSendVideo);
        receivePort = send.size() == 20 ? Get16(send, 16) : 0;
        return receivePort != 0;
    }
};

void BM_VideoRelay(benchmark::State& state)
{
    Server server;
    std::vector<std::unique_ptr<Viewer>> viewers;
    OpenedChannel channel;
    RtpSession source;
    if (!server.started || !channel.Open(server, static_cast<int>(state.range(1)), viewers) ||
        source.Open(FreePort(SOCK_DGRAM), 0) != kRtpOk) {
        state.SkipWithError("channel did not open");
        return;
    }
    RunVideo(state, source, channel.receivePort, viewers);
}

void BM_VideoPlainForwarder(benchmark::State& state)
{
    std::vector<std::unique_ptr<Viewer>> viewers;
    std::vector<uint16_t> ports;
    for (int i = 0; i < state.range(1); ++i) {
        viewers.push_back(std::make_unique<Viewer>());
        viewers.back()->session.Open(FreePort(SOCK_DGRAM), 0);
        ports.push_back(viewers.back()->session.GetPort());
    }
    PlainForwarder forwarder(ports);
    RtpSession source;
    source.Open(FreePort(SOCK_DGRAM), 0);
    RunVideo(state, source, forwarder.Port(), viewers);
}

double ProcessCpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The CPU of the whole process over one second of wall time, with and without an open channel.
void BM_IdleCpu(benchmark::State& state)
{
    Server server;
    std::vector<std::unique_ptr<Viewer>> viewers;
    OpenedChannel channel;
    if (!server.started || (state.range(0) && !channel.Open(server, 1, viewers))) {
        state.SkipWithError("channel did not open");
        return;
    }
    double percent = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        percent = (ProcessCpuSeconds() - before) * 100;
    }
    state.counters["cpu_percent"] = percent;
}
} // namespace

BENCHMARK(BM_AudioRelay)->Arg(2)->Arg(10)->Arg(50)->UseRealTime();
BENCHMARK(BM_AudioPlainForwarder)->Arg(2)->Arg(10)->Arg(50)->UseRealTime();
BENCHMARK(BM_VideoRelay)->ArgsProduct({{5 * 1024, 20 * 1024, 61422}, {1, 8}})->UseRealTime();
BENCHMARK(BM_VideoPlainForwarder)->ArgsProduct({{5 * 1024, 20 * 1024, 61422}, {1, 8}})->UseRealTime();
BENCHMARK(BM_IdleCpu)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime();
