#include "FileReadThread.h"

#include <cerrno>
#include <cstring>

#include "PlayLog.h"

CFileReadThread::CFileReadThread(Logger* log, ReadFunction readAt) : m_log(log), m_readAt(std::move(readAt))
{
    if (!m_readAt) {
        m_readAt = [](const CRawFile& file, uint64_t offset, void* data, size_t length) {
            return file.ReadAt(offset, data, length);
        };
    }
}

CFileReadThread::~CFileReadThread()
{
    Stop();
}

bool CFileReadThread::Open(const std::string& path)
{
    if (m_running)
        return false;
    if (!m_file.OpenRead(path)) {
        PlayLogAlways(m_log, "Cannot open %s for playback: %s\r\n", path.c_str(), std::strerror(errno));
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_stop = false;
        m_requests.clear();
        m_accepting = true;
    }
    if (!Start()) {
        std::lock_guard lock(m_lock);
        m_accepting = false;
        m_file.Close();
        return false;
    }
    m_running = true;
    PlayLogAlways(m_log, "StartThread\r\n");
    return true;
}

void CFileReadThread::Stop()
{
    if (!m_running)
        return;
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    Wait();
    m_running = false;
    PlayLogAlways(m_log, "StopThread\r\n");
}

bool CFileReadThread::Request(DataBuffer* buffer, uint32_t offset, uint32_t length, IReadCompletion* reader)
{
    if (!buffer || length == 0 || !reader)
        return false;
    return Append({buffer, offset, length, reader});
}

bool CFileReadThread::EndRequest(IReadCompletion* reader)
{
    if (!reader)
        return false;
    return Append({nullptr, 0, 0, reader});
}

bool CFileReadThread::Append(const ReadRequest& request)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_accepting)
            return false;
        m_requests.push_back(request);
    }
    m_wake.notify_one();
    return true;
}

bool CFileReadThread::ReadInto(const ReadRequest& request)
{
    uint8_t* data = request.buffer->GetBuffer(request.length);
    const int64_t got = data ? m_readAt(m_file, request.offset, data, request.length) : -1;
    if (got < 0) {
        request.buffer->SetLength(0);
        PlayLogAlways(m_log, "Cannot read %u bytes at %u of the recording: %s\r\n", request.length,
                      request.offset, data ? std::strerror(errno) : "out of memory");
        return false;
    }
    request.buffer->SetLength(static_cast<uint32_t>(got));
    return true;
}

uint32_t CFileReadThread::ThreadProcEx()
{
    for (;;) {
        ReadRequest request;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || !m_requests.empty(); });
            if (m_stop)
                break;
            request = m_requests.front();
            m_requests.pop_front();
        }
        if (!request.buffer) {
            request.reader->OnReadDone(kReadEnd, nullptr);
            continue;
        }
        request.reader->OnReadDone(ReadInto(request) ? kReadDone : kReadFailed, request.buffer);
    }
    std::deque<ReadRequest> left;
    {
        std::lock_guard lock(m_lock);
        m_accepting = false;
        left.swap(m_requests);
    }
    for (const ReadRequest& request : left)
        request.reader->OnReadDone(request.buffer ? kReadFailed : kReadEnd, request.buffer);
    m_file.Close();
    return 0;
}
