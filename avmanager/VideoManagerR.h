#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Clock.h"
#include "Logger.h"
#include "MediaPackets.h"
#include "RtpSession.h"
#include "ThreadBase.h"
#include "VideoExports.h"

class CVideoManagerR;

// What a video receiver asks of the multicast side: which server offers a
// participant's video on the group, and the registration of the receiver that
// the group's frames for that participant go to.
class IVideoMulticastRoute
{
public:
    virtual ~IVideoMulticastRoute() = default;
    // The server id offering the source's video on the group, -1 when none does.
    virtual int GetServerUser(uint8_t media, uint32_t sourceId) = 0;
    virtual int Register(uint8_t media, uint32_t sourceId, int serverId, CVideoManagerR* receiver) = 0;
    virtual int Unregister(uint8_t media, uint32_t sourceId) = 0;
};

// The encoded frames a receiver shows, handed to the recorder as they are drawn
// (the same callback as the send manager's).
using VideoRecordCallback = VIDEO_RECORD_CALLBACK;

// Receives the video of one remote participant and draws it into one window:
// a render of the video library, an RTP-style session to the server and a
// receive thread. Frames come by unicast through the server, or by multicast
// while the route says the group carries them; the receiver checks once a
// second which of the two applies.
class CVideoManagerR : public ThreadBase
{
public:
    static constexpr uint16_t kBasePort = 10000;
    static constexpr uint32_t kRegisterMs = 15000;
    static constexpr uint32_t kSecondMs = 1000;
    static constexpr int32_t kTries = 30;
    static constexpr uint32_t kExitCode = 10013;

    // A receiver drawing into the window, or null when no render can be made there.
    static CVideoManagerR* StartPreview(unsigned long user, HWND window, unsigned message,
                                        Logger* log = nullptr, const Clock& clock = Clock::System(),
                                        IVideoMulticastRoute* route = nullptr);
    // Stops receiving, destroys the render and the receiver, and clears the handle.
    static void StopPreview(CVideoManagerR*& handle);

    // 1 with the bound port once the thread runs; 0 otherwise (port 0 when the
    // thread could not start).
    int BindLocalPort(uint32_t confId, uint32_t ownId, uint32_t remoteUserId, uint16_t& port);
    // The server to register with; from now on only datagrams from its address count.
    int SendTo(const char* serverAddress, uint16_t port);
    void StopReceive();

    void SetRender(int on);
    void SetPreviewPos(const RECT& rect);
    void OnEraseBk();
    int SavePicture(const char* path);
    void DrawText(const char* text, int on);
    void DrawText(const char* text, POINT at, int on);
    int DrawImage(const char* file, IMG_DISPLAYMODE mode, int on);
    int DrawImage(const char* file, POINT at, int on);
    // Returns only after a record callback in progress has returned.
    void SetRecord(int on, void* context, VideoRecordCallback callback);
    // A frame that came another way (multicast).
    void WriteFrame(uint8_t* frame, unsigned length);

    // The thread reads the clock again at once.
    void Wake();
    uint32_t RenderId() const { return m_renderId; }

    uint32_t ThreadProcEx() override;

private:
    CVideoManagerR(Logger* log, const Clock& clock, IVideoMulticastRoute* route);
    ~CVideoManagerR() override;

    int RouteServerUser() const;
    void SendControl(uint8_t command, uint32_t target);
    void SendRegister() { SendControl(kMediaRegister, 0); }
    void SendPending();
    void SwitchCheck();
    void HandleMessage(const RtpMessage& message);
    void HandleFrame(const RtpMessage& message);
    static void RecordTrampoline(void* self, unsigned char* frame, unsigned long length);

    Logger* m_log;
    const Clock& m_clock;
    IVideoMulticastRoute* m_route;
    RtpSession m_session;
    uint32_t m_renderId = 0;
    int m_wakeFd = -1;
    bool m_threadRunning = false;
    uint32_t m_startTick = 0;

    std::atomic<uint32_t> m_stop{0};
    std::atomic<uint32_t> m_confId{0};
    std::atomic<uint32_t> m_ownId{0};
    std::atomic<uint32_t> m_remoteId{0};
    // The server's address as SendTo named it (host order); 0 until then, when nothing counts.
    std::atomic<uint32_t> m_serverAddress{0};
    // Where the last video came from; control messages go there.
    uint32_t m_lastAddress = 0;
    uint16_t m_lastPort = 0;
    std::atomic<int32_t> m_serverId{-1};
    std::atomic<int32_t> m_openTries{0};
    std::atomic<int32_t> m_closeTries{0};
    std::atomic<uint32_t> m_multicast{0};

    // Held while the record callback runs, so SetRecord(0) returns only after it.
    std::mutex m_recordLock;
    uint32_t m_record = 0;
    void* m_recordContext = nullptr;
    VideoRecordCallback m_recordCallback = nullptr;
};
