#include "VideoFrameHead.h"

#include "ByteOrder.h"

bool VIDEO_FRAME_HEAD::Read(std::span<const uint8_t> bytes, VIDEO_FRAME_HEAD& head)
{
    if (bytes.size() < kSize)
        return false;
    head.KeyFSeq = byteorder::U8(bytes, 0);
    head.FSeq = byteorder::U8(bytes, 1);
    head.Flags = byteorder::U8(bytes, 2);
    head.Width = byteorder::Le16(bytes, 3);
    head.Height = byteorder::Le16(bytes, 5);
    return true;
}

bool VIDEO_FRAME_HEAD::Write(std::span<uint8_t> bytes) const
{
    if (bytes.size() < kSize)
        return false;
    byteorder::PutU8(bytes, 0, KeyFSeq);
    byteorder::PutU8(bytes, 1, FSeq);
    byteorder::PutU8(bytes, 2, Flags);
    byteorder::PutLe16(bytes, 3, Width);
    byteorder::PutLe16(bytes, 5, Height);
    return true;
}

void VideoFrameHeadWriter::StartEncoder(int codecId, uint32_t width, uint32_t height)
{
    m_head.Width = static_cast<uint16_t>(width);
    m_head.Height = static_cast<uint16_t>(height);
    m_head.Flags = static_cast<uint8_t>(VIDEO_FRAME_HEAD::kValid | ((codecId & 0x7) << 3));
}

VIDEO_FRAME_HEAD VideoFrameHeadWriter::Next(bool key)
{
    m_head.Flags = static_cast<uint8_t>(key ? m_head.Flags | VIDEO_FRAME_HEAD::kKey
                                            : m_head.Flags & ~VIDEO_FRAME_HEAD::kKey);
    if (key) {
        // 0 is kept for frames before the first key frame.
        m_keyCounter = m_keyCounter == 255 ? 1 : static_cast<uint8_t>(m_keyCounter + 1);
        m_frameCounter = 0;
    }
    m_head.KeyFSeq = m_keyCounter;
    m_head.FSeq = m_frameCounter++;
    return m_head;
}
