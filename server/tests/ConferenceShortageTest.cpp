// Conference commands that find no memory, over loopback: a program of its
// own, since it puts its own global operator new in place of the library's.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "Clock.h"
#include "ConferenceServer.h"
#include "TestClient.h"

// The pool of blocks asks for its memory without exceptions; it is not failed here.
#define REPLACED_NEW_NOTHROW_GRANTED
#include "ReplacedNew.h"

namespace {
// While above 0, counts down the allocations of the work pool's threads,
// where the conferences' commands run; the one that reaches 0 fails.
std::atomic<int> g_failIn{0};
std::atomic<bool> g_failed{false};

bool OnWorkPool()
{
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::strcmp(name, "WorkPool") == 0;
}
} // namespace

bool AllocationRefused(std::size_t) noexcept
{
    if (g_failIn.load(std::memory_order_relaxed) > 0 && OnWorkPool() && g_failIn.fetch_sub(1) == 1) {
        g_failed = true;
        return true;
    }
    return false;
}

namespace {
constexpr uint32_t kConf = 900;

enum : uint16_t
{
    kLoginInfo = 2050,
    kQuitInfo = 2052,
    kSpeakStatus = 2057,
    kRequestSpeak = 2063,
    kChat = 2088,
    kChatMsg = 6245,
};

struct Member
{
    std::unique_ptr<TestClient> client;
    uint32_t id = 0;

    // What became of a command's notice to this member: it came, this
    // member's connection ended, or `sender` was told to have left first.
    enum Outcome
    {
        kTold,
        kClosed,
        kSenderLeft,
        kNeither,
    };
    Outcome Await(uint16_t notice, uint32_t sender)
    {
        for (;;) {
            const auto packet = client->Recv(3000);
            if (!packet)
                return client->WaitClosed(0) ? kClosed : kNeither;
            if (Get16(*packet, 0) == notice)
                return kTold;
            if (Get16(*packet, 0) == kQuitInfo && Get32(*packet, 16) == sender)
                return kSenderLeft;
        }
    }
};

class ConferenceShortageTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    // Logs in and reads up to its own login notice.
    Member Join(uint32_t conf, const std::string& name)
    {
        Member m;
        m.client = std::make_unique<TestClient>(m_server.Manager().BoundTcpPort());
        m.client->SendBody(LoginBody(conf, name, "secret"));
        const auto reply = m.client->Recv(5000);
        EXPECT_TRUE(reply && reply->size() >= 86u && Get16(*reply, 0) == 0) << name;
        if (!reply || reply->size() < 86)
            return m;
        m.id = Get32(*reply, 10);
        for (;;) {
            const auto notice = m.client->Recv(5000);
            if (!notice || (Get16(*notice, 0) == kLoginInfo && Get32(*notice, 16) == m.id))
                break;
        }
        return m;
    }

    ManualClock m_clock;
    ConferenceServer m_server{"secret", m_clock};
};
} // namespace

// Each allocation of the command's run fails in turn, until one run needs no
// more. The client of a command given up would go on believing what velkron
// never did, so its connection ends and it logs in again to learn the state
// whole: every member either had the notice or was ended, or the sender was.
TEST_F(ConferenceShortageTest, ACommandGivenUpEndsItsSender)
{
    struct Case
    {
        const char* what;
        uint16_t command;
        std::vector<uint8_t> payload;
        uint16_t notice;
        bool senderTold;
    };
    const std::string text = "hello";
    std::vector<uint8_t> chat = U32s({0, 0, 0x00FF8000, static_cast<uint32_t>(text.size())});
    chat.insert(chat.end(), text.begin(), text.end());
    const Case cases[] = {
        {"floor take", kRequestSpeak, {}, kSpeakStatus, true},
        {"chat to all", kChat, chat, kChatMsg, false},
    };
    uint32_t conf = kConf;
    for (const Case& c : cases) {
        bool failed = true;
        for (int k = 1; failed; ++k) {
            SCOPED_TRACE(std::string(c.what) + ", allocation " + std::to_string(k));
            ASSERT_LT(k, 200) << "the command never completed";
            ++conf;
            Member sender = Join(conf, "sender");
            Member other = Join(conf, "other");
            ASSERT_NE(sender.id, 0u);
            ASSERT_NE(other.id, 0u);
            const auto arrival = sender.client->Recv(5000);
            ASSERT_TRUE(arrival) << "the other's arrival";
            ASSERT_EQ(Get16(*arrival, 0), kLoginInfo) << "the other's arrival";

            g_failed = false;
            g_failIn = k;
            sender.client->SendBody(Command(c.command, sender.id, c.payload));
            const Member::Outcome toOther = other.Await(c.notice, sender.id);
            const Member::Outcome toSender =
                c.senderTold ? sender.Await(c.notice, sender.id) : Member::kNeither;
            g_failIn = 0;
            failed = g_failed;

            // Told where it was to be, the sender may stay; otherwise its end is awaited.
            const bool agreed = toOther != Member::kNeither && toOther != Member::kSenderLeft &&
                                (!c.senderTold || toSender == Member::kTold);
            const bool senderEnded = toSender == Member::kClosed || toOther == Member::kSenderLeft ||
                                     sender.client->WaitClosed(failed && !agreed ? 3000 : 0);
            if (!failed) {
                EXPECT_EQ(toOther, Member::kTold);
                EXPECT_FALSE(senderEnded);
            } else if (!senderEnded) {
                EXPECT_NE(toOther, Member::kNeither) << "given up, and its sender still in";
                if (c.senderTold)
                    EXPECT_EQ(toSender, Member::kTold) << "given up, and its sender still in";
            }
            sender.client.reset();
            other.client.reset();
            ASSERT_TRUE(WaitUntil([&] { return m_server.Manager().FindConference(conf) == nullptr; }));
        }
    }
}
