#include "RtpSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kLoopback = INADDR_LOOPBACK;

Bytes Message(size_t n, uint8_t seed)
{
    Bytes m(n);
    for (size_t i = 0; i < n; ++i)
        m[i] = static_cast<uint8_t>(seed + i * 31 + i / 253);
    return m;
}

// A plain UDP socket on loopback that sees the session's datagrams as they are.
class PlainSocket
{
public:
    PlainSocket()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int size = 1 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
    }
    ~PlainSocket() { ::close(m_fd); }
    uint16_t Port() const { return m_port; }

    void SendTo(uint16_t port, const Bytes& d) const
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        sa.sin_port = htons(port);
        ASSERT_EQ(::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa),
                  static_cast<ssize_t>(d.size()));
    }
    // Every datagram that arrives within the wait after the last one.
    std::vector<Bytes> ReceiveAll(int waitMs = 200) const
    {
        std::vector<Bytes> out;
        pollfd p{m_fd, POLLIN, 0};
        while (::poll(&p, 1, waitMs) == 1) {
            Bytes d(70000);
            const ssize_t n = ::recv(m_fd, d.data(), d.size(), 0);
            if (n < 0)
                break;
            d.resize(static_cast<size_t>(n));
            out.push_back(std::move(d));
        }
        return out;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Receives until `count` messages came or two seconds passed; loopback delivery is immediate
// but not synchronous with sendto's return. `progress`, when given, follows the count taken.
std::vector<RtpMessage> Collect(RtpSession& s, size_t count, std::vector<Bytes>* copies = nullptr,
                                std::atomic<size_t>* progress = nullptr)
{
    std::vector<RtpMessage> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        s.Receive();
        RtpMessage m;
        const size_t before = out.size();
        while (s.GetMessage(m)) {
            if (copies)
                copies->emplace_back(m.data.begin(), m.data.end());
            out.push_back(m);
        }
        if (progress)
            progress->store(out.size());
        if (out.size() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return out;
}

void WaitQueued(int ms = 50)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

TEST(RtpSessionTest, ResultsFollowTheOpenState)
{
    RtpSession s;
    const Bytes m = Message(10, 1);
    EXPECT_EQ(s.Close(), kRtpNotOpen);
    EXPECT_EQ(s.SendToAll(m), kRtpNotOpen);
    EXPECT_EQ(s.SendTo(m, kLoopback, 9), kRtpNotOpen);
    EXPECT_EQ(s.Receive(), kRtpNotOpen);
    EXPECT_EQ(s.GetPort(), 0);
    ASSERT_EQ(s.Open(20000, kLoopback), kRtpOk);
    EXPECT_GE(s.GetPort(), 20000);
    EXPECT_EQ(s.Open(20000, kLoopback), kRtpAlreadyOpen);
    EXPECT_EQ(s.Close(), kRtpOk);
    EXPECT_FALSE(s.IsOpen());
}

TEST(RtpSessionTest, OpenSkipsPortsInUse)
{
    RtpSession first, second;
    ASSERT_EQ(first.Open(21000, kLoopback), kRtpOk);
    ASSERT_EQ(second.Open(first.GetPort(), kLoopback), kRtpOk);
    EXPECT_GT(second.GetPort(), first.GetPort());
    const uint16_t port = first.GetPort();
    first.Close();
    RtpSession third;
    ASSERT_EQ(third.Open(port, kLoopback), kRtpOk); // a closed session frees its port
    EXPECT_EQ(third.GetPort(), port);

    // A session bound to one port alone tells a taken port from a free one.
    RtpSession exact;
    EXPECT_EQ(exact.OpenPort(port, kLoopback), kRtpPortTaken);
    EXPECT_FALSE(exact.IsOpen());
    third.Close();
    ASSERT_EQ(exact.OpenPort(port, kLoopback), kRtpOk);
    EXPECT_EQ(exact.GetPort(), port);
    EXPECT_EQ(exact.OpenPort(port, kLoopback), kRtpAlreadyOpen);
}

// What goes on the wire for the lengths at the fragment boundaries, one
// destination added twice, and sequence and timestamp per message.
TEST(RtpSessionTest, SendsEachFragmentOnceToEachDestination)
{
    PlainSocket sink;
    RtpSession s;
    ASSERT_EQ(s.Open(22000, kLoopback), kRtpOk);
    s.AddDestination(kLoopback, sink.Port());
    s.AddDestination(kLoopback, sink.Port());

    struct Case
    {
        size_t length;
        size_t datagrams;
        size_t lastSize;
    };
    const std::vector<Case> cases = {{1400, 1, 1412},   {1401, 2, 25}, {2800, 2, 1424},
                                     {61440, 44, 1264}, {61441, 0, 0}, {0, 0, 0}};
    std::vector<uint16_t> sequences;
    std::vector<uint32_t> timestamps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes m = Message(c.length, 3);
        EXPECT_EQ(s.SendToAll(m), kRtpOk);
        auto got = sink.ReceiveAll(c.datagrams ? 200 : 50);
        ASSERT_EQ(got.size(), c.datagrams);
        if (got.empty())
            continue;
        EXPECT_EQ(got.back().size(), c.lastSize);
        Bytes rebuilt;
        for (const Bytes& d : got) {
            auto view = ParseRtpDatagram(d);
            ASSERT_TRUE(view);
            EXPECT_EQ(view->header.sequence, ParseRtpDatagram(got[0])->header.sequence);
            rebuilt.insert(rebuilt.end(), view->payload.begin(), view->payload.end());
        }
        EXPECT_EQ(rebuilt, m);
        sequences.push_back(ParseRtpDatagram(got[0])->header.sequence);
        timestamps.push_back(ParseRtpDatagram(got[0])->header.timestamp);
    }
    for (size_t i = 1; i < sequences.size(); ++i) {
        EXPECT_EQ(static_cast<uint16_t>(sequences[i] - sequences[i - 1]), 1);
        EXPECT_EQ(timestamps[i] - timestamps[i - 1], 33u);
    }

    // The destinations survive a close; a cleared table sends nothing.
    s.Close();
    ASSERT_EQ(s.Open(22000, kLoopback), kRtpOk);
    s.SendToAll(Message(5, 1));
    EXPECT_EQ(sink.ReceiveAll().size(), 1u);
    s.ClearDestinations();
    s.SendToAll(Message(5, 1));
    EXPECT_TRUE(sink.ReceiveAll(50).empty());
}

TEST(RtpSessionTest, SessionToSessionCarriesMessagesWithTheirSource)
{
    RtpSession sender, receiver;
    ASSERT_EQ(sender.Open(23000, kLoopback), kRtpOk);
    ASSERT_EQ(receiver.Open(23100, kLoopback), kRtpOk);
    std::vector<Bytes> sent;
    for (size_t n : {1u, 1400u, 1401u, 2800u, 30000u, 61440u}) {
        sent.push_back(Message(n, static_cast<uint8_t>(n)));
        sender.SendTo(sent.back(), kLoopback, receiver.GetPort());
    }
    std::vector<Bytes> got;
    auto messages = Collect(receiver, sent.size(), &got);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_EQ(got, sent);
    EXPECT_EQ(messages[0].address, kLoopback);
    EXPECT_EQ(messages[0].port, sender.GetPort());
}

// The socket keeps two whole key-frame bursts that arrive before anybody reads,
// though one Receive takes at most 31 datagrams.
TEST(RtpSessionTest, KeyFrameBurstsWaitWholeInTheSocket)
{
    RtpSession sender, receiver;
    ASSERT_EQ(sender.Open(24000, kLoopback), kRtpOk);
    ASSERT_EQ(receiver.Open(24100, kLoopback), kRtpOk);
    const Bytes a = Message(61440, 1), b = Message(61440, 2);
    sender.SendTo(a, kLoopback, receiver.GetPort());
    sender.SendTo(b, kLoopback, receiver.GetPort());
    WaitQueued();
    std::vector<Bytes> got;
    Collect(receiver, 2, &got);
    EXPECT_EQ(got, (std::vector<Bytes>{a, b}));
}

// More messages than the reassembly holds wait in the ring and the socket for
// later calls; none is lost and they come out in order.
TEST(RtpSessionTest, ABacklogComesOutWholeOverSeveralReceives)
{
    RtpSession sender, receiver;
    ASSERT_EQ(sender.Open(25000, kLoopback), kRtpOk);
    ASSERT_EQ(receiver.Open(25100, kLoopback), kRtpOk);
    std::vector<Bytes> sent;
    for (int i = 0; i < 70; ++i) {
        sent.push_back(Message(100, static_cast<uint8_t>(i)));
        sender.SendTo(sent.back(), kLoopback, receiver.GetPort());
    }
    WaitQueued();
    RtpMessage m;
    receiver.Receive();
    std::vector<Bytes> got;
    while (receiver.GetMessage(m))
        got.emplace_back(m.data.begin(), m.data.end());
    EXPECT_EQ(got.size(), RtpReassembler::kEntries);
    Collect(receiver, sent.size() - got.size(), &got);
    EXPECT_EQ(got, sent);
}

// Empty, oversized and foreign datagrams in front of a message are consumed
// and skipped; they neither end the drain nor reach the reassembly.
TEST(RtpSessionTest, JunkDatagramsDoNotStallTheDrain)
{
    RtpSession receiver;
    ASSERT_EQ(receiver.Open(26000, kLoopback), kRtpOk);
    PlainSocket peer;
    peer.SendTo(receiver.GetPort(), {});
    peer.SendTo(receiver.GetPort(), Bytes(2000, 0x80));
    peer.SendTo(receiver.GetPort(), {0x40, 110, 0, 0});
    peer.SendTo(receiver.GetPort(), {});
    const Bytes m = Message(700, 9);
    Bytes d(kRtpMaxDatagram);
    d.resize(WriteRtpFragment(d, m, 0, 1, 1));
    peer.SendTo(receiver.GetPort(), d);
    WaitQueued();
    ASSERT_EQ(receiver.Receive(), kRtpOk); // one call gets past all of them
    RtpMessage got;
    ASSERT_TRUE(receiver.GetMessage(got));
    EXPECT_EQ(Bytes(got.data.begin(), got.data.end()), m);
    EXPECT_EQ(got.port, peer.Port());
}

// One thread sends while another receives and hands out, as the server's
// channel and the manager's receivers use a session.
TEST(RtpSessionTest, SendAndReceiveOnTwoThreads)
{
    for (bool lockHandOut : {true, false}) {
        RtpSessionConfig config;
        config.lockHandOut = lockHandOut;
        config.eviction = lockHandOut ? RtpEvictionKey::Timestamp : RtpEvictionKey::Sequence;
        RtpSession sender, receiver(config);
        ASSERT_EQ(sender.Open(27000, kLoopback), kRtpOk);
        ASSERT_EQ(receiver.Open(27100, kLoopback), kRtpOk);
        sender.AddDestination(kLoopback, receiver.GetPort());
        constexpr int kMessages = 300;
        std::vector<Bytes> got;
        std::atomic<size_t> taken{0};
        std::thread reader([&] { Collect(receiver, kMessages, &got, &taken); });
        // At most 32 messages in flight: a loaded machine may leave the reader
        // unscheduled for a while, and the socket's buffer would then drop what
        // the test means to see arrive.
        constexpr size_t kInFlight = 32;
        for (int i = 0; i < kMessages; ++i) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (i >= static_cast<int>(taken.load() + kInFlight) && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            Bytes m = Message(3000, static_cast<uint8_t>(i));
            m[0] = static_cast<uint8_t>(i);
            m[1] = static_cast<uint8_t>(i >> 8);
            sender.SendToAll(m);
        }
        reader.join();
        ASSERT_EQ(got.size(), static_cast<size_t>(kMessages));
        for (int i = 0; i < kMessages; ++i)
            EXPECT_EQ(got[i][0] | (got[i][1] << 8), i);
    }
}

namespace {
// A pcap file of raw IPv4/UDP packets, as a capture on loopback would show them.
void WritePcap(const std::filesystem::path& file, const std::vector<Bytes>& payloads, uint16_t srcPort,
               uint16_t dstPort)
{
    std::ofstream out(file, std::ios::binary);
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    u32(0xA1B2C3D4); // host-order magic: the reader learns the byte order from it
    u16(2);
    u16(4);
    u32(0);
    u32(0);
    u32(65535);
    u32(101); // LINKTYPE_RAW
    uint32_t second = 1'700'000'000;
    for (const Bytes& p : payloads) {
        Bytes packet(28 + p.size());
        const size_t ipLength = packet.size();
        packet[0] = 0x45;
        packet[2] = static_cast<uint8_t>(ipLength >> 8);
        packet[3] = static_cast<uint8_t>(ipLength);
        packet[8] = 64;
        packet[9] = 17;
        for (size_t at : {12u, 16u}) {
            packet[at] = 127;
            packet[at + 3] = 1;
        }
        uint32_t sum = 0;
        for (size_t i = 0; i < 20; i += 2)
            sum += (packet[i] << 8) | packet[i + 1];
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        packet[10] = static_cast<uint8_t>(~sum >> 8);
        packet[11] = static_cast<uint8_t>(~sum);
        const size_t udpLength = 8 + p.size();
        packet[20] = static_cast<uint8_t>(srcPort >> 8);
        packet[21] = static_cast<uint8_t>(srcPort);
        packet[22] = static_cast<uint8_t>(dstPort >> 8);
        packet[23] = static_cast<uint8_t>(dstPort);
        packet[24] = static_cast<uint8_t>(udpLength >> 8);
        packet[25] = static_cast<uint8_t>(udpLength);
        std::copy(p.begin(), p.end(), packet.begin() + 28);
        u32(second++);
        u32(0);
        u32(static_cast<uint32_t>(packet.size()));
        u32(static_cast<uint32_t>(packet.size()));
        out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    }
}

std::string RunCommand(const std::string& command)
{
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = ::fread(buffer, 1, sizeof buffer, p)) > 0)
            text.append(buffer, n);
        ::pclose(p);
    }
    return text;
}
} // namespace

// An independent dissector reads what the session sends as RTP.
TEST(RtpSessionTest, DatagramsDecodeAsRtpInTshark)
{
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed; install it with the test dependencies";
    PlainSocket sink;
    RtpSession s;
    ASSERT_EQ(s.Open(28000, kLoopback), kRtpOk);
    s.AddDestination(kLoopback, sink.Port());
    s.SendToAll(Message(100, 1));
    s.SendToAll(Message(1401, 2));
    s.SendToAll(Message(61440, 3));
    auto datagrams = sink.ReceiveAll();
    ASSERT_EQ(datagrams.size(), 1u + 2 + 44);

    char pattern[] = "/tmp/rtp_tshark_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    WritePcap(dir / "rtp.pcap", datagrams, s.GetPort(), sink.Port());
    const std::string output = RunCommand(
        "tshark -n -r " + (dir / "rtp.pcap").string() + " -d udp.port==" + std::to_string(sink.Port()) +
        ",rtp -T fields -E separator=, -e rtp.version -e rtp.p_type -e rtp.seq -e rtp.timestamp"
        " -e rtp.ext.profile -e rtp.ext.len 2>/dev/null");
    std::filesystem::remove_all(dir);

    std::istringstream lines(output);
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::stringstream ls(line);
        std::string f;
        while (std::getline(ls, f, ','))
            fields.push_back(f);
        while (fields.size() < 6)
            fields.emplace_back();
        rows.push_back(fields);
    }
    ASSERT_EQ(rows.size(), datagrams.size()) << output;
    const auto first = ParseRtpDatagram(datagrams[0])->header;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t message = i == 0 ? 0 : i < 3 ? 1 : 2;
        const uint16_t seq = static_cast<uint16_t>(first.sequence + message);
        EXPECT_EQ(rows[i][0], "2");
        EXPECT_EQ(rows[i][1], "110");
        EXPECT_EQ(rows[i][2], std::to_string(seq));
        EXPECT_EQ(rows[i][3], std::to_string(first.timestamp + 33u * message));
        if (message == 0) {
            EXPECT_EQ(rows[i][4], "");
        } else {
            EXPECT_EQ(std::strtoul(rows[i][4].c_str(), nullptr, 0), seq) << rows[i][4];
            EXPECT_EQ(rows[i][5], "2");
        }
    }
}
