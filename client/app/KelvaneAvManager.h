#pragma once
#include "IAvManager.h"

// The client core's media calls, each answered by the audio/video manager
// library's export of the same meaning. Test peers derive from it to watch
// what the server switches.
class CKelvaneAvManager : public IAvManager
{
public:
    int MultiCastSet(int enable, const char* groupAddress, uint16_t port, uint32_t confId,
                     uint32_t userId) override;
    int AddSource(uint32_t userId) override;
    int DelSource(uint32_t userId) override;
    int StartSend(int confId, int userId, const char* serverAddress, uint16_t port) override;
    void StopSend() override;
    void SetVideoWidth(int oldWidth, int newWidth) override;

    void SetSendAudio(int on) override;
    int GetPlayEnergy() override;
    int GetCapDevicesCount() override;
    int GetCapDeviceName(unsigned index, char* name, unsigned size) override;
    int GetPlayDevicesCount() override;
    int GetPlayDeviceName(unsigned index, char* name, unsigned size) override;
    uint8_t GetEncodeFormatCount() override;
    unsigned GetEncodeFormatName(uint8_t index, uint8_t& codecId, char* name, unsigned size) override;
    int StartAudioCapture(int device) override;
    void StopAudioCapture() override;
    int StartPlay(int device) override;
    void StopPlay() override;
    void SetAEC(int on) override;
    void SetVolumeControl(int value) override;
    void AutoSetFEC(int on) override;
    void SetPlayLocal(int on) override;
    int ProcesserSetParam(int id, void* value) override;
    int ProcesserGetParam(int id, void* value) override;

    int EnumDevices(std::vector<std::string>& names) override;
    int EnumEncoders(std::vector<std::string>& names) override;
    void EnableOverlay(int on) override;
    void EnablePostProc(int on) override;
    int StartVideoCapture(int device, int format, int encoder, int encodeMode, int bitRateKbps, int width,
                          int height) override;
    void SetBitRate(int kbps) override;
    int SetFrameRate(int fps) override;
    int GetDevicesVideoFormat(std::vector<std::string>& names) override;
    int GetVideoSource(std::vector<std::string>& names) override;
    int SetVideoSourceIndex(int index) override;
    void ShowPropertyPage(void* parent) override;
    void ShowCrossBarPage(void* parent) override;
};
