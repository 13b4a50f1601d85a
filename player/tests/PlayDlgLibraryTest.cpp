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
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using ostrel::CPlayDlg;

namespace {

// A recording of the fixture tool, made once per length and wall mode (none:
// the panes as the fixture records them).
QString Recording(int ms = 2500, const QString& wallMode = {})
{
    static std::map<std::pair<int, QString>, std::pair<std::unique_ptr<QTemporaryDir>, QString>> made;
    auto& [folder, path] = made[{ms, wallMode}];
    if (folder)
        return path;
    folder = std::make_unique<QTemporaryDir>();
    QStringList arguments{folder->path(), QString::number(ms)};
    if (!wallMode.isEmpty())
        arguments << wallMode;
    if (QProcess::execute(QStringLiteral(VCR_FIXTURE_PROGRAM), arguments) != 0)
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

// The share of the area's pixels that are not black.
double Lit(const QImage& picture, const QRect& area)
{
    int lit = 0, all = 0;
    for (int y = std::max(0, area.top()); y <= std::min(area.bottom(), picture.height() - 1); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(area.right(), picture.width() - 1); ++x, ++all)
            lit += QColor(picture.pixel(x, y)).value() > 24;
    return double(lit) / std::max(1, all);
}

// What is wrong with a picture of a pane wider than 4:3 (its top left at the
// picture's) that should show the fixture's four videos in one column: as
// high as the pane, one above another from its top left, each 4:3 and whole.
// Empty when it shows them. The camera's colour bars have one black bar
// among eight, so a tile's area, and the last 60 pixels of its width, are
// mostly lit.
std::string ColumnOfFourProblem(const QImage& picture, const QSize& pane)
{
    constexpr int kEdge = 6; // scaling and coding blur the tiles' edges
    const int height = pane.height() / 4, width = height * 4 / 3;
    std::ostringstream problem;
    for (int i = 0; i < 4; ++i) {
        const QRect tile(kEdge, i * height + kEdge, width - 2 * kEdge, height - 2 * kEdge);
        const QRect rightEdge(width - 60 - kEdge, i * height + kEdge, 60, height - 2 * kEdge);
        if (Lit(picture, tile) < 0.5 || Lit(picture, rightEdge) < 0.4)
            problem << "tile " << i << " lit " << Lit(picture, tile) << ", its right edge "
                    << Lit(picture, rightEdge) << "; ";
    }
    const QRect beside(width + kEdge, 0, pane.width() - width - kEdge, pane.height());
    if (Lit(picture, beside) > 0.02)
        problem << "lit beside the column: " << Lit(picture, beside) << "; ";
    return problem.str();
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
    QString CopyRecording(const char* name, int ms = 2500, const QString& wallMode = {})
    {
        const QString path = program + QStringLiteral("Record/") + QLatin1String(name);
        QFile::copy(Recording(ms, wallMode), path);
        return path;
    }
    // The video wall: the video library's window among the video window's children.
    QWidget* Wall() const
    {
        for (QWidget* w : dialog->VideoWnd()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (std::strcmp(w->metaObject()->className(), "VideoWidget") == 0)
                return w;
        return nullptr;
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

// The full client records its chat view as the one-column wall with the
// whiteboard and the chat off: the wall is the whole pane, wider than 4:3.
TEST_F(PlayDlgLibraryTest, AChatViewRecordingShowsItsVideosInTheWindow)
{
    ASSERT_FALSE(Recording(3000, QStringLiteral("0")).isEmpty()) << "the fixture tool made no recording";
    const QString path = CopyRecording("chat view.vcr", 3000, QStringLiteral("0"));
    Open({path});
    ASSERT_TRUE(dialog->IsRunning());
    const QRect pane = dialog->VideoWnd()->PaneRect();
    ASSERT_GT(pane.width() * 3, pane.height() * 4) << "the window's pane is wider than 4:3";
    std::string problem = "no wall over the whole pane";
    Pump(30000, [&] {
        QWidget* wall = Wall();
        if (!wall || wall->isHidden() || wall->geometry() != pane)
            return false;
        problem = ColumnOfFourProblem(wall->grab().toImage(), pane.size());
        return problem.empty();
    });
    EXPECT_EQ(problem, "") << "in a pane of " << pane.width() << " x " << pane.height();
    dialog->OnStop();
}

// A conversion keeps the panes where the video window had them when it
// started, in the dialog; its file holds their top left 800 x 600 pixels.
TEST_F(PlayDlgLibraryTest, AChatViewRecordingConvertsWithItsVideos)
{
    ASSERT_FALSE(Recording(3000, QStringLiteral("0")).isEmpty()) << "the fixture tool made no recording";
    const QString source = CopyRecording("chat.vcr", 3000, QStringLiteral("0"));
    Open();
    const QRect pane = dialog->VideoWnd()->PaneRect();
    ASSERT_GT(pane.width() * 3, pane.height() * 4) << "the window's pane is wider than 4:3";
    ASSERT_TRUE(QRect(0, 0, 800, 600).contains(pane));
    OnNextQuestion([](ostrel::CMessageBox& box) { box.OkButton()->click(); });
    ASSERT_EQ(dialog->ConvertFile(source), 1);
    ASSERT_TRUE(Pump(60000, [this] { return !dialog->IsConverting(); }));
    if (!WmvProbe::Available())
        GTEST_SKIP() << "ffprobe is not installed";

    // Four pictures a second, decoded by ffmpeg at the size of the owner's
    // part the file holds.
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                  program + QStringLiteral("Record/chat.wmv"), QStringLiteral("-vf"),
                  QStringLiteral("fps=4,scale=800:600"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
    ASSERT_TRUE(decode.waitForFinished(60000));
    const QByteArray frames = decode.readAllStandardOutput();
    constexpr qsizetype kFrame = 800 * 600 * 3;
    ASSERT_GE(frames.size() / kFrame, 4) << decode.readAllStandardError().toStdString();
    std::vector<std::string> problems; // of each picture
    for (qsizetype at = 0; at + kFrame <= frames.size(); at += kFrame) {
        const QImage picture(reinterpret_cast<const uchar*>(frames.constData() + at), 800, 600, 800 * 3,
                             QImage::Format_RGB888);
        problems.push_back(ColumnOfFourProblem(picture, pane.size()));
    }
    // From the first picture that shows the column (the camera may open late
    // on a loaded machine), every one shows it, at three moments at least.
    const auto first = std::find(problems.begin(), problems.end(), std::string());
    ASSERT_GE(problems.end() - first, 3) << "the first picture: " << problems.front();
    for (auto it = first; it != problems.end(); ++it)
        EXPECT_EQ(*it, "") << "picture " << it - problems.begin() << " of " << problems.size();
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
