#include "SqlQueue.h"

namespace {
class WriteGuard
{
public:
    explicit WriteGuard(ReadWriteLock& lock) : m_lock(lock) { m_lock.WaitToWrite(); }
    ~WriteGuard() { m_lock.DoneWriting(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    ReadWriteLock& m_lock;
};
} // namespace

void SqlQueue::Append(SqlStatement statement)
{
    WriteGuard guard(m_lock);
    m_statements.push_back(std::move(statement));
}

std::vector<SqlStatement> SqlQueue::TakeAll()
{
    WriteGuard guard(m_lock);
    std::vector<SqlStatement> batch;
    batch.swap(m_statements);
    return batch;
}

bool SqlQueue::Empty()
{
    return Size() == 0;
}

size_t SqlQueue::Size()
{
    WriteGuard guard(m_lock);
    return m_statements.size();
}

std::string SqlQueue::BatchText(const std::vector<SqlStatement>& batch)
{
    std::string text;
    for (const SqlStatement& statement : batch) {
        text += statement.text;
        text += ';';
    }
    return text;
}
