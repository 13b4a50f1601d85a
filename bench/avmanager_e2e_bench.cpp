// Audio/video manager between two participant processes (AvPeer, each driving
// libkelvane.so as the full client does) through the real server program on
// loopback.
//
// Audio: A's virtual microphone captures 100 ms tone bursts, one a second;
// a burst's clock starts when A's engine gets the raw block in which it begins
// and stops when B's playback mix first carries it (both on the monotonic
// clock, which the processes share). Video: the test-pattern camera at
// 640x480, MPEG-4 at 1 Mbit/s; a picture's clock starts when A's capture
// object shows it in A's preview, as it takes it from the camera before
// encoding it, and stops when B presents the picture decoded from it; pictures
// are matched by the number the test pattern draws into them. The reference
// is a plain UDP round trip on loopback in this process, of an audio packet's
// size and of a video frame's size cut into the same 1400-byte pieces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "AvPeerProcess.h"
#include "TempDir.h"
#include "VelkronProcess.h"

namespace {
constexpr int kBursts = 12;
// An encoded 16 kHz audio packet with its media head; an average 1 Mbit/s frame at 20 frames a second.
constexpr size_t kAudioBytes = 18 + 80;
constexpr size_t kVideoBytes = 1000000 / 8 / 20;
constexpr size_t kPiece = 1400;

struct Percentiles
{
    double p50 = 0, p99 = 0;
    size_t count = 0;
};

Percentiles Of(std::vector<double> values)
{
    Percentiles p;
    p.count = values.size();
    if (values.empty())
        return p;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
    };
    p.p50 = at(0.50);
    p.p99 = at(0.99);
    return p;
}

// One session of the two peers: the latencies in milliseconds.
struct Session
{
    std::vector<double> audioMs, videoMs;
    std::string error;
    // What the audio side saw, for a run in which no burst was matched.
    std::string audioNote;
};

Session RunSession()
{
    Session session;
    Velkron server;
    if (!server.Start() || !server.WaitStarted()) {
        session.error = "server did not start";
        return session;
    }
    TempDir dir;
    const std::string tcp = std::to_string(server.tcpPort);
    AvPeerProcess a(AV_PEER_PROGRAM, {tcp, "ann", "440", "1", dir / "a.wav"});
    const uint64_t idA = a.Read("id");
    AvPeerProcess b(AV_PEER_PROGRAM, {tcp, "bob", "660", "1", dir / "b.wav"});
    if (idA == 0 || b.Read("id") == 0) {
        session.error = "login failed";
        return session;
    }
    a.Say("speak");
    b.Say("speak");
    a.Say("camera");
    // The server lets B ask only once A has announced its camera.
    if (a.Read("camera") != 1) {
        session.error = "camera did not start";
        return session;
    }
    b.Say("watch " + std::to_string(idA));
    if (a.Read("video-send") != 1 || b.Read("recv-video") == 0) {
        session.error = "video did not start";
        return session;
    }
    // Playback settles before the first burst.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    a.Say("bursts " + std::to_string(kBursts));
    a.Read("bursts-done", 60000);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    a.Say("dump");
    b.Say("dump");
    const auto fromA = a.ReadUntil("end");
    const auto fromB = b.ReadUntil("end");
    a.Quit();
    b.Quit();

    std::vector<uint64_t> burstsCaptured, played;
    std::map<int, uint64_t> captured;
    for (const auto& line : fromA) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "cap-onset") {
            uint64_t us = 0;
            in >> us;
            burstsCaptured.push_back(us);
        } else if (what == "captured") {
            int frame = 0;
            uint64_t us = 0;
            in >> frame >> us;
            captured[frame] = us;
        }
    }
    for (const auto& line : fromB) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "play-onset") {
            uint64_t us = 0;
            in >> us;
            played.push_back(us);
        } else if (what == "shown") {
            int frame = 0;
            uint64_t us = 0;
            in >> frame >> us;
            const auto it = captured.find(frame);
            if (frame >= 0 && it != captured.end() && us > it->second)
                session.videoMs.push_back(double(us - it->second) / 1000);
        }
    }
    // Each captured burst with the first burst played after it, within half the spacing.
    for (const uint64_t start : burstsCaptured) {
        const auto it = std::lower_bound(played.begin(), played.end(), start);
        if (it != played.end() && *it - start < 500000)
            session.audioMs.push_back(double(*it - start) / 1000);
    }
    session.audioNote = "no burst played: " + std::to_string(burstsCaptured.size()) + " bursts captured, " +
                        std::to_string(played.size()) + " played";
    return session;
}

const Session& TheSession()
{
    static const Session session = RunSession();
    return session;
}

void ReportLatency(benchmark::State& state, const std::vector<double>& ms)
{
    const Percentiles p = Of(ms);
    state.counters["p50_ms"] = p.p50;
    state.counters["p99_ms"] = p.p99;
    state.counters["samples"] = double(p.count);
}

void BM_AudioCaptureToPlayback(benchmark::State& state)
{
    const Session& session = TheSession();
    for (auto _ : state)
        benchmark::DoNotOptimize(session.audioMs.data());
    if (!session.error.empty() || session.audioMs.empty())
        state.SkipWithError(session.error.empty() ? session.audioNote.c_str() : session.error.c_str());
    ReportLatency(state, session.audioMs);
}
BENCHMARK(BM_AudioCaptureToPlayback)->Iterations(1);

void BM_VideoCaptureToPresent(benchmark::State& state)
{
    const Session& session = TheSession();
    for (auto _ : state)
        benchmark::DoNotOptimize(session.videoMs.data());
    if (!session.error.empty() || session.videoMs.empty())
        state.SkipWithError(session.error.empty() ? "no frame shown" : session.error.c_str());
    ReportLatency(state, session.videoMs);
}
BENCHMARK(BM_VideoCaptureToPresent)->Iterations(1);

// A bound loopback UDP socket and its port.
int LoopbackSocket(uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    return fd;
}

// A message of `bytes` cut into pieces, to an echo thread and back whole.
void UdpRoundTrip(benchmark::State& state, size_t bytes)
{
    uint16_t echoPort = 0, ownPort = 0;
    const int echo = LoopbackSocket(echoPort);
    const int own = LoopbackSocket(ownPort);
    const size_t pieces = (bytes + kPiece - 1) / kPiece;
    std::thread echoer([&] {
        std::vector<uint8_t> buffer(65536);
        sockaddr_in from{};
        for (;;) {
            socklen_t n = sizeof from;
            const ssize_t got =
                ::recvfrom(echo, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
            if (got <= 0 || buffer[0] == 0xff)
                return;
            ::sendto(echo, buffer.data(), size_t(got), 0, reinterpret_cast<sockaddr*>(&from), n);
        }
    });
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(echoPort);
    std::vector<uint8_t> message(bytes, 0x5a), back(65536);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < pieces; ++i) {
            const size_t at = i * kPiece, size = std::min(kPiece, bytes - at);
            ::sendto(own, message.data() + at, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        for (size_t i = 0; i < pieces; ++i)
            ::recv(own, back.data(), back.size(), 0);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const uint8_t stop = 0xff;
    ::sendto(own, &stop, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    echoer.join();
    ::close(echo);
    ::close(own);
    ReportLatency(state, ms);
}

void BM_UdpRoundTripAudioSize(benchmark::State& state)
{
    UdpRoundTrip(state, kAudioBytes);
}
BENCHMARK(BM_UdpRoundTripAudioSize)->Iterations(2000);

void BM_UdpRoundTripVideoSize(benchmark::State& state)
{
    UdpRoundTrip(state, kVideoBytes);
}
BENCHMARK(BM_UdpRoundTripVideoSize)->Iterations(2000);
} // namespace
