#include "RecordStream.h"

#include <cstring>

#include "Clock.h"
#include "RecordFileWriter.h"
#include "VcrRecord.h"

CRecordStream::CRecordStream(uint32_t streamType, uint32_t capacity)
    : m_type(streamType), m_capacity(capacity), m_buffer(new uint8_t[capacity])
{}

CRecordStream::Result CRecordStream::Append(const uint8_t* data, uint32_t length, CRecordFileWriter& writer,
                                            const uint8_t* prefix, uint32_t prefixLength, uint32_t time)
{
    std::lock_guard lock(m_lock);
    const uint32_t recordLength = prefixLength + length;
    if (recordLength > MaxRecord())
        return Result::Refused;
    if (m_used + VCRRECORD::kHeadSize + recordLength > m_capacity) {
        const Result flushed = FlushLocked(writer);
        if (flushed != Result::Done)
            return flushed;
    }
    if (m_used == 0)
        m_blockTime = time;
    uint8_t* at = m_buffer.get() + m_used;
    VCRRECORD{time, recordLength}.WriteHead(std::span<uint8_t>(at, VCRRECORD::kHeadSize));
    if (prefixLength > 0)
        std::memcpy(at + VCRRECORD::kHeadSize, prefix, prefixLength);
    if (length > 0)
        std::memcpy(at + VCRRECORD::kHeadSize + prefixLength, data, length);
    m_used += VCRRECORD::kHeadSize + recordLength;
    return Result::Done;
}

CRecordStream::Result CRecordStream::Flush(CRecordFileWriter& writer)
{
    std::lock_guard lock(m_lock);
    return FlushLocked(writer);
}

CRecordStream::Result CRecordStream::FlushIfOlder(CRecordFileWriter& writer, uint32_t now, uint32_t ageMs)
{
    std::lock_guard lock(m_lock);
    if (m_used == 0 || TickDiff(now, m_blockTime) < static_cast<int32_t>(ageMs))
        return Result::Done;
    return FlushLocked(writer);
}

CRecordStream::Result CRecordStream::FlushLocked(CRecordFileWriter& writer)
{
    if (m_used == 0)
        return Result::Done;
    if (writer.QueueBlock(m_buffer.get(), m_used, m_type, m_blockTime)) {
        m_used = 0;
        return Result::Done;
    }
    return writer.PendingError() ? Result::FileError : Result::Refused;
}
