#include "WorkPool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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

bool WorkItem::Cancel()
{
    return WorkPool::Process().Cancel(this);
}

WorkShare::WorkShare(WorkPool& pool, size_t count, std::function<void(size_t)> job)
    : m_pool(pool), m_count(count), m_job(std::move(job))
{}

void WorkShare::RunAll(size_t helpers)
{
    size_t queued = 0;
    for (size_t i = 0; i + 1 < m_count && i < helpers; ++i)
        queued += m_pool.Queue(this) ? 1 : 0;
    TakeJobs();
    while (queued > 0 && m_pool.Cancel(this))
        --queued;
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [&] { return m_helpersDone == queued; });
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
    for (size_t job = m_next++; job < m_count; job = m_next++)
        m_job(job);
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
    if (!item)
        return 0;
    // The queue grows a block at a time; one that finds no memory is tried
    // again a few times, as memory comes back once other work is done.
    for (int tries = 0;; ++tries) {
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running)
                return 0;
            m_items.push_back(item);
            break;
        } catch (const std::bad_alloc&) {
            if (tries == kQueueTries)
                return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_work.notify_one();
    return 1;
}

bool WorkPool::Cancel(WorkItem* item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end())
        return false;
    m_items.erase(it);
    return true;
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
        m_work.wait(lock, [&] { return !m_items.empty() || !m_running; });
        if (m_items.empty())
            return; // stopping and nothing left to run
        WorkItem* item = m_items.front();
        m_items.pop_front();
        lock.unlock();
        // Items give up their own work when something runs short; one that
        // lets a shortage out has left its work where it was, and the worker
        // goes on with the next rather than ending the process. Any other
        // exception is a broken invariant: left uncaught, the crash report
        // shows where it was thrown.
        ThreadShortage::Survive([item] { item->Run(item, 0); },
                                [](const std::exception& failure) {
                                    SERVER_LOG(ServerLogger::kError, "WorkPool: a work item failed: %s",
                                               failure.what());
                                });
        lock.lock();
    }
}
