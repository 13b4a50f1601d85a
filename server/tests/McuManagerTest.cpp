#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Event.h"
#include "LoopbackUtil.h"
#include "McuManager.h"
#include "MemManager.h"
#include "PacketSocket.h"
#include "ServerLogger.h"
#include "ServerSettings.h"
#include "TempDir.h"

namespace {
using namespace std::chrono_literals;

struct FakeConference : ManagedConference
{
    std::atomic<bool> hasParticipant{false};
    std::atomic<int> closed{0};
    std::atomic<int> datagrams{0};
    bool HasParticipant() override { return hasParticipant; }
    void Close() override { ++closed; }
    void OnAudioDatagram(AudioPortSocket*, const UdpDatagram&) override { ++datagrams; }
};

struct FakeUser : PooledConnection
{
    uint32_t id = 77;
    void ResetForPool() override { id = 0; }
    uint32_t DeviceId() const override { return id; }
};

// Stands in for the login step: records each request and can hold it.
struct FakeParts : ManagerParts
{
    std::atomic<int> conferencesMade{0};
    std::atomic<int> usersMade{0};
    std::atomic<int> linksMade{0};
    Event release{true, true};
    Event entered{true, false};
    std::mutex lock;
    std::vector<std::vector<uint8_t>> requests;
    std::string peer;

    ManagedConference* NewConference() override
    {
        ++conferencesMade;
        return new FakeConference();
    }
    PooledConnection* NewMeetingUser() override
    {
        ++usersMade;
        return new FakeUser();
    }
    PooledConnection* NewMcuUser() override
    {
        ++linksMade;
        return new FakeUser();
    }
    void HandleUserLogin(CMcuManager&, PacketSocket*& connection, const uint8_t* request, uint32_t length,
                         const char* peerAddress) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            requests.emplace_back(request, request + length);
            peer = peerAddress;
        }
        entered.Set();
        release.Wait();
        SOCKET_Destroy(connection);
    }
};

class McuManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMemManager::SetProcess(&m_pool);
        ServerSettings settings;
        settings.password = "secret";
        settings.tcpPort = 0;
        settings.audioPort = 0;
        m_manager.ApplySettings(settings);
    }
    void TearDown() override
    {
        m_parts.release.Set();
        m_manager.Stop();
        CMemManager::SetProcess(nullptr);
    }
    FakeConference* AddConference(uint32_t id)
    {
        auto* conference = static_cast<FakeConference*>(m_manager.GetFreeConference());
        LockedMap<uint32_t, ManagedConference*>::WriteGuard map(m_manager.ConferMap());
        (*map)[id] = conference;
        return conference;
    }

    CMemManager m_pool{0x20000};
    FakeParts m_parts;
    CMcuManager m_manager{&m_parts};
};

int UdpSend(uint16_t port, const std::vector<uint8_t>& bytes)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = Loopback(port);
    const ssize_t n =
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(fd);
    return static_cast<int>(n);
}
} // namespace

TEST_F(McuManagerTest, StartFillsPoolsThatGrowOnDemandAndResetOnReturn)
{
    ASSERT_TRUE(m_manager.Start());
    EXPECT_EQ(m_parts.usersMade, 200);
    EXPECT_EQ(m_parts.linksMade, 30);
    EXPECT_EQ(m_parts.conferencesMade, 5);

    std::vector<ManagedConference*> taken;
    for (int i = 0; i < 6; ++i)
        taken.push_back(m_manager.GetFreeConference());
    EXPECT_NE(taken[5], nullptr) << "a sixth conference is made on demand";
    EXPECT_EQ(m_parts.conferencesMade, 6);
    for (ManagedConference* conference : taken)
        m_manager.FreeConference(conference);
    EXPECT_EQ(m_manager.FreeConferences(), 6u);

    auto* user = static_cast<FakeUser*>(m_manager.GetFreeMeetingUser());
    ASSERT_NE(user, nullptr);
    m_manager.FreeMeetingUser(user);
    EXPECT_EQ(user->id, 0u);

    EXPECT_EQ(m_manager.NewDeviceId(), 0u);
    EXPECT_EQ(m_manager.NewDeviceId(), 1u);
}

// Ports left to the system: the start lines name the ones it gave, the ports
// clients must be sent to.
TEST_F(McuManagerTest, StartLinesNameThePortsBound)
{
    TempDir dir;
    std::string log;
    {
        ServerLogger logger("MCU", dir / "server.log");
        logger.m_threshold = ServerLogger::kInfo;
        ServerLogger::SetProcess(&logger);
        const bool started = m_manager.Start();
        ServerLogger::SetProcess(nullptr);
        ASSERT_TRUE(started);
        log = ReadAll(dir / "server.log");
    }
    ASSERT_NE(m_manager.BoundTcpPort(), 0);
    ASSERT_NE(m_manager.BoundAudioPort(), 0);
    EXPECT_NE(log.find("start commond server succesd,port:" + std::to_string(m_manager.BoundTcpPort()) + "."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("start audio server succesd,port:" + std::to_string(m_manager.BoundAudioPort()) + "."),
              std::string::npos)
        << log;
}

TEST_F(McuManagerTest, CloseMessagesHonourParticipantsAndRecycleConferences)
{
    ASSERT_TRUE(m_manager.Start());
    FakeConference* busy = AddConference(1);
    FakeConference* idle = AddConference(2);
    FakeConference* forced = AddConference(3);
    busy->hasParticipant = true;
    forced->hasParticipant = true;
    const size_t poolBefore = m_manager.FreeConferences();

    EXPECT_TRUE(m_manager.AddConfToDelList(1, 0));
    EXPECT_TRUE(m_manager.AddConfToDelList(2, 0));
    EXPECT_TRUE(m_manager.AddConfToDelList(3, 1));
    EXPECT_TRUE(m_manager.AddConfToDelList(99, 1)) << "an id no longer in the map is harmless";
    ASSERT_TRUE(
        WaitUntil([&] { return m_manager.QueuedMessages() == 0 && m_manager.ConferMap().Size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return m_manager.FreeConferences() == poolBefore + 2; }));

    EXPECT_EQ(m_manager.FindConference(1), busy);
    EXPECT_EQ(m_manager.FindConference(2), nullptr);
    EXPECT_EQ(busy->closed, 0);
    EXPECT_EQ(idle->closed, 1);
    EXPECT_EQ(forced->closed, 1);
}

TEST_F(McuManagerTest, AudioDatagramsReachTheirConferenceByIdAtOffsetTwo)
{
    ASSERT_TRUE(m_manager.Start());
    FakeConference* conference = AddConference(0x01020304);
    const uint16_t port = m_manager.BoundAudioPort();
    ASSERT_NE(port, 0);

    const std::vector<uint8_t> nine = {0, 0, 4, 3, 2, 1, 0, 0, 0};
    std::vector<uint8_t> ten = nine;
    ten.push_back(0);
    std::vector<uint8_t> otherConference = ten;
    otherConference[2] = 5;
    ASSERT_EQ(UdpSend(port, nine), 9);
    ASSERT_EQ(UdpSend(port, otherConference), 10);
    ASSERT_EQ(UdpSend(port, ten), 10);
    ASSERT_TRUE(WaitUntil([&] { return conference->datagrams >= 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(conference->datagrams, 1) << "only the 10-byte datagram of this conference";
}

TEST_F(McuManagerTest, LoginRequestsGoToTheLoginStepAndStopWaitsForThem)
{
    ASSERT_TRUE(m_manager.Start());
    FakeConference* conference = AddConference(9);
    m_parts.release.Reset();
    const int client = ConnectTo(m_manager.BoundTcpPort());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(SendBytes(client, Frame({3, 1, 2, 3})));
    ASSERT_TRUE(m_parts.entered.Wait(5000));
    {
        std::lock_guard<std::mutex> guard(m_parts.lock);
        ASSERT_EQ(m_parts.requests.size(), 1u);
        EXPECT_EQ(m_parts.requests[0], (std::vector<uint8_t>{3, 1, 2, 3}));
        EXPECT_EQ(m_parts.peer, "127.0.0.1");
    }

    // Stop must let the login in progress finish before it closes conferences.
    auto stopped = std::async(std::launch::async, [&] { m_manager.Stop(); });
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(conference->closed, 0);
    m_parts.release.Set();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    close(client);
}

// Twenty logins hold the twenty pool threads; eleven more wait as messages. A
// login arriving then waits for room beside the listener, which meanwhile
// takes further connections in at once; it is closed unanswered once it has
// waited kAdmitWaitMs without room, and goes on as soon as there is room.
TEST_F(McuManagerTest, ALoginWaitsForRoomInTheQueueWhileTheListenerGoesOn)
{
    ASSERT_TRUE(m_manager.Start());
    m_parts.release.Reset();
    std::vector<int> clients;
    const auto login = [&](const std::vector<uint8_t>& body) {
        const int fd = ConnectTo(m_manager.BoundTcpPort());
        SendBytes(fd, Frame(body));
        clients.push_back(fd);
        return fd;
    };
    for (int i = 0; i < 20; ++i)
        login({3});
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(m_parts.lock);
        return m_parts.requests.size() == 20;
    }));
    for (size_t i = 1; i <= 11; ++i) {
        login({3});
        ASSERT_TRUE(WaitUntil([&] { return m_manager.QueuedMessages() == i; })) << i;
    }
    const int late = login({3});
    const int silent = ConnectFrom("127.0.0.2", m_manager.BoundTcpPort());
    EXPECT_TRUE(WaitUntil([&] { return m_manager.WaitingLogins() == 1; }))
        << "the next connection is taken in";
    EXPECT_EQ(m_manager.QueuedMessages(), 11u);
    bool closed = false;
    EXPECT_TRUE(ReadUntilClose(late, CMcuManager::kAdmitWaitMs + 3000, &closed).empty());
    EXPECT_TRUE(closed);

    login({3, 9});
    m_parts.release.Set();
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(m_parts.lock);
        return std::find(m_parts.requests.begin(), m_parts.requests.end(), std::vector<uint8_t>{3, 9}) !=
               m_parts.requests.end();
    })) << "the login that waited for room reached the login step";
    close(silent);
    for (int fd : clients)
        close(fd);
}

// Connections that never log in are capped per host and in total: beyond a
// host's share, or at the total, the oldest connection of that host, or of
// the biggest host, makes room, however new, so other hosts still get in.
TEST_F(McuManagerTest, ConnectionsThatNeverLogInAreCappedPerHostAndInTotal)
{
    ASSERT_TRUE(m_manager.Start());
    std::vector<int> silent;
    size_t waiting = 0;
    const auto wait = [&](const char* from) {
        silent.push_back(ConnectFrom(from, m_manager.BoundTcpPort()));
        ++waiting;
        return WaitUntil([&] { return m_manager.WaitingLogins() == waiting; });
    };
    // The silent connections that have been answered and closed so far.
    const auto pushedOut = [&] {
        std::vector<pollfd> polls;
        for (int fd : silent)
            polls.push_back({fd, POLLIN, 0});
        poll(polls.data(), polls.size(), 2000);
        std::vector<int> out;
        for (const pollfd& p : polls)
            if (p.revents & POLLIN)
                out.push_back(p.fd);
        return out;
    };
    for (size_t i = 0; i < CMcuManager::kMaxWaitingLoginsPerAddress; ++i)
        ASSERT_TRUE(wait("127.0.0.2")) << i;
    const int oldest = silent.front();
    silent.push_back(ConnectFrom("127.0.0.2", m_manager.BoundTcpPort()));
    bool closed = false;
    EXPECT_EQ(ReadUntilClose(oldest, 2000, &closed), Frame({0x00, 0x10})) << "the no-data answer";
    EXPECT_TRUE(closed) << "the host's oldest connection makes room";
    silent.erase(silent.begin());
    EXPECT_TRUE(WaitUntil([&] { return m_manager.WaitingLogins() == waiting; })) << "the newer one waits";
    ASSERT_TRUE(wait("127.0.0.1")) << "another host still gets in";

    // The rest of the total from hosts of their own share each.
    for (int host = 3; waiting < CMcuManager::kMaxWaitingLogins; ++host) {
        const std::string from = "127.0.0." + std::to_string(host);
        for (size_t i = 0;
             i < CMcuManager::kMaxWaitingLoginsPerAddress && waiting < CMcuManager::kMaxWaitingLogins; ++i)
            ASSERT_TRUE(wait(from.c_str())) << from << " " << i;
    }
    const int newcomer = ConnectFrom("127.0.0.200", m_manager.BoundTcpPort());
    ASSERT_GE(newcomer, 0);
    EXPECT_EQ(pushedOut().size(), 1u) << "one connection of a full host made room";
    EXPECT_TRUE(WaitUntil([&] { return m_manager.WaitingLogins() == CMcuManager::kMaxWaitingLogins; }))
        << "and the newcomer waits in its place";
    close(newcomer);
    for (int fd : silent)
        close(fd);
}

TEST_F(McuManagerTest, BusyPortsFailTheStartAndLeaveNothingRunning)
{
    for (const int busyType : {SOCK_DGRAM, SOCK_STREAM}) {
        SCOPED_TRACE(busyType == SOCK_STREAM ? "command port busy" : "audio port busy");
        const int holder = socket(AF_INET, busyType | SOCK_CLOEXEC, 0);
        sockaddr_in any = Loopback(0);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof any;
        ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        getsockname(holder, reinterpret_cast<sockaddr*>(&any), &len);
        if (busyType == SOCK_STREAM)
            listen(holder, 1);

        ServerSettings settings;
        settings.password = "x";
        settings.tcpPort = busyType == SOCK_STREAM ? ntohs(any.sin_port) : 0;
        settings.audioPort = busyType == SOCK_DGRAM ? ntohs(any.sin_port) : 0;
        m_manager.ApplySettings(settings);
        EXPECT_FALSE(m_manager.Start());
        EXPECT_EQ(m_manager.BoundTcpPort(), 0);
        EXPECT_EQ(m_manager.BoundAudioPort(), 0);
        EXPECT_EQ(m_manager.FreeConferences(), 0u) << "the pools are emptied again";
        close(holder);
    }
    // A failed start leaves the manager able to start once the port is free.
    ServerSettings settings;
    settings.password = "x";
    settings.tcpPort = 0;
    settings.audioPort = 0;
    m_manager.ApplySettings(settings);
    EXPECT_TRUE(m_manager.Start());
}
