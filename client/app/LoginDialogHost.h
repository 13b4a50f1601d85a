#pragma once
#include <string>

class Logger;
struct LoginParams;

// What the login dialog needs of the program that runs it: the login data it
// fills, the login itself, and where the program keeps what the dialog
// remembers (server history, user name, the remember box, the password).
class ILoginDialogHost
{
public:
    virtual LoginParams& LoginData() = 0;
    // 1 once the login with the login data succeeded and the command channel is attached.
    virtual int LoginAndConnect() = 0;
    // The per-user settings file and the section of the remembered values.
    virtual std::string LoginFilePath() const = 0;
    virtual std::string LoginKeyPath() const = 0;
    // The keyring entry that holds the remembered password.
    virtual std::string KeyringEntry() const = 0;
    // Where a password the keyring refused is reported; null: nowhere.
    virtual Logger* LoginLog() { return nullptr; }
    // The dialog could not write what it remembers into `path` (errno
    // `error`): told where the program tells its other unsaved settings.
    virtual void SettingsNotSaved(const std::string& path, int error) = 0;

protected:
    ~ILoginDialogHost() = default;
};
