// The audio relay: control datagrams and audio of the participants on the
// shared audio port. Every datagram is taken only from the address of its
// participant's command connection, so nobody can redirect or inject another
// participant's audio.
#include <array>
#include <cstring>

#include "AudioPortSocket.h"
#include "ByteOrder.h"
#include "Conference.h"
#include "ConferenceHost.h"
#include "McuUser.h"
#include "MediaPackets.h"
#include "MeetingUser.h"

void CConference::OnAudioDatagram(AudioPortSocket* socket, const UdpDatagram& datagram)
{
    if (datagram.length < AudioPortSocket::kMinLength || datagram.length > UdpDatagram::kMaxLength)
        return;
    // The relay rewrites two fields, so it works on its own copy of the datagram.
    std::array<uint8_t, UdpDatagram::kMaxLength> bytes;
    const auto length = static_cast<uint32_t>(datagram.length);
    std::memcpy(bytes.data(), datagram.data, length);
    const std::span<uint8_t> packet(bytes.data(), length);
    // The first byte says which record the datagram is.
    const uint8_t type = byteorder::U8(packet, MediaControlPacket::kCommandAt);

    if (type == kMediaLossReport) {
        // The report names the participant reported on, not the reporter: it
        // goes back where it came from, as it came.
        const auto report = LossReportPacket::Read(packet);
        if (!report || !IsKnownDevice(report->sourceId))
            return;
        socket->SendTo(bytes.data(), LossReportPacket::kSize, datagram.sourceAddress, datagram.sourcePort);
        return;
    }
    const bool audio = type == kMediaFromSource || type == kMediaRelayed;
    if (!audio && type != kMediaOpen && type != kMediaClose && type != kMediaRegister)
        return;
    // Audio relays only with its whole header, and a control datagram counts
    // only whole: a short one changes nothing and gets no answer.
    uint32_t userId = 0;
    if (audio) {
        const auto header = AudioPacketHeader::Read(packet);
        if (!header)
            return;
        userId = header->userId;
    } else {
        const auto control = MediaControlPacket::Read(packet);
        if (!control)
            return;
        userId = control->userId;
    }

    LockedMap<uint32_t, CMeetingUser*>::ReadGuard users(m_ConferUsers);
    const auto it = users->find(userId);
    if (it == users->end())
        return;
    CMeetingUser& user = *it->second;
    if (!user.IsLocal() || user.m_mediaAddress != datagram.sourceAddress)
        return;

    if (audio) {
        if (!m_floor.HoldsFloor(userId) || !AudioPacketHeader::MarkRelayed(packet, m_host.McuNo()))
            return;
        // Every listener's copy leaves in one system call (one per kSendBatch
        // listeners), before the next datagram is read; a copy that cannot be
        // sent is skipped like a failed single send, and the others still go.
        std::array<UdpAddress, CIOSocketUdp::kSendBatch> listeners;
        size_t count = 0;
        for (const auto& [id, listener] : *users) {
            const uint16_t port = listener->m_audioPort;
            if (id == userId || !listener->IsLocal() || !listener->bAudioRecv || port == 0)
                continue;
            listeners[count++] = UdpAddress{listener->m_mediaAddress, port};
            if (count == listeners.size()) {
                socket->SendToMany(bytes.data(), static_cast<int>(length), listeners);
                count = 0;
            }
        }
        socket->SendToMany(bytes.data(), static_cast<int>(length), std::span(listeners.data(), count));
        // Audio another server relayed already goes no further.
        if (type == kMediaFromSource)
            RelayAudioToLinks(socket, bytes.data(), length, userId);
        return;
    }

    std::optional<std::array<uint8_t, MediaControlPacket::kSize>> answer;
    if (type == kMediaRegister) {
        user.m_audioPort = datagram.sourcePort;
        answer = MediaControlPacket::Answer(packet, kMediaRegisterAck, std::nullopt);
    } else {
        user.bAudioRecv = type == kMediaOpen ? 1 : 0;
        answer = MediaControlPacket::Answer(packet, type == kMediaOpen ? kMediaOpenAck : kMediaCloseAck,
                                            uint16_t{0});
    }
    const uint16_t port = user.m_audioPort;
    if (answer && port != 0)
        socket->SendTo(answer->data(), static_cast<int>(answer->size()), user.m_mediaAddress, port);
}

void CConference::RelayAudioToLinks(AudioPortSocket* socket, const uint8_t* datagram, uint32_t length,
                                    uint32_t sender)
{
    LockedMap<uint32_t, CMcuUser*>::ReadGuard links(m_links);
    for (const auto& [id, link] : *links) {
        const uint16_t port = link->m_audioPort;
        if (id != sender && id != m_host.McuNo() && port != 0)
            socket->SendTo(datagram, static_cast<int>(length), link->m_mediaAddress, port);
    }
}
