// The command queue's shares and the episodes of drops its log lines tell of.
#include <gtest/gtest.h>

#include "CommandQueueShares.h"

namespace {

constexpr size_t kCommand = 1024;
constexpr size_t kShareCommands = CommandQueueShares::kMaxBytesPerSender / kCommand;

// Takes commands of `sender` until one is dropped; the number taken.
size_t FillShare(CommandQueueShares& shares, uint32_t sender)
{
    size_t taken = 0;
    while (shares.Take(sender, kCommand).accepted)
        ++taken;
    return taken;
}

// A flood that the queue's worker keeps pace with: each command it handles
// makes room for one more, and the flood fills it at once. That is one
// episode, whatever its length, and it ends only once the sender's commands
// have drained to half its share.
TEST(CommandQueueSharesTest, AFloodKeptPaceWithIsOneEpisodeUntilItsCommandsDrainToHalf)
{
    CommandQueueShares shares;
    ASSERT_EQ(FillShare(shares, 7), kShareCommands);
    uint32_t dropped = 1;
    for (int round = 0; round < 1000; ++round) {
        shares.Release(7, kCommand);
        const auto room = shares.Take(7, kCommand);
        EXPECT_TRUE(room.accepted);
        EXPECT_EQ(room.episodeEnded, 0u) << "round " << round;
        const auto full = shares.Take(7, kCommand);
        EXPECT_FALSE(full.accepted);
        EXPECT_FALSE(full.episodeBegan) << "round " << round;
        ++dropped;
    }
    // The worker drains to half the share: the next command ends the episode.
    for (size_t i = 0; i < kShareCommands / 2; ++i)
        shares.Release(7, kCommand);
    const auto after = shares.Take(7, kCommand);
    EXPECT_TRUE(after.accepted);
    EXPECT_EQ(after.episodeEnded, dropped);
    const auto next = shares.Take(7, kCommand);
    EXPECT_TRUE(next.accepted);
    EXPECT_EQ(next.episodeEnded, 0u);
}

// A sender within its share that meets a queue the others have filled loses
// its command, and its episode ends with its next command taken.
TEST(CommandQueueSharesTest, AFullQueueDropsASenderWithinItsShareUntilTheOthersDrain)
{
    CommandQueueShares shares;
    for (uint32_t sender = 1; sender <= 4; ++sender)
        ASSERT_EQ(FillShare(shares, sender), kShareCommands);
    const auto first = shares.Take(9, kCommand);
    EXPECT_FALSE(first.accepted);
    EXPECT_TRUE(first.episodeBegan);
    EXPECT_FALSE(shares.Take(9, kCommand).episodeBegan);
    shares.Release(1, kCommand);
    const auto taken = shares.Take(9, kCommand);
    EXPECT_TRUE(taken.accepted);
    EXPECT_EQ(taken.episodeEnded, 2u);
    // The first sender's own episode began with FillShare's last try and ends
    // once its queue drains to half.
    for (size_t i = 0; i < kShareCommands / 2; ++i)
        shares.Release(1, kCommand);
    EXPECT_EQ(shares.Take(1, kCommand).episodeEnded, 1u);
    shares.Clear();
    EXPECT_EQ(FillShare(shares, 2), kShareCommands) << "nothing is held after a clear";
}
} // namespace
