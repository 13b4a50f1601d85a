#pragma once
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

// Objects lent out and given back, with their own lock: the manager's
// participants and conferences. Giving one back never allocates, so that a
// departure or a close that meets a shortage can always return what it
// holds: room for every object is made when the object joins the pool.
template <class T> class LockedPool
{
public:
    // Makes room for one more object, for good; throws std::bad_alloc when
    // there is no memory for it, with the pool as it was.
    void MakeRoom()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.reserve(m_owned + 1);
        ++m_owned;
    }
    // An object of the pool's own, kept until lent; after MakeRoom.
    void Give(T value) noexcept
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(value));
    }
    std::optional<T> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_items.empty())
            return std::nullopt;
        T value = std::move(m_items.back());
        m_items.pop_back();
        return value;
    }
    // The objects kept, not lent.
    size_t Size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }
    // Takes every kept object out and hands each to `fn`, outside the lock;
    // their room goes with them. For the stop, once every object is back.
    template <class Fn> void Drain(Fn fn)
    {
        std::vector<T> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            taken.swap(m_items);
            m_owned -= taken.size();
        }
        for (T& value : taken)
            fn(value);
    }

private:
    mutable std::mutex m_mutex;
    // Never reallocated by Give: its capacity is at least m_owned.
    std::vector<T> m_items;
    size_t m_owned = 0;
};
