#pragma once
#include "IConferenceWindow.h"
#include "DBFrame.h"

#include <QTimer>

class CCmdManager;
class CUserManager;
class Logger;
class QLabel;
struct LoginParams;

// The client's main window until the conference window exists: a skinned
// frame that names the conference and the own user, shows the participant
// count and keeps the command channel alive. Every other call of the
// conference window is accepted and does nothing.
class CPlaceholderMainFrame final : public CDBFrame, public IConferenceWindow
{
public:
    static constexpr int kKeepAliveMs = 5000;

    CPlaceholderMainFrame(const LoginParams& login, const CUserManager& users, CCmdManager& commands,
                          Logger* log);

    // Builds the content and starts the keep-alive; the window shows afterwards.
    void Create();
    QString StatusText() const;

    void OnConnectionLost() override;
    void OnStartRecvVideo(const StartRecvVideo&) override {}
    void ShowBannerText(const std::string&, uint32_t, uint32_t) override {}
    void StopAllSpeakers() override {}
    void PostClose() override;
    void AddUser(uint32_t) override { UpdateStatus(); }
    void RemoveUser(uint32_t) override { UpdateStatus(); }
    void UpdateUser(uint32_t) override {}
    void SetSpeakState(uint8_t) override {}
    void UpdateControlMenu(uint8_t) override {}
    void HideControlButtons() override {}
    void LogSysInfo(uint32_t, uint32_t, const std::string&) override {}
    void RemoveUserVideo(uint32_t) override {}
    void OnRemoteCameraCommand(const RemoteControlCamera&) override {}
    void SwitchVideoDevice(uint8_t) override {}
    void SendDeviceReport(uint32_t) override {}
    void OnDeviceReport(const BroadcastData&) override {}
    void ApplyRemoteConfig(const BroadcastData&) override {}
    bool IsRemoteSettingsOpenFor(uint32_t) const override { return false; }
    void CloseRemoteSettings() override {}
    void SetUserCount(int count) override;
    void OnChatReceived(uint32_t, const ChatMsg&) override {}
    void ChatAddUser(uint32_t) override {}
    void ChatRemoveUser(uint32_t) override {}
    void ShowInfoMessage(const std::string& text, int timeoutMs) override;
    void ShowNotice(const std::string& text, int kind) override;

private:
    void UpdateStatus();
    void OnKeepAlive();

    const LoginParams& m_login;
    const CUserManager& m_users;
    CCmdManager& m_commands;
    Logger* m_log;
    QLabel* m_status = nullptr;
    QTimer m_keepAlive;
    int m_userCount = -1;
};
