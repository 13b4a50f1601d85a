#include "DbConnection.h"

#include <cstdio>
#include <sqlite3.h>
#include <stdexcept>
#include <strings.h>

#include "ByteIo.h"
#include "ModulePath.h"

namespace {
// The connection could not be opened again after a failed statement.
constexpr const char* kReconnectFailed = "可能因为网络原因,重连远程数据库失败!";

std::string Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}
} // namespace

DbConnection::DbConnection() = default;

DbConnection::~DbConnection()
{
    Close();
}

void DbConnection::SetConnectionString(const char* text)
{
    if (text)
        m_connectionString = text;
}

std::string DbConnection::DatabasePath() const
{
    std::string name;
    std::string_view rest = m_connectionString;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && LowerAscii(Trim(pair.substr(0, eq))) == "database")
            name = Trim(pair.substr(eq + 1));
    }
    if (name.empty())
        return {};
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        name += ".db";
    // Always a path from the root, so SQLite never reads it as a "file:" URI.
    return name.front() == '/' ? name : ProgramFolder() + name;
}

int DbConnection::OnCommit(void* self)
{
    static_cast<DbConnection*>(self)->m_commits.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

bool DbConnection::EnsureOpen()
{
    return IsOpen() || Open();
}

bool DbConnection::Open()
{
    Close();
    const std::string path = DatabasePath();
    // An empty name would open a private temporary database.
    if (path.empty())
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    m_db = db;
    // A file that is not a database fails here, not at its first statement.
    if (!Exec("PRAGMA journal_mode=WAL")) {
        Close();
        return false;
    }
    sqlite3_commit_hook(db, &DbConnection::OnCommit, this);
    m_everOpened.store(true, std::memory_order_relaxed);
    return true;
}

void DbConnection::Close()
{
    CloseRecordset();
    for (auto& [text, stmt] : m_prepared)
        sqlite3_finalize(stmt);
    m_prepared.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool DbConnection::Exec(const char* text)
{
    return sqlite3_exec(m_db, text, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void DbConnection::CloseRecordset()
{
    if (m_cursor) {
        sqlite3_reset(m_cursor);
        sqlite3_clear_bindings(m_cursor);
    }
    m_cursor = nullptr;
    m_eof = true;
    m_columns.clear();
}

sqlite3_stmt* DbConnection::Prepared(const std::string& text)
{
    if (const auto found = m_prepared.find(text); found != m_prepared.end())
        return found->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK ||
        !stmt) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    // The statement texts are the program's own, so the cache stays small;
    // the cap only guards against a caller that builds texts.
    if (m_prepared.size() >= kPreparedCap) {
        for (auto& [cached, old] : m_prepared)
            sqlite3_finalize(old);
        m_prepared.clear();
    }
    m_prepared.emplace(text, stmt);
    return stmt;
}

bool DbConnection::RunOnce(const SqlStatement& statement)
{
    CloseRecordset();
    sqlite3_stmt* stmt = Prepared(statement.text);
    if (!stmt)
        return false;
    if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt)) != statement.values.size())
        return false;
    int index = 1;
    for (const SqlStatement::Value& value : statement.values) {
        int rc;
        if (const int64_t* number = std::get_if<int64_t>(&value)) {
            rc = sqlite3_bind_int64(stmt, index, *number);
        } else {
            const std::string& text = std::get<std::string>(value);
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) {
            sqlite3_clear_bindings(stmt);
            return false;
        }
        ++index;
    }
    m_cursor = stmt;
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        CloseRecordset();
        return false;
    }
    m_eof = rc != SQLITE_ROW;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i)
        if (const char* name = sqlite3_column_name(stmt, i))
            m_columns.emplace(LowerAscii(name), i);
    return true;
}

void DbConnection::NoteError()
{
    const int code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
    m_lastError = code != SQLITE_OK ? code : SQLITE_ERROR;
}

bool DbConnection::Execute(const SqlStatement& statement, bool closeAfter)
{
    if (!EnsureOpen()) {
        NoteError();
        return false;
    }
    if (!RunOnce(statement)) {
        NoteError();
        Close();
        if (!Open()) {
            std::fputs(kReconnectFailed, stdout);
            std::fflush(stdout);
            return false;
        }
        if (!RunOnce(statement)) {
            NoteError();
            return false;
        }
    }
    if (closeAfter)
        CloseRecordset();
    return true;
}

DbConnection::Run DbConnection::RunBatchOnce(const std::vector<SqlStatement>& batch,
                                             std::vector<size_t>& failed)
{
    failed.clear();
    if (!Exec("BEGIN IMMEDIATE"))
        return Run::kLost;
    for (size_t i = 0; i < batch.size(); ++i) {
        const bool ran = RunOnce(batch[i]);
        CloseRecordset();
        if (ran)
            continue;
        // SQLite undoes only the failing statement, unless the error ended
        // the transaction (disk full, I/O error, lock time-out).
        if (sqlite3_get_autocommit(m_db))
            return Run::kLost;
        failed.push_back(i);
    }
    if (!Exec("COMMIT")) {
        Exec("ROLLBACK");
        return Run::kLost;
    }
    return Run::kDone;
}

bool DbConnection::ExecuteBatch(const std::vector<SqlStatement>& batch, std::vector<size_t>& failed)
{
    failed.clear();
    if (!EnsureOpen())
        return false;
    if (RunBatchOnce(batch, failed) == Run::kDone)
        return true;
    Close();
    if (!Open()) {
        std::fputs(kReconnectFailed, stdout);
        std::fflush(stdout);
        return false;
    }
    if (RunBatchOnce(batch, failed) == Run::kDone)
        return true;
    if (!sqlite3_get_autocommit(m_db))
        Exec("ROLLBACK");
    return false;
}

bool DbConnection::MoveNext()
{
    if (!m_cursor || m_eof)
        return false;
    const int rc = sqlite3_step(m_cursor);
    m_eof = rc != SQLITE_ROW;
    // A read that breaks off must not pass for the end of the rows.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errstr(rc));
    return !m_eof;
}

int DbConnection::ColumnIndex(const char* column) const
{
    if (!m_cursor || m_eof)
        throw std::runtime_error("no current row");
    const auto found = m_columns.find(LowerAscii(column));
    if (found == m_columns.end())
        throw std::runtime_error(std::string("no column ") + column);
    return found->second;
}

int32_t DbConnection::GetInt(const char* column) const
{
    return sqlite3_column_int(m_cursor, ColumnIndex(column));
}

uint8_t DbConnection::GetSmall(const char* column) const
{
    return static_cast<uint8_t>(sqlite3_column_int(m_cursor, ColumnIndex(column)));
}

std::string DbConnection::GetText(const char* column, size_t maxBytes) const
{
    const int index = ColumnIndex(column);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_cursor, index));
    if (!text)
        return {};
    const std::string_view whole(text, static_cast<size_t>(sqlite3_column_bytes(m_cursor, index)));
    return std::string(maxBytes ? CutUtf8(whole, maxBytes) : whole);
}
