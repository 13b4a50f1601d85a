#include "MulticastSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "WaitUntil.h"

namespace {

struct Heard
{
    std::mutex lock;
    std::vector<std::vector<uint8_t>> messages;
    static void Keep(void* self, uint8_t* data, unsigned length)
    {
        auto* heard = static_cast<Heard*>(self);
        std::lock_guard guard(heard->lock);
        heard->messages.emplace_back(data, data + length);
    }
    size_t Size()
    {
        std::lock_guard guard(lock);
        return messages.size();
    }
};

int IntOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, level, name, &value, &length);
    return value;
}
int ByteOption(int fd, int level, int name)
{
    unsigned char value = 0xFF;
    socklen_t length = sizeof value;
    getsockopt(fd, level, name, &value, &length);
    return value;
}

std::vector<uint8_t> OnePiece(uint32_t counter, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> d{uint8_t(counter),          0, 0, 0, 1, 0, uint8_t(bytes.size()),
                           uint8_t(bytes.size() >> 8)};
    d.insert(d.end(), bytes.begin(), bytes.end());
    return d;
}

TEST(MulticastSocket, SetsItsOptionsAndDropsADatagramTooBigForItsBufferWhole)
{
    Heard heard;
    MulticastSocket socket;
    ASSERT_TRUE(socket.Create(nullptr, 0, &Heard::Keep, &heard));
    ASSERT_TRUE(socket.SetLoopback(false));
    ASSERT_TRUE(socket.SetTtl(25));
    const int fd = socket.Descriptor();
    EXPECT_EQ(ByteOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP), 0);
    EXPECT_EQ(ByteOption(fd, IPPROTO_IP, IP_MULTICAST_TTL), 25);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_REUSEADDR), 1);
    // The kernel reports twice what was asked, for its own book-keeping.
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_RCVBUF), 2 * MulticastSocket::kReceiveBuffer);
    EXPECT_FALSE(socket.Join("10.0.0.1")) << "not a group";

    // Plain datagrams to its port reach it as the group's would.
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(socket.LocalPort());
    auto send = [&](const std::vector<uint8_t>& d) {
        ::sendto(sender, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    // Past 8196 bytes the read is cut; the head still claims a whole piece,
    // so only the real size tells it apart.
    std::vector<uint8_t> big = OnePiece(1, std::vector<uint8_t>(1460, 7));
    big.resize(9000, 7);
    send(big);
    send(OnePiece(2, {1, 2, 3}));
    ASSERT_TRUE(WaitUntil([&] { return heard.Size() == 1; }));
    EXPECT_EQ(heard.messages[0], (std::vector<uint8_t>{1, 2, 3}));
    ::close(sender);

    socket.Destroy();
    EXPECT_EQ(socket.Descriptor(), -1);
    EXPECT_EQ(socket.LocalPort(), 0);
}
} // namespace
