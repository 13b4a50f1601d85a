#include "FecAdaptation.h"

#include <gtest/gtest.h>
#include <vector>

#include "AvTestSupport.h"
#include "ChannelFixture.h"

namespace {

struct FakeLevel final : IFecLevel
{
    int level = 1;
    int maximum = 6;
    int GetFecLevel() override { return level; }
    int GetFecMaximum() override { return maximum; }
    void SetFecLevel(int l) override { level = l; }
};

// One window of reports at the given losses; the level it gave.
int Window(CFecAdaptation& fec, uint32_t& now, const std::vector<uint8_t>& losses)
{
    std::optional<int> level;
    for (size_t i = 0; i < losses.size(); ++i) {
        if (i + 1 == losses.size())
            now += CFecAdaptation::kWindowMs + 1;
        level = fec.AddReport(losses[i], now);
        if (i + 1 < losses.size()) {
            EXPECT_FALSE(level) << "the window closes only past 5 s";
        }
    }
    return level.value_or(-1);
}

TEST(FecAdaptation, WindowLevelIsWhatATenthOfTheReportsReached)
{
    struct Case
    {
        std::vector<uint8_t> losses;
        int level;
    };
    std::vector<uint8_t> tenthAtSeven(20, 0);
    tenthAtSeven[3] = 7;
    tenthAtSeven[11] = 9;
    std::vector<uint8_t> justUnderATenth(20, 1);
    justUnderATenth[5] = 30;
    const std::vector<Case> cases = {
        {std::vector<uint8_t>(30, 0), 0},
        {tenthAtSeven, 7},
        {justUnderATenth, 1},
        {{70, 80, 90}, 49},
        {{3}, 3},
    };
    for (const Case& c : cases) {
        CFecAdaptation fec;
        uint32_t now = 100;
        fec.StartWindow(now);
        EXPECT_EQ(Window(fec, now, c.losses), c.level) << "first of " << c.losses.size();
        EXPECT_EQ(Window(fec, now, {0}), 0) << "the next window starts empty";
    }
}

TEST(FecAdaptation, BadWindowsRaiseTheLevelAndGoodOnesLowerIt)
{
    struct Case
    {
        std::vector<int> windows;
        int startLevel;
        int level;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{10, 10}, 1, 1, "two bad windows are not enough"},
        {{10, 10, 10}, 1, 2, "three raise by 1"},
        {{30, 30, 30}, 1, 3, "by 2 when the average passes 20"},
        {{30, 30, 30}, 3, 4, "by 1 only when 2 would pass maximum - 3"},
        {{10, 3, 10, 10}, 1, 2, "a middling window does not break the run"},
        {{10, 10, 0, 0, 0, 0, 0, 0, 10}, 1, 1, "six good windows take one bad one back"},
        {{10, 10, 10}, 4, 4, "at maximum - 2 it stays"},
        {std::vector<int>(31, 0), 3, 2, "over 30 good windows lower by 1"},
        {std::vector<int>(30, 0), 3, 3, "30 are not over 30"},
        {std::vector<int>(31, 1), 1, 1, "never below 1"},
    };
    for (const Case& c : cases) {
        CFecAdaptation fec;
        FakeLevel level;
        level.level = c.startLevel;
        for (int l : c.windows)
            fec.Decide(l, level, nullptr);
        EXPECT_EQ(level.level, c.level) << c.why;
    }
}

TEST(FecAdaptation, AtTheTopTheMaximumLineRepeatsEachWindow)
{
    KeptLines lines;
    Logger log(Logger::kDebugger, 0);
    CFecAdaptation fec;
    FakeLevel level;
    level.level = 4;
    for (int i = 0; i < 5; ++i)
        fec.Decide(12, level, &log);
    EXPECT_EQ(level.level, 4);
    EXPECT_EQ(lines.Count("FEC 已经到了可以自动调的最大值了 m_nChooseLost = 12 FecType=4 FecCount = 6 \n"), 3u);
    EXPECT_EQ(fec.BadWindows(), 5) << "the count stays above 2";
    // Six good windows take one bad one back, and the line still comes.
    for (int i = 0; i < 6; ++i)
        fec.Decide(0, level, &log);
    EXPECT_EQ(fec.BadWindows(), 4);
    EXPECT_EQ(lines.Count("FEC 已经到了可以自动调的最大值了"), 9u);

    FakeLevel low;
    CFecAdaptation raise;
    for (int i = 0; i < 3; ++i)
        raise.Decide(30, low, &log);
    EXPECT_EQ(lines.Count("Set FEC bigger ChooseFecState:3 FecType=3 AvgLostPercent=30\r\n"), 1u);
}

using FecChannel = ChannelFixture;

// Reports come back as type 21 from the server; the processor's level moves.
TEST_F(FecChannel, ReportsFromTheServerDriveTheProcessorsLevel)
{
    int level = -1;
    ASSERT_EQ(manager.Processer_GetParam(7, level), 1);
    ASSERT_EQ(level, 0);
    manager.AutoSetFec(1);
    ASSERT_EQ(manager.Processer_GetParam(7, level), 1);
    EXPECT_EQ(level, 1) << "automatic FEC lifts 0 to 1";
    Connect();
    auto lossReport = [&](uint8_t loss) {
        std::vector<uint8_t> d{21, 1};
        Put32(d, kConf);
        Put32(d, kOther);
        Put32(d, kOwn);
        d.push_back(loss);
        d.push_back(loss);
        return d;
    };
    for (int window = 0; window < 3; ++window) {
        for (int i = 0; i < 5; ++i)
            FromServer(lossReport(25));
        Ping();
        clock.Advance(CFecAdaptation::kWindowMs + 1);
        FromServer(lossReport(25));
        Ping();
    }
    ASSERT_EQ(manager.Processer_GetParam(7, level), 1);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(lines.Count("Set FEC bigger ChooseFecState:3 FecType=3 AvgLostPercent=25\r\n"), 1u);
    auto cut = lossReport(60);
    cut.resize(15);
    FromServer(cut);
    Ping();
    EXPECT_EQ(lines.Count("receive unknow packet"), 7u) << "a short report is dropped silently";
}

// A stand-in for the network manager's multicast side.
struct FakeRoute final : IAudioMulticastRoute
{
    int offered = 0;
    std::vector<uint32_t> registered;
    int GetServerUser(uint8_t media, uint32_t) override { return media == 1 ? offered : -1; }
    int Register(uint8_t media, uint32_t sourceId, int, CAudioManager*) override
    {
        registered.push_back(sourceId);
        return 1;
    }
    int Unregister(uint8_t, uint32_t sourceId) override
    {
        std::erase(registered, sourceId);
        return 1;
    }
};

TEST_F(FecChannel, ASourceOfferedByMulticastOpensNothingAndUnicastAudioAsksForClose)
{
    FakeRoute route;
    manager.SetMulticastRoute(&route);
    manager.SetRecord(1, Recorded::Callback, &recorded);
    Connect();
    manager.AddSource(kOther);
    EXPECT_EQ(route.registered, std::vector<uint32_t>{kOther});
    Tick();
    Tick();
    EXPECT_EQ(server.Count(1), 0u) << "no open while the group offers audio";
    EXPECT_EQ(server.Count(2), 0u) << "nothing to close yet";

    FromServer(AudioBytes(20, kConf, kOther, 10000, 1, std::vector<uint8_t>(40, 1)));
    Ping();
    EXPECT_TRUE(recorded.From(kOther).empty()) << "unicast audio is dropped while multicast carries it";
    for (size_t second = 1; second <= 3; ++second) {
        Tick();
        ASSERT_TRUE(WaitUntil([&] { return server.Count(2) == second; }));
    }
    FromServer(ControlBytes(18, kConf, kOwn, kOwn));
    Tick();
    Tick();
    EXPECT_EQ(server.Count(2), 3u);

    // The group stops carrying the audio: the channel opens unicast again,
    // once a second until the server answers, and then plays what it relays.
    manager.LeaveMulticast();
    for (size_t second = 1; second <= 2; ++second) {
        Tick();
        ASSERT_TRUE(WaitUntil([&] { return server.Count(1) == second; }));
    }
    EXPECT_EQ(server.Received(1)[0], ControlBytes(1, kConf, kOwn, kOwn));
    FromServer(ControlBytes(17, kConf, kOwn, kOwn));
    Tick();
    Tick();
    EXPECT_EQ(server.Count(1), 2u);
    EXPECT_EQ(server.Count(2), 3u) << "no close asked for";
    FromServer(AudioBytes(20, kConf, kOther, 10000, 2, std::vector<uint8_t>(40, 1)));
    Ping();
    ASSERT_EQ(recorded.From(kOther).size(), 1u) << "unicast audio plays again";

    EXPECT_EQ(manager.DelSource(kOther), 1);
    EXPECT_TRUE(route.registered.empty());
    EXPECT_EQ(manager.SourceIsExist(kOther), 0);
}
} // namespace
