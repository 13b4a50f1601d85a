#include "MediaPackets.h"

#include "ByteOrder.h"

#include <algorithm>

using namespace byteorder;

void AudioPacketHeader::Write(std::span<uint8_t> out) const
{
    PutU8(out, kTypeAt, type);
    PutU8(out, kMediaAt, media);
    PutLe32(out, kConfIdAt, confId);
    PutLe32(out, kUserIdAt, userId);
    PutLe32(out, kOriginAt, origin);
    PutLe32(out, kSequenceAt, sequence);
}

std::optional<AudioPacketHeader> AudioPacketHeader::Read(std::span<const uint8_t> datagram)
{
    if (datagram.size() < kSize)
        return std::nullopt;
    AudioPacketHeader h;
    h.type = U8(datagram, kTypeAt);
    h.media = U8(datagram, kMediaAt);
    h.confId = Le32(datagram, kConfIdAt);
    h.userId = Le32(datagram, kUserIdAt);
    h.origin = Le32(datagram, kOriginAt);
    h.sequence = Le32(datagram, kSequenceAt);
    return h;
}

bool AudioPacketHeader::MarkRelayed(std::span<uint8_t> datagram, uint32_t serverNumber)
{
    if (datagram.size() < kSize)
        return false;
    PutU8(datagram, kTypeAt, kMediaRelayed);
    PutLe32(datagram, kOriginAt, serverNumber);
    return true;
}

void MediaControlPacket::Write(std::span<uint8_t> out) const
{
    PutU8(out, kCommandAt, command);
    PutU8(out, kMediaAt, media);
    PutLe32(out, kConfIdAt, confId);
    PutLe32(out, kUserIdAt, userId);
    PutLe16(out, kStatusAt, status);
    PutLe32(out, kTargetAt, target);
}

std::optional<MediaControlPacket> MediaControlPacket::Read(std::span<const uint8_t> datagram)
{
    if (datagram.size() < kSize)
        return std::nullopt;
    MediaControlPacket p;
    p.command = U8(datagram, kCommandAt);
    p.media = U8(datagram, kMediaAt);
    p.confId = Le32(datagram, kConfIdAt);
    p.userId = Le32(datagram, kUserIdAt);
    p.status = Le16(datagram, kStatusAt);
    p.target = Le32(datagram, kTargetAt);
    return p;
}

std::optional<std::array<uint8_t, MediaControlPacket::kSize>>
MediaControlPacket::Answer(std::span<const uint8_t> datagram, uint8_t answerCommand,
                           std::optional<uint16_t> status)
{
    if (datagram.size() < kSize)
        return std::nullopt;
    std::array<uint8_t, kSize> answer{};
    std::copy_n(datagram.begin(), kSize, answer.begin());
    PutU8(answer, kCommandAt, answerCommand);
    if (status)
        PutLe16(answer, kStatusAt, *status);
    return answer;
}

void LossReportPacket::Write(std::span<uint8_t> out) const
{
    PutU8(out, kCommandAt, command);
    PutU8(out, kMediaAt, media);
    PutLe32(out, kConfIdAt, confId);
    PutLe32(out, kSourceIdAt, sourceId);
    PutLe32(out, kReporterIdAt, reporterId);
    PutU8(out, kLossAt, lossPercent);
    PutU8(out, kMaxLossAt, maxLossPercent);
}

std::optional<LossReportPacket> LossReportPacket::Read(std::span<const uint8_t> datagram)
{
    if (datagram.size() < kSize)
        return std::nullopt;
    LossReportPacket p;
    p.command = U8(datagram, kCommandAt);
    p.media = U8(datagram, kMediaAt);
    p.confId = Le32(datagram, kConfIdAt);
    p.sourceId = Le32(datagram, kSourceIdAt);
    p.reporterId = Le32(datagram, kReporterIdAt);
    p.lossPercent = U8(datagram, kLossAt);
    p.maxLossPercent = U8(datagram, kMaxLossAt);
    return p;
}

void VideoPacketHeader::Write(std::span<uint8_t> out) const
{
    PutU8(out, kTypeAt, type);
    PutU8(out, kMediaAt, media);
    PutLe32(out, kConfIdAt, confId);
    PutLe32(out, kUserIdAt, userId);
    PutLe32(out, kUserId2At, userId2);
}

std::optional<VideoPacketHeader> VideoPacketHeader::Read(std::span<const uint8_t> message)
{
    if (message.size() < kSize)
        return std::nullopt;
    VideoPacketHeader h;
    h.type = U8(message, kTypeAt);
    h.media = U8(message, kMediaAt);
    h.confId = Le32(message, kConfIdAt);
    h.userId = Le32(message, kUserIdAt);
    h.userId2 = Le32(message, kUserId2At);
    return h;
}

bool VideoPacketHeader::MarkRelayed(std::span<uint8_t> message)
{
    if (message.empty())
        return false;
    PutU8(message, kTypeAt, kMediaRelayed);
    return true;
}

uint32_t VideoFrameChecksum(std::span<const uint8_t> frame)
{
    constexpr size_t kSummed = 30;
    if (frame.size() < kSummed)
        return 0xFFFFFFFFu;
    uint32_t sum = 0;
    for (size_t i = 0; i < kSummed; ++i)
        sum += frame[i];
    return sum;
}

bool SealVideoMessage(std::span<uint8_t> message, const VideoPacketHeader& header)
{
    constexpr size_t kOverhead = VideoPacketHeader::kSize + VideoPacketHeader::kChecksumSize;
    if (message.size() < kOverhead || message.size() > kMaxMediaMessage)
        return false;
    const size_t frameLength = message.size() - kOverhead;
    header.Write(message);
    PutLe32(message, VideoPacketHeader::kSize + frameLength,
            VideoFrameChecksum(message.subspan(VideoPacketHeader::kSize, frameLength)));
    return true;
}

std::vector<uint8_t> BuildVideoMessage(const VideoPacketHeader& header, std::span<const uint8_t> frame)
{
    if (frame.size() > VideoPacketHeader::kMaxFrame)
        return {};
    std::vector<uint8_t> message(VideoPacketHeader::kSize + frame.size() + VideoPacketHeader::kChecksumSize);
    std::copy(frame.begin(), frame.end(), message.begin() + VideoPacketHeader::kSize);
    SealVideoMessage(message, header);
    return message;
}

std::optional<VideoMessageView> ParseVideoMessage(std::span<const uint8_t> message)
{
    constexpr size_t kOverhead = VideoPacketHeader::kSize + VideoPacketHeader::kChecksumSize;
    if (message.size() < kOverhead)
        return std::nullopt;
    const size_t frameLength = message.size() - kOverhead;
    auto frame = message.subspan(VideoPacketHeader::kSize, frameLength);
    if (Le32(message, VideoPacketHeader::kSize + frameLength) != VideoFrameChecksum(frame))
        return std::nullopt;
    return VideoMessageView{*VideoPacketHeader::Read(message), frame};
}

void SourceStatePacket::Write(std::span<uint8_t> out) const
{
    PutU8(out, kStateAt, state);
    PutU8(out, kZeroAt, 0);
    PutLe32(out, kConfIdAt, confId);
    PutLe32(out, kServerNumberAt, serverNumber);
    PutLe16(out, kReservedAt, 0);
    PutLe32(out, kSourceIdAt, sourceId);
}

std::optional<SourceStatePacket> SourceStatePacket::Read(std::span<const uint8_t> message)
{
    if (message.size() < kSize)
        return std::nullopt;
    SourceStatePacket p;
    p.state = U8(message, kStateAt);
    p.confId = Le32(message, kConfIdAt);
    p.serverNumber = Le32(message, kServerNumberAt);
    p.sourceId = Le32(message, kSourceIdAt);
    return p;
}

void MulticastFragmentHeader::Write(std::span<uint8_t> out) const
{
    PutLe32(out, kCounterAt, counter);
    PutU8(out, kCountAt, count);
    PutU8(out, kIndexAt, index);
    PutLe16(out, kLengthAt, length);
}

std::optional<MulticastFragmentHeader> MulticastFragmentHeader::Read(std::span<const uint8_t> datagram)
{
    if (datagram.size() < kSize)
        return std::nullopt;
    MulticastFragmentHeader h;
    h.counter = Le32(datagram, kCounterAt);
    h.count = U8(datagram, kCountAt);
    h.index = U8(datagram, kIndexAt);
    h.length = Le16(datagram, kLengthAt);
    return h;
}

std::vector<uint8_t> OBMULTICAST_OPENRES::Write() const
{
    const size_t n = std::min(records.size(), kMaxRecords);
    std::vector<uint8_t> out(kRecordsAt + n * MULTICATE_AQ_RES::kSize);
    PutU8(out, kTypeAt, kType);
    PutU8(out, kCountAt, static_cast<uint8_t>(n));
    PutLe32(out, kConfIdAt, confId);
    PutLe32(out, kSenderAt, sender);
    for (size_t i = 0; i < n; ++i) {
        const size_t at = kRecordsAt + i * MULTICATE_AQ_RES::kSize;
        PutU8(out, at + MULTICATE_AQ_RES::kMediaAt, records[i].media);
        PutLe32(out, at + MULTICATE_AQ_RES::kUserIdAt, records[i].userId);
    }
    return out;
}

std::optional<OBMULTICAST_OPENRES> OBMULTICAST_OPENRES::Read(std::span<const uint8_t> message)
{
    if (message.size() < kRecordsAt || U8(message, kTypeAt) != kType)
        return std::nullopt;
    OBMULTICAST_OPENRES r;
    r.confId = Le32(message, kConfIdAt);
    r.sender = Le32(message, kSenderAt);
    const size_t whole = (message.size() - kRecordsAt) / MULTICATE_AQ_RES::kSize;
    const size_t n = std::min<size_t>(U8(message, kCountAt), whole);
    r.records.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t at = kRecordsAt + i * MULTICATE_AQ_RES::kSize;
        r.records.push_back(
            {U8(message, at + MULTICATE_AQ_RES::kMediaAt), Le32(message, at + MULTICATE_AQ_RES::kUserIdAt)});
    }
    return r;
}
