#include "RtpPacket.h"

#include "ByteOrder.h"

#include <algorithm>

using namespace byteorder;

void RtpPacketHeader::Write(std::span<uint8_t> out) const
{
    PutU8(out, kFlagsAt, flags);
    PutU8(out, kPayloadTypeAt, payloadType);
    PutBe16(out, kSequenceAt, sequence);
    PutBe32(out, kTimestampAt, timestamp);
    PutLe32(out, kSourceAt, source);
}

std::optional<RtpPacketHeader> RtpPacketHeader::Read(std::span<const uint8_t> datagram)
{
    if (datagram.size() < kSize || (U8(datagram, kFlagsAt) & kVersionMask) != kVersion2)
        return std::nullopt;
    RtpPacketHeader h;
    h.flags = U8(datagram, kFlagsAt);
    h.payloadType = U8(datagram, kPayloadTypeAt) & 0x7F;
    h.sequence = Be16(datagram, kSequenceAt);
    h.timestamp = Be32(datagram, kTimestampAt);
    h.source = Le32(datagram, kSourceAt);
    return h;
}

void RtpFragmentExtension::Write(std::span<uint8_t> datagram) const
{
    PutBe16(datagram, kProfileAt, profile);
    PutBe16(datagram, kLengthAt, lengthWords);
    PutLe32(datagram, kTotalAt, total);
    PutLe16(datagram, kCountAt, count);
    PutLe16(datagram, kIndexAt, index);
}

std::optional<RtpFragmentExtension> RtpFragmentExtension::Read(std::span<const uint8_t> datagram)
{
    if (datagram.size() < kEnd)
        return std::nullopt;
    RtpFragmentExtension e;
    e.profile = Be16(datagram, kProfileAt);
    e.lengthWords = Be16(datagram, kLengthAt);
    e.total = Le32(datagram, kTotalAt);
    e.count = Le16(datagram, kCountAt);
    e.index = Le16(datagram, kIndexAt);
    return e;
}

std::optional<RtpDatagramView> ParseRtpDatagram(std::span<const uint8_t> datagram)
{
    auto header = RtpPacketHeader::Read(datagram);
    if (!header)
        return std::nullopt;
    RtpDatagramView view;
    view.header = *header;
    size_t payloadAt = RtpPacketHeader::kSize;
    if (header->HasExtension()) {
        auto ext = RtpFragmentExtension::Read(datagram);
        if (!ext || ext->total < 1 || ext->total > kMaxMediaMessage)
            return std::nullopt;
        view.fragmented = true;
        view.total = ext->total;
        view.index = ext->index;
        payloadAt = RtpFragmentExtension::kEnd;
    }
    if (datagram.size() <= payloadAt)
        return std::nullopt;
    view.payload = datagram.subspan(payloadAt);
    if (!view.fragmented)
        view.total = static_cast<uint32_t>(view.payload.size());
    return view;
}

size_t WriteRtpFragment(std::span<uint8_t> out, std::span<const uint8_t> message, size_t index,
                        uint16_t sequence, uint32_t timestamp)
{
    const size_t count = RtpFragmentCount(message.size());
    if (message.empty() || message.size() > kMaxMediaMessage || index >= count ||
        out.size() < kRtpMaxDatagram)
        return 0;
    const bool fragmented = message.size() > kRtpFragmentSize;
    RtpPacketHeader header;
    header.flags =
        fragmented ? RtpPacketHeader::kVersion2 | RtpPacketHeader::kExtensionBit : RtpPacketHeader::kVersion2;
    header.sequence = sequence;
    header.timestamp = timestamp;
    header.Write(out);
    size_t at = RtpPacketHeader::kSize;
    if (fragmented) {
        RtpFragmentExtension ext;
        ext.profile = sequence;
        ext.total = static_cast<uint32_t>(message.size());
        ext.count = static_cast<uint16_t>(count);
        ext.index = static_cast<uint16_t>(index);
        ext.Write(out);
        at = RtpFragmentExtension::kEnd;
    }
    const size_t from = index * kRtpFragmentSize;
    const size_t length = std::min(kRtpFragmentSize, message.size() - from);
    std::copy_n(message.begin() + from, length, out.begin() + at);
    return at + length;
}
