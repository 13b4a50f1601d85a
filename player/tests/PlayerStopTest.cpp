// The player program stopped by a signal in the middle of a conversion: the
// program's run goes on in a process of its own, converting a recording of
// the fixture tool, until SIGTERM; FFmpeg reads what it left.
#include "AnswerQuestion.h"
#include "AudioDevice.h"
#include "Brisel.h"
#include "ImageButton.h"
#include "PlayDlg.h"
#include "PlayerApp.h"
#include "TestApp.h"
#include "WmvProbe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The child's program folder; its Record/ holds the recording to convert.
constexpr const char* kChildFolder = "OSTREL_STOP_TEST_FOLDER";
constexpr const char* kChildSource = "OSTREL_STOP_TEST_SOURCE";
// The lines the child writes its conversion's clock on.
constexpr const char* kClockLine = "conversion clock ";

// Run in a process of its own by the tests below: the player as the program
// runs it, converting the recording as the recording list's command does,
// writing the conversion's clock to stdout as it goes.
TEST(PlayerStop, ChildConverting)
{
    const char* folder = std::getenv(kChildFolder);
    const char* source = std::getenv(kChildSource);
    if (!folder || !source)
        GTEST_SKIP() << "only run by the stop-signal tests";
    TestApp();
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [] {
        char drain[8192];
        while (AudioVirtual_ReadPlayback(drain, sizeof drain) > 0) {
        }
        std::printf("%s%u\n", kClockLine, BSP_GetCurTime());
        std::fflush(stdout);
    });
    clock.start(50);
    QTimer::singleShot(0, [source] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = dynamic_cast<ostrel::CPlayDlg*>(window)) {
                OnNextQuestion([](ostrel::CMessageBox& box) { box.OkButton()->click(); });
                dialog->ConvertFile(QString::fromLocal8Bit(source));
            }
    });
    EXPECT_EQ(ostrel::CPlayerApp::Run(QString::fromLocal8Bit(folder), QString()), 0);
}

// The child, with its stdout on a pipe.
class ConvertingPlayer
{
public:
    ConvertingPlayer(const QString& folder, const QString& source)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv(kChildFolder, QFile::encodeName(folder).constData(), 1);
            ::setenv(kChildSource, QFile::encodeName(source).constData(), 1);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execl("/proc/self/exe", "ostrel_stop_tests", "--gtest_filter=PlayerStop.ChildConverting",
                    nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
    }
    ~ConvertingPlayer()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    // Reads the child's clock until it has reached `ms` or the bound
    // passes; whether it got there.
    bool WaitForClock(uint32_t ms, std::chrono::milliseconds bound)
    {
        const auto end = Steady::now() + bound;
        while (m_reached < ms && Steady::now() < end && Read(100)) {
        }
        return m_reached >= ms;
    }
    // The conversion's clock when it was last seen running: after the child
    // ended, where its conversion stopped.
    uint32_t Reached() const { return m_reached; }
    // Sends the signal and waits up to `bound` for the child to end; its
    // wait status, or -1 when it still runs.
    int Stop(int signal, std::chrono::milliseconds bound)
    {
        ::kill(m_pid, signal);
        const auto end = Steady::now() + bound;
        int status = 0;
        do {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                while (Read(0)) {
                }
                return status;
            }
            std::this_thread::sleep_for(10ms);
        } while (Steady::now() < end);
        return -1;
    }

private:
    // Takes what the child wrote within `ms`; false once it has closed its end.
    bool Read(int ms)
    {
        pollfd readable{m_out, POLLIN, 0};
        if (::poll(&readable, 1, ms) <= 0)
            return ms > 0;
        char bytes[512];
        const ssize_t n = ::read(m_out, bytes, sizeof bytes);
        if (n <= 0)
            return false;
        m_text.append(bytes, size_t(n));
        const size_t prefix = std::strlen(kClockLine);
        for (size_t line; (line = m_text.find('\n')) != std::string::npos; m_text.erase(0, line + 1))
            if (m_text.compare(0, prefix, kClockLine) == 0)
                if (const auto clock = uint32_t(std::stoul(m_text.substr(prefix, line - prefix))); clock > 0)
                    m_reached = clock;
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_ended = false;
    std::string m_text;
    uint32_t m_reached = 0;
};

// How long a recording is and how far into its conversion the player is stopped.
struct StopCase
{
    int recordingMs;
    uint32_t stopAtMs;
};

void PrintTo(const StopCase& stop, std::ostream* out)
{
    *out << stop.recordingMs << " ms recording stopped at " << stop.stopAtMs << " ms";
}

class PlayerStopTest : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(PlayerStopTest, SigtermDuringAConversionFinishesTheWmvAndExitsZero)
{
    const StopCase stop = GetParam();
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    ASSERT_EQ(QProcess::execute(QStringLiteral(VCR_FIXTURE_PROGRAM),
                                {made.path(), QString::number(stop.recordingMs)}),
              0);
    const QStringList found = QDir(made.path()).entryList({QStringLiteral("*.vcr")}, QDir::Files);
    ASSERT_FALSE(found.isEmpty()) << "the fixture tool made no recording";

    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    const QString folder = program.path() + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Record")));
    const QString source = folder + QStringLiteral("Record/meeting.vcr");
    ASSERT_TRUE(QFile::copy(made.path() + QLatin1Char('/') + found.first(), source));

    ConvertingPlayer player(folder, source);
    ASSERT_TRUE(player.WaitForClock(stop.stopAtMs, std::chrono::milliseconds(stop.recordingMs) + 120s))
        << "the conversion never got there";
    const int status = player.Stop(SIGTERM, 5s);
    ASSERT_NE(status, -1) << "still running 5 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;

    // The audio clocks the file; the container's own duration adds the
    // pictures the writer leaves out at the start.
    if (!WmvProbe::Available())
        GTEST_SKIP() << "ffprobe is not installed";
    const WmvProbe probe = WmvProbe::Of(folder + QStringLiteral("Record/meeting.wmv"));
    const double reached = player.Reached() / 1000.0;
    EXPECT_NEAR(probe.audioDuration, reached, 1.0) << probe.text.toStdString();
    EXPECT_NEAR(probe.videoDuration, reached, 1.0) << probe.text.toStdString();
}

// Within the writer's first buffered megabyte, and well past it.
INSTANTIATE_TEST_SUITE_P(IntoAConversion, PlayerStopTest,
                         ::testing::Values(StopCase{6000, 3000}, StopCase{33000, 30000}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return "At" + std::to_string(info.param.stopAtMs / 1000) + "s";
                         });

} // namespace
