#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "Logger.h"
#include "PlayerTestSupport.h"
#include "RawFile.h"
#include "RecordPlayer.h"
#include "VcrFileReader.h"
#include "WaitUntil.h"

namespace {
using Records = std::vector<std::string>;

class RecordPlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureCoreApplication(); }

    void SetUp() override { Make(); }

    // A fresh player and layout (and owner) on the manual clock.
    void Make()
    {
        m_player.reset();
        m_layout = std::make_unique<FakeLayout>();
        m_layout->clock = [this] { return m_player->GetCurTime(); };
        m_owner = std::make_unique<EventOwner>();
        m_player = std::make_unique<CRecordPlayer>(
            *m_layout, RecordPlayerEnv{&m_clock, &m_waiter, nullptr, m_blockRead});
    }

    // Plays the file to its end; the one event posted.
    int PlayToEnd(const std::string& path)
    {
        EXPECT_EQ(1, m_player->StartPlay(m_owner.get(), path));
        EXPECT_TRUE(m_owner->WaitForEvent());
        return m_owner->events.empty() ? 0 : m_owner->events.back();
    }

    TempDir m_dir;
    std::string m_path = m_dir.File("meeting.vcr");
    ManualClock m_clock{5000};
    JumpingWaiter m_waiter{m_clock};
    CFileReadThread::ReadFunction m_blockRead;
    std::unique_ptr<FakeLayout> m_layout;
    std::unique_ptr<EventOwner> m_owner;
    std::unique_ptr<CRecordPlayer> m_player;
};

struct PlayCase
{
    const char* name;
    uint32_t duration;
    std::vector<std::vector<TestRecord>> blocks;
    Records played;
    int event;
};

TEST_F(RecordPlayerTest, PlaysEachRecordAtItsTimeAndReportsHowPlaybackEnded)
{
    const PlayCase cases[] = {
        {"empty recording", 3000, {}, {}, WM_PLAYER_END},
        {"records within the duration",
         3000,
         {{{VCR_STREAM_CHAT, 0, "hi"}, {VCR_STREAM_CHAT, 2500, "bye"}},
          {{VCR_STREAM_VIDEO, 400, "v1"}, {VCR_STREAM_VIDEO, 3000, "v2"}},
          {{VCR_STREAM_BOARD, 100, "b1"}}},
         {"5:hi", "3:b1", "2:v1", "5:bye", "2:v2"},
         WM_PLAYER_END},
        {"a record beyond the duration",
         1000,
         {{{VCR_STREAM_AUDIO, 200, "a1"}, {VCR_STREAM_AUDIO, 1001, "a2"}}},
         {"1:a1"},
         WM_PLAYER_ERROR},
        {"audio before video of the same time",
         1000,
         {{{VCR_STREAM_VIDEO, 500, "v"}}, {{VCR_STREAM_CHAT, 500, "c"}}, {{VCR_STREAM_AUDIO, 500, "a"}}},
         {"1:a", "2:v", "5:c"},
         WM_PLAYER_END},
        // A chat record of the colour word alone is refused by the chat pane.
        {"a refused record is skipped",
         1000,
         {{{VCR_STREAM_CHAT, 100, "one"}, {VCR_STREAM_CHAT, 200, ""}, {VCR_STREAM_CHAT, 300, "three"}}},
         {"5:one", "5:three"},
         WM_PLAYER_ERROR},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File(std::string(c.name) + ".vcr");
        WriteRecording(path, c.duration, c.blocks);
        Make();
        EXPECT_EQ(c.event, PlayToEnd(path));
        EXPECT_EQ(1u, m_owner->events.size());
        EXPECT_EQ(c.played, m_layout->Records());
        // Each record was handed over when the media clock reached its time.
        std::map<std::string, uint32_t> due;
        for (const auto& block : c.blocks) {
            for (const TestRecord& r : block)
                due[std::to_string(r.stream) + ":" + r.text] = r.time;
        }
        for (const FakeLayout::Call& call : m_layout->Calls()) {
            if (due.count(call.what)) {
                EXPECT_EQ(due[call.what], call.clock) << call.what;
            }
        }
        EXPECT_EQ(0u, m_player->GetCurTime()) << "the clock after the end";
        EXPECT_EQ(c.duration, m_player->GetTotalTime());
        m_player->Stop();
        const Records calls = m_layout->What();
        EXPECT_EQ("create", calls.front());
        EXPECT_EQ("reset", calls.at(1));
        EXPECT_EQ("destroy", calls.back());
    }
}

TEST_F(RecordPlayerTest, PauseWaitResumeContinuesFromThePausedClock)
{
    std::vector<TestRecord> audio;
    for (uint32_t t = 0; t <= 2000; t += 250)
        audio.push_back({VCR_STREAM_AUDIO, t, "a" + std::to_string(t)});
    WriteRecording(m_path, 2000, {audio});
    std::atomic<bool> paused{false};
    m_layout->onRecord = [&](const FakeLayout::Call& call) {
        if (call.what == "1:a1000") {
            m_player->Pause();
            paused = true;
        }
    };
    ASSERT_EQ(1, m_player->StartPlay(m_owner.get(), m_path));
    ASSERT_TRUE(WaitUntil([&] { return paused.load(); }));
    EXPECT_EQ(1000u, m_player->GetCurTime());
    m_clock.Advance(60000); // a minute paused
    EXPECT_EQ(1000u, m_player->GetCurTime());
    EXPECT_TRUE(m_layout->Records().size() == 5u) << "nothing is handed over while paused";
    m_player->Resume();
    ASSERT_TRUE(m_owner->WaitForEvent());
    EXPECT_EQ(WM_PLAYER_END, m_owner->events.back());
    const std::vector<FakeLayout::Call> calls = m_layout->Calls();
    size_t records = 0;
    for (const FakeLayout::Call& call : calls) {
        if (call.what.rfind("1:a", 0) == 0) {
            EXPECT_EQ(std::to_string(call.clock), call.what.substr(3)) << "handed over at its time";
            ++records;
        }
    }
    EXPECT_EQ(audio.size(), records);
}

// Waits until the test releases it, then moves the clock to the due time.
class SteppingWaiter final : public IPlayWaiter
{
public:
    explicit SteppingWaiter(ManualClock& clock) : m_clock(clock) {}
    void WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                 const std::function<bool()>& wake) override
    {
        waitingFor = ms;
        while (!wake() && !m_release)
            cv.wait_for(lock, std::chrono::milliseconds(1));
        if (m_release.exchange(false))
            m_clock.Advance(ms);
        waitingFor = 0;
    }
    void Release() { m_release = true; }
    std::atomic<uint32_t> waitingFor{0};

private:
    ManualClock& m_clock;
    std::atomic<bool> m_release{false};
};

TEST_F(RecordPlayerTest, PauseWhileWaitingForARecordNeitherHandsItOverNorHurriesIt)
{
    WriteRecording(m_path, 10000, {{{VCR_STREAM_AUDIO, 0, "a0"}, {VCR_STREAM_AUDIO, 10000, "a10000"}}});
    SteppingWaiter waiter(m_clock);
    CRecordPlayer player(*m_layout, RecordPlayerEnv{&m_clock, &waiter, nullptr, {}});
    m_layout->clock = [&] { return player.GetCurTime(); };
    ASSERT_EQ(1, player.StartPlay(m_owner.get(), m_path));
    ASSERT_TRUE(WaitUntil([&] { return waiter.waitingFor.load() == 10000; }));
    m_clock.Advance(4000);
    player.Pause();
    ASSERT_TRUE(WaitUntil([&] { return waiter.waitingFor.load() == 0; }));
    m_clock.Advance(100000);
    EXPECT_EQ((Records{"1:a0"}), m_layout->Records());
    player.Resume();
    ASSERT_TRUE(WaitUntil([&] { return waiter.waitingFor.load() == 6000; }))
        << "the rest of the time is waited";
    waiter.Release();
    ASSERT_TRUE(m_owner->WaitForEvent());
    const std::vector<FakeLayout::Call> calls = m_layout->Calls();
    EXPECT_EQ("1:a10000", calls.at(3).what);
    EXPECT_EQ(10000u, calls.at(3).clock);
}

TEST_F(RecordPlayerTest, LogsThreadStartsAndStopsAndSkippedRecordsWhateverTheLevel)
{
    struct Sink final : LogSink
    {
        std::mutex lock;
        std::string text;
        void Write(const char* t, size_t n) override
        {
            std::lock_guard guard(lock);
            text.append(t, n);
        }
    } sink;
    Logger::SetDebuggerSink(&sink);
    {
        Logger log(Logger::kDebugger, 0);
        WriteRecording(m_path, 1000, {{{VCR_STREAM_CHAT, 100, ""}}, {{VCR_STREAM_BOARD, 200, "b"}}});
        CRecordPlayer player(*m_layout, RecordPlayerEnv{&m_clock, &m_waiter, &log, {}});
        m_layout->clock = [&] { return player.GetCurTime(); };
        ASSERT_EQ(1, player.StartPlay(m_owner.get(), m_path));
        ASSERT_TRUE(m_owner->WaitForEvent());
        player.Stop();
    }
    Logger::SetDebuggerSink(nullptr);
    EXPECT_NE(std::string::npos, sink.text.find("StartThread\r\n"));
    EXPECT_NE(std::string::npos, sink.text.find("StopThread\r\n"));
    EXPECT_NE(std::string::npos, sink.text.find("Skipped a chat record at 100 ms that playback refused"));
    EXPECT_EQ(std::string::npos, sink.text.find("Enter Fileparser thread!")) << "a level-1 line";
}

TEST_F(RecordPlayerTest, SeekResumesAudioAndVideoAtTheTargetAndReplaysTheRestFromTheStart)
{
    // One long video block (0 to 9 s), chat and layout from the start.
    std::vector<TestRecord> video;
    for (uint32_t t = 0; t < 10000; t += 1000)
        video.push_back({VCR_STREAM_VIDEO, t, "v" + std::to_string(t)});
    VcrLayoutOp add{VCR_CMD_ADDVIDEO, 9};
    VcrLayoutOp split{VCR_CMD_SPLITVIDEOWND, 0, 0, 4};
    WriteRecording(
        m_path, 10000,
        {video,
         {{VCR_STREAM_CHAT, 500, "c1"}, {VCR_STREAM_CHAT, 6000, "c2"}, {VCR_STREAM_CHAT, 9500, "c3"}},
         {{VCR_STREAM_COMMAND, 0, LayoutOpText(add)}, {VCR_STREAM_COMMAND, 7000, LayoutOpText(split)}},
         {{VCR_STREAM_AUDIO, 7200, "a"}}});
    m_layout->onRecord = [&](const FakeLayout::Call& call) {
        if (call.what == "2:v1000") {
            EXPECT_EQ(1, m_player->SetCurTime(7500));
        }
    };
    EXPECT_EQ(WM_PLAYER_END, PlayToEnd(m_path));
    const Records expected = {"create", "reset", "2:v0", "4:op1", "5:c1", "2:v1000",
                              // the seek: layout and chat up to the target at once, in order
                              "reset", "4:op1", "5:c1", "5:c2", "4:op16",
                              // then from the target on
                              "2:v8000", "2:v9000", "5:c3"};
    EXPECT_EQ(expected, m_layout->What());
    for (const FakeLayout::Call& call : m_layout->Calls()) {
        if (call.what == "4:op16" || call.what == "5:c2") {
            EXPECT_EQ(7500u, call.clock) << call.what << " is replayed at once";
        }
    }
}

TEST_F(RecordPlayerTest, TwoSeeksWhilePausedCarryOutOnlyTheLast)
{
    std::vector<TestRecord> audio;
    for (uint32_t t = 0; t <= 5000; t += 1000)
        audio.push_back({VCR_STREAM_AUDIO, t, "a" + std::to_string(t)});
    WriteRecording(m_path, 5000, {audio});
    std::atomic<bool> seeked{false};
    m_layout->onRecord = [&](const FakeLayout::Call& call) {
        if (call.what == "1:a0") {
            m_player->Pause();
            EXPECT_EQ(1, m_player->SetCurTime(2000));
            EXPECT_EQ(1, m_player->SetCurTime(4000));
            seeked = true;
        }
    };
    ASSERT_EQ(1, m_player->StartPlay(m_owner.get(), m_path));
    ASSERT_TRUE(WaitUntil([&] { return seeked.load(); }));
    EXPECT_EQ(4000u, m_player->GetCurTime()) << "a seek while paused moves the clock at once";
    m_player->Resume();
    ASSERT_TRUE(m_owner->WaitForEvent());
    EXPECT_EQ((Records{"create", "reset", "1:a0", "reset", "1:a4000", "1:a5000"}), m_layout->What());
    EXPECT_EQ(std::vector<size_t>{1}, m_layout->ClockStarts()) << "a seek is no start";
}

// A busy machine can start the play thread late: the recording's clock holds
// at its start until the thread starts it, and the layout hears of that start
// (a conversion's file begins there), after the panes and before any record.
TEST_F(RecordPlayerTest, TheClockHoldsUntilThePlayThreadStartsIt)
{
    WriteRecording(m_path, 3000, {{{VCR_STREAM_CHAT, 0, "hi"}, {VCR_STREAM_CHAT, 1000, "bye"}}});
    std::atomic<uint32_t> beforeStart{99};
    m_layout->onClockStart = [&] {
        m_clock.Advance(2000);
        beforeStart = m_player->GetCurTime();
    };
    EXPECT_EQ(WM_PLAYER_END, PlayToEnd(m_path));
    EXPECT_EQ(0u, beforeStart.load()) << "two seconds before the thread started the clock";
    EXPECT_EQ(std::vector<size_t>{1}, m_layout->ClockStarts());
    const auto calls = m_layout->Calls();
    ASSERT_EQ(4u, calls.size()); // create, reset and the two records
    EXPECT_EQ("5:hi", calls[2].what);
    EXPECT_EQ(0u, calls[2].clock);
    EXPECT_EQ(1000u, calls[3].clock);
}

TEST_F(RecordPlayerTest, SeekTakesTheTotalTimeAndRefusesOneMillisecondMore)
{
    WriteRecording(m_path, 4000, {{{VCR_STREAM_CHAT, 100, "x"}}});
    bool seeked = false;
    m_layout->onRecord = [&](const FakeLayout::Call&) {
        if (!std::exchange(seeked, true)) {
            EXPECT_EQ(0, m_player->SetCurTime(4001));
            EXPECT_EQ(1, m_player->SetCurTime(4000));
        }
    };
    EXPECT_EQ(WM_PLAYER_END, PlayToEnd(m_path));
    EXPECT_EQ((Records{"create", "reset", "5:x", "reset", "5:x"}), m_layout->What());
    EXPECT_EQ("Weekly review", m_player->GetMeetingName());
    EXPECT_EQ(16u, m_player->GetMeetingDate().size()); // "%Y-%m-%d %H:%M"
}

// Audio, video and chat in six rounds, the blocks of a round in that order in
// the file: audio blocks at 0, 100, ..., 500, video at 30, ..., chat at 60, ...;
// each block holds five records 20 ms apart, named by their time in four
// digits, so that every audio record is 20 bytes and a block 100.
constexpr uint32_t kDamageStreams[] = {VCR_STREAM_AUDIO, VCR_STREAM_VIDEO, VCR_STREAM_CHAT};
constexpr uint32_t kRounds = 6;

std::string TimeText(uint32_t t)
{
    char text[12];
    std::snprintf(text, sizeof text, "%04u", t);
    return text;
}

std::vector<std::vector<TestRecord>> DamageFixture()
{
    std::vector<std::vector<TestRecord>> blocks;
    for (uint32_t round = 0; round < kRounds; ++round) {
        for (uint32_t s = 0; s < std::size(kDamageStreams); ++s) {
            std::vector<TestRecord>& block = blocks.emplace_back();
            for (uint32_t t = round * 100 + s * 30; t < round * 100 + s * 30 + 100; t += 20)
                block.push_back({kDamageStreams[s], t, TimeText(t)});
        }
    }
    return blocks;
}

// The index slot of a fixture block (the writer keeps them in file order).
size_t DamageSlot(uint32_t stream, uint32_t round)
{
    const uint32_t s = stream == VCR_STREAM_AUDIO ? 0 : stream == VCR_STREAM_VIDEO ? 1 : 2;
    return round * std::size(kDamageStreams) + s;
}

// Each stream's record times as handed over, in order; from the last reset on.
std::map<uint32_t, std::vector<uint32_t>> TimesByStream(const Records& calls)
{
    std::map<uint32_t, std::vector<uint32_t>> times;
    for (const std::string& call : calls) {
        if (call == "reset")
            times.clear();
        else if (call.size() > 2 && call[1] == ':')
            times[uint32_t(call[0] - '0')].push_back(uint32_t(std::stoul(call.substr(2))));
    }
    return times;
}

// The fixture's times of a stream from `from` on, up to `last` (inclusive).
std::vector<uint32_t> FixtureTimes(uint32_t stream, uint32_t from = 0, uint32_t last = 0xFFFFFFFF)
{
    std::vector<uint32_t> times;
    for (const auto& block : DamageFixture()) {
        for (const TestRecord& r : block) {
            if (r.stream == stream && r.time >= from && r.time <= last)
                times.push_back(r.time);
        }
    }
    return times;
}

// The fixture as its writer left it, and where its blocks and entries lie.
struct DamageFixtureFile
{
    explicit DamageFixtureFile(const std::string& path)
    {
        WriteRecording(path, 1000, DamageFixture());
        bytes = ReadAll(path);
        page = U32At(bytes, VCRHEADER::kBlockIndexOffset);
    }
    // The entry field (8 offset, 12 length) of a fixture block.
    size_t EntryField(uint32_t stream, uint32_t round, size_t field) const
    {
        return page + VCRINDEXPAGE::SlotOffset(uint32_t(DamageSlot(stream, round))) + field;
    }
    uint32_t BlockOffset(uint32_t stream, uint32_t round) const
    {
        return U32At(bytes, EntryField(stream, round, 8));
    }

    std::vector<uint8_t> bytes;
    uint32_t page = 0;
};

// Damages the fixture's bytes, or makes a block read fail.
using Damage =
    std::function<void(const DamageFixtureFile&, std::vector<uint8_t>&, CFileReadThread::ReadFunction&)>;

void AudioBlockPastTheEnd(const DamageFixtureFile& f, std::vector<uint8_t>& b, CFileReadThread::ReadFunction&)
{
    SetU32At(b, f.EntryField(VCR_STREAM_AUDIO, 2, 8), uint32_t(b.size()) + 1000);
}

void AudioBlockLongerThanTheFile(const DamageFixtureFile& f, std::vector<uint8_t>& b,
                                 CFileReadThread::ReadFunction&)
{
    SetU32At(b, f.EntryField(VCR_STREAM_AUDIO, 2, 12), 0xFFFFFFF0);
}

void AudioBlockUnreadable(const DamageFixtureFile& f, std::vector<uint8_t>&,
                          CFileReadThread::ReadFunction& read)
{
    read = [bad = f.BlockOffset(VCR_STREAM_AUDIO, 2)](const CRawFile& file, uint64_t offset, void* data,
                                                      size_t length) -> int64_t {
        if (offset == bad) {
            errno = EIO;
            return -1;
        }
        return file.ReadAt(offset, data, length);
    };
}

struct DamageCase
{
    const char* name;
    Damage damage;
    // The last record time of each stream that plays.
    uint32_t lastAudio, lastVideo, lastChat;
    int event;
};

TEST_F(RecordPlayerTest, EveryRecordBeforeTheDamagePlaysAndTheOtherStreamsPlayToTheirEnd)
{
    const DamageFixtureFile fixture(m_path);
    constexpr uint32_t kAll = 0xFFFFFFFF;
    const DamageCase cases[] = {
        {"intact", [](auto&, auto&, auto&) {}, kAll, kAll, kAll, WM_PLAYER_END},
        // Blocks are written audio, video, chat per round: the cut takes the
        // rest of round 3 and all later rounds; four of the cut block's five
        // records are whole.
        {"file cut 90 % into the audio block at 300",
         [](const DamageFixtureFile& f, std::vector<uint8_t>& b, auto&) {
             b.resize(f.BlockOffset(VCR_STREAM_AUDIO, 3) + 90);
         },
         360, 310, 340, WM_PLAYER_ERROR},
        // The last block of the file: its read comes back short, every record whole.
        {"the last chat block runs past the end",
         [](const DamageFixtureFile& f, std::vector<uint8_t>& b, auto&) {
             SetU32At(b, f.EntryField(VCR_STREAM_CHAT, kRounds - 1, 12), 1000);
         },
         kAll, kAll, kAll, WM_PLAYER_ERROR},
        {"the audio block at 200 cannot be read", AudioBlockUnreadable, 180, kAll, kAll, WM_PLAYER_ERROR},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = fixture.bytes;
        m_blockRead = {};
        c.damage(fixture, bytes, m_blockRead);
        WriteAll(m_path, bytes);
        Make();
        // The one event comes after the last record (it is the thread's last act).
        EXPECT_EQ(c.event, PlayToEnd(m_path));
        EXPECT_EQ(1u, m_owner->events.size());
        auto played = TimesByStream(m_layout->What());
        EXPECT_EQ(FixtureTimes(VCR_STREAM_AUDIO, 0, c.lastAudio), played[VCR_STREAM_AUDIO]);
        EXPECT_EQ(FixtureTimes(VCR_STREAM_VIDEO, 0, c.lastVideo), played[VCR_STREAM_VIDEO]);
        EXPECT_EQ(FixtureTimes(VCR_STREAM_CHAT, 0, c.lastChat), played[VCR_STREAM_CHAT]);
        m_player->Stop();
    }
}

// Inserts a copy of the entry in `from` into slot `to` of the fixture's index
// page, the entries from `to` on moving up one slot.
void InsertEntry(const DamageFixtureFile& f, std::vector<uint8_t>& b, size_t from, size_t to)
{
    const size_t count = U32At(b, f.page + VCRINDEXPAGE::kCountOffset);
    const auto slot = [&](size_t i) { return b.begin() + long(f.page + VCRINDEXPAGE::SlotOffset(uint32_t(i))); };
    const std::vector<uint8_t> entry(slot(from), slot(from) + VCRINDEXPAGE::kEntrySize);
    std::copy_backward(slot(to), slot(count), slot(count + 1));
    std::copy(entry.begin(), entry.end(), slot(to));
    SetU32At(b, f.page + VCRINDEXPAGE::kCountOffset, uint32_t(count + 1));
}

// The offset in the file of a record field (0 time, 4 length) of a fixture block.
size_t RecordField(const DamageFixtureFile& f, uint32_t stream, uint32_t round, uint32_t record, size_t field)
{
    const size_t recordSize = VCRRECORD::kHeadSize + kVcrStreams[stream - 1].prefixLength + 4;
    return f.BlockOffset(stream, round) + record * recordSize + field;
}

TEST_F(RecordPlayerTest, EachDamageCostsOnlyWhatIsDamagedAndTheEndIsReportedAsDamage)
{
    const DamageFixtureFile fixture(m_path);
    struct Case
    {
        const char* name;
        std::function<void(const DamageFixtureFile&, std::vector<uint8_t>&)> damage;
        // The records lost: of this stream, from this time to that one.
        uint32_t stream, lostFrom, lostTo;
    } cases[] = {
        {"entry stream type 0",
         [](auto& f, auto& b) { SetU32At(b, f.EntryField(VCR_STREAM_VIDEO, 2, 0), 0); }, VCR_STREAM_VIDEO,
         230, 310},
        {"entry offset inside the header", [](auto& f, auto& b) { SetU32At(b, f.EntryField(VCR_STREAM_CHAT, 1, 8), 100); },
         VCR_STREAM_CHAT, 160, 240},
        {"entry length 0", [](auto& f, auto& b) { SetU32At(b, f.EntryField(VCR_STREAM_AUDIO, 3, 12), 0); },
         VCR_STREAM_AUDIO, 300, 380},
        {"entry offset past the end of the file",
         [](auto& f, auto& b) { SetU32At(b, f.EntryField(VCR_STREAM_AUDIO, 2, 8), uint32_t(b.size()) + 1000); },
         VCR_STREAM_AUDIO, 200, 280},
        {"entry length past every stream buffer",
         [](auto& f, auto& b) { SetU32At(b, f.EntryField(VCR_STREAM_AUDIO, 2, 12), 0xFFFFFFF0); },
         VCR_STREAM_AUDIO, 200, 280},
        {"a duplicated entry",
         [](auto& f, auto& b) {
             const size_t slot = DamageSlot(VCR_STREAM_CHAT, 2);
             InsertEntry(f, b, slot, slot + 1);
         },
         0, 0, 0},
        {"two entries overlapping",
         [](auto& f, auto& b) {
             SetU32At(b, f.EntryField(VCR_STREAM_CHAT, 3, 8), f.BlockOffset(VCR_STREAM_CHAT, 3) - 10);
         },
         VCR_STREAM_CHAT, 360, 440},
        {"a record length past its block",
         [](auto& f, auto& b) { SetU32At(b, RecordField(f, VCR_STREAM_AUDIO, 1, 2, 4), 0xFFFFFFFF); },
         VCR_STREAM_AUDIO, 140, 180},
        {"a block length of 4", [](auto& f, auto& b) { SetU32At(b, f.EntryField(VCR_STREAM_VIDEO, 1, 12), 4); },
         VCR_STREAM_VIDEO, 130, 210},
        {"a record time beyond the duration",
         [](auto& f, auto& b) { SetU32At(b, RecordField(f, VCR_STREAM_CHAT, 4, 1, 0), 5000); }, VCR_STREAM_CHAT,
         480, 540},
    };
    for (const Case& c : cases) {
        for (const bool seek : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (seek ? ", with a seek back to 0 at the end" : ""));
            std::vector<uint8_t> bytes = fixture.bytes;
            c.damage(fixture, bytes);
            WriteAll(m_path, bytes);
            Make();
            if (seek) {
                m_layout->onRecord = [this, seeked = false](const FakeLayout::Call& call) mutable {
                    if (call.what == "1:0580" && !std::exchange(seeked, true)) {
                        EXPECT_EQ(1, m_player->SetCurTime(0));
                    }
                };
            }
            EXPECT_EQ(WM_PLAYER_ERROR, PlayToEnd(m_path));
            EXPECT_EQ(1u, m_owner->events.size());
            const Records calls = m_layout->What();
            if (seek) {
                EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "reset")) << "the seek was carried out";
            }
            // From the last reset on: every record of every other block once, in order.
            auto played = TimesByStream(calls);
            for (const uint32_t stream : kDamageStreams) {
                std::vector<uint32_t> want = FixtureTimes(stream);
                if (stream == c.stream) {
                    std::erase_if(want, [&](uint32_t t) { return t >= c.lostFrom && t <= c.lostTo; });
                }
                EXPECT_EQ(want, played[stream]) << "stream " << stream;
            }
            m_player->Stop();
        }
    }
}

// A hostile index names one chat block of 64 KB 51,200 times, at rising
// times: the block is played once, so what reaches the chat pane is that
// block's text and no more.
TEST_F(RecordPlayerTest, BlockNamedByManyEntriesIsPlayedOnce)
{
    std::vector<TestRecord> chat;
    for (uint32_t i = 0; i < 1000; ++i)
        chat.push_back({VCR_STREAM_CHAT, i, std::string(53, char('a' + i % 26))});
    WriteRecording(m_path, 60000, {chat});
    std::vector<uint8_t> bytes = ReadAll(m_path);
    const uint32_t page = U32At(bytes, VCRHEADER::kBlockIndexOffset);
    const std::vector<uint8_t> entry(bytes.begin() + page + VCRINDEXPAGE::SlotOffset(0),
                                     bytes.begin() + page + VCRINDEXPAGE::SlotOffset(1));
    ASSERT_GT(U32At(entry, 12), 64000u);
    // 50 full pages at the end of the file, chained, the header pointing at the first.
    constexpr uint32_t kPages = 50;
    SetU32At(bytes, VCRHEADER::kBlockIndexOffset, uint32_t(bytes.size()));
    for (uint32_t p = 0; p < kPages; ++p) {
        const size_t at = bytes.size();
        bytes.resize(at + VCRINDEXPAGE::kSize);
        SetU32At(bytes, at, p + 1 < kPages ? uint32_t(at + VCRINDEXPAGE::kSize) : kVcrNoOffset);
        SetU32At(bytes, at + VCRINDEXPAGE::kCountOffset, VCRINDEXPAGE::kEntries);
        for (uint32_t i = 0; i < VCRINDEXPAGE::kEntries; ++i) {
            const size_t slot = at + VCRINDEXPAGE::SlotOffset(i);
            std::copy(entry.begin(), entry.end(), bytes.begin() + long(slot));
            SetU32At(bytes, slot + 4, p * VCRINDEXPAGE::kEntries + i); // the block time rises
        }
    }
    WriteAll(m_path, bytes);

    EXPECT_EQ(WM_PLAYER_ERROR, PlayToEnd(m_path)) << "the index is damaged";
    size_t textBytes = 0;
    const Records records = m_layout->Records();
    for (const std::string& r : records)
        textBytes += r.size() - 2; // behind "5:"
    EXPECT_EQ(chat.size(), records.size());
    EXPECT_EQ(chat.size() * 53, textBytes);
}

// Anything but a regular file is refused at once: opening a FIFO would wait
// for a writer that never comes.
TEST_F(RecordPlayerTest, FifoIsRefusedAtOnce)
{
    const std::string fifo = m_dir.File("fifo.vcr");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    auto started = std::async(std::launch::async, [&] { return m_player->StartPlay(m_owner.get(), fifo); });
    if (started.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Unblock the open so that the test ends; it has failed already.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "opening a FIFO waited for a writer";
        started.wait();
        ::close(writer);
        return;
    }
    EXPECT_EQ(0, started.get());
    EXPECT_EQ(0u, m_player->GetTotalTime());
    VCRHEADER header;
    std::string why;
    EXPECT_FALSE(CVcrFileReader::ReadHeader(fifo, header, why));
    EXPECT_NE(why.find("fifo.vcr"), std::string::npos) << why;
    CRawFile raw;
    EXPECT_FALSE(raw.OpenRead(fifo));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_FALSE(raw.OpenRead(m_dir.File("")));
    EXPECT_EQ(EISDIR, errno);
}

TEST_F(RecordPlayerTest, SeekPastTheDamagePlaysTheRestAndStillReportsTheDamage)
{
    const DamageFixtureFile fixture(m_path);
    const std::pair<const char*, Damage> cases[] = {
        {"the audio block at 200 lies past the end", AudioBlockPastTheEnd},
        {"the audio block at 200 is longer than the file", AudioBlockLongerThanTheFile},
        {"the audio block at 200 cannot be read", AudioBlockUnreadable},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = fixture.bytes;
        m_blockRead = {};
        damage(fixture, bytes, m_blockRead);
        WriteAll(m_path, bytes);
        Make();
        // The audio has ended at the damage by then; the clock moves past it.
        m_layout->onRecord = [this](const FakeLayout::Call& call) {
            if (call.what == "2:0230") {
                EXPECT_EQ(1, m_player->SetCurTime(350));
            }
        };
        EXPECT_EQ(WM_PLAYER_ERROR, PlayToEnd(m_path));
        const Records calls = m_layout->What();
        const auto seek = std::find(calls.begin() + 2, calls.end(), "reset");
        ASSERT_NE(seek, calls.end());
        auto before = TimesByStream(Records(calls.begin(), seek));
        EXPECT_EQ(FixtureTimes(VCR_STREAM_AUDIO, 0, 180), before[VCR_STREAM_AUDIO]);
        auto after = TimesByStream(calls);
        EXPECT_EQ(FixtureTimes(VCR_STREAM_AUDIO, 350), after[VCR_STREAM_AUDIO]);
        EXPECT_EQ(FixtureTimes(VCR_STREAM_VIDEO, 350), after[VCR_STREAM_VIDEO]);
        EXPECT_EQ(FixtureTimes(VCR_STREAM_CHAT), after[VCR_STREAM_CHAT]) << "replayed from the start";
        m_player->Stop();
    }
}

TEST_F(RecordPlayerTest, DamagedIndexPlaysTheEntriesBeforeTheDamageThenReportsAnError)
{
    WriteRecording(
        m_path, 1000,
        {{{VCR_STREAM_CHAT, 10, "c1"}}, {{VCR_STREAM_CHAT, 20, "c2"}}, {{VCR_STREAM_CHAT, 30, "c3"}}});
    std::vector<uint8_t> bytes = ReadAll(m_path);
    const uint32_t page = U32At(bytes, VCRHEADER::kBlockIndexOffset);
    SetU32At(bytes, page + VCRINDEXPAGE::SlotOffset(2) + 8, 0x7FFFFFF0); // the third block lies outside
    WriteAll(m_path, bytes);
    EXPECT_EQ(WM_PLAYER_ERROR, PlayToEnd(m_path));
    EXPECT_EQ((Records{"5:c1", "5:c2"}), m_layout->Records());
}

TEST_F(RecordPlayerTest, RefusesWhatIsNoRecording)
{
    WriteAll(m_path, Pattern(3, 400));
    EXPECT_EQ(0, m_player->StartPlay(m_owner.get(), m_path));
    EXPECT_EQ(0, m_player->StartPlay(m_owner.get(), m_dir.File("missing.vcr")));
    EXPECT_EQ(0u, m_player->GetCurTime());
    EXPECT_TRUE(m_layout->What().empty());
}

// The owner's thread stops playback while whiteboard and chat data wait there
// undelivered: the play thread only posted them, so Stop returns at once, and
// the panes it destroys drop what is still queued.
TEST_F(RecordPlayerTest, StopOnTheOwnersThreadReturnsAndDropsUndeliveredPaneEvents)
{
    class Pane final : public QObject
    {
    public:
        std::atomic<int> delivered{0};
        bool event(QEvent* e) override
        {
            if (e->type() < QEvent::User)
                return QObject::event(e);
            ++delivered;
            return true;
        }
    } pane;
    // Blocks of 1000 records each, as the streams' 64 KB buffers would hold them.
    std::vector<std::vector<TestRecord>> blocks;
    for (uint32_t t = 0; t < 100000; t += 10) {
        if (t % 10000 == 0) {
            blocks.emplace_back();
            blocks.emplace_back();
        }
        blocks[blocks.size() - 2].push_back({VCR_STREAM_BOARD, t, "stroke"});
        blocks.back().push_back({VCR_STREAM_CHAT, t + 5, "line"});
    }
    WriteRecording(m_path, 100000, blocks);
    std::atomic<int> posted{0};
    std::atomic<bool> destroyed{false};
    struct PostingLayout final : public IPlayLayout
    {
        Pane* pane;
        std::atomic<int>* posted;
        std::atomic<bool>* destroyed;
        bool CreatePanes(QObject*, bool) override { return true; }
        void DestroyPanes() override
        {
            QCoreApplication::removePostedEvents(pane);
            *destroyed = true;
        }
        void Reset() override { Post(QEvent::User + 501, nullptr, 0); }
        void SetWindowRect(const QRect&) override {}
        bool OnAudioRecord(const uint8_t*, uint32_t) override { return true; }
        bool OnVideoRecord(const uint8_t*, uint32_t) override { return true; }
        bool OnBoardRecord(const uint8_t* d, uint32_t n) override { return Post(QEvent::User + 500, d, n); }
        bool OnCommandRecord(const uint8_t*, uint32_t) override { return true; }
        bool OnChatRecord(const uint8_t* d, uint32_t n) override { return Post(QEvent::User + 700, d, n); }
        bool Post(int type, const uint8_t* d, uint32_t n)
        {
            struct Data final : QEvent
            {
                Data(int t, const uint8_t* d, uint32_t n) : QEvent(static_cast<Type>(t)), bytes(d, d + n) {}
                std::vector<uint8_t> bytes;
            };
            QCoreApplication::postEvent(pane, new Data(type, d, n));
            ++*posted;
            return true;
        }
    } layout;
    layout.pane = &pane;
    layout.posted = &posted;
    layout.destroyed = &destroyed;
    // Real time: the play thread hands records over as they come due.
    CRecordPlayer player(layout);
    ASSERT_EQ(1, player.StartPlay(m_owner.get(), m_path));
    ASSERT_TRUE(WaitUntil([&] { return posted.load() > 20; }));
    player.Stop();
    EXPECT_TRUE(destroyed.load());
    QCoreApplication::processEvents();
    EXPECT_EQ(0, pane.delivered.load());
    EXPECT_TRUE(m_owner->events.empty()) << "a stopped play thread posts neither end nor error";
}

TEST_F(RecordPlayerTest, ReadsEmbeddedFilesWholeOrNotAtAll)
{
    WriteAll(m_dir.File("page.bmp"), Pattern(4, 300));
    {
        ManualClock clock;
        CVcrFileWriter writer(clock);
        ASSERT_TRUE(writer.Create(m_path, "m"));
        clock.Advance(1000);
        ASSERT_TRUE(writer.AppendFile(m_dir.File("page.bmp"), 3, 1));
    }
    std::vector<uint8_t> buffer(400, 0xEE);
    EXPECT_EQ(0, m_player->ReadEmbeddedFile(3, 1, buffer.data(), 400)) << "no player started";
    ASSERT_EQ(1, m_player->StartPlay(m_owner.get(), m_path));
    VCRFILEENTRY entry;
    ASSERT_EQ(1, m_player->FindEmbeddedFile(3, 1, entry));
    EXPECT_EQ(300u, entry.length);
    EXPECT_EQ(0, m_player->FindEmbeddedFile(1, 3, entry));
    EXPECT_EQ(0, m_player->ReadEmbeddedFile(3, 1, buffer.data(), 299)) << "a buffer too small";
    ASSERT_EQ(1, m_player->ReadEmbeddedFile(3, 1, buffer.data(), 400));
    EXPECT_EQ(Pattern(4, 300), std::vector<uint8_t>(buffer.begin(), buffer.begin() + 300));
    // The file loses its end: a short read is a failure, not stale bytes.
    ASSERT_EQ(0, ::truncate(m_path.c_str(), entry.offset + 200));
    EXPECT_EQ(0, m_player->ReadEmbeddedFile(3, 1, buffer.data(), 400));
    m_player->Stop();
}
} // namespace
