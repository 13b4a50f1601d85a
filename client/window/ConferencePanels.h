#pragma once
#include <cstdint>
#include <string>

// What the participant list asks of the video area: a window per participant
// whose video is requested or shown.
class IUserVideoArea
{
public:
    virtual ~IUserVideoArea() = default;
    // False when no window could be opened for the participant.
    virtual bool AddUserVideo(const std::string& name, uint32_t userId) = 0;
    virtual void RemoveUserVideo(uint32_t userId) = 0;
};

// What the device settings ask of the left panel: a participant's row
// drawn again from the registry.
class IUserRows
{
public:
    virtual ~IUserRows() = default;
    virtual int UpdateUser(uint32_t userId) = 0;
};

// What the participant list asks of the device settings dialogs.
class IDeviceSettings
{
public:
    virtual ~IDeviceSettings() = default;
    // The settings of another participant, through its device report.
    virtual void OpenForUser(uint32_t userId) = 0;
    // The own settings dialog.
    virtual void ShowLocalSettings() = 0;
    virtual void SwitchVideoDevice(uint8_t index) = 0;
};
