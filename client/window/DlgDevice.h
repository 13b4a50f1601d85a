#pragma once
#include "SettingsDialog.h"

#include <cstdint>

class CCmdManager;
class CDlgAudioConfig;
class CDlgCameraConfig;
class CDlgLanguageConfig;
class CDlgPathConfig;
class CDlgVideoConfig;
class CLanguageManager;
class CUserManager;
class IAvManager;
class ICameraPanel;
class ILocalPreview;
class IRecorder;
class IUserRows;
class IUserVideoArea;
class Logger;
struct ClientSettings;
struct LoginParams;

// What the device settings dialogs work with; everything outlives them.
struct DeviceDialogContext
{
    IAvManager& av;
    ClientSettings& settings;
    CUserManager& users;
    CCmdManager& commands;
    const LoginParams& login;
    CLanguageManager& language;
    IRecorder& recorder;
    // The main window the dialogs open beside, the video area, the left
    // panel's rows, the own preview and the camera panel (each may be null).
    QWidget* mainWindow = nullptr;
    IUserVideoArea* videoArea = nullptr;
    IUserRows* userRows = nullptr;
    ILocalPreview* preview = nullptr;
    ICameraPanel* cameraPanel = nullptr;
    Logger* log = nullptr;
};

// The local settings dialog: audio, video, folders, camera and language
// pages. It also starts the own devices when the conference window opens,
// switches the own capture device on request and tells the others which
// devices this client has (command 2049).
class CDlgDevice : public CSettingsDialog
{
public:
    explicit CDlgDevice(const DeviceDialogContext& context);

    // The audio and video starts, the own devices announced, and every
    // speaking participant added as an audio source (and recorded while recording).
    void StartDevices();
    // Refused for an index past the devices or the current one; on success
    // the own devices are announced.
    void SwitchVideoDevice(uint8_t index);
    // The audio and video pages from the settings again (after a remote apply).
    void ReloadPages();
    // Command 2049 with these values, the own registry entry updated, the
    // own video window closed when there is no video, the own row redrawn.
    void AnnounceDevices(int hasAudio, int hasVideo, int deviceCount, int deviceIndex);
    // The same with the pages' own values.
    void AnnounceOwnDevices();

    void OnOK() override;
    void OnCancel() override;
    void TranslateTexts(bool apply) override;

    CDlgAudioConfig* AudioPage() const { return m_audio; }
    CDlgVideoConfig* VideoPage() const { return m_video; }
    CDlgPathConfig* PathPage() const { return m_path; }
    CDlgCameraConfig* CameraPage() const { return m_camera; }
    CDlgLanguageConfig* LanguagePage() const { return m_language; }

private:
    DeviceDialogContext m_ctx;
    CDlgAudioConfig* m_audio;
    CDlgVideoConfig* m_video;
    CDlgPathConfig* m_path;
    CDlgCameraConfig* m_camera;
    CDlgLanguageConfig* m_language;
};
