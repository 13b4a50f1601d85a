#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "DbConnection.h"
#include "Event.h"
#include "SqlQueue.h"
#include "ThreadBase.h"

// A worker that sends what its queue collected to the database, everything
// queued since its last pass in one transaction, on its own connection.
class CDBThread : public ThreadBase, public DbConnection
{
public:
    // A failed statement is logged with its text cut to this many bytes.
    static constexpr size_t kLoggedSqlBytes = 511;

    CDBThread();
    ~CDBThread() override;

    // The queue it drains (not owned), known from construction on so that a
    // worker never started still sends what was queued when it is stopped.
    void SetQueue(SqlQueue* queue) { m_queue = queue; }
    // Keeps the queue and the interval, takes the connection text and starts the thread.
    bool Start(SqlQueue* queue, const char* connectionText, uint32_t intervalMs);
    uint32_t ThreadProcEx() override;
    // Ends the thread (none may have been started) and sends what is still queued.
    void Stop();

private:
    // Runs one batch; the log lines name the calling step ("ThreadProcEx" or "Stop").
    void RunBatch(const std::vector<SqlStatement>& batch, const char* step);

    SqlQueue* m_queue = nullptr;
    Event m_stop{true};
    uint32_t m_intervalMs = 0;
};
