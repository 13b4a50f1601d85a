#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "INetSocket.h"
#include "LoopbackSockets.h"
#include "WaitUntil.h"

namespace {
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Records what the command object delivers; a hook may act inside OnCommand or OnClose.
class RecordingListener final : public INetSocketListener
{
public:
    // handles: the first body byte of the commands this listener claims (-1: none).
    explicit RecordingListener(std::vector<std::string>* journal = nullptr, const char* name = "",
                               int handles = -1)
        : m_journal(journal), m_name(name), m_handles(handles)
    {}

    int OnCommand(const uint8_t* data, int size) override
    {
        ++m_depth;
        maxDepth = std::max(maxDepth, m_depth);
        commands.emplace_back(data, data + size);
        threads.push_back(std::this_thread::get_id());
        if (m_journal)
            m_journal->push_back(m_name + "c" + std::to_string(data[0]));
        if (onCommand)
            onCommand(data, size);
        --m_depth;
        return data[0] == m_handles ? 1 : 0;
    }
    void OnError(int error, int reserved) override
    {
        errors.push_back(error);
        threads.push_back(std::this_thread::get_id());
    }
    void OnClose() override
    {
        ++closes;
        threads.push_back(std::this_thread::get_id());
        if (m_journal)
            m_journal->push_back(m_name + "close");
        if (onClose)
            onClose();
    }
    int32_t Count() const { return m_refCount.load(); }
    std::vector<int> FirstBytes() const
    {
        std::vector<int> ids;
        for (const auto& c : commands)
            ids.push_back(c[0]);
        return ids;
    }

    std::vector<std::vector<uint8_t>> commands;
    std::vector<int> errors;
    std::vector<std::thread::id> threads;
    int closes = 0;
    int maxDepth = 0;
    std::function<void(const uint8_t*, int)> onCommand;
    std::function<void()> onClose;

private:
    std::vector<std::string>* m_journal;
    std::string m_name;
    int m_handles;
    int m_depth = 0;
};

struct Releaser
{
    template <class T> void operator()(T* p) const
    {
        if (p)
            p->Release();
    }
};
using SocketPtr = std::unique_ptr<INetSocket, Releaser>;
using ListenerPtr = std::unique_ptr<RecordingListener, Releaser>;

void Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = SteadyClock::now() + limit;
    while (!done()) {
        if (SteadyClock::now() > end)
            return false;
        Pump();
    }
    return true;
}

void PumpFor(std::chrono::milliseconds span)
{
    const auto end = SteadyClock::now() + span;
    while (SteadyClock::now() < end)
        Pump();
}

// Waits without running the event loop.
void SendFrames(int fd, std::initializer_list<uint8_t> firstBytes, size_t size = 32)
{
    for (const uint8_t first : firstBytes) {
        const auto frame = MakeFrame(Bytes(size, first));
        ASSERT_TRUE(WriteAll(fd, frame.data(), frame.size()));
    }
}

class NetSocketTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "netchannel_socket_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        // The library opens "log/Falquin.log" under the current folder once per process: give it a
        // folder of the test's own that lives as long as the process.
        if (s_folder.empty()) {
            char pattern[] = "/tmp/netchannel-test-XXXXXX";
            ASSERT_NE(nullptr, ::mkdtemp(pattern));
            s_folder = pattern;
            std::filesystem::create_directory(s_folder / "log");
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(s_folder, ignored);
            });
        }
        s_previous = std::filesystem::current_path();
        std::filesystem::current_path(s_folder);
    }
    static void TearDownTestSuite() { std::filesystem::current_path(s_previous); }
    void SetUp() override
    {
        m_socket.reset(NetCreateObject());
        ASSERT_NE(nullptr, m_socket);
    }
    void TearDown() override
    {
        m_socket.reset();
        Pump();
    }

    ListenerPtr Listen(std::vector<std::string>* journal = nullptr, const char* name = "", int handles = -1)
    {
        ListenerPtr listener(new RecordingListener(journal, name, handles));
        EXPECT_EQ(1, m_socket->AddListener(listener.get()));
        return listener;
    }

    static std::string LogText()
    {
        std::ifstream in(s_folder / "log" / "Falquin.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static inline std::filesystem::path s_folder;
    static inline std::filesystem::path s_previous;
    SocketPtr m_socket;
};

TEST_F(NetSocketTest, CommandsReachListenersInOrderOnTheAttachingThread)
{
    std::vector<std::string> journal;
    auto first = Listen(&journal, "A", /*handles*/ 2);
    auto second = Listen(&journal, "B");
    LoopbackPair pair;
    ASSERT_EQ(1, m_socket->Attach(pair.TakeClient()));

    SendFrames(pair.server, {1, 2, 3});
    ASSERT_TRUE(PumpUntil([&] { return second->commands.size() == 2; }));
    EXPECT_EQ(Bytes(32, 1), first->commands[0]);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), first->FirstBytes());
    // A claims command 2, so B never sees it.
    EXPECT_EQ((std::vector<int>{1, 3}), second->FirstBytes());

    ::close(pair.server);
    pair.server = -1;
    ASSERT_TRUE(PumpUntil([&] { return second->closes == 1; }));
    PumpFor(100ms);
    EXPECT_EQ((std::vector<std::string>{"Ac1", "Bc1", "Ac2", "Ac3", "Bc3", "Aclose", "Bclose"}), journal);
    EXPECT_EQ(1, first->closes);
    EXPECT_TRUE(first->errors.empty());
    EXPECT_EQ(1, first->maxDepth);
    for (const auto* listener : {first.get(), second.get()})
        for (const auto id : listener->threads)
            EXPECT_EQ(std::this_thread::get_id(), id);
}

TEST_F(NetSocketTest, DeliveryFollowsTheAttachingThread)
{
    auto listener = Listen();
    LoopbackPair pair;
    std::thread::id worker;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        worker = std::this_thread::get_id();
        ASSERT_EQ(1, m_socket->Attach(pair.TakeClient()));
        SendFrames(pair.server, {1, 2});
        EXPECT_TRUE(PumpUntil([&] { return listener->commands.size() == 2; }));
        ::close(pair.server);
        pair.server = -1;
        EXPECT_TRUE(PumpUntil([&] { return listener->closes == 1; }));
        // The last reference goes on the window's own thread, as the clients do it.
        m_socket.reset();
        Pump();
    }));
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(20000)));
    EXPECT_NE(std::this_thread::get_id(), worker);
    EXPECT_EQ((std::vector<int>{1, 2}), listener->FirstBytes());
    ASSERT_EQ(3u, listener->threads.size());
    for (const auto id : listener->threads)
        EXPECT_EQ(worker, id);
    EXPECT_EQ(1, listener->Count());
}

TEST_F(NetSocketTest, ReceiveErrorReachesEveryListenerOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(LoopbackPair&)> fault;
        int error;
    };
    const Case cases[] = {
        {"bad marker",
         [](LoopbackPair& pair) {
             const uint8_t header[] = {0xEE, 0x00, 0x04, 0x00, 0xEF, 0x00, 1, 2, 3, 4};
             WriteAll(pair.server, header, sizeof header);
         },
         0x20000003},
        {"connection reset",
         [](LoopbackPair& pair) {
             const linger abort{1, 0};
             ::setsockopt(pair.server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
             ::close(pair.server);
             pair.server = -1;
         },
         ECONNRESET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPtr socket(NetCreateObject());
        ListenerPtr claimer(new RecordingListener(nullptr, "", 7));
        ListenerPtr other(new RecordingListener());
        socket->AddListener(claimer.get());
        socket->AddListener(other.get());
        LoopbackPair pair;
        ASSERT_EQ(1, socket->Attach(pair.TakeClient()));
        SendFrames(pair.server, {7});
        c.fault(pair);
        ASSERT_TRUE(PumpUntil([&] { return other->errors.size() == 1; }));
        PumpFor(50ms);
        EXPECT_EQ(1u, claimer->commands.size());
        EXPECT_TRUE(other->commands.empty());
        EXPECT_EQ(std::vector<int>{c.error}, claimer->errors);
        EXPECT_EQ(std::vector<int>{c.error}, other->errors);
        EXPECT_EQ(0, claimer->closes + other->closes);
    }
}

TEST_F(NetSocketTest, ReaderStallsAtThreeBuffersUntilEventsRun)
{
    auto listener = Listen();
    LoopbackPair pair;
    const int fd = pair.TakeClient();
    ASSERT_EQ(1, m_socket->Attach(fd));

    constexpr int kSize = 1000;
    SendFrames(pair.server, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, kSize);
    // Three frames fill the three buffers; the other seven wait in the socket.
    const int sevenFrames = 7 * (kSize + 6);
    ASSERT_TRUE(WaitUntil([&] { return PendingBytes(fd) == sevenFrames; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sevenFrames, PendingBytes(fd));
    EXPECT_TRUE(listener->commands.empty());

    ASSERT_TRUE(PumpUntil([&] { return listener->commands.size() == 10; }));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), listener->FirstBytes());
    EXPECT_EQ(Bytes(kSize, 9), listener->commands[9]);
}

TEST_F(NetSocketTest, DisconnectDropsUndeliveredCommandsAndKeepsListeners)
{
    auto listener = Listen();
    {
        LoopbackPair pair;
        const int fd = pair.TakeClient();
        ASSERT_EQ(1, m_socket->Attach(fd));
        SendFrames(pair.server, {1, 2, 3});
        ASSERT_TRUE(WaitUntil([&] { return PendingBytes(fd) == 0; }));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(0, m_socket->Disconnect());
        EXPECT_FALSE(IsOpenDescriptor(fd) && PendingBytes(fd) >= 0);
        PumpFor(100ms);
        EXPECT_TRUE(listener->commands.empty());
        EXPECT_EQ(0, listener->closes);
        EXPECT_TRUE(listener->errors.empty());
    }
    // A new connection on the same object reaches the same listener, and none of the old commands do.
    LoopbackPair pair;
    ASSERT_EQ(1, m_socket->Attach(pair.TakeClient()));
    SendFrames(pair.server, {4});
    ASSERT_TRUE(PumpUntil([&] { return listener->commands.size() == 1; }));
    PumpFor(50ms);
    EXPECT_EQ(std::vector<int>{4}, listener->FirstBytes());
    EXPECT_NE(std::string::npos, LogText().find("Falquin Active Disconnect!\r\n"));
    EXPECT_NE(std::string::npos, LogText().find("socket is closed by Falquin!\r\n"));
}

TEST_F(NetSocketTest, SendCommandSizes)
{
    LoopbackPair pair;
    ASSERT_EQ(1, m_socket->Attach(pair.TakeClient()));

    const auto largest = Bytes(65535, 0x21);
    std::vector<uint8_t> received(65535 + 6);
    std::thread reader([&] { ReadExactly(pair.server, received.data(), received.size()); });
    EXPECT_EQ(1, m_socket->SendCommand(largest.data(), 65535));
    reader.join();
    EXPECT_EQ(MakeFrame(largest), received);

    const auto tooLarge = Bytes(65536, 0);
    EXPECT_EQ(0, m_socket->SendCommand(tooLarge.data(), 65536));
    EXPECT_EQ(0, m_socket->SendCommand(tooLarge.data(), 0));
    EXPECT_EQ(0, m_socket->SendCommand(tooLarge.data(), -5));
    EXPECT_EQ(0, m_socket->SendCommand(nullptr, 16));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(0, PendingBytes(pair.server));
    EXPECT_NE(std::string::npos,
              LogText().find("------begin send command!(id: 0x02821, data size:65535)\r\n"));

    // Without a connection a send fails.
    m_socket->Disconnect();
    EXPECT_EQ(0, m_socket->SendCommand(largest.data(), 16));
}

TEST_F(NetSocketTest, AttachRefusesSocketsWithoutPeerAndLeavesThemOpen)
{
    EXPECT_EQ(0, m_socket->Attach(0));
    EXPECT_EQ(0, m_socket->Attach(-1));
    const int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    const int listening = ListenLoopback(port);
    for (const int fd : {unconnected, listening}) {
        EXPECT_EQ(0, m_socket->Attach(fd));
        EXPECT_TRUE(IsOpenDescriptor(fd));
        ::close(fd);
    }
    // The object is still usable afterwards.
    auto listener = Listen();
    LoopbackPair pair;
    ASSERT_EQ(1, m_socket->Attach(pair.TakeClient()));
    SendFrames(pair.server, {5});
    EXPECT_TRUE(PumpUntil([&] { return listener->commands.size() == 1; }));
}

TEST_F(NetSocketTest, ListenerReferencesAndDuplicates)
{
    ListenerPtr listener(new RecordingListener());
    EXPECT_EQ(0, m_socket->AddListener(nullptr));
    EXPECT_EQ(1, m_socket->AddListener(listener.get()));
    EXPECT_EQ(1, m_socket->AddListener(listener.get()));
    EXPECT_EQ(2, listener->Count());

    LoopbackPair pair;
    ASSERT_EQ(1, m_socket->Attach(pair.TakeClient()));
    SendFrames(pair.server, {1});
    ASSERT_TRUE(PumpUntil([&] { return listener->commands.size() == 1; }));
    PumpFor(30ms);
    EXPECT_EQ(1u, listener->commands.size());

    m_socket->RemoveListener(listener.get());
    m_socket->RemoveListener(nullptr);
    EXPECT_EQ(1, listener->Count());
    SendFrames(pair.server, {2});
    PumpFor(50ms);
    EXPECT_EQ(1u, listener->commands.size());

    // The last reference of the object releases its listeners.
    m_socket->AddListener(listener.get());
    EXPECT_EQ(2, listener->Count());
    m_socket.reset();
    EXPECT_EQ(1, listener->Count());
}

TEST_F(NetSocketTest, ListenerMayDropTheLastReferenceDuringDelivery)
{
    for (const bool inClose : {false, true}) {
        SCOPED_TRACE(inClose ? "in OnClose" : "in OnCommand");
        INetSocket* socket = NetCreateObject();
        ListenerPtr listener(new RecordingListener());
        ListenerPtr later(new RecordingListener());
        socket->AddListener(listener.get());
        socket->AddListener(later.get());
        auto drop = [&] { socket->Release(); };
        if (inClose)
            listener->onClose = drop;
        else
            listener->onCommand = [&](const uint8_t*, int) { drop(); };
        LoopbackPair pair;
        ASSERT_EQ(1, socket->Attach(pair.TakeClient()));
        SendFrames(pair.server, {1});
        if (inClose) {
            ::close(pair.server);
            pair.server = -1;
        }
        // The object goes once the delivery returns, and lets its listeners go.
        ASSERT_TRUE(PumpUntil([&] { return listener->Count() == 1 && later->Count() == 1; }));
        // The delivery that was running still reached the later listener.
        EXPECT_EQ(inClose ? 1 : 0, later->closes);
        EXPECT_EQ(1u, later->commands.size());
        PumpFor(20ms);
    }
}

TEST_F(NetSocketTest, NestedEventLoopInsideOnCommandDoesNotReenterOrDeadlock)
{
    std::vector<std::string> journal;
    auto listener = Listen(&journal, "A");
    ListenerPtr added(new RecordingListener(&journal, "N"));
    LoopbackPair pair;
    const int fd = pair.TakeClient();
    ASSERT_EQ(1, m_socket->Attach(fd));
    int addResult = -1;
    listener->onCommand = [&](const uint8_t* data, int) {
        if (data[0] != 1)
            return;
        // A modal dialog: a nested event loop that runs while the later commands arrive.
        SendFrames(pair.server, {2, 3, 4});
        ::shutdown(pair.server, SHUT_WR);
        // This command holds one buffer, so the reader takes 2 and 3 and leaves 4 in the socket.
        EXPECT_TRUE(PumpUntil([&] { return PendingBytes(fd) == 32 + 6; }));
        PumpFor(50ms);
        // Another thread changes the listeners meanwhile; it must not wait for this delivery.
        auto adding = std::async(std::launch::async, [&] { return m_socket->AddListener(added.get()); });
        EXPECT_EQ(std::future_status::ready, adding.wait_for(2s));
        addResult = adding.get();
    };
    SendFrames(pair.server, {1});
    ASSERT_TRUE(PumpUntil([&] { return listener->closes == 1; }, 15s));
    PumpFor(50ms);
    EXPECT_EQ(1, addResult);
    EXPECT_EQ(1, listener->maxDepth);
    EXPECT_EQ((std::vector<std::string>{"Ac1", "Ac2", "Nc2", "Ac3", "Nc3", "Ac4", "Nc4", "Aclose", "Nclose"}),
              journal);
}

TEST_F(NetSocketTest, ConnectToListeningRefusingAndSilentPorts)
{
    auto listener = Listen();
    uint16_t port = 0;
    const int listening = ListenLoopback(port);
    ASSERT_EQ(1, m_socket->Connect("127.0.0.1", port, 2000));
    const int server = ::accept(listening, nullptr, nullptr);
    ASSERT_GE(server, 0);
    SendFrames(server, {9});
    EXPECT_TRUE(PumpUntil([&] { return listener->commands.size() == 1; }));
    const uint8_t command[] = {0x34, 0x12, 0, 0};
    EXPECT_EQ(1, m_socket->SendCommand(command, sizeof command));
    uint8_t frame[10];
    ASSERT_TRUE(ReadExactly(server, frame, sizeof frame));
    EXPECT_EQ(MakeFrame({0x34, 0x12, 0, 0}), std::vector<uint8_t>(frame, frame + 10));
    ::close(server);
    ::close(listening);
    ASSERT_TRUE(PumpUntil([&] { return listener->closes == 1; }));

    EXPECT_EQ(0, m_socket->Connect(nullptr, port, 100));
    auto start = SteadyClock::now();
    EXPECT_EQ(0, m_socket->Connect("127.0.0.1", port, 2000));
    EXPECT_LT(SteadyClock::now() - start, 1s);

    FullAcceptQueue silent;
    if (!silent.IsFull())
        GTEST_SKIP() << "the kernel kept accepting loopback connections; no unanswered connect to test";
    start = SteadyClock::now();
    EXPECT_EQ(0, m_socket->Connect("127.0.0.1", silent.Port(), 400));
    const auto took = SteadyClock::now() - start;
    EXPECT_GE(took, 380ms);
    EXPECT_LT(took, 1300ms);
    PumpFor(30ms);
    EXPECT_EQ(1, listener->closes);
}

// The TCP user timeout of the socket `fd`, in ms (0: the kernel's default).
unsigned UserTimeoutMs(int fd)
{
    unsigned ms = 0;
    socklen_t length = sizeof ms;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, &length) == 0 ? ms : 0;
}

// The descriptor of this process's socket bound to local `port`; -1 when none.
int OwnSocketOnPort(uint16_t port)
{
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == port)
            return fd;
    }
    return -1;
}

// Linux retries an unacknowledged send for about 15 minutes: a command
// connection, attached or connected here, gives up after the server's own
// 60 s, so that its owner learns of a dead link.
TEST_F(NetSocketTest, CommandConnectionGivesUpOnSendsUnacknowledgedForSixtySeconds)
{
    LoopbackPair pair;
    const int attached = pair.client;
    ASSERT_EQ(UserTimeoutMs(attached), 0u);
    ASSERT_EQ(1, m_socket->Attach(pair.TakeClient()));
    EXPECT_EQ(UserTimeoutMs(attached), 60000u);
    m_socket->Disconnect();

    uint16_t port = 0;
    const int listening = ListenLoopback(port);
    ASSERT_EQ(1, m_socket->Connect("127.0.0.1", port, 2000));
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int server = ::accept(listening, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_GE(server, 0);
    EXPECT_EQ(UserTimeoutMs(OwnSocketOnPort(ntohs(peer.sin_port))), 60000u);
    ::close(server);
    ::close(listening);
}

TEST_F(NetSocketTest, LastReleaseOnAnotherThread)
{
    auto listener = Listen();
    LoopbackPair pair;
    ASSERT_EQ(1, m_socket->Attach(pair.TakeClient()));
    SendFrames(pair.server, {1, 2});
    std::thread([socket = m_socket.release()] { socket->Release(); }).join();
    PumpFor(50ms);
    EXPECT_EQ(1, listener->Count());
    EXPECT_TRUE(listener->commands.empty());
}
} // namespace
