#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "ByteOrder.h"
#include "VcrFileReader.h"
#include "VcrFileWriter.h"
#include "VcrRecord.h"
#include "VcrTestSupport.h"

namespace {
// One stream's records, built the way the recorder buffers them.
struct StreamRecords
{
    explicit StreamRecords(uint32_t streamType) : type(streamType) {}

    uint32_t type;
    std::vector<uint8_t> block;
    uint32_t blockTime = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records; // time, prefix + payload

    void Add(uint32_t time, std::vector<uint8_t> body)
    {
        if (block.empty())
            blockTime = time;
        uint8_t head[VCRRECORD::kHeadSize];
        VCRRECORD{time, static_cast<uint32_t>(body.size())}.WriteHead(head);
        block.insert(block.end(), head, head + sizeof head);
        block.insert(block.end(), body.begin(), body.end());
        records.emplace_back(time, std::move(body));
    }
};

std::vector<uint8_t> Prefixed(std::initializer_list<uint32_t> words, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        uint8_t b[4];
        byteorder::PutLe32(b, 0, w);
        out.insert(out.end(), b, b + 4);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TEST(VcrFileWriterTest, RecordingWithoutRecordsIsHeaderOnly)
{
    TempDir dir;
    ManualClock clock(5000, 1700000000);
    const std::string path = dir.File("empty.vcr");
    {
        CVcrFileWriter writer(clock);
        ASSERT_TRUE(writer.Create(path, "Empty")) << writer.Error().text;
        clock.Advance(2500);
    }
    const std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), VCRHEADER::kSize);
    EXPECT_EQ(U32At(bytes, 72), 1700000000u);
    EXPECT_EQ(U32At(bytes, 76), 2500u);

    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.ErrorText();
    EXPECT_FALSE(reader.Damaged());
    EXPECT_EQ(reader.Header().meetingName, "Empty");
    EXPECT_EQ(reader.Header().duration, 2500u);
    for (uint32_t type = 1; type <= 5; ++type)
        EXPECT_TRUE(reader.StreamBlocks(type).empty());
}

TEST(VcrFileWriterTest, EntryAfterFullPageChainsASecondPageAtTheEnd)
{
    TempDir dir;
    ManualClock clock;
    const std::string path = dir.File("pages.vcr");
    CVcrFileWriter writer(clock);
    ASSERT_TRUE(writer.Create(path, "Pages"));
    const uint8_t one = 0x5A;
    for (uint32_t i = 0; i < 1025; ++i)
        ASSERT_TRUE(writer.AppendBlock(VCR_STREAM_COMMAND, i, &one, 1)) << i << writer.Error().text;
    writer.Close();

    // First block at 156, its page right behind it; blocks 2 to 1024 follow
    // the page, the 1025th at 21672 and the second page behind that.
    const std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 42165u);
    EXPECT_EQ(U32At(bytes, 80), 157u);
    EXPECT_EQ(U32At(bytes, 84), kVcrNoOffset);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 157, bytes.begin() + 157 + 12),
              Hex("A9540000 00000000 00040000")); // next 21673, count 1024
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 169, bytes.begin() + 189),
              Hex("04000000 00000000 9C000000 01000000 00000000"));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 21673, bytes.begin() + 21673 + 32),
              Hex("FFFFFFFF 00000000 01000000  04000000 00040000 A8540000 01000000 00000000"));

    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_FALSE(reader.Damaged());
    EXPECT_EQ(reader.StreamBlocks(VCR_STREAM_COMMAND).size(), 1025u);
}

TEST(VcrFileWriterTest, RoundTripOfAllStreamsAndEmbeddedFiles)
{
    TempDir dir;
    ManualClock clock(700, 1700000000);
    const std::string path = dir.File("round.vcr");

    StreamRecords audio{VCR_STREAM_AUDIO}, video{VCR_STREAM_VIDEO}, board{VCR_STREAM_BOARD},
        command{VCR_STREAM_COMMAND}, chat{VCR_STREAM_CHAT};
    audio.Add(0, Prefixed({7, 1}, Pattern(1, 33)));
    audio.Add(20, Prefixed({7, 2}, Pattern(2, 33)));
    video.Add(5, Prefixed({3}, Pattern(3, 4000)));
    board.Add(6, Pattern(4, 17));
    command.Add(1, Hex("01 03000000"));
    command.Add(1, Hex("10 04"));
    const std::string text = "hello \xE4\xB8\xAD";
    chat.Add(9, Prefixed({0x00FF0000}, std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1)));

    const std::vector<uint8_t> picture = Pattern(9, 300000); // three copy pieces
    const std::vector<uint8_t> exact = Pattern(10, kVcrCopyPiece);
    WriteAll(dir.File("page1.bmp"), picture);
    WriteAll(dir.File("page2.bmp"), exact);
    WriteAll(dir.File("empty.bmp"), {});
    WriteAll(dir.File("other.bmp"), Pattern(11, 10));

    {
        CVcrFileWriter writer(clock);
        ASSERT_TRUE(writer.Create(path, "Round trip"));
        for (StreamRecords* s : {&command, &audio, &video, &board, &chat}) {
            clock.Advance(40);
            ASSERT_TRUE(writer.AppendBlock(s->type, s->blockTime, s->block.data(),
                                           static_cast<uint32_t>(s->block.size())))
                << writer.Error().text;
        }
        ASSERT_TRUE(writer.AppendFile(dir.File("page1.bmp"), 1, 100));
        ASSERT_TRUE(writer.AppendFile(dir.File("page2.bmp"), 1, 101));
        ASSERT_TRUE(writer.AppendFile(dir.File("empty.bmp"), 2, 0));
        ASSERT_TRUE(writer.AppendFile(dir.File("other.bmp"), 1, 100)); // a later duplicate is never found
        clock.Advance(1000);
        ASSERT_TRUE(writer.AppendBlock(VCR_STREAM_AUDIO, 1100, audio.block.data(),
                                       static_cast<uint32_t>(audio.block.size())));
        clock.Advance(60);
    }

    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.ErrorText();
    EXPECT_FALSE(reader.Damaged()) << reader.DamageText();
    EXPECT_EQ(reader.Header().meetingName, "Round trip");
    EXPECT_EQ(reader.Header().startTime, 1700000000u);
    EXPECT_EQ(reader.Header().duration, 5 * 40 + 1000 + 60u);

    for (StreamRecords* s : {&audio, &video, &board, &command, &chat}) {
        const std::vector<VCRBLOCKENTRY> blocks = reader.StreamBlocks(s->type);
        ASSERT_EQ(blocks.size(), s->type == VCR_STREAM_AUDIO ? 2u : 1u) << s->type;
        EXPECT_EQ(blocks[0].blockTime, s->blockTime);
        std::vector<uint8_t> data;
        ASSERT_TRUE(reader.ReadBlock(blocks[0], data));
        EXPECT_EQ(data, s->block);
        CVcrRecordWalker walker(data.data(), data.size());
        VcrRecordView record;
        for (const auto& [time, body] : s->records) {
            ASSERT_TRUE(walker.Next(record));
            EXPECT_EQ(record.time, time);
            EXPECT_EQ(std::vector<uint8_t>(record.data, record.data + record.length), body);
        }
        EXPECT_FALSE(walker.Next(record));
        EXPECT_FALSE(walker.Broken());
    }

    std::vector<uint8_t> data;
    ASSERT_TRUE(reader.ReadEmbeddedFile(1, 100, data));
    EXPECT_EQ(data, picture);
    ASSERT_TRUE(reader.ReadEmbeddedFile(1, 101, data));
    EXPECT_EQ(data, exact);
    ASSERT_TRUE(reader.ReadEmbeddedFile(2, 0, data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(reader.ReadEmbeddedFile(100, 1, data));
    EXPECT_EQ(reader.FileIndex().Entries().size(), 4u);
}

TEST(VcrFileWriterTest, EmbeddingAMissingFileAppendsNothing)
{
    TempDir dir;
    const std::string path = dir.File("missing.vcr");
    CVcrFileWriter writer;
    ASSERT_TRUE(writer.Create(path, "m"));
    EXPECT_FALSE(writer.AppendFile(dir.File("nowhere.bmp"), 1, 1));
    EXPECT_EQ(writer.Error().failure, VcrWriteFailure::Source);
    EXPECT_EQ(writer.FileLength(), VCRHEADER::kSize);
    writer.Close();
    EXPECT_EQ(ReadAll(path).size(), VCRHEADER::kSize);
    EXPECT_EQ(U32At(ReadAll(path), 84), kVcrNoOffset);
}

// A source that grows while it is copied, here the recording itself, is copied
// as long as it was when the copy began.
TEST(VcrFileWriterTest, EmbeddingTheRecordingItselfEnds)
{
    TempDir dir;
    const std::string path = dir.File("self.vcr");
    CVcrFileWriter writer;
    ASSERT_TRUE(writer.Create(path, "self"));
    const std::vector<uint8_t> block = Pattern(4, 200000);
    ASSERT_TRUE(writer.AppendBlock(VCR_STREAM_VIDEO, 0, block.data(), static_cast<uint32_t>(block.size())));
    const std::vector<uint8_t> before = ReadAll(path);
    ASSERT_TRUE(writer.AppendFile(path, 9, 9)) << writer.Error().text;
    writer.Close();

    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::vector<uint8_t> data;
    ASSERT_TRUE(reader.ReadEmbeddedFile(9, 9, data));
    ASSERT_EQ(data.size(), before.size());
    EXPECT_TRUE(std::equal(data.begin() + VCRHEADER::kSize, data.end(), before.begin() + VCRHEADER::kSize))
        << "all but the duration field, which moves on";
}

TEST(VcrFileWriterTest, RefusesBadBlocksAndWritesWithoutAFile)
{
    TempDir dir;
    CVcrFileWriter writer;
    const uint8_t byte = 1;
    EXPECT_FALSE(writer.AppendBlock(VCR_STREAM_AUDIO, 0, &byte, 1));
    EXPECT_EQ(writer.Error().failure, VcrWriteFailure::NotOpen);
    EXPECT_FALSE(writer.Create(dir.File("no/such/folder/x.vcr"), "x"));
    EXPECT_EQ(writer.Error().failure, VcrWriteFailure::Create);
    EXPECT_EQ(writer.Error().osError, ENOENT);

    ASSERT_TRUE(writer.Create(dir.File("bad.vcr"), "x"));
    for (uint32_t type : {0u, 6u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(writer.AppendBlock(type, 0, &byte, 1));
        EXPECT_EQ(writer.Error().failure, VcrWriteFailure::BadArgument);
    }
    EXPECT_FALSE(writer.AppendBlock(VCR_STREAM_AUDIO, 0, &byte, 0));
    EXPECT_EQ(writer.FileLength(), VCRHEADER::kSize);
}

TEST(VcrFileWriterTest, RefusesToGrowPastTheLargestIndexableSize)
{
    TempDir dir;
    WriteAll(dir.File("pic.bmp"), Pattern(3, 5000));
    const uint64_t exact = VCRHEADER::kSize + 100 + VCRINDEXPAGE::kSize;
    struct Case
    {
        uint64_t limit;
        std::vector<std::pair<uint32_t, bool>> blocks; // length, accepted
    } cases[] = {
        {exact, {{100, true}, {1, false}}},
        {exact - 1, {{100, false}, {99, true}, {1, false}}}, // the block's index page must fit too
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("limit.vcr");
        CVcrFileWriter writer(Clock::System(), c.limit);
        ASSERT_TRUE(writer.Create(path, "limit"));
        size_t accepted = 0;
        for (const auto& [length, fits] : c.blocks) {
            const uint64_t before = writer.FileLength();
            EXPECT_EQ(writer.AppendBlock(VCR_STREAM_VIDEO, 0, Pattern(length, length).data(), length), fits);
            if (fits) {
                ++accepted;
                continue;
            }
            EXPECT_EQ(writer.Error().failure, VcrWriteFailure::TooLarge);
            EXPECT_NE(writer.Error().text.find("4 GiB"), std::string::npos);
            EXPECT_EQ(writer.FileLength(), before);
            EXPECT_EQ(ReadAll(path).size(), before) << "a refused block leaves the file as it was";
        }
        const uint64_t length = writer.FileLength();
        EXPECT_FALSE(writer.AppendFile(dir.File("pic.bmp"), 1, 1));
        EXPECT_EQ(writer.Error().failure, VcrWriteFailure::TooLarge);
        writer.Close();
        EXPECT_EQ(ReadAll(path).size(), length) << "a refused file leaves the file as it was";

        CVcrFileReader reader;
        ASSERT_TRUE(reader.Open(path));
        EXPECT_FALSE(reader.Damaged());
        EXPECT_EQ(reader.StreamBlocks(VCR_STREAM_VIDEO).size(), accepted);
    }
}

// A write that the file system refuses part way (here the process's file-size
// limit) is cut off again, and the recording stays readable.
TEST(VcrFileWriterTest, FailedWriteIsCutBack)
{
    TempDir dir;
    const std::string path = dir.File("cut.vcr");
    CVcrFileWriter writer;
    ASSERT_TRUE(writer.Create(path, "cut"));
    const std::vector<uint8_t> block = Pattern(5, 1000);
    ASSERT_TRUE(writer.AppendBlock(VCR_STREAM_AUDIO, 0, block.data(), 1000));
    const uint64_t good = writer.FileLength();

    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = good + 1500;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool blockTooBig = writer.AppendBlock(VCR_STREAM_AUDIO, 1, Pattern(6, 2000).data(), 2000);
    const VcrWriteError error = writer.Error();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(blockTooBig);
    EXPECT_EQ(error.failure, VcrWriteFailure::Write);
    EXPECT_EQ(error.osError, EFBIG);
    EXPECT_EQ(writer.FileLength(), good);
    EXPECT_EQ(ReadAll(path).size(), good);
    ASSERT_TRUE(writer.AppendBlock(VCR_STREAM_AUDIO, 2, block.data(), 1000)) << "the writer goes on";
    writer.Close();

    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_FALSE(reader.Damaged());
    const auto blocks = reader.StreamBlocks(VCR_STREAM_AUDIO);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].blockTime, 2u);
}
} // namespace

namespace {
// Items written as one batch are indexed only by their commit, after the
// flush, so an entry never names bytes that were not yet written.
TEST(VcrFileWriterTest, BatchedItemsAreIndexedByTheirCommit)
{
    TempDir dir;
    const std::string path = dir.File("batch.vcr");
    const std::string picture = dir.File("pic.bin");
    WriteAll(picture, Pattern(8, 3000));
    ManualClock clock(100);
    CVcrFileWriter writer(clock);
    ASSERT_TRUE(writer.Create(path, "batch", true));
    EXPECT_FALSE(CVcrFileWriter(clock).Create(path, "again", true)) << "an exclusive create keeps the file";
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(writer.WriteBlockData(VCR_STREAM_AUDIO + i, 10 * i, Pattern(i, 500).data(), 500));
    ASSERT_TRUE(writer.WriteFileData(picture, 1, 2));
    {
        CVcrFileReader reader;
        ASSERT_TRUE(reader.Open(path));
        EXPECT_TRUE(reader.BlockIndex().Entries().empty());
        EXPECT_EQ(ReadAll(path).size(), VCRHEADER::kSize + 1500 + 3000);
    }
    clock.Advance(40);
    ASSERT_TRUE(writer.Commit());
    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.Header().duration, 40u);
    const auto& blocks = reader.BlockIndex().Entries();
    ASSERT_EQ(blocks.size(), 3u);
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i], (VCRBLOCKENTRY{VCR_STREAM_AUDIO + i, 10 * i, uint32_t(VCRHEADER::kSize + 500 * i), 500, 0}));
        ASSERT_TRUE(reader.ReadBlock(blocks[i], data));
        EXPECT_EQ(data, Pattern(i, 500));
    }
    ASSERT_TRUE(reader.ReadEmbeddedFile(1, 2, data));
    EXPECT_EQ(data, Pattern(8, 3000));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
} // namespace
