#include "NetManager.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include "ChannelFixture.h"
#include "MemoryWindowHost.h"
#include "RenderTestSupport.h"

namespace {

constexpr uint32_t kSource = 42, kSecond = 43, kConfId = 77;
constexpr VideoWindowId kWindow = 0x7200;

size_t Entries(const char* folder)
{
    size_t n = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir))
            n += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

// A resource list as the group's server lays it out: 33, the record count,
// the conference, the sender, then 5 bytes a record (media, source).
std::vector<uint8_t> OpenRes(std::vector<std::pair<uint8_t, uint32_t>> records, uint32_t sender = 0,
                             int count = -1)
{
    std::vector<uint8_t> d{33, static_cast<uint8_t>(count < 0 ? records.size() : count)};
    Put32(d, kConfId);
    Put32(d, sender);
    for (const auto& [media, source] : records) {
        d.push_back(media);
        Put32(d, source);
    }
    return d;
}

// A video message of the group: 14-byte head with 0 at offset 10, the frame,
// the sum of its first 30 bytes.
std::vector<uint8_t> GroupVideo(uint32_t source, const std::vector<uint8_t>& frame,
                                uint32_t checksumError = 0)
{
    std::vector<uint8_t> d{20, 2};
    Put32(d, kConfId);
    Put32(d, source);
    Put32(d, 0);
    d.insert(d.end(), frame.begin(), frame.end());
    uint32_t sum = 0xFFFFFFFF;
    if (frame.size() >= 30) {
        sum = 0;
        for (size_t i = 0; i < 30; ++i)
            sum += frame[i];
    }
    Put32(d, sum + checksumError);
    return d;
}

class NetManagerFixture : public ChannelFixture
{
protected:
    NetManager net{&log, clock, &manager};

    void Feed(std::vector<uint8_t> message)
    {
        net.OnMessage(message.data(), static_cast<unsigned>(message.size()));
    }
    // Half a second on the clock and the time-out walk that follows it.
    void Pass()
    {
        ASSERT_TRUE(WaitUntil([&] { return clock.Waiters() == 1; }));
        const uint32_t before = net.Passes();
        clock.Advance(NetManager::kPassMs);
        ASSERT_TRUE(WaitUntil([&] { return net.Passes() == before + 1; }));
    }
};

TEST_F(NetManagerFixture, EachListReplacesTheOffersOfTheLast)
{
    Feed(OpenRes({{1, kSource}, {2, kSource}, {2, kSecond}, {3, 50}}));
    EXPECT_EQ(net.GetServerUser(1, 50), -1) << "a medium of no kind offers nothing";
    EXPECT_EQ(net.GetServerUser(2, 50), -1);
    EXPECT_EQ(net.GetServerUser(1, kSource), 0);
    EXPECT_EQ(net.GetServerUser(2, kSource), 0);
    EXPECT_EQ(net.GetServerUser(2, kSecond), 0);
    EXPECT_EQ(net.GetServerUser(1, kSecond), -1) << "another medium's offer says nothing of the audio";
    EXPECT_EQ(net.GetServerUser(1, 7), -1);
    EXPECT_EQ(
        lines.Count("NetManager Recv 收到组播服务资源 bMediaType = 2 , dwResID = 43  SvrUserID = 0\r\n"), 1u);
    EXPECT_EQ(lines.Count("******************NetManager Recv 收到组播服务资源完成!)*************\r\n"), 1u);

    clock.Advance(1);
    Feed(OpenRes({{2, kSecond}, {1, kSecond}}));
    EXPECT_EQ(net.GetServerUser(1, kSource), -1);
    EXPECT_EQ(net.GetServerUser(2, kSource), -1);
    EXPECT_EQ(net.GetServerUser(1, kSecond), 0);
    EXPECT_EQ(lines.Count("NetManager Recv 删除未更新的服务资源 dwResID = 42\r\n"), 1u);

    // A record count past the records stops at the last whole one.
    clock.Advance(1);
    auto cut = OpenRes({{1, kSource}, {2, kSource}}, 0, 3);
    cut.resize(cut.size() - 2);
    Feed(cut);
    EXPECT_EQ(net.GetServerUser(1, kSource), 0);
    EXPECT_EQ(net.GetServerUser(2, kSource), -1);
    EXPECT_EQ(net.GetServerUser(1, kSecond), -1);
}

TEST_F(NetManagerFixture, ListsFromAUserOrTooShortAreRefusedAndUnknownCommandsLogged)
{
    Feed(OpenRes({{1, kSource}}));
    Feed(OpenRes({}, 9));
    EXPECT_EQ(lines.Count("错误,收到用户的组播服务消息 User ID = 9\r\n"), 1u);
    Feed({33, 0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(lines.Count("NetManager Recv OBMULTICAST_OPENRES 长度太小 Command = 33 , DataLen = 9 < "
                          "sizeof(MULTICATE_AQ_RES)\r\n"),
              1u);
    EXPECT_EQ(net.GetServerUser(1, kSource), 0) << "neither replaced the offers";
    for (uint8_t ignored : {34, 35, 36, 37, 39})
        Feed({ignored, 1, 2});
    Feed({38, 1, 2});
    EXPECT_EQ(lines.Count("NetManager Recv 未知命令格式"), 1u);
    EXPECT_EQ(lines.Count("NetManager Recv 未知命令格式 Command = 38 , DataLen = 3 \n"), 1u);
}

TEST_F(NetManagerFixture, OffersVanishAtTheFirstPassAfterTenSeconds)
{
    net.Register(1, 99, 0, &manager); // first use: the time-out thread starts
    Feed(OpenRes({{1, kSource}, {2, kSource}, {2, kSecond}}));
    for (int pass = 1; pass <= 20; ++pass)
        Pass();
    EXPECT_EQ(net.GetServerUser(1, kSource), 0) << "10000 ms is not yet more than 10000";
    Pass();
    EXPECT_EQ(net.GetServerUser(1, kSource), -1);
    EXPECT_EQ(net.GetServerUser(2, kSource), -1);
    EXPECT_EQ(net.GetServerUser(2, kSecond), -1);
    EXPECT_EQ(lines.Count("有资源超时，dwRes = 42 dwAudioSrvUserID = 0 超时时长 =10500 \r\n"), 1u);
    EXPECT_EQ(lines.Count("有资源超时，dwRes = 43 dwVideoSrvUserID = 0 超时时长 =10500 \r\n"), 1u);
}

// Offer times are ticks and wrap after 49.7 days: ages are differences.
TEST_F(NetManagerFixture, OfferAgesCountAcrossTheTickWrap)
{
    clock.SetTick(0xFFFFF000);
    net.Register(1, 99, 0, &manager);
    Feed(OpenRes({{1, kSource}}));
    for (int pass = 1; pass <= 20; ++pass)
        Pass();
    EXPECT_EQ(net.GetServerUser(1, kSource), 0);
    Pass();
    EXPECT_EQ(net.GetServerUser(1, kSource), -1);
}

TEST_F(NetManagerFixture, MediaGoWhereTheyAreRegistered)
{
    MemoryWindowHost host;
    host.AddWindow(kWindow, {0, 0, 176, 144}, {false, false, 32});
    VIDEO_SetWindowHost(&host);
    CVideoManagerR* receiver = CVideoManagerR::StartPreview(7, kWindow, 0x400, &log, clock, &net);
    ASSERT_NE(receiver, nullptr);
    RecordLog drawn;
    receiver->SetRecord(1, &drawn, RecordLog::Callback);
    manager.SetRecord(1, Recorded::Callback, &recorded);
    manager.AddSource(kSource);
    // What the server of this system sends: no group joins, the ids are kept.
    EXPECT_EQ(net.MultiCastSet(1, "0.0.0.0", 0, kConfId, kOwn), 0);

    // Registered for video only: its audio still reaches the audio channel.
    Feed(OpenRes({{1, kSource}, {2, kSource}}));
    EXPECT_EQ(net.Register(2, kSource, 0, receiver), 1);
    const std::vector<uint8_t> packet(40, 1);
    Feed(AudioBytes(20, kConf, kSource, 0, 1, packet));
    Feed(AudioBytes(20, kConf, kSource, 5, 2, packet)); // not 0 at offset 10: not the group's
    ASSERT_EQ(recorded.From(kSource).size(), 1u);
    EXPECT_EQ(recorded.From(kSource)[0].sequence, 1u);

    Mpeg4FrameSource source(176, 144);
    const auto key = source.Next(), next = source.Next();
    Feed(GroupVideo(kSource, key));
    Feed(GroupVideo(kSource, next, 1)); // checksum off by one
    auto shortMessage = GroupVideo(kSource, {1, 2, 3});
    shortMessage.resize(17);
    Feed(shortMessage);
    Feed(GroupVideo(kSource, next));
    ASSERT_TRUE(WaitUntil([&] { return drawn.Size() == 2; }));
    EXPECT_EQ(drawn.Copy()[0], key);
    EXPECT_EQ(drawn.Copy()[1], next);
    ASSERT_TRUE(WaitUntil([&] { return !host.Frames(kWindow).empty(); }));

    // The group's audio counts only while the group offers it.
    clock.Advance(1);
    Feed(OpenRes({{2, kSource}}));
    Feed(AudioBytes(20, kConf, kSource, 0, 3, packet));
    EXPECT_EQ(recorded.From(kSource).size(), 1u);

    // Unregistered: nothing more goes to it; others' media are logged, the own not.
    EXPECT_EQ(net.Unregister(2, kSource), 1);
    EXPECT_EQ(net.Unregister(2, kSource), 0);
    Feed(GroupVideo(kSource, next));
    Feed(AudioBytes(20, kConf, kOwn, 0, 4, packet));
    EXPECT_EQ(
        lines.Count(
            "NetManager ProcessMulticaseData UNDEFINE bMediaType = 2 , dwResID = 42  SvrUserID = 0\r\n"),
        1u);
    EXPECT_EQ(lines.Count("UNDEFINE"), 1u);
    Feed({20, 1, 0, 0, 0, 0, 42, 0, 0, 0, 0, 0, 0}); // 13 bytes
    EXPECT_EQ(lines.Count("UNDEFINE"), 1u);
    CVideoManagerR::StopPreview(receiver);
    EXPECT_EQ(drawn.Size(), 2u);
    VIDEO_SetWindowHost(nullptr);
}

// As written any offer at all, even another source's video, moved every new
// speaker's audio to the group; and once there, the channel never came back.
TEST_F(NetManagerFixture, TheAudioChannelFollowsItsSourcesAudioOffers)
{
    manager.SetMulticastRoute(&net);
    Connect();
    Feed(OpenRes({{2, kSource}}));
    manager.AddSource(kSource);
    Tick();
    ASSERT_TRUE(WaitUntil([&] { return server.Count(1) == 1; })) << "the group has only its video: unicast";
    FromServer(ControlBytes(17, kConf, kOwn, kOwn));
    Tick();

    // Both sources' audio on the group: the channel leaves unicast.
    clock.Advance(1);
    Feed(OpenRes({{1, kSource}, {1, kSecond}}));
    manager.AddSource(kSecond);
    Tick();
    ASSERT_TRUE(WaitUntil([&] { return server.Count(2) == 1; }));
    FromServer(ControlBytes(18, kConf, kOwn, kOwn));
    Tick();

    // One source's audio leaves the group while the other's stays: still multicast.
    clock.Advance(1);
    Feed(OpenRes({{1, kSecond}}));
    Tick();
    Tick();
    EXPECT_EQ(server.Count(1), 1u);

    // The last one times out: back to unicast, asked once a second until answered.
    const size_t opens = server.Count(1);
    for (int second = 0; second < 11; ++second)
        Tick();
    ASSERT_TRUE(WaitUntil([&] { return net.GetServerUser(1, kSecond) == -1; }));
    Tick();
    ASSERT_TRUE(WaitUntil([&] { return server.Count(1) >= opens + 1; }));
    FromServer(ControlBytes(17, kConf, kOwn, kOwn));
    Tick();
    Tick();
    const size_t answered = server.Count(1);
    Tick();
    EXPECT_EQ(server.Count(1), answered);
    manager.SetRecord(1, Recorded::Callback, &recorded);
    FromServer(AudioBytes(20, kConf, kSource, 10000, 10, std::vector<uint8_t>(40, 1)));
    Ping();
    EXPECT_EQ(recorded.From(kSource).size(), 1u) << "relayed audio plays again";
    manager.SetMulticastRoute(nullptr);
}

// The descriptors open now, less the one this listing reads through; earlier
// tests' threads may still close some of theirs.
std::set<std::string> OpenFiles()
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const std::string own = std::to_string(::dirfd(dir));
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.' && entry->d_name != own)
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// A joined thread leaves /proc a moment after the join returns.
bool ThreadsBecome(size_t n)
{
    return WaitUntil([&] { return Entries("/proc/self/task") == n; }, std::chrono::seconds(2));
}

TEST(NetManagerLife, NoThreadBeforeFirstUseAFailedJoinLeavesNothingAndTheDestructorEndsAll)
{
    const size_t threads = Entries("/proc/self/task");
    {
        NetManager net(nullptr, Clock::System(), nullptr);
        EXPECT_EQ(Entries("/proc/self/task"), threads);
        EXPECT_EQ(net.MultiCastSet(0, nullptr, 0, 0, 0), 1);
        EXPECT_TRUE(ThreadsBecome(threads + 1)) << "the time-out thread";
        const std::set<std::string> files = OpenFiles();
        // What the server of this system sends: zeros in the group's fields.
        EXPECT_EQ(net.MultiCastSet(1, "0.0.0.0", 0, 1, 2), 0);
        EXPECT_EQ(net.MultiCastSet(1, "", 0, 1, 2), 0);
        EXPECT_EQ(net.MultiCastSet(1, "not an address", 0, 1, 2), 0);
        EXPECT_TRUE(ThreadsBecome(threads + 1)) << "no socket thread left";
        // A descriptor another thread holds for a moment (the runtime's, the
        // time-out thread's) is gone again; one left open stays.
        std::vector<std::string> opened;
        EXPECT_TRUE(WaitUntil(
            [&] {
                opened.clear();
                for (const std::string& name : OpenFiles())
                    if (!files.count(name))
                        opened.push_back(name);
                return opened.empty();
            },
            std::chrono::seconds(2)))
            << "descriptors left open: " << ::testing::PrintToString(opened);
    }
    EXPECT_TRUE(ThreadsBecome(threads));
}
} // namespace
