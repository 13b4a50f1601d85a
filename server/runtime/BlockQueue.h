#pragma once
#include <cstddef>
#include <mutex>

#include "MemManager.h"

// A queue of lent blocks with its own lock, linked through the blocks
// themselves: putting one in never allocates, so that what a shortage must
// not lose (a conference's close) can always be queued.
class BlockQueue
{
public:
    void PushBack(MemBlock* block) noexcept;
    MemBlock* PopFront() noexcept;
    // Takes `block` out; false when it is not queued.
    bool Remove(MemBlock* block) noexcept;
    size_t Size() const noexcept;
    // Takes every block out and hands each to `fn`, outside the lock.
    template <class Fn> void Drain(Fn fn)
    {
        MemBlock* block = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            block = m_head;
            m_head = m_tail = nullptr;
            m_size = 0;
        }
        while (block) {
            MemBlock* next = block->m_next;
            block->m_next = nullptr;
            fn(block);
            block = next;
        }
    }

private:
    mutable std::mutex m_mutex;
    MemBlock* m_head = nullptr;
    MemBlock* m_tail = nullptr;
    size_t m_size = 0;
};
