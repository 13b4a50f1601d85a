#include "DlgLogin.h"

#include "BmpButton.h"
#include "DBEdit.h"
#include "DBStatic.h"
#include "Logger.h"
#include "LoginParams.h"
#include "PackText.h"
#include "ProfileFile.h"
#include "SkinLanguage.h"
#include "SkinMessages.h"
#include "StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Sets the remembered values, `keys` and `values` in pairs, with one write;
// `failed` gets the errno of a write that failed.
void WriteRemembered(ProfileFile& file, const std::string& section, const std::vector<std::string>& keys,
                     const std::vector<std::string>& values, int& failed)
{
    std::vector<ProfileValue> all;
    for (size_t i = 0; i < keys.size() && i < values.size(); ++i)
        all.push_back({section, keys[i], values[i]});
    if (!file.WriteStrings(all))
        failed = file.WriteError();
}

constexpr int kServerChars = 16;
constexpr int kUserChars = 64;

// The pack's text of the id; the shipped packs do not carry the dialog's own
// prompts yet, so an English text stands in.
void ShowString(unsigned id, const char* fallback, unsigned timeoutMs)
{
    const QString text = PackString(id);
    ShowInfoMessage(text.isEmpty() ? QString::fromUtf8(fallback) : text, timeoutMs);
}

} // namespace

QString CDlgLogin::ResolveIPv4(const QString& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    return ok ? QString::fromLatin1(text) : QString();
}

bool CDlgLogin::IsDottedIPv4(const QString& text)
{
    in_addr addr{};
    return ::inet_pton(AF_INET, text.toLatin1().constData(), &addr) == 1;
}

CDlgLogin::CDlgLogin(ILoginDialogHost& host, QWidget* parent)
    : CDBPopupDialog(QStringLiteral("CDlgLogin"), kStyleSysMenu, parent), m_host(host),
      m_keyring(host.KeyringEntry()), m_server(new QComboBox(this)), m_user(new CDBEdit(this)),
      m_password(new CDBEdit(this)), m_remember(new QCheckBox(this)), m_label(new CDBStatic(QString(), this)),
      m_keyringNote(new QLabel(this)), m_login(new CCommonButton(this)), m_cancel(new CCommonButton(this)),
      m_further(new CCommonButton(this))
{
    setModal(true);
    setWindowTitle(QStringLiteral("Quillon"));
    m_server->setEditable(true);
    m_server->setInsertPolicy(QComboBox::NoInsert);
    m_server->lineEdit()->setMaxLength(kServerChars);
    m_user->setMaxLength(kUserChars);
    // No length of characters limits the password: the limit is in bytes,
    // and a password over it is refused at login, never cut.
    m_password->setEchoMode(QLineEdit::Password);
    m_keyringNote->setTextFormat(Qt::PlainText);
    m_keyringNote->setWordWrap(true);
    m_keyringNote->hide();

    SetControlId(m_server, kIdServer);
    SetControlId(m_user, kIdUser);
    SetControlId(m_password, kIdPassword);
    SetControlId(m_remember, kIdRemember);
    SetControlId(m_label, kIdLabel);
    SetControlId(m_login, kIdLogin);
    SetControlId(m_cancel, kIdCancel);
    SetControlId(m_further, kIdFurther);

    m_label->setTitle(QStringLiteral("Log in to a conference server"));
    m_remember->setText(QStringLiteral("Remember password"));
    m_login->setText(QStringLiteral("Log in"));
    m_cancel->setText(QStringLiteral("Cancel"));
    m_further->setText(QStringLiteral("Options"));
    // The further button has no command of its own yet.
    m_further->hide();

    auto* grid = new QGridLayout(m_label);
    grid->setContentsMargins(14, 26, 14, 10);
    const char* names[] = {"Server:", "User name:", "Password:"};
    const unsigned labelIds[] = {kIdServerLabel, kIdUserLabel, kIdPasswordLabel};
    QWidget* fields[] = {m_server, m_user, m_password};
    for (int row = 0; row < 3; ++row) {
        auto* label = new QLabel(QString::fromLatin1(names[row]), m_label);
        SetControlId(label, labelIds[row]);
        grid->addWidget(label, row, 0);
        grid->addWidget(fields[row], row, 1);
    }
    grid->addWidget(m_remember, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (CCommonButton* b : {m_login, m_cancel}) {
        b->setFixedSize(90, 24);
        buttons->addWidget(b);
    }
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->addWidget(m_label, 0, 0);
    layout->addWidget(m_keyringNote, 1, 0);
    layout->addLayout(buttons, 2, 0);
    resize(380, 250);

    m_login->setDefault(true);
    QObject::connect(m_login, &QPushButton::clicked, this, [this] { OnLogin(); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    QObject::connect(m_remember, &QCheckBox::toggled, this,
                     [this](bool on) { ShowKeyringNote(on && !CPasswordKeyring::SessionBusPresent()); });
}

void CDlgLogin::TranslateTexts(bool apply)
{
    CDBPopupDialog::TranslateTexts(apply);
    // A pack without this dialog's section would leave the caption blank.
    if (apply && windowTitle().isEmpty())
        setWindowTitle(QStringLiteral("Quillon"));
}

std::string CDlgLogin::UserFilePath() const
{
    return m_host.LoginFilePath();
}

void CDlgLogin::OnInitDialog()
{
    CDBPopupDialog::OnInitDialog();
    LoadServerHistory();
    LoadRemembered();
    // The user sees the name used last time; the computer's name only fills
    // an empty field.
    if (m_user->text().isEmpty()) {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            m_user->setText(QString::fromLocal8Bit(host).left(kUserChars));
    }
    if (m_server->currentText().isEmpty())
        m_server->setFocus();
    else if (m_user->text().isEmpty())
        m_user->setFocus();
    else
        m_password->setFocus();
}

void CDlgLogin::LoadServerHistory()
{
    m_server->clear();
    const ProfileFile file(UserFilePath());
    for (int n = 0; n < kHistoryRead; ++n) {
        const std::string key = "IP" + std::to_string(n);
        if (file.HasKey(m_host.LoginKeyPath(), key))
            m_server->addItem(QString::fromStdString(file.GetString(m_host.LoginKeyPath(), key, "", 255)));
    }
    if (m_server->count() > 0)
        m_server->setCurrentIndex(0);
}

void CDlgLogin::SaveServerHistory(const QString& address)
{
    ProfileFile file(UserFilePath());
    int n = 0;
    int failed = 0;
    std::vector<std::string> keys{"IP" + std::to_string(n++)}, values{address.toStdString()};
    for (int i = 0; i < m_server->count(); ++i) {
        const QString entry = m_server->itemText(i);
        if (entry != address) {
            keys.push_back("IP" + std::to_string(n++));
            values.push_back(entry.toStdString());
        }
    }
    WriteRemembered(file, m_host.LoginKeyPath(), keys, values, failed);
    ::chmod(UserFilePath().c_str(), 0600);
    if (failed)
        m_host.SettingsNotSaved(file.Path(), failed);
}

void CDlgLogin::LoadRemembered()
{
    const ProfileFile file(UserFilePath());
    const std::string user = file.GetString(m_host.LoginKeyPath(), "UserName", "", 1024);
    // A longer name did not fit the reader's buffer and is not read at all.
    if (user.size() <= StoredUserNameLimit())
        m_user->setText(QString::fromStdString(user));
    const bool remember = file.GetInt(m_host.LoginKeyPath(), "Reserve", 0) == 1;
    m_remember->setChecked(remember);
    m_password->clear();
    bool unusable = false;
    if (remember && !user.empty()) {
        if (std::optional<std::string> password = m_keyring.Lookup(PasswordAccount(user))) {
            // Cut, it would be another password: the user types the right one.
            unusable = !LoginParams::PasswordFits(*password);
            if (!unusable)
                m_password->setText(QString::fromStdString(*password));
        }
    }
    if (unusable)
        ShowNote(QString::fromStdString(FormatPackText(
            PackString(IDS_LOGIN_REMEMBERED_PASSWORD_TOO_LONG).toStdString(), {int(kMaxPasswordBytes)})));
    else
        ShowKeyringNote(remember && !CPasswordKeyring::SessionBusPresent());
}

void CDlgLogin::SaveRemembered()
{
    const std::string user = m_user->text().toStdString();
    const bool remember = m_remember->isChecked();
    {
        ProfileFile file(UserFilePath());
        int failed = 0;
        WriteRemembered(file, m_host.LoginKeyPath(), {"UserName", "Reserve"}, {user, remember ? "1" : "0"},
                        failed);
        if (failed)
            m_host.SettingsNotSaved(file.Path(), failed);
    }
    ::chmod(UserFilePath().c_str(), 0600);
    // The password itself waits for a successful login; unticking forgets it now.
    if (!remember)
        m_keyring.Clear(PasswordAccount(user));
}

void CDlgLogin::RememberPassword()
{
    if (!m_remember->isChecked())
        return;
    const CPasswordKeyring::Result result =
        m_keyring.Store(PasswordAccount(m_user->text().toStdString()), m_password->text().toStdString());
    if (result == CPasswordKeyring::Result::Ok)
        return;
    if (Logger* log = m_host.LoginLog())
        log->Print(1, "password not remembered: %s\n",
                   result == CPasswordKeyring::Result::NoKeyring ? "no keyring" : "keyring failed");
    ShowInfoMessage(result == CPasswordKeyring::Result::NoKeyring
                        ? QStringLiteral("No desktop keyring is running, so the password was not remembered.")
                        : QStringLiteral("The keyring did not take the password, so it was not remembered."),
                    kMessageMs);
}

void CDlgLogin::ShowKeyringNote(bool missing)
{
    ShowNote(missing ? QStringLiteral("No desktop keyring is running: the password will not be remembered.")
                     : QString());
}

void CDlgLogin::ShowNote(const QString& text)
{
    m_keyringNote->setText(text);
    m_keyringNote->setVisible(!text.isEmpty());
}

void CDlgLogin::RefuseLongPassword()
{
    m_password->setFocus();
    const std::string text = PackString(IDS_LOGIN_PASSWORD_TOO_LONG).toStdString();
    ShowInfoMessage(QString::fromStdString(FormatPackText(text, {int(kMaxPasswordBytes)})), kMessageMs);
}

QStringList CDlgLogin::History() const
{
    QStringList list;
    for (int i = 0; i < m_server->count(); ++i)
        list << m_server->itemText(i);
    return list;
}

void CDlgLogin::OnLogin()
{
    QString server = m_server->currentText().trimmed();
    if (server.isEmpty()) {
        m_server->setFocus();
        return;
    }
    if (!IsDottedIPv4(server)) {
        const QString address = ResolveIPv4(server);
        if (address.isEmpty()) {
            ShowInfoMessage(QStringLiteral("填入域名地址不正确，或未解析"), kMessageMs);
            return;
        }
        server = address;
        m_server->setEditText(server);
    }
    LoginParams& login = m_host.LoginData();
    CopyTextField(login.serverAddress, server.toStdString());
    SaveServerHistory(server);

    if (m_user->text().isEmpty()) {
        m_user->setFocus();
        ShowString(61656, "Please enter your user name.", kMessageMs);
        return;
    }
    if (m_password->text().isEmpty()) {
        m_password->setFocus();
        ShowString(61657, "Please enter your password.", kMessageMs);
        return;
    }
    if (!login.SetPassword(m_password->text().toStdString())) {
        RefuseLongPassword();
        return;
    }
    CopyTextField(login.userName, m_user->text().toStdString());
    login.confId = 1;
    CopyTextField(login.confName, "local");

    SaveRemembered();
    if (!m_host.LoginAndConnect())
        return;
    RememberPassword();
    EndLoggedIn();
}

void CDlgLogin::EndLoggedIn()
{
    m_loggedIn = 1;
    CDBPopupDialog::OnOK();
}
