#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

class CRecordFileWriter;

// The records of one stream waiting to become a block. Full, it is queued to
// the writer as one block; the flusher also queues a buffer whose oldest
// record has waited long enough, so that a crash cannot take them all.
class CRecordStream
{
public:
    enum class Result
    {
        Done,
        Refused,   // the writer takes nothing more and names no file error
        FileError, // the writer's pending error (PendingError) is why
    };

    CRecordStream(uint32_t streamType, uint32_t capacity);
    CRecordStream(const CRecordStream&) = delete;
    CRecordStream& operator=(const CRecordStream&) = delete;

    uint32_t Type() const { return m_type; }
    uint32_t Capacity() const { return m_capacity; }
    // The largest prefix and data a record may have: the capacity less its head.
    uint32_t MaxRecord() const { return m_capacity - 8; }

    // Appends {time, length, prefix, data}, flushing first when it would not
    // fit. The caller has checked that prefix and data fit an empty buffer.
    Result Append(const uint8_t* data, uint32_t length, CRecordFileWriter& writer, const uint8_t* prefix,
                  uint32_t prefixLength, uint32_t time);
    Result Flush(CRecordFileWriter& writer);
    // Flushes when the oldest record is at least ageMs old at `now`.
    Result FlushIfOlder(CRecordFileWriter& writer, uint32_t now, uint32_t ageMs);

private:
    Result FlushLocked(CRecordFileWriter& writer);

    const uint32_t m_type;
    const uint32_t m_capacity;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_used = 0;
    uint32_t m_blockTime = 0;
    std::mutex m_lock;
};
