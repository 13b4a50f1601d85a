#include "VcrFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "ByteOrder.h"

using byteorder::Le32;
using byteorder::PutLe32;

void VCRSTREAMINFO::Write(std::span<uint8_t> out) const
{
    if (out.size() < kSize)
        return;
    PutLe32(out, 0, streamType);
    PutLe32(out, 4, bufferSize);
    PutLe32(out, 8, reserved);
}

VCRSTREAMINFO VCRSTREAMINFO::Read(std::span<const uint8_t> in)
{
    return {Le32(in, 0), Le32(in, 4), Le32(in, 8)};
}

VCRHEADER VCRHEADER::ForNewRecording(const std::string& meetingName, uint32_t startTime)
{
    VCRHEADER h;
    h.meetingName = FitMeetingName(meetingName);
    h.startTime = startTime;
    for (uint32_t i = 0; i < kVcrStreamCount; ++i)
        h.streams[i] = {kVcrStreams[i].type, kVcrStreams[i].bufferSize, 0};
    return h;
}

void VCRHEADER::Write(std::span<uint8_t> out) const
{
    if (out.size() < kSize)
        return;
    std::fill_n(out.begin(), kSize, uint8_t{0});
    std::copy(std::begin(kVcrMagic), std::end(kVcrMagic), out.begin());
    PutLe32(out, 4, version);
    const std::string name = FitMeetingName(meetingName);
    std::copy(name.begin(), name.end(), out.begin() + 8);
    PutLe32(out, 72, startTime);
    PutLe32(out, kDurationOffset, duration);
    PutLe32(out, kBlockIndexOffset, blockIndex);
    PutLe32(out, kFileIndexOffset, fileIndex);
    PutLe32(out, 88, reserved);
    PutLe32(out, 92, streamCount);
    for (uint32_t i = 0; i < kVcrStreamCount; ++i)
        streams[i].Write(out.subspan(kStreamTableOffset + i * VCRSTREAMINFO::kSize, VCRSTREAMINFO::kSize));
}

bool VCRHEADER::Read(std::span<const uint8_t> in, VCRHEADER& h, std::string& why)
{
    if (in.size() < kSize) {
        why = "file is too short for a recording header";
        return false;
    }
    if (!std::equal(std::begin(kVcrMagic), std::end(kVcrMagic), in.begin())) {
        why = "not a recording file (no \"OBMR\" mark)";
        return false;
    }
    h.version = Le32(in, 4);
    if (h.version > kVcrVersion) {
        char text[96];
        std::snprintf(text, sizeof text, "recording version %08X is newer than this reader reads",
                      static_cast<unsigned>(h.version));
        why = text;
        return false;
    }
    const std::span<const uint8_t> name = in.subspan(8, kNameField);
    h.meetingName.assign(name.begin(), std::find(name.begin(), name.end(), uint8_t{0}));
    h.startTime = Le32(in, 72);
    h.duration = Le32(in, kDurationOffset);
    h.blockIndex = Le32(in, kBlockIndexOffset);
    h.fileIndex = Le32(in, kFileIndexOffset);
    h.reserved = Le32(in, 88);
    h.streamCount = Le32(in, 92);
    for (uint32_t i = 0; i < kVcrStreamCount; ++i)
        h.streams[i] = VCRSTREAMINFO::Read(
            in.subspan(kStreamTableOffset + i * VCRSTREAMINFO::kSize, VCRSTREAMINFO::kSize));
    return true;
}

void VCRINDEXPAGE::Write(std::span<uint8_t> out) const
{
    if (out.size() < kHeadSize)
        return;
    PutLe32(out, 0, next);
    PutLe32(out, 4, reserved);
    PutLe32(out, kCountOffset, count);
}

VCRINDEXPAGE VCRINDEXPAGE::Read(std::span<const uint8_t> in)
{
    return {Le32(in, 0), Le32(in, 4), Le32(in, kCountOffset)};
}

void VCRBLOCKENTRY::Write(std::span<uint8_t> out) const
{
    if (out.size() < kSize)
        return;
    PutLe32(out, 0, streamType);
    PutLe32(out, 4, blockTime);
    PutLe32(out, 8, offset);
    PutLe32(out, 12, length);
    PutLe32(out, 16, reserved);
}

VCRBLOCKENTRY VCRBLOCKENTRY::Read(std::span<const uint8_t> in)
{
    return {Le32(in, 0), Le32(in, 4), Le32(in, 8), Le32(in, 12), Le32(in, 16)};
}

void VCRFILEENTRY::Write(std::span<uint8_t> out) const
{
    if (out.size() < kSize)
        return;
    PutLe32(out, 0, id1);
    PutLe32(out, 4, id2);
    PutLe32(out, 8, offset);
    PutLe32(out, 12, length);
    PutLe32(out, 16, reserved);
}

VCRFILEENTRY VCRFILEENTRY::Read(std::span<const uint8_t> in)
{
    return {Le32(in, 0), Le32(in, 4), Le32(in, 8), Le32(in, 12), Le32(in, 16)};
}

std::string FitMeetingName(const std::string& name)
{
    // The field ends in a NUL, and readers stop at the first one anyway.
    size_t cut = std::min(strnlen(name.c_str(), name.size()), VCRHEADER::kNameField - 1);
    if (cut < name.size()) {
        // Step back over continuation bytes so that no character is split.
        while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80)
            --cut;
    }
    return name.substr(0, cut);
}

std::string FormatMeetingDate(uint32_t startTime)
{
    const time_t t = static_cast<time_t>(startTime);
    struct tm local;
    if (!localtime_r(&t, &local))
        return {};
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, n);
}
