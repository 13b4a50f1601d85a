#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "Clock.h"
#include "MulticastReassembly.h"
#include "WakeEvent.h"

// A conference's IP multicast endpoint: the media streams the conference
// offers on its group, announced there once a second (OBMULTICAST_OPENRES), a
// receive thread that puts fragmented messages back together, and a send path
// that cuts messages into fragments. Nothing in this server opens it.
class MulticastGroup
{
public:
    static constexpr int kReceiveBufferBytes = 65536;
    static constexpr int kTimeToLive = 5;
    // The largest datagram read.
    static constexpr size_t kMaxDatagram = 8196;
    static constexpr int kIdleMs = 1000;
    // How long a send waits for room in the socket before it fails.
    static constexpr int kSendWaitMs = 100;

    struct Resource
    {
        uint8_t media = 0;
        uint32_t sourceId = 0;
    };

    explicit MulticastGroup(const Clock& clock);
    ~MulticastGroup();
    MulticastGroup(const MulticastGroup&) = delete;
    MulticastGroup& operator=(const MulticastGroup&) = delete;

    // The conference the announcements name and the group they go to; set before Open.
    void SetGroup(uint32_t confId, const std::string& address, uint16_t port);
    // Multicast loop-back is off, as on a real network; a test on one host turns it on before Open.
    void SetLoopback(bool on) { m_loopback = on; }

    // 1 once the socket is bound, joined and its receive thread runs; 0 on failure.
    int Open();
    int Close();
    bool IsOpen() const { return m_socket >= 0; }

    // 1 when added; 0 when the list already holds all that its count byte can say.
    int AddResource(uint8_t media, uint32_t sourceId);
    int RemoveResource(uint8_t media, uint32_t sourceId);
    bool HasResource(uint8_t media, uint32_t sourceId) const;

    // Sends one message as fragments: 1, or -1 on a send error, a socket that
    // stays full for kSendWaitMs, or a message of more than 45 pieces.
    int SendToGroup(std::span<const uint8_t> message);
    int SendTo(const char* address, uint16_t port, std::span<const uint8_t> message);

    // The announcement as it goes out now.
    std::vector<uint8_t> OpenResMessage() const;
    const MulticastReassembly& Reassembly() const { return m_reassembly; }

protected:
    // A complete message from the group; this server has nothing to do with it.
    virtual void OnMessage(std::span<const uint8_t> message);
    // At most once a second from the receive thread: the announcement.
    virtual void OnIdle();

private:
    void ReceiveLoop();
    int SendFragments(uint32_t address, uint16_t port, std::span<const uint8_t> message);
    // One datagram, waiting up to kSendWaitMs for room.
    bool SendDatagram(const uint8_t* data, size_t length, uint32_t address, uint16_t port);

    const Clock& m_clock;
    std::atomic<bool> m_loopback{false};
    uint32_t m_confId = 0;
    std::string m_address;
    uint16_t m_port = 0;
    uint32_t m_groupAddress = 0; // network order

    std::mutex m_control; // Open and Close
    std::atomic<int> m_socket{-1};
    // Made by Open, gone after Close.
    std::unique_ptr<WakeEvent> m_stop;
    std::thread m_thread;
    std::mutex m_sendLock;
    uint32_t m_messageCounter = 0;

    mutable std::mutex m_resourceLock;
    std::list<Resource> m_resources;

    MulticastReassembly m_reassembly;
};
