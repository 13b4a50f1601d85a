#pragma once
#include "IConferenceWindow.h"

// A conference window that lets every call pass: test windows derive from it
// and take only the calls their test watches.
class QuietConferenceWindow : public IConferenceWindow
{
public:
    void OnConnectionLost() override {}
    void OnStartRecvVideo(const StartRecvVideo&) override {}
    void ShowBannerText(const std::string&, uint32_t, uint32_t) override {}
    void StopAllSpeakers() override {}
    void PostClose() override {}
    void AddUser(uint32_t) override {}
    void RemoveUser(uint32_t) override {}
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
    void SetUserCount(int) override {}
    void OnChatReceived(uint32_t, const ChatMsg&) override {}
    void ChatAddUser(uint32_t) override {}
    void ChatRemoveUser(uint32_t) override {}
    void ShowInfoMessage(const std::string&, int) override {}
    void ShowNotice(const std::string&, int) override {}
};
