#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceItem.h"

class ConferenceHost;
struct McuLogin;

// A TCP link to another server of a conference that spans servers: commands
// for that server's participants go out through it, and commands of its
// participants come in through its receive loop. Nothing in this server
// connects, accepts or adds a link.
class CMcuUser : public CDeviceItem
{
public:
    enum ConnectType : uint32_t
    {
        kAccepted = 0,
        kConnected = 1,
    };
    // The timer runs every 10 ticks of the timer ring (25 s).
    static constexpr uint32_t kTimerTicks = 10;
    static constexpr uint32_t kHeartbeatMs = 30000;
    static constexpr uint32_t kSilenceMs = 60000;
    static constexpr uint32_t kReconnectMs = 90000;
    static constexpr uint32_t kMaxResets = 4;
    static constexpr size_t kHistory = 200;
    // The conference message a link's end posts; the conference ignores it.
    static constexpr uint32_t kLinkEnded = 9;

    // `host` gives the number, audio port and password this server logs in with.
    CMcuUser(const Clock& clock, const ConferenceHost& host);
    ~CMcuUser() override;

    // An outgoing link (kConnected) connects to m_mediaAddress:m_peerPort and
    // logs in; an accepted one uses the connection it was given.
    bool StartMcuUser(uint32_t connectType);
    // Takes the link up again: an outgoing one reconnects and logs in again
    // (at most kMaxResets times after a start), an accepted one takes `socket`.
    bool ResetMcuUser(PacketSocket* socket);
    void StopMcuUser();
    // Ends the connection and keeps the object for a later reset.
    void DropMcuUser();
    // Sends a command with this link's own send counter stamped into a copy:
    // the caller's packet, which a relay may share among recipients, stays as
    // it is. False for a dropped link or a packet shorter than a command header.
    bool Send(uint8_t* packet, uint32_t length) override;
    void ResetForPool() override;

    uint32_t SentPackets() const;
    size_t HistorySize() const;

    uint32_t m_connectType = kAccepted;
    uint32_t m_reconnectCount = 0;
    std::atomic<uint32_t> m_lastHeartbeat{0};
    // The other server's audio port: relayed audio goes there, to m_mediaAddress.
    std::atomic<uint16_t> m_audioPort{0};

protected:
    uint32_t ThreadProcEx() override;
    void OnTimerWork() override;

private:
    // Connects a new connection to the other server; false when it does not answer.
    bool Connect();
    // Starts the receive thread and the timer on the connection in place.
    bool Run();
    // Ends the connection and its threads; the history and counters stay.
    void EndConnection();
    bool SendRaw(const std::vector<uint8_t>& bytes);
    void SendLogin(const McuLogin& login);

    const ConferenceHost& m_host;
    // Orders the counter, the history and the queue; also guards m_connection against a drop.
    mutable std::mutex m_sendLock;
    uint32_t m_sendCounter = 0;
    std::deque<std::vector<uint8_t>> m_history;
};
