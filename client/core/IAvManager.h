#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The calls the client core makes into the audio/video manager. The real
// library plugs in behind this; tests use a recording fake.
class IAvManager
{
public:
    virtual ~IAvManager() = default;
    virtual int MultiCastSet(int enable, const char* groupAddress, uint16_t port, uint32_t confId,
                             uint32_t userId) = 0;
    virtual int AddSource(uint32_t userId) = 0;
    virtual int DelSource(uint32_t userId) = 0;
    virtual int StartSend(int confId, int userId, const char* serverAddress, uint16_t port) = 0;
    virtual void StopSend() = 0;
    virtual void SetVideoWidth(int oldWidth, int newWidth) = 0;

    // A manager without the media side (a client built without it) has no
    // devices and starts nothing: these answer so unless overridden.

    // The audio channel to the server; 0 when it could not be opened.
    virtual int ConnectAudio(int /*confId*/, uint32_t /*userId*/, const char* /*serverAddress*/, uint16_t /*port*/)
    {
        return 0;
    }
    virtual void DisconnectAudio() {}
    // Own audio leaves only while on.
    virtual void SetSendAudio(int /*on*/) {}
    // Level of the whole playback mix, 0..100.
    virtual int GetPlayEnergy() { return 0; }

    // Audio devices, formats and processing. Name calls copy at most `size`
    // bytes with the NUL and answer non-zero when they did.
    virtual int GetCapDevicesCount() { return 0; }
    virtual int GetCapDeviceName(unsigned /*index*/, char* /*name*/, unsigned /*size*/) { return 0; }
    virtual int GetPlayDevicesCount() { return 0; }
    virtual int GetPlayDeviceName(unsigned /*index*/, char* /*name*/, unsigned /*size*/) { return 0; }
    virtual uint8_t GetEncodeFormatCount() { return 0; }
    // `codecId` receives the format's codec id; 0 when there is no such format.
    virtual unsigned GetEncodeFormatName(uint8_t /*index*/, uint8_t& /*codecId*/, char* /*name*/, unsigned /*size*/) { return 0; }
    virtual int StartAudioCapture(int /*device*/) { return 0; }
    virtual void StopAudioCapture() {}
    virtual int StartPlay(int /*device*/) { return 0; }
    virtual void StopPlay() {}
    virtual void SetAEC(int /*on*/) {}
    virtual void SetVolumeControl(int /*value*/) {}
    virtual void AutoSetFEC(int /*on*/) {}
    virtual void SetPlayLocal(int /*on*/) {}
    // Processor parameters by id; `value` points at the parameter's type
    // (6: the input level 0..100, an int). Non-zero when set or read.
    virtual int ProcesserSetParam(int /*id*/, void* /*value*/) { return 0; }
    virtual int ProcesserGetParam(int /*id*/, void* /*value*/) { return 0; }

    // Video devices, the capture-and-encode of the own video, render switches.
    // The list calls empty the list first and answer its count.
    virtual int EnumDevices(std::vector<std::string>& names) { names.clear(); return 0; }
    virtual int EnumEncoders(std::vector<std::string>& names) { names.clear(); return 0; }
    virtual void EnableOverlay(int /*on*/) {}
    virtual void EnablePostProc(int /*on*/) {}
    virtual int StartVideoCapture(int /*device*/, int /*format*/, int /*encoder*/, int /*encodeMode*/, int /*bitRateKbps*/, int /*width*/,
                                  int /*height*/) { return 0; }
    virtual void StopVideoCapture() {}
    virtual void SetBitRate(int /*kbps*/) {}
    virtual int SetFrameRate(int /*fps*/) { return 0; }
    virtual int GetDevicesVideoFormat(std::vector<std::string>& names) { names.clear(); return 0; }
    virtual int GetVideoSource(std::vector<std::string>& names) { names.clear(); return 0; }
    virtual int SetVideoSourceIndex(int /*index*/) { return 0; }
    // The open device's own settings windows over `parent` (a window handle).
    virtual void ShowPropertyPage(void* /*parent*/) {}
    virtual void ShowCrossBarPage(void* /*parent*/) {}

    // Where the renders draw: a window of the video library's window host, by
    // its id. Rectangles are in that window's client co-ordinates.
    using WindowId = uintptr_t;
    struct Rect
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool operator==(const Rect&) const = default;
    };
    // Handed every encoded video frame shown while on.
    using VideoFrameCallback = void (*)(void* context, unsigned char* frame, unsigned long length);
    // Handed every own sent and every received audio packet while on.
    using AudioPacketCallback = long (*)(void* context, uint32_t userId, uint32_t sequence, const uint8_t* data,
                                         int length);

    virtual void SetAudioRecord(int /*on*/, AudioPacketCallback /*callback*/, void* /*context*/) {}

    // The own video's preview in a window (and its second window). `message`
    // is posted to the window with wParam `user` once the renderer is added.
    virtual int StartPreview(void* /*user*/, WindowId /*window*/, uint32_t /*message*/) { return 0; }
    virtual void StopPreview() {}
    virtual void SetRender(int /*on*/) {}
    virtual void SetPreviewPos(const Rect& /*rect*/) {}
    virtual void DrawText(const char* /*text*/, int /*on*/) {}
    virtual void DrawTextAt(const char* /*text*/, int /*x*/, int /*y*/, int /*on*/) {}
    virtual void OnEraseBk() {}
    virtual void SetRecord(int /*on*/, void* /*context*/, VideoFrameCallback /*callback*/) {}
    virtual int SavePicture(const char* /*path*/) { return 0; }
    virtual int AddPreviewWindow(void* /*user*/, WindowId /*window*/, uint32_t /*message*/) { return 0; }
    virtual void StopPreviewWindow() {}
    virtual void SetRenderWindow(int /*on*/) {}
    virtual void SetPreviewPosWindow(const Rect& /*rect*/) {}

    // A remote participant's video: one receiver each, null when none could
    // be made; every call on a null receiver does nothing.
    using Receiver = void*;
    virtual Receiver RmgrStartPreview(void* /*user*/, WindowId /*window*/, uint32_t /*message*/) { return nullptr; }
    // Stops and destroys the receiver and nulls the handle.
    virtual void RmgrStopPreview(Receiver& receiver) { receiver = nullptr; }
    virtual int RmgrBindLocalPort(Receiver /*receiver*/, int /*confId*/, int /*userId*/, int /*remoteUserId*/,
                                  uint16_t& /*port*/) { return 0; }
    virtual int RmgrSendTo(Receiver /*receiver*/, const char* /*serverAddress*/, uint16_t /*port*/) { return 0; }
    virtual void RmgrSetRender(Receiver /*receiver*/, int /*on*/) {}
    virtual void RmgrSetPreviewPos(Receiver /*receiver*/, const Rect& /*rect*/) {}
    virtual void RmgrDrawText(Receiver /*receiver*/, const char* /*text*/, int /*on*/) {}
    virtual void RmgrDrawTextAt(Receiver /*receiver*/, const char* /*text*/, int /*x*/, int /*y*/, int /*on*/) {}
    virtual void RmgrOnEraseBk(Receiver /*receiver*/) {}
    virtual void RmgrSetRecord(Receiver /*receiver*/, int /*on*/, void* /*context*/,
                               VideoFrameCallback /*callback*/) {}
    virtual int RmgrSavePicture(Receiver /*receiver*/, const char* /*path*/) { return 0; }
};

// Processor parameter ids the settings pages use.
enum AudioProcessorParam : int
{
    kParamDenoise = 1,
    kParamASC = 2,
    kParamAGC = 3,
    kParamInputLevel = 6,
    kParamFECType = 7,
    kParamFECModeCount = 8,
    kParamCodec = 10,
};
