#include "PlayDlg.h"
#include "AnswerQuestion.h"
#include "CommonButton.h"
#include "DBSliderCtrl.h"
#include "ImageButton.h"
#include "PlayVideoWnd.h"
#include "PlayerApp.h"
#include "PlayerEngine.h"
#include "PlayerLanguageManager.h"
#include "PlayerSkin.h"
#include "RecordPlayer.h"
#include "SkinLanguage.h"
#include "TestApp.h"
#include "WindowProperty.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QSet>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

using ostrel::CPlayDlg;

namespace {

// Records what the dialog asks of the engine; paths in `unplayable` fail.
struct FakeEngine : ostrel::IPlayerEngine
{
    int StartPlay(QWidget*, const QString& path) override
    {
        played << path;
        return unplayable.contains(path) ? 0 : 1;
    }
    int StartConvert(QWidget*, const QString& path, const QString& destination) override
    {
        converted << path + QLatin1String(" -> ") + destination;
        destinationExisted = QFile::exists(destination);
        return convertFails ? 0 : 1;
    }
    int StopPlay() override
    {
        ++stops;
        return 1;
    }
    void StopConvert() override { ++convertStops; }
    int Pause() override
    {
        ++pauses;
        return 1;
    }
    int Resume() override
    {
        ++resumes;
        return 1;
    }
    uint32_t GetCurTime() override { return now; }
    int SetCurTime(uint32_t ms) override
    {
        seeks << ms;
        return 1;
    }
    uint32_t GetTotalTime() override { return 60000; }
    int SetWindowRect(const QRect& rect) override
    {
        windowRect = rect;
        return 1;
    }

    QSet<QString> unplayable;
    bool convertFails = false;
    bool destinationExisted = false;
    QStringList played;
    QStringList converted;
    QList<uint32_t> seeks;
    int stops = 0;
    int convertStops = 0;
    int pauses = 0;
    int resumes = 0;
    uint32_t now = 1000;
    QRect windowRect;
};

enum class State
{
    Browsing,
    Playing,
    Paused,
    FullScreen,
    Converting,
};

const char* Name(State state)
{
    static const char* names[] = {"browsing", "playing", "paused", "full screen", "converting"};
    return names[int(state)];
}

class PlayDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        ostrel::CMessageBox::SetNoticeTimeoutMs(60000);
        ASSERT_TRUE(dir.isValid());
        program = dir.path() + QLatin1Char('/');
        meeting = program + QStringLiteral("Record/2026-12-14/review/");
        QDir().mkpath(meeting);
        for (const char* name : {"a.vcr", "b.vcr", "c.vcr"})
            Touch(meeting + QLatin1String(name));
        QFile shipped(QStringLiteral(QUILLON_PLAYER_PACK));
        if (shipped.open(QIODevice::ReadOnly))
            language.LoadXmlText(shipped.readAll().toStdString());
        language.SetCodePage(1252);
        SetSkinLanguage(&language);
        dialog = std::make_unique<CPlayDlg>(engine, program);
        dialog->InitDialog();
        app.SetMainDialog(dialog.get());
        QApplication::instance()->installEventFilter(&app);
    }
    void TearDown() override
    {
        QApplication::instance()->removeEventFilter(&app);
        dialog.reset();
        CloseNotices();
        SetSkinLanguage(nullptr);
    }

    static void Touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("OBMR");
    }
    QString Path(const char* name) const { return meeting + QLatin1String(name); }

    static QStringList Notices()
    {
        QStringList texts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<ostrel::CMessageBox*>(widget);
                box && !box->IsQuestion() && box->isVisible())
                texts << box->Text();
        return texts;
    }
    static void CloseNotices()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<ostrel::CMessageBox*>(widget); box && !box->IsQuestion())
                box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QString Pack(unsigned id) { return PackString(id); }

    // Selects the named rows of the recording list, showing the meeting first.
    void Select(std::initializer_list<const char*> names)
    {
        ostrel::CRecordListCtrl* list = dialog->List();
        list->ShowFolder(meeting);
        list->clearSelection();
        for (const char* name : names)
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (list->topLevelItem(i)->data(0, ostrel::CRecordListCtrl::kNameRole).toString() ==
                    QLatin1String(name))
                    list->topLevelItem(i)->setSelected(true);
    }

    void Play(const QStringList& paths)
    {
        dialog->PlayListPaths() = paths;
        dialog->PlayList();
    }

    // Brings the dialog into the state with a.vcr (and b.vcr) as its list.
    void Enter(State state)
    {
        switch (state) {
        case State::Browsing:
            break;
        case State::Playing:
            Play({Path("a.vcr"), Path("b.vcr")});
            break;
        case State::Paused:
            Play({Path("a.vcr"), Path("b.vcr")});
            dialog->Slider()->SetPos(2000);
            dialog->OnPlayPause();
            break;
        case State::FullScreen:
            Play({Path("a.vcr"), Path("b.vcr")});
            dialog->EnterFullScreen();
            break;
        case State::Converting:
            OnNextQuestion([](ostrel::CMessageBox& box) { box.OkButton()->click(); });
            ASSERT_EQ(dialog->ConvertFile(Path("a.vcr")), 1);
            break;
        }
        ASSERT_EQ(dialog->IsStarted(), state != State::Browsing) << Name(state);
        ASSERT_EQ(dialog->IsRunning(), state == State::Playing || state == State::FullScreen) << Name(state);
        ASSERT_EQ(dialog->IsFullScreen(), state == State::FullScreen || state == State::Converting)
            << Name(state);
        ASSERT_EQ(dialog->IsConverting(), state == State::Converting) << Name(state);
    }

    QTemporaryDir dir;
    QString program;
    QString meeting;
    ostrel::CLanguageManager language;
    FakeEngine engine;
    ostrel::CPlayerApp app;
    std::unique_ptr<CPlayDlg> dialog;
};

const State kAllStates[] = {State::Browsing, State::Playing, State::Paused, State::FullScreen,
                            State::Converting};

TEST_F(PlayDlgTest, StartsAsTheMainWindowAtTheOrigin)
{
    EXPECT_EQ(dialog->geometry(), QRect(0, 0, 686, 590));
    EXPECT_FALSE(dialog->VideoWnd()->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->List()->headerItem()->text(0), Pack(3010));
    EXPECT_EQ(dialog->PlayButtonStrip(), CPlayDlg::kPlayStrip);
    EXPECT_EQ(dialog->PlayButton()->toolTip(), Pack(3014));
    EXPECT_EQ(dialog->Browser().RecordFolder(), program + QStringLiteral("Record/"));
    // Icon 128 of the program's pictures.
    const QImage icon = ostrel::LoadPlayerBitmap(128);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(dialog->windowIcon().pixmap(icon.size()).toImage().convertToFormat(QImage::Format_RGB32),
              icon.convertToFormat(QImage::Format_RGB32));
}

TEST_F(PlayDlgTest, TheOpenButtonShowsItsWholeCaptionInEveryPack)
{
    for (const uint32_t codePage : {1252u, 936u, 950u}) {
        language.SetCodePage(codePage);
        CPlayDlg translated(engine, program);
        translated.InitDialog();
        ostrel::CCommonButton* open = nullptr;
        for (auto* button : translated.findChildren<ostrel::CCommonButton*>())
            if (GetControlId(button) == 1002)
                open = button;
        ASSERT_NE(open, nullptr);
        EXPECT_FALSE(open->text().isEmpty()) << codePage;
        EXPECT_EQ(open->DisplayText().toStdString(), open->text().toStdString()) << codePage;
        // It ends before the play button begins.
        EXPECT_LT(open->geometry().right(), translated.PlayButton()->geometry().left()) << codePage;
    }
    language.SetCodePage(1252);
}

// Acts on the next open-file dialog once its modal loop runs.
void OnNextFileDialog(std::function<void(QFileDialog&)> act)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(*chooser);
        }
    });
    poll->start(5);
}

TEST_F(PlayDlgTest, TheOpenDialogStartsInTheRecordFolderAndItsChoiceBecomesThePlayList)
{
    // Qt's own dialog, which a test can reach on any platform.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QString folder;
    QStringList filters;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    OnNextFileDialog([&](QFileDialog& chooser) {
        folder = chooser.directory().absolutePath();
        filters = chooser.nameFilters();
        mode = chooser.fileMode();
        // The user goes down to the meeting and picks two recordings.
        chooser.setDirectory(meeting);
        auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = chooser.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!name || !buttons) {
            ADD_FAILURE() << "the dialog has no name field or no buttons";
            chooser.reject();
            return;
        }
        name->setText(QStringLiteral("\"c.vcr\" \"a.vcr\""));
        EXPECT_TRUE(buttons->button(QDialogButtonBox::Open)->isEnabled());
        buttons->button(QDialogButtonBox::Open)->click();
    });
    dialog->OnOpen();
    EXPECT_EQ(QDir(folder).canonicalPath(), QDir(dialog->RecordFolder()).canonicalPath());
    EXPECT_EQ(filters,
              (QStringList{QStringLiteral("Record Files (*.vcr)"), QStringLiteral("All Files (*)")}));
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    QStringList chosen;
    for (const QString& path : dialog->PlayListPaths())
        chosen << QFileInfo(path).canonicalFilePath();
    EXPECT_EQ(chosen, (QStringList{QFileInfo(Path("c.vcr")).canonicalFilePath(),
                                   QFileInfo(Path("a.vcr")).canonicalFilePath()}));
    ASSERT_EQ(engine.played.size(), 1);
    EXPECT_EQ(QFileInfo(engine.played[0]).canonicalFilePath(), QFileInfo(Path("c.vcr")).canonicalFilePath());
    EXPECT_TRUE(dialog->IsStarted());
    EXPECT_TRUE(dialog->IsRunning());

    // Cancel leaves the play list and the playback as they were.
    const QStringList before = dialog->PlayListPaths();
    OnNextFileDialog([](QFileDialog& chooser) { chooser.reject(); });
    dialog->OnOpen();
    EXPECT_EQ(dialog->PlayListPaths(), before);
    EXPECT_EQ(engine.played.size(), 1);
    EXPECT_TRUE(dialog->IsRunning());
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
}

TEST_F(PlayDlgTest, PlayingHidesTheBrowserAndShowsThePauseButton)
{
    Play({Path("a.vcr")});
    EXPECT_EQ(engine.played, QStringList{Path("a.vcr")});
    EXPECT_TRUE(dialog->VideoWnd()->isVisibleTo(dialog.get()));
    EXPECT_FALSE(dialog->List()->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->PlayButtonStrip(), CPlayDlg::kPauseStrip);
    EXPECT_EQ(dialog->PlayButton()->toolTip(), Pack(3019));
    int lower = -1, upper = -1;
    dialog->Slider()->GetRange(lower, upper);
    EXPECT_EQ(upper, 60000);
    EXPECT_EQ(dialog->Slider()->GetPos(), 0);
}

TEST_F(PlayDlgTest, AListSkipsWhatCannotPlayAndAStartThatFailsStaysBrowsing)
{
    engine.unplayable = {Path("a.vcr")};
    Play({Path("a.vcr"), Path("b.vcr")});
    EXPECT_EQ(dialog->CurrentIndex(), 1);
    EXPECT_TRUE(dialog->IsStarted());
    ASSERT_EQ(Notices().size(), 1);
    EXPECT_TRUE(Notices()[0].contains(Path("a.vcr")));
    EXPECT_EQ(Notices()[0], Pack(3003).replace(QLatin1String("%s"), Path("a.vcr")));

    dialog->OnStop();
    engine.unplayable = {Path("c.vcr")};
    Play({Path("c.vcr")});
    EXPECT_FALSE(dialog->IsStarted());
    EXPECT_TRUE(dialog->List()->isVisibleTo(dialog.get()));
    // Previous and next need an entry that played.
    const int before = int(engine.played.size());
    dialog->OnNext();
    dialog->OnPrevious();
    EXPECT_EQ(engine.played.size(), before);
}

TEST_F(PlayDlgTest, ADropTakesOnlyRecordingsAndAlwaysStops)
{
    for (State state : kAllStates) {
        SCOPED_TRACE(Name(state));
        TearDown();
        SetUp();
        Enter(state);
        dialog->OnDropFiles({Path("A.VCR"), Path("a.txt")});
        EXPECT_EQ(dialog->PlayListPaths(), QStringList{Path("A.VCR")});
        EXPECT_EQ(engine.played.last(), Path("A.VCR"));
        EXPECT_TRUE(dialog->IsRunning());
        EXPECT_FALSE(dialog->IsFullScreen());
        EXPECT_FALSE(dialog->IsConverting());

        const int stops = engine.stops;
        dialog->OnDropFiles({Path("a.txt"), Path("notes.vcr.txt")});
        EXPECT_GT(engine.stops, stops);
        EXPECT_TRUE(dialog->PlayListPaths().isEmpty());
        EXPECT_FALSE(dialog->IsStarted());
        EXPECT_FALSE(dialog->IsRunning());
        EXPECT_TRUE(dialog->List()->isVisibleTo(dialog.get()));
    }
}

TEST_F(PlayDlgTest, PreviousAndNextWrap)
{
    const struct
    {
        QStringList list;
        bool next;
        int startAt;
        int expected;
    } cases[] = {
        {{Path("a.vcr"), Path("b.vcr"), Path("c.vcr")}, false, 0, 2},
        {{Path("a.vcr"), Path("b.vcr"), Path("c.vcr")}, true, 2, 0},
        {{Path("a.vcr"), Path("b.vcr"), Path("c.vcr")}, true, 0, 1},
        {{Path("a.vcr")}, true, 0, 0},
        {{Path("a.vcr")}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.size());
        dialog->OnStop();
        Play(c.list);
        while (dialog->CurrentIndex() != c.startAt)
            dialog->OnNext();
        dialog->Slider()->SetPos(500);
        dialog->OnPlayPause(); // paused: neither command resumes
        engine.played.clear();
        c.next ? dialog->OnNext() : dialog->OnPrevious();
        EXPECT_EQ(dialog->CurrentIndex(), c.expected);
        EXPECT_EQ(engine.played, QStringList{c.list[c.expected]});
        EXPECT_FALSE(dialog->IsRunning());
        EXPECT_EQ(dialog->PlayButtonStrip(), CPlayDlg::kPlayStrip);
    }
}

TEST_F(PlayDlgTest, ADoubleClickReplacesOneEntryAndTogglesMore)
{
    Select({"c.vcr"});
    Play({Path("a.vcr")});
    dialog->OnListDoubleClick();
    EXPECT_EQ(dialog->PlayListPaths(), QStringList{Path("c.vcr")});
    EXPECT_EQ(engine.played.last(), Path("c.vcr"));
    EXPECT_TRUE(dialog->IsRunning());

    Play({Path("a.vcr"), Path("b.vcr")});
    engine.played.clear();
    dialog->OnListDoubleClick();
    EXPECT_FALSE(dialog->IsRunning());
    EXPECT_EQ(engine.pauses, 1);
    dialog->OnListDoubleClick();
    EXPECT_TRUE(dialog->IsRunning());
    EXPECT_EQ(engine.resumes, 1);
    EXPECT_TRUE(engine.played.isEmpty());
    EXPECT_EQ(dialog->PlayListPaths().size(), 2);
}

TEST_F(PlayDlgTest, PlayPauseAtTheStartRestartsFromTheSelection)
{
    Select({"b.vcr", "c.vcr"});
    Play({Path("a.vcr")});
    dialog->OnPlayPause(); // the slider still reads 0
    EXPECT_EQ(dialog->PlayListPaths(), (QStringList{Path("b.vcr"), Path("c.vcr")}));
    EXPECT_EQ(engine.played.last(), Path("b.vcr"));
    EXPECT_TRUE(dialog->IsRunning());
    EXPECT_EQ(engine.pauses, 0);

    dialog->Slider()->SetPos(1500);
    dialog->OnPlayPause();
    EXPECT_FALSE(dialog->IsRunning());
    EXPECT_EQ(engine.pauses, 1);
    EXPECT_EQ(dialog->PlayButtonStrip(), CPlayDlg::kPlayStrip);
    EXPECT_EQ(dialog->PlayButton()->toolTip(), Pack(3014));
    dialog->OnPlayPause();
    EXPECT_TRUE(dialog->IsRunning());
    EXPECT_EQ(engine.resumes, 1);
    EXPECT_EQ(dialog->PlayButtonStrip(), CPlayDlg::kPauseStrip);
}

TEST_F(PlayDlgTest, TheSliderSeeksAndFollowsTheClock)
{
    Play({Path("a.vcr")});
    dialog->Slider()->SetPos(4321);
    ostrel::CSliderNotifyEvent seek(ostrel::CDBSliderCtrl::kSeekNotify, dialog->Slider());
    QCoreApplication::sendEvent(dialog.get(), &seek);
    EXPECT_EQ(engine.seeks, QList<uint32_t>{4321});
    engine.now = 7000;
    dialog->OnTimer();
    EXPECT_EQ(dialog->Slider()->GetPos(), 7000);
}

TEST_F(PlayDlgTest, TheTimerReturnsToBrowsingWhenTheClockStopsWhileRunning)
{
    for (State state : kAllStates) {
        SCOPED_TRACE(Name(state));
        TearDown();
        SetUp();
        Enter(state);
        const bool running = dialog->IsRunning();
        const bool started = dialog->IsStarted();
        engine.now = 0;
        dialog->OnTimer();
        EXPECT_EQ(dialog->IsStarted(), started && !running);
        if (running) {
            EXPECT_FALSE(dialog->IsFullScreen());
            EXPECT_TRUE(dialog->List()->isVisibleTo(dialog.get()));
            EXPECT_EQ(dialog->PlayButtonStrip(), CPlayDlg::kPlayStrip);
        }
    }
}

TEST_F(PlayDlgTest, EscapeInFullScreenReturnsOrEndsTheConversion)
{
    Enter(State::FullScreen);
    EXPECT_TRUE(dialog->VideoWnd()->isWindow());
    const int stops = engine.stops;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog->VideoWnd(), &escape);
    EXPECT_FALSE(dialog->IsFullScreen());
    EXPECT_FALSE(dialog->VideoWnd()->isWindow());
    EXPECT_TRUE(dialog->IsRunning());
    EXPECT_TRUE(dialog->IsStarted());
    EXPECT_EQ(engine.stops, stops);
    EXPECT_TRUE(dialog->isVisible());

    dialog->OnStop();
    Enter(State::Converting);
    CloseNotices();
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog->VideoWnd(), &again);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->IsConverting());
    EXPECT_FALSE(dialog->IsStarted());
    EXPECT_FALSE(dialog->IsFullScreen());
    EXPECT_EQ(engine.convertStops, 1);
    EXPECT_FALSE(Notices().contains(Pack(3004)));
}

// The window manager's close request (its close button, Alt+F4) reaches the
// full-screen video as Escape does: a playback goes on inside the dialog, a
// conversion ends without the completion notice.
TEST_F(PlayDlgTest, AClosedFullScreenVideoReturnsOrEndsTheConversion)
{
    Enter(State::FullScreen);
    const int stops = engine.stops;
    ASSERT_TRUE(dialog->VideoWnd()->windowHandle());
    dialog->VideoWnd()->windowHandle()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->IsFullScreen());
    EXPECT_FALSE(dialog->VideoWnd()->isWindow());
    EXPECT_TRUE(dialog->VideoWnd()->isVisible());
    EXPECT_TRUE(dialog->IsRunning());
    EXPECT_EQ(engine.stops, stops);
    EXPECT_TRUE(dialog->isVisible());

    dialog->OnStop();
    Enter(State::Converting);
    CloseNotices();
    ASSERT_TRUE(dialog->VideoWnd()->windowHandle());
    dialog->VideoWnd()->windowHandle()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->IsConverting());
    EXPECT_FALSE(dialog->IsStarted());
    EXPECT_FALSE(dialog->IsFullScreen());
    EXPECT_EQ(engine.convertStops, 1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->List()->isVisible());
    EXPECT_TRUE(Notices().isEmpty());
}

TEST_F(PlayDlgTest, TheEndOfAConversionTellsTheUser)
{
    Enter(State::Converting);
    QCoreApplication::postEvent(dialog->VideoWnd(), new QEvent(WM_PLAYER_END));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->IsConverting());
    EXPECT_TRUE(Notices().contains(Pack(3004)));

    // The end of a playback is left to the timer.
    Play({Path("a.vcr")});
    QCoreApplication::postEvent(dialog->VideoWnd(), new QEvent(WM_PLAYER_END));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->IsRunning());
    QCoreApplication::postEvent(dialog->VideoWnd(), new QEvent(WM_PLAYER_ERROR));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Notices().contains(Pack(3009)));
    EXPECT_TRUE(dialog->IsRunning());
}

// A damaged recording's conversion ends with the read error once everything
// readable is written: the file is finished and the user told of the damage.
TEST_F(PlayDlgTest, AConversionEndedByAReadErrorFinishesItsFile)
{
    Enter(State::Converting);
    CloseNotices();
    QCoreApplication::postEvent(dialog->VideoWnd(), new QEvent(WM_PLAYER_ERROR));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->IsConverting());
    EXPECT_FALSE(dialog->IsStarted());
    EXPECT_FALSE(dialog->IsFullScreen());
    EXPECT_EQ(engine.convertStops, 1);
    EXPECT_EQ(Notices(), QStringList{Pack(3009)});
}

TEST_F(PlayDlgTest, CancelAtTheQuitQuestionLeavesAllRunning)
{
    for (State state : kAllStates) {
        SCOPED_TRACE(Name(state));
        TearDown();
        SetUp();
        Enter(state);
        const int stops = engine.stops + engine.convertStops;
        QString asked;
        OnNextQuestion([&asked](ostrel::CMessageBox& box) {
            asked = box.Text();
            box.CancelButton()->click();
        });
        dialog->close();
        EXPECT_EQ(asked, Pack(3008));
        EXPECT_EQ(engine.stops + engine.convertStops, stops);
        EXPECT_EQ(dialog->IsStarted(), state != State::Browsing);
        EXPECT_EQ(dialog->IsConverting(), state == State::Converting);
        EXPECT_EQ(dialog->IsFullScreen(), state == State::FullScreen || state == State::Converting);
    }
}

TEST_F(PlayDlgTest, FullScreenNeedsAStartedRecording)
{
    dialog->EnterFullScreen();
    EXPECT_FALSE(dialog->IsFullScreen());
    EXPECT_EQ(Notices(), QStringList{Pack(3002)});
}

TEST_F(PlayDlgTest, ConversionWritesBesideTheRecordingAndNeverOverItsSource)
{
    EXPECT_EQ(ostrel::ConvertDestination(QStringLiteral("/r/x.vcr")), QStringLiteral("/r/x.wmv"));
    EXPECT_EQ(ostrel::ConvertDestination(QStringLiteral("/r/X.VCR")), QStringLiteral("/r/X.wmv"));
    EXPECT_EQ(ostrel::ConvertDestination(QStringLiteral("/r/x.vcr.wmv")), QStringLiteral("/r/x.vcr.wmv.wmv"));
    EXPECT_EQ(ostrel::ConvertDestination(QStringLiteral("/r/vcr")), QStringLiteral("/r/vcr.wmv"));

    // A listed name that holds "vcr" but ends in "wmv": OK at the overwrite
    // question must not delete the recording itself.
    const QString odd = Path("minutes.vcr.wmv");
    Touch(odd);
    OnNextQuestion([](ostrel::CMessageBox& box) { box.OkButton()->click(); });
    ASSERT_EQ(dialog->ConvertFile(odd), 1);
    EXPECT_TRUE(QFile::exists(odd));
    EXPECT_EQ(engine.converted, QStringList{odd + QLatin1String(" -> ") + odd + QLatin1String(".wmv")});
}

TEST_F(PlayDlgTest, AnExistingDestinationIsReplacedOnlyAfterOk)
{
    const QString destination = Path("a.wmv");
    Touch(destination);
    QStringList asked;
    auto answer = [&asked](bool ok) {
        OnNextQuestion([&asked, ok](ostrel::CMessageBox& box) {
            asked << box.Text();
            OnNextQuestion([&asked, ok](ostrel::CMessageBox& overwrite) {
                asked << overwrite.Text();
                ok ? overwrite.OkButton()->click() : overwrite.CancelButton()->click();
            });
            box.OkButton()->click();
        });
    };
    answer(false);
    EXPECT_EQ(dialog->ConvertFile(Path("a.vcr")), 0);
    EXPECT_TRUE(QFile::exists(destination));
    EXPECT_TRUE(engine.converted.isEmpty());
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], Pack(3005));
    EXPECT_EQ(asked[1], Pack(3006).replace(QLatin1String("%s"), destination));

    answer(true);
    EXPECT_EQ(dialog->ConvertFile(Path("a.vcr")), 1);
    EXPECT_FALSE(engine.destinationExisted);
    EXPECT_TRUE(dialog->IsConverting());
    EXPECT_TRUE(dialog->IsFullScreen());
}

TEST_F(PlayDlgTest, AConversionThatCannotStartReturnsToBrowsing)
{
    engine.convertFails = true;
    OnNextQuestion([](ostrel::CMessageBox& box) { box.OkButton()->click(); });
    EXPECT_EQ(dialog->ConvertFile(Path("a.vcr")), 0);
    EXPECT_EQ(engine.convertStops, 1);
    EXPECT_FALSE(dialog->IsStarted());
    EXPECT_EQ(Notices(), QStringList{Pack(3007)});
    EXPECT_EQ(dialog->ConvertFile(QStringLiteral("a.vc")), 0);
}

TEST_F(PlayDlgTest, TheVideoWindowTellsTheEngineItsSize)
{
    dialog->show();
    Play({Path("a.vcr")});
    dialog->VideoWnd()->resize(320, 240);
    EXPECT_EQ(engine.windowRect, QRect(0, 0, 320, 240));
}

TEST(PlayerApp, CommandLineAndLanguageCode)
{
    using ostrel::CPlayerApp;
    EXPECT_EQ(CPlayerApp::RecordingArgument({"ostrel"}), QString());
    EXPECT_EQ(CPlayerApp::RecordingArgument({"ostrel", "--verbose", "/r/a b.vcr", "/r/c.vcr"}),
              QStringLiteral("/r/a b.vcr"));

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    EXPECT_EQ(CPlayerApp::ReadLanguageCode(folder), 1252u);
    const struct
    {
        const char* text;
        uint32_t code;
    } cases[] = {{"[config]\nLanguageCode=936\n", 936},
                 {"[config]\nLanguageCode=1028\n", 1028},
                 {"[config]\nLanguageCode=chinese\n", 1252},
                 {"[other]\nLanguageCode=950\n", 1252},
                 // as the clients in the same folder write it, and as an editor on Windows saves it
                 {"[Config]\nServerPort=6998\nLanguageCode=950\n", 950},
                 {"\xEF\xBB\xBF[Config]\r\nLanguageCode=936\r\n", 936}};
    for (const auto& c : cases) {
        QFile file(folder + QStringLiteral("Config.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        EXPECT_EQ(CPlayerApp::ReadLanguageCode(folder), c.code) << c.text;
    }
}

} // namespace

namespace {

TEST(WindowProperty, AConnectionBringsTheWindowForwardAndOnlyTheUserMayConnect)
{
    TestApp();
    const QString name = QStringLiteral("ostrel-test-%1").arg(QCoreApplication::applicationPid());
    QWidget window;
    window.showMinimized();
    ostrel::CWindowProperty property(name, &window);
    ASSERT_TRUE(property.IsSet());
    const QFileInfo socket(ostrel::CWindowProperty::SocketPath(name));
    EXPECT_TRUE(socket.exists());
    EXPECT_FALSE(socket.permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));

    // A second holder of the name leaves it to the first.
    ostrel::CWindowProperty second(name, &window);
    EXPECT_FALSE(second.IsSet());

    QLocalSocket client;
    client.connectToServer(ostrel::CWindowProperty::SocketPath(name));
    ASSERT_TRUE(client.waitForConnected(1000));
    for (int i = 0; i < 50 && window.isMinimized(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(window.isMinimized());
}

TEST(WindowProperty, ASocketLeftByACrashedPlayerIsTakenOver)
{
    TestApp();
    const QString name = QStringLiteral("ostrel-stale-%1").arg(QCoreApplication::applicationPid());
    const QString path = ostrel::CWindowProperty::SocketPath(name);
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QWidget window;
    ostrel::CWindowProperty property(name, &window);
    EXPECT_TRUE(property.IsSet());
}

} // namespace

namespace {

TEST_F(PlayDlgTest, AConversionShowsItsProgressBelowThePanes)
{
    EXPECT_EQ(ostrel::ProgressLine(65000, 3723000), QStringLiteral("01:05 / 1:02:03"));
    EXPECT_EQ(ostrel::ProgressLine(0, 59999), QStringLiteral("00:00 / 00:59"));

    Enter(State::Converting);
    const QRect whole = dialog->VideoWnd()->rect();
    EXPECT_EQ(dialog->VideoWnd()->ProgressText(), QStringLiteral("00:00 / 01:00"));
    EXPECT_EQ(engine.windowRect,
              QRect(0, 0, whole.width(), whole.height() - ostrel::CPlayVideoWnd::kProgressHeight));
    engine.now = 12500;
    dialog->OnTimer();
    EXPECT_EQ(dialog->VideoWnd()->ProgressText(), QStringLiteral("00:12 / 01:00"));

    dialog->StopConvert();
    EXPECT_TRUE(dialog->VideoWnd()->ProgressText().isEmpty());
    EXPECT_EQ(engine.windowRect, dialog->VideoWnd()->rect());
}

} // namespace

namespace {

TEST_F(PlayDlgTest, APressOnTheFolderListsChoosesADayAndAMeeting)
{
    // The dialog made its lists before the folder was filled.
    dialog->Browser().SetRecordFolder(program + QStringLiteral("Record/"));
    const QPoint corner = dialog->ClientRect().topLeft();
    auto press = [this](QPoint at) {
        QMouseEvent event(QEvent::MouseButtonPress, at, dialog->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &event);
    };
    press(corner + QPoint(10, 25));
    EXPECT_EQ(dialog->Browser().First().Selected(), 0);
    press(corner + QPoint(90, 25));
    EXPECT_EQ(dialog->List()->topLevelItemCount(), 3);
}

} // namespace
