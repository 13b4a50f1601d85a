// The main dialog over the recorder library's player, on recordings the
// fixture tool makes; FFmpeg reads what a conversion wrote.
#include "AnswerQuestion.h"
#include "AudioDevice.h"
#include "CommonButton.h"
#include "ImageButton.h"
#include "PlayDlg.h"
#include "PlayVideoWnd.h"
#include "PlayerEngine.h"
#include "PlayerLanguageManager.h"
#include "SkinLanguage.h"
#include "TestApp.h"
#include "WmvProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using ostrel::CPlayDlg;

namespace {

// A recording of the fixture tool, made once per length.
QString Recording(int ms = 2500)
{
    static std::map<int, std::pair<std::unique_ptr<QTemporaryDir>, QString>> made;
    auto& [folder, path] = made[ms];
    if (folder)
        return path;
    folder = std::make_unique<QTemporaryDir>();
    if (QProcess::execute(QStringLiteral(VCR_FIXTURE_PROGRAM), {folder->path(), QString::number(ms)}) != 0)
        return path;
    const QStringList found = QDir(folder->path()).entryList({QStringLiteral("*.vcr")}, QDir::Files);
    if (!found.isEmpty())
        path = folder->path() + QLatin1Char('/') + found.first();
    return path;
}

// ffprobe's format name of the file; empty when it cannot read it.
QString ProbeFormat(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=format_name"), QStringLiteral("-of"),
                 QStringLiteral("default=nw=1:nk=1"), path});
    probe.waitForFinished(30000);
    return probe.exitCode() == 0 ? QString::fromUtf8(probe.readAllStandardOutput()).trimmed() : QString();
}

class PlayDlgLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        ostrel::CMessageBox::SetNoticeTimeoutMs(60000);
        ASSERT_TRUE(dir.isValid());
        program = dir.path() + QLatin1Char('/');
        QDir().mkpath(program + QStringLiteral("Record"));
        QFile shipped(QStringLiteral(QUILLON_PLAYER_PACK));
        if (shipped.open(QIODevice::ReadOnly))
            language.LoadXmlText(shipped.readAll().toStdString());
        language.SetCodePage(1252);
        SetSkinLanguage(&language);
    }
    void TearDown() override
    {
        dialog.reset();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<ostrel::CMessageBox*>(widget); box && !box->IsQuestion())
                box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSkinLanguage(nullptr);
    }
    void Open(const QStringList& playList = {})
    {
        dialog = std::make_unique<CPlayDlg>(engine, program);
        dialog->PlayListPaths() = playList;
        dialog->InitDialog();
    }
    // Runs the events, draining what the player plays, until done or the limit.
    template <typename Done> bool Pump(int limitMs, Done done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < limitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            char drain[8192];
            while (AudioVirtual_ReadPlayback(drain, sizeof drain) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    static QStringList Notices()
    {
        QStringList texts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<ostrel::CMessageBox*>(widget);
                box && !box->IsQuestion() && box->isVisible())
                texts << box->Text();
        return texts;
    }
    QString CopyRecording(const char* name, int ms = 2500)
    {
        const QString path = program + QStringLiteral("Record/") + QLatin1String(name);
        QFile::copy(Recording(ms), path);
        return path;
    }

    QTemporaryDir dir;
    QString program;
    ostrel::CLanguageManager language;
    ostrel::CBriselPlayerEngine engine;
    std::unique_ptr<CPlayDlg> dialog;
};

TEST_F(PlayDlgLibraryTest, AStartWithAFileThatIsNoRecordingStaysBrowsing)
{
    const QString path = program + QStringLiteral("Record/notes .vcr");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are notes, not a recording");
    file.close();
    Open({path});
    EXPECT_FALSE(dialog->IsStarted());
    EXPECT_TRUE(dialog->List()->isVisibleTo(dialog.get()));
    EXPECT_EQ(Notices(), QStringList{PackString(3003).replace(QLatin1String("%s"), path)});
}

// A FIFO named as the recording has no writer: it is refused at once with
// the same message, and the dialog goes on.
TEST_F(PlayDlgLibraryTest, AStartWithAFifoIsRefusedAtOnceAndStaysBrowsing)
{
    const QString path = program + QStringLiteral("Record/pipe.vcr");
    ASSERT_EQ(0, ::mkfifo(QFile::encodeName(path).constData(), 0600));
    // Should the open wait for a writer, one comes after a generous while, so
    // that the test fails instead of hanging.
    std::mutex lock;
    std::condition_variable doneChanged;
    bool done = false;
    bool waited = false;
    std::thread writer([&] {
        std::unique_lock held(lock);
        if (doneChanged.wait_for(held, std::chrono::seconds(30), [&] { return done; }))
            return;
        waited = true;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    Open({path});
    {
        std::lock_guard held(lock);
        done = true;
    }
    doneChanged.notify_all();
    writer.join();
    EXPECT_FALSE(waited) << "opening the FIFO waited for a writer";
    EXPECT_FALSE(dialog->IsStarted());
    EXPECT_TRUE(dialog->List()->isVisibleTo(dialog.get()));
    EXPECT_EQ(Notices(), QStringList{PackString(3003).replace(QLatin1String("%s"), path)});
}

TEST_F(PlayDlgLibraryTest, AStartWithARecordingPlaysIt)
{
    ASSERT_FALSE(Recording().isEmpty()) << "the fixture tool made no recording";
    const QString path = CopyRecording("meeting.vcr");
    Open({path});
    EXPECT_TRUE(dialog->IsRunning());
    EXPECT_TRUE(Pump(5000, [this] { return engine.GetCurTime() > 300; }));
    dialog->OnStop();
    EXPECT_FALSE(dialog->IsStarted());
}

TEST_F(PlayDlgLibraryTest, ConvertingWritesTheWmvBesideTheRecordingReplacingOnlyAfterOk)
{
    ASSERT_FALSE(Recording().isEmpty()) << "the fixture tool made no recording";
    const QString source = CopyRecording("x.vcr");
    const QString destination = program + QStringLiteral("Record/x.wmv");
    {
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    Open();
    auto answer = [](bool overwrite) {
        OnNextQuestion([overwrite](ostrel::CMessageBox& box) {
            OnNextQuestion([overwrite](ostrel::CMessageBox& second) {
                overwrite ? second.OkButton()->click() : second.CancelButton()->click();
            });
            box.OkButton()->click();
        });
    };
    answer(false);
    EXPECT_EQ(dialog->ConvertFile(source), 0);
    EXPECT_EQ(QFileInfo(destination).size(), 3);

    answer(true);
    ASSERT_EQ(dialog->ConvertFile(source), 1);
    EXPECT_TRUE(dialog->IsFullScreen());
    ASSERT_TRUE(Pump(30000, [this] { return !dialog->IsConverting(); }));
    EXPECT_TRUE(Notices().contains(PackString(3004)));
    EXPECT_TRUE(QFile::exists(source));
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(ProbeFormat(destination), QStringLiteral("asf"));
}

TEST_F(PlayDlgLibraryTest, ConvertingACutRecordingEndsWithTheReadErrorAndAReadableWmv)
{
    ASSERT_FALSE(Recording().isEmpty()) << "the fixture tool made no recording";
    const QString source = CopyRecording("cut.vcr");
    ASSERT_EQ(QProcess::execute(QStringLiteral(VCR_FIXTURE_PROGRAM),
                                {QStringLiteral("--cut"), source, QStringLiteral("1500")}),
              0);
    Open();
    OnNextQuestion([](ostrel::CMessageBox& box) { box.OkButton()->click(); });
    ASSERT_EQ(dialog->ConvertFile(source), 1);
    ASSERT_TRUE(Pump(30000, [this] { return !dialog->IsConverting(); }));
    EXPECT_FALSE(dialog->IsFullScreen());
    EXPECT_EQ(Notices(), QStringList{PackString(3009)});
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(ProbeFormat(program + QStringLiteral("Record/cut.wmv")), QStringLiteral("asf"));
}

TEST_F(PlayDlgLibraryTest, ClosingDuringAConversionLeavesAReadableWmv)
{
    ASSERT_FALSE(Recording().isEmpty()) << "the fixture tool made no recording";
    const QString source = CopyRecording("y.vcr");
    Open();
    OnNextQuestion([](ostrel::CMessageBox& box) { box.OkButton()->click(); });
    ASSERT_EQ(dialog->ConvertFile(source), 1);
    Pump(800, [] { return false; });
    ASSERT_TRUE(dialog->IsConverting());
    dialog.reset();
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(ProbeFormat(program + QStringLiteral("Record/y.wmv")), QStringLiteral("asf"));
}

// Closing the full-screen video by the window manager ends the conversion
// as Escape does: the dialog comes back browsing, without the completion
// notice, and the file holds the recording up to the point reached.
TEST_F(PlayDlgLibraryTest, ClosingTheConversionsWindowFinishesTheWmvAndBrowses)
{
    ASSERT_FALSE(Recording(6000).isEmpty()) << "the fixture tool made no recording";
    const QString source = CopyRecording("closed.vcr", 6000);
    Open();
    OnNextQuestion([](ostrel::CMessageBox& box) { box.OkButton()->click(); });
    ASSERT_EQ(dialog->ConvertFile(source), 1);
    ASSERT_TRUE(Pump(60000, [this] { return engine.GetCurTime() >= 2000; }));
    const uint32_t reached = engine.GetCurTime();
    ASSERT_TRUE(dialog->VideoWnd()->isWindow());
    dialog->VideoWnd()->windowHandle()->close();
    EXPECT_TRUE(Pump(2000, [this] { return !dialog->IsConverting(); }));
    EXPECT_FALSE(dialog->IsStarted());
    EXPECT_FALSE(dialog->IsFullScreen());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->List()->isVisible());
    EXPECT_FALSE(Notices().contains(PackString(3004)));
    if (!WmvProbe::Available())
        GTEST_SKIP() << "ffprobe is not installed";
    // The audio clocks the file; the container's own duration adds the
    // pictures the writer leaves out at the start.
    const WmvProbe probe = WmvProbe::Of(program + QStringLiteral("Record/closed.wmv"));
    EXPECT_NEAR(probe.audioDuration, reached / 1000.0, 1.0) << probe.text.toStdString();
    EXPECT_NEAR(probe.videoDuration, reached / 1000.0, 1.0) << probe.text.toStdString();
}

TEST_F(PlayDlgLibraryTest, ALanguageWithoutTextsLeavesThemEmpty)
{
    language.SetCodePage(1028);
    const QString path = program + QStringLiteral("Record/none.vcr");
    Open({path});
    EXPECT_TRUE(dialog->List()->headerItem()->text(0).isEmpty());
    EXPECT_TRUE(dialog->PlayButton()->toolTip().isEmpty());
    EXPECT_EQ(Notices(), QStringList{QString()});
}

} // namespace
