#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "DataBuffer.h"
#include "FileReadThread.h"
#include "VcrFormat.h"
#include "VcrRecord.h"

// Gives the play thread one stream of a recording record by record: the time of
// the next record, then the record. Up to three of the stream's blocks are in
// flight or buffered at a time through the file-read thread, in buffers used
// round-robin; nothing is allocated per record.
class CStreamReader final : public IReadCompletion
{
public:
    static constexpr size_t kBufferCount = 3;
    static constexpr uint32_t kBufferSize = 131072;

    // blocks: the stream's blocks as the file reader selects them (each one no
    // longer than its stream's buffer); lastTime: the recording's duration, past
    // which no record can lie.
    CStreamReader(uint32_t streamType, std::vector<VCRBLOCKENTRY> blocks, uint32_t lastTime = 0xFFFFFFFF);
    ~CStreamReader() override = default;
    CStreamReader(const CStreamReader&) = delete;
    CStreamReader& operator=(const CStreamReader&) = delete;

    uint32_t StreamType() const { return m_streamType; }

    // Positions the reader at the first record at or after `time` (the file-read
    // thread must run). The reader is at its end when the stream has nothing there.
    void Seek(CFileReadThread& reader, uint32_t time);
    // False at the end of the stream.
    bool PeekTime(uint32_t& time);
    // The next record, moving past it; its bytes stay valid until the next call.
    bool NextRecord(VcrRecordView& record);

    bool AtEnd() const { return m_atEnd; }
    // The stream met damage on its way to its end: a block could not be read
    // (the stream ends there), the file ends inside a block (so does the
    // stream), or a block holds a record that runs past it or lies past the
    // duration (that block ends there, the stream goes on with the next).
    bool Failed() const { return m_atEnd && m_failed; }

    void OnReadDone(int status, DataBuffer* buffer) override;

private:
    struct Completion
    {
        int status;
        DataBuffer* buffer;
    };
    // Remembers how many bytes were asked for, so that a block the file ends
    // inside is known when it comes back.
    struct BlockBuffer final : DataBuffer
    {
        using DataBuffer::DataBuffer;
        uint32_t asked = 0;
    };

    // Makes sure a record is ready to peek; false (and at the end) when none is.
    bool Fill();
    Completion TakeCompletion();
    // Uses a completed block as the current one.
    bool UseBlock(const Completion& done);
    // Puts a buffer that is free again back into service: the next pending
    // block is read into it, and after the last one the end is asked for.
    void Recycle(BlockBuffer* buffer);
    void End(bool failed);

    const uint32_t m_streamType;
    std::vector<VCRBLOCKENTRY> m_blocks;
    const uint32_t m_lastTime;
    std::deque<VCRBLOCKENTRY> m_pending;
    std::array<std::unique_ptr<BlockBuffer>, kBufferCount> m_buffers;
    CFileReadThread* m_reader = nullptr;

    BlockBuffer* m_current = nullptr;
    bool m_lastBlock = false; // the current block came back short: the stream ends with it
    std::optional<CVcrRecordWalker> m_walker;
    VcrRecordView m_next;
    bool m_haveNext = false;
    bool m_endRequested = false;
    uint32_t m_outstanding = 0; // requests made and not yet answered
    bool m_atEnd = true;
    bool m_failed = false;

    std::mutex m_doneLock;
    std::condition_variable m_doneReady;
    std::deque<Completion> m_done;
};
