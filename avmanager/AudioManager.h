#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "AudioEngine.h"
#include "Clock.h"
#include "FecAdaptation.h"
#include "ThreadBase.h"
#include "UdpPacketSocket.h"

class CAudioManager;

// What the audio channel asks of the multicast side: whether a group offers
// audio, and the registration of a source whose audio may come from it.
class IAudioMulticastRoute
{
public:
    virtual ~IAudioMulticastRoute() = default;
    // The server id offering that medium of the source on the group, -1 when
    // none does (for audio the server's 0).
    virtual int GetServerUser(uint8_t media, uint32_t sourceId) = 0;
    virtual int Register(uint8_t media, uint32_t sourceId, int serverId, CAudioManager* receiver) = 0;
    virtual int Unregister(uint8_t media, uint32_t sourceId) = 0;
};

// The audio channel to the server: sends each encoded frame of the own
// microphone, writes the relayed packets of the others into the mix, keeps
// the registration alive, opens or closes the unicast link, reports losses
// and adapts FEC to the losses reported back.
class CAudioManager : public ThreadBase, public CAudioEngine, private IFecLevel
{
public:
    static constexpr uint16_t kBasePort = 10000;
    static constexpr uint32_t kRegisterMs = 15000;
    static constexpr uint32_t kSecondMs = 1000;
    static constexpr int kReportSeconds = 5;

    explicit CAudioManager(Logger* log = nullptr, const Clock& clock = Clock::System());
    ~CAudioManager() override;

    // 1 when the socket is bound and the thread runs.
    int Connect(uint32_t confId, uint32_t userId, const char* serverAddress, uint16_t port);
    void Disconnect();
    void SetSendAudio(int on) { m_sendAudio.store(on ? 1 : 0); }
    void SetRecord(int on, AudioRecordCallback callback, void* context);
    void AutoSetFec(int on);
    int AddSource(uint32_t userId);
    int DelSource(uint32_t userId);
    void OnMulticastAudio(uint8_t* packet, unsigned length, bool fromMulticast);
    // The group no longer carries the audio of any source in the mix: audio
    // comes through the server again, so the unicast link is opened.
    void LeaveMulticast();
    // Until a route is set no group offers anything. The route outlives its use.
    void SetMulticastRoute(IAudioMulticastRoute* route) { m_route.store(route); }
    // The thread reads the clock again at once.
    void Wake();
    // The port Connect bound, 0 when not connected.
    uint16_t LocalPort() const { return m_localPort.load(); }

    int WriteSource(uint32_t sourceId, uint32_t sequence, uint8_t* data, unsigned length) override;
    uint32_t ThreadProcEx() override;

protected:
    int OnEncodedFrame(uint8_t* frame, unsigned length) override;

private:
    int GetFecLevel() override;
    int GetFecMaximum() override;
    void SetFecLevel(int level) override;

    void SendControl(uint8_t command, uint32_t target);
    void SendLossReports();
    void HandlePacket(UdpPacket& packet);
    void WriteRelayed(uint8_t* packet, unsigned length);
    void NoteMulticastAudio();

    const Clock& m_clock;
    std::atomic<uint32_t> m_autoFec{0};
    std::atomic<uint32_t> m_confId{0};
    std::atomic<uint32_t> m_userId{0};
    std::atomic<uint32_t> m_sendAudio{0};
    std::atomic<uint32_t> m_stop{0};
    UdpPacketSocket m_socket;
    std::atomic<uint16_t> m_localPort{0};
    int m_wakeFd = -1;
    CFecAdaptation m_fec;
    // Held while the record callback runs, so SetRecord(0) returns only after it.
    std::mutex m_recordLock;
    uint32_t m_record = 0;
    AudioRecordCallback m_recordCallback = nullptr;
    void* m_recordContext = nullptr;
    std::atomic<uint32_t> m_openPending{0};
    std::atomic<uint32_t> m_closePending{0};
    std::atomic<uint32_t> m_multicastInUse{0};
    std::atomic<uint32_t> m_unicastOpen{0};
    std::atomic<IAudioMulticastRoute*> m_route{nullptr};
    bool m_threadRunning = false;
};
