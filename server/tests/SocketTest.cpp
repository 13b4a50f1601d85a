#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <thread>
#include <vector>

#include "BasicSocket.h"
#include "Clock.h"
#include "DescriptorLimit.h"
#include "IOSocketUdp.h"
#include "ListenThread.h"
#include "LoopbackUtil.h"
#include "PacketSocket.h"
#include "SendQueue.h"
#include "ServerLogger.h"
#include "ShortageLog.h"
#include "TcpServer.h"
#include "TempDir.h"

namespace {
using namespace std::chrono_literals;

// Collects what the listener hands out; keeps the accepted descriptors open.
struct Accepted
{
    std::mutex lock;
    std::vector<int> fds;
    std::string address;
    uint16_t port = 0;

    static void Callback(void* context, int fd, const char* peerAddress, uint16_t peerPort)
    {
        auto* self = static_cast<Accepted*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        self->fds.push_back(fd);
        self->address = peerAddress;
        self->port = peerPort;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return fds.size();
    }
    ~Accepted()
    {
        for (int fd : fds)
            close(fd);
    }
};

// A server-side PacketSocket and the raw client descriptor of one loopback connection.
struct FramedPair
{
    TcpServer* server = nullptr;
    Accepted accepted;
    PacketSocket* socket = SOCKET_Create();
    int client = -1;

    FramedPair()
    {
        server = TcpServer::Create("127.0.0.1", 0);
        TcpServer::SetCallback(server, &accepted, &Accepted::Callback);
        client = server ? ConnectTo(server->Port()) : -1;
        if (WaitUntil([&] { return accepted.Count() == 1; })) {
            std::lock_guard<std::mutex> guard(accepted.lock);
            SOCKET_Attach(socket, accepted.fds[0]);
            accepted.fds.clear();
        }
    }
    ~FramedPair()
    {
        SOCKET_Destroy(socket);
        if (client >= 0)
            close(client);
        TcpServer::Destroy(server);
    }
};

class RecordingUdp : public CIOSocketUdp
{
public:
    ~RecordingUdp() override { Stop(); }
    void OnReceive(const UdpDatagram& datagram) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lengths.push_back(datagram.length);
        m_last.assign(datagram.data, datagram.data + datagram.length);
        m_fromPort = datagram.sourcePort;
        m_fromAddress = datagram.sourceAddress;
    }
    std::vector<int> Lengths()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lengths;
    }
    std::mutex m_lock;
    std::vector<int> m_lengths;
    std::vector<uint8_t> m_last;
    uint16_t m_fromPort = 0;
    uint32_t m_fromAddress = 0;
};

int UdpSendTo(uint16_t port, const std::vector<uint8_t>& bytes, uint16_t* localPort = nullptr)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = Loopback(port);
    const ssize_t n =
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (localPort) {
        sockaddr_in me{};
        socklen_t len = sizeof me;
        getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
        *localPort = ntohs(me.sin_port);
    }
    close(fd);
    return static_cast<int>(n);
}
} // namespace

TEST(TcpServerTest, AcceptsOnSystemPortAndReportsPeer)
{
    TcpServer* server = TcpServer::Create("127.0.0.1", 0);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(server->Port(), 0);
    Accepted accepted;
    TcpServer::SetCallback(server, &accepted, &Accepted::Callback);

    const int client = ConnectTo(server->Port());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitUntil([&] { return accepted.Count() == 1; }));
    sockaddr_in me{};
    socklen_t len = sizeof me;
    getsockname(client, reinterpret_cast<sockaddr*>(&me), &len);
    EXPECT_EQ(accepted.address, "127.0.0.1");
    EXPECT_EQ(accepted.port, ntohs(me.sin_port));
    close(client);

    // An idle listener sleeps in poll; stopping it must not wait for a time-out.
    const auto before = std::chrono::steady_clock::now();
    TcpServer::Destroy(server);
    EXPECT_EQ(server, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
}

TEST(TcpServerTest, BusyPortFailsAndRestartAfterServerCloseBindsAtOnce)
{
    TcpServer* first = TcpServer::Create("127.0.0.1", 0);
    ASSERT_NE(first, nullptr);
    const uint16_t port = first->Port();
    EXPECT_EQ(TcpServer::Create("127.0.0.1", port), nullptr) << "a second listener on a busy port";

    // The server closes an accepted connection first, which leaves it in TIME_WAIT.
    Accepted accepted;
    TcpServer::SetCallback(first, &accepted, &Accepted::Callback);
    const int client = ConnectTo(port);
    ASSERT_TRUE(WaitUntil([&] { return accepted.Count() == 1; }));
    {
        std::lock_guard<std::mutex> guard(accepted.lock);
        close(accepted.fds[0]);
        accepted.fds.clear();
    }
    bool closed = false;
    ReadUntilClose(client, 2000, &closed);
    ASSERT_TRUE(closed);
    close(client);
    TcpServer::Destroy(first);

    TcpServer* second = TcpServer::Create("127.0.0.1", port);
    EXPECT_NE(second, nullptr) << "rebinding within TIME_WAIT";
    TcpServer::Destroy(second);
}

TEST(TcpServerTest, KeepsAFullLengthAddressText)
{
    ListenThread listener;
    const std::string address(ListenThread::kAddressChars + 5, '7');
    ASSERT_EQ(listener.Start(address.c_str(), 0), 1);
    EXPECT_EQ(std::string(listener.Address()), address.substr(0, ListenThread::kAddressChars));
    listener.Stop();
}

// The descriptor of this process listening on `port`, -1 when none is.
int ListeningDescriptor(uint16_t port)
{
    for (int fd = 0; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
            ntohs(local.sin_port) == port)
            return fd;
    }
    return -1;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// With no descriptor to spare, a waiting connection is closed at once instead
// of being left in the queue until its peer gives up, the shortage is logged
// once, however many are refused, and connections are taken again as soon as
// descriptors are free: whether accept itself fails, the connection would take
// one of the descriptors the listener keeps free, or would get a low number
// that an earlier departure freed while the numbers above are taken.
TEST(TcpServerTest, WithoutDescriptorsToSpareConnectionsAreRefusedAtOnceUntilSomeAreFree)
{
    struct Case
    {
        const char* name;
        // Descriptors left below the limit once the clients are open.
        int spare;
        // A low descriptor is freed last, as a participant leaving would.
        bool hole;
    } cases[] = {{"accept fails", 0, false},
                 {"within the descriptors kept free", ListenThread::kHeadroom / 2, false},
                 {"a low number freed out of order", ListenThread::kHeadroom / 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "server.log";
        ServerLogger logger("MCU", path);
        logger.m_threshold = ServerLogger::kInfo;
        ServerLogger::SetProcess(&logger);
        ManualClock clock;
        ListenThread listener(clock);
        Accepted accepted;
        listener.SetCallback(&accepted, &Accepted::Callback);
        ASSERT_EQ(listener.Start("127.0.0.1", 0), 1);
        const uint16_t port = listener.Port();

        int clients[3];
        for (int& client : clients)
            client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int highestClient = *std::max_element(std::begin(clients), std::end(clients));
        // Every number up to the clients' taken, so that only the spare ones
        // are free below the limit; for a hole, numbers far above them too,
        // and the first of those freed is far below the limit.
        std::vector<int> fillers;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            fillers.push_back(fd);
            if (fd > highestClient + (c.hole ? 2 * ListenThread::kHeadroom : 0))
                break;
        }
        ASSERT_GT(fillers.back(), highestClient);
        const int highest = fillers.back();
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(highest + 1 + c.spare);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        if (c.hole) {
            const auto low =
                std::find_if(fillers.begin(), fillers.end(), [&](int fd) { return fd > highestClient; });
            ASSERT_NE(low, fillers.end());
            ASSERT_LT(*low + ListenThread::kHeadroom, highest) << "the freed number is far below the limit";
            close(*low);
            fillers.erase(low);
        }
        const sockaddr_in to = Loopback(port);
        for (int client : clients) {
            ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
            bool closed = false;
            ReadUntilClose(client, 10000, &closed);
            EXPECT_TRUE(closed) << "the connection was refused, not left waiting";
        }
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        for (int fd : fillers)
            close(fd);
        EXPECT_EQ(accepted.Count(), 0u);

        // The end is logged once a minute has passed without a refusal.
        clock.Advance(ShortageLog::kQuietMs);
        const int late = ConnectTo(port);
        EXPECT_TRUE(WaitUntil([&] { return accepted.Count() == 1; }, 10000));
        listener.Stop();
        ServerLogger::SetProcess(nullptr);
        for (int fd : clients)
            close(fd);
        close(late);
        const std::string log = ReadAll(path);
        EXPECT_EQ(Occurrences(log, "refusing new connections on port " + std::to_string(port)), 1u) << log;
        EXPECT_NE(log.find(std::to_string(tight.rlim_cur) + " open descriptors"), std::string::npos) << log;
        EXPECT_EQ(Occurrences(log, "accepting connections on port " + std::to_string(port) +
                                       " again; 2 refused since the last line"),
                  1u)
            << log;
    }
}

// A server near its limit with people coming and going refuses now and then:
// the shortage is logged when it begins, at most once a minute while refusals
// go on, with their count, and once when a minute has passed without one.
TEST(TcpServerTest, AShortageOnAndOffIsLoggedAtMostOnceAMinute)
{
    TempDir dir;
    const std::string path = dir / "server.log";
    ServerLogger logger("MCU", path);
    logger.m_threshold = ServerLogger::kInfo;
    ServerLogger::SetProcess(&logger);
    ManualClock clock;
    ShortageLog shortage(clock, 6998, ListenThread::kHeadroom);
    EXPECT_EQ(shortage.NextCheckMs(), -1);
    // Refusals at 0, 10, 30, 61 and 70 s, checks in between.
    for (uint32_t at : {0u, 10000u, 30000u, 61000u, 70000u}) {
        clock.SetTick(at);
        shortage.Check();
        shortage.Refused("too few descriptors left");
    }
    clock.SetTick(129999);
    shortage.Check();
    EXPECT_EQ(shortage.NextCheckMs(), 1);
    EXPECT_TRUE(shortage.InShortage());
    clock.SetTick(130000);
    shortage.Check();
    EXPECT_FALSE(shortage.InShortage());
    EXPECT_EQ(shortage.NextCheckMs(), -1);
    ServerLogger::SetProcess(nullptr);
    const std::string log = ReadAll(path);
    EXPECT_EQ(Occurrences(log, "ListenThread"), 3u) << log;
    EXPECT_EQ(Occurrences(log, "refusing new connections on port 6998 (too few descriptors left)"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "still refusing new connections on port 6998 now and then (too few descriptors "
                               "left): 3 refused since the last line."),
              1u)
        << log;
    EXPECT_EQ(Occurrences(log, "accepting connections on port 6998 again; 1 refused since the last line."), 1u)
        << log;
}

// A refuser that counts maps or reads /proc to name what ran short has it
// named only for the lines written, not for every refusal.
TEST(TcpServerTest, AShortagesCostlyReasonIsMadeOnlyForTheLinesWritten)
{
    TempDir dir;
    const std::string path = dir / "server.log";
    ServerLogger logger("MCU", path);
    logger.m_threshold = ServerLogger::kInfo;
    ServerLogger::SetProcess(&logger);
    ManualClock clock;
    ShortageLog shortage(clock, ShortageLog::Texts{"Login", "new participants", "new participants",
                                                   [] { return std::string("each takes two threads"); }});
    int made = 0;
    for (uint32_t at : {0u, 10000u, 30000u, 61000u, 70000u}) {
        clock.SetTick(at);
        shortage.Refused([&] { return "threads " + std::to_string(++made); });
    }
    EXPECT_EQ(made, 2);
    ServerLogger::SetProcess(nullptr);
    const std::string log = ReadAll(path);
    EXPECT_EQ(Occurrences(log, "Login: refusing new participants (threads 1): each takes two threads"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Login: still refusing new participants now and then (threads 2): 3 refused since "
                               "the last line."),
              1u)
        << log;
}

// A listening socket that breaks is rebuilt. While the port cannot be bound
// again the rebuild must pause between attempts instead of spinning, and the
// listener must listen on the same port once it is free.
TEST(TcpServerTest, ABrokenListenerIsRebuiltWithoutSpinningAndListensAgain)
{
    ListenThread listener;
    Accepted accepted;
    listener.SetCallback(&accepted, &Accepted::Callback);
    ASSERT_EQ(listener.Start("127.0.0.1", 0), 1);
    const uint16_t port = listener.Port();
    const int listening = ListeningDescriptor(port);
    ASSERT_GE(listening, 0);

    const int grabber = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = Loopback(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Accept fails on it from now on; the listener closes it to rebuild it:
    // take the port meanwhile.
    ASSERT_EQ(shutdown(listening, SHUT_RDWR), 0);
    const bool grabbed = WaitUntil(
        [&] { return bind(grabber, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0; }, 3000);
    ASSERT_TRUE(grabbed);
    ASSERT_EQ(listen(grabber, 1), 0);

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(1s);
    getrusage(RUSAGE_SELF, &after);
    const auto cpu = [](const rusage& u) {
        return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    EXPECT_LT(cpu(after) - cpu(before), 300ms) << "the rebuild loop spins";

    close(grabber);
    int client = -1;
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (client < 0)
                client = ConnectTo(port);
            return accepted.Count() >= 1;
        },
        8000));
    if (client >= 0)
        close(client);
    listener.Stop();
}

TEST(PacketSocketTest, SendWritesHeadWithZeroSpareBytes)
{
    FramedPair pair;
    ASSERT_GE(pair.client, 0);
    const uint8_t body[3] = {1, 2, 3};
    EXPECT_EQ(SOCKET_Send(pair.socket, body, 0), 0);
    EXPECT_EQ(SOCKET_Send(nullptr, body, 3), 0);
    // A longer body cannot be framed: its length would go out cut to 16 bits.
    std::vector<uint8_t> tooLong(PacketSocket::kLargestWireBody + 1);
    EXPECT_EQ(SOCKET_Send(pair.socket, tooLong.data(), static_cast<uint32_t>(tooLong.size())), 0);
    ASSERT_EQ(SOCKET_Send(pair.socket, body, sizeof body), 3);
    uint8_t got[9] = {};
    ASSERT_EQ(recv(pair.client, got, sizeof got, MSG_WAITALL), 9);
    const uint8_t expected[9] = {0xEE, 0, 3, 0, 0xEE, 0, 1, 2, 3};
    EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0);
}

bool NoDelay(int fd)
{
    int on = 0;
    socklen_t len = sizeof on;
    return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
}

// Frames go out whole and in order when the kernel takes each only in parts:
// tiny buffers on both ends and a reader that takes a few bytes at a time.
// The connection sends each write at once, whichever way it was made.
TEST(PacketSocketTest, FramesStayWholeThroughShortSends)
{
    FramedPair pair;
    ASSERT_GE(pair.client, 0);
    EXPECT_TRUE(NoDelay(pair.socket->Handle())) << "an accepted connection";
    const int small = 4096;
    setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(pair.socket->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    std::vector<std::vector<uint8_t>> bodies;
    std::vector<uint8_t> expected;
    for (uint32_t size : {1u, 5u, 1000u, PacketSocket::kLargestWireBody, 3u}) {
        std::vector<uint8_t> body(size);
        for (uint32_t i = 0; i < size; ++i)
            body[i] = static_cast<uint8_t>(i * 7 + size);
        const std::vector<uint8_t> wire = Frame(body);
        expected.insert(expected.end(), wire.begin(), wire.end());
        bodies.push_back(std::move(body));
    }
    std::vector<int> results;
    std::thread writer([&] {
        for (const auto& body : bodies)
            results.push_back(SOCKET_Send(pair.socket, body.data(), static_cast<uint32_t>(body.size())));
    });
    std::vector<uint8_t> got;
    uint8_t chunk[997];
    while (got.size() < expected.size()) {
        const ssize_t n = recv(pair.client, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        got.insert(got.end(), chunk, chunk + n);
    }
    writer.join();
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(results, (std::vector<int>{1, 5, 1000, static_cast<int>(PacketSocket::kLargestWireBody), 3}));

    PacketSocket* outgoing = SOCKET_Create();
    ASSERT_EQ(SOCKET_Connect(outgoing, "127.0.0.1", pair.server->Port()), 1);
    EXPECT_TRUE(NoDelay(outgoing->Handle())) << "a connection the server makes";
    SOCKET_Destroy(outgoing);
}

// The queue's writer sends the frames in order; a peer that stops reading
// fills the queue, after which frames are left out, and a queue full past the
// stall time says so; a writer that fails reports it once.
TEST(SendQueueTest, WritesInOrderThenLeavesOutAndReportsAStall)
{
    FramedPair pair;
    ASSERT_GE(pair.client, 0);
    const int small = 4096;
    setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const int serverSide = pair.socket->Handle();
    setsockopt(serverSide, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ManualClock clock;
    SendQueue queue(clock, 5000, 64 * 1024);
    std::atomic<int> failed{0};
    EXPECT_EQ(queue.Push(reinterpret_cast<const uint8_t*>("x"), 1), SendQueue::Result::kStopped);
    ASSERT_TRUE(queue.Start(pair.socket, [&] { ++failed; }));

    for (uint8_t i = 0; i < 3; ++i)
        ASSERT_EQ(queue.Push(&i, 1), SendQueue::Result::kQueued);
    uint8_t got[21] = {};
    ASSERT_EQ(recv(pair.client, got, sizeof got, MSG_WAITALL), 21);
    EXPECT_EQ(got[6], 0);
    EXPECT_EQ(got[13], 1);
    EXPECT_EQ(got[20], 2);

    // Nobody reads from here on: the socket's buffers, then the queue fill,
    // until the writer no longer gets anything out. A writer the machine
    // keeps waiting also gets nothing out for a while: only a socket that
    // takes no more says it is stalled.
    const std::vector<uint8_t> big(30000, 7);
    bool stalled = false;
    for (int i = 0; i < 5000 && !stalled; ++i) {
        if (queue.Push(big.data(), static_cast<uint32_t>(big.size())) != SendQueue::Result::kFull)
            continue;
        const size_t before = queue.QueuedBytes();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        stalled = queue.QueuedBytes() == before && PollFor(serverSide, POLLOUT, 0) == 0;
    }
    ASSERT_TRUE(stalled);
    // The kernel may still take a little now and then (it compacts what the
    // reader left unread), which makes room for a frame: fill the queue again
    // each time, until it has stayed full past the stall time.
    auto push = [&] { return queue.Push(big.data(), static_cast<uint32_t>(big.size())); };
    SendQueue::Result result = SendQueue::Result::kQueued;
    for (int round = 0; round < 100 && result != SendQueue::Result::kStalled; ++round) {
        for (int i = 0; i < 100 && result == SendQueue::Result::kQueued; ++i)
            result = push();
        ASSERT_EQ(result, SendQueue::Result::kFull) << "a full queue leaves the frame out";
        clock.Advance(5000);
        result = push();
    }
    ASSERT_EQ(result, SendQueue::Result::kStalled);

    // The writer's own send fails once the connection is shut down.
    SOCKET_Shutdown(pair.socket);
    EXPECT_TRUE(WaitUntil([&] { return failed == 1; }, 10000));
    EXPECT_EQ(queue.Push(big.data(), 1), SendQueue::Result::kStopped);
    queue.Stop();
    EXPECT_EQ(failed, 1);
}

// A frame held by two queues goes out whole on each connection, each with its
// own head over the frame's start; a head the frame cannot carry is refused.
TEST(SendQueueTest, ASharedFrameGoesOutWithEachConnectionsOwnHead)
{
    ManualClock clock;
    FramedPair first;
    FramedPair second;
    ASSERT_GE(first.client, 0);
    ASSERT_GE(second.client, 0);
    SendQueue firstQueue(clock, 5000);
    SendQueue secondQueue(clock, 5000);
    ASSERT_TRUE(firstQueue.Start(first.socket, [] {}));
    ASSERT_TRUE(secondQueue.Start(second.socket, [] {}));

    std::vector<uint8_t> bytes(20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    const SharedFrame frame(bytes);
    const uint8_t head[2] = {0xA1, 0xA2};
    EXPECT_EQ(firstQueue.Push(frame, head), SendQueue::Result::kQueued);
    EXPECT_EQ(secondQueue.Push(frame, {}), SendQueue::Result::kQueued);

    std::vector<uint8_t> got(PacketSocket::kHeadLength + bytes.size());
    ASSERT_EQ(recv(first.client, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    std::vector<uint8_t> expected = Frame(bytes);
    expected[6] = 0xA1;
    expected[7] = 0xA2;
    EXPECT_EQ(got, expected);
    ASSERT_EQ(recv(second.client, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, Frame(bytes)) << "the other connection's head leaves the shared bytes as they are";

    const std::vector<uint8_t> longHead(SendQueue::kOwnHead + 1, 0);
    EXPECT_THROW(firstQueue.Push(frame, longHead), std::invalid_argument);
    EXPECT_THROW(firstQueue.Push(SharedFrame(std::span(bytes).first(1)), head), std::invalid_argument);
    firstQueue.Stop();
    secondQueue.Stop();
}

// A finishing writer sends what is queued, then shuts the connection down
// itself; one that waits on a peer that does not read has to be shut down by
// the caller, which is told so.
TEST(SendQueueTest, FinishSendsWhatIsQueuedThenShutsTheConnectionDown)
{
    ManualClock clock;
    {
        FramedPair pair;
        ASSERT_GE(pair.client, 0);
        SendQueue queue(clock, 5000);
        std::atomic<int> failed{0};
        ASSERT_TRUE(queue.Start(pair.socket, [&] { ++failed; }));
        for (uint8_t i = 0; i < 3; ++i)
            ASSERT_EQ(queue.Push(&i, 1), SendQueue::Result::kQueued);
        EXPECT_TRUE(queue.Finish());
        EXPECT_TRUE(queue.WaitEnded(10000));
        bool closed = false;
        EXPECT_EQ(ReadUntilClose(pair.client, 10000, &closed).size(), 21u);
        EXPECT_TRUE(closed) << "shut down once all had gone out";
        EXPECT_EQ(queue.Push(reinterpret_cast<const uint8_t*>("x"), 1), SendQueue::Result::kStopped);
        EXPECT_TRUE(queue.RequestStop(true)) << "already shut down by the writer";
        queue.Stop();
        EXPECT_EQ(failed, 0);
    }
    {
        FramedPair pair;
        ASSERT_GE(pair.client, 0);
        const int small = 4096;
        setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        setsockopt(pair.socket->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        SendQueue queue(clock, 5000);
        ASSERT_TRUE(queue.Start(pair.socket, [] {}));
        // More than the socket's buffers and the queue hold: the writer waits
        // inside its send.
        const std::vector<uint8_t> big(60000, 7);
        while (queue.Push(big.data(), static_cast<uint32_t>(big.size())) == SendQueue::Result::kQueued) {
        }
        EXPECT_TRUE(queue.Finish());
        EXPECT_FALSE(queue.WaitEnded(100));
        EXPECT_FALSE(queue.RequestStop(true)) << "only a shut-down wakes a writer inside its send";
        SOCKET_Shutdown(pair.socket);
        EXPECT_TRUE(queue.WaitEnded(10000));
        queue.Stop();
    }
}

TEST(PacketSocketTest, ReceiveChecksHeadAndBody)
{
    const struct
    {
        const char* name;
        std::vector<uint8_t> wire;
        uint32_t bufferSize;
        int expected;
    } cases[] = {
        {"spare bytes set", Frame({5, 6}, 0x12, 0x34), 64, 2},
        {"largest body", Frame(std::vector<uint8_t>(PacketSocket::kLargestWireBody, 9)), 70000,
         static_cast<int>(PacketSocket::kLargestWireBody)},
        {"body longer than the buffer", Frame({1, 2, 3, 4}), 3, 0},
        {"empty body", Frame({}), 64, 0},
        {"first marker wrong", Frame({1}, 0, 0, 0xEF, 0xEE), 64, 0},
        {"second marker wrong", Frame({1}, 0, 0, 0xEE, 0x00), 64, 0},
        {"head cut short", {0xEE, 0, 1}, 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramedPair pair;
        ASSERT_GE(pair.client, 0);
        std::thread writer([&] {
            SendBytes(pair.client, c.wire);
            shutdown(pair.client, SHUT_WR);
        });
        std::vector<uint8_t> buffer(c.bufferSize);
        EXPECT_EQ(SOCKET_RecvWait(pair.socket, buffer.data(), c.bufferSize, 2), c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(buffer[0], c.wire[6]);
        }
        writer.join();
    }
}

TEST(PacketSocketTest, BlockingReceiveReadsFramesThatTrickleIn)
{
    FramedPair pair;
    ASSERT_GE(pair.client, 0);
    const std::vector<uint8_t> wire = Frame({7, 8, 9});
    std::thread writer([&] {
        for (uint8_t b : wire) {
            SendBytes(pair.client, {b});
            std::this_thread::sleep_for(2ms);
        }
    });
    uint8_t buffer[16] = {};
    EXPECT_EQ(SOCKET_Recv(pair.socket, buffer, sizeof buffer), 3);
    EXPECT_EQ(buffer[2], 9);
    writer.join();
}

TEST(PacketSocketTest, ReceiveWaitEndsWhenNothingComes)
{
    FramedPair pair;
    ASSERT_GE(pair.client, 0);
    uint8_t buffer[16];
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(SOCKET_RecvWait(pair.socket, buffer, sizeof buffer, 1), 0);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3s);
}

TEST(PacketSocketTest, ConnectReportsPeerAndResetPeerDoesNotKillTheSender)
{
    Accepted accepted;
    TcpServer* server = TcpServer::Create("127.0.0.1", 0);
    ASSERT_NE(server, nullptr);
    TcpServer::SetCallback(server, &accepted, &Accepted::Callback);
    PacketSocket* socket = SOCKET_Create();
    EXPECT_EQ(SOCKET_Connect(socket, "localhost", server->Port()), 0) << "names are not resolved";
    ASSERT_EQ(SOCKET_Connect(socket, "127.0.0.1", server->Port()), 1);
    char text[16] = {};
    uint16_t port = 0;
    ASSERT_EQ(SOCKET_GetPeerAddress(socket, text, &port), 1);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, server->Port());

    // The peer resets the connection; sending on must fail, not raise SIGPIPE.
    ASSERT_TRUE(WaitUntil([&] { return accepted.Count() == 1; }));
    {
        std::lock_guard<std::mutex> guard(accepted.lock);
        linger reset{1, 0};
        setsockopt(accepted.fds[0], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(accepted.fds[0]);
        accepted.fds.clear();
    }
    std::vector<uint8_t> body(1000, 1);
    int result = 1;
    for (int i = 0; i < 50 && result > 0; ++i) {
        result = SOCKET_Send(socket, body.data(), static_cast<uint32_t>(body.size()));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(result, 0);
    SOCKET_Destroy(socket);
    EXPECT_EQ(socket, nullptr);
    TcpServer::Destroy(server);
}

TEST(UdpSocketTest, DeliversWholeDatagramsAndDropsOversizedOnes)
{
    RecordingUdp udp;
    ASSERT_EQ(udp.Start("127.0.0.1", 0), 1);
    const uint16_t port = udp.Port();
    ASSERT_NE(port, 0);

    std::vector<uint8_t> largest(UdpDatagram::kMaxLength);
    for (size_t i = 0; i < largest.size(); ++i)
        largest[i] = static_cast<uint8_t>(i * 7);
    uint16_t from = 0;
    ASSERT_EQ(UdpSendTo(port, largest, &from), UdpDatagram::kMaxLength);
    ASSERT_EQ(UdpSendTo(port, std::vector<uint8_t>(UdpDatagram::kMaxLength + 1, 1)),
              UdpDatagram::kMaxLength + 1);
    ASSERT_EQ(UdpSendTo(port, {42}), 1);
    ASSERT_TRUE(WaitUntil([&] { return udp.Lengths().size() >= 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(udp.Lengths(), (std::vector<int>{UdpDatagram::kMaxLength, 1}));
    {
        std::lock_guard<std::mutex> guard(udp.m_lock);
        EXPECT_EQ(udp.m_last, std::vector<uint8_t>{42});
        EXPECT_EQ(udp.m_fromAddress, htonl(INADDR_LOOPBACK));
    }

    const auto before = std::chrono::steady_clock::now();
    udp.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
}

TEST(UdpSocketTest, SendsToAPeerAndRefusesABusyPort)
{
    RecordingUdp a, b;
    ASSERT_EQ(a.Start("127.0.0.1", 0), 1);
    EXPECT_EQ(b.Start("127.0.0.1", a.Port()), 0);
    RecordingUdp c;
    ASSERT_EQ(c.Start("127.0.0.1", 0), 1);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(a.SendTo(data, sizeof data, htonl(INADDR_LOOPBACK), c.Port()), 5);
    ASSERT_TRUE(WaitUntil([&] { return c.Lengths().size() == 1; }));
    std::lock_guard<std::mutex> guard(c.m_lock);
    EXPECT_EQ(c.m_fromPort, a.Port());
}

// Holds the receive thread in its first OnReceive until released, so that
// everything sent meanwhile waits in the socket and is taken in batches.
class GatedUdp : public RecordingUdp
{
public:
    ~GatedUdp() override
    {
        Open();
        Stop();
    }
    void OnReceive(const UdpDatagram& datagram) override
    {
        RecordingUdp::OnReceive(datagram);
        std::unique_lock<std::mutex> guard(m_gateLock);
        m_entered = true;
        m_gate.notify_all();
        m_gate.wait(guard, [&] { return m_open; });
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> guard(m_gateLock);
        return m_gate.wait_for(guard, 5s, [&] { return m_entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_gateLock);
        m_open = true;
        m_gate.notify_all();
    }

private:
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_entered = false, m_open = false;
};

TEST(UdpSocketTest, ABacklogComesInBatchesInOrderWithoutItsOversizedAndEmptyDatagrams)
{
    GatedUdp udp;
    ASSERT_EQ(udp.Start("127.0.0.1", 0), 1);
    const int client = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = Loopback(udp.Port());
    auto send = [&](size_t length, uint8_t tag) {
        std::vector<uint8_t> bytes(length, tag);
        return sendto(client, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to);
    };
    ASSERT_EQ(send(1, 0), 1);
    ASSERT_TRUE(udp.WaitEntered());
    // More than two batches wait behind the held datagram; the lengths say
    // which arrived, and in what order.
    std::vector<int> expected = {1};
    for (int i = 1; i <= 150; ++i) {
        size_t length = 2 + static_cast<size_t>(i % 100);
        if (i == 63 || i == 64 || i == 100)
            length = UdpDatagram::kMaxLength + 1;
        else if (i == 65 || i == 129)
            length = 0;
        else if (i == 128)
            length = UdpDatagram::kMaxLength;
        ASSERT_EQ(send(length, static_cast<uint8_t>(i)), static_cast<ssize_t>(length));
        if (length >= 1 && length <= UdpDatagram::kMaxLength)
            expected.push_back(static_cast<int>(length));
    }
    close(client);
    udp.Open();
    ASSERT_TRUE(WaitUntil([&] { return udp.Lengths().size() >= expected.size(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(udp.Lengths(), expected);
    std::lock_guard<std::mutex> guard(udp.m_lock);
    EXPECT_EQ(udp.m_last, std::vector<uint8_t>(2 + 50, 150));
}

TEST(UdpSocketTest, SendToManyGivesEveryGoodAddressItsCopyWhenOthersFail)
{
    RecordingUdp sender;
    ASSERT_EQ(sender.Start("127.0.0.1", 0), 1);
    int sinks[3];
    UdpAddress good[3];
    for (int i = 0; i < 3; ++i) {
        sinks[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in any = Loopback(0);
        ASSERT_EQ(bind(sinks[i], reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
        sockaddr_in me{};
        socklen_t len = sizeof me;
        getsockname(sinks[i], reinterpret_cast<sockaddr*>(&me), &len);
        good[i] = {htonl(INADDR_LOOPBACK), ntohs(me.sin_port)};
    }
    // The system refuses a datagram to port 0, which stops a batch where it stands.
    const UdpAddress bad{htonl(INADDR_LOOPBACK), 0};
    std::vector<UdpAddress> many;
    for (size_t i = 0; i < CIOSocketUdp::kSendBatch + 44; ++i)
        many.push_back(i % 100 == 99 ? bad : good[i % 3]);
    struct Case
    {
        const char* what;
        std::vector<UdpAddress> to;
    };
    const Case cases[] = {
        {"all good", {good[0], good[1], good[2]}},
        {"first fails", {bad, good[0], good[1], good[2]}},
        {"middle fails", {good[0], bad, good[1], bad, good[2]}},
        {"last fails", {good[0], good[1], good[2], bad}},
        {"all fail", {bad, bad}},
        {"nobody", {}},
        {"more than one call's worth", many},
    };
    const uint8_t data[7] = {9, 8, 7, 6, 5, 4, 3};
    for (const Case& c : cases) {
        int wanted[3] = {0, 0, 0};
        for (const UdpAddress& a : c.to)
            for (int i = 0; i < 3; ++i)
                wanted[i] += a.port == good[i].port ? 1 : 0;
        EXPECT_EQ(sender.SendToMany(data, sizeof data, c.to), wanted[0] + wanted[1] + wanted[2]) << c.what;
        for (int i = 0; i < 3; ++i) {
            int got = 0;
            uint8_t buffer[16];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            for (ssize_t n; (n = recvfrom(sinks[i], buffer, sizeof buffer, MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &fromLen)) >= 0;
                 fromLen = sizeof from) {
                ++got;
                EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + n), std::vector<uint8_t>(data, data + 7));
                EXPECT_EQ(ntohs(from.sin_port), sender.Port());
            }
            EXPECT_EQ(got, wanted[i]) << c.what << ", sink " << i;
        }
    }
    for (int fd : sinks)
        close(fd);
}

// poll() has no FD_SETSIZE limit: every socket path must work with descriptor numbers above 1024.
TEST(SocketTest, DescriptorsAbove1024Work)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 2048)
        GTEST_SKIP() << "the hard descriptor limit is below 2048";
    rlimit wide = saved;
    wide.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &wide), 0);
    std::vector<int> fillers;
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int fd = null; fd >= 0 && fd <= 1100;) {
        fillers.push_back(fd);
        fd = fcntl(null, F_DUPFD_CLOEXEC, 0);
    }
    {
        FramedPair pair;
        ASSERT_GE(pair.client, 1024);
        EXPECT_GT(pair.socket->Handle(), 1024);
        ASSERT_TRUE(SendBytes(pair.client, Frame({1, 2})));
        uint8_t buffer[8];
        EXPECT_EQ(SOCKET_RecvWait(pair.socket, buffer, sizeof buffer, 2), 2);
        EXPECT_EQ(SOCKET_Send(pair.socket, buffer, 2), 2);

        RecordingUdp udp;
        ASSERT_EQ(udp.Start("127.0.0.1", 0), 1);
        ASSERT_EQ(UdpSendTo(udp.Port(), {1, 2, 3}), 3);
        EXPECT_TRUE(WaitUntil([&] { return udp.Lengths().size() == 1; }));
    }
    for (int fd : fillers)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
}

// The descriptors the process may still open, against the kernel's own list
// of those open: where the highest numbers alone tell, over more of them than
// one probe looks at; where they do not; and with a number open just below
// the limit, as after the process was near it.
TEST(DescriptorLimitTest, FreeCountsWhatTheProcessMayStillOpen)
{
    constexpr rlim_t kSoft = 3000;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < kSoft)
        GTEST_SKIP() << "the hard descriptor limit is below " << kSoft;
    // Those open now, less the listing's own descriptor.
    const auto opened = [] {
        std::vector<int> fds;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            fds.push_back(std::stoi(entry.path().filename().string()));
        std::sort(fds.begin(), fds.end());
        fds.pop_back();
        return fds;
    };
    rlimit low = saved;
    low.rlim_cur = kSoft;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const std::vector<int> open = opened();
    EXPECT_EQ(DescriptorLimit::Free(1500), 1500u);
    EXPECT_EQ(DescriptorLimit::Free(kSoft), kSoft - open.size());
    EXPECT_TRUE(DescriptorLimit::HasFree(static_cast<uint32_t>(kSoft - open.size())));
    EXPECT_FALSE(DescriptorLimit::HasFree(static_cast<uint32_t>(kSoft - open.size() + 1)));

    const int high = dup2(STDERR_FILENO, static_cast<int>(kSoft - 1));
    ASSERT_EQ(high, static_cast<int>(kSoft - 1));
    EXPECT_EQ(opened().size(), open.size() + 1);
    EXPECT_EQ(DescriptorLimit::Free(10), kSoft - open.size() - 1);
    EXPECT_FALSE(DescriptorLimit::HasFree(static_cast<uint32_t>(kSoft - open.size())));
    close(high);
    setrlimit(RLIMIT_NOFILE, &saved);
}
