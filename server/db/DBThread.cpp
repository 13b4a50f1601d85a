#include "DBThread.h"

#include <exception>

#include "ByteIo.h"
#include "ServerLogger.h"

namespace {
std::string Cut(const std::string& text)
{
    return std::string(CutUtf8(text, CDBThread::kLoggedSqlBytes));
}
} // namespace

CDBThread::CDBThread() : ThreadBase("CDBThread")
{}

CDBThread::~CDBThread()
{
    // A thread must not outlive its object; what is still queued stays for Stop.
    m_stop.Set();
    Wait();
}

bool CDBThread::Start(SqlQueue* queue, const char* connectionText, uint32_t intervalMs)
{
    m_queue = queue;
    m_intervalMs = intervalMs;
    m_stop.Reset();
    SetConnectionString(connectionText);
    return ThreadBase::Start() == 1;
}

uint32_t CDBThread::ThreadProcEx()
{
    while (!m_stop.Wait(m_intervalMs)) {
        if (!m_queue || m_queue->Empty())
            continue;
        const std::vector<SqlStatement> batch = m_queue->TakeAll();
        if (!batch.empty())
            RunBatch(batch, "ThreadProcEx");
    }
    return 0;
}

void CDBThread::Stop()
{
    m_stop.Set();
    Wait();
    if (!m_queue || m_queue->Empty())
        return;
    const std::vector<SqlStatement> batch = m_queue->TakeAll();
    SERVER_LOG(ServerLogger::kInfo, " CDBThread::Stop,sql:%s", SqlQueue::BatchText(batch).c_str());
    RunBatch(batch, "Stop");
}

void CDBThread::RunBatch(const std::vector<SqlStatement>& batch, const char* step)
{
    try {
        std::vector<size_t> failed;
        if (!ExecuteBatch(batch, failed)) {
            SERVER_LOG(ServerLogger::kError, " CDBThread::%s:sql error:%s", step,
                       Cut(SqlQueue::BatchText(batch)).c_str());
            return;
        }
        // The batch committed without these: each is logged and dropped.
        for (size_t index : failed)
            SERVER_LOG(ServerLogger::kError, " CDBThread::%s:sql error:%s", step,
                       Cut(SqlQueue::BatchText({batch[index]})).c_str());
    } catch (const std::exception&) {
        SERVER_LOG(ServerLogger::kError, " CDBThread::%s:sql try catch error:%s", step,
                   Cut(SqlQueue::BatchText(batch)).c_str());
    }
}
