#pragma once
// One port of the server's video side on loopback: an RTP-style session that
// keeps every message it receives and sends messages to a receiver's port.
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

#include "RtpSession.h"

class FakeVideoPort
{
public:
    // Binds from basePort upward on the given loopback address (host order).
    explicit FakeVideoPort(uint16_t basePort = 30000, uint32_t address = INADDR_LOOPBACK)
    {
        m_session.Open(basePort, address);
        m_thread = std::thread([this] { Run(); });
    }
    ~FakeVideoPort()
    {
        m_stop = true;
        m_thread.join();
        m_session.Close();
    }
    uint16_t Port() const { return m_session.GetPort(); }
    void SendToClient(const std::vector<uint8_t>& bytes, uint16_t clientPort)
    {
        m_session.SendTo(bytes, INADDR_LOOPBACK, clientPort);
    }

    std::vector<std::vector<uint8_t>> Received(uint8_t type) const
    {
        std::lock_guard guard(m_lock);
        std::vector<std::vector<uint8_t>> out;
        for (const auto& d : m_received)
            if (!d.empty() && d[0] == type)
                out.push_back(d);
        return out;
    }
    size_t Count(uint8_t type) const { return Received(type).size(); }
    // The first byte of every message in order of arrival.
    std::vector<uint8_t> Types() const
    {
        std::lock_guard guard(m_lock);
        std::vector<uint8_t> out;
        for (const auto& d : m_received)
            out.push_back(d.empty() ? 0 : d[0]);
        return out;
    }

private:
    void Run()
    {
        while (!m_stop) {
            pollfd p{m_session.Descriptor(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            m_session.Receive();
            RtpMessage message;
            std::lock_guard guard(m_lock);
            while (m_session.GetMessage(message))
                m_received.emplace_back(message.data.begin(), message.data.end());
        }
    }

    RtpSession m_session;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_received;
    std::thread m_thread;
};
