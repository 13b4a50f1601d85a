#include <array>
#include <gtest/gtest.h>

#include "FecPacket.h"

namespace {
struct HeadCase
{
    int n, k;
    uint16_t group;
    int index;
    std::array<uint8_t, 4> bytes;
};

TEST(FecPacketTest, HeaderIsWrittenLittleEndianAndReadBack)
{
    const HeadCase cases[] = {
        {12, 6, 0x1234, 7, {0x34, 0x12, 0x47, 0x29}},
        {12, 6, 0, 0, {0x00, 0x00, 0x40, 0x29}},
        {64, 32, 0xFFFF, 63, {0xFF, 0xFF, 0xFF, 0xFF}},
        {24, 8, 0x0102, 23, {0x02, 0x01, 0xD7, 0x3B}},
    };
    for (const HeadCase& c : cases) {
        std::array<uint8_t, 4> bytes{};
        FEC_PACKET_HEAD::Make(c.n, c.k, c.group, c.index).Write(bytes);
        EXPECT_EQ(bytes, c.bytes) << c.n << "/" << c.k << " index " << c.index;
        const FEC_PACKET_HEAD head = FEC_PACKET_HEAD::Read(c.bytes);
        EXPECT_EQ(head.N(), c.n);
        EXPECT_EQ(head.K(), c.k);
        EXPECT_EQ(head.Group(), c.group);
        EXPECT_EQ(head.Index(), c.index);
        EXPECT_TRUE(head.IsValid());
    }
}

TEST(FecPacketTest, IndexPastTheBitLengthOfNIsInvalid)
{
    // n = 12 leaves four index bits: 15 is still a valid header, 16 is not.
    uint32_t word = FEC_PACKET_HEAD::Make(12, 6, 1, 0).word;
    EXPECT_TRUE((FEC_PACKET_HEAD{word | 15u << 16}).IsValid());
    EXPECT_FALSE((FEC_PACKET_HEAD{word | 16u << 16}).IsValid());
    EXPECT_EQ(BitLength(12), 4);
    EXPECT_EQ(BitLength(24), 5);
    EXPECT_EQ(BitLength(48), 6);
    EXPECT_EQ(BitLength(64), 7);
}

TEST(FecPacketTest, CopyFromTakesHeaderPayloadAndLengthOnlyWhenItFits)
{
    FecPacket source(8);
    ASSERT_TRUE(source.SetPayloadLength(5));
    for (int i = 0; i < 5; ++i)
        source.Payload()[i] = static_cast<uint8_t>(i + 1);
    source.SetHeader(12, 6, 3, 2);

    FecPacket big(16);
    EXPECT_EQ(big.PayloadLength(), 16u) << "a new packet is as long as its capacity";
    EXPECT_EQ(big.Capacity(), 20u);
    ASSERT_TRUE(big.CopyFrom(source));
    EXPECT_EQ(big.PayloadLength(), 5u);
    EXPECT_EQ(big.Header().word, source.Header().word);
    EXPECT_EQ(big.Payload()[4], 5);

    FecPacket small(4);
    small.Payload()[0] = 0xAA;
    EXPECT_FALSE(small.CopyFrom(source));
    EXPECT_EQ(small.PayloadLength(), 4u);
    EXPECT_EQ(small.Header().word, 0u);
    EXPECT_EQ(small.Payload()[0], 0xAA);
    EXPECT_FALSE(small.SetPayloadLength(5));
}
} // namespace
