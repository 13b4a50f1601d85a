#include "TermDlgLogin.h"

#include "DBEdit.h"
#include "LoginParams.h"
#include "TermClientApp.h"

#include <QCheckBox>
#include <QComboBox>

namespace pavistra {

CDlgLogin::CDlgLogin(ILoginDialogHost& host, QWidget* parent) : ::CDlgLogin(host, parent)
{}

std::string CDlgLogin::PasswordAccount(const std::string&) const
{
    return CTermClientApp::kPasswordAccount;
}

size_t CDlgLogin::StoredUserNameLimit() const
{
    return sizeof LoginParams::userName - 1;
}

void CDlgLogin::OnLogin()
{
    QString server = ServerBox()->currentText().trimmed();
    if (server.isEmpty()) {
        ServerBox()->setFocus();
        return;
    }
    if (!IsDottedIPv4(server)) {
        const QString address = ResolveIPv4(server);
        if (address.isEmpty())
            return;
        server = address;
        ServerBox()->setEditText(server);
    }
    LoginParams& login = Host().LoginData();
    CopyTextField(login.serverAddress, server.toStdString());
    if (UserEdit()->text().isEmpty()) {
        UserEdit()->setFocus();
        return;
    }
    if (PasswordEdit()->text().isEmpty()) {
        PasswordEdit()->setFocus();
        return;
    }
    // The terminal's dialog says nothing of an empty field, but a password
    // longer than a login carries looks right to the user: it gets the notice.
    if (!login.SetPassword(PasswordEdit()->text().toStdString())) {
        RefuseLongPassword();
        return;
    }
    CopyTextField(login.userName, UserEdit()->text().toStdString());
    login.confId = 1;
    CopyTextField(login.confName, "test");
    if (!Host().LoginAndConnect())
        return;

    SaveServerHistory(server);
    // The user name and the box; an unticked box forgets the password.
    SaveRemembered();
    // Without a keyring the dialog's note has already said that nothing is kept.
    if (RememberBox()->isChecked())
        Keyring().Store(CTermClientApp::kPasswordAccount, PasswordEdit()->text().toStdString());
    EndLoggedIn();
}

} // namespace pavistra
