#pragma once
#include <string>
#include <vector>

#include "ReadWriteLock.h"
#include "SqlStatement.h"

// Statements waiting for a worker, in arrival order. Appending and taking
// exclude each other (writer side); a loader reading the tables this queue
// writes holds the lock as reader, so no batch lands under its query.
class SqlQueue
{
public:
    void Append(SqlStatement statement);
    // Everything queued, oldest first; the queue is empty afterwards.
    std::vector<SqlStatement> TakeAll();
    bool Empty();
    size_t Size();

    // Holds the queue's lock as reader for its lifetime.
    class ReadGuard
    {
    public:
        explicit ReadGuard(SqlQueue& queue) : m_lock(queue.m_lock) { m_lock.WaitToRead(); }
        ~ReadGuard() { m_lock.DoneReading(); }
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        ReadWriteLock& m_lock;
    };

    // The texts of a batch as one line for the log: each statement's text
    // followed by ";", placeholders as they stand, never a bound value.
    static std::string BatchText(const std::vector<SqlStatement>& batch);

private:
    ReadWriteLock m_lock;
    std::vector<SqlStatement> m_statements;
};
