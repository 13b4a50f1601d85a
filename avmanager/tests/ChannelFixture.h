#pragma once
// A connected audio channel on a manual clock against a fake server, with the
// helpers the channel tests share.
#include <gtest/gtest.h>
#include <mutex>
#include <tuple>

#include "AudioManager.h"
#include "AvTestSupport.h"
#include "FakeAudioServer.h"
#include "WaitUntil.h"

inline void Put32(std::vector<uint8_t>& d, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t Get32(const std::vector<uint8_t>& d, size_t at)
{
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}

// Hand-laid datagrams: control (16 bytes) and audio (18-byte head, then the packet).
inline std::vector<uint8_t> ControlBytes(uint8_t command, uint32_t conf, uint32_t user, uint32_t target)
{
    std::vector<uint8_t> d{command, 1};
    Put32(d, conf);
    Put32(d, user);
    d.push_back(0);
    d.push_back(0);
    Put32(d, target);
    return d;
}
inline std::vector<uint8_t> AudioBytes(uint8_t type, uint32_t conf, uint32_t user, uint32_t origin, uint32_t seq,
                                       const std::vector<uint8_t>& packet)
{
    std::vector<uint8_t> d{type, 1};
    Put32(d, conf);
    Put32(d, user);
    Put32(d, origin);
    Put32(d, seq);
    d.insert(d.end(), packet.begin(), packet.end());
    return d;
}

struct RecordedPacket
{
    uint32_t userId;
    uint32_t sequence;
    std::vector<uint8_t> data;
};

class Recorded
{
public:
    static long Callback(void* context, uint32_t userId, uint32_t sequence, const uint8_t* data, int length)
    {
        auto* self = static_cast<Recorded*>(context);
        std::lock_guard guard(self->m_lock);
        self->m_packets.push_back({userId, sequence, std::vector<uint8_t>(data, data + length)});
        return 0;
    }
    std::vector<RecordedPacket> From(uint32_t userId) const
    {
        std::lock_guard guard(m_lock);
        std::vector<RecordedPacket> out;
        for (const auto& p : m_packets)
            if (p.userId == userId)
                out.push_back(p);
        return out;
    }

private:
    mutable std::mutex m_lock;
    std::vector<RecordedPacket> m_packets;
};

class TestAudioManager final : public CAudioManager
{
public:
    using CAudioManager::CAudioManager;
    using CAudioEngine::GetNetState;
};

class ChannelFixture : public ::testing::Test
{
protected:
    static constexpr uint32_t kConf = 77, kOwn = 1234, kOther = 42;
    static constexpr const char* kUnknown = "CAudioManager::ThreadProcEx receive unknow packet\r\n";

    ManualClock clock{5000};
    KeptLines lines;
    Logger log{Logger::kDebugger, 0};
    TestAudioManager manager{&log, clock};
    FakeAudioServer server;
    Recorded recorded;

    void SetUp() override
    {
        ASSERT_EQ(AudioVirtual_SetCaptureTone(440, 8000), 1);
        ASSERT_EQ(manager.Init(1, 16000), 1);
        ASSERT_EQ(manager.Processer_SetParam(10, kG7221Codec), 1);
    }
    void TearDown() override
    {
        manager.Disconnect();
        manager.Release();
    }
    void Connect()
    {
        ASSERT_EQ(manager.Connect(kConf, kOwn, "127.0.0.1", server.Port()), 1);
        ASSERT_TRUE(WaitUntil([&] { return server.Count(3) == 1; }));
    }
    void FromServer(const std::vector<uint8_t>& bytes) { server.SendToClient(bytes, manager.LocalPort()); }
    // Returns once the channel's thread has handled everything sent before.
    void Ping()
    {
        const size_t before = lines.Count(kUnknown);
        FromServer({99});
        ASSERT_TRUE(WaitUntil([&] { return lines.Count(kUnknown) == before + 1; }));
    }
    // One second on the clock, handled: the thread's loop runs its timers
    // before it waits, so the second of two pings proves the new time was read.
    void Tick(uint32_t ms = 1000)
    {
        clock.Advance(ms);
        manager.Wake();
        Ping();
        Ping();
    }
};
