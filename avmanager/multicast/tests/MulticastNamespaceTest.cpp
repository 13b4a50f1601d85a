// The group joined for real: the test makes a user and network namespace of
// its own with multicast on its loopback, so nothing leaves the machine and no
// privilege is needed; where the system does not allow that, the test skips.
#include "NetManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <stop_token>
#include <sys/wait.h>
#include <thread>

#include "ChannelFixture.h"
#include "FakeVideoServer.h"
#include "FreePort.h"
#include "MemoryWindowHost.h"
#include "RenderTestSupport.h"

extern char** environ;

namespace {
using namespace std::chrono_literals;

constexpr uint32_t kConf = 77, kOwn = 1234, kSource = 42;
constexpr const char* kGroup = "239.255.42.1";
constexpr VideoWindowId kWindow = 0x7300;
constexpr int kWidth = 640, kHeight = 480;

bool WriteFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool Run(std::vector<const char*> argv)
{
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Moves this process into new user and network namespaces: lo up with
// multicast, and the multicast range routed over it from 127.0.0.1. Empty
// when done, else why not.
std::string EnterMulticastNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("unshare of user and network namespaces: ") + std::strerror(errno);
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "the namespace's id maps cannot be written";
    if (!Run({"ip", "link", "set", "lo", "up", "multicast", "on"}) ||
        !Run({"ip", "route", "add", "224.0.0.0/4", "dev", "lo", "src", "127.0.0.1"}))
        return "'ip' (iproute2) could not set up lo for multicast";
    return {};
}

// The group's sender: its own socket, so the receiver's turning multicast
// loopback off does not matter: on Linux that option only decides whether the
// datagrams a socket sends are looped back to this host, and the receiver
// sends nothing. This socket leaves it on, as a sender on this host must.
class GroupSender
{
public:
    explicit GroupSender(uint16_t port) : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        const unsigned char loop = 1;
        ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        ::inet_pton(AF_INET, kGroup, &m_to.sin_addr);
    }
    ~GroupSender() { ::close(m_fd); }

    // Cut into pieces of 1460 bytes behind the 8-byte head, as a group's server sends.
    void Send(const std::vector<uint8_t>& message)
    {
        const size_t count = (message.size() + 1459) / 1460;
        const uint32_t counter = ++m_counter;
        for (size_t i = 0; i < count; ++i) {
            const size_t at = i * 1460, length = std::min<size_t>(1460, message.size() - at);
            std::vector<uint8_t> d;
            Put32(d, counter);
            d.push_back(static_cast<uint8_t>(count));
            d.push_back(static_cast<uint8_t>(i));
            d.push_back(static_cast<uint8_t>(length));
            d.push_back(static_cast<uint8_t>(length >> 8));
            d.insert(d.end(), message.begin() + at, message.begin() + at + length);
            ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
        }
    }
    void Announce(std::vector<std::pair<uint8_t, uint32_t>> records)
    {
        std::vector<uint8_t> d{33, static_cast<uint8_t>(records.size())};
        Put32(d, kConf);
        Put32(d, 0);
        for (const auto& [media, source] : records) {
            d.push_back(media);
            Put32(d, source);
        }
        Send(d);
    }

private:
    int m_fd;
    sockaddr_in m_to{};
    std::atomic<uint32_t> m_counter{0};
};

std::vector<uint8_t> GroupVideo(const std::vector<uint8_t>& frame)
{
    std::vector<uint8_t> d{20, 2};
    Put32(d, kConf);
    Put32(d, kSource);
    Put32(d, 0);
    d.insert(d.end(), frame.begin(), frame.end());
    uint32_t sum = 0;
    for (size_t i = 0; i < 30; ++i)
        sum += frame[i];
    Put32(d, sum);
    return d;
}

// A port nothing holds, bound without address reuse: only then is a group
// socket on it really gone.
bool PortFree(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

TEST(MulticastGroup, AudioAndVideoOfTheGroupPlayAndGoBackToUnicastWhenTheListDropsThem)
{
    if (const std::string why = EnterMulticastNamespace(); !why.empty())
        GTEST_SKIP() << "no network namespace of our own here (" << why << ")";

    KeptLines lines;
    Logger log(Logger::kDebugger, 0);
    FakeAudioServer audioServer;
    FakeVideoPort videoServer;
    CAudioManager audio(&log);
    ASSERT_EQ(AudioVirtual_SetCaptureTone(440, 8000), 1);
    ASSERT_EQ(audio.Init(1, 16000), 1);
    ASSERT_EQ(audio.Processer_SetParam(10, kG7221Codec), 1);
    NetManager net(&log, Clock::System(), &audio);
    audio.SetMulticastRoute(&net);

    // A second set closes the first socket; the group is then heard on the second port.
    const uint16_t firstPort = FreePort(SOCK_DGRAM), port = FreePort(SOCK_DGRAM);
    ASSERT_EQ(net.MultiCastSet(1, kGroup, firstPort, kConf, kOwn), 1);
    EXPECT_FALSE(PortFree(firstPort));
    ASSERT_EQ(net.MultiCastSet(1, kGroup, port, kConf, kOwn), 1);
    EXPECT_TRUE(PortFree(firstPort)) << "the first group socket was left open";

    // Real encoded audio: the channel's own tone, as it sends it to the server.
    ASSERT_EQ(audio.Connect(kConf, kOwn, "127.0.0.1", audioServer.Port()), 1);
    audio.SetSendAudio(1);
    ASSERT_NE(audio.StartCapture(VirtualCapture()), 0);
    ASSERT_TRUE(WaitUntil([&] { return audioServer.Count(4) >= 150; }));
    audio.StopCapture();
    audio.SetSendAudio(0);
    std::vector<std::vector<uint8_t>> tone;
    for (const auto& sent : audioServer.Received(4))
        tone.emplace_back(sent.begin() + 18, sent.end());

    // Video frames of the pattern; each key frame filled out to 45 pieces.
    Mpeg4FrameSource pattern(kWidth, kHeight);
    ASSERT_TRUE(pattern.Ok());
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 30; ++i)
        frames.push_back(pattern.Next());
    ASSERT_LE(frames[0].size(), 44 * 1460u - 18) << "the key frame alone already fills 45 pieces";
    int keys = 0;
    for (auto& frame : frames) {
        VIDEO_FRAME_HEAD head;
        if (VIDEO_FRAME_HEAD::Read(frame, head) && head.IsKey()) {
            frame.resize(45 * 1460 - 18, 0);
            ++keys;
        }
    }
    ASSERT_EQ(keys, 2);

    // The group's server repeats its list every 2 s, as offers not heard of
    // for 10 s lapse, until it stops offering the source.
    GroupSender sender(port);
    std::jthread announcer([&](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock held(lock);
        while (!stop.stop_requested()) {
            sender.Announce({{1, kSource}, {2, kSource}});
            wake.wait_for(held, stop, 2s, [] { return false; });
        }
    });
    ASSERT_TRUE(
        WaitUntil([&] { return net.GetServerUser(1, kSource) == 0 && net.GetServerUser(2, kSource) == 0; }));

    audio.AddSource(kSource);
    MemoryWindowHost host;
    host.AddWindow(kWindow, {0, 0, kWidth, kHeight}, {false, false, 32});
    VIDEO_SetWindowHost(&host);
    CVideoManagerR* receiver = CVideoManagerR::StartPreview(7, kWindow, 0x400, &log, Clock::System(), &net);
    ASSERT_NE(receiver, nullptr);
    RecordLog drawn;
    receiver->SetRecord(1, &drawn, RecordLog::Callback);
    uint16_t videoPort = 0;
    ASSERT_EQ(receiver->BindLocalPort(kConf, kOwn, kSource, videoPort), 1);
    ASSERT_EQ(receiver->SendTo("127.0.0.1", videoServer.Port()), 1);
    EXPECT_EQ(lines.Count("CVideoManagerR::BindLocalPort 通过组播接收视频 42 服务者ID\r\n"), 1u);
    ASSERT_NE(audio.StartPlay(VirtualPlayback()), 0);

    // Audio in real time, 20 ms a frame, a video frame every fifth at most.
    // Each video frame waits until the one before it is drawn: a receiver that
    // a loaded machine has not let read the last burst of 45 pieces yet would
    // see the next overflow its socket, as any real-time stream would.
    std::thread feed([&] {
        auto next = std::chrono::steady_clock::now();
        const auto videoLimit = next + 20ms * tone.size() + 120s;
        size_t frame = 0;
        for (size_t i = 0; i < tone.size() || (frame < frames.size() && next < videoLimit); ++i) {
            if (i < tone.size())
                sender.Send(AudioBytes(20, kConf, kSource, 0, static_cast<uint32_t>(i + 1), tone[i]));
            if (frame < frames.size() && i >= frame * 5 && drawn.Size() >= frame)
                sender.Send(GroupVideo(frames[frame++]));
            next += 20ms;
            std::this_thread::sleep_until(next);
        }
    });
    std::vector<int16_t> played;
    const auto until = std::chrono::steady_clock::now() + 20ms * tone.size() + 500ms;
    while (std::chrono::steady_clock::now() < until) {
        int16_t block[320];
        const unsigned got = AudioVirtual_ReadPlayback(block, sizeof block);
        played.insert(played.end(), block, block + got / 2);
        std::this_thread::sleep_for(5ms);
    }
    feed.join();

    // Played: the tone, once the jitter buffer has filled, until the group
    // stopped sending.
    const size_t sent = tone.size() * 320;
    ASSERT_GE(played.size(), sent);
    const std::span<const int16_t> heard(played.data() + 16000, sent - 16000);
    EXPECT_GT(ToneBlocksAbove(heard, 440, 16000, 10), 0.8);
    // Drawn: every frame, both key frames of 45 pieces among them, the last
    // one as the pattern shows it.
    ASSERT_TRUE(WaitUntil([&] { return drawn.Size() == frames.size(); })) << drawn.Size();
    EXPECT_EQ(drawn.Copy()[25], frames[25]);
    ASSERT_TRUE(WaitUntil([&] { return host.Frames(kWindow).size() >= frames.size(); }));
    EXPECT_GE(PsnrRgb32(host.Frames(kWindow).back().bytes, PatternTopDownRgb32(kWidth, kHeight, 29)), 30.0);
    EXPECT_EQ(audioServer.Count(1), 0u) << "no unicast audio asked for";
    EXPECT_EQ(videoServer.Count(1), 0u) << "no unicast video asked for";

    // A list without the source: both come back to the server.
    announcer.request_stop();
    announcer.join();
    sender.Announce({{2, 99}});
    ASSERT_TRUE(WaitUntil([&] { return audioServer.Count(1) >= 1; })) << "audio opens unicast";
    EXPECT_EQ(audioServer.Received(1)[0], ControlBytes(1, kConf, kOwn, kOwn));
    ASSERT_TRUE(WaitUntil([&] { return videoServer.Count(1) >= 1; })) << "video opens unicast";
    EXPECT_EQ(lines.Count("原来是从组播接收，现组播中没有数据，改从单播接收\r\n"), 1u);

    CVideoManagerR::StopPreview(receiver);
    VIDEO_SetWindowHost(nullptr);
    audio.StopPlay();
    audio.SetMulticastRoute(nullptr);
    EXPECT_EQ(net.MultiCastSet(0, nullptr, 0, 0, 0), 1);
    EXPECT_TRUE(PortFree(port));
    audio.Disconnect();
    audio.Release();
}
} // namespace
