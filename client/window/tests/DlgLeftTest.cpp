#include "DlgLeft.h"
#include "BmpButton.h"
#include "CmdManager.h"
#include "DBProgressCtrl.h"
#include "DBSliderCtrl.h"
#include "FakeMixerBackend.h"
#include "Fakes.h"
#include "InputSourceVolume.h"
#include "InputVolume.h"
#include "LeftPanelTestSupport.h"
#include "LeftTabCtrl.h"
#include "MixerTestSupport.h"
#include "SkinMessages.h"
#include "UserListCtrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

using namespace fakemixer;
constexpr uint32_t kOwnId = 1;

class LeftPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        BuildUsualCard(card);
        login.userId = kOwnId;
        commands.SetSocket(socket);
    }
    void TearDown() override
    {
        panel.reset();
        commands.SetSocket(nullptr);
        socket->Release();
    }

    // The panel as the main frame makes it: 200 pixels wide, here 400 high.
    CDlgLeft& Make()
    {
        panel = std::make_unique<CDlgLeft>(CDlgLeft::Context{users, commands, av, login,
                                                             FakeMixerContext(card, &captured.log), &video,
                                                             &settings, [this] { ++recordToggles; }});
        panel->resize(200, 400);
        panel->show();
        QApplication::processEvents();
        // The audio flags live for the whole run: every test starts with both off.
        if (CDlgLeft::IsMicrophoneMuted())
            panel->MicrophoneMute()->click();
        panel->SetSpeakState(0);
        calls.clear();
        return *panel;
    }
    std::string SelectedRecordSource()
    {
        const std::vector<int32_t> values = card.Values(kWaveInList);
        const auto& items = card.Find(kWaveInList)->items;
        for (size_t i = 0; i < values.size() && i < items.size(); ++i)
            if (values[i])
                return items[i].name;
        return {};
    }
    void Drag(CDBSliderCtrl* slider, int position)
    {
        // What the slider reports while its thumb is dragged, then at release.
        slider->SetPos(position);
        const QPoint at(slider->ThumbCentre(), slider->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, slider->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, slider->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &release);
    }

    LeftPanelFolder folder;
    FakeMixerMachine card;
    CapturedLog captured;
    CallLog calls;
    FakeAv av{calls};
    LoginParams login;
    CUserManager users;
    FakeSocket* socket = new FakeSocket;
    CCmdManager commands{login};
    FakeVideoArea video;
    FakeDeviceSettings settings;
    int recordToggles = 0;
    std::unique_ptr<CDlgLeft> panel;
};

TEST_F(LeftPanel, SpeakStateAndMuteDecideWhetherOwnAudioLeaves)
{
    CDlgLeft& p = Make();
    const struct
    {
        bool muted;
        uint8_t state;
        const char* call; // null: no call
        bool speaking;
    } cases[] = {
        {false, 2, "SetSendAudio 1", true}, {false, 1, nullptr, true}, {false, 0, "SetSendAudio 0", false},
        {true, 2, "SetSendAudio 0", true},  {true, 1, nullptr, true},  {false, 7, "SetSendAudio 0", false},
    };
    for (const auto& c : cases) {
        if (CDlgLeft::IsMicrophoneMuted() != c.muted)
            p.MicrophoneMute()->click();
        calls.clear();
        p.SetSpeakState(c.state);
        EXPECT_EQ(calls, c.call ? CallLog{c.call} : CallLog{}) << int(c.state) << " muted " << c.muted;
        EXPECT_EQ(CDlgLeft::IsOwnSpeaking(), c.speaking) << int(c.state);
    }
    // Muted while speaking; unticking the box turns sending on, without any command.
    p.MicrophoneMute()->click();
    p.SetSpeakState(2);
    ASSERT_TRUE(CDlgLeft::IsMicrophoneMuted());
    ASSERT_TRUE(CDlgLeft::IsOwnSpeaking());
    calls.clear();
    p.MicrophoneMute()->click();
    EXPECT_FALSE(CDlgLeft::IsMicrophoneMuted());
    EXPECT_EQ(calls, CallLog{"SetSendAudio 1"});
    EXPECT_TRUE(socket->sent.empty());
}

TEST_F(LeftPanel, AccordionShowsTheSelectedPageBetweenTheHeaders)
{
    CDlgLeft& p = Make();
    CLeftTabCtrl* tabs = p.Accordion();
    // The accordion leaves the 49-pixel audio strip below it.
    EXPECT_EQ(tabs->geometry(), QRect(0, 0, 200, 351));
    ASSERT_EQ(tabs->GetCount(), 2);
    EXPECT_EQ(tabs->RowRect(0), QRect(0, 0, 200, 23));
    EXPECT_EQ(tabs->RowRect(1), QRect(0, 328, 200, 23));
    EXPECT_EQ(p.UserList()->geometry(), QRect(0, 23, 200, 305));
    EXPECT_TRUE(p.UserList()->isVisible());
    EXPECT_FALSE(p.EventLog()->isVisible());

    // A click on header 1 moves it up under header 0 and shows the log.
    const QPoint header1(100, 340);
    QMouseEvent press(QEvent::MouseButtonPress, header1, tabs->mapToGlobal(header1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &press);
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_EQ(tabs->GetPrevSel(), 0);
    EXPECT_EQ(tabs->RowRect(1), QRect(0, 23, 200, 23));
    EXPECT_EQ(p.EventLog()->geometry(), QRect(0, 46, 200, 305));
    EXPECT_TRUE(p.EventLog()->isVisible());
    EXPECT_FALSE(p.UserList()->isVisible());

    // A resize keeps the page between the headers.
    p.resize(200, 300);
    EXPECT_EQ(p.EventLog()->geometry(), QRect(0, 46, 200, 205));
}

TEST_F(LeftPanel, AudioStripSitsAlongTheBottom)
{
    CDlgLeft& p = Make();
    // Buttons 32 x 32 with their bottom 14 above the panel's.
    EXPECT_EQ(p.MicrophoneMute()->geometry(), QRect(3, 400 - 14 - 32, 32, 32));
    EXPECT_EQ(p.SpeakerMute()->geometry(), QRect(102, 354, 32, 32));
    EXPECT_EQ(p.MicrophoneMeter()->geometry(), QRect(38, 354, 55, 5));
    EXPECT_EQ(p.SpeakerMeter()->geometry(), QRect(137, 354, 55, 5));
    EXPECT_EQ(p.MicrophoneSlider()->geometry(), QRect(38, 362, 55, 14));
    EXPECT_EQ(p.SpeakerSlider()->geometry(), QRect(137, 362, 55, 14));
}

TEST_F(LeftPanel, LogEntriesAppendAtTheEndInTheirColoursAndScrollThere)
{
    CDlgLeft& p = Make();
    QTextEdit* log = p.EventLog();
    const QRegularExpression head(QStringLiteral("^\\[Conference \\d\\d:\\d\\d\\]:Panel ready$"));
    EXPECT_TRUE(head.match(log->document()->firstBlock().text()).hasMatch())
        << log->document()->firstBlock().text().toStdString();

    p.Accordion()->SetCurSel(1);
    log->resize(200, 60);
    for (int i = 0; i < 30; ++i)
        p.LogSysInfo(61999, 62000, "<b>user " + std::to_string(i) + "</b>");
    QApplication::processEvents();
    QScrollBar* bar = log->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The user scrolls up and clicks into the middle; the next entry still goes to the end.
    bar->setValue(0);
    QTextCursor middle(log->document()->findBlockByNumber(3));
    log->setTextCursor(middle);
    p.AppendSysLog(QStringLiteral("Title"), QStringLiteral("last <i>entry</i>"));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());

    const QString text = log->toPlainText();
    EXPECT_TRUE(text.endsWith(QStringLiteral("]:last <i>entry</i>\n"))) << text.toStdString();
    const QTextBlock last = log->document()->lastBlock().previous();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[Title \\d\\d:\\d\\d\\]:last <i>entry</i>$"))
                    .match(last.text())
                    .hasMatch())
        << last.text().toStdString();
    // Names from the network stay plain text.
    EXPECT_TRUE(
        log->document()->findBlockByNumber(1).text().endsWith(QStringLiteral("<b>user 0</b> joined")));

    // Head dark red, text dark grey, 10 points, neither bold nor underlined.
    QTextCursor at(last);
    at.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(160, 0, 0));
    EXPECT_EQ(at.charFormat().fontPointSize(), 10);
    EXPECT_FALSE(at.charFormat().fontUnderline());
    EXPECT_NE(at.charFormat().fontWeight(), QFont::Bold);
    at.setPosition(last.position() + last.text().indexOf(QStringLiteral("last")) + 1);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(60, 60, 60));
    EXPECT_TRUE(log->isReadOnly());

    // Information messages go to the log under the message title.
    CloseNextPopup(nullptr, true);
    ShowInfoMessage(QStringLiteral("note"), 5000);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[Message \\d\\d:\\d\\d\\]:note$"))
                    .match(log->document()->lastBlock().previous().text())
                    .hasMatch());
}

TEST_F(LeftPanel, MixerBindingOnTheUsualCard)
{
    CDlgLeft& p = Make();
    // Speakers 30000 of 0..65535, the microphone's own line 20000.
    EXPECT_EQ(p.SpeakerSlider()->GetPos(), 45);
    ASSERT_NE(dynamic_cast<CInputSourceVolume*>(p.MicrophoneVolume()), nullptr);
    EXPECT_EQ(p.MicrophoneSlider()->GetPos(), 30);
    EXPECT_EQ(SelectedRecordSource(), "Microphone");
    // The line was enabled: its mute is off, and so is the box.
    EXPECT_EQ(card.Values(kSpeakersMute), std::vector<int32_t>{0});
    EXPECT_FALSE(p.SpeakerMute()->isChecked());

    // Dragging sets the volume; the end of the drag writes nothing more.
    card.writes.clear();
    Drag(p.SpeakerSlider(), 50);
    EXPECT_EQ(card.Values(kSpeakersVolume), (std::vector<int32_t>{32767, 32767}));
    Drag(p.MicrophoneSlider(), 100);
    EXPECT_EQ(card.Values(kMicVolume), std::vector<int32_t>{65535});
    for (const auto& write : card.writes)
        EXPECT_TRUE(write.first == kSpeakersVolume || write.first == kMicVolume) << write.first;

    // The mute box drives the card's mute.
    p.SpeakerMute()->click();
    EXPECT_EQ(card.Values(kSpeakersMute), std::vector<int32_t>{1});

    // Changes made elsewhere move the slider and tick the box.
    card.SetValues(kSpeakersVolume, {65535, 65535});
    card.RaiseChange(kSpeakersVolume);
    card.SetValues(kSpeakersMute, {0});
    card.RaiseChange(kSpeakersMute);
    card.SetValues(kMicVolume, {6553});
    card.RaiseChange(kMicVolume);
    QApplication::processEvents();
    EXPECT_EQ(p.SpeakerSlider()->GetPos(), 100);
    EXPECT_FALSE(p.SpeakerMute()->isChecked());
    EXPECT_EQ(p.MicrophoneSlider()->GetPos(), 9);

    // A volume that cannot be read leaves the slider where it is.
    card.Find(kSpeakersVolume)->refuseGet = 11;
    card.RaiseChange(kSpeakersVolume);
    QApplication::processEvents();
    EXPECT_EQ(p.SpeakerSlider()->GetPos(), 100);
}

TEST_F(LeftPanel, MicrophoneFallsBackToTheRecordingLineThenToNothing)
{
    // The microphone's own volume is disabled: the recording line's volume stands in.
    card.destinations[1].sources[1].controls[0].info.disabled = true;
    CDlgLeft& p = Make();
    ASSERT_NE(dynamic_cast<CInputVolume*>(p.MicrophoneVolume()), nullptr);
    EXPECT_EQ(p.MicrophoneSlider()->GetPos(), 61); // 40000 of 65535
    EXPECT_EQ(SelectedRecordSource(), "Microphone");
    panel.reset();

    // No microphone source: no volume object; the slider starts from the wave-in mixer.
    BuildUsualCard(card);
    card.destinations[1].sources[1].info.componentType = kMixerSrcUndefined;
    CDlgLeft& q = Make();
    EXPECT_EQ(q.MicrophoneVolume(), nullptr);
    EXPECT_EQ(q.MicrophoneSlider()->GetPos(), 61);
    Drag(q.MicrophoneSlider(), 100);
    EXPECT_EQ(card.Values(kWaveInVolume), (std::vector<int32_t>{65535, 65535}));
}

TEST_F(LeftPanel, RecordSourceNamesAreTriedInOrder)
{
    const struct
    {
        const char* lineName;
        std::vector<std::string> items;
        const char* selected;
    } cases[] = {
        {"Front Mic", {"Line", "Front Mic", "Microphone"}, "Front Mic"},
        {"Mic", {"Line", "Microphone", "Mic Volume"}, "Microphone"},
        {"Mic", {"Line", "Mic Volume", "麦克风"}, "Mic Volume"},
        {"Mic", {"Line", "麦克风"}, "麦克风"},
        {"Mic", {"Line", "CD"}, "Line"}, // nothing fits: the list stays as it was
    };
    for (const auto& c : cases) {
        BuildUsualCard(card);
        card.destinations[1].sources[1].info.name = c.lineName;
        auto& list = *card.Find(kWaveInList);
        list.items.clear();
        for (const auto& name : c.items)
            list.items.push_back({name, 0});
        list.info.multipleItems = uint32_t(c.items.size());
        list.values.assign(c.items.size(), 0);
        list.values[0] = 1;
        Make();
        EXPECT_EQ(SelectedRecordSource(), c.selected) << c.lineName << " " << c.items.size();
        panel.reset();
    }
}

TEST_F(LeftPanel, VolumeConversionsUse64BitsAndSurviveAnEmptyRange)
{
    uint32_t volume = 0;
    EXPECT_TRUE(CDlgLeft::SliderToVolume(50, 0, 100, 0, 0xFFFFFFFE, volume));
    EXPECT_EQ(volume, 0x7FFFFFFFu);
    EXPECT_TRUE(CDlgLeft::SliderToVolume(100, 0, 100, 10, 65535, volume));
    EXPECT_EQ(volume, 65535u);
    EXPECT_EQ(CDlgLeft::VolumeToSlider(0xFFFFFFFE, 0, 100, 0, 0xFFFFFFFE), 100);
    EXPECT_EQ(CDlgLeft::VolumeToSlider(32767, 0, 100, 0, 65535), 49);
    EXPECT_EQ(CDlgLeft::VolumeToSlider(10, 0, 100, 10, 10), 0);
    EXPECT_FALSE(CDlgLeft::SliderToVolume(60, 0, 100, 10, 10, volume));

    // A card whose speaker volume has equal ends: the slider stays at 0 and moving it writes nothing.
    auto& speakers = *card.Find(kSpeakersVolume);
    speakers.info.minimum = speakers.info.maximum = 500;
    speakers.values = {500, 500};
    CDlgLeft& p = Make();
    EXPECT_EQ(p.SpeakerSlider()->GetPos(), 0);
    card.writes.clear();
    Drag(p.SpeakerSlider(), 70);
    for (const auto& write : card.writes)
        EXPECT_NE(write.first, kSpeakersVolume);
}

TEST_F(LeftPanel, MetersShowTheLevelsOnTheirRange)
{
    CDlgLeft& p = Make();
    av.inputLevel = 35;
    av.playEnergy = 100;
    p.OnMeterTimer();
    EXPECT_EQ(p.MicrophoneMeter()->GetPos(), 35);
    EXPECT_EQ(p.SpeakerMeter()->GetPos(), 100);
    p.MicrophoneMeter()->SetRange(10, 210);
    p.OnMeterTimer();
    EXPECT_EQ(p.MicrophoneMeter()->GetPos(), 80);
    EXPECT_EQ(CDlgLeft::MeterPosition(99, 0, 55), 54);
    EXPECT_EQ(CDlgLeft::MeterPosition(100, 0, std::numeric_limits<int>::max()),
              std::numeric_limits<int>::max());
}

TEST_F(LeftPanel, ParticipantOperationsAndKeysThatMustNotCloseThePanel)
{
    Register(users, {kOwnId, "me", 1, 1, 1});
    Register(users, {2, "a", 2});
    CDlgLeft& p = Make();
    // Filled from the registry at creation.
    EXPECT_EQ(p.UserList()->count(), 2);
    Register(users, {3, "b", 1});
    EXPECT_NE(p.AddUser(3), 0);
    EXPECT_EQ(p.AddUser(42), 0);
    EXPECT_EQ(p.UserList()->FindRow(3), 1);
    EXPECT_NE(p.UpdateUser(3), 0);
    EXPECT_EQ(p.UpdateUser(42), 0);
    p.RemoveUser(3);
    EXPECT_EQ(p.UserList()->FindRow(3), -1);
    EXPECT_EQ(p.UserList()->count(), 2);

    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&p, &press);
    }
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.result(), 0);

    p.OnCommand(CDlgLeft::kRecordCommand);
    p.OnCommand(1011);
    EXPECT_EQ(recordToggles, 1);
}

} // namespace
