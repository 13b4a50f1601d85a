#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <QLabel>

#include "DBEdit.h"
#include "FailingFolderSync.h"
#include "FileAcl.h"
#include "PackText.h"
#include "PanelTestFolder.h"
#include "ProfileFile.h"
#include "WatcherDlg.h"

namespace {
// For its lifetime, `folder` is closed to this thread's writes while `file`
// in it stays open to them, as for a panel run by the owner of config.INI in
// a folder it may not write. Root passes every permission: this thread then
// works with the file rights of another user, whose the file becomes.
class ReadOnlyFolder
{
public:
    ReadOnlyFolder(std::string folder, std::string file)
        : m_folder(std::move(folder)), m_file(std::move(file))
    {
        if (geteuid() == 0) {
            EXPECT_EQ(chown(m_file.c_str(), 65534, 65534), 0);
            chmod(m_folder.c_str(), 0755);
            setfsgid(65534);
            setfsuid(65534);
        } else {
            chmod(m_folder.c_str(), 0555);
        }
    }
    ~ReadOnlyFolder()
    {
        if (geteuid() == 0) {
            setfsuid(0);
            setfsgid(0);
            chown(m_file.c_str(), 0, 0);
        }
        chmod(m_folder.c_str(), 0700);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    std::string m_folder;
    std::string m_file;
};
} // namespace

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
    EXPECT_EQ(folder.ReadConfig(),
              "[Server]\r\nIPAddr=" + (address.empty() ? "1.2.3.4" : address) + "\r\nPassword=secret\r\n");
    std::string notice;
    folder.language.GetString(CWatcherDlg::NoticeTextId(address), notice);
    EXPECT_EQ(dialog.Notice().toStdString(), notice);
    EXPECT_FALSE(notice.empty());
    // Without the keys: the ports the server itself then listens on.
    EXPECT_EQ(dialog.CommandPort(), "6998");
    EXPECT_EQ(dialog.AudioPort(), "10000");
    EXPECT_EQ(dialog.PasswordEdit()->text(), "secret");
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
}

// A file saved with a byte-order mark, as editors on Windows save it: the
// address at start and the password with Set go into its [Server] in place,
// and a password edited there by hand afterwards is the one the panel shows.
TEST(WatcherDlgTest, WritesGoIntoTheSectionsOfAFileWithAByteOrderMark)
{
    const std::string address = CWatcherDlg::GetFirstAdapterAddress();
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CRLF");
        const std::string mark = "\xEF\xBB\xBF";
        auto file = [&](const std::string& ip, const std::string& password) {
            return mark + "[Server]" + eol + "IPAddr=" + ip + eol + "Password=" + password + eol + eol +
                   "[ProcessServer]" + eol + "count=0" + eol;
        };
        PanelTestFolder folder;
        folder.WriteConfig(file("1.2.3.4", "secret"));
        CWatcherDlg dialog(folder.Folder(), &folder.language);
        const std::string ip = address.empty() ? "1.2.3.4" : address;
        EXPECT_EQ(folder.ReadConfig(), file(ip, "secret"));
        EXPECT_EQ(dialog.PasswordEdit()->text(), "secret");

        dialog.askRestart = [](const QString&) { return false; };
        dialog.PasswordEdit()->setText("chosen");
        dialog.OnSet();
        EXPECT_EQ(folder.ReadConfig(), file(ip, "chosen"));

        // The hand edit, of the first Password line the file has.
        std::string text = folder.ReadConfig();
        const size_t at = text.find("Password=") + 9;
        folder.WriteConfig(text.replace(at, text.find_first_of("\r\n", at) - at, "edited"));
        CWatcherDlg next(folder.Folder(), &folder.language);
        EXPECT_EQ(next.PasswordEdit()->text().toStdString(), "edited");
        EXPECT_EQ(folder.ReadConfig(), file(ip, "edited"));
    }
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

// config.INI kept elsewhere behind a link, with a block of zeros a crash left
// in it: the panel reads the keys after the zeros, and its writes keep them,
// the zeros and the link.
TEST(WatcherDlgTest, WritesKeepALinkedFileWithAZeroBlockWhole)
{
    PanelTestFolder folder;
    const std::string kept = folder.Folder() + "kept.INI";
    const std::string before =
        "[Server]\nIPAddr=1.2.3.4\n" + std::string(16, '\0') + "\nPassword=secret\nTCPPort=7005\n";
    std::ofstream(kept, std::ios::binary) << before;
    std::filesystem::create_symlink("kept.INI", folder.Config());
    CWatcherDlg dialog(folder.Folder(), &folder.language);
    EXPECT_EQ(dialog.PasswordEdit()->text(), "secret");
    EXPECT_EQ(dialog.CommandPort(), "7005");
    dialog.askRestart = [](const QString&) { return false; };
    dialog.PasswordEdit()->setText("n3w");
    dialog.OnSet();

    EXPECT_TRUE(std::filesystem::is_symlink(folder.Config()));
    std::string expected = before;
    const std::string address = CWatcherDlg::GetFirstAdapterAddress();
    if (!address.empty())
        expected.replace(expected.find("1.2.3.4"), 7, address);
    expected.replace(expected.find("secret"), 6, "n3w");
    EXPECT_EQ(folder.ReadConfig(), expected);
}

// Set refuses, in the pack's language, what no program of the suite would
// take as typed, and leaves the file as it was, also one that never had a
// password (whose box starts empty): an empty password (it would let everyone
// in, and the server refuses to start on one), blanks at either end (every
// program reads the value without them) and more bytes than a login carries.
TEST(WatcherDlgTest, SetRefusesAPasswordNoProgramTakesAsTypedAndLeavesTheFile)
{
    const struct
    {
        std::string typed;
        uint32_t text;
    } refused[] = {
        {"", CWatcherDlg::kEmptyPasswordText},
        {"  \t", CWatcherDlg::kEmptyPasswordText},
        {"  pw  ", CWatcherDlg::kBlankEndsText},
        {" pw", CWatcherDlg::kBlankEndsText},
        {"pw\t", CWatcherDlg::kBlankEndsText},
        {std::string(32, 'k'), CWatcherDlg::kTooLongText},
        {"\xe4\xbc\x9a\xe8\xae\xae\xe5\xae\xa4\xe5\xaf\x86\xe7\xa0\x81\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89"
         "\xe5\x9b\x9b\xe4\xba\x94xy", // ten Chinese characters and two letters: 32 bytes
         CWatcherDlg::kTooLongText},
    };
    for (const uint32_t codePage : {1252u, 936u, 950u}) {
        for (const char* config :
             {"[Server]\nIPAddr=127.0.0.1\nPassword=old\n", "[Server]\nIPAddr=127.0.0.1\n"}) {
            SCOPED_TRACE(std::to_string(codePage) + " " + config);
            PanelTestFolder folder;
            folder.language.SelectByCodePage(codePage);
            folder.WriteConfig(config);
            CWatcherDlg dialog(folder.Folder(), &folder.language);
            const std::string loaded = folder.ReadConfig();
            std::vector<QString> shown;
            dialog.showMessage = [&](const QString& message) { shown.push_back(message); };
            dialog.askRestart = [](const QString&) -> bool {
                ADD_FAILURE() << "asked to restart";
                return false;
            };
            for (const auto& r : refused) {
                SCOPED_TRACE(r.typed);
                std::string text;
                ASSERT_GT(folder.language.GetString(r.text, text), 0);
                if (r.text == CWatcherDlg::kTooLongText) {
                    ASSERT_NE(text.find("%d"), std::string::npos) << "the text names the limit";
                    text = FormatPackText(text, {31});
                }
                shown.clear();
                dialog.PasswordEdit()->setText(QString::fromStdString(r.typed));
                dialog.OnSet();
                EXPECT_EQ(folder.ReadConfig(), loaded);
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0].toStdString(), text);
            }
        }
    }
}

// The longest password a login carries, 31 bytes as UTF-8, goes into the file
// whole, in letters or in Chinese characters.
TEST(WatcherDlgTest, SetWritesAPasswordOfUpToThirtyOneBytesWhole)
{
    const std::string passwords[] = {
        std::string(31, 'k'),
        std::string(20, 'a'),
        // ten Chinese characters and a letter
        "\xe4\xbc\x9a\xe8\xae\xae\xe5\xae\xa4\xe5\xaf\x86\xe7\xa0\x81\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89"
        "\xe5\x9b\x9b\xe4\xba\x94x",
        "a b\tc",
    };
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password);
        PanelTestFolder folder;
        folder.WriteConfig("[Server]\nPassword=old\n");
        CWatcherDlg dialog(folder.Folder(), &folder.language);
        int asked = 0;
        dialog.askRestart = [&](const QString&) { return ++asked, false; };
        dialog.showMessage = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
        dialog.PasswordEdit()->setText(QString::fromStdString(password));
        dialog.OnSet();
        EXPECT_NE(folder.ReadConfig().find("\nPassword=" + password + "\n"), std::string::npos)
            << folder.ReadConfig();
        EXPECT_EQ(asked, 1);
    }
}

// The folder of config.INI is not the panel's to write (the file is): Set
// says so, naming the file and the reason, in the pack's language; the file
// stays as it was, and the box and the notice show the password in force,
// the file's, not the one typed.
TEST(WatcherDlgTest, AFailedSetSaysWhyAndShowsThePasswordOfTheFile)
{
    for (const uint32_t codePage : {1252u, 936u, 950u}) {
        SCOPED_TRACE(codePage);
        PanelTestFolder folder;
        folder.language.SelectByCodePage(codePage);
        folder.WriteConfig("[Server]\nPassword=908172\n");
        CWatcherDlg dialog(folder.Folder(), &folder.language);
        const std::string loaded = folder.ReadConfig();
        std::vector<QString> shown;
        dialog.showMessage = [&](const QString& message) { shown.push_back(message); };
        dialog.askRestart = [](const QString&) -> bool {
            ADD_FAILURE() << "asked to restart";
            return false;
        };
        dialog.PasswordEdit()->setText("own one");
        {
            const ReadOnlyFolder readOnly(folder.Folder(), folder.Config());
            dialog.OnSet();
        }
        EXPECT_EQ(folder.ReadConfig(), loaded);
        std::string text;
        ASSERT_GT(folder.language.GetString(CWatcherDlg::kNotWrittenText, text), 0);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].toStdString(), FormatPackText(text, {folder.Config(), std::strerror(EACCES)}));
        EXPECT_EQ(dialog.PasswordEdit()->text(), "908172");
        EXPECT_FALSE(dialog.DefaultPasswordNotice()->isHidden()) << "the shipped password is still in force";
    }
}

// On a machine whose only address is loopback there is no address to give the
// clients: the panel leaves the one in the file. Run in a network namespace of
// its own, where only lo exists.
TEST(WatcherDlgTest, WithOnlyLoopbackTheAddressInTheFileStays)
{
    PanelTestFolder folder;
    const std::string before = "[Server]\nIPAddr=192.168.1.5\nPassword=pw\n";
    folder.WriteConfig(before);
    const std::string path = folder.Folder();
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0)
            _exit(77);
        execl(ADDRESS_PROBE, ADDRESS_PROBE, path.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no network namespace can be made here (it takes root)";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(folder.ReadConfig(), before);
}

// A Set whose only failure is the sync of the folder after the file was
// replaced: the file holds the new password, and Set says so, with the
// reason, in the pack's language, and offers the restart as after any Set.
TEST(WatcherDlgTest, ASetWhoseFolderSyncFailedSaysThePasswordIsInTheFile)
{
    for (const uint32_t codePage : {1252u, 936u, 950u}) {
        SCOPED_TRACE(codePage);
        PanelTestFolder folder;
        folder.language.SelectByCodePage(codePage);
        folder.WriteConfig("[Server]\nPassword=908172\n");
        CWatcherDlg dialog(folder.Folder(), &folder.language);
        std::vector<QString> shown;
        dialog.showMessage = [&](const QString& message) { shown.push_back(message); };
        int asked = 0;
        dialog.askRestart = [&](const QString&) {
            ++asked;
            return false;
        };
        dialog.PasswordEdit()->setText("own-one");
        g_folderSyncError = EIO;
        dialog.OnSet();
        g_folderSyncError = 0;
        EXPECT_EQ(ProfileFile(folder.Config()).GetString("Server", "Password", ""), "own-one");
        std::string text;
        ASSERT_GT(folder.language.GetString(CWatcherDlg::kNotSyncedText, text), 0);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].toStdString(), FormatPackText(text, {folder.Config(), std::strerror(EIO)}));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(dialog.PasswordEdit()->text(), "own-one");
        EXPECT_TRUE(dialog.DefaultPasswordNotice()->isHidden());
    }
}

// A config.INI whose ACL lets a named user read it and shuts the owning group
// out, with an extended attribute of its user: the panel's writes, the
// address at its start and the password with Set, keep both, and so give the
// group nothing.
TEST(WatcherDlgTest, StartAndSetKeepTheAclAndTheExtendedAttributeOfTheFile)
{
    PanelTestFolder folder;
    folder.WriteConfig("[Server]\nIPAddr=127.0.0.1\nPassword=908172\n");
    const std::string config = folder.Config();
    ASSERT_EQ(chmod(config.c_str(), 0600), 0);
    ASSERT_EQ(SetAclText(config, "u::rw-,u:65534:r--,g::---,m::r--,o::---"), 0);
    ASSERT_EQ(setxattr(config.c_str(), "user.origin", "site 4", 6, 0), 0) << std::strerror(errno);
    const std::string before = AclText(config);
    ASSERT_NE(before.find("user:65534:r--"), std::string::npos) << before;

    CWatcherDlg dialog(folder.Folder(), &folder.language);
    EXPECT_EQ(AclText(config), before) << "after the start";
    EXPECT_EQ(Attribute(config, "user.origin"), "site 4") << "after the start";
    dialog.showMessage = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
    dialog.askRestart = [](const QString&) { return false; };
    dialog.PasswordEdit()->setText("own-one");
    dialog.OnSet();
    EXPECT_EQ(ProfileFile(config).GetString("Server", "Password", ""), "own-one");
    EXPECT_EQ(AclText(config), before) << "after Set";
    EXPECT_EQ(Attribute(config, "user.origin"), "site 4") << "after Set";
    struct stat st
    {
    };
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the group bits show the mask, the group itself has nothing";
}
