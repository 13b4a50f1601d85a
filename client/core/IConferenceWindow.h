#pragma once
#include <cstdint>
#include <string>

#include "Commands.h"

// What the command receiver asks of the conference window, its panels and
// its dialogs, and of the message boxes and notices. All calls come on the
// user-interface thread. The widget side implements it; tests use a fake.
class IConferenceWindow
{
public:
    virtual ~IConferenceWindow() = default;

    // Main frame.
    virtual void OnConnectionLost() = 0;
    virtual void OnStartRecvVideo(const StartRecvVideo& reply) = 0;
    virtual void ShowBannerText(const std::string& text, uint32_t passes, uint32_t colour) = 0;
    virtual void StopAllSpeakers() = 0;
    // Closes the main window once the current message returns.
    virtual void PostClose() = 0;

    // Left panel.
    virtual void AddUser(uint32_t userId) = 0;
    virtual void RemoveUser(uint32_t userId) = 0;
    virtual void UpdateUser(uint32_t userId) = 0;
    virtual void SetSpeakState(uint8_t status) = 0;
    virtual void UpdateControlMenu(uint8_t status) = 0;
    virtual void HideControlButtons() = 0;
    // Event-log line: title and text from the "SysInfoLog" section, the text
    // formatted with `text` as its one argument.
    virtual void LogSysInfo(uint32_t titleId, uint32_t textId, const std::string& text) = 0;

    // Right panel and devices.
    virtual void RemoveUserVideo(uint32_t userId) = 0;
    virtual void OnRemoteCameraCommand(const RemoteControlCamera& command) = 0;
    virtual void SwitchVideoDevice(uint8_t index) = 0;
    virtual void SendDeviceReport(uint32_t requestingUserId) = 0;
    // The data of a broadcast of sub-type 2 (a report) or 3 (a configuration),
    // sub-type included.
    virtual void OnDeviceReport(const BroadcastData& report) = 0;
    virtual void ApplyRemoteConfig(const BroadcastData& config) = 0;
    virtual bool IsRemoteSettingsOpenFor(uint32_t userId) const = 0;
    virtual void CloseRemoteSettings() = 0;

    // Status bar and chat.
    virtual void SetUserCount(int count) = 0;
    // `addresseeId` is the header's user id: 0 for a message to everybody.
    virtual void OnChatReceived(uint32_t addresseeId, const ChatMsg& message) = 0;
    virtual void ChatAddUser(uint32_t userId) = 0;
    virtual void ChatRemoveUser(uint32_t userId) = 0;

    // Telling the user: a modal information box (timeout in ms, -1 none) and a short notice.
    virtual void ShowInfoMessage(const std::string& text, int timeoutMs) = 0;
    virtual void ShowNotice(const std::string& text, int kind) = 0;
};
