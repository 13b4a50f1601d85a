// Two participant processes, each driving libkelvane.so through the client's
// media manager and command receiver, through the real server program. Audio:
// each sends its own tone and must play the other's, one of them reaching the
// server through a forwarder that loses a tenth of its audio both ways. Video:
// one sends its camera, the other asks for it and draws it.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "AvPeerProcess.h"
#include "AvTestSupport.h"
#include "LossyForwarder.h"
#include "MediaPackets.h"
#include "PlayedTone.h"
#include "TempDir.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;

// A peer of this test.
class Peer : public AvPeerProcess
{
public:
    explicit Peer(const std::vector<std::string>& args, const std::string& program = AV_PEER_PROGRAM)
        : AvPeerProcess(program.c_str(), args)
    {}
};

TEST(AvPeer, TwoPeersHearEachOtherThroughTheServerAndFecRepairsATenthLost)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    TempDir dir;
    const std::string playedA = dir / "a.wav", playedB = dir / "b.wav";
    const std::string tcp = std::to_string(server.tcpPort);
    // Both peers run from one program folder: the second appends to the
    // library's log that the first still writes.
    const std::string program = dir / "AvPeer";
    std::filesystem::copy_file(AV_PEER_PROGRAM, program);
    std::filesystem::create_directory(dir / "log");

    Peer a({tcp, "ann", "440", "1", playedA}, program);
    const uint32_t idA = a.Read("id");
    const uint16_t audioPort = static_cast<uint16_t>(a.Read("audio-port"));
    ASSERT_NE(idA, 0u);
    ASSERT_EQ(audioPort, server.udpPort);
    // A tenth lost each way.
    LossyForwarder forwarder(audioPort, 0.10, 20261214);
    Peer b({tcp, "bob", "660", "1", playedB, "127.0.0.1:" + std::to_string(forwarder.PeerPort())}, program);
    const uint32_t idB = b.Read("id");
    ASSERT_NE(idB, 0u);
    // Each adds the other's voice when the server says the other took the floor.
    a.Say("speak");
    b.Say("speak");

    // Two loss reports from B after the first one, which may cover the start.
    ASSERT_TRUE(WaitUntil([&] { return forwarder.Reports().size() >= 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
    auto readAll = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    const std::string shared = readAll(dir / "log/Kelvane.log");
    EXPECT_NE(shared.find("AUDIO_MGR_AddSource(" + std::to_string(idB) + ")"), std::string::npos)
        << "A's lines, written after B started";
    EXPECT_NE(shared.find("AUDIO_MGR_AddSource(" + std::to_string(idA) + ")"), std::string::npos)
        << "B's lines";

    uint32_t rate = 0;
    const auto atB = PlayedTone(playedB, rate);
    ASSERT_GT(atB.size(), rate * 3u) << "B played A's tone for a while";
    // Two real-time peers on a machine busy with other tests drop a block now
    // and then; a broken path plays none of the tone.
    EXPECT_GE(ToneBlocksAbove(atB, 440, rate, 20), 0.8) << "B plays A's 440 Hz cleanly";
    EXPECT_GE(ToneSnrDb(atB, 440, rate), 15) << "over the whole time, glitches included";
    EXPECT_LT(TonePower(atB, 660, rate), TonePower(atB, 440, rate) / 1000) << "and not its own voice";
    const auto atA = PlayedTone(playedA, rate);
    ASSERT_GT(atA.size(), rate * 3u);
    EXPECT_GE(ToneBlocksAbove(atA, 660, rate, 20), 0.8) << "A plays B's 660 Hz";
    EXPECT_GE(ToneSnrDb(atA, 660, rate), 15);

    const auto reports = forwarder.Reports();
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].sourceId, idA);
        EXPECT_EQ(reports[i].reporterId, idB);
        EXPECT_LT(reports[i].lossPercent, 3) << "report " << i << " after repair";
    }
}

TEST(AvPeer, CameraVideoReachesTheViewerThroughTheServerUntilTheViewerStopsIt)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    TempDir dir;
    const std::string tcp = std::to_string(server.tcpPort);
    Peer a({tcp, "ann", "440", "1", dir / "a.wav"});
    const uint32_t idA = a.Read("id");
    ASSERT_NE(idA, 0u);
    Peer b({tcp, "bob", "660", "1", dir / "b.wav"});
    ASSERT_NE(b.Read("id"), 0u);

    a.Say("camera");
    ASSERT_EQ(a.Read("camera"), 1u);
    b.Say("watch " + std::to_string(idA));
    ASSERT_EQ(a.Read("video-send"), 1u) << "the server asked A to send";
    ASSERT_NE(b.Read("recv-video"), 0u) << "B's receiver is bound";

    uint32_t frames = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            b.Say("frames");
            frames = b.Read("frames");
            if (frames < 100)
                std::this_thread::sleep_for(200ms);
            return frames >= 100;
        },
        90s))
        << frames << " frames";

    b.Say("report");
    EXPECT_EQ(b.Read("order-faults", 120000), 0u) << "frames never reordered";
    // A frame the receiver had to drop on a loaded machine leaves the pictures
    // after it smeared until the next key frame; most still show their number.
    EXPECT_LT(b.Read("unreadable") * 4, frames) << "the camera's number shows in most pictures";
    EXPECT_EQ(b.Read("not-rising"), 0u) << "each number shown later than the one before";
    EXPECT_EQ(b.Read("samples"), 5u);
    EXPECT_GE(b.Read("psnr-centi-db", 120000), 3000u) << "every sample at least 30 dB from the camera's picture";

    b.Say("stop-video " + std::to_string(idA));
    ASSERT_EQ(b.Read("stopped-video"), 1u);
    EXPECT_EQ(a.Read("video-stopped", 120000), 1u) << "the server closed the channel and A stopped sending";
    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
}
} // namespace
