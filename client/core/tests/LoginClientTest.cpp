#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Fakes.h"
#include "FramedSocket.h"
#include "LanguageManager.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "LoginRecords.h"
#include "UserManager.h"

namespace {
using Bytes = std::vector<uint8_t>;

// A one-connection server on a loopback port the system picks: it reads the
// login request and answers with the given bytes (or, with none, waits until
// it is destroyed).
class LoopbackPeer
{
public:
    explicit LoopbackPeer(std::optional<Bytes> answer) : m_answer(std::move(answer))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackPeer()
    {
        Finish();
        ::close(m_listener);
    }
    uint16_t Port() const { return m_port; }
    // The request the peer read, once it has finished serving.
    std::optional<LoginRequest> Request()
    {
        Finish();
        return request;
    }

private:
    void Finish()
    {
        m_done = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
    }

    void Serve()
    {
        const int s = ::accept(m_listener, nullptr, nullptr);
        if (s < 0)
            return;
        FramedSocket framed(StreamBuild::Login);
        framed.Attach(s);
        framed.SetReceiveTimeout(5);
        Bytes buffer(1024);
        int error = 0;
        const int n = framed.Receive(buffer.data(), static_cast<int>(buffer.size()), error);
        if (n > 0)
            request = LoginRequest::Parse(std::span(buffer.data(), static_cast<size_t>(n)));
        if (m_answer) {
            framed.Send(m_answer->data(), static_cast<int>(m_answer->size()), error);
            // Hold the connection until the client has read the answer and closed.
            framed.Receive(buffer.data(), static_cast<int>(buffer.size()), error);
        } else {
            // Silent: hold the connection open without a word.
            while (!m_done)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::optional<LoginRequest> request;
    std::optional<Bytes> m_answer;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

struct Login : ::testing::Test
{
    CallLog calls;
    CUserManager users;
    CLanguageManager language;
    FakeAv av{calls};
    CLoginClient client{users, language, av};
    LoginParams params;
    std::string text;

    Login()
    {
        CopyTextField(params.serverAddress, "127.0.0.1");
        CopyTextField(params.userName, "ann");
        params.SetPassword("pw");
        params.confId = 9;
        client.SetTimeoutSeconds(1);
    }

    int Exchange(std::optional<Bytes> answer)
    {
        LoopbackPeer peer(std::move(answer));
        params.serverPort = peer.Port();
        const int s = client.Login(params, text);
        if (s >= 0)
            ::close(s);
        request = peer.Request();
        return s;
    }
    std::optional<LoginRequest> request;
};

LoginReply Reply()
{
    LoginReply reply;
    reply.userID = 7;
    reply.userType = 2;
    reply.audioPort = 7001;
    reply.fileSendingAllowed = 1;
    reply.groups[0] = {"0.0.0.0", 0};
    reply.mcuNo = 3;
    UserRecord self;
    self.userID = 7;
    self.userName = "Ann Server";
    UserRecord other;
    other.userID = 8;
    other.userName = "bob";
    other.hasVideo = 1;
    reply.users = {other, self};
    return reply;
}
} // namespace

TEST_F(Login, SuccessFillsLoginDataAndRegistry)
{
    const int s = Exchange(Reply().Encode());
    ASSERT_GE(s, 0) << text;
    ASSERT_TRUE(request);
    EXPECT_EQ(request->confID, 9u);
    EXPECT_EQ(request->userName, "ann");
    EXPECT_EQ(request->password, "pw");
    EXPECT_EQ(text, language.String(61455));
    EXPECT_EQ(params.userId, 7u);
    EXPECT_EQ(params.userType, 2);
    EXPECT_EQ(params.audioPort, 7001);
    EXPECT_EQ(params.fileSendingAllowed, 1u);
    EXPECT_EQ(params.mcuNo, 3u);
    EXPECT_STREQ(params.userName, "Ann Server") << "the name the server holds";
    EXPECT_EQ(users.GetCount(), 2);
    EXPECT_EQ(users.GetHasVideo(8), 1);
    EXPECT_EQ(calls, CallLog{"MultiCastSet 1 0.0.0.0 0 9 7"});
}

// The login data holds a password up to the longest a login carries, 31
// bytes, whole; a longer one, or one with a NUL byte, is refused whole, and
// the one held before it is not sent in its place.
TEST_F(Login, APasswordAtTheMaximumGoesOutWholeALongerOneIsNeverHeld)
{
    const struct
    {
        std::string password;
        bool fits;
    } cases[] = {
        {std::string(31, 'p'), true},
        {"会议室密码一二三四五x", true},
        {std::string(32, 'p'), false},
        {"会议室密码一二三四五六", false}, // 33 bytes: cut at a character boundary it would fit
        // Cut at its NUL byte it would be another password.
        {std::string("Pw88\0junk", 9), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        params.SetPassword("pw");
        EXPECT_EQ(params.SetPassword(c.password), c.fits);
        EXPECT_EQ(params.Password(), c.fits ? c.password : "");
        if (!c.fits)
            continue;
        ASSERT_GE(Exchange(Reply().Encode()), 0) << text;
        ASSERT_TRUE(request);
        EXPECT_EQ(request->password, c.password);
    }
}

TEST_F(Login, EveryHeadFieldReachesTheLoginData)
{
    LoginReply reply = Reply();
    reply.audioPort2 = 7002;
    reply.replyValue = 0x01020304;
    reply.groups[0] = {"239.1.1.1", 5000};
    reply.groups[1] = {"239.2.2.2", 5002};
    reply.groups[2] = {"239.3.3.3", 5004};
    ASSERT_GE(Exchange(reply.Encode()), 0) << text;
    EXPECT_EQ(params.audioPort2, 7002);
    EXPECT_EQ(params.replyValue, 0x01020304u);
    EXPECT_STREQ(params.groups[1].address, "239.2.2.2");
    EXPECT_EQ(params.groups[1].port, 5002);
    EXPECT_STREQ(params.groups[2].address, "239.3.3.3");
    EXPECT_EQ(params.groups[2].port, 5004);
    EXPECT_EQ(calls, CallLog{"MultiCastSet 1 239.1.1.1 5000 9 7"});
}

TEST_F(Login, ReplyLengthsAndRefusals)
{
    LoginReply empty = Reply();
    empty.users.clear();
    EXPECT_GE(Exchange(empty.Encode()), 0) << "a head alone logs in with nobody else";
    EXPECT_EQ(users.GetCount(), 0);

    Bytes ragged = Reply().Encode();
    ragged.push_back(0);
    EXPECT_EQ(Exchange(ragged), -1);
    EXPECT_EQ(text, language.String(61453));
    EXPECT_FALSE(client.LastRefused()) << "an unreadable reply is no refusal";

    EXPECT_EQ(Exchange(Bytes(40, 0)), -1) << "a result 0 without the head";
    EXPECT_EQ(text, language.String(61453));
    EXPECT_EQ(Exchange(Bytes{0}), -1) << "too short for a result code";
    EXPECT_EQ(text, language.String(61453));

    for (uint16_t code : {263, 272, 276, 277, 292, 4096, 4097}) {
        LoginRefusal refusal;
        refusal.result = code;
        refusal.banMinutes = 5;
        EXPECT_EQ(Exchange(refusal.Encode()), -1);
        EXPECT_TRUE(client.LastRefused()) << code;
        EXPECT_EQ(client.LastRefusal(), code);
        EXPECT_EQ(text, language.String(code == 263    ? 61464
                                        : code == 272  ? 61467
                                        : code == 276  ? 61471
                                        : code == 277  ? 61472
                                        : code == 4096 ? 61473
                                        : code == 4097 ? 61474
                                                       : 61475))
            << code;
    }
}

TEST_F(Login, SilentOrAbsentServerFails)
{
    EXPECT_EQ(Exchange(std::nullopt), -1);
    EXPECT_EQ(text, language.String(61449));
    EXPECT_FALSE(client.LastRefused()) << "no answer is no refusal";
    EXPECT_FALSE(text.empty());

    // A port nobody listens on: take one and close it again.
    const uint16_t port = LoopbackPeer(Bytes{}).Port();
    params.serverPort = port;
    EXPECT_EQ(client.Login(params, text), -1);
    EXPECT_EQ(text, language.String(61448));
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(client.LastRefused());
}
