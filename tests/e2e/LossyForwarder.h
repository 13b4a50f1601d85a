#pragma once
// Stands between a participant and the server's audio port on loopback and
// drops a share of the audio each way, drawn from a fixed seed so that a run
// loses the same packets each time; keeps the loss reports the participant
// sends and the first byte of each of its audio packets (AUDIO_PACKET_HEAD:
// codec row in the low 5 bits, FEC multiplier in the high 3).
#include <atomic>
#include <mutex>
#include <poll.h>
#include <random>
#include <thread>
#include <vector>

#include "FakeAudioServer.h"
#include "MediaPackets.h"

class LossyForwarder
{
public:
    LossyForwarder(uint16_t serverPort, double lossShare, uint32_t seed)
        : m_serverPort(serverPort), m_random(seed), m_lose(lossShare)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~LossyForwarder()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_peerSide);
        ::close(m_serverSide);
    }
    LossyForwarder(const LossyForwarder&) = delete;
    LossyForwarder& operator=(const LossyForwarder&) = delete;

    uint16_t PeerPort() const { return LocalPort(m_peerSide); }
    std::vector<LossReportPacket> Reports()
    {
        std::lock_guard guard(m_lock);
        return m_reports;
    }
    std::vector<uint8_t> AudioHeads()
    {
        std::lock_guard guard(m_lock);
        return m_heads;
    }

private:
    static uint16_t LocalPort(int fd)
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    void Run()
    {
        sockaddr_in peer{};
        while (!m_stop) {
            pollfd p[2] = {{m_peerSide, POLLIN, 0}, {m_serverSide, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            uint8_t buffer[4096];
            if (p[0].revents & POLLIN) {
                socklen_t n = sizeof peer;
                const ssize_t got =
                    ::recvfrom(m_peerSide, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &n);
                if (got > 0) {
                    const std::span<const uint8_t> datagram(buffer, size_t(got));
                    if (auto report = LossReportPacket::Read(datagram);
                        report && buffer[0] == kMediaLossReport) {
                        std::lock_guard guard(m_lock);
                        m_reports.push_back(*report);
                    }
                    const bool audio = buffer[0] == kMediaFromSource && AudioPacketHeader::Read(datagram) &&
                                       size_t(got) > AudioPacketHeader::kSize;
                    if (audio) {
                        std::lock_guard guard(m_lock);
                        m_heads.push_back(buffer[AudioPacketHeader::kSize]);
                    }
                    if (!(buffer[0] == kMediaFromSource && m_lose(m_random)))
                        SendTo(m_serverSide, std::vector<uint8_t>(buffer, buffer + got), m_serverPort);
                }
            }
            if (p[1].revents & POLLIN) {
                const ssize_t got = ::recv(m_serverSide, buffer, sizeof buffer, 0);
                if (got > 0 && peer.sin_port != 0 && !(buffer[0] == kMediaRelayed && m_lose(m_random)))
                    ::sendto(m_peerSide, buffer, size_t(got), 0, reinterpret_cast<sockaddr*>(&peer),
                             sizeof peer);
            }
        }
    }

    uint16_t m_serverPort;
    std::mt19937 m_random;
    std::bernoulli_distribution m_lose;
    int m_peerSide = BoundLoopbackUdp();
    int m_serverSide = BoundLoopbackUdp();
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<LossReportPacket> m_reports;
    std::vector<uint8_t> m_heads;
    std::thread m_thread;
};
