#pragma once
#include "DlgLogin.h"

namespace pavistra {

// The terminal's login dialog: the client's dialog with the terminal's login
// button. It shows no message: a server that cannot be looked up or a failed
// login leaves the dialog open. The saved user name is the login data's
// 65-byte field, the remembered password the one "UserPWD" entry.
class CDlgLogin : public ::CDlgLogin
{
public:
    explicit CDlgLogin(ILoginDialogHost& host, QWidget* parent = nullptr);

    void OnLogin() override;

protected:
    std::string PasswordAccount(const std::string& user) const override;
    size_t StoredUserNameLimit() const override;
};

} // namespace pavistra
