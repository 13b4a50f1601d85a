#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "StreamReader.h"
#include "VcrFileReader.h"
#include "WaitUntil.h"

namespace {
// Each block of the stream under test holds records at block time, +10 and +20.
std::vector<TestRecord> Block(uint32_t stream, uint32_t time)
{
    std::vector<TestRecord> records;
    for (uint32_t t = time; t <= time + 20; t += 10)
        records.push_back({stream, t, "r" + std::to_string(t)});
    return records;
}

class StreamReaderTest : public ::testing::Test
{
protected:
    // Chat blocks at 100, 200, 300, 400, one video block at 150 between them.
    void WriteFile()
    {
        WriteRecording(m_path, 1000,
                       {Block(VCR_STREAM_CHAT, 100), Block(VCR_STREAM_VIDEO, 150),
                        Block(VCR_STREAM_CHAT, 200), Block(VCR_STREAM_CHAT, 300),
                        Block(VCR_STREAM_CHAT, 400)});
    }

    // lastTime: the time past which records are damage.
    CStreamReader* Reader(uint32_t stream, uint32_t lastTime = 0xFFFFFFFF)
    {
        CVcrFileReader file;
        EXPECT_TRUE(file.Open(m_path));
        return m_readers.emplace_back(std::make_unique<CStreamReader>(stream, file.StreamBlocks(stream), lastTime))
            .get();
    }

    // Restarts the file-read thread, as the play thread does at every seek.
    void Seek(CStreamReader& reader, uint32_t time)
    {
        m_reads.Stop();
        ASSERT_TRUE(m_reads.Open(m_path));
        reader.Seek(m_reads, time);
    }

    // The times of the records left in the stream.
    static std::vector<uint32_t> Rest(CStreamReader& reader)
    {
        std::vector<uint32_t> times;
        VcrRecordView record;
        uint32_t peeked;
        while (reader.PeekTime(peeked) && reader.NextRecord(record)) {
            EXPECT_EQ(peeked, record.time);
            times.push_back(record.time);
        }
        return times;
    }

    TempDir m_dir;
    std::string m_path = m_dir.File("streams.vcr");
    // Before the file-read thread, so that it stops before they go.
    std::vector<std::unique_ptr<CStreamReader>> m_readers;
    std::mutex m_readsLock;
    std::vector<std::pair<const void*, uint64_t>> m_readLog; // buffer and offset of each block read
    CFileReadThread m_reads{nullptr,
                            [this](const CRawFile& file, uint64_t offset, void* data, size_t length) {
                                {
                                    std::lock_guard lock(m_readsLock);
                                    m_readLog.emplace_back(data, offset);
                                }
                                return file.ReadAt(offset, data, length);
                            }};
};

TEST_F(StreamReaderTest, SeeksToTheFirstRecordAtOrAfterTheTime)
{
    WriteFile();
    auto chat = Reader(VCR_STREAM_CHAT);
    const struct
    {
        uint32_t time;
        std::vector<uint32_t> rest;
    } cases[] = {
        {0, {100, 110, 120, 200, 210, 220, 300, 310, 320, 400, 410, 420}}, // before the first block
        {210, {210, 220, 300, 310, 320, 400, 410, 420}},                   // inside a block
        {215, {220, 300, 310, 320, 400, 410, 420}},
        {250, {300, 310, 320, 400, 410, 420}}, // after a block's last record
        {421, {}},                             // after the stream's last record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        Seek(*chat, c.time);
        EXPECT_EQ(c.rest, Rest(*chat));
        EXPECT_TRUE(chat->AtEnd());
        EXPECT_FALSE(chat->Failed());
    }
    auto video = Reader(VCR_STREAM_VIDEO);
    Seek(*video, 160);
    EXPECT_EQ((std::vector<uint32_t>{160, 170}), Rest(*video));
}

TEST_F(StreamReaderTest, StreamWithoutBlocksIsAtItsEndAfterEverySeek)
{
    WriteFile();
    auto board = Reader(VCR_STREAM_BOARD);
    for (uint32_t time : {0u, 500u}) {
        Seek(*board, time);
        uint32_t peeked;
        EXPECT_FALSE(board->PeekTime(peeked));
        EXPECT_TRUE(board->AtEnd());
        EXPECT_FALSE(board->Failed());
    }
}

TEST_F(StreamReaderTest, FourthBlockIsReadIntoTheFirstBufferOnceItIsUsedUp)
{
    WriteFile();
    CVcrFileReader file;
    ASSERT_TRUE(file.Open(m_path));
    const std::vector<VCRBLOCKENTRY> blocks = file.StreamBlocks(VCR_STREAM_CHAT);
    ASSERT_EQ(4u, blocks.size());
    CStreamReader& chat = *m_readers.emplace_back(std::make_unique<CStreamReader>(VCR_STREAM_CHAT, blocks));
    Seek(chat, 0);
    VcrRecordView record;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(chat.NextRecord(record)); // the first block's records
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(m_readsLock);
        return m_readLog.size() == 3;
    }));
    {
        std::lock_guard lock(m_readsLock);
        EXPECT_EQ(3u, m_readLog.size()) << "three blocks in flight, not more";
    }
    uint32_t next;
    ASSERT_TRUE(chat.PeekTime(next)); // the first buffer is used up now
    EXPECT_EQ(200u, next);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(m_readsLock);
        return m_readLog.size() == 4;
    }));
    std::lock_guard lock(m_readsLock);
    EXPECT_EQ(blocks[3].offset, m_readLog[3].second);
    EXPECT_EQ(m_readLog[0].first, m_readLog[3].first);
}

TEST_F(StreamReaderTest, FileGrowingWhileReadPlaysWhatWasThere)
{
    ManualClock clock;
    CVcrFileWriter writer(clock);
    ASSERT_TRUE(writer.Create(m_path, "live"));
    for (uint32_t time : {0u, 100u}) {
        const std::vector<uint8_t> block = BlockOf(Block(VCR_STREAM_AUDIO, time));
        ASSERT_TRUE(
            writer.AppendBlock(VCR_STREAM_AUDIO, time, block.data(), static_cast<uint32_t>(block.size())));
    }
    auto audio = Reader(VCR_STREAM_AUDIO);
    for (uint32_t time : {200u, 300u}) {
        const std::vector<uint8_t> block = BlockOf(Block(VCR_STREAM_AUDIO, time));
        ASSERT_TRUE(
            writer.AppendBlock(VCR_STREAM_AUDIO, time, block.data(), static_cast<uint32_t>(block.size())));
    }
    Seek(*audio, 0);
    EXPECT_EQ((std::vector<uint32_t>{0, 10, 20, 100, 110, 120}), Rest(*audio));
    EXPECT_FALSE(audio->Failed());
}

TEST_F(StreamReaderTest, BlockLongerThanItsStreamBufferIsLeftOutAndTheStreamGoesOn)
{
    ManualClock clock;
    CVcrFileWriter writer(clock);
    ASSERT_TRUE(writer.Create(m_path, "big"));
    clock.Advance(1000);
    const auto append = [&](const std::vector<TestRecord>& records) {
        const std::vector<uint8_t> block = BlockOf(records);
        ASSERT_TRUE(writer.AppendBlock(VCR_STREAM_VIDEO, records.front().time, block.data(),
                                       static_cast<uint32_t>(block.size())));
    };
    append(Block(VCR_STREAM_VIDEO, 0));
    append({{VCR_STREAM_VIDEO, 100, std::string(kVcrStreams[VCR_STREAM_VIDEO - 1].bufferSize, 'x')}});
    append(Block(VCR_STREAM_VIDEO, 200));
    writer.Close();
    auto video = Reader(VCR_STREAM_VIDEO);
    Seek(*video, 0);
    EXPECT_EQ((std::vector<uint32_t>{0, 10, 20, 200, 210, 220}), Rest(*video));
    CVcrFileReader file;
    ASSERT_TRUE(file.Open(m_path));
    EXPECT_NE(file.DamageText().find("of 262156 bytes is empty or longer"), std::string::npos) << file.DamageText();
}

TEST_F(StreamReaderTest, DamagedRecordEndsItsBlockOnlyAndTheStreamGoesOn)
{
    // Chat blocks at 0 and 100 of three records each; the recording lasts 1000 ms.
    const std::vector<TestRecord> records = Block(VCR_STREAM_CHAT, 0);
    const size_t third = BlockOf({records[0], records[1]}).size(); // the third record's head
    struct Case
    {
        const char* what;
        size_t field; // 0 time, 4 length of the third record
        uint32_t value;
        uint32_t seek;
        std::vector<uint32_t> want;
    } cases[] = {
        {"record length runs past its block", 4, 100, 0, {0, 10, 100, 110, 120}},
        {"record length 0xFFFFFFFF", 4, 0xFFFFFFFF, 0, {0, 10, 100, 110, 120}},
        {"record time beyond the duration", 0, 1001, 0, {0, 10, 100, 110, 120}},
        {"seek past the damage inside the block", 4, 100, 15, {100, 110, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = BlockOf(records);
        SetU32At(block, third + c.field, c.value);
        ManualClock clock;
        CVcrFileWriter writer(clock);
        ASSERT_TRUE(writer.Create(m_path, "bad"));
        clock.Advance(1000);
        ASSERT_TRUE(writer.AppendBlock(VCR_STREAM_CHAT, 0, block.data(), static_cast<uint32_t>(block.size())));
        const std::vector<uint8_t> next = BlockOf(Block(VCR_STREAM_CHAT, 100));
        ASSERT_TRUE(writer.AppendBlock(VCR_STREAM_CHAT, 100, next.data(), static_cast<uint32_t>(next.size())));
        writer.Close();
        auto chat = Reader(VCR_STREAM_CHAT, 1000);
        Seek(*chat, c.seek);
        EXPECT_EQ(c.want, Rest(*chat));
        EXPECT_TRUE(chat->AtEnd());
        EXPECT_TRUE(chat->Failed());
    }
}
} // namespace
