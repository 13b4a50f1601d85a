#include "BlockQueue.h"

void BlockQueue::PushBack(MemBlock* block) noexcept
{
    std::lock_guard<std::mutex> lock(m_mutex);
    block->m_next = nullptr;
    (m_tail ? m_tail->m_next : m_head) = block;
    m_tail = block;
    ++m_size;
}

MemBlock* BlockQueue::PopFront() noexcept
{
    std::lock_guard<std::mutex> lock(m_mutex);
    MemBlock* block = m_head;
    if (!block)
        return nullptr;
    m_head = block->m_next;
    if (!m_head)
        m_tail = nullptr;
    block->m_next = nullptr;
    --m_size;
    return block;
}

bool BlockQueue::Remove(MemBlock* block) noexcept
{
    std::lock_guard<std::mutex> lock(m_mutex);
    MemBlock* before = nullptr;
    for (MemBlock* at = m_head; at; before = at, at = at->m_next) {
        if (at != block)
            continue;
        (before ? before->m_next : m_head) = at->m_next;
        if (m_tail == at)
            m_tail = before;
        at->m_next = nullptr;
        --m_size;
        return true;
    }
    return false;
}

size_t BlockQueue::Size() const noexcept
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_size;
}
