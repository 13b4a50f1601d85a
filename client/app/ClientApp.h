#pragma once
#include "BriselRecorder.h"
#include "ClientSettings.h"
#include "CmdManager.h"
#include "KelvaneAvManager.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "LoginClient.h"
#include "LoginDialogHost.h"
#include "LoginParams.h"
#include "PasswordKeyring.h"
#include "QtVideoWindowHost.h"
#include "UserManager.h"

#include <functional>
#include <memory>
#include <string>

class CCmdReceiver;
class CMainFrame;

// The full client's application: brings the client up (log, settings,
// language pack, folders, login, command channel, main window) and down
// again. Runs on the user-interface thread; a QApplication must exist.
class CClientApp : public ILoginDialogHost
{
public:
    static constexpr const char* kLogName = "log/Quillon_Client.log";
    static constexpr int kMessageMs = 5000;

    // `programFolder` and `configFolder` end with '/'.
    CClientApp(std::string programFolder, std::string configFolder);
    ~CClientApp();
    CClientApp(const CClientApp&) = delete;
    CClientApp& operator=(const CClientApp&) = delete;

    // false ends the program (the reason was shown); ExitInstance runs in either case.
    // `handed` is what main read for `--password-fd`.
    bool InitInstance(int argc, char** argv, const HandedPassword& handed = {});
    int ExitInstance();
    // 1 when logged in and connected; 0 after the failure was shown.
    int LoginAndConnect() override;

    LoginParams& Login() { return m_login; }
    LoginParams& LoginData() override { return m_login; }
    std::string LoginFilePath() const override { return m_settings.UserFilePath(); }
    std::string LoginKeyPath() const override;
    std::string KeyringEntry() const override { return CPasswordKeyring::kClientEntry; }
    Logger* LoginLog() override { return &m_log; }
    void SettingsNotSaved(const std::string& path, int error) override
    {
        m_settings.SettingsNotSaved(path, error);
    }
    CLanguageManager& Language() { return m_language; }
    ClientSettingsStore& Settings() { return m_settings; }
    Logger& Log() { return m_log; }
    CMainFrame* MainWindow() { return m_mainFrame.get(); }
    // The program's exit code when InitInstance failed: 0 when the user cancelled the login.
    int StartFailureCode() const { return m_cancelled ? 0 : 1; }
    bool IsConnected() const { return m_receiver != nullptr; }
    const std::string& ProgramFolder() const { return m_programFolder; }
    const std::string& ConfigFolder() const { return m_configFolder; }
    std::string TempFolder() const { return m_programFolder + "Temp"; }

    // Runs the login dialog modally; tests replace it to drive the dialog.
    void SetLoginDialogRunner(std::function<int(CClientApp&)> runner)
    {
        m_runLoginDialog = std::move(runner);
    }

private:
    static int RunLoginDialog(CClientApp& app);

    std::string m_programFolder;
    std::string m_configFolder;
    Logger m_log{Logger::kFile, 1};
    LoginParams m_login;
    CLanguageManager m_language;
    CUserManager m_users;
    CKelvaneAvManager m_av;
    CBriselRecorder m_recorder;
    CCmdManager m_commands{m_login, &m_log};
    CLoginClient m_loginClient{m_users, m_language, m_av, &m_log};
    ClientSettingsStore m_settings;
    // Serves the windows the video library draws into; outlives them.
    QtVideoWindowHost m_videoHost;
    std::unique_ptr<CMainFrame> m_mainFrame;
    CCmdReceiver* m_receiver = nullptr;
    std::function<int(CClientApp&)> m_runLoginDialog = RunLoginDialog;
    bool m_exited = false;
    bool m_cancelled = false;
};
