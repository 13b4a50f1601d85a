#include "UserListCtrl.h"
#include "CmdManager.h"
#include "Commands.h"
#include "FramedSocket.h"
#include "INetSocket.h"
#include "LeftPanelTestSupport.h"
#include "LoopbackSockets.h"
#include "SkinMessages.h"
#include "WaitUntil.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QToolTip>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/socket.h>

namespace {

using namespace rowcolour;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kOwnId = 1;

// The list on a 200-pixel panel, its commands sent through the command
// library to a loopback peer that reads them frame by frame.
class UserList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        login.userId = kOwnId;
        login.mcuNo = 7;
        socket = NetCreateObject();
        ASSERT_NE(socket, nullptr);
        ASSERT_EQ(socket->Attach(pair.TakeClient()), 1);
        commands.SetSocket(socket);
        // A command that never comes fails the test instead of hanging it.
        const timeval wait{5, 0};
        setsockopt(pair.server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ASSERT_EQ(peer.Attach(pair.server), 1);
        pair.server = -1;
        list = std::make_unique<CUserListCtrl>(
            CUserListCtrl::Context{users, commands, login, &video, &settings});
        list->resize(200, 300);
        list->show();
    }
    void TearDown() override
    {
        list.reset();
        commands.SetSocket(nullptr);
        if (socket) {
            socket->Disconnect();
            socket->Release();
        }
    }

    void Add(const Participant& p)
    {
        Register(users, p);
        list->AddUser(p.id);
    }
    std::vector<uint32_t> Rows() const
    {
        std::vector<uint32_t> ids;
        for (int row = 0; row < list->count(); ++row)
            ids.push_back(list->UserAt(row));
        return ids;
    }
    // The next command the peer received.
    Bytes Received()
    {
        Bytes body(65536);
        int error = 0;
        const int size = peer.Receive(body.data(), int(body.size()), error);
        body.resize(size > 0 ? size_t(size) : 0);
        return body;
    }
    bool NothingReceived() { return PendingBytes(peer.GetSocket()) == 0; }
    CommandHeader Header() const
    {
        CommandHeader h;
        h.userID = kOwnId;
        h.mcuNo = 7;
        return h;
    }
    QImage Picture()
    {
        QApplication::processEvents();
        return list->viewport()->grab().toImage();
    }
    // The list lays its rows out on its next turn of the event loop.
    QRect RowRect(uint32_t id) const
    {
        QApplication::processEvents();
        return list->visualItemRect(list->item(list->FindRow(id)));
    }
    QAction* Action(int command) const
    {
        for (QAction* a : list->ParticipantMenu().actions())
            if (a->data().toInt() == command)
                return a;
        return nullptr;
    }

    LeftPanelFolder folder;
    LoginParams login;
    CUserManager users;
    CCmdManager commands{login};
    LoopbackPair pair;
    INetSocket* socket = nullptr;
    FramedSocket peer;
    FakeVideoArea video;
    FakeDeviceSettings settings;
    std::unique_ptr<CUserListCtrl> list;
};

TEST_F(UserList, RowsFollowTheOwnParticipantOrderedByUserType)
{
    Add({kOwnId, "me", 2});
    Add({2, "a", 1});
    Add({3, "b", 3});
    Add({4, "c", 1});
    Add({5, "d", 2});
    EXPECT_EQ(Rows(), (std::vector<uint32_t>{kOwnId, 2, 4, 5, 3}));

    // A row whose participant has left the registry keeps its place by the
    // type it came with; a new listener still goes after every other row.
    users.RemoveUser(4);
    Add({6, "e", 3});
    EXPECT_EQ(Rows(), (std::vector<uint32_t>{kOwnId, 2, 4, 5, 3, 6}));

    // Nobody in the registry: no row.
    EXPECT_EQ(list->AddUser(99), 0);
    EXPECT_EQ(list->count(), 6);
    // The own participant arriving late still goes first.
    list->clear();
    Add({7, "f", 1});
    list->AddUser(kOwnId);
    EXPECT_EQ(Rows(), (std::vector<uint32_t>{kOwnId, 7}));
}

// Joins of every type (the own participant's among them, at any time),
// changes and departures in a random order, against the order the rows must
// have: the own row first, then by user type, equal types in order of arrival.
TEST_F(UserList, RowsStayInOrderThroughJoinsChangesAndDeparturesInAnyOrder)
{
    std::mt19937 rng(61);
    struct Present
    {
        uint32_t id;
        uint8_t type;
    };
    std::vector<Present> present; // in order of arrival
    const auto expected = [&] {
        std::vector<Present> rows = present;
        std::stable_sort(rows.begin(), rows.end(), [](const Present& a, const Present& b) {
            const bool ownA = a.id == kOwnId, ownB = b.id == kOwnId;
            return ownA != ownB ? ownA : (!ownA && a.type < b.type);
        });
        std::vector<uint32_t> ids;
        for (const Present& p : rows)
            ids.push_back(p.id);
        return ids;
    };
    uint32_t nextId = 2;
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        const unsigned what = rng() % 10;
        const bool ownPresent =
            std::any_of(present.begin(), present.end(), [](const Present& p) { return p.id == kOwnId; });
        if (what < 5 || present.empty()) {
            const uint32_t id = !ownPresent && rng() % 20 == 0 ? kOwnId : nextId++;
            const auto type = uint8_t(1 + rng() % 5);
            Add({id, "p", type});
            present.push_back({id, type});
        } else if (what < 7) {
            const Present& p = present[rng() % present.size()];
            users.SetSpeakStatus(p.id, uint8_t(rng() % 3));
            list->RedrawUser(p.id);
        } else {
            // As the left panel lets a participant go: the row, then the entry.
            const size_t at = rng() % present.size();
            const uint32_t id = present[at].id;
            const int row = list->FindRow(id);
            ASSERT_GE(row, 0);
            delete list->takeItem(row);
            users.RemoveUser(id);
            present.erase(present.begin() + std::ptrdiff_t(at));
        }
        if (step % 7 == 0)
            QApplication::processEvents();
        const std::vector<uint32_t> rows = expected();
        ASSERT_EQ(Rows(), rows);
        const uint32_t probe = rows[rng() % rows.size()];
        EXPECT_EQ(list->UserAt(list->FindRow(probe)), probe);
    }
    const std::vector<uint32_t> rows = expected();
    for (size_t at = 0; at < rows.size(); ++at)
        EXPECT_EQ(list->FindRow(rows[at]), int(at));
    EXPECT_EQ(list->FindRow(nextId), -1);

    // A list emptied by the list box's own call starts again from nothing.
    list->clear();
    for (const Present& p : present)
        EXPECT_EQ(list->FindRow(p.id), -1);
    Add({nextId, "late", 3});
    Add({nextId + 1, "early", 1});
    EXPECT_EQ(Rows(), (std::vector<uint32_t>{nextId + 1, nextId}));
}

// Changes asked for during one turn of the event loop, several for the same
// row among them, are painted together by one paint on the next turn.
TEST_F(UserList, ChangesOfOneTurnArePaintedOnceOnTheNext)
{
    for (uint32_t id = 2; id <= 6; ++id)
        Add({id, "p", 2, 1, 0});
    QImage shot = Picture();

    class PaintCounter : public QObject
    {
    public:
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    list->viewport()->installEventFilter(&counter);
    for (uint32_t id : {3u, 5u, 3u, 6u, 5u}) {
        users.SetSpeakStatus(id, 2);
        list->RedrawUser(id);
    }
    list->RedrawUser(99); // no such row
    EXPECT_EQ(counter.paints, 0);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    list->viewport()->removeEventFilter(&counter);

    shot = list->viewport()->grab().toImage();
    for (uint32_t id = 2; id <= 6; ++id) {
        const bool speaking = id == 3 || id == 5 || id == 6;
        EXPECT_EQ(shot.pixel(150, RowRect(id).top() + 12),
                  speaking ? rowcolour::kSpeaking : rowcolour::kAudio)
            << id;
    }
}

TEST_F(UserList, RowPicturesShowKindAudioFloorAndVideo)
{
    Add({kOwnId, "me", 1, 1, 1});
    Add({2, "speaker", 2, 1, 1, 0, 0});
    Add({3, "mute", 2, 0, 1});
    Add({4, "hidden", 5, 1, 0});
    // x positions: background centred (200 wide: x 0), participant at 2,
    // audio at 2 + 24 + 90 + 24 = 140, video 20 further; pictures 3 below the
    // row's top in a 25-pixel row.
    const struct
    {
        uint32_t id;
        QRgb person, audio, video;
    } before[] = {
        {kOwnId, kOwn, kAudio, kVideo},
        {2, kOther, kAudio, kVideo},
        {3, kOther, kRow, kVideo}, // no audio: the video picture keeps its column
    };
    QImage shot = Picture();
    for (const auto& r : before) {
        const QRect row = RowRect(r.id);
        ASSERT_EQ(row.height(), CUserListCtrl::kRowHeight);
        const int y = row.top() + 3 + 9;
        EXPECT_EQ(shot.pixel(1, row.top() + 1), kRow) << r.id;
        EXPECT_EQ(shot.pixel(2 + 12, y), r.person) << r.id;
        EXPECT_EQ(shot.pixel(140 + 10, y), r.audio) << r.id;
        EXPECT_EQ(shot.pixel(160 + 10, y), r.video) << r.id;
        EXPECT_EQ(shot.pixel(139, row.top() + 1), kRow) << r.id;
    }
    // Type 5: the narrower background, centred at x 4.
    const QRect hidden = RowRect(4);
    EXPECT_EQ(shot.pixel(2, hidden.top() + 1), kListBackground);
    EXPECT_EQ(shot.pixel(5, hidden.top() + 1), kRowType5);
    EXPECT_EQ(shot.pixel(6 + 12, hidden.top() + 12), kOther);
    EXPECT_EQ(shot.pixel(144 + 10, hidden.top() + 12), kAudio);

    // Speaking and a video window take effect at the next repaint.
    users.SetSpeakStatus(2, 2);
    users.SetVideoState(2, 1);
    list->RedrawUser(2);
    shot = Picture();
    const int y = RowRect(2).top() + 12;
    EXPECT_EQ(shot.pixel(150, y), kSpeaking);
    EXPECT_EQ(shot.pixel(170, y), kVideoShown);
}

TEST_F(UserList, ToolTipNamesTheUserTypeCutTo79Characters)
{
    const struct
    {
        Participant p;
        const char* text;
    } cases[] = {
        {{2, "a", 1}, "Role:Chair"}, {{3, "b", 2}, "Role:Speaker"}, {{4, "c", 3}, "Role:Listener"},
        {{5, "d", 4}, "Role:Guest"}, {{6, "e", 5}, "Role:Other"},   {{7, "f", 0}, "Role:Other"},
    };
    for (const auto& c : cases)
        Add(c.p);
    for (const auto& c : cases)
        EXPECT_EQ(list->ToolTipText(list->FindRow(c.p.id)).toStdString(), c.text);

    // The list answers the tooltip request of a row, and none below the last.
    const QPoint onRow = RowRect(4).center();
    QHelpEvent ask(QEvent::ToolTip, onRow, list->viewport()->mapToGlobal(onRow));
    QApplication::sendEvent(list->viewport(), &ask);
    EXPECT_EQ(QToolTip::text().toStdString(), "Role:Listener");
    const QPoint below(10, list->visualItemRect(list->item(list->count() - 1)).bottom() + 30);
    QHelpEvent none(QEvent::ToolTip, below, list->viewport()->mapToGlobal(below));
    QApplication::sendEvent(list->viewport(), &none);
    // The tip fades out on its own timer.
    EXPECT_TRUE(WaitUntil([] {
        QApplication::processEvents();
        return !QToolTip::isVisible();
    }));

    // A row whose participant left reads as "other".
    users.RemoveUser(2);
    EXPECT_EQ(list->ToolTipText(list->FindRow(2)).toStdString(), "Role:Other");

    // A long label from the pack is cut, never split inside a character.
    folder.Language().SetKeyString("UserStye", "65446", std::string(70, 'x') + "汉字汉字汉字汉字汉字");
    const QString cut = list->ToolTipText(list->FindRow(3));
    EXPECT_EQ(cut.size(), 79);
    EXPECT_EQ(cut, QString(70, 'x') + QString::fromUtf8("汉字汉字汉字汉字汉"));
}

TEST_F(UserList, NavigationKeysLeaveTheSelection)
{
    for (uint32_t id = 1; id <= 4; ++id)
        Add({id, "p", 2});
    list->setCurrentRow(1);
    list->setFocus();
    const int keys[] = {Qt::Key_Space, Qt::Key_PageUp,  Qt::Key_PageDown, Qt::Key_End,   Qt::Key_Home,
                        Qt::Key_Left,  Qt::Key_Up,      Qt::Key_Right,    Qt::Key_Down,  Qt::Key_Select,
                        Qt::Key_Print, Qt::Key_Execute, Qt::Key_Insert,   Qt::Key_Delete};
    for (int key : keys) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(list.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(list.get(), &release);
        EXPECT_EQ(list->currentRow(), 1) << key;
    }
    EXPECT_EQ(list->MenuUser(), 2u);
}

TEST_F(UserList, MenuStatesFollowTheParticipantAndTheOwnType)
{
    struct Case
    {
        const char* what;
        uint8_t ownType;
        Participant m;
        bool floor, floorChecked, video, videoChecked, kick;
        int devices; // device items inserted
        int checkedDevice;
    };
    const Case cases[] = {
        {"chair on a speaker", 1, {2, "m", 2, 1, 1, 2, 1, 2, 1}, true, true, true, true, true, 2, 1},
        {"chair on a listener", 1, {2, "m", 3, 1, 1, 0, 0, 5, 0}, false, false, false, false, true, 0, -1},
        {"chair, one device", 1, {2, "m", 2, 1, 0, 0, 2, 1, 0}, true, false, false, true, true, 0, -1},
        {"chair, 25 devices", 1, {2, "m", 1, 0, 1, 0, 0, 25, 24}, false, false, true, false, true, 20, -1},
        {"speaker on a chair", 2, {2, "m", 1, 1, 1, 0, 0, 3, 0}, true, false, true, false, false, 0, -1},
        {"speaker on a speaker", 2, {2, "m", 2, 1, 1, 0, 0, 3, 0}, true, false, true, false, true, 0, -1},
        {"own row", 1, {kOwnId, "me", 1, 1, 1, 0, 0, 2, 0}, true, false, true, false, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        users.RemoveUser(kOwnId);
        users.RemoveUser(2);
        if (c.m.id != kOwnId)
            Register(users, {kOwnId, "me", c.ownType, 1, 1});
        Register(users, c.m);
        QMenu* menu = list->PrepareParticipantMenu(c.m.id);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Action(CUserListCtrl::kCmdFloor)->isEnabled(), c.floor);
        EXPECT_EQ(Action(CUserListCtrl::kCmdFloor)->isChecked(), c.floorChecked);
        EXPECT_EQ(Action(CUserListCtrl::kCmdVideo)->isEnabled(), c.video);
        EXPECT_EQ(Action(CUserListCtrl::kCmdVideo)->isChecked(), c.videoChecked);
        EXPECT_TRUE(Action(CUserListCtrl::kCmdDeviceSettings)->isEnabled());
        EXPECT_EQ(Action(CUserListCtrl::kCmdKick)->isEnabled(), c.kick);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 5 + c.devices);
        for (int i = 0; i < c.devices; ++i) {
            EXPECT_EQ(actions[i]->data().toInt(), CUserListCtrl::kCmdFirstDevice + i);
            EXPECT_EQ(actions[i]->isChecked(), i == c.checkedDevice) << i;
        }
        EXPECT_EQ(actions[c.devices]->data().toInt(), CUserListCtrl::kCmdFloor);
        list->EndParticipantMenu();
        EXPECT_EQ(menu->actions().size(), 5);
    }
    // Texts come from the pack's sections.
    EXPECT_EQ(Action(CUserListCtrl::kCmdKick)->text(), "Kick");
    Register(users, {3, "n", 2, 0, 0, 0, 0, 2, 0});
    list->PrepareParticipantMenu(3);
    EXPECT_EQ(list->ParticipantMenu().actions().at(1)->text(), "Camera two");
    list->EndParticipantMenu();
    // Type 5 gets no menu.
    Register(users, {4, "hidden", 5, 1, 1});
    EXPECT_EQ(list->PrepareParticipantMenu(4), nullptr);
}

TEST_F(UserList, LanguageChangeTranslatesTheMenus)
{
    EXPECT_EQ(Action(CUserListCtrl::kCmdFloor)->text(), "Floor");
    folder.WriteText("language/Zz.ini", QStringLiteral("[Info]\nCodePage=950\nLanguage=Other\n\n"
                                                       "[ChairControlMenu]\n33065=發言權\n"));
    CLanguageManager& language = folder.Language();
    language.Clear();
    language.ScanLanguageFiles(folder.Path().toStdString());
    ASSERT_EQ(language.SelectByCodePage(950), 1);
    QEvent changed(kLanguageChangedEvent);
    QApplication::sendEvent(list.get(), &changed);
    EXPECT_EQ(Action(CUserListCtrl::kCmdFloor)->text(), QString::fromUtf8("發言權"));
    // Items the new pack does not name keep their text.
    EXPECT_EQ(Action(CUserListCtrl::kCmdKick)->text(), "Kick");
}

TEST_F(UserList, RightClickOpensTheMenuOnARowOnly)
{
    Add({kOwnId, "me", 1, 1, 1});
    Add({2, "a", 2, 1, 1, 0, 0, 3, 2});
    const QPoint below(20, RowRect(2).bottom() + 20);
    const uint32_t menuUser = list->MenuUser();
    QContextMenuEvent outside(QContextMenuEvent::Mouse, below, list->viewport()->mapToGlobal(below));
    QApplication::sendEvent(list->viewport(), &outside);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(list->MenuUser(), menuUser);

    // On a row: the menu shows with the device items and closes without a command.
    std::vector<QString> seen;
    int shownItems = 0;
    OnNextPopup([&](QWidget* popup) {
        seen.push_back(QStringLiteral("popup"));
        shownItems = int(popup->actions().size());
        popup->close();
    });
    const QPoint on = RowRect(2).center();
    QContextMenuEvent inside(QContextMenuEvent::Mouse, on, list->viewport()->mapToGlobal(on));
    QApplication::sendEvent(list->viewport(), &inside);
    EXPECT_EQ(seen, std::vector<QString>{"popup"});
    EXPECT_EQ(shownItems, 5 + 3);
    EXPECT_EQ(list->MenuUser(), 2u);
    EXPECT_EQ(list->ParticipantMenu().actions().size(), 5);
    EXPECT_TRUE(NothingReceived());
}

TEST_F(UserList, MenuCommandsReachThePeerAsBytes)
{
    Add({kOwnId, "me", 1, 1, 1, 0, 0, 2, 0});
    Add({2, "chair", 1, 1, 1, 0, 0, 3, 0});
    list->setCurrentRow(list->FindRow(2));
    ASSERT_EQ(list->MenuUser(), 2u);

    // Floor: given while not speaking, taken while speaking.
    SetUserSpeak speak;
    speak.targetUserID = 2;
    list->OnMenuCommand(CUserListCtrl::kCmdFloor);
    speak.give = 1;
    EXPECT_EQ(Received(), EncodeCommand(Header(), speak));
    users.SetSpeakStatus(2, 2);
    list->OnMenuCommand(CUserListCtrl::kCmdFloor);
    speak.give = 0;
    const Bytes take = Received();
    EXPECT_EQ(take, EncodeCommand(Header(), speak));
    // By hand: id 2056 at 0, target at 16, the flag at 20.
    ASSERT_EQ(take.size(), 24u);
    EXPECT_EQ(take[0] | take[1] << 8, 2056);
    EXPECT_EQ(take[16], 2);
    EXPECT_EQ(take[20], 0);

    // Video: a window and 2067, the row showing the requested video; then 2068.
    QImage shot = Picture();
    const int y = RowRect(2).top() + 12;
    EXPECT_EQ(shot.pixel(170, y), kVideo);
    list->OnMenuCommand(CUserListCtrl::kCmdVideo);
    RequestVideo request;
    request.sourceUserID = 2;
    EXPECT_EQ(Received(), EncodeCommand(Header(), request));
    uint8_t state = 9;
    users.GetVideoState(2, state);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Picture().pixel(170, y), kVideoShown);
    list->OnMenuCommand(CUserListCtrl::kCmdVideo);
    StopVideo stop;
    stop.sourceUserID = 2;
    EXPECT_EQ(Received(), EncodeCommand(Header(), stop));
    users.GetVideoState(2, state);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Picture().pixel(170, y), kVideo);
    EXPECT_EQ(video.calls, (std::vector<std::string>{"AddUserVideo chair 2", "RemoveUserVideo 2"}));

    // Kick with a ban of 10 minutes.
    list->OnMenuCommand(CUserListCtrl::kCmdKick);
    KickUser kick;
    kick.targetUserID = 2;
    kick.banMinutes = 10;
    EXPECT_EQ(Received(), EncodeCommand(Header(), kick));

    // The third video device of another participant.
    list->OnMenuCommand(CUserListCtrl::kCmdFirstDevice + 2);
    SelectVideoDevice select;
    select.targetUserID = 2;
    select.deviceIndex = 2;
    EXPECT_EQ(Received(), EncodeCommand(Header(), select));

    list->OnMenuCommand(CUserListCtrl::kCmdDeviceSettings);

    // The own row: its own video window, device and settings, without commands.
    list->setCurrentRow(list->FindRow(kOwnId));
    list->OnMenuCommand(CUserListCtrl::kCmdVideo);
    users.GetVideoState(kOwnId, state);
    EXPECT_EQ(state, 2);
    list->OnMenuCommand(CUserListCtrl::kCmdFirstDevice + 1);
    list->OnMenuCommand(CUserListCtrl::kCmdDeviceSettings);
    list->OnMenuCommand(CUserListCtrl::kCmdKick);
    EXPECT_EQ(settings.calls,
              (std::vector<std::string>{"OpenForUser 2", "SwitchVideoDevice 1", "ShowLocalSettings"}));
    QApplication::processEvents();
    EXPECT_TRUE(NothingReceived());
}

TEST_F(UserList, CommandsThatTheParticipantOrTheOwnTypeDoNotAllowSendNothing)
{
    Add({kOwnId, "me", 2, 1, 1});
    Add({2, "speaker", 2, 1, 1, 0, 0, 3, 0});
    Add({3, "listener", 3, 1, 1});
    list->setCurrentRow(list->FindRow(2));
    // Devices need the own type 1; video of another participant needs its type 1.
    list->OnMenuCommand(CUserListCtrl::kCmdFirstDevice + 1);
    list->OnMenuCommand(CUserListCtrl::kCmdVideo);
    list->setCurrentRow(list->FindRow(3));
    list->OnMenuCommand(CUserListCtrl::kCmdFloor);
    QApplication::processEvents();
    EXPECT_TRUE(NothingReceived());
    EXPECT_TRUE(video.calls.empty());
}

TEST_F(UserList, ParticipantLeavingWhileTheMenuIsOpenIsLookedUpAfresh)
{
    Add({kOwnId, "me", 1, 1, 1});
    Add({2, "gone", 1, 1, 1});
    std::vector<QString> logged;
    SetInfoMessageLog([&](const QString& text) { logged.push_back(text); });
    // While the menu runs its own loop the participant leaves and the user
    // picks the video item; the information box that follows is closed.
    OnNextPopup([&](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        ASSERT_NE(menu, nullptr);
        users.RemoveUser(2);
        menu->setActiveAction(Action(CUserListCtrl::kCmdVideo));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    std::vector<QString> seen;
    CloseNextPopup(&seen, true);
    const QPoint on = RowRect(2).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, on, list->viewport()->mapToGlobal(on));
    QApplication::sendEvent(list->viewport(), &event);
    SetInfoMessageLog(nullptr);
    EXPECT_EQ(seen, std::vector<QString>{"modal"});
    EXPECT_EQ(logged, std::vector<QString>{"That participant has left"});
    EXPECT_TRUE(video.calls.empty());
    QApplication::processEvents();
    EXPECT_TRUE(NothingReceived());
}

} // namespace

namespace {

// The skin the build draws must fit the rows: the row pictures' sizes, and
// headers as high as the accordion's rows.
TEST(ShippedLeftPanelPictures, FitTheRowsTheyAreDrawnIn)
{
    App();
    if (!QFile::exists(QStringLiteral(QUILLON_DIST_FOLDER "/Skins/Pavistra/Bitmaps")))
        GTEST_SKIP() << "the skins target has not drawn " QUILLON_DIST_FOLDER "/Skins";
    SetSkinProgramFolder(QStringLiteral(QUILLON_DIST_FOLDER));
    const struct
    {
        const char* path;
        QSize size;
    } pictures[] = {
        {"Bitmaps\\173.bmp", {200, 22}},
        {"Bitmaps\\647.bmp", {192, 21}},
        {"Bitmaps\\171.bmp", {24, 19}},
        {"Bitmaps\\152.bmp", {24, 19}},
        {"Bitmaps\\165.bmp", {20, 19}},
        {"Bitmaps\\156.bmp", {20, 19}},
        {"Bitmaps\\160.bmp", {20, 19}},
        {"Bitmaps\\163.bmp", {20, 19}},
        {"DlgLeft\\LeftTabCtrlMeetingUser1.bmp", {200, 23}},
        {"DlgLeft\\LeftTabCtrlMeetingUser2.bmp", {200, 23}},
        {"DlgLeft\\LeftTabCtrlQuickkey1.bmp", {200, 23}},
        {"DlgLeft\\LeftTabCtrlQuickkey2.bmp", {200, 23}},
    };
    for (const auto& p : pictures)
        EXPECT_EQ(LoadSkinImage(QString("Skins\\Pavistra\\") + p.path).size(), p.size) << p.path;
    SetSkinProgramFolder(QString());
}

} // namespace
