#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <span>

#include "ByteOrder.h"
#include "VcrFormat.h"
#include "VcrLayoutOp.h"
#include "VcrRecord.h"
#include "VcrTestSupport.h"

namespace {
std::string Zeros(size_t bytes)
{
    return std::string(bytes * 2, '0');
}

TEST(VcrFormatTest, HeaderGoldenBytes)
{
    VCRHEADER header = VCRHEADER::ForNewRecording("Room", 0x5F5E1000);
    uint8_t bytes[VCRHEADER::kSize];
    header.Write(bytes);
    const std::vector<uint8_t> expected = Hex("4F424D52 00000503 526F6F6D" + Zeros(60) +
                                              "00105E5F 00000000 FFFFFFFF FFFFFFFF 00000000 05000000"
                                              "01000000 00000200 00000000"
                                              "02000000 00000400 00000000"
                                              "03000000 00000100 00000000"
                                              "04000000 00000100 00000000"
                                              "05000000 00000100 00000000");
    ASSERT_EQ(expected.size(), VCRHEADER::kSize);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), expected);

    VCRHEADER back;
    std::string why;
    ASSERT_TRUE(VCRHEADER::Read(bytes, back, why)) << why;
    EXPECT_EQ(back.meetingName, "Room");
    EXPECT_EQ(back.startTime, 0x5F5E1000u);
    EXPECT_EQ(back.blockIndex, kVcrNoOffset);
    EXPECT_EQ(back.fileIndex, kVcrNoOffset);
}

TEST(VcrFormatTest, HeaderVersionAndMagicChecks)
{
    struct Case
    {
        const char* magic;
        uint32_t version;
        bool accepted;
    } cases[] = {
        {"OBMR", 0x03050000, true},  {"OBMR", 0x03040000, true}, // older files read like the current version
        {"OBMR", 0x00000000, true},  {"OBMR", 0x03050001, false}, {"OBMR", 0xFFFFFFFF, false},
        {"OBMQ", 0x03050000, false}, {"obmr", 0x03050000, false},
    };
    for (const Case& c : cases) {
        uint8_t bytes[VCRHEADER::kSize];
        VCRHEADER::ForNewRecording("x", 1).Write(bytes);
        std::memcpy(bytes, c.magic, 4);
        byteorder::PutLe32(bytes, 4, c.version);
        VCRHEADER header;
        std::string why;
        EXPECT_EQ(VCRHEADER::Read(bytes, header, why), c.accepted) << c.magic << " " << std::hex << c.version;
        EXPECT_EQ(why.empty(), c.accepted);
    }
}

TEST(VcrFormatTest, MeetingNameReadStopsAtNulOrFieldEnd)
{
    uint8_t bytes[VCRHEADER::kSize];
    VCRHEADER::ForNewRecording("", 1).Write(bytes);
    std::memset(bytes + 8, 'A', 64); // a foreign writer left no NUL
    VCRHEADER header;
    std::string why;
    ASSERT_TRUE(VCRHEADER::Read(bytes, header, why));
    EXPECT_EQ(header.meetingName, std::string(64, 'A'));
}

TEST(VcrFormatTest, MeetingNameIsCutAtCharacterBoundary)
{
    const std::string han = "\xE4\xB8\xAD";       // 3 bytes
    const std::string emoji = "\xF0\x9F\x8E\xA4"; // 4 bytes
    auto Repeat = [](const std::string& s, int n) {
        std::string out;
        while (n-- > 0)
            out += s;
        return out;
    };
    struct Case
    {
        std::string name;
        std::string stored;
    } cases[] = {
        {"Weekly", "Weekly"},
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(64, 'a'), std::string(63, 'a')},
        {std::string(62, 'a') + "\xC3\xA9", std::string(62, 'a')},
        {std::string(61, 'a') + han + "b", std::string(61, 'a')},
        {std::string(60, 'a') + han + "b", std::string(60, 'a') + han},
        {std::string(60, 'a') + emoji, std::string(60, 'a')},
        {std::string(21, 'x') + Repeat(han, 14), std::string(21, 'x') + Repeat(han, 14)},
        {std::string(22, 'x') + Repeat(han, 14), std::string(22, 'x') + Repeat(han, 13)},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitMeetingName(c.name), c.stored) << c.name;
        uint8_t bytes[VCRHEADER::kSize];
        VCRHEADER::ForNewRecording(c.name, 1).Write(bytes);
        EXPECT_EQ(bytes[8 + 63], 0) << "the field always ends in a NUL";
    }
}

TEST(VcrFormatTest, PageHeadAndEntriesGoldenBytes)
{
    uint8_t page[VCRINDEXPAGE::kHeadSize];
    VCRINDEXPAGE{0x00012345, 0, 1024}.Write(page);
    EXPECT_EQ(std::vector<uint8_t>(page, page + sizeof page), Hex("45230100 00000000 00040000"));
    VCRINDEXPAGE head = VCRINDEXPAGE::Read(page);
    EXPECT_EQ(head.next, 0x12345u);
    EXPECT_EQ(head.count, 1024u);

    uint8_t entry[VCRBLOCKENTRY::kSize];
    const VCRBLOCKENTRY block{VCR_STREAM_VIDEO, 0x01020304, 0x9C, 0x00040000, 0};
    block.Write(entry);
    EXPECT_EQ(std::vector<uint8_t>(entry, entry + sizeof entry),
              Hex("02000000 04030201 9C000000 00000400 00000000"));
    EXPECT_EQ(VCRBLOCKENTRY::Read(entry), block);

    const VCRFILEENTRY file{0xAABBCCDD, 7, 0x80000000, 5, 0};
    file.Write(entry);
    EXPECT_EQ(std::vector<uint8_t>(entry, entry + sizeof entry),
              Hex("DDCCBBAA 07000000 00000080 05000000 00000000"));
    EXPECT_EQ(VCRFILEENTRY::Read(entry), file);

    uint8_t record[VCRRECORD::kHeadSize];
    VCRRECORD{1500, 9}.WriteHead(record);
    EXPECT_EQ(std::vector<uint8_t>(record, record + sizeof record), Hex("DC050000 09000000"));
}

TEST(VcrFormatTest, RecordsStayInsideTheBytesTheyAreGiven)
{
    // Each writer given one byte too few leaves the buffer as it was.
    auto untouched = [](size_t size, auto write) {
        std::vector<uint8_t> bytes(size, 0xAA);
        write(std::span(bytes).first(size - 1));
        return bytes == std::vector<uint8_t>(size, 0xAA);
    };
    EXPECT_TRUE(
        untouched(VCRHEADER::kSize, [](auto out) { VCRHEADER::ForNewRecording("Room", 1).Write(out); }));
    EXPECT_TRUE(untouched(VCRINDEXPAGE::kHeadSize, [](auto out) { VCRINDEXPAGE{1, 2, 3}.Write(out); }));
    EXPECT_TRUE(untouched(VCRBLOCKENTRY::kSize, [](auto out) { VCRBLOCKENTRY{1, 2, 3, 4, 5}.Write(out); }));
    EXPECT_TRUE(untouched(VCRFILEENTRY::kSize, [](auto out) { VCRFILEENTRY{1, 2, 3, 4, 5}.Write(out); }));
    EXPECT_TRUE(untouched(VCRRECORD::kHeadSize, [](auto out) { VCRRECORD{1, 2}.WriteHead(out); }));
    EXPECT_TRUE(untouched(9, [](auto out) {
        EXPECT_EQ((VcrLayoutOp{VCR_CMD_SWAPVIDEO, 1, 2}.Encode(out)), 0u);
    }));

    // A header read from fewer bytes than it has is refused, not read past.
    std::vector<uint8_t> header(VCRHEADER::kSize);
    VCRHEADER::ForNewRecording("Room", 1).Write(header);
    VCRHEADER back;
    std::string why;
    EXPECT_FALSE(VCRHEADER::Read(std::span(header).first(VCRHEADER::kSize - 1), back, why));
    EXPECT_FALSE(why.empty());
}

TEST(VcrFormatTest, LayoutOpsGoldenBytes)
{
    struct Case
    {
        VcrLayoutOp op;
        const char* bytes;
    } cases[] = {
        {{VCR_CMD_ADDVIDEO, 0x11223344}, "01 44332211"},
        {{VCR_CMD_DELVIDEO, 2}, "02 02000000"},
        {{VCR_CMD_FLOATVIDEO, 3}, "03 03000000"},
        {{VCR_CMD_MAINVIDEO, 4}, "04 04000000"},
        {{VCR_CMD_FULLVIDEO, 5, 0, 1}, "05 05000000 01"},
        {{VCR_CMD_SWAPVIDEO, 6, 0x0A0B0C0D}, "06 06000000 0D0C0B0A"},
        {{VCR_CMD_LASTVIDEO, 7}, "07 07000000"},
        {{VCR_CMD_SPLITVIDEOWND, 0, 0, 9}, "10 09"},
        {{VCR_CMD_SHOWVIDEOWND, 0, 0, 1}, "11 01"},
        {{VCR_CMD_SHOWBOARDWND, 0, 0, 0}, "12 00"},
        {{VCR_CMD_SHOWCHATWND, 0, 0, 1}, "13 01"},
        {{VCR_CMD_ADDAUDIO, 0x7F}, "14 7F000000"},
        {{VCR_CMD_DELAUDIO, 0x7F}, "15 7F000000"},
    };
    for (const Case& c : cases) {
        uint8_t out[VcrLayoutOp::kMaxSize];
        const size_t n = c.op.Encode(out);
        const std::vector<uint8_t> expected = Hex(c.bytes);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), expected) << int(c.op.op);

        VcrLayoutOp back;
        ASSERT_TRUE(VcrLayoutOp::Decode(expected, back));
        EXPECT_EQ(back.op, c.op.op);
        EXPECT_EQ(back.id, c.op.id);
        EXPECT_EQ(back.otherId, c.op.otherId);
        EXPECT_EQ(back.value, c.op.value);
        EXPECT_FALSE(VcrLayoutOp::Decode(std::span(expected).first(expected.size() - 1), back))
            << "short " << int(c.op.op);
    }
}

TEST(VcrFormatTest, UnknownLayoutOpsAreRefused)
{
    for (uint8_t op : {0, 8, 15, 22, 255}) {
        const uint8_t bytes[VcrLayoutOp::kMaxSize] = {op};
        VcrLayoutOp decoded;
        EXPECT_FALSE(VcrLayoutOp::Decode(bytes, decoded)) << int(op);
        uint8_t out[VcrLayoutOp::kMaxSize];
        EXPECT_EQ(VcrLayoutOp{op}.Encode(out), 0u);
    }
}

TEST(VcrFormatTest, RecordWalkerStopsAtARecordThatRunsPastTheBlock)
{
    // Two good records, then one whose length reaches one byte past the block.
    const std::vector<uint8_t> block =
        Hex("0A000000 02000000 AABB  14000000 00000000  1E000000 04000000 010203");
    CVcrRecordWalker walker(block.data(), block.size());
    VcrRecordView record;
    ASSERT_TRUE(walker.Next(record));
    EXPECT_EQ(record.time, 10u);
    ASSERT_EQ(record.length, 2u);
    EXPECT_EQ(record.data[1], 0xBB);
    ASSERT_TRUE(walker.Next(record));
    EXPECT_EQ(record.time, 20u);
    EXPECT_EQ(record.length, 0u);
    EXPECT_FALSE(walker.Next(record));
    EXPECT_TRUE(walker.Broken());

    // A block that ends inside a record head.
    CVcrRecordWalker shortHead(block.data(), 13);
    ASSERT_TRUE(shortHead.Next(record));
    EXPECT_FALSE(shortHead.Next(record));
    EXPECT_TRUE(shortHead.Broken());

    // A length near 4 GiB must not wrap the bounds check.
    const std::vector<uint8_t> huge = Hex("00000000 F9FFFFFF 00");
    CVcrRecordWalker wrap(huge.data(), huge.size());
    EXPECT_FALSE(wrap.Next(record));
    EXPECT_TRUE(wrap.Broken());

    CVcrRecordWalker whole(block.data(), 18);
    EXPECT_TRUE(whole.Next(record));
    EXPECT_TRUE(whole.Next(record));
    EXPECT_FALSE(whole.Next(record));
    EXPECT_FALSE(whole.Broken());
}

TEST(VcrFormatTest, MeetingDateIsLocalTime)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatMeetingDate(1700000000), "2023-11-14 22:13");
    setenv("TZ", "CST-8", 1);
    tzset();
    EXPECT_EQ(FormatMeetingDate(1700000000), "2023-11-15 06:13");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
} // namespace
