// The floor of one conference on participants made in the test: what each
// floor command changes and which notices it asks the conference to send.
#include <gtest/gtest.h>

#include "Clock.h"
#include "FloorControl.h"
#include "MeetingUser.h"

namespace {
// (user id, floor state) of each notice, in order.
using Changes = std::vector<std::pair<uint32_t, uint32_t>>;
Changes Of(const FloorControl::Notices& notices)
{
    Changes changes;
    for (const UserSpeakStatus& n : notices)
        changes.emplace_back(n.userID, n.speakStatus);
    return changes;
}

class FloorControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_link.m_type = CDeviceItem::kLink;
        LockedMap<uint32_t, CMeetingUser*>::WriteGuard map(m_users);
        (*map)[1] = &m_alice;
        (*map)[2] = &m_bob;
        (*map)[5] = &m_link;
    }

    CMeetingUser m_alice{Clock::System(), 10000};
    CMeetingUser m_bob{Clock::System(), 10000};
    CMeetingUser m_link{Clock::System(), 10000};
    LockedMap<uint32_t, CMeetingUser*> m_users;
    FloorControl m_floor{m_users};
};
} // namespace

TEST_F(FloorControlTest, RequestGrantWithdrawAndStop)
{
    EXPECT_EQ(Of(m_floor.HandleRequestSpeak(1, {})), (Changes{{1, 2}}));
    EXPECT_TRUE(Of(m_floor.HandleRequestSpeak(1, {})).empty()) << "already speaking";
    EXPECT_TRUE(m_floor.HoldsFloor(1));
    EXPECT_EQ(m_alice.bSpeekStatus, 2);

    SetUserSpeak give;
    give.targetUserID = 2;
    give.give = 1;
    EXPECT_EQ(Of(m_floor.HandleSetSpeaker(1, give)), (Changes{{2, 2}}));
    EXPECT_TRUE(Of(m_floor.HandleSetSpeaker(1, give)).empty());
    give.give = 0;
    EXPECT_EQ(Of(m_floor.HandleSetSpeaker(1, give)), (Changes{{2, 0}}));
    EXPECT_FALSE(m_floor.HoldsFloor(2));
    give.targetUserID = 99;
    give.give = 1;
    EXPECT_TRUE(Of(m_floor.HandleSetSpeaker(1, give)).empty()) << "nobody of that id";

    EXPECT_EQ(Of(m_floor.HandleStopSpeak(1, {})), (Changes{{1, 0}}));
    EXPECT_TRUE(Of(m_floor.HandleStopSpeak(1, {})).empty());
    EXPECT_EQ(m_alice.bSpeekStatus, 0);
}

TEST_F(FloorControlTest, StopAllKeepsParticipantsAndLeavingOrResetEmptiesTheFloor)
{
    m_floor.HandleRequestSpeak(1, {});
    m_floor.HandleRequestSpeak(5, {});
    m_floor.HandleStopAllSpeak(2, {});
    EXPECT_TRUE(m_floor.HoldsFloor(1));
    EXPECT_EQ(m_alice.bSpeekStatus, 2);
    EXPECT_FALSE(m_floor.HoldsFloor(5));
    EXPECT_EQ(m_link.bSpeekStatus, 0);

    EXPECT_EQ(m_floor.Leave(1), 0u) << "nobody waits on the free floor";
    EXPECT_FALSE(m_floor.HoldsFloor(1));

    m_floor.HandleRequestSpeak(2, {});
    m_floor.Reset(0);
    EXPECT_FALSE(m_floor.HoldsFloor(2));
}
