#include "BmpButton.h"
#include "CmdManager.h"
#include "ColourButton.h"
#include "Commands.h"
#include "DBEdit.h"
#include "DlgChat.h"
#include "INetSocket.h"
#include "LoginParams.h"
#include "UserManager.h"
#include "WindowTestApp.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextBlock>
#include <QTextEdit>
#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The server's end of the command connection: frames the client sends arrive here.
class LoopbackPeer
{
public:
    LoopbackPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(m_listener, 1) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~LoopbackPeer()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_listener);
    }
    uint16_t Port() const { return m_port; }
    bool Accept()
    {
        m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_peer >= 0;
    }
    // The body of the next frame; empty when none comes within five seconds.
    Bytes NextFrame()
    {
        uint8_t head[6];
        if (!Read(head, 6) || head[0] != 0xEE || head[4] != 0xEE)
            return {};
        Bytes body(size_t(head[2] | head[3] << 8));
        if (!Read(body.data(), body.size()))
            return {};
        return body;
    }

private:
    bool Read(uint8_t* to, size_t n)
    {
        while (n > 0) {
            pollfd p{m_peer, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return false;
            const ssize_t got = ::recv(m_peer, to, n, 0);
            if (got <= 0)
                return false;
            to += got;
            n -= size_t(got);
        }
        return true;
    }
    int m_listener = -1;
    int m_peer = -1;
    uint16_t m_port = 0;
};

uint32_t U32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct ChatPanel : ::testing::Test
{
    QApplication& app = WindowTestApp();
    PackSelection pack{1252};
    LoginParams login;
    CUserManager users;
    LoopbackPeer peer;
    CCmdManager commands{login};
    INetSocket* socket = NetCreateObject();
    std::unique_ptr<CDlgChat> chat;

    ChatPanel()
    {
        login.userId = 1;
        login.mcuNo = 7;
        users.AddUser(1, "alice", 0);
        users.AddUser(2, "张伟", 0);
        users.AddUser(3, "recorder", 5);
        users.AddUser(4, "carol", 1);
        chat = std::make_unique<CDlgChat>(commands, users, login);
        chat->resize(520, 260);
        chat->show();
    }
    ~ChatPanel() override
    {
        chat.reset();
        commands.SetSocket(nullptr);
        if (socket)
            socket->Release();
    }
    void Connect()
    {
        ASSERT_NE(socket, nullptr);
        ASSERT_NE(peer.Port(), 0);
        ASSERT_EQ(socket->Connect("127.0.0.1", peer.Port(), 2000), 1);
        ASSERT_TRUE(peer.Accept());
        commands.SetSocket(socket);
    }
    QStringList Entries() const
    {
        QStringList out;
        for (int i = 0; i < chat->Addressees()->count(); ++i)
            out << QStringLiteral("%1=%2")
                       .arg(chat->Addressees()->itemText(i))
                       .arg(chat->Addressees()->itemData(i).value<uint32_t>());
        return out;
    }
    QStringList Lines() const
    {
        QStringList out;
        const QTextDocument* doc = chat->History()->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty())
                out << b.text();
        return out;
    }
    QColor LineColour(int line) const
    {
        const QTextBlock b = chat->History()->document()->findBlockByNumber(line);
        return b.begin().fragment().charFormat().foreground().color();
    }
    void PressReturnInInput()
    {
        chat->Input()->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(chat->Input(), &press);
    }
};

TEST_F(ChatPanel, FillingSkipsTheOwnParticipantAndType5ButALaterJoinOfType5IsAdded)
{
    EXPECT_EQ(Entries(), QStringList({"Everybody=0", "张伟=2", "carol=4"}));
    EXPECT_EQ(chat->Addressees()->currentIndex(), 0);
    users.AddUser(9, "viewer", 5);
    chat->AddUser(9);
    EXPECT_EQ(Entries(), QStringList({"Everybody=0", "张伟=2", "carol=4", "viewer=9"}));
}

TEST_F(ChatPanel, RemovingTheSelectedParticipantSelectsEverybodyFirst)
{
    chat->Addressees()->setCurrentIndex(2); // carol
    chat->RemoveUser(4);
    EXPECT_EQ(Entries(), QStringList({"Everybody=0", "张伟=2"}));
    EXPECT_EQ(chat->Addressees()->currentIndex(), 0);
    // Removing another keeps the selection on its entry.
    chat->Addressees()->setCurrentIndex(1);
    chat->RemoveUser(77);
    EXPECT_EQ(chat->Addressees()->currentIndex(), 1);
}

TEST_F(ChatPanel, EnterSendsCommand2088WithThePickerColourAndTheTextLength)
{
    Connect();
    chat->Addressees()->setCurrentIndex(1); // 张伟, id 2
    chat->ColourPicker()->SetColour(QColor(0x10, 0x20, 0x30));

    // An empty input sends nothing: the first frame the peer sees is the real send.
    PressReturnInInput();
    EXPECT_TRUE(Lines().isEmpty());
    const QString text = QStringLiteral("hello 世界");
    chat->Input()->setText(text);
    PressReturnInInput();

    const Bytes frame = peer.NextFrame();
    const QByteArray utf8 = text.toUtf8();
    ASSERT_EQ(frame.size(), 32u + size_t(utf8.size()));
    EXPECT_EQ(frame[0] | frame[1] << 8, 2088);
    EXPECT_EQ(U32(frame, 8), 1u);  // the own user id
    EXPECT_EQ(U32(frame, 12), 7u); // the server number
    EXPECT_EQ(U32(frame, 16), 2u); // the addressee
    EXPECT_EQ(U32(frame, 24), 0x302010u);
    EXPECT_EQ(U32(frame, 28) & 0xFFFF, uint32_t(utf8.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(frame.data() + 32), utf8.size()), utf8);

    // The own line is shown at once, named with text 61477, and the input is cleared.
    ASSERT_EQ(Lines().size(), 1);
    EXPECT_TRUE(Lines()[0].endsWith(QStringLiteral("Me to 张伟:  hello 世界"))) << Lines()[0].toStdString();
    EXPECT_EQ(LineColour(0), QColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(chat->Input()->text().isEmpty());
}

TEST_F(ChatPanel, EscapeIsSwallowedAndThePanelStays)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(chat.get(), &press);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_EQ(chat->result(), 0);
}

TEST_F(ChatPanel, ReceivedLinesAreFormattedByThePackWithNamesFromTheRegistry)
{
    const std::string stamp = CDlgChat::TimeStamp();
    ASSERT_EQ(stamp.size(), 19u);
    ChatMsg message;
    message.senderUserID = 2;
    message.textColor = 0x0000FF;
    message.text = "hi all";
    chat->OnChatReceived(0, message);
    chat->OnChatReceived(1, 4, 0xFF0000, "psst");
    // A zero-length text still makes a line.
    chat->OnChatReceived(0, 4, 0x00FF00, "");
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].mid(19), QStringLiteral("  张伟 to Everybody:  hi all"));
    EXPECT_EQ(lines[1].mid(19), QStringLiteral("  carol to alice:  psst"));
    EXPECT_EQ(lines[2].mid(19), QStringLiteral("  carol to Everybody:  "));
    EXPECT_EQ(LineColour(0), QColor(255, 0, 0));
    EXPECT_EQ(LineColour(1), QColor(0, 0, 255));
}

TEST_F(ChatPanel, UnknownSenderOrAddresseeIsDropped)
{
    chat->OnChatReceived(0, 99, 0, "from nobody");
    chat->OnChatReceived(99, 2, 0, "to nobody");
    EXPECT_TRUE(Lines().isEmpty());
}

TEST_F(ChatPanel, NetworkTextShowsLiterallyAndBadUtf8AsReplacementCharacters)
{
    chat->OnChatReceived(0, 2, 0, "<b>x</b> &amp;");
    chat->OnChatReceived(0, 2, 0,
                         std::string_view("a\xFF\xFE"
                                          "b",
                                          4));
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("<b>x</b> &amp;")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("a\uFFFD\uFFFDb"))) << lines[1].toStdString();
    EXPECT_FALSE(chat->History()->toHtml().contains(QStringLiteral("<b>x</b>")));
}

TEST_F(ChatPanel, ALanguageChangeRenamesEverybodyAndKeepsTheSelection)
{
    chat->Addressees()->setCurrentIndex(2);
    pack.Language().SelectByCodePage(936);
    QEvent changed(kLanguageChangedEvent);
    QApplication::sendEvent(chat.get(), &changed);
    EXPECT_EQ(chat->Addressees()->itemText(0), QStringLiteral("所有人"));
    EXPECT_EQ(chat->Addressees()->currentIndex(), 2);
    EXPECT_EQ(chat->SendButton()->text(), QStringLiteral("发送"));
    EXPECT_EQ(chat->ColourPicker()->DefaultText(), QStringLiteral("自动"));
    chat->OnChatReceived(0, 2, 0, "x");
    EXPECT_TRUE(Lines().last().endsWith(QStringLiteral("张伟 对 所有人 说：x")))
        << Lines().last().toStdString();
}

// The width the box's style leaves for the shown entry.
int ShownTextRoom(const QComboBox* box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.frame = box->hasFrame();
    option.currentText = box->currentText();
    return box->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
        .width();
}

// In each pack the addressee box shows its entries whole; where they fit the
// row keeps its 80-pixel box, and the colour picker and the input follow the box.
TEST(ChatAddressees, TheBoxShowsEveryEntryWholeInEachPack)
{
    WindowTestApp();
    for (uint32_t codePage : {1252u, 936u, 950u}) {
        SCOPED_TRACE(codePage);
        PackSelection pack{codePage};
        LoginParams login;
        login.userId = 1;
        CUserManager users;
        users.AddUser(1, "alice", 0);
        users.AddUser(2, "bo", 0);
        CCmdManager commands{login};
        CDlgChat chat(commands, users, login);
        chat.resize(520, 260);
        chat.show();
        QComboBox* box = chat.Addressees();
        const QFontMetrics metrics(box->font());
        for (int i = 0; i < box->count(); ++i) {
            box->setCurrentIndex(i);
            EXPECT_GE(ShownTextRoom(box), metrics.horizontalAdvance(box->itemText(i)) + 2)
                << box->itemText(i).toStdString();
        }
        if (codePage != 1252)
            EXPECT_EQ(box->width(), 80) << "the short word keeps the row as it was";
        EXPECT_EQ(chat.ColourPicker()->geometry().left(), box->geometry().right());
        EXPECT_EQ(chat.Input()->geometry().left(), box->geometry().right() + 1 + 34 + 8);
    }
}

// The addressee box measures each entry once, as it comes. Against Qt's own
// box that measures all its entries again (the same entries, font and frame):
// joins, the widest name leaving, two equally wide names leaving one after the
// other, a name too long for a third of the row, a new word for everybody and
// a new font give the box the width Qt's gives, within the row's rule.
TEST(ChatAddressees, TheBoxIsAsWideAsItsWidestEntryThroughJoinsLeavesAndChanges)
{
    WindowTestApp();
    for (uint32_t codePage : {1252u, 936u, 950u}) {
        SCOPED_TRACE(codePage);
        PackSelection pack{codePage};
        LoginParams login;
        login.userId = 1;
        CUserManager users;
        users.AddUser(1, "alice", 0);
        CCmdManager commands{login};
        CDlgChat chat(commands, users, login);
        chat.resize(900, 260);
        chat.show();
        QComboBox* box = chat.Addressees();
        // With the pack's font the word for everybody shows whole, as the
        // test above sees it.
        const auto expectQtsWidth = [&](const char* step, bool packFont = true) {
            SCOPED_TRACE(step);
            QComboBox reference(&chat);
            reference.setFrame(box->hasFrame());
            reference.setFixedHeight(box->height());
            reference.setSizeAdjustPolicy(QComboBox::AdjustToContents);
            for (int i = 0; i < box->count(); ++i)
                reference.addItem(box->itemText(i));
            const int row = chat.width() - 6;
            EXPECT_EQ(box->width(), std::clamp(reference.sizeHint().width(), CDlgChat::kAddresseeWidth,
                                               std::max(CDlgChat::kAddresseeWidth, row / 3)));
            ASSERT_EQ(box->currentIndex(), 0);
            if (packFont)
                EXPECT_GE(ShownTextRoom(box),
                          QFontMetrics(box->font()).horizontalAdvance(box->itemText(0)) + 2)
                    << "everybody shows whole";
        };
        expectQtsWidth("nobody else");
        const auto join = [&](uint32_t id, const char* name) {
            users.AddUser(id, name, 0);
            chat.AddUser(id);
        };
        join(2, "bo");
        join(3, "Christopher Alexander Montgomery");
        join(4, "Dee");
        expectQtsWidth("a long name among short ones");
        chat.RemoveUser(3);
        expectQtsWidth("the widest left");
        join(5, "Wilhelmina Featherstonehaugh");
        join(6, "Featherstonehaugh Wilhelmina");
        chat.RemoveUser(5);
        expectQtsWidth("one of two wide names left");
        chat.RemoveUser(6);
        expectQtsWidth("the other left too");
        join(7, "A participant whose name is far longer than a third of the row it sits in");
        expectQtsWidth("a name elided");
        chat.RemoveUser(7);
        pack.Language().SetItemString("String", CDlgChat::kIdsEverybody, "Every single one");
        chat.TranslateTexts(true);
        expectQtsWidth("a longer word for everybody");
        pack.Language().SetItemString("String", CDlgChat::kIdsEverybody, "All");
        chat.TranslateTexts(true);
        expectQtsWidth("a shorter word for everybody");
        QFont larger = chat.font();
        larger.setPointSize(larger.pointSize() * 2);
        chat.setFont(larger);
        chat.resize(901, 260);
        expectQtsWidth("a larger font", false);
    }
}

TEST(ChatEverybody, TheWordIsCutTo19BytesAtACharacterBoundary)
{
    WindowTestApp();
    PackSelection pack{1252};
    pack.Language().SetItemString("String", 61478, "所有与会的人员和来宾"); // 10 characters, 30 bytes
    LoginParams login;
    CUserManager users;
    CCmdManager commands{login};
    CDlgChat chat(commands, users, login);
    chat.show();
    EXPECT_EQ(chat.Addressees()->itemText(0), QStringLiteral("所有与会的人")); // 18 bytes
}

} // namespace
