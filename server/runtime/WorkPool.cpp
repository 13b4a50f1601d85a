#include "WorkPool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <utility>

#include "CrashReport.h"
#include "ServerLogger.h"
#include "ThreadBase.h"
#include "ThreadShortage.h"

int WorkItem::Queue()
{
    return WorkPool::Process().Queue(this);
}

int WorkItem::QueueOrWaiting()
{
    return WorkPool::Process().QueueOrWaiting(this);
}

bool WorkItem::Cancel()
{
    return WorkPool::Process().Cancel(this);
}

WorkShare::WorkShare(WorkPool& pool, size_t count, std::function<void(size_t)> job)
    : m_pool(pool), m_count(count), m_job(std::move(job))
{}

size_t WorkShare::RunAll(size_t helpers)
{
    size_t queued = 0;
    for (size_t i = 0; i + 1 < m_count && i < helpers; ++i)
        queued += m_pool.Queue(this) ? 1 : 0;
    TakeJobs();
    while (queued > 0 && m_pool.Cancel(this))
        --queued;
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [&] { return m_helpersDone == queued; });
    return m_givenUp.load();
}

void WorkShare::Run(void*, uint32_t)
{
    TakeJobs();
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_helpersDone;
    m_finished.notify_all();
}

void WorkShare::TakeJobs()
{
    // A job given up leaves the others to do, and its helper still comes
    // back: the caller waits for every helper, and a stop's step for one
    // conference given up leaves the rest of the stop to run.
    for (size_t job = m_next++; job < m_count; job = m_next++)
        if (!ThreadShortage::Survive([&] { m_job(job); }, [](const std::exception&) {}))
            ++m_givenUp;
}

WorkPool& WorkPool::Process()
{
    static WorkPool pool;
    return pool;
}

WorkPool::~WorkPool()
{
    Stop();
}

int WorkPool::Start(uint32_t threadCount)
{
    std::vector<std::thread> made;
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running)
            return 1;
        if (m_stopping)
            return 0;
        try {
            for (uint32_t i = 0; i < std::max<uint32_t>(threadCount, 1); ++i)
                m_threads.emplace_back([this] {
                    CrashReport::PrepareThread();
                    Worker();
                });
            m_running = true;
            return 1;
        } catch (const std::system_error& refused) {
            error = refused.code().value();
            made.swap(m_threads);
        } catch (const std::bad_alloc&) {
            // A thread's state or the list's room: memory, not threads, ran short.
            error = ENOMEM;
            made.swap(m_threads);
        }
    }
    // A pool short of its workers is a shortage the caller is told of: those
    // made find the pool not running and end at once.
    m_work.notify_all();
    for (std::thread& t : made)
        t.join();
    errno = error;
    return 0;
}

int WorkPool::Stop()
{
    if (OnPoolThread())
        return 0;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return 1;
        m_running = false;
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_work.notify_all();
    for (std::thread& t : threads)
        t.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = false;
    return 1;
}

int WorkPool::Queue(WorkItem* item)
{
    return Queue(item, 0);
}

int WorkPool::QueueOrWaiting(WorkItem* item)
{
    return Queue(item, 1);
}

int WorkPool::Queue(WorkItem* item, int waitingCounts)
{
    if (!item)
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return 0;
        // The queue grows a block at a time. Without the memory for one the
        // item waits in the line threaded through the items, which takes
        // nothing: the caller (the timer's thread among them) goes on at
        // once, and the item runs after everything queued before it.
        bool queued = false;
        if (!m_waitingFirst) {
            try {
                m_items.push_back(item);
                queued = true;
            } catch (const std::bad_alloc&) {
            }
        }
        if (!queued) {
            if (item->m_waiting)
                return waitingCounts;
            item->m_waiting = true;
            item->m_nextWaiting = nullptr;
            (m_waitingLast ? m_waitingLast->m_nextWaiting : m_waitingFirst) = item;
            m_waitingLast = item;
        }
    }
    m_work.notify_one();
    return 1;
}

bool WorkPool::Cancel(WorkItem* item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it != m_items.end()) {
        m_items.erase(it);
        return true;
    }
    if (!item || !item->m_waiting)
        return false;
    WorkItem* before = nullptr;
    for (WorkItem* at = m_waitingFirst; at != item; at = at->m_nextWaiting)
        before = at;
    (before ? before->m_nextWaiting : m_waitingFirst) = item->m_nextWaiting;
    if (m_waitingLast == item)
        m_waitingLast = before;
    item->m_waiting = false;
    item->m_nextWaiting = nullptr;
    return true;
}

WorkItem* WorkPool::TakeNext()
{
    if (!m_items.empty()) {
        WorkItem* item = m_items.front();
        m_items.pop_front();
        return item;
    }
    WorkItem* item = m_waitingFirst;
    if (item) {
        m_waitingFirst = item->m_nextWaiting;
        if (!m_waitingFirst)
            m_waitingLast = nullptr;
        item->m_waiting = false;
        item->m_nextWaiting = nullptr;
    }
    return item;
}

bool WorkPool::OnPoolThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto self = std::this_thread::get_id();
    return std::any_of(m_threads.begin(), m_threads.end(),
                       [&](const std::thread& t) { return t.get_id() == self; });
}

void WorkPool::Worker()
{
    SetCurrentThreadName("WorkPool");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return !m_items.empty() || m_waitingFirst || !m_running; });
        WorkItem* item = TakeNext();
        if (!item)
            return; // stopping and nothing left to run
        lock.unlock();
        // Items give up their own work when something runs short; one that
        // lets a shortage out has left its work where it was, and the worker
        // goes on with the next rather than ending the process. Any other
        // exception is a broken invariant: left uncaught, the crash report
        // shows where it was thrown. The line is written once the exception
        // is gone, as a line allocates and memory may be what ran short.
        std::array<char, ThreadShortage::kReasonSize> why{};
        if (!ThreadShortage::Survive(
                [item] { item->Run(item, 0); },
                [&why](const std::exception& failure) { ThreadShortage::CopyReason(failure, why); }))
            SERVER_LOG(ServerLogger::kError, "WorkPool: a work item failed: %s", why.data());
        lock.lock();
    }
}
