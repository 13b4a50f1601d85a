#pragma once
#include "DlgDevice.h"

#include <cstddef>
#include <cstdint>

class CDlgAudioConfigRemote;
class CDlgVideoConfigRemote;

// The remote settings dialog: shows another participant's device report in
// an audio and a video page and sends it new settings. It also answers the
// report requests of others and applies the settings others send here.
class CDlgDeviceRemote : public CSettingsDialog
{
public:
    // `local` is reloaded (and announces the own devices) after a received apply.
    CDlgDeviceRemote(const DeviceDialogContext& context, CDlgDevice& local);

    // Asks the participant for its report and shows the dialog with the
    // pages waiting for it. Nothing for this client or a participant not
    // in the registry.
    void OpenForUser(uint32_t userId);
    // A report, taken only from the participant the dialog was last opened for.
    void OnDeviceReport(uint32_t senderId, const uint8_t* data, size_t length);
    // This client's report to whoever asked.
    void SendDeviceReport(uint32_t requesterId);
    // Settings another participant sent, applied to this client's devices.
    void ApplyRemoteConfig(const uint8_t* data, size_t length);

    // Sends the apply record once the configured participant's report has
    // come (and the participant is still there).
    void OnOK() override;
    void OnCancel() override;
    void TranslateTexts(bool apply) override;

    bool IsOpenFor(uint32_t userId) const { return isVisible() && m_userId == userId; }
    uint32_t ConfiguredUser() const { return m_userId; }
    bool ReportReceived() const { return m_reportReceived; }

    CDlgAudioConfigRemote* AudioPage() const { return m_audio; }
    CDlgVideoConfigRemote* VideoPage() const { return m_video; }

private:
    void EnablePages(bool on);
    // The lists a report fills, emptied while the next report is awaited.
    void ClearReportLists();

    DeviceDialogContext m_ctx;
    CDlgDevice& m_local;
    CDlgAudioConfigRemote* m_audio;
    CDlgVideoConfigRemote* m_video;
    QString m_title;
    bool m_reportReceived = false;
    uint32_t m_userId = 0;
};
