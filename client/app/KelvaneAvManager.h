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

    int ConnectAudio(int confId, uint32_t userId, const char* serverAddress, uint16_t port) override;
    void DisconnectAudio() override;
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
    void StopVideoCapture() override;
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

    void SetAudioRecord(int on, AudioPacketCallback callback, void* context) override;
    int StartPreview(void* user, WindowId window, uint32_t message) override;
    void StopPreview() override;
    void SetRender(int on) override;
    void SetPreviewPos(const Rect& rect) override;
    void DrawText(const char* text, int on) override;
    void DrawTextAt(const char* text, int x, int y, int on) override;
    void OnEraseBk() override;
    void SetRecord(int on, void* context, VideoFrameCallback callback) override;
    int SavePicture(const char* path) override;
    int AddPreviewWindow(void* user, WindowId window, uint32_t message) override;
    void StopPreviewWindow() override;
    void SetRenderWindow(int on) override;
    void SetPreviewPosWindow(const Rect& rect) override;

    Receiver RmgrStartPreview(void* user, WindowId window, uint32_t message) override;
    void RmgrStopPreview(Receiver& receiver) override;
    int RmgrBindLocalPort(Receiver receiver, int confId, int userId, int remoteUserId, uint16_t& port) override;
    int RmgrSendTo(Receiver receiver, const char* serverAddress, uint16_t port) override;
    void RmgrSetRender(Receiver receiver, int on) override;
    void RmgrSetPreviewPos(Receiver receiver, const Rect& rect) override;
    void RmgrDrawText(Receiver receiver, const char* text, int on) override;
    void RmgrDrawTextAt(Receiver receiver, const char* text, int x, int y, int on) override;
    void RmgrOnEraseBk(Receiver receiver) override;
    void RmgrSetRecord(Receiver receiver, int on, void* context, VideoFrameCallback callback) override;
    int RmgrSavePicture(Receiver receiver, const char* path) override;
};
