#include <filesystem>
#include <gtest/gtest.h>

#include "Brisel.h"
#include "BriselRecorder.h"
#include "ClientUtils.h"
#include "RecordingSwitch.h"
#include "TempDir.h"
#include "VcrFileReader.h"
#include "VcrRecord.h"

namespace {
// The record callback and the speaker calls of the client core reach a real
// recording file through the library's exports.
TEST(BriselRecorderTest, ClientCoreRecordsIntoARealFile)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    CBriselRecorder recorder;
    const uint8_t packet[] = {0x07, 0xAA, 0xBB, 0xCC};
    g_bRecording = 0;
    EXPECT_EQ(AudioRecordCallback(&recorder, 42, 1, packet, 4), 0);
    ASSERT_EQ(recorder.StartRecord("client", (dir / "").c_str()), 1);
    g_bRecording = 1;
    EXPECT_EQ(recorder.AddVideo(42), 1);
    EXPECT_EQ(recorder.FullVideo(42, 1), 1);
    EXPECT_EQ(recorder.SplitVideoWnd(4), 1);
    EXPECT_EQ(recorder.ShowBoardWnd(0), 1);
    EXPECT_EQ(recorder.AddAudio(42), 1);
    EXPECT_EQ(AudioRecordCallback(&recorder, 42, 9, packet, 4), 0);
    EXPECT_EQ(recorder.WriteAudioData(packet, 4, 43, 10), 1);
    EXPECT_EQ(recorder.DelAudio(42), 1);
    g_bRecording = 0;
    recorder.StopRecord();

    std::string path;
    for (const auto& e : std::filesystem::directory_iterator(dir / ""))
        path = e.path().string();
    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.ErrorText();
    std::vector<std::vector<uint8_t>> audio, commands;
    std::vector<uint8_t> block;
    for (const VCRBLOCKENTRY& entry : reader.BlockIndex().Entries()) {
        ASSERT_TRUE(reader.ReadBlock(entry, block));
        CVcrRecordWalker walker(block.data(), block.size());
        VcrRecordView view;
        while (walker.Next(view))
            (entry.streamType == VCR_STREAM_AUDIO ? audio : commands)
                .emplace_back(view.data, view.data + view.length);
    }
    const std::vector<std::vector<uint8_t>> expectedAudio = {
        {42, 0, 0, 0, 9, 0, 0, 0, 0x07, 0xAA, 0xBB, 0xCC},
        {43, 0, 0, 0, 10, 0, 0, 0, 0x07, 0xAA, 0xBB, 0xCC},
    };
    const std::vector<std::vector<uint8_t>> expectedCommands = {
        {1, 42, 0, 0, 0}, {5, 42, 0, 0, 0, 1}, {16, 4}, {18, 0}, {20, 42, 0, 0, 0}, {21, 42, 0, 0, 0}};
    EXPECT_EQ(audio, expectedAudio);
    EXPECT_EQ(commands, expectedCommands);
}
} // namespace
