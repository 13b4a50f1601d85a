// The multicast group: reassembly against hostile fragments (in-process), and
// the group's socket, announcement and fragmenting sends on a real multicast
// route inside a network namespace of the test's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConferenceLink.h"
#include "MediaPackets.h"
#include "MeetingUser.h"
#include "MulticastGroup.h"
#include "MulticastReassembly.h"
#include "ServerLogger.h"
#include "TempDir.h"
#include "WaitUntil.h"

namespace {
constexpr size_t kPiece = MulticastFragmentHeader::kMaxFragment;

std::vector<uint8_t> Fragment(uint32_t counter, uint8_t count, uint8_t index, uint16_t length,
                              std::vector<uint8_t> piece)
{
    std::vector<uint8_t> datagram(MulticastFragmentHeader::kSize);
    MulticastFragmentHeader{counter, count, index, length}.Write(datagram);
    datagram.insert(datagram.end(), piece.begin(), piece.end());
    return datagram;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

// The fragments the group's send path would make of `message`.
std::vector<std::vector<uint8_t>> Cut(uint32_t counter, const std::vector<uint8_t>& message)
{
    std::vector<std::vector<uint8_t>> out;
    const size_t count = (message.size() + kPiece - 1) / kPiece;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = i * kPiece;
        const size_t length = std::min(kPiece, message.size() - at);
        out.push_back(Fragment(counter, static_cast<uint8_t>(count), static_cast<uint8_t>(i),
                               static_cast<uint16_t>(length),
                               std::vector<uint8_t>(message.begin() + at, message.begin() + at + length)));
    }
    return out;
}

struct Collected
{
    std::vector<std::vector<uint8_t>> messages;
    MulticastReassembly::Deliver Sink()
    {
        return [this](std::span<const uint8_t> m) { messages.emplace_back(m.begin(), m.end()); };
    }
};
} // namespace

TEST(MulticastReassemblyTest, PiecesInAnyOrderMakeTheWholeMessage)
{
    ManualClock clock;
    MulticastReassembly reassembly(clock);
    Collected got;
    const std::vector<uint8_t> message = Pattern(45 * kPiece, 3);
    auto pieces = Cut(9, message);
    std::reverse(pieces.begin(), pieces.end());
    for (const auto& piece : pieces)
        EXPECT_TRUE(reassembly.Take(1, piece, got.Sink()));
    ASSERT_EQ(got.messages.size(), 1u);
    EXPECT_EQ(got.messages[0], message);
    EXPECT_EQ(reassembly.PartialCount(), 0u);
    EXPECT_EQ(reassembly.StackSize(), MulticastReassembly::kStackBuffers);

    // A message of one piece goes on as it is.
    EXPECT_TRUE(reassembly.Take(1, Fragment(10, 1, 0, 3, {7, 8, 9}), got.Sink()));
    ASSERT_EQ(got.messages.size(), 2u);
    EXPECT_EQ(got.messages[1], (std::vector<uint8_t>{7, 8, 9}));
}

TEST(MulticastReassemblyTest, HostileFragmentsAreDroppedWithoutTouchingMemory)
{
    const std::vector<uint8_t> full = Pattern(kPiece, 1);
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint8_t>> datagrams;
    };
    const Case cases[] = {
        {"shorter than the header", {{1, 0, 0, 0, 2, 0, 1}}},
        {"index past the count", {Fragment(1, 2, 2, kPiece, full), Fragment(1, 2, 5, kPiece, full)}},
        {"index equal to the count", {Fragment(1, 3, 3, 10, Pattern(10, 0))}},
        {"count 46", {Fragment(1, 46, 0, kPiece, full), Fragment(1, 46, 45, 10, Pattern(10, 0))}},
        {"count 255", {Fragment(1, 255, 254, 10, Pattern(10, 0))}},
        {"length 1461", {Fragment(1, 2, 1, kPiece + 1, Pattern(kPiece + 1, 0))}},
        {"length past the datagram", {Fragment(1, 2, 1, 100, Pattern(99, 0))}},
        {"single piece longer than the datagram", {Fragment(1, 1, 0, 50, Pattern(10, 0))}},
        {"short piece that is not the last", {Fragment(1, 3, 0, 100, Pattern(100, 0))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        MulticastReassembly reassembly(clock);
        Collected got;
        for (const auto& datagram : c.datagrams)
            EXPECT_FALSE(reassembly.Take(1, datagram, got.Sink()));
        EXPECT_TRUE(got.messages.empty());
        EXPECT_EQ(reassembly.PartialCount(), 0u);
    }
}

TEST(MulticastReassemblyTest, DuplicateAndExpiredPiecesDoNotCompleteAMessage)
{
    ManualClock clock;
    MulticastReassembly reassembly(clock);
    Collected got;
    const auto pieces = Cut(4, Pattern(3 * kPiece, 9));

    // Two copies of the first piece count once: the message is not complete with the second.
    EXPECT_TRUE(reassembly.Take(1, pieces[0], got.Sink()));
    EXPECT_FALSE(reassembly.Take(1, pieces[0], got.Sink()));
    EXPECT_TRUE(reassembly.Take(1, pieces[1], got.Sink()));
    EXPECT_TRUE(got.messages.empty());
    EXPECT_TRUE(reassembly.Take(1, pieces[2], got.Sink()));
    ASSERT_EQ(got.messages.size(), 1u);

    // A partial message older than a second is given up; its last piece then starts anew.
    EXPECT_TRUE(reassembly.Take(1, pieces[0], got.Sink()));
    EXPECT_TRUE(reassembly.Take(1, pieces[1], got.Sink()));
    clock.Advance(MulticastReassembly::kExpiryMs + 1);
    reassembly.Expire();
    EXPECT_EQ(reassembly.PartialCount(), 0u);
    EXPECT_EQ(reassembly.StackSize(), MulticastReassembly::kStackBuffers);
    EXPECT_TRUE(reassembly.Take(1, pieces[2], got.Sink()));
    EXPECT_EQ(got.messages.size(), 1u);
    EXPECT_EQ(reassembly.PartialCount(), 1u);
}

TEST(MulticastReassemblyTest, PartialMessagesAreBoundedPerSenderAndInAll)
{
    ManualClock clock;
    MulticastReassembly reassembly(clock);
    Collected got;
    const std::vector<uint8_t> first = Fragment(0, 2, 0, kPiece, Pattern(kPiece, 0));
    auto startOf = [&](uint32_t counter) {
        std::vector<uint8_t> d = first;
        d[0] = static_cast<uint8_t>(counter);
        d[1] = static_cast<uint8_t>(counter >> 8);
        return d;
    };
    // One sender keeps its newest eight.
    for (uint32_t counter = 1; counter <= 12; ++counter) {
        clock.Advance(1);
        EXPECT_TRUE(reassembly.Take(7, startOf(counter), got.Sink()));
    }
    EXPECT_EQ(reassembly.PartialCount(), MulticastReassembly::kMaxPartialPerSender);

    // Many senders together get no more than the buffer limit.
    size_t refused = 0;
    for (uint64_t sender = 100; sender < 200; ++sender)
        refused += reassembly.Take(sender, startOf(1), got.Sink()) ? 0 : 1;
    EXPECT_EQ(reassembly.BuffersMade(), MulticastReassembly::kMaxBuffers);
    EXPECT_EQ(reassembly.PartialCount(), MulticastReassembly::kMaxBuffers);
    EXPECT_EQ(refused, 100 - (MulticastReassembly::kMaxBuffers - MulticastReassembly::kMaxPartialPerSender));

    // Once they expire every buffer is back and new messages are taken again.
    clock.Advance(MulticastReassembly::kExpiryMs + 1);
    EXPECT_TRUE(reassembly.Take(300, startOf(1), got.Sink()));
    EXPECT_EQ(reassembly.PartialCount(), 1u);
    reassembly.Clear();
    EXPECT_EQ(reassembly.StackSize(), MulticastReassembly::kMaxBuffers);
}

TEST(MulticastGroupResourceTest, ListKeepsOrderRemovesTheFirstMatchAndCloseLogsEachRecord)
{
    TempDir dir;
    const std::string path = dir / "mcu.log";
    {
        ServerLogger logger("MCU", path);
        logger.m_threshold = ServerLogger::kDebug;
        ServerLogger::SetProcess(&logger);
        ManualClock clock;
        MulticastGroup group(clock);
        group.SetGroup(77, "239.1.2.3", 5000);
        EXPECT_EQ(group.AddResource(1, 501), 1);
        EXPECT_EQ(group.AddResource(2, 502), 1);
        EXPECT_EQ(group.AddResource(1, 501), 1);
        EXPECT_EQ(group.RemoveResource(1, 501), 1);
        EXPECT_TRUE(group.HasResource(1, 501));
        EXPECT_FALSE(group.HasResource(2, 501));
        EXPECT_EQ(group.OpenResMessage(),
                  (std::vector<uint8_t>{33, 2, 77, 0, 0, 0, 0, 0, 0, 0, 2, 0xF6, 1, 0, 0, 1, 0xF5, 1, 0, 0}));
        // The count is one byte: the 256th record is refused.
        for (uint32_t i = 2; i < 255; ++i)
            EXPECT_EQ(group.AddResource(2, 1000 + i), 1);
        EXPECT_EQ(group.AddResource(2, 99999), 0);
        EXPECT_FALSE(group.HasResource(2, 99999));
        EXPECT_EQ(group.OpenResMessage()[1], 255);
        EXPECT_EQ(group.Close(), 1);
        EXPECT_FALSE(group.HasResource(2, 502));
        ServerLogger::SetProcess(nullptr);
    }
    const std::string log = ReadAll(path);
    EXPECT_NE(log.find("关闭组播"), std::string::npos);
    EXPECT_NE(log.find("清楚组播资源 MediaType:2, SourceID:502."), std::string::npos);
    EXPECT_NE(log.find("清楚组播资源 MediaType:1, SourceID:501."), std::string::npos);
    EXPECT_NE(log.find("添加组播资源 MediaType:2,SourceID:502."), std::string::npos);
    EXPECT_NE(log.find("删除组播资源 MediaType:1,SourceID:501."), std::string::npos);
    size_t cleared = 0;
    for (size_t at = log.find("清楚组播资源"); at != std::string::npos; at = log.find("清楚组播资源", at + 1))
        ++cleared;
    EXPECT_EQ(cleared, 255u);
}

namespace {
constexpr const char* kInsideVariable = "QUILLON_MULTICAST_NETNS";
constexpr int kNoNamespace = 77;

enum class Where
{
    kInside,
    kRanInside,
    kNotPermitted,
};

// Runs the current test again in a network namespace of its own, with
// loopback up, multicast on and the multicast route through it.
Where RunInOwnNetwork()
{
    if (std::getenv(kInsideVariable))
        return Where::kInside;
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return Where::kNotPermitted;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string script = std::string("ip link set lo up && ip link set lo multicast on && "
                                           "ip route add 224.0.0.0/4 dev lo || exit ") +
                               std::to_string(kNoNamespace) + "; " + kInsideVariable +
                               "=1 exec \"$0\" \"$1\"";
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("unshare", "unshare", "-rn", "sh", "-c", script.c_str(), self, filter.c_str(),
               static_cast<char*>(nullptr));
        _exit(kNoNamespace);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return Where::kNotPermitted;
    // unshare itself answers 1 when user namespaces are not allowed here.
    if (WIFEXITED(status) && (WEXITSTATUS(status) == kNoNamespace || WEXITSTATUS(status) == 1)) {
        const bool permitted = system("unshare -rn true >/dev/null 2>&1") == 0;
        if (!permitted || WEXITSTATUS(status) == kNoNamespace)
            return Where::kNotPermitted;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed inside its namespace";
    return Where::kRanInside;
}

#define RUN_IN_OWN_NETWORK()                                                                                 \
    switch (RunInOwnNetwork()) {                                                                             \
    case Where::kInside:                                                                                     \
        break;                                                                                               \
    case Where::kRanInside:                                                                                  \
        return;                                                                                              \
    case Where::kNotPermitted:                                                                               \
        GTEST_SKIP() << "no network namespace of our own here (unshare -rn refused): multicast not tested";  \
    }

constexpr const char* kGroup = "239.192.0.5";
constexpr uint16_t kGroupPort = 47123;

// A plain socket joined to the group, as a client's multicast receiver would be.
class GroupListener
{
public:
    GroupListener()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kGroupPort);
        bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        ip_mreq join{};
        inet_pton(AF_INET, kGroup, &join.imr_multiaddr);
        m_joined = setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0;
    }
    ~GroupListener() { close(m_fd); }
    bool Joined() const { return m_joined; }
    // The next datagram within timeoutMs, or nothing.
    std::optional<std::vector<uint8_t>> Next(int timeoutMs)
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0)
            return std::nullopt;
        std::vector<uint8_t> bytes(9000);
        const ssize_t got = recv(m_fd, bytes.data(), bytes.size(), 0);
        if (got < 0)
            return std::nullopt;
        bytes.resize(static_cast<size_t>(got));
        return bytes;
    }
    void Send(const std::vector<uint8_t>& datagram)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kGroupPort);
        inet_pton(AF_INET, kGroup, &to.sin_addr);
        sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int m_fd = -1;
    bool m_joined = false;
};

// A group that keeps what it receives.
class RecordingGroup : public MulticastGroup
{
public:
    using MulticastGroup::MulticastGroup;
    std::vector<std::vector<uint8_t>> Messages()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_messages;
    }

protected:
    void OnMessage(std::span<const uint8_t> message) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.emplace_back(message.begin(), message.end());
    }

private:
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_messages;
};
} // namespace

TEST(MulticastGroupNetworkTest, AnnouncesItsStreamsOnceASecondByteForByte)
{
    RUN_IN_OWN_NETWORK();
    GroupListener listener;
    ASSERT_TRUE(listener.Joined());
    ManualClock clock;
    MulticastGroup group(clock);
    group.SetGroup(0x01020304, kGroup, kGroupPort);
    group.SetLoopback(true);
    group.AddResource(1, 10001);
    group.AddResource(2, 0xA0B0C0D0);
    ASSERT_EQ(group.Open(), 1);

    // Nothing before a second has passed on the group's clock.
    EXPECT_FALSE(listener.Next(1300));
    const std::vector<uint8_t> records = {33, 2,    4,    3, 2, 1, 0,    0,    0,    0,
                                          1,  0x11, 0x27, 0, 0, 2, 0xD0, 0xC0, 0xB0, 0xA0};
    for (uint32_t counter = 1; counter <= 2; ++counter) {
        clock.Advance(1001);
        const auto got = listener.Next(3000);
        ASSERT_TRUE(got);
        std::vector<uint8_t> expected = {static_cast<uint8_t>(counter), 0, 0, 0, 1, 0, 20, 0};
        expected.insert(expected.end(), records.begin(), records.end());
        EXPECT_EQ(*got, expected);
        EXPECT_FALSE(listener.Next(1300)) << "more than one announcement in a second";
    }
    group.Close();
}

TEST(MulticastGroupNetworkTest, LargestMessageIsCutAndPutBackTogether)
{
    RUN_IN_OWN_NETWORK();
    ManualClock clock;
    MulticastGroup sender(clock);
    RecordingGroup receiver(clock);
    sender.SetGroup(1, kGroup, kGroupPort);
    receiver.SetGroup(1, kGroup, kGroupPort);
    sender.SetLoopback(true);
    ASSERT_EQ(receiver.Open(), 1);
    ASSERT_EQ(sender.Open(), 1);
    GroupListener listener;

    const std::vector<uint8_t> message = Pattern(45 * kPiece, 5);
    EXPECT_EQ(sender.SendToGroup(message), 1);
    ASSERT_TRUE(WaitUntil([&] { return !receiver.Messages().empty(); }));
    EXPECT_EQ(receiver.Messages()[0], message);
    // The fragments as they travel: 45 of them, the header in front of each.
    for (uint8_t index = 0; index < 45; ++index) {
        const auto fragment = listener.Next(2000);
        ASSERT_TRUE(fragment);
        const auto header = MulticastFragmentHeader::Read(*fragment);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->counter, 1u);
        EXPECT_EQ(header->count, 45);
        EXPECT_EQ(header->index, index);
        EXPECT_EQ(header->length, kPiece);
        EXPECT_EQ(fragment->size(), MulticastFragmentHeader::kSize + kPiece);
    }
    // One byte more would need a 46th piece, which no receiver keeps.
    EXPECT_EQ(sender.SendToGroup(Pattern(45 * kPiece + 1, 0)), -1);
    EXPECT_FALSE(listener.Next(300));

    // Hostile fragments on the wire change nothing; a good message after them still arrives.
    listener.Send(Fragment(9, 46, 0, kPiece, Pattern(kPiece, 0)));
    listener.Send(Fragment(9, 2, 7, kPiece, Pattern(kPiece, 0)));
    listener.Send(Fragment(9, 2, 1, 1461, Pattern(1461, 0)));
    listener.Send(Fragment(9, 2, 1, 900, Pattern(100, 0)));
    const std::vector<uint8_t> small = Pattern(2000, 1);
    EXPECT_EQ(sender.SendToGroup(small), 1);
    ASSERT_TRUE(WaitUntil([&] { return receiver.Messages().size() == 2; }));
    EXPECT_EQ(receiver.Messages()[1], small);
    sender.Close();
    receiver.Close();
}

TEST(MulticastGroupNetworkTest, ReceiveThreadBesideResourceChangesAndClose)
{
    RUN_IN_OWN_NETWORK();
    ManualClock clock;
    RecordingGroup group(clock);
    group.SetGroup(3, kGroup, kGroupPort);
    group.SetLoopback(true);
    ASSERT_EQ(group.Open(), 1);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (uint32_t i = 0; !stop; ++i) {
            group.AddResource(2, i);
            group.HasResource(2, i / 2);
            if (i % 3 == 0)
                group.RemoveResource(2, i / 3);
        }
    });
    std::thread sender([&] {
        for (int i = 0; i < 50; ++i) {
            group.SendToGroup(Pattern(3000, static_cast<uint8_t>(i)));
            clock.Advance(400);
            // Paced, so that the receive buffer never overflows and every message arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    sender.join();
    EXPECT_TRUE(WaitUntil([&] { return group.Messages().size() >= 50; }));
    stop = true;
    changer.join();
    EXPECT_EQ(group.Close(), 1);
    EXPECT_FALSE(group.IsOpen());
    EXPECT_EQ(group.Reassembly().StackSize(), group.Reassembly().BuffersMade());
}

namespace {
// The conference as a participant sees it, with nothing but its multicast group.
class GroupOnlyConference : public ConferenceLink
{
public:
    explicit GroupOnlyConference(const Clock& clock) : group(clock) {}
    bool PostMessage(uint32_t, uint32_t, const uint8_t*, uint32_t) override { return false; }
    bool Active() override { return false; }
    LockedMap<uint32_t, CMeetingUser*>& Users() override { return users; }
    bool RelayToMcu(uint32_t, uint8_t*, uint32_t) override { return true; }
    MulticastGroup& Multicast() override { return group; }

    MulticastGroup group;
    LockedMap<uint32_t, CMeetingUser*> users;
};
} // namespace

TEST(MulticastGroupNetworkTest, ParticipantSendsACopyWithTheOriginCleared)
{
    RUN_IN_OWN_NETWORK();
    ManualClock clock;
    GroupOnlyConference conference(clock);
    conference.group.SetGroup(8, kGroup, kGroupPort);
    conference.group.SetLoopback(true);
    ASSERT_EQ(conference.group.Open(), 1);
    GroupListener listener;
    CMeetingUser user(clock, 10000);
    user.m_conference = &conference;

    std::vector<uint8_t> packet = Pattern(60, 4);
    packet[0] = 20;
    const std::vector<uint8_t> shared = packet;
    user.SendToMulticast(packet.data(), static_cast<uint32_t>(packet.size()));
    EXPECT_FALSE(listener.Next(300)) << "not a multicast receiver";

    user.m_bMulticast = true;
    user.SendToMulticast(packet.data(), static_cast<uint32_t>(packet.size()));
    EXPECT_EQ(packet, shared) << "the relay's packet stays as it was";
    const auto got = listener.Next(2000);
    ASSERT_TRUE(got);
    std::vector<uint8_t> expected = {1, 0, 0, 0, 1, 0, 60, 0};
    expected.insert(expected.end(), shared.begin(), shared.end());
    std::fill(expected.begin() + 8 + 10, expected.begin() + 8 + 14, 0);
    EXPECT_EQ(*got, expected);
    conference.group.Close();
}

// A link that cannot take the group's datagrams (lo throttled to 8 kbit/s):
// once the socket's send buffer is full a send waits briefly for room and
// then fails, instead of trying again at once for as long as it stays full.
TEST(MulticastGroupNetworkTest, SendIntoAFullSocketFailsInsteadOfSpinning)
{
    RUN_IN_OWN_NETWORK();
    if (system("tc qdisc add dev lo root tbf rate 8kbit burst 1600 limit 100000000 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no traffic control in this namespace: a full send buffer cannot be made";
    ManualClock clock;
    MulticastGroup group(clock);
    group.SetGroup(4, kGroup, kGroupPort);
    ASSERT_EQ(group.Open(), 1);
    const std::vector<uint8_t> message = Pattern(45 * kPiece, 2);
    int result = 1;
    int sent = 0;
    while (result == 1 && sent < 100) {
        result = group.SendToGroup(message);
        sent += result == 1 ? 1 : 0;
    }
    EXPECT_EQ(result, -1) << "every send went out although nothing leaves the host";
    EXPECT_GT(sent, 0) << "the first messages fit the send buffer";
    group.Close();
}
