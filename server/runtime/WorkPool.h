#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkPool;

// An object that runs on a pool thread (the manager's and the conferences'
// message processing). The caller keeps it alive until Run has returned.
class WorkItem
{
public:
    virtual ~WorkItem() = default;
    // context is the item itself; flags is 0.
    virtual void Run(void* context, uint32_t flags) {}
    // Queues the item on the process-wide pool; 0 when that pool is not running.
    int Queue();
    // Takes the item back from the process-wide pool's queue before a worker
    // has started it; false when it was not waiting there.
    bool Cancel();
};

// `count` jobs shared out between the calling thread and pool workers: each
// takes the next job until none is left. The caller works too, so the jobs
// get done when every worker is busy, and a helper queued that no worker got
// to start is taken back.
class WorkShare : public WorkItem
{
public:
    WorkShare(WorkPool& pool, size_t count, std::function<void(size_t)> job);
    WorkShare(const WorkShare&) = delete;
    WorkShare& operator=(const WorkShare&) = delete;

    // Runs job(0) to job(count - 1) with up to `helpers` workers beside the
    // caller; returns once all are done and no worker is left inside.
    void RunAll(size_t helpers);
    void Run(void* context, uint32_t flags) override;

private:
    void TakeJobs();

    WorkPool& m_pool;
    const size_t m_count;
    std::function<void(size_t)> m_job;
    std::atomic<size_t> m_next{0};
    std::mutex m_lock;
    std::condition_variable m_finished;
    size_t m_helpersDone = 0;
};

// A fixed set of worker threads that run queued work items, several at once,
// each item once, in the order queued.
class WorkPool
{
public:
    WorkPool() = default;
    // Stops the pool: waits for every queued and running item.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Starts `threadCount` workers (at least one); 1 on success, also when
    // running already; 0 with none running when any of them cannot be made
    // (errno says why).
    int Start(uint32_t threadCount);
    // Runs what is queued, waits for items in flight, then ends the workers.
    // Items hold read shares of their owners' work locks, so none may be
    // dropped. Not to be called from a work item (0 then).
    int Stop();

    // 0 when the pool is not running.
    int Queue(WorkItem* item);
    // Removes one queued run of `item` that no worker has started; false
    // when none waits. A worker that has to wait for a queued item must take
    // it back and do its part instead: with every worker waiting so, nothing
    // queued would ever run.
    bool Cancel(WorkItem* item);
    bool OnPoolThread() const;

    // The pool that WorkItem::Queue uses.
    static WorkPool& Process();

private:
    // How often a queueing that finds no memory is tried again, a millisecond apart.
    static constexpr int kQueueTries = 100;

    void Worker();

    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<WorkItem*> m_items;
    std::vector<std::thread> m_threads;
    bool m_running = false;
    bool m_stopping = false;
};
