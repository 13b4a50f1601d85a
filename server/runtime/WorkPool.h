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
    // WorkPool::QueueOrWaiting on the process-wide pool.
    int QueueOrWaiting();
    // Takes the item back from the process-wide pool's queue before a worker
    // has started it; false when it was not waiting there.
    bool Cancel();

private:
    friend class WorkPool;
    // The pool's line of items queued while its queue found no memory to
    // grow, threaded through the items themselves.
    WorkItem* m_nextWaiting = nullptr;
    bool m_waiting = false;
};

// `count` jobs shared out between the calling thread and pool workers: each
// takes the next job until none is left. The caller works too, so the jobs
// get done when every worker is busy, and a helper queued that no worker got
// to start is taken back. A job that meets a shortage (as
// ThreadShortage::Survive names one) is given up alone: the others still
// run, and every helper is counted as done, so RunAll always returns.
class WorkShare : public WorkItem
{
public:
    WorkShare(WorkPool& pool, size_t count, std::function<void(size_t)> job);
    WorkShare(const WorkShare&) = delete;
    WorkShare& operator=(const WorkShare&) = delete;

    // Runs job(0) to job(count - 1) with up to `helpers` workers beside the
    // caller; returns once all are done and no worker is left inside, with
    // the number of jobs given up for a shortage.
    size_t RunAll(size_t helpers);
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
    std::atomic<size_t> m_givenUp{0};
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

    // 0 when the pool is not running. Never waits: an item that finds no
    // memory in the queue waits in a line of its own, after everything
    // queued before it, so that a queueing is lost to no shortage; only a
    // second run of an item still in that line is refused (0).
    int Queue(WorkItem* item);
    // As Queue, but 1 also for an item still waiting in that line: for an
    // item whose one run takes everything queued for it before it starts,
    // the run to come is all a caller needs.
    int QueueOrWaiting(WorkItem* item);
    // Removes one queued run of `item` that no worker has started; false
    // when none waits. A worker that has to wait for a queued item must take
    // it back and do its part instead: with every worker waiting so, nothing
    // queued would ever run.
    bool Cancel(WorkItem* item);
    bool OnPoolThread() const;

    // The pool that WorkItem::Queue uses.
    static WorkPool& Process();

private:
    void Worker();
    // The next item to run, or null; with m_mutex held.
    WorkItem* TakeNext();
    // Queue's work; `waitingCounts` says what a second queueing of an item
    // still in the line returns.
    int Queue(WorkItem* item, int waitingCounts);

    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<WorkItem*> m_items;
    // Queued after all of m_items while it could not grow, in order.
    WorkItem* m_waitingFirst = nullptr;
    WorkItem* m_waitingLast = nullptr;
    std::vector<std::thread> m_threads;
    bool m_running = false;
    bool m_stopping = false;
};
