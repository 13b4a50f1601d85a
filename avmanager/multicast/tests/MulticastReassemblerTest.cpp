#include "MulticastReassembler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kSenderA = 0x0A000001, kSenderB = 0x0A000002;

// A piece as a sender lays it out: u32 counter, u8 count, u8 index, u16
// length (little-endian), then the bytes.
Bytes Piece(uint32_t counter, uint8_t count, uint8_t index, const Bytes& bytes, int lengthField = -1)
{
    const auto length = static_cast<uint16_t>(lengthField < 0 ? bytes.size() : lengthField);
    Bytes d{
        uint8_t(counter), uint8_t(counter >> 8), uint8_t(counter >> 16), uint8_t(counter >> 24), count, index,
        uint8_t(length),  uint8_t(length >> 8)};
    d.insert(d.end(), bytes.begin(), bytes.end());
    return d;
}

Bytes Message(size_t size, uint8_t seed)
{
    Bytes m(size);
    for (size_t i = 0; i < size; ++i)
        m[i] = static_cast<uint8_t>(seed + i * 7 + i / 1460);
    return m;
}

// The message cut as a sender cuts it: 1460 bytes a piece, the rest last.
std::vector<Bytes> Cut(uint32_t counter, const Bytes& message)
{
    const size_t count = (message.size() + 1459) / 1460;
    std::vector<Bytes> pieces;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = i * 1460;
        const Bytes part(message.begin() + at, message.begin() + std::min(message.size(), at + 1460));
        pieces.push_back(Piece(counter, uint8_t(count), uint8_t(i), part));
    }
    return pieces;
}

class Reassembly : public ::testing::Test
{
protected:
    ManualClock clock{1000};
    std::vector<Bytes> delivered;
    MulticastReassembler reassembler{clock, &Reassembly::Keep, this};

    static void Keep(void* self, uint8_t* data, unsigned length)
    {
        static_cast<Reassembly*>(self)->delivered.emplace_back(data, data + length);
    }
    void Add(const Bytes& datagram, uint32_t sender = kSenderA) { reassembler.Add(sender, datagram); }
};

TEST_F(Reassembly, OnePieceMessagesGoStraightThroughWithoutABlock)
{
    const Bytes audio = Message(80, 1);
    Add(Piece(1, 1, 0, audio));
    Add(Piece(2, 0, 0, audio));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0], audio);
    EXPECT_EQ(reassembler.Pending(), 0u);

    // Checked as a longer message's pieces are.
    Add(Piece(3, 1, 1, audio));            // index past its count
    Add(Piece(4, 1, 0, audio, 81));        // longer than the datagram
    Add(Piece(5, 1, 0, Message(1461, 2))); // longer than a piece may be
    Add(Piece(6, 1, 0, {}));               // empty
    Add(Bytes{1, 0, 0, 0, 1, 0, 5});       // shorter than the head
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(Reassembly, PiecesInAnyOrderMakeTheMessageOnce)
{
    const Bytes message = Message(4000, 3);
    const auto pieces = Cut(7, message);
    ASSERT_EQ(pieces.size(), 3u);
    Add(pieces[2]);
    Add(pieces[0]);
    EXPECT_EQ(reassembler.Pending(), 1u);
    EXPECT_TRUE(delivered.empty());
    Add(pieces[1]);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], message);
    EXPECT_EQ(reassembler.Pending(), 0u);
    Add(pieces[1]);
    EXPECT_EQ(delivered.size(), 1u) << "a late copy starts a message that never completes";
}

// A repeated piece once completed a message early, with the missing piece's
// bytes left over from an earlier message.
TEST_F(Reassembly, ADuplicatePieceCountsOnce)
{
    const Bytes message = Message(3000, 5);
    const auto pieces = Cut(9, message);
    Add(pieces[0]);
    Add(pieces[0]);
    Add(pieces[1]);
    Add(pieces[1]);
    EXPECT_TRUE(delivered.empty());
    Add(pieces[2]);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], message);
}

TEST_F(Reassembly, TheSameCounterFromTwoSendersStaysApart)
{
    const Bytes fromA = Message(2000, 10), fromB = Message(2000, 90);
    const auto a = Cut(1, fromA), b = Cut(1, fromB);
    Add(a[0], kSenderA);
    Add(b[1], kSenderB);
    EXPECT_EQ(reassembler.Pending(), 2u);
    Add(b[0], kSenderB);
    Add(a[1], kSenderA);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0], fromB);
    EXPECT_EQ(delivered[1], fromA);
}

// Each row: a message of three pieces where one piece (index 1 as sent) is
// replaced by a bad one; the message must not complete with it.
struct BadPiece
{
    const char* what;
    Bytes (*make)(const std::vector<Bytes>& good);
};

const BadPiece kBadPieces[] = {
    // As written, the length field alone decided the copy: 65,700 bytes could
    // be read out of an 8,196-byte datagram.
    {"length beyond the datagram",
     [](const std::vector<Bytes>& good) {
         Bytes p = good[1];
         p.resize(8 + 100);
         return p;
     }},
    {"length over 1460", [](const std::vector<Bytes>& good) { return Piece(1, 3, 1, Message(1461, 4)); }},
    {"short piece before the last",
     [](const std::vector<Bytes>&) { return Piece(1, 3, 1, Message(1000, 4)); }},
    {"count changed",
     [](const std::vector<Bytes>& good) {
         Bytes p = good[1];
         p[4] = 4;
         return p;
     }},
    {"index 45 of 46", [](const std::vector<Bytes>&) { return Piece(1, 46, 45, Message(1460, 4)); }},
    {"index at its count", [](const std::vector<Bytes>&) { return Piece(1, 3, 3, Message(1460, 4)); }},
};

TEST_F(Reassembly, APieceThatDisagreesWithItsHeadOrItsMessageIsDropped)
{
    const Bytes message = Message(3000, 20);
    const auto good = Cut(1, message);
    for (const BadPiece& row : kBadPieces) {
        SCOPED_TRACE(row.what);
        delivered.clear();
        Add(good[0]);
        Add(good[2]);
        Add(row.make(good));
        EXPECT_TRUE(delivered.empty());
        Add(good[1]);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0], message);
    }
    // A count above 45 gets no block at all.
    Add(Piece(2, 46, 0, Message(1460, 4)));
    EXPECT_EQ(reassembler.Pending(), 0u);
}

TEST_F(Reassembly, AMessageExpiresAfterTheTimeOut)
{
    const Bytes message = Message(3000, 30);
    auto pieces = Cut(1, message);
    Add(pieces[0]);
    clock.Advance(1000);
    Add(pieces[1]);
    EXPECT_EQ(reassembler.Pending(), 1u) << "at 1000 ms the message is still open";
    clock.Advance(1);
    Add(pieces[2]);
    EXPECT_TRUE(delivered.empty()) << "past it the late piece is dropped with the message";
    EXPECT_EQ(reassembler.Pending(), 0u);

    // A sender that stops mid-message does not keep its block: any datagram
    // clears what has expired.
    Add(Cut(2, message)[0], kSenderB);
    clock.Advance(1001);
    Add(Piece(3, 1, 0, Message(10, 1)));
    EXPECT_EQ(reassembler.Pending(), 0u);
}

TEST_F(Reassembly, FortyFivePiecesMakeAWhole65700ByteMessage)
{
    const Bytes message = Message(65700, 40);
    const auto pieces = Cut(77, message);
    ASSERT_EQ(pieces.size(), 45u);
    for (size_t i = pieces.size(); i-- > 0;)
        Add(pieces[i]);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], message);
}

TEST_F(Reassembly, AFloodOfFirstPiecesHoldsABoundedNumberOfBlocks)
{
    const Bytes piece = Message(1460, 50);
    for (uint32_t counter = 1; counter <= 1000; ++counter)
        Add(Piece(counter, 2, 0, piece));
    EXPECT_EQ(reassembler.Pending(), MulticastReassembler::kMaxBlocksInUse);
    clock.Advance(1001);
    const auto pieces = Cut(5000, Message(2000, 60));
    Add(pieces[0]);
    Add(pieces[1]);
    ASSERT_EQ(delivered.size(), 1u) << "expired blocks are free again";
}
} // namespace
