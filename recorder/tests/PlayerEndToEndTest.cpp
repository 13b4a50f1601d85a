// The player through its exports, offscreen, with the virtual audio device:
// recordings made by the fixture tool (real encoded audio and MPEG-4 video
// through the recorder exports) are played, moved, paused and converted, and
// what comes out is checked with FFmpeg and plain maths.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QTextEdit>
#include <QWidget>

#include "AudioDevice.h"
#include "Brisel.h"
#include "PlaybackOracle.h"
#include "RecorderTestSupport.h"
#include "VcrTestSupport.h"

namespace {
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr QEvent::Type kPlayerError = QEvent::Type(QEvent::User + 100);
constexpr QEvent::Type kPlayerEnd = QEvent::Type(QEvent::User + 101);

QApplication& App()
{
    static int argc = 1;
    static char name[] = "brisel_player_e2e";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class Owner : public QWidget
{
public:
    std::vector<int> events;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == kPlayerError || e->type() == kPlayerEnd) {
            events.push_back(e->type());
            return true;
        }
        return QWidget::event(e);
    }
};

// Records with the fixture tool; with killAfter the tool is killed by SIGKILL then.
std::string FindRecording(const std::string& folder)
{
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".vcr")
            return e.path().string();
    }
    return {};
}

// With `killAt`, the fixture is killed once its file holds that much of the
// recording, however slowly a loaded machine lets it write.
std::string Record(const std::string& folder, int ms, std::chrono::milliseconds killAt = 0ms)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        execl(VCR_FIXTURE_PROGRAM, VCR_FIXTURE_PROGRAM, folder.c_str(), std::to_string(ms).c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    bool ended = false;
    if (killAt > 0ms) {
        // Waits for the file, not for a time: a loaded machine may start the
        // tool late. The limit only bounds a tool that never gets there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms) + 120s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            const std::string file = FindRecording(folder);
            if (!file.empty() && BSP_GetFileTotalTime(file.c_str()) >= uint32_t(killAt.count()))
                break;
            std::this_thread::sleep_for(50ms);
        }
        if (!ended)
            kill(pid, SIGKILL);
    }
    if (!ended)
        waitpid(pid, &status, 0);
    if (killAt > 0ms ? !WIFSIGNALED(status) : !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return {};
    return FindRecording(folder);
}

class PlayerEndToEndTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        s_recording = Record(s_dir->File(""), 6000);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(s_recording.empty()) << "the fixture tool made no recording";
        App();
        owner = std::make_unique<Owner>();
        owner->resize(800, 600);
        owner->show();
        int16_t drain[4096];
        while (AudioVirtual_ReadPlayback(drain, sizeof drain) > 0) {
        }
    }
    void TearDown() override
    {
        BSP_StopPlay();
        owner.reset();
    }

    // Runs the owner's events for a while, keeping what the virtual device plays.
    void Pump(std::chrono::milliseconds time)
    {
        const auto end = Steady::now() + time;
        while (Steady::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            DrainAudio();
            std::this_thread::sleep_for(2ms);
        }
    }
    void DrainAudio()
    {
        int16_t buffer[4096];
        unsigned n;
        while ((n = AudioVirtual_ReadPlayback(buffer, sizeof buffer)) > 0)
            played.insert(played.end(), buffer, buffer + n / 2);
    }
    // Runs the owner's events until `done` holds; the limit only bounds a
    // failing test, however slowly a loaded machine plays.
    template <typename Pred> bool PumpUntil(Pred done, std::chrono::milliseconds limit)
    {
        const auto end = Steady::now() + limit;
        while (!done() && Steady::now() < end)
            Pump(20ms);
        return done();
    }
    bool WaitForEvent(std::chrono::milliseconds limit)
    {
        return PumpUntil([this] { return !owner->events.empty(); }, limit);
    }
    // Runs the owner's events until the recording's clock has reached `ms`,
    // however late a loaded machine starts the play thread.
    bool PumpUntilClock(uint32_t ms)
    {
        return PumpUntil([ms] { return BSP_GetCurTime() >= ms; }, 60s);
    }

    // The wall is the video library's window (its class is the library's own copy).
    QWidget* Wall() const
    {
        for (QWidget* w : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (std::strcmp(w->metaObject()->className(), "VideoWidget") == 0)
                return w;
        }
        return nullptr;
    }
    QTextEdit* Chat() const { return owner->findChild<QTextEdit*>(); }
    // The whiteboard frame: the pane that is neither wall nor chat.
    QWidget* Board() const
    {
        for (QWidget* w : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w != Wall() && w != Chat())
                return w;
        }
        return nullptr;
    }
    // The share of pixels of the wall's area that are not black.
    double Lit(const QRect& area) const { return Lit(Wall()->grab(area).toImage()); }
    static double Lit(const QImage& shot)
    {
        int lit = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                lit += QColor(shot.pixel(x, y)).value() > 24;
        return double(lit) / std::max(1, shot.width() * shot.height());
    }
    std::vector<std::string> ChatLines() const
    {
        std::vector<std::string> lines;
        for (const QString& line : Chat()->toPlainText().split('\n', Qt::SkipEmptyParts))
            lines.push_back(line.toStdString());
        return lines;
    }

    static TempDir* s_dir;
    static std::string s_recording;
    std::unique_ptr<Owner> owner;
    std::vector<int16_t> played;
};
TempDir* PlayerEndToEndTest::s_dir = nullptr;
std::string PlayerEndToEndTest::s_recording;

double MsSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

bool LinesInOrder(const std::vector<std::string>& lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "line " + std::to_string(i))
            return false;
    }
    return true;
}

TEST_F(PlayerEndToEndTest, PlaysSeeksPausesAndEnds)
{
    ASSERT_EQ(BSP_StartPlay(owner.get(), s_recording.c_str()), 1);
    EXPECT_EQ(BSP_SetWindowRect(RECT{0, 0, 800, 600}), 1);
    const uint32_t total = BSP_GetTotalTime();
    EXPECT_NEAR(total, 6000, 600);
    EXPECT_EQ(BSP_GetMeetingName(), "fixture");
    // The page's picture's blue band and the red rectangle drawn over it.
    bool band = false, rect = false;
    const auto findPage = [&] {
        band = rect = false;
        const QImage page = Board()->grab().toImage();
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c(page.pixel(x, y));
                band |= std::abs(c.red() - 40) < 12 && std::abs(c.green() - 90) < 12 &&
                        std::abs(c.blue() - 200) < 12;
                rect |= std::abs(c.red() - 0xD9) < 12 && std::abs(c.green() - 0x53) < 12 &&
                        std::abs(c.blue() - 0x4F) < 12;
            }
        return band && rect;
    };
    // Two seconds of the recording played: what the checks below look at is there.
    PumpUntil(
        [&] {
            return played.size() >= 32000 && Wall() && Lit(QRect(0, 0, 198, 148)) > 0.5 &&
                   Lit(QRect(0, 148, 198, 148)) > 0.5 && ChatLines().size() >= 4 && Board() && findPage();
        },
        20s);

    // Both tiles of the wall's column present the camera's pictures.
    ASSERT_NE(Wall(), nullptr);
    EXPECT_EQ(Wall()->geometry(), QRect(602, 0, 198, 600));
    EXPECT_GT(Lit(QRect(0, 0, 198, 148)), 0.5);
    EXPECT_GT(Lit(QRect(0, 148, 198, 148)), 0.5);
    EXPECT_LT(Lit(QRect(0, 300, 198, 300)), 0.05) << "no third tile";
    // Chat lines in order, each in its place.
    auto lines = ChatLines();
    EXPECT_GE(lines.size(), 4u);
    EXPECT_TRUE(LinesInOrder(lines)) << Chat()->toPlainText().toStdString();
    // The page is drawn: its picture's blue band and the red rectangle over it.
    ASSERT_NE(Board(), nullptr);
    findPage();
    EXPECT_TRUE(band) << "the page's picture";
    EXPECT_TRUE(rect) << "the rectangle drawn on it";
    // The virtual playback carries both tones.
    ASSERT_GE(played.size(), 32000u);
    const ToneReport tones = AnalyseTones(played, played.size() - 16000, 16000, 16000, {440, 660});
    EXPECT_GT(tones.snrDb, 10) << "tone shares " << tones.shares[0] << " " << tones.shares[1];
    EXPECT_GT(tones.shares[0], 0.2);
    EXPECT_GT(tones.shares[1], 0.2);

    // Pause holds the clock; resume goes on from there. Before the seek, which
    // leaves half the recording to play whenever a loaded machine got here.
    ASSERT_EQ(BSP_Pause(), 1);
    const uint32_t paused = BSP_GetCurTime();
    Pump(300ms);
    EXPECT_EQ(BSP_GetCurTime(), paused);
    const auto resuming = Steady::now();
    ASSERT_EQ(BSP_Resume(), 1);
    const auto resumed = Steady::now();
    Pump(300ms);
    const double least = MsSince(resumed);
    const double cur = BSP_GetCurTime();
    const double most = MsSince(resuming);
    EXPECT_GE(cur, paused + least - 10);
    EXPECT_LE(cur, paused + most + 10);

    // To the middle: the clock moves at once, chat is rebuilt up to there, video
    // resumes. The clock is read between two looks at the wall clock, so that a
    // test thread the machine holds up does not count against the player.
    const uint32_t middle = total / 2;
    const auto sought = Steady::now();
    ASSERT_EQ(BSP_SetCurTime(middle), 1);
    const uint32_t atSeek = BSP_GetCurTime();
    EXPECT_GE(atSeek, middle);
    EXPECT_LE(atSeek, middle + MsSince(sought) + 10);
    EXPECT_EQ(BSP_SetCurTime(total + 1), 0);
    // Every line recorded before the target, none due later than the clock.
    // The seek is carried out by the play thread: until then the pane still
    // shows the lines played before it, as many as a late test let play.
    const auto rebuilt = [&] {
        const size_t shown = ChatLines().size();
        return shown >= middle / 500 + 1 && shown <= BSP_GetCurTime() / 500 + 2;
    };
    PumpUntil(rebuilt, 20s);
    lines = ChatLines();
    const uint32_t now = BSP_GetCurTime();
    EXPECT_TRUE(LinesInOrder(lines)) << Chat()->toPlainText().toStdString();
    EXPECT_GE(lines.size(), middle / 500 + 1);
    EXPECT_LE(lines.size(), now / 500 + 2);
    // A picture of its own after the seek, kept as it was seen: the tile is
    // cleared and placed again when the seek is carried out.
    const QImage before = Wall()->grab(QRect(0, 0, 198, 148)).toImage();
    QImage after = before;
    PumpUntil(
        [&] {
            after = Wall()->grab(QRect(0, 0, 198, 148)).toImage();
            return after != before && Lit(after) > 0.5;
        },
        20s);
    EXPECT_NE(after, before) << "the tiles play on after the seek";
    EXPECT_GT(Lit(after), 0.5);

    ASSERT_TRUE(WaitForEvent(std::chrono::milliseconds(total) + 60s));
    EXPECT_EQ(owner->events, std::vector<int>{kPlayerEnd});
    EXPECT_EQ(BSP_GetCurTime(), 0u);
    EXPECT_EQ(BSP_StopPlay(), 1);
    EXPECT_EQ(BSP_GetTotalTime(), 0u);
}

TEST_F(PlayerEndToEndTest, RecordingKilledMidwayPlaysToItsEnd)
{
    TempDir dir;
    const std::string killed = Record(dir.File(""), 20000, 2000ms);
    ASSERT_FALSE(killed.empty());
    ASSERT_GT(BSP_GetFileTotalTime(killed.c_str()), 1000u);
    ASSERT_EQ(BSP_StartPlay(owner.get(), killed.c_str()), 1);
    ASSERT_TRUE(WaitForEvent(std::chrono::milliseconds(BSP_GetTotalTime() + 3000)));
    EXPECT_EQ(owner->events, std::vector<int>{kPlayerEnd});
}

struct Probe
{
    std::string text;
    bool Has(const std::string& line) const { return text.find(line + "\n") != std::string::npos; }
    // The first stream's (the audio's) duration.
    double Duration() const
    {
        const size_t at = text.find("duration=");
        return at == std::string::npos ? -1 : std::stod(text.substr(at + 9));
    }
};

Probe ProbeWmv(const std::string& path)
{
    return {CommandText(
        "ffprobe -v error -show_entries format=format_name:stream=codec_name,sample_rate,channels,"
        "duration -of default=nw=1 " +
        Quoted(path) + " 2>&1")};
}

// A converted file's audio as 16 kHz mono samples, decoded by ffmpeg.
std::vector<int16_t> DecodedAudio(const std::string& wmv)
{
    const std::vector<uint8_t> bytes =
        CommandOutput("ffmpeg -v error -i " + Quoted(wmv) + " -f s16le -ac 1 -ar 16000 - 2>/dev/null");
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// How long the 16 kHz samples carry sound, wherever it lies: the 20 ms blocks
// above an RMS of 1000, a ninth of the recordings' tones and far above the
// silence the codec makes of nothing.
double SecondsOfSound(const std::vector<int16_t>& pcm)
{
    size_t blocks = 0;
    for (size_t block = 0; block + 320 <= pcm.size(); block += 320) {
        double energy = 0;
        for (size_t i = block; i < block + 320; ++i)
            energy += double(pcm[i]) * pcm[i];
        blocks += std::sqrt(energy / 320) > 1000 ? 1 : 0;
    }
    return double(blocks) * 0.02;
}

TEST_F(PlayerEndToEndTest, ConversionWritesTheWmvFfmpegReads)
{
    TempDir out;
    const std::string wmv = out.File("x.wmv");
    ASSERT_EQ(BSP_StartConvert(owner.get(), s_recording.c_str(), wmv.c_str()), 1);
    const uint32_t total = BSP_GetTotalTime();
    ASSERT_TRUE(WaitForEvent(std::chrono::milliseconds(total + 5000)));
    EXPECT_EQ(owner->events, std::vector<int>{kPlayerEnd});
    BSP_StopConvert();

    const Probe probe = ProbeWmv(wmv);
    EXPECT_TRUE(probe.Has("format_name=asf")) << probe.text;
    EXPECT_TRUE(probe.Has("codec_name=wmv2")) << probe.text;
    EXPECT_TRUE(probe.Has("codec_name=wmav2")) << probe.text;
    EXPECT_TRUE(probe.Has("sample_rate=16000")) << probe.text;
    EXPECT_TRUE(probe.Has("channels=1")) << probe.text;
    // The audio, which clocks the file, lasts as long as the recording (the
    // format's duration adds the pictures the writer leaves out at the start),
    // and then goes on in silence until the stop, which a loaded machine makes
    // late: the sound in it lasts no longer than the recording.
    EXPECT_GT(probe.Duration(), total / 1000.0 - 1.0) << probe.text;
    EXPECT_EQ(CommandText("ffmpeg -v error -i " + Quoted(wmv) + " -f null - 2>&1"), "");
    const std::vector<int16_t> pcm = DecodedAudio(wmv);
    EXPECT_LE(SecondsOfSound(pcm), total / 1000.0 + 0.2) << "in a file of " << probe.Duration() << " s";

    // The converted audio carries both tones.
    ASSERT_GE(pcm.size(), 48000u);
    const ToneReport tones = AnalyseTones(pcm, 32000, 16000, 16000, {440, 660});
    EXPECT_GT(tones.snrDb, 10);
    EXPECT_GT(tones.shares[0], 0.2);
    EXPECT_GT(tones.shares[1], 0.2);

    // Tile 0 at 3 s (the wall's column, 602..800 x 0..148 of the 800 x 600
    // pictures, which the file holds at 640 x 480) against the recorded frames
    // of video 1 around that time, decoded and scaled by ffmpeg; a 4-pixel
    // border is left out of both.
    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(s_recording));
    std::vector<ReadRecord> video;
    ASSERT_TRUE(ReadStream(reader, VCR_STREAM_VIDEO, video));
    std::vector<uint8_t> m4v;
    std::vector<uint32_t> times;
    for (const ReadRecord& r : video) {
        if (U32At(r.bytes, 0) != 1 || r.bytes.size() <= 4 + 7)
            continue;
        m4v.insert(m4v.end(), r.bytes.begin() + 4 + 7, r.bytes.end());
        times.push_back(r.time);
    }
    WriteAll(out.File("video1.m4v"), m4v);
    constexpr size_t kTile = 190 * 140 * 3;
    const std::vector<uint8_t> recorded =
        CommandOutput("ffmpeg -v error -f m4v -i " + Quoted(out.File("video1.m4v")) +
                      " -vf scale=198:148,crop=190:140:4:4 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const std::vector<uint8_t> converted = CommandOutput(
        "ffmpeg -v error -ss 3 -i " + Quoted(wmv) +
        " -frames:v 1 -vf scale=800:600,crop=190:140:606:4 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    ASSERT_EQ(converted.size(), kTile);
    ASSERT_EQ(recorded.size() / kTile, times.size());
    double best = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i] + 1000 >= 3000 && times[i] <= 3300)
            best = std::max(best, Psnr(converted.data(), recorded.data() + i * kTile, kTile));
    }
    EXPECT_GT(best, 20) << "the tile shows the recorded frame of its time";
}

// The fixture cut short 90 % of the way into the audio block that holds 3 s,
// as a disk that filled up or a copy broken off leaves it.
struct CutRecording
{
    std::string path;
    uint32_t blockTime = 0;     // the cut audio block's time
    uint32_t lastWholeTime = 0; // the time of its last whole record
};

CutRecording CutCopy(const std::string& recording, const TempDir& dir)
{
    CutRecording cut{dir.File("cut.vcr")};
    std::filesystem::copy_file(recording, cut.path);
    std::istringstream printed(
        CommandText(std::string(VCR_FIXTURE_PROGRAM) + " --cut " + Quoted(cut.path) + " 3000 2>/dev/null"));
    printed >> cut.blockTime >> cut.lastWholeTime;
    return cut;
}

TEST_F(PlayerEndToEndTest, ConversionOfACutRecordingRunsToTheCutBlocksLastWholeRecord)
{
    TempDir out;
    const CutRecording cut = CutCopy(s_recording, out);
    // The cut block's whole records are most of a second of sound at least.
    ASSERT_GT(cut.lastWholeTime, cut.blockTime + 800) << "block at " << cut.blockTime;
    const std::string wmv = out.File("cut.wmv");
    ASSERT_EQ(BSP_StartConvert(owner.get(), cut.path.c_str(), wmv.c_str()), 1);
    ASSERT_TRUE(WaitForEvent(std::chrono::milliseconds(BSP_GetTotalTime() + 5000)));
    EXPECT_EQ(owner->events, std::vector<int>{kPlayerError}) << "the end of a damaged file is an error";
    BSP_StopConvert();

    // The audio runs to the last whole record. The file goes on in silence
    // until the stop, and a loaded machine plays the records late, so the
    // sound heard, wherever it lies, lasts no longer than the recording up to
    // that record: nothing after it could be read.
    const Probe probe = ProbeWmv(wmv);
    EXPECT_TRUE(probe.Has("codec_name=wmav2")) << probe.text;
    const double last = cut.lastWholeTime / 1000.0;
    EXPECT_GT(probe.Duration(), last - 0.3) << probe.text;
    // The cut block's records are heard: both tones in the 0.4 s that end
    // 0.3 s before its last whole record, well after the block's start.
    const std::vector<int16_t> pcm = DecodedAudio(wmv);
    const size_t from = size_t((last - 0.7) * 16000);
    ASSERT_GE(pcm.size(), from + 6400);
    const ToneReport tones = AnalyseTones(pcm, from, 6400, 16000, {440, 660});
    EXPECT_GT(tones.snrDb, 10);
    EXPECT_GT(tones.shares[0], 0.2);
    EXPECT_GT(tones.shares[1], 0.2);
    EXPECT_LE(SecondsOfSound(pcm), last + 0.2) << "in a file of " << probe.Duration() << " s";
}

TEST_F(PlayerEndToEndTest, ConversionEndedEarlyLeavesAFileFfprobeReads)
{
    TempDir out;
    // The file lasts as long as the conversion had reached when it was ended:
    // two seconds of the recording's clock, however late a loaded machine
    // starts the play thread or lets the test look.
    const auto expectWhole = [](const std::string& wmv, uint32_t reachedMs) {
        SCOPED_TRACE(wmv);
        const Probe probe = ProbeWmv(wmv);
        EXPECT_TRUE(probe.Has("format_name=asf")) << probe.text;
        EXPECT_GT(reachedMs, 500u);
        EXPECT_NEAR(probe.Duration(), reachedMs / 1000.0, 0.8) << probe.text;
        EXPECT_EQ(CommandText("ffmpeg -v error -i " + Quoted(wmv) + " -f null - 2>&1"), "");
    };
    // Ended by stopping the player, and by starting another playback.
    const std::string stopped = out.File("stopped.wmv"), replaced = out.File("replaced.wmv");
    ASSERT_EQ(BSP_StartConvert(owner.get(), s_recording.c_str(), stopped.c_str()), 1);
    PumpUntilClock(2000);
    uint32_t reached = BSP_GetCurTime();
    EXPECT_EQ(BSP_StopPlay(), 1);
    expectWhole(stopped, reached);
    ASSERT_EQ(BSP_StartConvert(owner.get(), s_recording.c_str(), replaced.c_str()), 1);
    PumpUntilClock(2000);
    reached = BSP_GetCurTime();
    ASSERT_EQ(BSP_StartPlay(owner.get(), s_recording.c_str()), 1);
    expectWhole(replaced, reached);
}
// A conversion holds the whole meeting: its .wmv is no more readable than the
// recording it comes from, whatever the umask, also where it replaces a file.
TEST_F(PlayerEndToEndTest, ConversionIsAsPrivateAsItsRecording)
{
    struct Case
    {
        const char* name;
        mode_t recording;
        int existing; // mode of a .wmv already there, -1 for none
        mode_t expected;
    } const cases[] = {
        {"a recording as the client writes it", 0600, -1, 0600},
        {"a recording its owner shared with the group", 0640, -1, 0640},
        {"a readable .wmv of an earlier conversion", 0600, 0644, 0600},
    };
    const mode_t previous = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const std::string recording = out.File("meeting.vcr"), wmv = out.File("meeting.wmv");
        std::filesystem::copy_file(s_recording, recording);
        ASSERT_EQ(::chmod(recording.c_str(), c.recording), 0);
        if (c.existing >= 0) {
            WriteAll(wmv, std::vector<uint8_t>(64, 'x'));
            ASSERT_EQ(::chmod(wmv.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        ASSERT_EQ(BSP_StartConvert(owner.get(), recording.c_str(), wmv.c_str()), 1);
        struct stat st
        {
        };
        EXPECT_EQ(::stat(wmv.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
        BSP_StopConvert();
        EXPECT_EQ(::stat(wmv.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << "once finished";
        EXPECT_TRUE(ProbeWmv(wmv).Has("format_name=asf"));
    }
    ::umask(previous);
}

// Run in a process of its own by the test below: a conversion still running
// when the program ends.
TEST_F(PlayerEndToEndTest, ChildConvertingAtExit)
{
    const char* out = std::getenv("BRISEL_CONVERT_AT_EXIT");
    if (!out)
        GTEST_SKIP() << "only run by LibraryUnloadFinishesTheConversionsFile";
    ASSERT_EQ(BSP_StartConvert(owner.get(), s_recording.c_str(), out), 1);
    PumpUntilClock(2000);
    std::exit(0);
}

TEST_F(PlayerEndToEndTest, LibraryUnloadFinishesTheConversionsFile)
{
    TempDir out;
    const std::string wmv = out.File("exit.wmv");
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("BRISEL_CONVERT_AT_EXIT", wmv.c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execl("/proc/self/exe", "brisel_player_e2e_tests",
              "--gtest_filter=PlayerEndToEndTest.ChildConvertingAtExit", nullptr);
        _exit(127);
    }
    const auto forked = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The conversion runs in real time: it can have lasted no longer than the
    // child did, which a loaded machine makes start and end late.
    const double childSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - forked).count();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Probe probe = ProbeWmv(wmv);
    EXPECT_TRUE(probe.Has("format_name=asf")) << probe.text;
    EXPECT_GT(probe.Duration(), 2.0 - 0.8) << probe.text;
    EXPECT_LT(probe.Duration(), childSeconds + 0.5) << probe.text;
    EXPECT_EQ(CommandText("ffmpeg -v error -i " + Quoted(wmv) + " -f null - 2>&1"), "");
}
} // namespace
