// What a broadcast costs in memory: a program of its own, since it puts its
// own global operator new in place of the library's to count the allocations
// a broadcast makes on the thread that sends it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CommandHeader.h"
#include "Commands.h"
#include "Conference.h"
#include "ConferenceServer.h"
#include "TestClient.h"

#define REPLACED_NEW_NOTHROW_ASKS
#include "ReplacedNew.h"

namespace {
thread_local bool t_counting = false;
thread_local int t_allocations = 0;
} // namespace

bool AllocationRefused(std::size_t) noexcept
{
    if (t_counting)
        ++t_allocations;
    return false;
}

namespace {
constexpr uint32_t kConf = 777;

struct Member
{
    std::unique_ptr<TestClient> client;
    uint32_t id = 0;
};

std::vector<uint8_t> ChatMsgPacket(uint32_t sender, const std::string& text)
{
    ChatMsg chat;
    chat.senderUserID = sender;
    chat.textColor = 0x00FF8000;
    chat.text = text;
    return EncodeCommand(CommandHeader{}, chat);
}

// The next chat `text` that `m` receives, the other packets before it read
// and dropped; empty when none comes.
std::vector<uint8_t> NextChat(Member& m, const std::string& text)
{
    for (;;) {
        const auto packet = m.client->Recv();
        if (!packet)
            return {};
        const auto chat = ParseCommand<ChatMsg>(*packet);
        if (chat && chat->text == text)
            return *packet;
    }
}
} // namespace

// However many it goes to, a broadcast makes one copy of its frame: each
// recipient's queue holds the shared bytes and its own header, and each
// recipient gets the bytes as sent, numbered in its own sequence.
TEST(BroadcastCopyTest, ABroadcastCostsOneCopyWhateverItsRecipients)
{
    for (const size_t recipients : {1u, 2u, 30u}) {
        SCOPED_TRACE(recipients);
        ConferenceServer server("secret");
        ASSERT_TRUE(server.Start());
        const uint16_t port = server.Manager().BoundTcpPort();
        std::vector<Member> members(recipients);
        for (size_t i = 0; i < recipients; ++i) {
            members[i].client = std::make_unique<TestClient>(port);
            members[i].client->SendBody(LoginBody(kConf, "m" + std::to_string(i), "secret"));
            const auto reply = members[i].client->Recv();
            ASSERT_TRUE(reply && reply->size() >= 86 && Get16(*reply, 0) == 0);
            members[i].id = Get32(*reply, 10);
        }
        auto* conference = dynamic_cast<CConference*>(server.Manager().FindConference(kConf));
        ASSERT_NE(conference, nullptr);

        // The first rounds let each queue take the room it keeps for its
        // frames; the last one's number precedes the counted one's.
        std::vector<uint32_t> lastSequence(recipients);
        for (int round = 0; round < 3; ++round) {
            const std::string text = "warm" + std::to_string(round);
            std::vector<uint8_t> warm = ChatMsgPacket(members[0].id, text);
            conference->Broadcast(warm, 0);
            for (size_t i = 0; i < recipients; ++i) {
                const std::vector<uint8_t> got = NextChat(members[i], text);
                ASSERT_FALSE(got.empty());
                lastSequence[i] = Get32(got, 4);
            }
        }

        const std::vector<uint8_t> sent = ChatMsgPacket(members[0].id, "counted");
        std::vector<uint8_t> packet = sent;
        t_allocations = 0;
        t_counting = true;
        conference->Broadcast(packet, 0);
        t_counting = false;
        EXPECT_EQ(t_allocations, 1);

        for (size_t i = 0; i < recipients; ++i) {
            std::vector<uint8_t> got = NextChat(members[i], "counted");
            ASSERT_EQ(got.size(), sent.size());
            EXPECT_EQ(Get32(got, 4), lastSequence[i] + 1) << "each recipient's numbers stay consecutive";
            Put32(got, 4, 0);
            EXPECT_EQ(got, sent) << "the rest goes out as sent";
        }
    }
}
