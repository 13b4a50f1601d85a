#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "VcrFileReader.h"
#include "VcrFileWriter.h"
#include "VcrTestSupport.h"

namespace {
constexpr uint32_t kBlocks = 1030;                             // two pages: 1024 and 6 entries
constexpr uint32_t kBlockLength = 8;                           // one empty record each
constexpr uint32_t kPage1 = 156 + 8;                           // right behind the first block
constexpr uint32_t kFilePage = kPage1 + 20492 + 1022 * 8 + 40; // behind the first embedded file
constexpr uint32_t kPage2 = kFilePage + 20492 + 2 * 8;         // behind block 1024

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class VcrFileReaderTest : public ::testing::Test
{
protected:
    // Blocks 0 to 1022, one embedded file (40 bytes), blocks 1023 and 1024,
    // a second embedded file, then the rest of the blocks.
    void SetUp() override
    {
        WriteAll(m_dir.File("pic.bmp"), Pattern(1, 40));
        CVcrFileWriter writer(m_clock);
        ASSERT_TRUE(writer.Create(m_base, "base"));
        for (uint32_t i = 0; i < kBlocks; ++i) {
            const std::vector<uint8_t> block = Hex("00000000 00000000");
            if (i == 1023) {
                ASSERT_TRUE(writer.AppendFile(m_dir.File("pic.bmp"), 1, 1));
            }
            if (i == 1025) {
                ASSERT_TRUE(writer.AppendFile(m_dir.File("pic.bmp"), 2, 2));
            }
            ASSERT_TRUE(writer.AppendBlock(VCR_STREAM_AUDIO, i, block.data(), kBlockLength));
        }
        writer.Close();
        m_bytes = ReadAll(m_base);
        ASSERT_EQ(U32At(m_bytes, 80), kPage1);
        ASSERT_EQ(U32At(m_bytes, 84), kFilePage);
        ASSERT_EQ(U32At(m_bytes, kPage1), kPage2);
    }

    ManualClock m_clock;
    TempDir m_dir;
    std::string m_base = m_dir.File("base.vcr");
    std::vector<uint8_t> m_bytes;
};

TEST_F(VcrFileReaderTest, BadEntryIsSkippedAndBrokenPageEndsTheChain)
{
    const size_t slot0 = kPage1 + 12;
    const auto slot = [=](uint32_t i, size_t field) { return slot0 + i * 20 + field; };
    constexpr std::pair<uint32_t, uint32_t> kNone{0, 0};
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::pair<uint32_t, uint32_t> leftOut; // the audio blocks [first, last) that are not kept
        size_t files;
        bool damaged;
        const char* reason;
    } cases[] = {
        {"intact", [](auto&) {}, kNone, 2, false, nullptr},
        // Blocks 1025 on and the second embedded file lie behind the second
        // page, past the cut; the rest of the page is gone with them.
        {"file ends inside the second page's entries", [](auto& b) { b.resize(kPage2 + 12 + 3 * 20 + 5); },
         {1025, kBlocks}, 1, true, "past the end of the file; index page"},
        // A broken page ends the chain.
        {"file ends inside the second page's head", [](auto& b) { b.resize(kPage2 + 6); }, {1024, kBlocks}, 1,
         true, "past the end"},
        {"page links to itself", [](auto& b) { SetU32At(b, kPage1, kPage1); }, {1024, kBlocks}, 2, true, "loop"},
        {"second page links back to the first", [](auto& b) { SetU32At(b, kPage2, kPage1); }, kNone, 2, true,
         "loop"},
        {"next page overlaps the page before", [](auto& b) { SetU32At(b, kPage1, kPage1 + 100); },
         {1024, kBlocks}, 2, true, "loop"},
        {"next page past the end of the file", [](auto& b) { SetU32At(b, kPage1, 0x7FFFFFF0); },
         {1024, kBlocks}, 2, true, "past the end"},
        {"page claims 1025 entries", [](auto& b) { SetU32At(b, kPage1 + 8, 1025); }, {0, kBlocks}, 2, true,
         "1025 entries"},
        {"first page inside the header", [](auto& b) { SetU32At(b, 80, 0); }, {0, kBlocks}, 2, true, "header"},
        // A bad entry costs only itself.
        {"block offset past the end", [=](auto& b) { SetU32At(b, slot(5, 8), 0xFFFFFF00); }, {5, 6}, 2, true,
         "entry 5: block at 4294967040 of 8 bytes lies past the end of the file"},
        {"block length runs out of the file", [=](auto& b) { SetU32At(b, slot(6, 12), 0xFFFFFFF0); }, {6, 7}, 2,
         true, "entry 6: block at"},
        {"block inside the header", [=](auto& b) { SetU32At(b, slot(5, 8), 100); }, {5, 6}, 2, true, "header"},
        {"unknown stream type", [=](auto& b) { SetU32At(b, slot(7, 0), 9); }, {7, 8}, 2, true, "stream type"},
        {"stream type 0", [=](auto& b) { SetU32At(b, slot(1, 0), 0); }, {1, 2}, 2, true, "stream type 0"},
        {"block length 0", [=](auto& b) { SetU32At(b, slot(8, 12), 0); }, {8, 9}, 2, true, "of 0 bytes"},
        {"block longer than the audio buffer", [=](auto& b) { SetU32At(b, slot(9, 12), 131073); }, {9, 10}, 2,
         true, "of 131073 bytes"},
        // No byte of the file is played twice.
        {"entry duplicated in place",
         [=](auto& b) { std::copy_n(b.begin() + long(slot(3, 0)), 20, b.begin() + long(slot(4, 0))); }, {4, 5},
         2, true, "entry 4: block at"},
        {"entry overlapping the block before",
         [=](auto& b) { SetU32At(b, slot(10, 8), U32At(b, slot(9, 8)) + 4); }, {10, 11}, 2, true,
         "names bytes of a block before it"},
        {"entry overlapping the block after",
         [=](auto& b) { SetU32At(b, slot(11, 8), U32At(b, slot(12, 8)) - 4); }, {12, 13}, 2, true,
         "entry 12: block at"},
        {"every entry of the first page names block 0",
         [=](auto& b) {
             for (uint32_t i = 1; i < 1024; ++i)
                 std::copy_n(b.begin() + long(slot(0, 0)), 20, b.begin() + long(slot(i, 0)));
         },
         {1, 1024}, 2, true, "1023 entries skipped in all"},
        {"embedded file outside the file", [](auto& b) { SetU32At(b, kFilePage + 12 + 20 + 12, 0x10000000); },
         kNone, 1, true, "file index"},
        {"file chain loops", [](auto& b) { SetU32At(b, kFilePage, kFilePage); }, kNone, 2, true, "loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = m_bytes;
        c.damage(bytes);
        const std::string path = m_dir.File("damaged.vcr");
        WriteAll(path, bytes);
        CVcrFileReader reader;
        ASSERT_TRUE(reader.Open(path)) << reader.ErrorText();
        EXPECT_EQ(reader.FileIndex().Entries().size(), c.files);
        EXPECT_EQ(reader.Damaged(), c.damaged);
        if (c.reason) {
            EXPECT_NE(reader.DamageText().find(c.reason), std::string::npos) << reader.DamageText();
        }
        // What was kept is what the writer wrote, every other block.
        std::vector<uint32_t> want;
        for (uint32_t t = 0; t < kBlocks; ++t) {
            if (t < c.leftOut.first || t >= c.leftOut.second)
                want.push_back(t);
        }
        std::vector<uint32_t> kept;
        for (const VCRBLOCKENTRY& entry : reader.StreamBlocks(VCR_STREAM_AUDIO))
            kept.push_back(entry.blockTime);
        ASSERT_EQ(kept, want);
        EXPECT_EQ(reader.BlockIndex().Entries().size(), want.size());
        // A block is read for the part of it the file holds.
        for (const VCRBLOCKENTRY& entry : reader.StreamBlocks(VCR_STREAM_AUDIO)) {
            std::vector<uint8_t> data;
            ASSERT_TRUE(reader.ReadBlock(entry, data));
            const size_t from = std::min<size_t>(entry.offset, bytes.size());
            const size_t to = std::min<size_t>(size_t{entry.offset} + entry.length, bytes.size());
            ASSERT_EQ(data, std::vector<uint8_t>(bytes.begin() + long(from), bytes.begin() + long(to)));
        }
    }
}

TEST_F(VcrFileReaderTest, RefusesFilesThatAreNoRecording)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "too short"},
        {"header cut short", std::vector<uint8_t>(m_bytes.begin(), m_bytes.begin() + 155), "too short"},
        {"other magic", Join(Hex("4F424D53"), {m_bytes.begin() + 4, m_bytes.end()}), "OBMR"},
        {"newer version", Join(Hex("4F424D52 01000503"), {m_bytes.begin() + 8, m_bytes.end()}), "03050001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_dir.File("bad.vcr");
        WriteAll(path, c.bytes);
        CVcrFileReader reader;
        EXPECT_FALSE(reader.Open(path));
        EXPECT_NE(reader.ErrorText().find(c.reason), std::string::npos) << reader.ErrorText();
        VCRHEADER header;
        std::string why;
        EXPECT_FALSE(CVcrFileReader::ReadHeader(path, header, why));
    }
    CVcrFileReader reader;
    EXPECT_FALSE(reader.Open(m_dir.File("none.vcr")));
    EXPECT_NE(reader.ErrorText().find("none.vcr"), std::string::npos);
}

TEST_F(VcrFileReaderTest, HeaderAloneGivesTheDurationOfAGrowingFile)
{
    VCRHEADER header;
    std::string why;
    ASSERT_TRUE(CVcrFileReader::ReadHeader(m_base, header, why)) << why;
    EXPECT_EQ(header.meetingName, "base");

    TempDir dir;
    ManualClock clock;
    CVcrFileWriter writer(clock);
    const std::string path = dir.File("growing.vcr");
    ASSERT_TRUE(writer.Create(path, "growing"));
    clock.Advance(1234);
    const uint8_t byte = 0;
    ASSERT_TRUE(writer.AppendBlock(VCR_STREAM_BOARD, 0, &byte, 1));
    ASSERT_TRUE(CVcrFileReader::ReadHeader(path, header, why));
    EXPECT_EQ(header.duration, 1234u);
}

TEST(VcrStreamSelectionTest, BlocksOfEqualTimeAreAllPlayedAndEarlierOnesDropped)
{
    TempDir dir;
    const std::string path = dir.File("times.vcr");
    CVcrFileWriter writer;
    ASSERT_TRUE(writer.Create(path, "times"));
    struct Block
    {
        uint32_t type, time;
    } blocks[] = {{1, 0}, {2, 0}, {1, 100}, {2, 0}, {1, 100}, {3, 7}, {1, 50}, {1, 200}, {2, 5}};
    for (uint32_t i = 0; i < std::size(blocks); ++i) {
        const uint8_t tag = static_cast<uint8_t>(i);
        ASSERT_TRUE(writer.AppendBlock(blocks[i].type, blocks[i].time, &tag, 1));
    }
    writer.Close();

    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    auto times = [&](uint32_t type) {
        std::vector<uint32_t> out;
        for (const VCRBLOCKENTRY& e : reader.StreamBlocks(type))
            out.push_back(e.blockTime);
        return out;
    };
    EXPECT_EQ(times(1), (std::vector<uint32_t>{0, 100, 100, 200}));
    EXPECT_EQ(times(2), (std::vector<uint32_t>{0, 0, 5}));
    EXPECT_EQ(times(3), (std::vector<uint32_t>{7}));
    EXPECT_TRUE(times(4).empty());
}
} // namespace
