// The server's audio relay and video channel on loopback, each beside minimal
// UDP forwarders measured in the same run. Audio: one speaker's 98-byte
// datagrams sent as fast as a sendmmsg load generator can (far more than any
// relay passes on) to 1, 10 and 50 listeners read with recvmmsg: the copies
// delivered per second and the share lost, beside a plain recvfrom/sendto
// forwarder and a recvmmsg/sendmmsg one, median of three interleaved rounds.
// Video: one source's frames of 5, 20 and 61 KB to 1 and 8 viewers, one frame
// in flight. A viewer's request answered, its source's channel opened, with
// 100 and 3,000 video ports held. And the CPU an open, idle channel uses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "ConferenceServer.h"
#include "MediaPackets.h"
#include "MediaPeer.h"
#include "RtpSession.h"
#include "VideoChannel.h"
#include "VideoPorts.h"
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

constexpr size_t kBatch = 64;
constexpr auto kBlast = std::chrono::milliseconds(1000);
constexpr int kRounds = 3;
// An 18-byte header and 80 bytes of audio: a 98-byte datagram.
constexpr size_t kAudioPayload = 80;

// Receives on one socket and, for each batch taken with recvmmsg, sends every
// copy of every datagram to every destination with sendmmsg.
class BatchingForwarder
{
public:
    explicit BatchingForwarder(std::vector<uint16_t> to) : m_fd(BoundUdp("127.0.0.1"))
    {
        for (uint16_t port : to)
            m_to.push_back(Loopback(port));
        m_thread = std::thread([this] { Loop(); });
    }
    ~BatchingForwarder()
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
        std::vector<std::array<uint8_t, 2048>> buffers(kBatch);
        std::vector<iovec> in(kBatch);
        std::vector<mmsghdr> received(kBatch);
        std::vector<mmsghdr> out(kBatch * m_to.size());
        while (!m_stop) {
            for (size_t i = 0; i < kBatch; ++i) {
                in[i] = {buffers[i].data(), buffers[i].size()};
                received[i] = mmsghdr{};
                received[i].msg_hdr.msg_iov = &in[i];
                received[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = recvmmsg(m_fd, received.data(), kBatch, MSG_WAITFORONE, nullptr);
            if (n <= 0 || m_stop)
                continue;
            size_t copies = 0;
            for (int i = 0; i < n; ++i) {
                in[i].iov_len = received[i].msg_len;
                for (sockaddr_in& a : m_to) {
                    out[copies] = mmsghdr{};
                    out[copies].msg_hdr.msg_name = &a;
                    out[copies].msg_hdr.msg_namelen = sizeof a;
                    out[copies].msg_hdr.msg_iov = &in[i];
                    out[copies].msg_hdr.msg_iovlen = 1;
                    ++copies;
                }
            }
            for (size_t sent = 0; sent < copies;) {
                const int m = sendmmsg(m_fd, out.data() + sent,
                                       static_cast<unsigned>(std::min<size_t>(copies - sent, 1024)), 0);
                sent += m > 0 ? static_cast<size_t>(m) : 1;
            }
        }
    }
    std::vector<sockaddr_in> m_to;
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A thread that takes everything arriving on `fds` with recvmmsg and counts it.
class Receivers
{
public:
    explicit Receivers(const std::vector<int>& fds) : m_fds(fds)
    {
        Drain();
        m_thread = std::thread([this] { Loop(); });
    }
    ~Receivers()
    {
        m_stop = true;
        m_thread.join();
    }
    uint64_t Count() const { return m_count.load(std::memory_order_relaxed); }

private:
    // Whatever an earlier round left is not counted in this one.
    void Drain()
    {
        for (int fd : m_fds)
            while (RecvUdp(fd, 0)) {
            }
    }
    void Loop()
    {
        std::vector<pollfd> p;
        for (int fd : m_fds)
            p.push_back({fd, POLLIN, 0});
        std::vector<std::array<uint8_t, 2048>> buffers(kBatch);
        std::vector<iovec> in(kBatch);
        std::vector<mmsghdr> received(kBatch);
        for (size_t i = 0; i < kBatch; ++i) {
            in[i] = {buffers[i].data(), buffers[i].size()};
            received[i].msg_hdr.msg_iov = &in[i];
            received[i].msg_hdr.msg_iovlen = 1;
        }
        while (!m_stop) {
            if (poll(p.data(), p.size(), 10) <= 0)
                continue;
            for (const pollfd& ready : p) {
                if (!(ready.revents & POLLIN))
                    continue;
                int n;
                while ((n = recvmmsg(ready.fd, received.data(), kBatch, MSG_DONTWAIT, nullptr)) > 0)
                    m_count.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
            }
        }
    }
    std::vector<int> m_fds;
    std::atomic<uint64_t> m_count{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Sends `datagram` from `fd` to the loopback `port` in sendmmsg batches for
// kBlast: the datagrams sent and the seconds it took.
std::pair<uint64_t, double> Blast(int fd, uint16_t port, const std::vector<uint8_t>& datagram,
                                  const std::function<void()>& whenDone = {})
{
    sockaddr_in to = Loopback(port);
    iovec payload{const_cast<uint8_t*>(datagram.data()), datagram.size()};
    std::vector<mmsghdr> batch(kBatch);
    for (mmsghdr& m : batch) {
        m.msg_hdr.msg_name = &to;
        m.msg_hdr.msg_namelen = sizeof to;
        m.msg_hdr.msg_iov = &payload;
        m.msg_hdr.msg_iovlen = 1;
    }
    uint64_t sent = 0;
    const auto start = Steady::now();
    auto now = start;
    while (now - start < kBlast) {
        const int n = sendmmsg(fd, batch.data(), kBatch, 0);
        sent += n > 0 ? static_cast<uint64_t>(n) : 0;
        now = Steady::now();
    }
    if (whenDone)
        whenDone();
    return {sent, std::chrono::duration<double>(now - start).count()};
}

struct Figure
{
    double pps = 0;  // copies delivered per second while the generator ran
    double loss = 0; // share of the copies owed that never arrived
};

// The generator at full speed into a relay whose copies go to `listeners`.
Figure Saturate(int speaker, uint16_t port, const std::vector<int>& listeners,
                const std::vector<uint8_t>& datagram)
{
    Receivers receivers(listeners);
    uint64_t inTime = 0;
    const auto [sent, seconds] = Blast(speaker, port, datagram, [&] { inTime = receivers.Count(); });
    // What the relay still holds comes late: counted as delivered, not in the rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double owed = static_cast<double>(sent) * static_cast<double>(listeners.size());
    return {static_cast<double>(inTime) / seconds,
            owed > 0 ? 1 - static_cast<double>(receivers.Count()) / owed : 0};
}

Figure Median(std::vector<Figure> figures)
{
    std::sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) { return a.pps < b.pps; });
    return figures[figures.size() / 2];
}

// A loopback listener socket with room for a burst, so that the receivers'
// own pauses lose nothing and only the forwarder limits what arrives.
int ListenerSocket()
{
    const int fd = BoundUdp("127.0.0.1");
    const int room = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    return fd;
}

// The server, the plain forwarder and the batching forwarder, each to its own
// `range(0)` listeners, in turn for three rounds: median delivered copies per
// second, loss, and the server's ratio to each forwarder.
void BM_AudioSaturation(benchmark::State& state)
{
    const int fanOut = static_cast<int>(state.range(0));
    Server server;
    if (!server.started) {
        state.SkipWithError("server did not start");
        return;
    }
    const uint16_t port = server.manager.BoundAudioPort();
    std::vector<MediaPeer> peers;
    std::vector<int> relayListeners;
    for (int i = 0; i <= fanOut; ++i) {
        peers.push_back(server.Join(i));
        if (!peers.back().tcp || !peers.back().Register(port) ||
            (i > 0 && !peers.back().OpenReception(port))) {
            state.SkipWithError("join failed");
            return;
        }
        const int room = 4 << 20;
        setsockopt(peers.back().udp, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        if (i > 0)
            relayListeners.push_back(peers.back().udp);
    }
    if (!peers[0].TakeFloor()) {
        state.SkipWithError("no floor");
        return;
    }
    std::vector<int> plainListeners, batchingListeners;
    std::vector<uint16_t> plainPorts, batchingPorts;
    for (int i = 0; i < fanOut; ++i) {
        plainListeners.push_back(ListenerSocket());
        plainPorts.push_back(LocalPort(plainListeners.back()));
        batchingListeners.push_back(ListenerSocket());
        batchingPorts.push_back(LocalPort(batchingListeners.back()));
    }
    PlainForwarder plain(plainPorts);
    BatchingForwarder batching(batchingPorts);
    const int source = BoundUdp("127.0.0.1");
    const std::vector<uint8_t> speakerAudio = Audio(kConf, peers[0].id, 1, kAudioPayload);
    const std::vector<uint8_t> sourceAudio = Audio(kConf, 1, 1, kAudioPayload);

    std::vector<Figure> relayed, plainFigures, batchingFigures;
    for (auto _ : state)
        for (int round = 0; round < kRounds; ++round) {
            relayed.push_back(Saturate(peers[0].udp, port, relayListeners, speakerAudio));
            plainFigures.push_back(Saturate(source, plain.Port(), plainListeners, sourceAudio));
            batchingFigures.push_back(Saturate(source, batching.Port(), batchingListeners, sourceAudio));
        }
    const Figure v = Median(relayed), p = Median(plainFigures), b = Median(batchingFigures);
    state.counters["velkron_kpps"] = v.pps / 1000;
    state.counters["velkron_loss"] = v.loss;
    state.counters["plain_kpps"] = p.pps / 1000;
    state.counters["plain_loss"] = p.loss;
    state.counters["batching_kpps"] = b.pps / 1000;
    state.counters["batching_loss"] = b.loss;
    state.counters["vs_plain"] = p.pps > 0 ? v.pps / p.pps : 0;
    state.counters["vs_batching"] = b.pps > 0 ? v.pps / b.pps : 0;
    close(source);
    for (int fd : plainListeners)
        close(fd);
    for (int fd : batchingListeners)
        close(fd);
}

// The load generator alone into a socket nobody reads: what it can offer,
// several times what any relay above passes on.
void BM_AudioLoadGenerator(benchmark::State& state)
{
    const int sink = BoundUdp("127.0.0.1"), source = BoundUdp("127.0.0.1");
    const std::vector<uint8_t> datagram = Audio(kConf, 1, 1, kAudioPayload);
    std::vector<double> rates;
    for (auto _ : state)
        for (int round = 0; round < kRounds; ++round) {
            const auto [sent, seconds] = Blast(source, LocalPort(sink), datagram);
            rates.push_back(static_cast<double>(sent) / seconds);
        }
    std::sort(rates.begin(), rates.end());
    state.counters["generator_kpps"] = rates[rates.size() / 2] / 1000;
    close(source);
    close(sink);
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

// One frame of participant `sourceId` out through the source's session, then
// every viewer's whole copy in.
void RunVideo(benchmark::State& state, RtpSession& source, uint32_t sourceId, uint16_t to,
              std::vector<std::unique_ptr<Viewer>>& viewers)
{
    std::vector<uint8_t> frame(static_cast<size_t>(state.range(0)), 0x5A);
    VideoPacketHeader header;
    header.confId = kConf;
    header.userId = header.userId2 = sourceId;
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
    RunVideo(state, source, channel.peers[0].id, channel.receivePort, viewers);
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
    RunVideo(state, source, 1, forwarder.Port(), viewers);
}

// A viewer's request answered while `range(0)` video ports are held, as the
// channels of other sources hold them (through the process's table, without
// their threads): the time from the request to its answer, which includes
// the open of the source's channel; the viewer's stop closes it again.
void BM_ChannelOpen(benchmark::State& state)
{
    Server server;
    std::vector<std::unique_ptr<RtpSession>> held;
    for (int i = 0; i < state.range(0); ++i) {
        held.push_back(std::make_unique<RtpSession>());
        if (VideoPorts::Process().Open(*held.back(), CVideoChannel::kReceiveBase) != kRtpOk) {
            state.SkipWithError("ports could not be held");
            return;
        }
    }
    MediaPeer source = server.Join(0), viewer = server.Join(1);
    if (!server.started || !viewer.tcp) {
        state.SkipWithError("no viewer");
        return;
    }
    viewer.tcp->SendAtOnce();
    source.Send(kCmdAvInfo, {1, 1, 1, 0});
    if (viewer.Expect(kCmdDeviceInfo).empty()) {
        state.SkipWithError("no source with video");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Steady::now();
        viewer.Send(kCmdRequestVideo, U32s({source.id}));
        const auto answer = viewer.Expect(kCmdStartRecvVideo);
        const auto end = Steady::now();
        if (answer.size() != 28 || answer[16] != 0 || source.Expect(kCmdStartSendVideo).empty()) {
            state.SkipWithError("the channel did not open");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        viewer.Send(kCmdStopVideo, U32s({source.id, 0}));
        if (source.Expect(kCmdStopSendVideo).empty()) {
            state.SkipWithError("the channel did not close");
            break;
        }
    }
    Percentiles(state, us);
    for (auto& session : held)
        VideoPorts::Process().Close(*session);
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

BENCHMARK(BM_AudioLoadGenerator)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_AudioSaturation)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_VideoRelay)->ArgsProduct({{5 * 1024, 20 * 1024, 61422}, {1, 8}})->UseRealTime();
BENCHMARK(BM_VideoPlainForwarder)->ArgsProduct({{5 * 1024, 20 * 1024, 61422}, {1, 8}})->UseRealTime();
BENCHMARK(BM_ChannelOpen)->Arg(100)->Arg(3000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleCpu)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime();
