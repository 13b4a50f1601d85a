// The full client teskor as a process, speaking through the real server to an
// AvPeer listener. Its command connection passes a relay that names a lossy
// forwarder as the server's audio port, so every audio packet it sends is
// seen (and, where asked, lost) on its way: the FEC level its settings give
// must be on the wire from the first packet, stay in its settings file at
// exit, and let the listener hear it through a lossy uplink.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "AvTestSupport.h"
#include "CodecTable.h"
#include "CommandFrame.h"
#include "Kelvane.h"
#include "LoginRecords.h"
#include "LoopbackSockets.h"
#include "LossyForwarder.h"
#include "PlayedTone.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "TempDir.h"
#include "TermPeerSupport.h"
#include "TeskorProcess.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using termpeer::UseVirtualDevices;

constexpr const char* kSettingsSection = "SOFTWARE\\Brenfold\\Quillon\\Client\\Config";
constexpr double kToneHz = 440; // the virtual capture device's own tone

// Passes command connections to the server unchanged, except that the login
// reply names `audioPort` as the server's audio port; keeps the user id each
// reply gives.
class LoginRelay
{
public:
    LoginRelay(uint16_t serverPort, uint16_t audioPort) : m_serverPort(serverPort), m_audioPort(audioPort)
    {
        m_listen = ListenLoopback(m_port, 4);
        m_thread = std::thread([this] { Accept(); });
    }
    ~LoginRelay()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
        std::lock_guard guard(m_lock);
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : m_pipes)
            t.join();
        for (int fd : m_open)
            ::close(fd);
    }
    uint16_t Port() const { return m_port; }
    uint32_t LastUserId() const { return m_userId.load(); }

private:
    void Accept()
    {
        while (true) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int server = ConnectLoopback(m_serverPort);
            std::lock_guard guard(m_lock);
            m_open.push_back(client);
            if (server < 0)
                continue;
            m_open.push_back(server);
            m_pipes.emplace_back([=] { Pipe(client, server); });
            m_pipes.emplace_back([=, this] {
                if (PassLoginReply(server, client))
                    Pipe(server, client);
                ::shutdown(client, SHUT_RDWR);
            });
        }
    }
    static void Pipe(int from, int to)
    {
        uint8_t buffer[4096];
        ssize_t got;
        while ((got = ::read(from, buffer, sizeof buffer)) > 0)
            if (!WriteAll(to, buffer, size_t(got)))
                break;
        ::shutdown(to, SHUT_WR);
    }
    bool PassLoginReply(int server, int client)
    {
        uint8_t head[CommandFrame::kHeaderSize];
        uint16_t length = 0;
        if (!ReadExactly(server, head, sizeof head, kReplyWaitMs) || !CommandFrame::ReadHeader(head, length))
            return false;
        std::vector<uint8_t> body(length);
        if (!ReadExactly(server, body.data(), body.size(), kReplyWaitMs))
            return false;
        if (auto reply = LoginReply::Parse(body)) {
            reply->audioPort = m_audioPort;
            reply->audioPort2 = m_audioPort;
            body = reply->Encode();
            m_userId = reply->userID;
        }
        return WriteAll(client, head, sizeof head) && WriteAll(client, body.data(), body.size());
    }

    // The client's own limit for the login reply.
    static constexpr int kReplyWaitMs = 20000;
    uint16_t m_serverPort, m_audioPort, m_port = 0;
    int m_listen = -1;
    std::atomic<uint32_t> m_userId{0};
    std::mutex m_lock;
    std::vector<int> m_open;
    std::vector<std::thread> m_pipes;
    std::thread m_thread;
};

// The devices a client on this machine runs on (the virtual audio device and
// the test-pattern camera), as its settings file numbers them.
std::string DeviceSettings()
{
    AUDIO_MGR_Init(1, 16000);
    std::string lines;
    {
        CKelvaneAvManager av;
        ClientSettings s;
        if (UseVirtualDevices(av, s))
            lines = "Audio_Capture=" + std::to_string(s.Audio_Capture) +
                    "\nAudio_Play=" + std::to_string(s.Audio_Play) +
                    "\nVideo_CaptureDev=" + std::to_string(s.Video_CaptureDev) + "\n";
    }
    AUDIO_MGR_Release();
    return lines;
}

// A settings folder for a client, made with a settings file holding `settings`.
std::string SettingsFolder(const std::string& folder, const std::string& settings)
{
    std::filesystem::create_directories(folder);
    WriteAll(folder + "Client.ini", std::string("[") + kSettingsSection + "]\n" + settings);
    return folder;
}

// One teskor logged in from its command line through the relay, in a program
// folder and a settings folder of its own; ended by a stop signal as a logout does.
class Teskor
{
public:
    Teskor(const TempDir& dir, const std::string& name, uint16_t relayPort, const std::string& settings)
        : m_program(dir / (name + "/"), TESKOR_PROGRAM, relayPort),
          m_config(SettingsFolder(dir / (name + "-settings/"), settings)),
          m_process(m_program, m_config, {"127.0.0.1", "test", "1", name}, "pw")
    {}
    // The exit code after a stop signal, -1 when it still runs after `limit`.
    int Stop(std::chrono::milliseconds limit = 60s) { return m_process.Stop(limit); }
    std::string Stored(const char* name) const
    {
        return ProfileFile(m_config + "Client.ini").GetString(kSettingsSection, name, "<none>");
    }
    std::string Log() const { return ReadAll(m_program.folder + "log/Quillon_Client.log"); }

private:
    ProgramFolder m_program;
    std::string m_config;
    TeskorProcess m_process;
};

// Seconds of the tone a listener has played so far: its WAV file's samples
// (behind the 44-byte head, whose sizes are written only at the end) from the
// first loud one on.
double TonePlayedSeconds(const std::string& wav)
{
    const std::string bytes = ReadAll(wav);
    if (bytes.size() < 44)
        return 0;
    const uint32_t rate = uint8_t(bytes[24]) | uint8_t(bytes[25]) << 8 | uint8_t(bytes[26]) << 16;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2) {
        const auto sample = int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
        if (std::abs(sample) >= 1000)
            return double(bytes.size() - at) / 2 / std::max(rate, 1u);
    }
    return 0;
}

// The share of 20 ms windows in which the tone is heard: at least a quarter of
// the tone power that the median window holds. A lost packet that nothing
// repaired leaves its windows silent.
double WindowsHeard(const std::vector<int16_t>& pcm, uint32_t rate)
{
    const size_t window = rate / 50;
    std::vector<double> power;
    for (size_t at = 0; at + window <= pcm.size(); at += window)
        power.push_back(TonePower(std::span(pcm).subspan(at, window), kToneHz, rate));
    if (power.empty())
        return 0;
    std::vector<double> sorted = power;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    return double(std::count_if(power.begin(), power.end(), [&](double p) { return p >= median / 4; })) /
           double(power.size());
}

struct Conference
{
    Conference()
    {
        started = server.Start() && server.WaitStarted();
        devices = DeviceSettings();
    }
    // A listener that gives the floor to whom the test names and plays into `wav`.
    std::unique_ptr<AvPeerProcess> Listener(const std::string& wav)
    {
        auto peer = std::make_unique<AvPeerProcess>(
            AV_PEER_PROGRAM,
            std::vector<std::string>{std::to_string(server.tcpPort), "listener", "660", "1", wav});
        return peer->Read("id") != 0 ? std::move(peer) : nullptr;
    }

    Velkron server;
    bool started = false;
    std::string devices;
    TempDir dir;
};

// The first byte of each audio packet carries the FEC multiplier of the level
// in use (the "x" of the level's row: level 1 sends 1X 6 + 6, level 3 2X 8 + 16).
TEST(TeskorSpeaker, SendsTheFecLevelItsSettingsGiveFromTheFirstPacketAndKeepsItAtExit)
{
    Conference conference;
    ASSERT_TRUE(conference.started) << conference.server.Console();
    ASSERT_FALSE(conference.devices.empty()) << "no virtual audio device or test-pattern camera";
    auto listener = conference.Listener(conference.dir / "listener.wav");
    ASSERT_TRUE(listener);
    const struct
    {
        const char* what;
        const char* settings; // nothing stored: the defaults
        int multiplier;
        const char* storedLevel;
        const char* storedAuto;
    } cases[] = {
        {"defaults", "", 1, "1", "1"},
        {"level 3, automatic", "Audio_FECType=3\nAudio_AutoFEC=1\n", 2, "3", "1"},
        {"level 3 by hand", "Audio_FECType=3\nAudio_AutoFEC=0\n", 2, "3", "0"},
        {"level 1 by hand", "Audio_FECType=1\nAudio_AutoFEC=0\n", 1, "1", "0"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LossyForwarder forwarder(conference.server.udpPort, 0, 1);
        LoginRelay relay(conference.server.tcpPort, forwarder.PeerPort());
        Teskor teskor(conference.dir, "speaker" + std::to_string(++run), relay.Port(),
                      conference.devices + c.settings);
        ASSERT_TRUE(WaitUntil([&] { return relay.LastUserId() != 0; })) << conference.server.Console();
        listener->Say("floor " + std::to_string(relay.LastUserId()));
        ASSERT_TRUE(WaitUntil([&] { return forwarder.AudioHeads().size() >= 50; })) << teskor.Log();
        EXPECT_EQ(teskor.Stop(), 0);
        std::vector<int> multipliers;
        for (uint8_t head : forwarder.AudioHeads())
            multipliers.push_back(AUDIO_PACKET_HEAD{head}.FecMultiplier());
        EXPECT_EQ(std::count(multipliers.begin(), multipliers.end(), c.multiplier), long(multipliers.size()))
            << "the first packet's multiplier is " << multipliers.front();
        EXPECT_EQ(teskor.Stored("Audio_FECType"), c.storedLevel);
        EXPECT_EQ(teskor.Stored("Audio_AutoFEC"), c.storedAuto);
    }
    EXPECT_EQ(listener->Quit(), 0);
}

// Random loss on the speaker's uplink, from a fixed seed; the listener's
// played audio measured in 20 ms windows of the speaker's tone.
TEST(TeskorSpeaker, AListenerHearsItsDefaultsSpeakerThroughALossyUplink)
{
    const struct
    {
        double loss, heard;
    } cases[] = {{0.05, 0.99}, {0.15, 0.97}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.loss * 100)) + " % lost");
        Conference conference;
        ASSERT_TRUE(conference.started) << conference.server.Console();
        ASSERT_FALSE(conference.devices.empty());
        const std::string wav = conference.dir / "listener.wav";
        auto listener = conference.Listener(wav);
        ASSERT_TRUE(listener);
        LossyForwarder forwarder(conference.server.udpPort, c.loss, 20261216);
        LoginRelay relay(conference.server.tcpPort, forwarder.PeerPort());
        Teskor teskor(conference.dir, "speaker", relay.Port(), conference.devices);
        ASSERT_TRUE(WaitUntil([&] { return relay.LastUserId() != 0; })) << conference.server.Console();
        listener->Say("floor " + std::to_string(relay.LastUserId()));
        // Ten seconds measured after the first, well before the listener's
        // quit ends its playback.
        ASSERT_TRUE(WaitUntil([&] { return TonePlayedSeconds(wav) >= 12; }, 120s)) << teskor.Log();
        EXPECT_EQ(listener->Quit(), 0);
        EXPECT_EQ(teskor.Stop(), 0);
        uint32_t rate = 0;
        auto played = PlayedTone(wav, rate);
        ASSERT_GT(played.size(), rate * 10u);
        played.resize(rate * 10u);
        const double heard = WindowsHeard(played, rate);
        std::printf("%.0f %% lost on the uplink: %.1f %% of %zu windows heard\n", c.loss * 100, heard * 100,
                    played.size() / (rate / 50));
        EXPECT_GE(heard, c.heard);
    }
}

} // namespace
