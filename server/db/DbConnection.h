#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "SqlStatement.h"

struct sqlite3;
struct sqlite3_stmt;

// One SQLite connection with one result cursor. The connection text keeps the
// form "database=<name>;server=...;uid=...;pwd=..."; only `database` means
// something here: the SQLite file, relative to the program's folder unless
// absolute, with ".db" added when it has no extension. The file must exist:
// the database is the operator's and nothing here creates it or its tables.
class DbConnection
{
public:
    static constexpr int kBusyTimeoutMs = 5000;

    DbConnection();
    virtual ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // A null text changes nothing.
    virtual void SetConnectionString(const char* text);
    // True when open, else the result of opening.
    virtual bool EnsureOpen();
    virtual bool Open();
    virtual void Close();
    // Runs one statement. A failure closes and reopens the connection once and
    // runs it again. Without `closeAfter` the cursor stays on the first result
    // row for the caller to read.
    virtual bool Execute(const SqlStatement& statement, bool closeAfter);

    // Runs every statement in one transaction. A statement that fails is
    // skipped and named in `failed` (its index); the others commit. When the
    // transaction itself is lost the connection is reopened once and the
    // whole batch runs again. False when the batch could not run at all.
    bool ExecuteBatch(const std::vector<SqlStatement>& batch, std::vector<size_t>& failed);

    bool IsOpen() const { return m_db != nullptr; }
    // True once a database has been opened on this connection, open now or not.
    bool WasEverOpened() const { return m_everOpened.load(std::memory_order_relaxed); }
    // The SQLite result code of the last Execute that failed (extended
    // code; SQLITE_CANTOPEN when the database could not be opened).
    int LastError() const { return m_lastError; }
    // Transactions this object's connections have committed, for statistics.
    uint64_t Commits() const { return m_commits.load(std::memory_order_relaxed); }
    const std::string& ConnectionString() const { return m_connectionString; }
    // The SQLite file the connection text names; empty when it names none.
    std::string DatabasePath() const;

    // The cursor of the last Execute without closeAfter. The field readers
    // throw std::runtime_error for a column the result does not have.
    bool IsEof() const { return m_eof; }
    // False at the end of the rows; throws std::runtime_error when reading
    // the next row fails (the cursor is then at its end).
    bool MoveNext();
    int32_t GetInt(const char* column) const;
    // The text of a column, cut to `maxBytes` at a UTF-8 character boundary
    // (0: whole); NULL reads as "".
    std::string GetText(const char* column, size_t maxBytes = 0) const;
    // A small column, kept as 8 bits.
    uint8_t GetSmall(const char* column) const;
    void CloseRecordset();

private:
    enum class Run
    {
        kDone,
        kFailed,
        kLost
    };
    // Prepares, binds and steps one statement; the cursor stays open on success.
    bool RunOnce(const SqlStatement& statement);
    Run RunBatchOnce(const std::vector<SqlStatement>& batch, std::vector<size_t>& failed);
    bool Exec(const char* text);
    int ColumnIndex(const char* column) const;
    // The connection's prepared statement for a text, made on first use.
    sqlite3_stmt* Prepared(const std::string& text);
    static int OnCommit(void* self);

    // Keeps the connection's error code before a reconnect replaces it.
    void NoteError();

    sqlite3* m_db = nullptr;
    int m_lastError = 0;
    static constexpr size_t kPreparedCap = 128;

    std::unordered_map<std::string, sqlite3_stmt*> m_prepared;
    // One of m_prepared, stepped to its current row.
    sqlite3_stmt* m_cursor = nullptr;
    bool m_eof = true;
    std::unordered_map<std::string, int> m_columns;
    std::string m_connectionString;
    std::atomic<uint64_t> m_commits{0};
    std::atomic<bool> m_everOpened{false};
};
