#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "AudioManager.h"
#include "Clock.h"
#include "Event.h"
#include "Logger.h"
#include "MulticastSocket.h"
#include "ThreadBase.h"
#include "VideoManagerR.h"

// The library's side of a multicast group: joins it, learns from the group's
// resource lists which sources' audio and video it carries, times those offers
// out, and routes the media arriving on the group to the audio channel and to
// the video receivers registered for them.
class NetManager final : public IAudioMulticastRoute, public IVideoMulticastRoute, private ThreadBase
{
public:
    static constexpr uint32_t kPassMs = 500;
    static constexpr uint32_t kOfferLifeMs = 10000;
    static constexpr int kTtl = 25;
    static constexpr size_t kGroupChars = 19;

    // No thread starts here: the time-out thread starts on first use.
    NetManager(Logger* log, const Clock& clock, CAudioManager* audio);
    // Ends its threads and destroys the socket.
    ~NetManager() override;

    // Enable 0 leaves the group and destroys the socket (1). Otherwise closes
    // any socket open, binds a new one to the port, joins the group: 1 when
    // joined, else 0 with no socket left.
    int MultiCastSet(int enable, const char* groupAddress, uint16_t port, uint32_t confId, uint32_t userId);

    // The server id offering that medium of the source on the group, -1 when none does.
    int GetServerUser(uint8_t media, uint32_t sourceId) override;
    int Register(uint8_t media, uint32_t sourceId, int serverId, CAudioManager* receiver) override;
    int Register(uint8_t media, uint32_t sourceId, int serverId, CVideoManagerR* receiver) override;
    // 1, or 0 when the source has no registration.
    int Unregister(uint8_t media, uint32_t sourceId) override;

    // One whole message of the group, on the socket's thread.
    void OnMessage(uint8_t* data, unsigned length);
    // Time-out walks done so far: a test on a manual clock waits for the next one.
    uint32_t Passes() const { return m_passes.load(); }

private:
    struct Offer
    {
        bool video = false;
        int videoServer = -1;
        uint32_t videoTime = 0;
        bool audio = false;
        int audioServer = -1;
        uint32_t audioTime = 0;
    };
    struct Registration
    {
        bool video = false;
        int videoServer = -1;
        CVideoManagerR* videoReceiver = nullptr;
        bool audio = false;
        int audioServer = -1;
        CAudioManager* audioReceiver = nullptr;
    };

    static void Deliver(void* self, uint8_t* data, unsigned length);
    void ProcessOpenRes(uint8_t* data, unsigned length);
    void ProcessMulticaseData(uint8_t* data, unsigned length);
    void StartTimeouts();
    void TimeoutPass(uint32_t now);
    // Under m_lock, after audio offers went: the audio channel returns to
    // unicast once the group carries no audio of a source it plays.
    void AfterAudioOffersWent(bool registeredSourceWent);
    uint32_t ThreadProcEx() override;

    Logger* m_log;
    const Clock& m_clock;
    CAudioManager* m_audio;

    // Serialises MultiCastSet; never held by the socket's thread, which the
    // socket's Destroy waits for.
    std::mutex m_setLock;
    std::unique_ptr<MulticastSocket> m_socket;

    std::mutex m_startLock;
    bool m_threadStarted = false;
    Event m_stop{true};
    std::atomic<uint32_t> m_passes{0};

    // Guards what follows; media are delivered while it is held, so a source
    // unregistered is never delivered to afterwards.
    std::mutex m_lock;
    uint32_t m_userId = 0;
    std::map<uint32_t, Offer> m_offers;
    std::map<uint32_t, Registration> m_registrations;
};
