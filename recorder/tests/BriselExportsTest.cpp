#include <QString>
#include <gtest/gtest.h>

#include "Brisel.h"
#include "RecorderTestSupport.h"
#include "VcrTestSupport.h"
#include "WaitUntil.h"

namespace {
// The thirteen layout exports and their records, derived by hand from the
// op table: the op byte, the u32 ids little-endian, then the u8 value.
TEST(BriselExportsTest, LayoutExportsWriteTheirOpRecords)
{
    const struct
    {
        const char* name;
        int (*call)();
        const char* bytes;
    } cases[] = {
        {"AddVideo", [] { return BSR_AddVideo(0x01020304); }, "01 04030201"},
        {"DelVideo", [] { return BSR_DelVideo(5); }, "02 05000000"},
        {"FloatVideo", [] { return BSR_FloatVideo(6); }, "03 06000000"},
        {"MainVideo", [] { return BSR_MainVideo(8); }, "04 08000000"},
        {"FullVideo on", [] { return BSR_FullVideo(7, 1); }, "05 07000000 01"},
        {"FullVideo 256", [] { return BSR_FullVideo(7, 256); }, "05 07000000 00"},
        {"SwapVideo", [] { return BSR_SwapVideo(1, 0x200); }, "06 01000000 00020000"},
        {"LastVideo", [] { return BSR_LastVideo(9); }, "07 09000000"},
        {"SplitVideoWnd", [] { return BSR_SplitVideoWnd(16); }, "10 10"},
        {"ShowVideoWnd", [] { return BSR_ShowVideoWnd(1); }, "11 01"},
        {"ShowBoardWnd", [] { return BSR_ShowBoardWnd(0); }, "12 00"},
        {"ShowChatWnd 257", [] { return BSR_ShowChatWnd(257); }, "13 01"},
        {"AddAudio -1", [] { return BSR_AddAudio(-1); }, "14 FFFFFFFF"},
        {"DelAudio", [] { return BSR_DelAudio(3); }, "15 03000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), 0) << c.name << " without a recording";

    TempDir dir;
    ASSERT_EQ(BSR_StartRecord("layout", dir.File("").c_str()), 1);
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), 1) << c.name;
    unsigned char raw[] = {0x11, 0x00};
    EXPECT_EQ(BSR_WriteCommadnData(raw, 2), 1);
    BSR_StopRecord();

    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("")))
        files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(files[0]));
    std::vector<ReadRecord> records;
    ASSERT_TRUE(ReadStream(reader, VCR_STREAM_COMMAND, records));
    ASSERT_EQ(records.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(records[i].bytes, Hex(cases[i].bytes)) << cases[i].name;
    EXPECT_EQ(records.back().bytes, Hex("11 00"));
}

TEST(BriselExportsTest, ErrorTextAndResetThroughTheExports)
{
    QString text;
    BSR_ResetError();
    EXPECT_EQ(BSR_GetErrorMsg(text), 1);
    EXPECT_EQ(text.toUtf8().toStdString(), "无错误发生");
    EXPECT_EQ(BSR_StartRecord(nullptr, "/tmp"), 0);
    EXPECT_EQ(BSR_StartRecord("x", "/no/such/folder"), 0);
    EXPECT_EQ(BSR_GetErrorMsg(text), 1);
    EXPECT_EQ(text.toUtf8().toStdString(), "无错误发生") << "a file that cannot be created sets no error";
    EXPECT_EQ(BSR_SetRecordDlgHwnd(nullptr, 5), 0);
}

TEST(BriselExportsTest, FileTotalTimeReadsTheDurationOfAnyRecording)
{
    TempDir dir;
    std::vector<uint8_t> header(VCRHEADER::kSize);
    VCRHEADER h = VCRHEADER::ForNewRecording("t", 1);
    h.duration = 123456;
    h.Write(header);
    WriteAll(dir.File("good.vcr"), header);
    EXPECT_EQ(BSP_GetFileTotalTime(dir.File("good.vcr").c_str()), 123456u);
    SetU32At(header, 4, 0x02000000);
    WriteAll(dir.File("old.vcr"), header);
    EXPECT_EQ(BSP_GetFileTotalTime(dir.File("old.vcr").c_str()), 123456u) << "an older version reads alike";
    SetU32At(header, 4, 0x03050001);
    WriteAll(dir.File("newer.vcr"), header);
    EXPECT_EQ(BSP_GetFileTotalTime(dir.File("newer.vcr").c_str()), 0u);
    header[0] = 'X';
    SetU32At(header, 4, 0x03050000);
    WriteAll(dir.File("magic.vcr"), header);
    EXPECT_EQ(BSP_GetFileTotalTime(dir.File("magic.vcr").c_str()), 0u);
    EXPECT_EQ(BSP_GetFileTotalTime(dir.File("none.vcr").c_str()), 0u);
    EXPECT_EQ(BSP_GetFileTotalTime(nullptr), 0u);
}

// While a recording runs, the total time is the duration written after its
// last block, which no record of that block exceeds.
TEST(BriselExportsTest, FileTotalTimeOfARecordingInProgress)
{
    TempDir dir;
    ASSERT_EQ(BSR_StartRecord("live", dir.File("").c_str()), 1);
    std::string path;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("")))
        path = e.path().string();
    EXPECT_EQ(BSP_GetFileTotalTime(path.c_str()), 0u) << "no block yet";
    ASSERT_EQ(BSR_AddVideo(1), 1);
    CVcrFileReader reader;
    ASSERT_TRUE(WaitUntil([&] { return reader.Open(path) && !reader.BlockIndex().Entries().empty(); }));
    const uint32_t total = BSP_GetFileTotalTime(path.c_str());
    EXPECT_EQ(total, U32At(ReadAll(path), VCRHEADER::kDurationOffset));
    std::vector<ReadRecord> records;
    ASSERT_TRUE(ReadStream(reader, VCR_STREAM_COMMAND, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_GE(total, records[0].time + 1000) << "the flusher queued the op a second after it";
    BSR_StopRecord();
    EXPECT_GE(BSP_GetFileTotalTime(path.c_str()), total);
}
} // namespace
