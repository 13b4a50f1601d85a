#include "VcrRecord.h"

#include "ByteOrder.h"

void VCRRECORD::WriteHead(std::span<uint8_t> out) const
{
    if (out.size() < kHeadSize)
        return;
    byteorder::PutLe32(out, 0, time);
    byteorder::PutLe32(out, 4, length);
}

VCRRECORD VCRRECORD::ReadHead(std::span<const uint8_t> in)
{
    return {byteorder::Le32(in, 0), byteorder::Le32(in, 4)};
}

bool CVcrRecordWalker::Next(VcrRecordView& record)
{
    if (m_broken || m_pos >= m_block.size())
        return false;
    const size_t left = m_block.size() - m_pos;
    if (left < VCRRECORD::kHeadSize) {
        m_broken = true;
        return false;
    }
    const VCRRECORD head = VCRRECORD::ReadHead(m_block.subspan(m_pos));
    if (head.length > left - VCRRECORD::kHeadSize || head.time > m_lastTime) {
        m_broken = true;
        return false;
    }
    record.time = head.time;
    record.data = m_block.data() + m_pos + VCRRECORD::kHeadSize;
    record.length = head.length;
    m_pos += VCRRECORD::kHeadSize + head.length;
    return true;
}
