#pragma once
#include "DBPopupDialog.h"
#include "LoginDialogHost.h"
#include "PasswordKeyring.h"

#include <QString>
#include <QStringList>

class CCommonButton;
class CDBEdit;
class CDBStatic;
class QCheckBox;
class QComboBox;
class QLabel;

// The login dialog: server (with the history of addresses used), user name
// and password, the remember-password box. It closes only after a successful
// login; Cancel ends the program. A program that logs in its own way gives
// the login button its action by overriding OnLogin.
class CDlgLogin : public CDBPopupDialog
{
public:
    // The full client's section of its remembered values.
    static constexpr const char* kKeyPath = "SOFTWARE\\Brenfold\\Quillon\\Client";
    static constexpr unsigned kMessageMs = 5000;
    // The full client reads the stored user name into a 30-byte buffer.
    static constexpr size_t kStoredUserChars = 29;
    static constexpr int kHistoryRead = 10;
    static constexpr unsigned kIdServer = 1010;
    static constexpr unsigned kIdUser = 1016;
    static constexpr unsigned kIdPassword = 1017;
    static constexpr unsigned kIdRemember = 1068;
    static constexpr unsigned kIdLabel = 2032;
    static constexpr unsigned kIdLogin = 1001;
    static constexpr unsigned kIdFurther = 1000;
    // The labels before the server, user name and password fields.
    static constexpr unsigned kIdServerLabel = 1020;
    static constexpr unsigned kIdUserLabel = 1021;
    static constexpr unsigned kIdPasswordLabel = 1022;

    explicit CDlgLogin(ILoginDialogHost& host, QWidget* parent = nullptr);

    int LoggedIn() const { return m_loggedIn; }
    virtual void OnLogin();

    void LoadServerHistory();
    void SaveServerHistory(const QString& address);
    void LoadRemembered();
    void SaveRemembered();
    // Keeps the password in the keyring once the login with it succeeded.
    void RememberPassword();

    QComboBox* ServerBox() { return m_server; }
    CDBEdit* UserEdit() { return m_user; }
    CDBEdit* PasswordEdit() { return m_password; }
    QCheckBox* RememberBox() { return m_remember; }
    CCommonButton* LoginButton() { return m_login; }
    CCommonButton* CancelButton() { return m_cancel; }
    QLabel* KeyringNote() { return m_keyringNote; }
    QStringList History() const;

    void TranslateTexts(bool apply) override;

    // A dotted IPv4 address, as against a host name.
    static bool IsDottedIPv4(const QString& text);
    // The first IPv4 address of a host name in dotted form, or empty.
    static QString ResolveIPv4(const QString& name);

protected:
    void OnInitDialog() override;
    // Enter logs in; the dialog ends only after a successful login.
    void OnOK() override { OnLogin(); }

    ILoginDialogHost& Host() { return m_host; }
    CPasswordKeyring& Keyring() { return m_keyring; }
    // The keyring account of the remembered password of `user`.
    virtual std::string PasswordAccount(const std::string& user) const { return user; }
    // The longest stored user name shown; a longer one is not read at all.
    virtual size_t StoredUserNameLimit() const { return kStoredUserChars; }
    // Ends the dialog as logged in.
    void EndLoggedIn();
    // The notice for a password longer than a login carries, with the focus
    // on the password; the caller sends no login.
    void RefuseLongPassword();

private:
    std::string UserFilePath() const;
    void ShowKeyringNote(bool missing);
    // The line under the fields; empty hides it.
    void ShowNote(const QString& text);

    ILoginDialogHost& m_host;
    CPasswordKeyring m_keyring;
    QComboBox* m_server;
    CDBEdit* m_user;
    CDBEdit* m_password;
    QCheckBox* m_remember;
    CDBStatic* m_label;
    QLabel* m_keyringNote;
    CCommonButton* m_login;
    CCommonButton* m_cancel;
    CCommonButton* m_further;
    int m_loggedIn = 0;
};
