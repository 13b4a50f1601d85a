#include "WmvPacket.h"

#include <span>

#include "ByteOrder.h"

bool ParseWmvPacket(const uint8_t* data, int32_t length, WmvPacketView* view)
{
    if (!data || !view || length < 1)
        return false;
    const uint64_t size = static_cast<uint64_t>(length);
    const std::span<const uint8_t> bytes(data, static_cast<size_t>(length));
    WmvPacketView parsed;
    parsed.type = byteorder::U8(bytes, 0);
    if (parsed.type == kWmvKeyFrameType) {
        if (size < kWmvKeyHeadSize)
            return false;
        parsed.privateLength = byteorder::Le32(bytes, 1);
        // 64-bit sum: a length near 4 GiB must not wrap round into "fits".
        const uint64_t head = kWmvKeyHeadSize + static_cast<uint64_t>(parsed.privateLength);
        if (size <= head)
            return false;
        parsed.privateData = data + kWmvKeyHeadSize;
        parsed.frame = data + head;
        parsed.frameLength = static_cast<uint32_t>(size - head);
    } else if (parsed.type == kWmvDeltaFrameType) {
        if (size <= kWmvDeltaHeadSize)
            return false;
        parsed.frame = data + kWmvDeltaHeadSize;
        parsed.frameLength = static_cast<uint32_t>(size - kWmvDeltaHeadSize);
    } else {
        return false;
    }
    *view = parsed;
    return true;
}
