// The participant reference holds exactly one read share while it lives,
// wherever it is moved, and gives it back once.
#include <gtest/gtest.h>

#include "Clock.h"
#include "MeetingUser.h"
#include "ParticipantRef.h"

TEST(ParticipantRefTest, HoldsOneShareUntilItGoesWhereverItIsMoved)
{
    CMeetingUser user(Clock::System(), 10000);
    LockedMap<uint32_t, CMeetingUser*> users;
    {
        LockedMap<uint32_t, CMeetingUser*>::WriteGuard map(users);
        (*map)[7] = &user;
    }
    // A share of someone else's: a release too many would take it away.
    user.m_lock.WaitToRead();
    EXPECT_FALSE(FindParticipant(users, 8));
    {
        ParticipantRef found = FindParticipant(users, 7);
        ASSERT_TRUE(found);
        EXPECT_EQ(&*found, &user);
        EXPECT_EQ(user.m_lock.Readers(), 2u);
        ParticipantRef moved = std::move(found);
        EXPECT_FALSE(found);
        EXPECT_EQ(user.m_lock.Readers(), 2u);

        ParticipantRef second(user);
        EXPECT_EQ(user.m_lock.Readers(), 3u);
        moved = std::move(second); // the share it held goes back
        EXPECT_EQ(user.m_lock.Readers(), 2u);
        moved.Release();
        EXPECT_EQ(user.m_lock.Readers(), 1u);
    }
    EXPECT_EQ(user.m_lock.Readers(), 1u);
    user.m_lock.DoneReading();
}
