#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DeviceItem.h"
#include "SharedFrame.h"
#include "VideoChannel.h"

// A participant logged in to this server.
class CMeetingUser : public CDeviceItem
{
public:
    // The silence check runs every 10 ticks of the timer ring (25 s).
    static constexpr uint32_t kTimerTicks = 10;
    static constexpr uint32_t kSilenceMs = 60000;

    explicit CMeetingUser(const Clock& clock, uint32_t serverMcuNo);

    // Called by the login once the fields are filled: peer address, timer,
    // running state, receive thread. When false, StartError tells whether a
    // thread could not be made, and why.
    bool StartMeetingUser();
    // A departure or the conference's end, with the write share held:
    // BeginStopMeetingUser, then EndStop.
    void StopMeetingUser();
    // Its first half: the timer entry goes and the threads are told to end.
    void BeginStopMeetingUser();
    // The only way packets reach the participant after the login reply: stamps
    // this recipient's sequence number into the command's header and sends one
    // frame. False for a packet shorter than the header.
    // A participant of another server is sent to through the link to its server.
    bool Send(uint8_t* packet, uint32_t length) override;
    // As Send, for a participant of this server, with a frame others are sent
    // too: the stamped header goes with it in the queue, the frame's bytes
    // stay as they are.
    bool Send(const SharedFrame& frame);
    // A media packet to the conference's multicast group, with the origin
    // field (offset 10) zeroed, while this participant receives by multicast.
    void SendToMulticast(const uint8_t* packet, uint32_t length);
    void ResetForPool() override;

    // A participant of this server (the only kind this server admits).
    bool IsLocal() const { return m_mcuNo == m_serverMcuNo; }
    uint32_t ServerMcuNo() const { return m_serverMcuNo; }
    uint32_t SentPackets() const { return m_sendCounter; }

    std::string m_userName;
    // Its place in the order of admission to its conference, set and read
    // with the conference's participant map held.
    uint64_t m_admission = 0;
    // Written by the conference's handlers, read by logins into the same
    // conference on other threads.
    std::atomic<uint8_t> bSpeekStatus{0}; // 0 none, 1 waiting, 2 speaking
    std::atomic<uint8_t> bDataStatus{0};
    std::atomic<uint8_t> bHasAudio{0};
    std::atomic<uint8_t> bHasVideo{0};
    std::atomic<uint8_t> nVideoDeviceCount{0};
    std::atomic<uint8_t> nCurVideoDevIndex{0};
    uint32_t m_firstReport = 0;
    std::atomic<uint8_t> bBroadcasting{0};
    // Set when the participant receives by multicast; nothing in this server sets it.
    std::atomic<bool> m_bMulticast{false};
    // Where relayed audio and its acknowledgements go: the command
    // connection's address (m_mediaAddress) and the port of the last
    // registration; 0 until the first one. Written on the audio port's thread.
    std::atomic<uint16_t> m_audioPort{0};
    std::atomic<uint8_t> bAudioRecv{0};
    // This participant's video on its way to its viewers.
    CVideoChannel m_videoChannel;
    // Its notices to the others, encoded and copied for sharing at its
    // login: its quit notice, and the ones that it speaks and that it no
    // longer does. A departure and a floor change, once made, then send them
    // without allocating, whatever runs short.
    std::optional<SharedFrame> m_quitNotice;
    std::optional<SharedFrame> m_speakingNotice;
    std::optional<SharedFrame> m_silentNotice;

protected:
    void OnTimerWork() override;

private:
    uint32_t m_serverMcuNo;
    // Keeps the stamped numbers in the order the packets leave.
    std::mutex m_sendLock;
    uint32_t m_sendCounter = 0;
};
