#include "ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace byteorder;

// Byte layouts written out by hand: 0x0102... in each byte order.
TEST(ByteOrder, FieldsReadAndWriteInBothOrders)
{
    const std::array<uint8_t, 9> b{0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(U8(b, 0), 0xAA);
    EXPECT_EQ(Le16(b, 1), 0x0201);
    EXPECT_EQ(Be16(b, 1), 0x0102);
    EXPECT_EQ(Le32(b, 1), 0x04030201u);
    EXPECT_EQ(Be32(b, 1), 0x01020304u);
    EXPECT_EQ(Le64(b, 1), 0x0807060504030201ull);
    EXPECT_EQ(Be64(b, 1), 0x0102030405060708ull);

    std::array<uint8_t, 9> w{};
    EXPECT_TRUE(PutU8(w, 0, 0xAA));
    EXPECT_TRUE(PutBe64(w, 1, 0x0102030405060708ull));
    EXPECT_EQ(w, b);
    EXPECT_TRUE(PutLe32(w, 1, 0x04030201u));
    EXPECT_TRUE(PutLe16(w, 5, 0x0605));
    EXPECT_EQ(w, b);
    EXPECT_TRUE(PutBe32(w, 5, 0x05060708u));
    EXPECT_TRUE(PutBe16(w, 1, 0x0102));
    EXPECT_TRUE(PutLe64(w, 1, Le64(b, 1)));
    EXPECT_EQ(w, b);
}

// A field reaching past the end, or an offset so large that offset + size
// wraps, reads as 0 and is not written.
TEST(ByteOrder, FieldsOutsideTheSpanAreRefused)
{
    std::array<uint8_t, 4> b{1, 2, 3, 4};
    EXPECT_EQ(Le32(b, 0), 0x04030201u);
    EXPECT_EQ(Le32(b, 1), 0u);
    EXPECT_EQ(Be16(b, 3), 0u);
    EXPECT_EQ(U8(b, 4), 0u);
    EXPECT_EQ(Le64(b, 0), 0u);
    EXPECT_EQ(Le16(b, SIZE_MAX), 0u);
    EXPECT_EQ(U8(std::span<const uint8_t>{}, 0), 0u);

    EXPECT_FALSE(PutLe32(b, 1, 0xFFFFFFFFu));
    EXPECT_FALSE(PutBe16(b, SIZE_MAX - 1, 0xFFFF));
    EXPECT_FALSE(PutLe64(b, 0, ~0ull));
    EXPECT_EQ(b, (std::array<uint8_t, 4>{1, 2, 3, 4}));
}
