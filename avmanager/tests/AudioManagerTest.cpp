#include "ChannelFixture.h"

#include <chrono>
#include <thread>

#include "CodecTable.h"

namespace {
using namespace std::chrono_literals;

using AudioChannel = ChannelFixture;

TEST_F(AudioChannel, TalksToTheServerAsTheWireExpects)
{
    manager.AddSource(kOther);
    manager.SetRecord(1, Recorded::Callback, &recorded);
    manager.SetSendAudio(1);
    Connect();
    EXPECT_GE(manager.LocalPort(), 10000);
    EXPECT_LE(manager.LocalPort(), 10099);
    EXPECT_EQ(server.Received(3)[0], ControlBytes(3, kConf, kOwn, 0)) << "register at start";

    // Sent audio: the header in front of each frame, sequence from 1, and
    // each frame also to the record callback.
    ASSERT_NE(manager.StartCapture(VirtualCapture()), 0);
    ASSERT_TRUE(WaitUntil([&] { return server.Count(4) >= 20; }));
    const auto sent = server.Received(4);
    for (uint32_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> frame(sent[i].begin() + 18, sent[i].end());
        EXPECT_EQ(sent[i], AudioBytes(4, kConf, kOwn, kOwn, i + 1, frame));
        ASSERT_GT(recorded.From(kOwn).size(), i);
        EXPECT_EQ(recorded.From(kOwn)[i].sequence, i + 1);
        EXPECT_EQ(recorded.From(kOwn)[i].data, frame);
    }

    // Sending off: nothing leaves and nothing is recorded.
    manager.SetSendAudio(0);
    std::this_thread::sleep_for(50ms);
    const size_t sentBefore = server.Count(4), recordedBefore = recorded.From(kOwn).size();
    const uint32_t sequence = manager.GetSequence();
    ASSERT_TRUE(WaitUntil([&] { return manager.GetSequence() >= sequence + 5; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.Count(4), sentBefore);
    EXPECT_EQ(recorded.From(kOwn).size(), recordedBefore);
    manager.StopCapture();

    // Relayed audio reaches the mix and the record callback; a cut one, one
    // from elsewhere and one for a source not in the mix do not.
    const std::vector<uint8_t> frame(sent[0].begin() + 18, sent[0].end());
    for (uint32_t seq = 1; seq <= 20; ++seq)
        if (seq % 4 != 0)
            FromServer(AudioBytes(20, kConf, kOther, 10000, seq, frame));
    auto cut = AudioBytes(20, kConf, kOther, 10000, 21, frame);
    cut.resize(17);
    FromServer(cut);
    const int stranger = BoundLoopbackUdp();
    SendTo(stranger, AudioBytes(20, kConf, kOther, 10000, 22, frame), manager.LocalPort());
    SendTo(stranger, ControlBytes(17, kConf, kOwn, kOwn), manager.LocalPort());
    ::close(stranger);
    // The server's port on another loopback address.
    const int otherAddress = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000002);
    from.sin_port = htons(server.Port());
    ASSERT_EQ(::bind(otherAddress, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    SendTo(otherAddress, AudioBytes(20, kConf, kOther, 10000, 23, frame), manager.LocalPort());
    ::close(otherAddress);
    FromServer(AudioBytes(20, kConf, 9999, 10000, 5, frame));
    Ping();
    const auto heard = recorded.From(kOther);
    ASSERT_EQ(heard.size(), 15u);
    EXPECT_EQ(heard[0].sequence, 1u);
    EXPECT_EQ(heard[0].data, frame);
    EXPECT_EQ(heard.back().sequence, 19u);
    EXPECT_EQ(lines.Count("inexistence UserID=9999 dwSeqNumber = 5\r\n"), 1u);
    EXPECT_EQ(lines.Count("收到音频单播链路开通的回复"), 0u) << "a forged reply from elsewhere is dropped";

    // Each second: an open until the server answers; every 5 s a loss report
    // for each source in the mix; every 15 s a register.
    for (size_t second = 1; second <= 15; ++second) {
        Tick();
        ASSERT_TRUE(WaitUntil([&] { return server.Count(1) == second; })) << "second " << second;
        ASSERT_TRUE(WaitUntil([&] { return server.Count(5) == second / 5; })) << "second " << second;
    }
    ASSERT_TRUE(WaitUntil([&] { return server.Count(3) == 2; }));
    EXPECT_EQ(server.Received(1)[0], ControlBytes(1, kConf, kOwn, kOwn));
    const auto report = server.Received(5).back();
    FEC_NET_STATE state;
    ASSERT_TRUE(manager.GetNetState(kOther, state));
    std::vector<uint8_t> expected{5, 1};
    Put32(expected, kConf);
    Put32(expected, kOther);
    Put32(expected, kOwn);
    expected.push_back(state.lossPercent);
    expected.push_back(state.maxLoss);
    EXPECT_EQ(report, expected);
    EXPECT_GT(state.maxLoss, 0) << "every fourth packet was missing";

    // The server returns each report unchanged: taken without a word.
    const size_t unknownBefore = lines.Count(kUnknown);
    FromServer(report);
    Ping();
    EXPECT_EQ(lines.Count(kUnknown), unknownBefore + 1) << "only the ping's line";

    // The open reply ends the opens; audio by multicast then asks for a close
    // each second until the close reply.
    FromServer(ControlBytes(17, kConf, kOwn, kOwn));
    Tick();
    Tick();
    EXPECT_EQ(lines.Count("收到音频单播链路开通的回复 \r\n"), 1u);
    auto multicast = AudioBytes(20, kConf, kOther, 10000, 30, frame);
    manager.OnMulticastAudio(multicast.data(), static_cast<unsigned>(multicast.size()), true);
    EXPECT_EQ(recorded.From(kOther).back().sequence, 30u) << "multicast audio goes into the mix";
    Tick();
    ASSERT_TRUE(WaitUntil([&] { return server.Count(2) == 1; }));
    Tick();
    ASSERT_TRUE(WaitUntil([&] { return server.Count(2) == 2; }));
    EXPECT_EQ(server.Received(2)[0], ControlBytes(2, kConf, kOwn, kOwn));
    FromServer(ControlBytes(18, kConf, kOwn, kOwn));
    Tick();
    Tick();
    EXPECT_EQ(lines.Count("收到音频单播链路关闭的回复 \r\n"), 1u);
    EXPECT_EQ(server.Count(2), 2u);
    EXPECT_EQ(server.Count(1), 15u) << "no open after its reply";
}

TEST_F(AudioChannel, AnOversizedDatagramIsDroppedNotCut)
{
    manager.AddSource(kOther);
    manager.SetRecord(1, Recorded::Callback, &recorded);
    Connect();
    FromServer(AudioBytes(20, kConf, kOther, 10000, 1, std::vector<uint8_t>(5000, 0x11)));
    FromServer(AudioBytes(20, kConf, kOther, 10000, 2, std::vector<uint8_t>(60, 0x11)));
    Ping();
    const auto heard = recorded.From(kOther);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].sequence, 2u);
}

// A source announced again and again (the group refuses each repeat) is
// still one source: one loss report for it every five seconds. A removal
// after the repeats takes it out of the reports altogether.
TEST_F(AudioChannel, ARefusedRepeatOfASourceAddsNoSecondLossReport)
{
    ASSERT_EQ(manager.AddSource(kOther), 1);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(manager.AddSource(kOther), 0);
    ASSERT_EQ(manager.AddSource(kOther + 1), 1);
    Connect();
    for (size_t second = 1; second <= 10; ++second) {
        Tick();
        ASSERT_TRUE(WaitUntil([&] { return server.Count(5) == 2 * (second / 5); })) << "second " << second;
    }
    const auto reports = server.Received(5);
    ASSERT_EQ(reports.size(), 4u);
    for (size_t i = 0; i < reports.size(); ++i) {
        std::vector<uint8_t> head{5, 1};
        Put32(head, kConf);
        Put32(head, i % 2 == 0 ? kOther : kOther + 1);
        EXPECT_EQ(std::vector<uint8_t>(reports[i].begin(), reports[i].begin() + 10), head) << i;
    }

    EXPECT_EQ(manager.DelSource(kOther), 1);
    for (int i = 0; i < 5; ++i)
        Tick();
    ASSERT_TRUE(WaitUntil([&] { return server.Count(5) == 5; }));
    Tick();
    EXPECT_EQ(server.Count(5), 5u) << "no report for the source that went";
    const auto last = server.Received(5).back();
    std::vector<uint8_t> head{5, 1};
    Put32(head, kConf);
    Put32(head, kOther + 1);
    EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.begin() + 10), head);
}

TEST_F(AudioChannel, NoPortLeftFailsTheConnect)
{
    // Other programs of the machine (a server's video channels among them)
    // take ports of this range too, and may let one go between a sweep and
    // the connect: a connect that finds such a port is undone and the range
    // swept again, until every port the manager could take is held.
    std::vector<int> held;
    const auto holdEveryFreePort = [&] {
        for (uint16_t port = CAudioManager::kBasePort; port < CAudioManager::kBasePort + 100; ++port) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_ANY);
            addr.sin_port = htons(port);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                held.push_back(fd);
            else
                ::close(fd);
        }
    };
    int connected = 1;
    for (int sweep = 0; sweep < 20 && connected != 0; ++sweep) {
        holdEveryFreePort();
        connected = manager.Connect(kConf, kOwn, "127.0.0.1", server.Port());
        if (connected != 0)
            manager.Disconnect();
    }
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(manager.LocalPort(), 0);
    for (int fd : held)
        ::close(fd);
}

// Capture sending, the channel's thread, the playback mix and the application
// thread changing flags and sources all at once, then a disconnect while the
// capture thread still sends.
TEST_F(AudioChannel, AllThreadsAtOnce)
{
    manager.SetRecord(1, Recorded::Callback, &recorded);
    manager.SetSendAudio(1);
    manager.AddSource(kOther);
    Connect();
    ASSERT_NE(manager.StartPlay(VirtualPlayback()), 0);
    ASSERT_NE(manager.StartCapture(VirtualCapture()), 0);
    ASSERT_TRUE(WaitUntil([&] { return server.Count(4) >= 3; }));
    const auto sent = server.Received(4);
    const std::vector<uint8_t> frame(sent[0].begin() + 18, sent[0].end());
    for (uint32_t seq = 1; seq <= 30; ++seq) {
        FromServer(AudioBytes(20, kConf, kOther, 10000, seq, frame));
        manager.SetPlayLocal(seq % 2);
        manager.SetRecord(1, Recorded::Callback, &recorded);
        manager.SetSendAudio(seq % 3 != 0);
        manager.AutoSetFec(seq % 2);
        if (seq % 10 == 0)
            Tick();
        std::this_thread::sleep_for(5ms);
    }
    manager.SetRecord(0, nullptr, nullptr);
    manager.Disconnect();
    manager.StopCapture();
    manager.StopPlay();
    EXPECT_GE(recorded.From(kOther).size(), 1u);
}
} // namespace
