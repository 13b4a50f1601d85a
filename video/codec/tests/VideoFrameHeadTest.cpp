#include "VideoFrameHead.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {
std::array<uint8_t, VIDEO_FRAME_HEAD::kSize> Bytes(const VIDEO_FRAME_HEAD& head)
{
    std::array<uint8_t, VIDEO_FRAME_HEAD::kSize> bytes{};
    EXPECT_TRUE(head.Write(bytes));
    return bytes;
}
} // namespace

TEST(VideoFrameHeadTest, LayoutIsSevenLittleEndianBytes)
{
    VideoFrameHeadWriter writer;
    writer.StartEncoder(1, 352, 288);
    const auto bytes = Bytes(writer.Next(true));
    EXPECT_EQ(bytes, (std::array<uint8_t, 7>{1, 0, 0xC8, 0x60, 0x01, 0x20, 0x01}));

    VIDEO_FRAME_HEAD read;
    ASSERT_TRUE(VIDEO_FRAME_HEAD::Read(bytes, read));
    EXPECT_TRUE(read.IsValid());
    EXPECT_TRUE(read.IsKey());
    EXPECT_EQ(read.CodecId(), 1);
    EXPECT_EQ(read.Width, 352);
    EXPECT_EQ(read.Height, 288);
    EXPECT_FALSE(VIDEO_FRAME_HEAD::Read(std::span(bytes).first(6), read));
    std::array<uint8_t, 6> tooShort{};
    EXPECT_FALSE(read.Write(tooShort));
}

TEST(VideoFrameHeadTest, FlagsPerCodec)
{
    struct Case
    {
        int codecId;
        uint8_t delta;
        uint8_t key;
    };
    for (const Case c : {Case{0, 0x80, 0xC0}, Case{1, 0x88, 0xC8}}) {
        VideoFrameHeadWriter writer;
        writer.StartEncoder(c.codecId, 176, 144);
        EXPECT_EQ(writer.Next(true).Flags, c.key) << c.codecId;
        EXPECT_EQ(writer.Next(false).Flags, c.delta) << c.codecId;
    }
}

TEST(VideoFrameHeadTest, CountersAcrossKeyFramesAndRestarts)
{
    VideoFrameHeadWriter writer;
    writer.StartEncoder(1, 640, 480);
    // Frames before the first key frame carry KeyFSeq 0.
    EXPECT_EQ(writer.Next(false).KeyFSeq, 0);
    VIDEO_FRAME_HEAD head = writer.Next(true);
    EXPECT_EQ(head.KeyFSeq, 1);
    EXPECT_EQ(head.FSeq, 0);
    for (int i = 1; i <= 30; ++i) {
        head = writer.Next(false);
        EXPECT_EQ(head.KeyFSeq, 1);
        EXPECT_EQ(head.FSeq, i);
    }
    // A codec change keeps the counters running.
    writer.StartEncoder(0, 640, 480);
    head = writer.Next(true);
    EXPECT_EQ(head.KeyFSeq, 2);
    EXPECT_EQ(head.Flags, 0xC0);
    for (int i = 3; i <= 255; ++i)
        EXPECT_EQ(writer.Next(true).KeyFSeq, i);
    EXPECT_EQ(writer.Next(true).KeyFSeq, 1) << "255 is followed by 1, not 0";
}

TEST(VideoFrameHeadTest, FrameCounterWrapsAndAnEmptyEncodeLeavesAGap)
{
    VideoFrameHeadWriter writer;
    writer.StartEncoder(1, 176, 144);
    writer.Next(true);
    std::vector<int> delivered;
    for (int i = 1; i <= 300; ++i) {
        const VIDEO_FRAME_HEAD head = writer.Next(false);
        if (i != 10) // the encoder returned no bytes for this one: nothing delivered
            delivered.push_back(head.FSeq);
    }
    EXPECT_EQ(delivered[8], 9);
    EXPECT_EQ(delivered[9], 11);
    EXPECT_EQ(delivered[253], 255);
    EXPECT_EQ(delivered[254], 0);
}
