// The login waiter when memory runs short or the descriptors cannot be
// counted: a program of its own, since it puts its own global operator new
// and poll in place of the library's.
#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include "Clock.h"
#include "DescriptorLimit.h"
#include "LoginWaiter.h"
#include "PacketSocket.h"
#include "WaitUntil.h"

// Only the throwing forms are replaced: the nothrow ones stay the library's.
#include "ReplacedNew.h"

namespace {
// Counts down this thread's allocations while above 0; the one that reaches
// 0 fails.
thread_local int t_failIn = 0;
// While set, every allocation fails but on the threads spared.
std::atomic<bool> g_short{false};
thread_local bool t_spared = false;
std::atomic<uint64_t> g_failed{0};
// The thread whose allocation failed last.
std::atomic<pthread_t> g_failedOn{};
// While set, this thread's counts of open descriptors fail (a poll of more
// than one descriptor); a connection's own poll goes through.
thread_local bool t_countFails = false;
} // namespace

bool AllocationRefused(std::size_t) noexcept
{
    if ((t_failIn > 0 && --t_failIn == 0) || (g_short && !t_spared)) {
        g_failedOn = pthread_self();
        ++g_failed;
        return true;
    }
    return false;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    if (t_countFails && count > 1) {
        errno = ENOMEM;
        return -1;
    }
    timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    return ppoll(fds, count, timeoutMs < 0 ? nullptr : &timeout, nullptr);
}

namespace {
using namespace std::chrono_literals;

// Connections whose other ends the test holds.
class Peers
{
public:
    ~Peers()
    {
        for (int fd : m_fds)
            close(fd);
    }
    // A new connection that has sent `bytes` of a login, admitted.
    PacketSocket* Connect(size_t bytes)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return nullptr;
        m_fds.push_back(fds[1]);
        if (write(fds[1], kFrame, bytes) != static_cast<ssize_t>(bytes))
            return nullptr;
        PacketSocket* connection = SOCKET_Create();
        SOCKET_Attach(connection, fds[0]);
        return connection;
    }
    // Sends the whole of a connection's login.
    bool Complete(size_t connection) const
    {
        return write(m_fds[connection], kFrame, sizeof kFrame) == static_cast<ssize_t>(sizeof kFrame);
    }
    // How many of the connections are still open at the waiter.
    size_t Open() const
    {
        size_t open = 0;
        for (int fd : m_fds) {
            pollfd end{fd, POLLRDHUP, 0};
            open += poll(&end, 1, 0) == 0 ? 1 : 0;
        }
        return open;
    }

private:
    static constexpr uint8_t kFrame[] = {0xEE, 0, 3, 0, 0xEE, 0, 3, 0, 0};

    std::vector<int> m_fds;
};

LoginWaiter::Ready Refusing()
{
    return [](PacketSocket* connection, const char*, uint16_t, bool timedOut) {
        if (!timedOut)
            return false;
        SOCKET_Destroy(connection);
        return true;
    };
}

int64_t CpuNs(clockid_t cpu)
{
    timespec now{};
    clock_gettime(cpu, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// While every allocation of its thread fails, the waiter's loop waits between
// its turns instead of spinning: it takes a small part of a core, and it goes
// on serving once memory is back.
TEST(LoginWaiterShortageTest, ItsLoopBacksOffWhileMemoryIsShort)
{
    ManualClock clock;
    std::atomic<int> handed{0};
    LoginWaiter waiter(clock, [&](PacketSocket* connection, const char*, uint16_t, bool) {
        SOCKET_Destroy(connection);
        ++handed;
        return true;
    });
    t_spared = true;
    g_short = true;
    // Its thread starts without memory: its very first turn fails.
    ASSERT_TRUE(waiter.Start({}));
    ASSERT_TRUE(WaitUntil([] { return g_failed > 0; }));
    clockid_t cpu{};
    ASSERT_EQ(pthread_getcpuclockid(g_failedOn.load(), &cpu), 0);
    const int64_t cpuBefore = CpuNs(cpu);
    const auto before = std::chrono::steady_clock::now();
    const uint64_t failedBefore = g_failed;
    // Several turns of a loop that waits between them, thousands of one that spins.
    const bool turned = WaitUntil([&] { return g_failed >= failedBefore + 20; });
    const int64_t cpuUsed = CpuNs(cpu) - cpuBefore;
    const auto lasted =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before);
    g_short = false;
    ASSERT_TRUE(turned);
    EXPECT_LT(cpuUsed, lasted.count() / 5)
        << "the waiter's thread took " << cpuUsed << " ns of " << lasted.count();

    Peers peers;
    waiter.Admit(peers.Connect(0), "10.0.0.1", 1);
    ASSERT_EQ(waiter.Pending(), 1u);
    ASSERT_TRUE(peers.Complete(0));
    EXPECT_TRUE(WaitUntil([&] { return handed == 1; })) << "its login is handed on from the loop";
    waiter.Stop();
    t_spared = false;
}

// A stop, from the destructor as much as from the manager's stop, throws
// nothing and closes every waiting connection, whichever of its allocations
// fails: connections in places, over a host's share, and waiting for room.
TEST(LoginWaiterShortageTest, AStopThatFindsNoMemoryClosesEverythingAndThrowsNothing)
{
    for (int failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        ManualClock clock;
        LoginWaiter waiter(clock, Refusing());
        ASSERT_TRUE(waiter.Start({4000, 10000, 2, 256}));
        Peers peers;
        for (uint16_t i = 0; i < 3; ++i)
            waiter.Admit(peers.Connect(0), "10.0.0.1", i);
        waiter.Admit(peers.Connect(3), "10.0.0.2", 3);
        waiter.Admit(peers.Connect(9), "10.0.0.3", 4);
        ASSERT_EQ(waiter.Pending(), 3u);
        ASSERT_EQ(peers.Open(), 4u);
        t_failIn = failing;
        EXPECT_NO_THROW(waiter.Stop());
        const bool reached = t_failIn == 0;
        t_failIn = 0;
        EXPECT_EQ(peers.Open(), 0u);
        EXPECT_EQ(waiter.Pending(), 0u);
        if (!reached)
            break;
    }
}

// A count of the open descriptors whose poll fails reads as none free, never
// as all: the waiter then gives up a newcomer rather than let the waiting
// connections take the last descriptors unseen.
TEST(LoginWaiterShortageTest, AFailedCountOfTheDescriptorsReadsAsNoneFree)
{
    t_countFails = true;
    EXPECT_EQ(DescriptorLimit::Free(10), 0u);
    EXPECT_FALSE(DescriptorLimit::HasFree(2));
    t_countFails = false;
    EXPECT_EQ(DescriptorLimit::Free(10), 10u);

    ManualClock clock;
    std::vector<bool> timedOut;
    LoginWaiter waiter(clock, [&](PacketSocket* connection, const char*, uint16_t, bool late) {
        timedOut.push_back(late);
        SOCKET_Destroy(connection);
        return true;
    });
    ASSERT_TRUE(waiter.Start({}));
    Peers peers;
    t_countFails = true;
    waiter.Admit(peers.Connect(0), "10.0.0.1", 1);
    t_countFails = false;
    EXPECT_EQ(timedOut, std::vector<bool>{true});
    EXPECT_EQ(waiter.Pending(), 0u);
    waiter.Stop();
}
} // namespace
