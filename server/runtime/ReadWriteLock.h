#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Event.h"

// Single-writer/multi-reader lock of the server's shared maps. A read share
// is counted, not owned: it may be given back by another thread than the one
// that took it (a queued message takes it, the pool thread that runs the
// message gives it back), which std::shared_mutex does not allow.
//
// Readers are kept out only while a writer is inside; a writer waits until
// the count of readers is 0. The writer side is re-entrant for its thread, as
// the mutex it stands in for was. A thread must not ask to write while it
// holds a read share: it would wait for itself.
class ReadWriteLock
{
public:
    static constexpr uint32_t kWaitObject0 = 0;
    static constexpr uint32_t kWaitTimeout = 258;

    ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    // 0 when the caller holds the lock alone, kWaitTimeout when the time ran out.
    uint32_t WaitToWrite(uint32_t timeoutMs = kInfinite);
    void DoneWriting();
    // 0 when a read share was counted in, kWaitTimeout when a writer kept it out too long.
    uint32_t WaitToRead(uint32_t timeoutMs = kInfinite);
    void DoneReading();

    uint32_t Readers() const;

private:
    template <class Pred> bool WaitFor(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Pred pred);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_writer;
    uint32_t m_writeDepth = 0;
    uint32_t m_readers = 0;
};
