// A recording of the main frame that ends without the user: the recorder's
// size warning and the end of its writer, over the library's real recorder
// (with a low size mark and a free-space probe of the test's own) posting to
// the window the frame handed it.
#include "MainFrame.h"
#include "MessageBoxCloser.h"

#include "ClientSettings.h"
#include "CmdManager.h"
#include "DlgLeft.h"
#include "Fakes.h"
#include "FreeSpaceProbe.h"
#include "LoginParams.h"
#include "MainFrameCommandUi.h"
#include "NoticeDlg.h"
#include "PackText.h"
#include "QtVideoWindowHost.h"
#include "Recorder.h"
#include "RecordingControl.h"
#include "RecordingSwitch.h"
#include "SkinMessages.h"
#include "UserManager.h"
#include "VcrFileReader.h"
#include "VcrRecord.h"
#include "VideoWnd.h"
#include "WaitUntil.h"
#include "WindowTestApp.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QWindow>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

constexpr uint32_t kOwnId = 1;
constexpr uint32_t kVideoUser = 2;

class NoTimers : public IFrameTimers
{
public:
    void Start(int, int) override {}
    void Kill(int) override {}
};

class SettableProbe final : public IFreeSpaceProbe
{
public:
    int64_t AvailableBytes(const std::string&) const override { return available.load(); }
    std::atomic<int64_t> available{1'000'000'000};
};

// The client's recorder calls straight onto a recorder of the library.
class LibraryRecorder final : public IRecorder
{
public:
    explicit LibraryRecorder(CRecorder& recorder) : m_recorder(recorder) {}
    int AddAudio(int) override { return 1; }
    int DelAudio(int) override { return 1; }
    int WriteAudioData(const uint8_t* data, int length, int sourceId, uint32_t sequence) override
    {
        return m_recorder.WriteAudio(data, length, uint32_t(sourceId), sequence);
    }
    int SetRecordDlgHwnd(QObject* window, int commandId) override
    {
        return m_recorder.SetRecordDlg(window, commandId);
    }
    int StartRecord(const char* meetingName, const char* folder) override
    {
        return m_recorder.StartRecord(meetingName, folder);
    }
    void StopRecord() override { m_recorder.StopRecord(); }
    int WriteVideoData(const uint8_t* frame, int length, int videoId) override
    {
        return m_recorder.WriteVideo(frame, length, uint32_t(videoId));
    }

private:
    CRecorder& m_recorder;
};

std::vector<std::string> RecordingsBelow(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.path().extension() == ".vcr")
            out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Video records of a recording that opens whole; -1 when it does not.
int WholeVideoRecords(const std::string& path)
{
    CVcrFileReader reader;
    if (!reader.Open(path) || reader.Damaged())
        return -1;
    int count = 0;
    std::vector<uint8_t> block;
    for (const VCRBLOCKENTRY& entry : reader.BlockIndex().Entries()) {
        if (entry.streamType != VCR_STREAM_VIDEO || !reader.ReadBlock(entry, block))
            continue;
        CVcrRecordWalker walker(block.data(), block.size());
        VcrRecordView view;
        while (walker.Next(view))
            ++count;
    }
    return count;
}

class MainFrameRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        login.userId = kOwnId;
        login.confId = 7;
        login.userType = 1;
        CopyTextField(login.serverAddress, "127.0.0.1");
        CopyTextField(login.userName, "alice");
        CopyTextField(login.confName, "weekly");
        login.audioPort = 5002;
        login.audioPort2 = 5003;
        users.AddUser(kOwnId, "alice", 1);
        users.AddUser(kVideoUser, "bob", 1);
    }
    void TearDown() override
    {
        frame.reset();
        client.reset();
        recorder.reset();
        g_bRecording = 0;
        DestroyNoticeWindow();
    }
    // The size warning is due from `sizeMark` bytes on.
    CMainFrame& Make(uint64_t sizeMark = RecordWriterEnv{}.sizeWarningAt)
    {
        recorder = std::make_unique<CRecorder>(RecorderEnv{&Clock::System(), &probe, nullptr, sizeMark});
        client = std::make_unique<LibraryRecorder>(*recorder);
        CMainFrame::Context context{users,    commands,         av,   *client, login,
                                    settings, packs.Language(), host, nullptr, MixerContext{},
                                    &timers};
        context.programFolder = folder.Folder();
        frame = std::make_unique<CMainFrame>(context);
        EXPECT_TRUE(frame->Create());
        frame->resize(1000, 700);
        frame->show();
        QApplication::processEvents();
        return *frame;
    }
    // F2 as the window system delivers it; the keyboard filter acts on the release.
    void PressF2()
    {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_F2, Qt::NoModifier);
            QCoreApplication::sendEvent(frame->windowHandle(), &event);
            QCoreApplication::sendPostedEvents();
        }
    }
    // Feeds frames of a remote video as the video library hands them to the
    // client, running the user-interface thread between them, until `done`;
    // no more than 60 MB however long a failing test waits.
    template <class Pred> bool FeedUntil(Pred done)
    {
        const std::vector<uint8_t> frameBytes(30000, 0x5A);
        int frames = 0;
        return WaitUntil([&] {
            if (frames++ < 2000)
                VideoRecordCallback(reinterpret_cast<void*>(uintptr_t(kVideoUser)),
                                    const_cast<unsigned char*>(frameBytes.data()), frameBytes.size());
            QApplication::processEvents();
            return done();
        });
    }
    bool ShowsNotRecording() const
    {
        const FrameCommandState state = frame->CommandState();
        return !frame->IsRecording() && CommandUiState(CMainFrame::kCmdStartRecord, state).enabled &&
               !CommandUiState(CMainFrame::kCmdStopRecord, state).enabled;
    }
    // The folder the user is told of: where the one recording so far lies.
    std::string FolderOfOnlyRecording()
    {
        const auto files = RecordingsBelow(folder / "Record");
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::string() : std::filesystem::path(files[0]).parent_path().string() + "/";
    }
    std::string NoticeText() { return NoticeWindow().TextControl()->text().toStdString(); }
    std::string EventLog() { return frame->LeftPanel()->EventLog()->toPlainText().toStdString(); }
    std::string Text(unsigned id) { return packs.Language().String(id); }
    std::string LogText(unsigned id, const std::string& argument)
    {
        return FormatPackText(packs.Language().SysInfoText(id), {argument});
    }

    QApplication& app = WindowTestApp();
    PackSelection packs{1252};
    TempDir folder;
    CallLog calls;
    FakeAv av{calls};
    SettableProbe probe;
    std::unique_ptr<CRecorder> recorder;
    std::unique_ptr<LibraryRecorder> client;
    LoginParams login;
    CUserManager users;
    ClientSettings settings;
    QtVideoWindowHost host;
    CCmdManager commands{login};
    NoTimers timers;
    MessageBoxCloser boxes;
    std::unique_ptr<CMainFrame> frame;
};

// In each pack the user learns from the event log, too, why the recording
// ended and where it is: it did not end by the user's own F2.
class MainFrameRecordingInPack : public MainFrameRecording, public ::testing::WithParamInterface<uint32_t>
{
protected:
    void SetUp() override
    {
        MainFrameRecording::SetUp();
        ASSERT_TRUE(packs.Language().SelectByCodePage(GetParam()));
    }
};

TEST_P(MainFrameRecordingInPack, SizeWarningThroughTheLeftPanelEndsTheRecordingWhole)
{
    CMainFrame& f = Make(300000);
    PressF2();
    ASSERT_TRUE(f.IsRecording());
    ASSERT_EQ(NoticeText(), Text(65514));
    const std::string folderOfRecording = FolderOfOnlyRecording();

    ASSERT_TRUE(FeedUntil([&] { return !f.IsRecording(); })) << "the warning did not end the recording";
    EXPECT_TRUE(ShowsNotRecording());
    EXPECT_EQ(NoticeText(), Text(65515));
    EXPECT_FALSE(recorder->IsRecording()) << "the recorder was stopped, not only the flag";
    const auto files = RecordingsBelow(folder / "Record");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GE(std::filesystem::file_size(files[0]), 300000u);
    EXPECT_GT(WholeVideoRecords(files[0]), 9);
    const std::string line = LogText(CRecordingControl::kIdsLogRecordSizeLimit, folderOfRecording);
    EXPECT_NE(line.find("2 GB"), std::string::npos) << "names the size limit: " << line;
    EXPECT_NE(EventLog().find(line), std::string::npos) << EventLog();
}

INSTANTIATE_TEST_SUITE_P(Packs, MainFrameRecordingInPack, ::testing::Values(1252u, 936u, 950u));

// The warning is posted: one that arrives after the user's own stop starts nothing.
TEST_F(MainFrameRecording, SizeWarningAfterTheUsersStopStartsNoRecording)
{
    CMainFrame& f = Make();
    PressF2();
    ASSERT_TRUE(f.IsRecording());
    PressF2();
    ASSERT_FALSE(f.IsRecording());
    QCoreApplication::postEvent(f.LeftPanel(),
                                new CRecordCommandEvent(CDlgLeft::kRecordCommand, CRecordCommandEvent::kSizeWarning));
    QApplication::processEvents();
    EXPECT_TRUE(ShowsNotRecording());
    EXPECT_EQ(RecordingsBelow(folder / "Record").size(), 1u);
}

TEST_F(MainFrameRecording, FullDiskEndsTheRecordingWithItsReasonAndOneF2StartsAnother)
{
    CMainFrame& f = Make();
    PressF2();
    ASSERT_TRUE(f.IsRecording());
    const std::string folderOfRecording = FolderOfOnlyRecording();
    ASSERT_TRUE(
        FeedUntil([&] { return std::filesystem::file_size(RecordingsBelow(folder / "Record")[0]) > 1000; }));

    probe.available = CRecordFileWriter::kMinFreeBytes;
    ASSERT_TRUE(FeedUntil([&] { return !f.IsRecording(); })) << "the writer's end went unseen";
    EXPECT_TRUE(ShowsNotRecording());
    EXPECT_FALSE(recorder->IsRecording());
    EXPECT_EQ(NoticeText(), Text(61521));
    EXPECT_NE(EventLog().find(LogText(62019, folderOfRecording)), std::string::npos) << EventLog();
    const auto first = RecordingsBelow(folder / "Record");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_GT(WholeVideoRecords(first[0]), 0);

    // Room again: one F2 starts a new recording, which grows.
    probe.available = 1'000'000'000;
    PressF2();
    ASSERT_TRUE(f.IsRecording());
    EXPECT_EQ(NoticeText(), Text(65514));
    ASSERT_TRUE(FeedUntil([&] {
        const auto files = RecordingsBelow(folder / "Record");
        return files.size() == 2 &&
               WholeVideoRecords(files.back() == first[0] ? files.front() : files.back()) > 9;
    }));
    PressF2();
    EXPECT_TRUE(ShowsNotRecording());
}

// Every other end of the writer reaches the panel the same way; the user is
// told that the file could not be written further.
TEST_F(MainFrameRecording, OtherWriterEndIsToldAsAWriteFailure)
{
    CMainFrame& f = Make();
    // Not recording: the writer's end of an earlier recording changes nothing.
    QCoreApplication::postEvent(f.LeftPanel(), new CRecordCommandEvent(CDlgLeft::kRecordCommand, 2));
    QApplication::processEvents();
    EXPECT_TRUE(ShowsNotRecording());

    PressF2();
    ASSERT_TRUE(f.IsRecording());
    const std::string folderOfRecording = FolderOfOnlyRecording();
    QCoreApplication::postEvent(f.LeftPanel(), new CRecordCommandEvent(CDlgLeft::kRecordCommand, 2));
    QApplication::processEvents();
    EXPECT_TRUE(ShowsNotRecording());
    EXPECT_EQ(NoticeText(), Text(61522));
    EXPECT_NE(EventLog().find(LogText(62020, folderOfRecording)), std::string::npos) << EventLog();
}
} // namespace
