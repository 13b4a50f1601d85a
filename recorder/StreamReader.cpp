#include "StreamReader.h"

CStreamReader::CStreamReader(uint32_t streamType, std::vector<VCRBLOCKENTRY> blocks, uint32_t lastTime)
    : m_streamType(streamType), m_blocks(std::move(blocks)), m_lastTime(lastTime)
{
    for (auto& buffer : m_buffers)
        buffer = std::make_unique<BlockBuffer>(kBufferSize);
}

void CStreamReader::Seek(CFileReadThread& reader, uint32_t time)
{
    m_reader = &reader;
    m_current = nullptr;
    m_lastBlock = false;
    m_walker.reset();
    m_haveNext = false;
    m_endRequested = false;
    m_outstanding = 0;
    m_atEnd = false;
    m_failed = false;
    {
        std::lock_guard lock(m_doneLock);
        m_done.clear();
    }
    if (m_blocks.empty()) {
        m_atEnd = true;
        return;
    }
    // From the last block that begins before the time (or the first block) on.
    m_pending.clear();
    for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) {
        m_pending.push_front(*it);
        if (it->blockTime < time)
            break;
    }
    for (auto& buffer : m_buffers) {
        if (m_endRequested)
            break;
        Recycle(buffer.get());
    }
    if (m_outstanding == 0) {
        End(true);
        return;
    }
    if (!UseBlock(TakeCompletion()))
        return;
    while (m_walker->Next(m_next)) {
        if (m_next.time >= time) {
            m_haveNext = true;
            return;
        }
    }
}

void CStreamReader::Recycle(BlockBuffer* buffer)
{
    bool asked = true;
    if (!m_pending.empty()) {
        const VCRBLOCKENTRY entry = m_pending.front();
        m_pending.pop_front();
        buffer->asked = entry.length;
        asked = m_reader->Request(buffer, entry.offset, entry.length, this);
        m_outstanding += asked ? 1 : 0;
    }
    if (asked && m_pending.empty() && !m_endRequested) {
        asked = m_endRequested = m_reader->EndRequest(this);
        m_outstanding += asked ? 1 : 0;
    }
    if (!asked) {
        // The file-read thread takes no more requests: what is already read or
        // in flight still plays, then the stream ends as failed.
        m_failed = true;
        m_pending.clear();
        m_endRequested = true;
    }
}

CStreamReader::Completion CStreamReader::TakeCompletion()
{
    std::unique_lock lock(m_doneLock);
    m_doneReady.wait(lock, [this] { return !m_done.empty(); });
    const Completion done = m_done.front();
    m_done.pop_front();
    --m_outstanding;
    return done;
}

bool CStreamReader::UseBlock(const Completion& done)
{
    if (done.status != kReadDone) {
        End(done.status != kReadEnd);
        return false;
    }
    m_current = static_cast<BlockBuffer*>(done.buffer);
    // The file ends inside the block: not an error, but the stream ends at the
    // last whole record the block holds.
    m_lastBlock = m_current->GetLength() < m_current->asked;
    m_walker.emplace(m_current->GetData(), m_current->GetLength(), m_lastTime);
    return true;
}

bool CStreamReader::Fill()
{
    if (m_atEnd)
        return false;
    while (!m_haveNext) {
        if (m_walker && m_walker->Next(m_next)) {
            m_haveNext = true;
            break;
        }
        // A damaged record costs the rest of its block only: the stream goes
        // on with its next block, and its end is reported as damaged.
        if (m_walker && m_walker->Broken())
            m_failed = true;
        // The current block is used up: take the next one and send its buffer
        // out for the next pending block.
        BlockBuffer* usedUp = m_current;
        m_walker.reset();
        m_current = nullptr;
        if (m_lastBlock) {
            End(true);
            return false;
        }
        if (m_outstanding == 0) {
            End(m_failed);
            return false;
        }
        if (!UseBlock(TakeCompletion()))
            return false;
        if (usedUp)
            Recycle(usedUp);
    }
    return true;
}

bool CStreamReader::PeekTime(uint32_t& time)
{
    if (!Fill())
        return false;
    time = m_next.time;
    return true;
}

bool CStreamReader::NextRecord(VcrRecordView& record)
{
    if (!Fill())
        return false;
    record = m_next;
    m_haveNext = false;
    return true;
}

void CStreamReader::End(bool failed)
{
    m_atEnd = true;
    m_haveNext = false;
    m_walker.reset();
    m_current = nullptr;
    if (failed)
        m_failed = true;
}

void CStreamReader::OnReadDone(int status, DataBuffer* buffer)
{
    {
        std::lock_guard lock(m_doneLock);
        m_done.push_back({status, buffer});
    }
    m_doneReady.notify_one();
}
