#pragma once
#include <map>

#include "ReadWriteLock.h"

// An ordered map guarded by a single-writer/multi-reader lock. Lookups take
// the read lock themselves; changes go through the guards, which hold the
// lock for a whole sequence of steps.
template <class K, class V> class LockedMap
{
public:
    class WriteGuard
    {
    public:
        explicit WriteGuard(LockedMap& map) : m_map(map) { m_map.m_lock.WaitToWrite(); }
        ~WriteGuard() { m_map.m_lock.DoneWriting(); }
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        std::map<K, V>& operator*() { return m_map.m_items; }
        std::map<K, V>* operator->() { return &m_map.m_items; }

    private:
        LockedMap& m_map;
    };
    class ReadGuard
    {
    public:
        explicit ReadGuard(LockedMap& map) : m_map(map) { m_map.m_lock.WaitToRead(); }
        ~ReadGuard() { m_map.m_lock.DoneReading(); }
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;
        const std::map<K, V>& operator*() const { return m_map.m_items; }
        const std::map<K, V>* operator->() const { return &m_map.m_items; }

    private:
        LockedMap& m_map;
    };

    // The value under `key`, or a value-initialised V.
    V Find(const K& key)
    {
        ReadGuard guard(*this);
        const auto it = guard->find(key);
        return it == guard->end() ? V{} : it->second;
    }
    // Runs `read` on the map under a read share; false, without running it, when
    // a writer kept the share out for timeoutMs. For threads that must stay able
    // to notice their own stop while a writer waits for them.
    template <class F> bool TryRead(uint32_t timeoutMs, F&& read)
    {
        if (m_lock.WaitToRead(timeoutMs) != ReadWriteLock::kWaitObject0)
            return false;
        read(static_cast<const std::map<K, V>&>(m_items));
        m_lock.DoneReading();
        return true;
    }
    size_t Size()
    {
        ReadGuard guard(*this);
        return guard->size();
    }

private:
    ReadWriteLock m_lock;
    std::map<K, V> m_items;
};
