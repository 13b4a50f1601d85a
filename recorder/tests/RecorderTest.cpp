#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "FreeSpaceProbe.h"
#include "RecordFileName.h"
#include "Recorder.h"
#include "RecorderTestSupport.h"
#include "VcrLayoutOp.h"
#include "VcrTestSupport.h"
#include "WaitUntil.h"

namespace {
class FakeProbe final : public IFreeSpaceProbe
{
public:
    int64_t AvailableBytes(const std::string&) const override { return available.load(); }
    std::atomic<int64_t> available{1'000'000'000};
};

// Counts the commands a window receives and keeps the last one's id and parameter.
class WarningWindow final : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() != CRecordCommandEvent::kType)
            return QObject::event(e);
        ++count;
        commandId = static_cast<CRecordCommandEvent*>(e)->CommandId();
        param = static_cast<CRecordCommandEvent*>(e)->Param();
        return true;
    }
    int count = 0;
    int commandId = -1;
    int param = -1;
};

std::vector<std::string> Recordings(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct RecorderFixture : ::testing::Test
{
    ManualClock clock{5000, 1'700'000'000};
    FakeProbe probe;
    TempDir dir;
    std::string folder = dir.File("");
    CRecorder recorder{RecorderEnv{&clock, &probe, nullptr}};

    std::string Start(const char* name = "meeting")
    {
        if (!recorder.StartRecord(name, folder.c_str()))
            return {};
        return recorder.RecordingPath();
    }
};

// One row per stream: the largest record it takes and how to write a record
// of a given payload length.
struct WriteCase
{
    const char* name;
    uint32_t type;
    uint32_t maxPayload; // capacity - 8 - prefix
    int (*write)(CRecorder&, const std::vector<uint8_t>&);
};

const WriteCase kWriteCases[] = {
    {"audio", VCR_STREAM_AUDIO, 131072 - 8 - 8,
     [](CRecorder& r, const std::vector<uint8_t>& d) { return r.WriteAudio(d.data(), int(d.size()), 7, 9); }},
    {"video", VCR_STREAM_VIDEO, 262144 - 8 - 4,
     [](CRecorder& r, const std::vector<uint8_t>& d) { return r.WriteVideo(d.data(), int(d.size()), 3); }},
    {"board", VCR_STREAM_BOARD, 65536 - 8,
     [](CRecorder& r, const std::vector<uint8_t>& d) { return r.WriteBoard(d.data(), int(d.size())); }},
    {"command", VCR_STREAM_COMMAND, 65536 - 8,
     [](CRecorder& r, const std::vector<uint8_t>& d) { return r.WriteCommand(d.data(), int(d.size())); }},
    // The text's NUL is part of the payload.
    {"chat", VCR_STREAM_CHAT, 65536 - 8 - 4,
     [](CRecorder& r, const std::vector<uint8_t>& d) {
         std::string text(d.size() - 1, 'c');
         return r.WriteChat(text.c_str(), 0x00FF00);
     }},
};

TEST_F(RecorderFixture, RecordsUpToCapacityLess8AndRefusesOneByteMoreAlone)
{
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write(recorder, Pattern(1, 10)), 0) << "no recording runs";
        const std::string path = Start(c.name);
        ASSERT_FALSE(path.empty());
        std::vector<uint8_t> largest = Pattern(2, c.maxPayload);
        EXPECT_EQ(c.write(recorder, largest), 1);
        EXPECT_EQ(c.write(recorder, Pattern(3, c.maxPayload + 1)), 0);
        EXPECT_EQ(recorder.ErrorState(), 0u) << "a record too large is refused alone";
        clock.Advance(10);
        EXPECT_EQ(c.write(recorder, Pattern(4, 10)), 1);
        recorder.StopRecord();

        CVcrFileReader reader;
        ASSERT_TRUE(reader.Open(path)) << reader.ErrorText();
        std::vector<ReadRecord> records;
        ASSERT_TRUE(ReadStream(reader, c.type, records));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].bytes.size(), kVcrStreams[c.type - 1].bufferSize - 8);
        EXPECT_EQ(records[1].time, records[0].time + 10);
        EXPECT_EQ(reader.BlockIndex().Entries().size(), 2u) << "the largest record fills a block of its own";
    }
}

TEST_F(RecorderFixture, ErrorTextsOfEachState)
{
    QString text;
    EXPECT_EQ(recorder.GetErrorMsg(text), 1);
    EXPECT_EQ(text, QString::fromUtf8("无错误发生"));

    // A full disk, as the free-space probe reports it.
    ASSERT_FALSE(Start().empty());
    const uint8_t op[] = {VCR_CMD_SHOWCHATWND, 1};
    ASSERT_EQ(recorder.WriteCommand(op, 2), 1);
    probe.available = 5242880;
    clock.Advance(CRecorder::kFlushAgeMs);
    recorder.FlushAgedBuffers();
    // The writer's failure is noticed by the next write, not when a buffer fills.
    ASSERT_TRUE(WaitUntil([&] { return recorder.WriteCommand(op, 2) == 0; }));
    EXPECT_EQ(recorder.ErrorState(), 1u);
    EXPECT_EQ(recorder.GetErrorMsg(text), 1);
    EXPECT_EQ(text, QString::fromUtf8("磁盘空间不够,请检查磁盘剩余空间"));
    EXPECT_EQ(recorder.WriteAudio(op, 2, 1, 1), 0);
    EXPECT_EQ(recorder.WriteFile("/etc/hostname", 1, 1), 0);
    recorder.ResetError();
    EXPECT_EQ(recorder.WriteAudio(op, 2, 1, 1), 0) << "the writer still takes nothing";
    EXPECT_EQ(recorder.ErrorState(), 1u);
    recorder.StopRecord();
    EXPECT_EQ(recorder.ErrorState(), 0u);

    // Any other file error: the file may not grow past a size limit.
    probe.available = 1'000'000'000;
    ASSERT_FALSE(Start().empty());
    ASSERT_EQ(recorder.WriteCommand(op, 2), 1);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = 160;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    clock.Advance(CRecorder::kFlushAgeMs);
    recorder.FlushAgedBuffers();
    const bool failed = WaitUntil([&] { return recorder.WriteCommand(op, 2) == 0; });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(failed);
    EXPECT_EQ(recorder.ErrorState(), 2u);
    EXPECT_EQ(recorder.GetErrorMsg(text), 1);
    EXPECT_EQ(text, QString::fromUtf8("未知错误"));
    const std::string path = recorder.RecordingPath();
    recorder.StopRecord();
    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path)) << "the file written so far stays a recording";
    EXPECT_FALSE(reader.Damaged());
}

TEST_F(RecorderFixture, DiskFullHoldsUntilStopOrReset)
{
    const std::string first = Start();
    ASSERT_FALSE(first.empty());
    const uint8_t op[] = {VCR_CMD_ADDAUDIO, 1, 0, 0, 0};
    ASSERT_EQ(recorder.WriteCommand(op, 5), 1);
    probe.available = 1;
    clock.Advance(CRecorder::kFlushAgeMs);
    recorder.FlushAgedBuffers();
    ASSERT_TRUE(WaitUntil([&] { return recorder.WriteCommand(op, 5) == 0; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(recorder.WriteVideo(op, 5, 1), 0);
    EXPECT_EQ(recorder.ErrorState(), 1u);

    // A new start stops the failed recording, which clears the state.
    probe.available = 1'000'000'000;
    ASSERT_FALSE(Start().empty());
    EXPECT_EQ(recorder.WriteCommand(op, 5), 1);
    recorder.StopRecord();
    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(first));
    EXPECT_TRUE(reader.BlockIndex().Entries().empty()) << "the block at hand was not written";
}

TEST_F(RecorderFixture, EmbedsEachPairOncePerRecording)
{
    const std::string picture = dir.File("page.bmp");
    WriteAll(picture, Pattern(9, 5000));
    for (int recording = 0; recording < 2; ++recording) {
        const std::string path = Start();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(recorder.WriteFile(picture.c_str(), 4, 5), 1);
        EXPECT_EQ(recorder.WriteFile(picture.c_str(), 4, 5), 1);
        EXPECT_EQ(recorder.WriteFile(picture.c_str(), 5, 4), 1);
        recorder.StopRecord();
        CVcrFileReader reader;
        ASSERT_TRUE(reader.Open(path));
        ASSERT_EQ(reader.FileIndex().Entries().size(), 2u);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(reader.ReadEmbeddedFile(4, 5, bytes));
        EXPECT_EQ(bytes, Pattern(9, 5000));
        clock.Advance(1000);
    }
}

TEST_F(RecorderFixture, MissingFileToEmbedIsLeftOutAndRecordingGoesOn)
{
    const std::string path = Start();
    EXPECT_EQ(recorder.WriteFile(dir.File("gone.bmp").c_str(), 1, 2), 1);
    const uint8_t op[] = {VCR_CMD_SHOWVIDEOWND, 1};
    EXPECT_EQ(recorder.WriteCommand(op, 2), 1);
    clock.Advance(CRecorder::kFlushAgeMs);
    recorder.FlushAgedBuffers();
    CVcrFileReader reader;
    ASSERT_TRUE(WaitUntil([&] { return reader.Open(path) && reader.BlockIndex().Entries().size() == 1; }));
    EXPECT_EQ(recorder.WriteCommand(op, 2), 1);
    EXPECT_EQ(recorder.ErrorState(), 0u);
    recorder.StopRecord();
    ASSERT_TRUE(reader.Open(path));
    EXPECT_TRUE(reader.FileIndex().Entries().empty());
    EXPECT_EQ(reader.BlockIndex().Entries().size(), 2u);
}

TEST_F(RecorderFixture, StartWhileRecordingClosesTheFirstFileWholeAndKeepsIt)
{
    const std::string first = Start("twice");
    ASSERT_FALSE(first.empty());
    const uint8_t packet[] = {0x01, 2, 3};
    ASSERT_EQ(recorder.WriteAudio(packet, 3, 11, 1), 1);
    clock.Advance(300);
    ASSERT_EQ(recorder.WriteAudio(packet, 3, 11, 2), 1);
    clock.Advance(200);
    // Within the same second: the same name would be taken.
    const std::string second = Start("twice");
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_EQ(second.substr(second.size() - 6), "-1.vcr");
    clock.Advance(100);
    recorder.StopRecord();

    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(first));
    EXPECT_EQ(reader.Header().duration, 500u);
    std::vector<ReadRecord> records;
    ASSERT_TRUE(ReadStream(reader, VCR_STREAM_AUDIO, records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].time, 300u);
    EXPECT_EQ(records[1].bytes, Concat(Le32Bytes({11, 2}), {1, 2, 3}));
    ASSERT_TRUE(reader.Open(second));
    EXPECT_EQ(reader.Header().duration, 100u);
    EXPECT_EQ(Recordings(folder).size(), 2u);
    struct stat st;
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a recording is its owner's alone";
}

// A probe that cannot tell, so that only the file system itself says full.
class UnknownSpace final : public IFreeSpaceProbe
{
public:
    int64_t AvailableBytes(const std::string&) const override { return -1; }
};

bool WriteText(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Exit codes of the child below.
constexpr int kNotPermitted = 77;

// In a mount namespace of its own, records onto a 2 MB tmpfs until the file
// system refuses a write.
[[noreturn]] void RecordOntoSmallTmpfs(const std::string& mountPoint)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        _exit(kNotPermitted);
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        _exit(kNotPermitted);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=2m") != 0)
        _exit(kNotPermitted);
    UnknownSpace probe;
    CRecorder recorder{RecorderEnv{&Clock::System(), &probe, nullptr}};
    if (recorder.StartRecord("full", mountPoint.c_str()) != 1)
        _exit(10);
    const std::string path = recorder.RecordingPath();
    const std::vector<uint8_t> frame = Pattern(3, 30000);
    int written = 0;
    while (written < 1000 && recorder.WriteVideo(frame.data(), int(frame.size()), 1) == 1)
        ++written;
    if (written == 1000)
        _exit(11); // 30 MB onto 2 MB
    if (recorder.ErrorState() != CRecorder::kDiskFull)
        _exit(12);
    recorder.StopRecord();
    CVcrFileReader reader;
    if (!reader.Open(path) || reader.Damaged())
        _exit(13);
    std::vector<ReadRecord> records;
    if (!ReadStream(reader, VCR_STREAM_VIDEO, records) || records.empty())
        _exit(14);
    _exit(0);
}

TEST(RecorderDiskFullTest, RealFullFileSystemStopsTheRecordingAsDiskFull)
{
    TempDir dir;
    const std::string mountPoint = dir.File("small");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        RecordOntoSmallTmpfs(mountPoint);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == kNotPermitted)
        GTEST_SKIP() << "no user and mount namespace here to mount a small tmpfs";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10 no start, 11 never full, 12 not disk full, 13 damaged, 14 no video";
}

TEST(RecordFileNameTest, MeetingNamesFromOutsideMakeOneSafeFileName)
{
    const struct
    {
        std::string meeting;
        std::string stem;
    } cases[] = {
        {"weekly", "weekly"},   {"../../etc/passwd", "_._.._etc_passwd"}, {"a\\b", "a_b"},
        {".hidden", "_hidden"}, {"tab\there\nand\x7f", "tab_here_and_"},  {"", "meeting"},
        {"会议", "会议"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordFileStem(c.meeting), c.stem) << c.meeting;

    // Three-byte characters: the cut falls before a character that would not fit.
    std::string chinese;
    for (int i = 0; i < 100; ++i)
        chinese += "会";
    const std::string stem = RecordFileStem(chinese);
    EXPECT_LE(stem.size(), 255u - 35u);
    EXPECT_EQ(stem.size() % 3, 0u);
    const std::string path = RecordFilePath("/r", chinese, 1'700'000'000, 999999);
    EXPECT_LE(path.size() - 3, 255u) << "the file name within NAME_MAX";

    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(RecordFilePath("rec/day", "m", 1'700'000'000, 0), "rec/day/m-2023-11-14-22-13-20.vcr");
    EXPECT_EQ(RecordFilePath("rec/day", "m", 1'700'000'000, 2), "rec/day/m-2023-11-14-22-13-20-2.vcr");
}

TEST_F(RecorderFixture, FlusherQueuesBuffersWhoseOldestRecordIsASecondOld)
{
    const std::string path = Start();
    const uint8_t op[] = {VCR_CMD_MAINVIDEO, 4, 0, 0, 0};
    ASSERT_EQ(recorder.WriteCommand(op, 5), 1);
    clock.Advance(CRecorder::kFlushAgeMs - 1);
    recorder.FlushAgedBuffers();
    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_TRUE(reader.BlockIndex().Entries().empty());
    clock.Advance(1);
    recorder.FlushAgedBuffers();
    ASSERT_TRUE(WaitUntil([&] { return reader.Open(path) && reader.BlockIndex().Entries().size() == 1; }));
    EXPECT_EQ(reader.BlockIndex().Entries()[0].streamType, uint32_t{VCR_STREAM_COMMAND});
    recorder.StopRecord();
}

TEST(RecorderFlusherTest, FlusherThreadWritesLayoutOpsWithinSeconds)
{
    TempDir dir;
    CRecorder recorder;
    ASSERT_EQ(recorder.StartRecord("flusher", dir.File("").c_str()), 1);
    const std::string path = recorder.RecordingPath();
    const uint8_t op[] = {VCR_CMD_SPLITVIDEOWND, 9};
    ASSERT_EQ(recorder.WriteCommand(op, 2), 1);
    CVcrFileReader reader;
    EXPECT_TRUE(WaitUntil([&] { return reader.Open(path) && !reader.BlockIndex().Entries().empty(); },
                          std::chrono::seconds(10)));
    recorder.StopRecord();
}

TEST(RecorderConcurrencyTest, SevenProducersAtOnceLoseNothingAndKeepEachStreamInOrder)
{
    TempDir dir;
    CRecorder recorder;
    ASSERT_EQ(recorder.StartRecord("busy", dir.File("").c_str()), 1);
    const std::string path = recorder.RecordingPath();
    constexpr uint32_t kPackets = 1500, kFrames = 200, kOps = 400;
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (uint32_t source = 1; source <= 4; ++source) {
        threads.emplace_back([&, source] {
            for (uint32_t seq = 0; seq < kPackets; ++seq) {
                const auto packet = Pattern(source * 100000 + seq, 60 + seq % 200);
                refused += recorder.WriteAudio(packet.data(), int(packet.size()), source, seq) != 1;
            }
        });
    }
    for (uint32_t video = 10; video <= 11; ++video) {
        threads.emplace_back([&, video] {
            for (uint32_t n = 0; n < kFrames; ++n) {
                const auto frame = Pattern(video * 100000 + n, 2000 + (n * 37) % 7000);
                refused += recorder.WriteVideo(frame.data(), int(frame.size()), video) != 1;
            }
        });
    }
    threads.emplace_back([&] {
        for (uint32_t n = 0; n < kOps; ++n) {
            uint8_t bytes[VcrLayoutOp::kMaxSize];
            const size_t length = VcrLayoutOp{VCR_CMD_ADDVIDEO, n}.Encode(bytes);
            refused += recorder.WriteCommand(bytes, int(length)) != 1;
        }
    });
    for (auto& t : threads)
        t.join();
    recorder.StopRecord();
    EXPECT_EQ(refused.load(), 0);

    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.ErrorText();
    ASSERT_FALSE(reader.Damaged());
    for (uint32_t type = VCR_STREAM_AUDIO; type <= VCR_STREAM_CHAT; ++type) {
        std::vector<ReadRecord> records;
        ASSERT_TRUE(ReadStream(reader, type, records));
        for (size_t i = 1; i < records.size(); ++i)
            ASSERT_GE(records[i].time, records[i - 1].time) << "stream " << type;
        for (const ReadRecord& r : records)
            ASSERT_LE(r.time, reader.Header().duration);
        std::map<uint32_t, uint32_t> next; // per source or video id: the next expected number
        for (const ReadRecord& r : records) {
            if (type == VCR_STREAM_AUDIO) {
                const uint32_t source = U32At(r.bytes, 0), seq = U32At(r.bytes, 4);
                ASSERT_EQ(seq, next[source]++);
                ASSERT_EQ(std::vector<uint8_t>(r.bytes.begin() + 8, r.bytes.end()),
                          Pattern(source * 100000 + seq, 60 + seq % 200));
            } else if (type == VCR_STREAM_VIDEO) {
                const uint32_t video = U32At(r.bytes, 0), n = next[video]++;
                ASSERT_EQ(std::vector<uint8_t>(r.bytes.begin() + 4, r.bytes.end()),
                          Pattern(video * 100000 + n, 2000 + (n * 37) % 7000));
            } else if (type == VCR_STREAM_COMMAND) {
                VcrLayoutOp op;
                ASSERT_TRUE(VcrLayoutOp::Decode(r.bytes, op));
                ASSERT_EQ(op.id, next[0]++);
            }
        }
        const uint32_t expected = type == VCR_STREAM_AUDIO     ? 4 * kPackets
                                  : type == VCR_STREAM_VIDEO   ? 2 * kFrames
                                  : type == VCR_STREAM_COMMAND ? kOps
                                                               : 0;
        EXPECT_EQ(records.size(), expected) << "stream " << type;
    }
}

TEST_F(RecorderFixture, SizeWarningReachesTheWindowOnceAndNothingOnceItIsGone)
{
    int argc = 1;
    char name[] = "recorder_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CRecorder small{RecorderEnv{&clock, &probe, nullptr, 200000}};
    const std::vector<uint8_t> frame = Pattern(1, 60000);

    auto* window = new WarningWindow;
    EXPECT_EQ(small.SetRecordDlg(window, 0x12345), 1);
    ASSERT_EQ(small.StartRecord("big", folder.c_str()), 1);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(small.WriteVideo(frame.data(), int(frame.size()), 1), 1);
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return window->count > 0;
    }));
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(small.WriteVideo(frame.data(), int(frame.size()), 1), 1);
    small.StopRecord();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->count, 1);
    EXPECT_EQ(window->commandId, 0x2345) << "the low 16 bits of the id";
    EXPECT_EQ(window->param, CRecordCommandEvent::kSizeWarning);

    // A window deleted before the warning is due receives nothing, and no
    // event is delivered to what it left behind.
    auto* gone = new WarningWindow;
    small.SetRecordDlg(gone, 7);
    ASSERT_EQ(small.StartRecord("big", folder.c_str()), 1);
    delete gone;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(small.WriteVideo(frame.data(), int(frame.size()), 1), 1);
    small.StopRecord();
    QCoreApplication::processEvents();
    EXPECT_EQ(small.SetRecordDlg(nullptr, 1), 0);
    delete window;
}
// The writer's end reaches the window with its cause, without a write that
// would notice it; the end a stop asks for posts nothing.
TEST_F(RecorderFixture, WriterEndingOnItsOwnTellsTheWindowWhy)
{
    int argc = 1;
    char name[] = "recorder_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto window = std::make_unique<WarningWindow>();
    recorder.SetRecordDlg(window.get(), 1010);
    const uint8_t op[] = {VCR_CMD_SHOWVIDEOWND, 1};
    auto runUntil = [&](auto done) {
        return WaitUntil([&] {
            QCoreApplication::processEvents();
            return done();
        });
    };

    ASSERT_FALSE(Start().empty());
    ASSERT_EQ(recorder.WriteCommand(op, 2), 1);
    recorder.StopRecord();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->count, 0) << "the user's own stop";

    struct rlimit oldLimit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    void (*oldHandler)(int) = SIG_DFL;

    const struct
    {
        const char* name;
        std::function<void()> fail, restore;
        int param;
    } cases[] = {
        {"free space at 5 MB", [&] { probe.available = CRecordFileWriter::kMinFreeBytes; },
         [&] { probe.available = 1'000'000'000; }, CRecordCommandEvent::kWriterEndedDiskFull},
        {"a file size limit",
         [&] {
             oldHandler = std::signal(SIGXFSZ, SIG_IGN);
             struct rlimit tight = oldLimit;
             tight.rlim_cur = 160;
             setrlimit(RLIMIT_FSIZE, &tight);
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &oldLimit);
             std::signal(SIGXFSZ, oldHandler);
         },
         CRecordCommandEvent::kWriterEndedOtherError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->count = 0;
        ASSERT_FALSE(Start().empty());
        const std::string path = recorder.RecordingPath();
        ASSERT_EQ(recorder.WriteCommand(op, 2), 1);
        c.fail();
        clock.Advance(CRecorder::kFlushAgeMs);
        recorder.FlushAgedBuffers();
        const bool told = runUntil([&] { return window->count > 0; });
        c.restore();
        ASSERT_TRUE(told);
        EXPECT_EQ(window->commandId, 1010);
        EXPECT_EQ(window->param, c.param);
        EXPECT_TRUE(recorder.IsRecording()) << "running until the client stops it";
        recorder.StopRecord();
        QCoreApplication::processEvents();
        EXPECT_EQ(window->count, 1) << "told once";
        CVcrFileReader reader;
        ASSERT_TRUE(reader.Open(path));
        EXPECT_FALSE(reader.Damaged());
    }
}
} // namespace
