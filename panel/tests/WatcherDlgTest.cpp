#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QLabel>

#include "DBEdit.h"
#include "PanelTestFolder.h"
#include "WatcherDlg.h"

TEST(WatcherDlgTest, NoticeTellsPrivateFromOtherAddresses)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"172.15.255.255", 10001}, {"172.16.0.0", 10000},  {"172.31.255.255", 10000},
        {"172.32.0.0", 10001},     {"192.169.0.1", 10001}, {"192.168.0.0", 10000},
        {"10.1.2.3", 10000},       {"11.0.0.0", 10001},    {"", 10001},
        {"10.1.2", 10001},         {"garbage", 10001},
    };
    for (const auto& [address, id] : cases)
        EXPECT_EQ(CWatcherDlg::NoticeTextId(address), id) << address;
}

TEST(WatcherDlgTest, StartRewritesTheAddressAndShowsTheServerDefaults)
{
    PanelTestFolder folder;
    folder.WriteConfig("[Server]\r\nIPAddr=1.2.3.4\r\nPassword=secret\r\n");
    CWatcherDlg dialog(folder.Folder(), &folder.language);
    const std::string address = CWatcherDlg::GetFirstAdapterAddress();
    EXPECT_EQ(dialog.Address().toStdString(), address);
    EXPECT_EQ(folder.ReadConfig(), "[Server]\r\nIPAddr=" + address + "\r\nPassword=secret\r\n");
    std::string notice;
    folder.language.GetString(CWatcherDlg::NoticeTextId(address), notice);
    EXPECT_EQ(dialog.Notice().toStdString(), notice);
    EXPECT_FALSE(notice.empty());
    // Without the keys: the ports the server itself then listens on.
    EXPECT_EQ(dialog.CommandPort(), "6998");
    EXPECT_EQ(dialog.AudioPort(), "10000");
    EXPECT_EQ(dialog.PasswordEdit()->text(), "secret");
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.PasswordEdit()->maxLength(), 20);
}

TEST(WatcherDlgTest, SetWritesOnlyThePasswordEvenWithPortsAboveTenThousand)
{
    PanelTestFolder folder;
    const std::string before =
        "; the server's settings\n[Server]\nMcuNo=10000\nPassword = old\nTCPPort=20000\n"
        "AudioPort=30000\n\n[ProcessServer]\ncount=1\nitem0=velkron\n\n[DbServer]\n"
        "DbPassword=unchanged\n";
    folder.WriteConfig(before);
    CWatcherDlg dialog(folder.Folder(), &folder.language);
    EXPECT_EQ(dialog.CommandPort(), "20000");
    const std::string loaded = folder.ReadConfig();

    int asked = 0, restarts = 0;
    QString question;
    bool answer = false;
    dialog.askRestart = [&](const QString& q) {
        ++asked;
        question = q;
        return answer;
    };
    dialog.restartServer = [&] { ++restarts; };
    dialog.PasswordEdit()->setText("n3w pass");
    dialog.OnSet();
    std::string expected = loaded;
    expected.replace(expected.find("Password = old"), 14, "Password =n3w pass");
    EXPECT_EQ(folder.ReadConfig(), expected);
    EXPECT_EQ(asked, 1);
    std::string text;
    folder.language.GetString(CWatcherDlg::kRestartQuestionText, text);
    EXPECT_EQ(question.toStdString(), text);
    EXPECT_EQ(restarts, 0); // Cancel: the new password waits for the server's next start

    answer = true;
    dialog.OnSet();
    EXPECT_EQ(restarts, 1);
}

// The file holds the server password: whatever mode it had, each of the
// panel's writes (the address at start, the password with Set) leaves it to
// its owner alone, and one the panel creates is its owner's from the start.
TEST(WatcherDlgTest, EveryWriteLeavesTheSettingsFileToItsOwner)
{
    const auto mode = [](const std::string& path) {
        struct stat st
        {
        };
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    {
        PanelTestFolder folder;
        CWatcherDlg dialog(folder.Folder(), nullptr);
        EXPECT_EQ(mode(folder.Config()), 0600u);
        EXPECT_EQ(dialog.PasswordEdit()->text(), "");
    }
    for (const mode_t before : {0644u, 0666u, 0640u}) {
        SCOPED_TRACE(before);
        PanelTestFolder folder;
        folder.WriteConfig("[Server]\nPassword=908172\nIPAddr=127.0.0.1\n");
        chmod(folder.Config().c_str(), before);
        CWatcherDlg dialog(folder.Folder(), nullptr);
        EXPECT_EQ(mode(folder.Config()), 0600u) << "after the address written at start";
        chmod(folder.Config().c_str(), before);
        dialog.askRestart = [](const QString&) { return false; };
        dialog.PasswordEdit()->setText("own secret");
        dialog.OnSet();
        EXPECT_EQ(mode(folder.Config()), 0600u) << "after Set";
        EXPECT_NE(folder.ReadConfig().find("Password=own secret"), std::string::npos);
    }
}

// While the settings file holds the password the suite ships, the dialog says
// so in the pack's language; Set of another password takes the notice away and
// Set of the shipped one brings it back.
TEST(WatcherDlgTest, ANoticeShowsWhileThePasswordIsTheShippedOne)
{
    for (const uint32_t codePage : {1252u, 936u, 950u}) {
        SCOPED_TRACE(codePage);
        PanelTestFolder folder;
        folder.language.SelectByCodePage(codePage);
        std::string text;
        ASSERT_GT(folder.language.GetString(CWatcherDlg::kDefaultPasswordText, text), 0);
        folder.WriteConfig("[Server]\nPassword=908172\n");
        CWatcherDlg dialog(folder.Folder(), &folder.language);
        dialog.askRestart = [](const QString&) { return false; };
        EXPECT_FALSE(dialog.DefaultPasswordNotice()->isHidden());
        EXPECT_EQ(dialog.DefaultPasswordNotice()->text().toStdString(), text);

        dialog.PasswordEdit()->setText("own one");
        dialog.OnSet();
        EXPECT_TRUE(dialog.DefaultPasswordNotice()->isHidden());
        dialog.PasswordEdit()->setText("908172");
        dialog.OnSet();
        EXPECT_FALSE(dialog.DefaultPasswordNotice()->isHidden());
    }
    for (const char* config : {"[Server]\nPassword=9081721\n", "[Server]\nPassword=\n", ""}) {
        SCOPED_TRACE(config);
        PanelTestFolder folder;
        folder.WriteConfig(config);
        CWatcherDlg dialog(folder.Folder(), &folder.language);
        EXPECT_TRUE(dialog.DefaultPasswordNotice()->isHidden());
    }
}
