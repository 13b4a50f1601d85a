#pragma once
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>

// A list with its own lock: the manager's message queue and object pools.
template <class T> class LockedList
{
public:
    void PushBack(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(value));
    }
    std::optional<T> PopFront()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_items.empty())
            return std::nullopt;
        T value = std::move(m_items.front());
        m_items.pop_front();
        return value;
    }
    // Removes the last entry equal to `value`; false when there is none.
    bool Remove(const T& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_items.end(); it != m_items.begin();) {
            if (*--it == value) {
                m_items.erase(it);
                return true;
            }
        }
        return false;
    }
    size_t Size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }
    // Takes every entry out and hands each to `fn`, outside the lock.
    template <class Fn> void Drain(Fn fn)
    {
        std::list<T> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            taken.swap(m_items);
        }
        for (T& value : taken)
            fn(value);
    }

private:
    mutable std::mutex m_mutex;
    std::list<T> m_items;
};
