#include "WatcherDlg.h"

#include "DBEdit.h"
#include "DBStatic.h"
#include "LanguageLookup.h"
#include "LoginRecords.h"
#include "PackText.h"
#include "ProfileFile.h"
#include "ServerSettings.h"
#include "SkinLanguage.h"

#include <QIntValidator>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {
constexpr const char* kSection = "Server";
// How much of the file's password the box shows: more than Set takes, so
// that a longer one shows as too long rather than as another password.
constexpr size_t kReadChars = 255;

QLabel* AddLabel(QWidget* parent, unsigned id, const char* text, int x, int y)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(x, y, 120, 22);
    SetControlId(label, id);
    return label;
}

CDBEdit* AddEdit(QWidget* parent, unsigned id, int x, int y, bool readOnly)
{
    auto* edit = new CDBEdit(parent);
    edit->setGeometry(x, y, 190, 22);
    edit->setReadOnly(readOnly);
    SetControlId(edit, id);
    return edit;
}
} // namespace

CWatcherDlg::CWatcherDlg(std::string programFolder, const ILanguageLookup* language, QWidget* parent)
    : QWidget(parent), m_configPath(programFolder + "config.INI"), m_language(language)
{
    auto* info = new CDBStatic(QStringLiteral("Server Info"), this);
    info->setGeometry(12, 12, 376, 196);
    SetControlId(info, kInfoGroupId);
    AddLabel(this, kAddressLabelId, "Server IP:", 30, 46);
    m_address = AddEdit(this, kAddressId, 178, 46, true);
    m_notice = AddEdit(this, kNoticeId, 178, 78, true);
    AddLabel(this, kPasswordLabelId, "Server Password:", 30, 124);
    m_password = AddEdit(this, kPasswordId, 178, 124, false);
    // The box takes any length: one that cut a longer password would set
    // another than the one typed, without a word. Set refuses it instead.
    m_password->setEchoMode(QLineEdit::Password);
    m_set = new QPushButton(QStringLiteral("Set"), this);
    m_set->setGeometry(288, 162, 80, 26);
    SetControlId(m_set, kSetId);
    connect(m_set, &QPushButton::clicked, this, [this] { OnSet(); });
    m_defaultPassword = new QLabel(this);
    m_defaultPassword->setGeometry(30, 156, 250, 40);
    m_defaultPassword->setWordWrap(true);
    m_defaultPassword->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_defaultPassword->setTextFormat(Qt::PlainText);
    m_defaultPassword->setText(
        Text(kDefaultPasswordText, "The default password is in use: enter one of your own and press Set."));

    auto* ports = new CDBStatic(QStringLiteral("Server Port"), this);
    ports->setGeometry(12, 222, 376, 118);
    SetControlId(ports, kPortGroupId);
    AddLabel(this, kCommandPortLabelId, "Command Port:", 30, 256);
    m_commandPort = AddEdit(this, kCommandPortId, 178, 256, true);
    AddLabel(this, kAudioPortLabelId, "Audio/Video Port:", 30, 296);
    m_audioPort = AddEdit(this, kAudioPortId, 178, 296, true);
    for (CDBEdit* port : {m_commandPort, m_audioPort})
        port->setValidator(new QIntValidator(0, 10000, port));

    askRestart = [this](const QString& question) {
        return QMessageBox::question(this, window()->windowTitle(), question,
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };

    showMessage = [this](const QString& text) { QMessageBox::warning(this, window()->windowTitle(), text); };

    LoadSettings();
    if (m_language)
        TranslateDialog(*m_language, QStringLiteral("CWatcherDlg"), this);
}

QString CWatcherDlg::Text(uint32_t id, const char* builtIn) const
{
    std::string text;
    if (m_language && m_language->GetString(id, text) > 0)
        return QString::fromStdString(text);
    return QString::fromUtf8(builtIn);
}

void CWatcherDlg::LoadSettings()
{
    ProfileFile file(m_configPath);
    // The file holds the server password: each write leaves it the owner's alone.
    file.SetFileMode(0600);
    const std::string password = file.GetString(kSection, "Password", "", kReadChars);
    const std::string address = GetFirstAdapterAddress();
    // With loopback alone there is no address to give the clients: the one
    // the file holds may be the machine's once its network is back. The
    // panel's other start-up troubles with config.INI (its watch list) are
    // told on standard error too.
    if (!address.empty() && !file.WriteString(kSection, "IPAddr", address))
        std::fprintf(stderr,
                     file.WrittenButNotSynced()
                         ? "%s: [Server] IPAddr written, but its folder was not synced: %s\n"
                         : "%s: cannot write [Server] IPAddr: %s\n",
                     m_configPath.c_str(), std::strerror(file.WriteError()));
    // Missing ports show what the server itself then listens on.
    const ServerSettings defaults;
    const uint32_t commandPort = file.GetInt(kSection, "TCPPort", defaults.tcpPort);
    const uint32_t audioPort = file.GetInt(kSection, "AudioPort", defaults.audioPort);

    m_address->setText(QString::fromStdString(address));
    m_notice->setText(NoticeTextId(address) == kPrivateAddressText
                          ? Text(kPrivateAddressText, "Private network address")
                          : Text(kPublicAddressText, "Public network address"));
    ShowPassword(password);
    m_commandPort->setText(QString::number(commandPort));
    m_audioPort->setText(QString::number(audioPort));
}

QString CWatcherDlg::Refusal(const std::string& password) const
{
    // The server reads blanks alone as no password, would admit everyone with
    // none and so does not start on one.
    if (password.find_first_not_of(" \t") == std::string::npos)
        return Text(kEmptyPasswordText, "The password cannot be empty: enter one and press Set.");
    // Every program reads the value without the blanks at its ends: the
    // server would take another password than the one typed.
    if (password.front() == ' ' || password.front() == '\t' || password.back() == ' ' ||
        password.back() == '\t')
        return Text(kBlankEndsText, "The password cannot begin or end with a blank: remove the blanks at its "
                                    "ends and press Set.");
    // No login carries a longer one.
    if (password.size() > kMaxPasswordBytes)
        return QString::fromStdString(FormatPackText(
            Text(kTooLongText, "The password is too long: at most %d bytes (a Chinese character takes 3). "
                               "Shorten it and press Set.")
                .toStdString(),
            {static_cast<int>(kMaxPasswordBytes)}));
    return {};
}

void CWatcherDlg::OnSet()
{
    // Only the password is checked: the ports are shown, not set here.
    const std::string password = m_password->text().toStdString();
    if (const QString refusal = Refusal(password); !refusal.isEmpty()) {
        if (showMessage)
            showMessage(refusal);
        return;
    }
    ProfileFile file(m_configPath);
    file.SetFileMode(0600);
    if (!file.WriteString(kSection, "Password", password) && file.WrittenButNotSynced()) {
        // The file holds the new password: only the disk's word that it lasts a power cut is missing.
        const std::string reason = std::strerror(file.WriteError());
        std::fprintf(stderr, "%s: [Server] Password written, but its folder was not synced: %s\n",
                     m_configPath.c_str(), reason.c_str());
        if (showMessage)
            showMessage(QString::fromStdString(FormatPackText(
                Text(kNotSyncedText, "The password was changed, but the disk did not confirm that %s is "
                                     "saved (%s): a power cut may bring back the old one.")
                    .toStdString(),
                {m_configPath, reason})));
    } else if (file.WriteError()) {
        const std::string reason = std::strerror(file.WriteError());
        std::fprintf(stderr, "%s: cannot write [Server] Password: %s\n", m_configPath.c_str(),
                     reason.c_str());
        // The password in force is the file's, whatever was typed.
        ShowPassword(ProfileFile(m_configPath).GetString(kSection, "Password", "", kReadChars));
        if (showMessage)
            showMessage(QString::fromStdString(FormatPackText(
                Text(kNotWrittenText, "The password was not changed: %s cannot be written (%s).")
                    .toStdString(),
                {m_configPath, reason})));
        return;
    }
    ShowDefaultPasswordNotice(password);
    if (askRestart &&
        askRestart(Text(kRestartQuestionText,
                        "The password takes effect when the server starts again. Restart it now?")) &&
        restartServer)
        restartServer();
}

void CWatcherDlg::ShowPassword(const std::string& password)
{
    m_password->setText(QString::fromStdString(password));
    ShowDefaultPasswordNotice(password);
}

void CWatcherDlg::ShowDefaultPasswordNotice(const std::string& password)
{
    // Anyone who has the suite knows that one; the server also warns of it in its log.
    m_defaultPassword->setHidden(!ServerSettings::IsShippedPassword(password));
}

QString CWatcherDlg::Address() const
{
    return m_address->text();
}
QString CWatcherDlg::Notice() const
{
    return m_notice->text();
}
QString CWatcherDlg::CommandPort() const
{
    return m_commandPort->text();
}
QString CWatcherDlg::AudioPort() const
{
    return m_audioPort->text();
}

std::string CWatcherDlg::GetFirstAdapterAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string address;
    for (const ifaddrs* a = list; a && address.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) ||
            !(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                      sizeof text))
            address = text;
    }
    freeifaddrs(list);
    return address;
}

uint32_t CWatcherDlg::NoticeTextId(const std::string& address)
{
    in_addr parsed{};
    const uint32_t ip =
        inet_pton(AF_INET, address.c_str(), &parsed) == 1 ? ntohl(parsed.s_addr) : 0xFFFFFFFFu;
    const bool isPrivate = (ip >> 24) == 10 || (ip >> 20) == (0xAC10u >> 4) || (ip >> 16) == 0xC0A8u;
    return isPrivate ? kPrivateAddressText : kPublicAddressText;
}
