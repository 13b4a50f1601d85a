#include "Commands.h"

#include <algorithm>

namespace {
std::span<const uint8_t> AsBytes(std::string_view s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string TextOf(std::span<const uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> VectorOf(std::span<const uint8_t> bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

size_t ChatTextBytes(const std::string& text)
{
    return CutUtf8(text, kMaxChatText).size();
}
} // namespace

bool WriteHeader(std::span<uint8_t> packet, const CommandHeader& header)
{
    if (packet.size() < CommandHeader::kSize)
        return false;
    // In place: a send stamps its header this way, also when memory is short.
    ByteWriter w(packet.first(CommandHeader::kSize));
    header.Write(w);
    return true;
}

template <uint16_t Id> bool PassThroughCommand<Id>::Read(const ByteReader& r)
{
    extra = VectorOf(r.Bytes(CommandHeader::kSize, r.Size()));
    return true;
}
template struct PassThroughCommand<CMD_STOP_ALL_SPEAK>;
template struct PassThroughCommand<CMD_STOP_ALL_SPEAK_NOTIFY>;

template <uint16_t Id> size_t BannerCommand<Id>::WireSize() const
{
    if (clears)
        return 20;
    return std::max<size_t>(33 + text.size(), 20ull + recordLength);
}

template <uint16_t Id> void BannerCommand<Id>::Write(ByteWriter& w) const
{
    if (clears)
        return;
    const uint32_t count = static_cast<uint32_t>(text.size() + 1);
    w.U32(16, recordLength ? recordLength : 12 + count);
    w.U32(20, rollTime);
    w.U32(24, fontColor);
    w.U32(28, count);
    w.Bytes(32, AsBytes(text));
}

template <uint16_t Id> bool BannerCommand<Id>::LengthOk(std::span<const uint8_t> packet)
{
    const ByteReader r(packet);
    if constexpr (Id == CMD_BANNER)
        return r.Size() >= 20 && r.U32(16) >= 1 && 20ull + r.U32(16) <= r.Size();
    if (packet.size() == 20 && r.U32(16) == 0)
        return true;
    return CommandLengthOk(packet);
}

template <uint16_t Id> bool BannerCommand<Id>::Read(const ByteReader& r)
{
    const uint32_t m = r.U32(16);
    if (Id == CMD_SET_BANNER && m == 0 && r.Size() == 20) {
        clears = true;
        return true;
    }
    const uint32_t count = r.U32(28);
    if constexpr (Id == CMD_BANNER) {
        if (r.Size() < 20 || m < 1 || 20ull + m > r.Size())
            return false;
        // The record's bytes with zeros after them, so a field cut by the
        // record's end keeps the bytes it has.
        const auto cut = r.Bytes(0, 20ull + m);
        std::vector<uint8_t> padded(cut.begin(), cut.end());
        padded.resize(std::max<size_t>(padded.size(), 32));
        const ByteReader record(padded);
        const uint64_t room = cut.size() > 32 ? cut.size() - 32 : 0;
        rollTime = record.U32(20);
        fontColor = record.U32(24);
        text = record.Text(32, static_cast<size_t>(std::min<uint64_t>(count, room)));
        return true;
    }
    // The record must hold its own text: m = 12 + count, with the NUL counted.
    if (m < 13 || count != m - 12 || 20ull + m > r.Size())
        return false;
    rollTime = r.U32(20);
    fontColor = r.U32(24);
    text = TextOf(r.Bytes(32, count - 1));
    text.resize(std::min(text.size(), text.find('\0')));
    return true;
}
template struct BannerCommand<CMD_SET_BANNER>;
template struct BannerCommand<CMD_BANNER>;

std::vector<uint8_t> RelaySetBanner(std::span<const uint8_t> setBanner, uint32_t maxRecordLength)
{
    const ByteReader r(setBanner);
    ByteWriter w(setBanner.size());
    CommandHeader header;
    header.id = CMD_BANNER;
    header.Write(w);
    w.Bytes(CommandHeader::kSize, r.Bytes(CommandHeader::kSize, setBanner.size()));
    if (r.U32(16) > maxRecordLength)
        w.U32(16, maxRecordLength);
    return w.Take();
}

void UserAvInfo::Write(ByteWriter& w) const
{
    w.U8(16, hasAudio);
    w.U8(17, hasVideo);
    w.U8(18, videoDeviceCount);
    w.U8(19, curVideoDevIndex);
}

bool UserAvInfo::Read(const ByteReader& r)
{
    hasAudio = r.U8(16);
    hasVideo = r.U8(17);
    videoDeviceCount = r.U8(18);
    curVideoDevIndex = r.U8(19);
    return true;
}

void KickUser::Write(ByteWriter& w) const
{
    w.U32(16, targetUserID);
    w.U16(20, banMinutes);
}

bool KickUser::Read(const ByteReader& r)
{
    targetUserID = r.U32(16);
    banMinutes = r.U16(20);
    return true;
}

void SetUserSpeak::Write(ByteWriter& w) const
{
    w.U32(16, targetUserID);
    w.U8(20, give);
}

bool SetUserSpeak::Read(const ByteReader& r)
{
    targetUserID = r.U32(16);
    give = r.U8(20);
    return true;
}

void RequestVideo::Write(ByteWriter& w) const
{
    w.U32(16, sourceUserID);
}

bool RequestVideo::Read(const ByteReader& r)
{
    sourceUserID = r.U32(16);
    return true;
}

void StopVideo::Write(ByteWriter& w) const
{
    w.U32(16, sourceUserID);
}

bool StopVideo::Read(const ByteReader& r)
{
    sourceUserID = r.U32(16);
    return true;
}

size_t Chat::WireSize() const
{
    return 32 + ChatTextBytes(text);
}

void Chat::Write(ByteWriter& w) const
{
    const size_t n = ChatTextBytes(text);
    w.U32(16, addresseeUserID);
    w.U32(24, textColor);
    w.U32(28, (lengthWord & 0xFFFF0000u) | static_cast<uint32_t>(n));
    w.Bytes(32, AsBytes(std::string_view(text).substr(0, n)));
}

bool Chat::Read(const ByteReader& r)
{
    addresseeUserID = r.U32(16);
    textColor = r.U32(24);
    lengthWord = r.U32(28);
    text = TextOf(r.Bytes(32, lengthWord & 0xFFFF));
    return true;
}

size_t CameraControl::WireSize() const
{
    return 24 + std::min(data.size(), kMaxCameraData);
}

void CameraControl::Write(ByteWriter& w) const
{
    const size_t n = std::min(data.size(), kMaxCameraData);
    w.U32(16, targetUserID);
    w.U32(20, static_cast<uint32_t>(n));
    w.Bytes(24, std::span(data).first(n));
}

bool CameraControl::Read(const ByteReader& r)
{
    targetUserID = r.U32(16);
    data = VectorOf(r.Bytes(24, r.U8(20)));
    return true;
}

void SelectVideoDevice::Write(ByteWriter& w) const
{
    w.U32(16, targetUserID);
    w.U8(20, deviceIndex);
}

bool SelectVideoDevice::Read(const ByteReader& r)
{
    targetUserID = r.U32(16);
    deviceIndex = r.U8(20);
    return true;
}

size_t SendBroadcastData::WireSize() const
{
    return 20 + 4 * std::min<size_t>(addressees.size(), 0xFFFF) + std::min(data.size(), kMaxBroadcastData);
}

void SendBroadcastData::Write(ByteWriter& w) const
{
    const size_t k = std::min<size_t>(addressees.size(), 0xFFFF);
    const size_t n = std::min(data.size(), kMaxBroadcastData);
    w.U16(16, static_cast<uint16_t>(k));
    w.U16(18, static_cast<uint16_t>(n));
    for (size_t i = 0; i < k; ++i)
        w.U32(20 + 4 * i, addressees[i]);
    w.Bytes(20 + 4 * k, std::span(data).first(n));
}

bool SendBroadcastData::Read(const ByteReader& r)
{
    const size_t k = r.U16(16);
    addressees.resize(k);
    for (size_t i = 0; i < k; ++i)
        addressees[i] = r.U32(20 + 4 * i);
    data = VectorOf(r.Bytes(20 + 4 * k, r.U16(18)));
    return true;
}

void UserLogout::Write(ByteWriter& w) const
{
    w.U32(16, userID);
}

bool UserLogout::Read(const ByteReader& r)
{
    userID = r.U32(16);
    return true;
}

void GetMcuInfo::Write(ByteWriter& w) const
{
    w.U32(16, value);
}

bool GetMcuInfo::Read(const ByteReader& r)
{
    value = r.U32(16);
    return true;
}

void SetVideoWidth::Write(ByteWriter& w) const
{
    w.U32(16, targetUserID);
    w.U16(20, oldWidth);
    w.U16(22, newWidth);
}

bool SetVideoWidth::Read(const ByteReader& r)
{
    targetUserID = r.U32(16);
    oldWidth = r.U16(20);
    newWidth = r.U16(22);
    return true;
}

void UserLoginInfo::Write(ByteWriter& w) const
{
    static_assert(88 + 4 == kSize);
    w.U32(16, userID);
    w.Text(20, 65, userName);
    w.U8(85, userType);
    w.U32(88, mcuNo);
}

bool UserLoginInfo::Read(const ByteReader& r)
{
    userID = r.U32(16);
    userName = r.Text(20, 65);
    userType = r.U8(85);
    mcuNo = r.U32(88);
    return true;
}

void UserDeviceInfo::Write(ByteWriter& w) const
{
    w.U32(16, userID);
    w.U8(20, hasAudio);
    w.U8(21, hasVideo);
    w.U8(22, videoDeviceCount);
    w.U8(23, curVideoDevIndex);
}

bool UserDeviceInfo::Read(const ByteReader& r)
{
    userID = r.U32(16);
    hasAudio = r.U8(20);
    hasVideo = r.U8(21);
    videoDeviceCount = r.U8(22);
    curVideoDevIndex = r.U8(23);
    return true;
}

void UserQuitInfo::Write(ByteWriter& w) const
{
    w.U32(16, userID);
    w.U32(20, mcuNo);
}

bool UserQuitInfo::Read(const ByteReader& r)
{
    userID = r.U32(16);
    mcuNo = r.U32(20);
    return true;
}

void UserSpeakStatus::Write(ByteWriter& w) const
{
    w.U32(16, userID);
    w.U32(20, speakStatus);
}

bool UserSpeakStatus::Read(const ByteReader& r)
{
    userID = r.U32(16);
    speakStatus = r.U32(20);
    return true;
}

void StartRecvVideo::Write(ByteWriter& w) const
{
    static_assert(27 + 1 == kSize);
    w.U8(16, result);
    w.U32(20, sourceUserID);
    w.U16(24, sendPort);
    w.U8(26, broadcast);
}

bool StartRecvVideo::Read(const ByteReader& r)
{
    result = r.U8(16);
    sourceUserID = r.U32(20);
    sendPort = r.U16(24);
    broadcast = r.U8(26);
    return true;
}

void StartSendVideo::Write(ByteWriter& w) const
{
    w.U16(16, recvPort);
}

bool StartSendVideo::Read(const ByteReader& r)
{
    recvPort = r.U16(16);
    return true;
}

size_t RemoteControlCamera::WireSize() const
{
    return 20 + std::min(data.size(), kMaxCameraData);
}

void RemoteControlCamera::Write(ByteWriter& w) const
{
    const size_t n = std::min(data.size(), kMaxCameraData);
    w.U8(16, static_cast<uint8_t>(n));
    w.Bytes(20, std::span(data).first(n));
}

bool RemoteControlCamera::LengthOk(std::span<const uint8_t> packet)
{
    const ByteReader r(packet);
    return r.Size() >= 20 && r.Size() >= 20u + r.U8(16);
}

bool RemoteControlCamera::Read(const ByteReader& r)
{
    if (!LengthOk(std::span(r.Bytes(0, r.Size()))))
        return false;
    data = VectorOf(r.Bytes(20, r.U8(16)));
    return true;
}

void SelectVideoDeviceNotify::Write(ByteWriter& w) const
{
    w.U8(16, deviceIndex);
}

bool SelectVideoDeviceNotify::Read(const ByteReader& r)
{
    deviceIndex = r.U8(16);
    return true;
}

void ConfEnd::Write(ByteWriter& w) const
{
    w.U32(16, confID);
    w.U16(20, reason);
}

bool ConfEnd::Read(const ByteReader& r)
{
    confID = r.U32(16);
    reason = r.U16(20);
    return true;
}

uint16_t BroadcastData::Kind() const
{
    return data.size() >= 2 ? ByteReader(data).U16(0) : 0;
}

size_t BroadcastData::WireSize() const
{
    return 24 + std::min(data.size(), kMaxBroadcastData);
}

void BroadcastData::Write(ByteWriter& w) const
{
    const size_t n = std::min(data.size(), kMaxBroadcastData);
    w.U32(16, senderUserID);
    w.U16(20, static_cast<uint16_t>(n));
    w.Bytes(24, std::span(data).first(n));
}

bool BroadcastData::Read(const ByteReader& r)
{
    senderUserID = r.U32(16);
    data = VectorOf(r.Bytes(24, r.U16(20)));
    return true;
}

void McuInfo::Write(ByteWriter& w) const
{
    w.U32(16, value);
    w.U32(20, otherServers);
}

bool McuInfo::Read(const ByteReader& r)
{
    value = r.U32(16);
    otherServers = r.U32(20);
    return true;
}

void VideoWidthChange::Write(ByteWriter& w) const
{
    w.U16(16, oldWidth);
    w.U16(18, newWidth);
}

bool VideoWidthChange::Read(const ByteReader& r)
{
    oldWidth = r.U16(16);
    newWidth = r.U16(18);
    return true;
}

void UserKicked::Write(ByteWriter& w) const
{
    w.U32(16, userID);
    w.U16(20, banMinutes);
}

bool UserKicked::Read(const ByteReader& r)
{
    userID = r.U32(16);
    banMinutes = r.U16(20);
    return true;
}

size_t ChatMsg::WireSize() const
{
    return 32 + ChatTextBytes(text);
}

void ChatMsg::Write(ByteWriter& w) const
{
    const size_t n = ChatTextBytes(text);
    w.U32(16, senderUserID);
    w.U32(24, textColor);
    w.U32(28, (lengthWord & 0xFFFF0000u) | static_cast<uint32_t>(n));
    w.Bytes(32, AsBytes(std::string_view(text).substr(0, n)));
}

bool ChatMsg::Read(const ByteReader& r)
{
    senderUserID = r.U32(16);
    textColor = r.U32(24);
    lengthWord = r.U32(28);
    text = TextOf(r.Bytes(32, lengthWord & 0xFFFF));
    return true;
}

void StopVideoInfo::Write(ByteWriter& w) const
{
    w.U32(16, userID);
    w.U8(20, broadcast);
}

bool StopVideoInfo::Read(const ByteReader& r)
{
    userID = r.U32(16);
    broadcast = r.U8(20);
    return true;
}

void RecvFileInfo::Write(ByteWriter& w) const
{
    w.U32(16, userID);
    w.U32(20, fileSize);
    w.U32(28, static_cast<uint32_t>(fileName.size()));
    w.Bytes(32, AsBytes(fileName));
}

bool RecvFileInfo::Read(const ByteReader& r)
{
    userID = r.U32(16);
    fileSize = r.U32(20);
    fileName = TextOf(r.Bytes(32, r.U32(28)));
    return true;
}

void BroadcastScreenInfo::Write(ByteWriter& w) const
{
    w.U32(16, userID);
    w.U8(20, broadcast);
}

bool BroadcastScreenInfo::Read(const ByteReader& r)
{
    userID = r.U32(16);
    broadcast = r.U8(20);
    return true;
}

void ChairRemoteControl::Write(ByteWriter& w) const
{
    w.U32(16, chairID);
    w.U8(20, control);
}

bool ChairRemoteControl::Read(const ByteReader& r)
{
    chairID = r.U32(16);
    control = r.U8(20);
    return true;
}

void LockMeetingInfo::Write(ByteWriter& w) const
{
    w.U8(16, locked);
}

bool LockMeetingInfo::Read(const ByteReader& r)
{
    locked = r.U8(16);
    return true;
}

void AllowSendFile::Write(ByteWriter& w) const
{
    w.U8(16, allow);
}

bool AllowSendFile::Read(const ByteReader& r)
{
    allow = r.U8(16);
    return true;
}

void DataControlStatus::Write(ByteWriter& w) const
{
    w.U32(16, userID);
    w.U8(20, status);
}

bool DataControlStatus::Read(const ByteReader& r)
{
    userID = r.U32(16);
    status = r.U8(20);
    return true;
}

size_t ServerMessage::WireSize() const
{
    return 44 + CutUtf8(text, 0xFF).size() + CutUtf8(secondText, 0xFF).size() +
           CutUtf8(thirdText, 0xFFFF).size();
}

void ServerMessage::Write(ByteWriter& w) const
{
    const std::string_view a = CutUtf8(text, 0xFF), b = CutUtf8(secondText, 0xFF),
                           c = CutUtf8(thirdText, 0xFFFF);
    w.U16(16, flag);
    w.U8(40, static_cast<uint8_t>(a.size()));
    w.U8(41, static_cast<uint8_t>(b.size()));
    w.U16(42, static_cast<uint16_t>(c.size()));
    w.Bytes(44, AsBytes(a));
    w.Bytes(44 + a.size(), AsBytes(b));
    w.Bytes(44 + a.size() + b.size(), AsBytes(c));
}

bool ServerMessage::Read(const ByteReader& r)
{
    const size_t a = r.U8(40), b = r.U8(41), c = r.U16(42);
    flag = r.U16(16);
    text = r.Text(44, a);
    secondText = r.Text(44 + a, b);
    thirdText = r.Text(44 + a + b, c);
    return true;
}

size_t ServerNote::WireSize() const
{
    return 28 + CutUtf8(text, 0xFF).size();
}

void ServerNote::Write(ByteWriter& w) const
{
    const std::string_view n = CutUtf8(text, 0xFF);
    w.U8(25, static_cast<uint8_t>(n.size()));
    w.Bytes(28, AsBytes(n));
}

bool ServerNote::Read(const ByteReader& r)
{
    text = r.Text(28, r.U8(25));
    return true;
}

void ServerRefusal::Write(ByteWriter& w) const
{
    w.U16(16, flag);
    w.Bytes(18, extra);
}

bool ServerRefusal::Read(const ByteReader& r)
{
    flag = r.U16(16);
    extra = VectorOf(r.Bytes(18, r.Size()));
    return true;
}
