#pragma once
// A real SQLite file made from the shipped schema in a folder of the test's
// own, a second connection of the test's to seed and read it back, and a
// server logger writing into the same folder.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <string>
#include <vector>

#include "ServerLogger.h"
#include "TempDir.h"

class DbFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        m_path = m_dir / "pavistra.db";
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &m_db), SQLITE_OK);
        sqlite3_busy_timeout(m_db, 5000);
        Exec(ReadAll(QUILLON_DB_SCHEMA));
        m_logPath = m_dir / "server.log";
        m_log = std::make_unique<ServerLogger>("MCU", m_logPath);
        m_log->m_threshold = ServerLogger::kInfo;
        ServerLogger::SetProcess(m_log.get());
    }
    void TearDown() override
    {
        ServerLogger::SetProcess(nullptr);
        m_log.reset();
        sqlite3_close(m_db);
    }

    // The connection text the server's settings would give.
    std::string ConnectionText() const { return "database=" + m_path + ";server=10.0.0.1;uid=sa;pwd=x"; }

    void Exec(const std::string& sql)
    {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
    }

    // Every row of a query, each column as text (NULL as "<null>"), read with
    // lengths so NULs and invalid UTF-8 come back byte for byte.
    std::vector<std::vector<std::string>> Rows(const std::string& sql)
    {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
            << sqlite3_errmsg(m_db);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row.push_back(text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i)))
                                   : "<null>");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return rows;
    }
    // The single value of a query, or "<none>".
    std::string Value(const std::string& sql)
    {
        const auto rows = Rows(sql);
        return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
    }
    std::string Log() const { return ReadAll(m_logPath); }

    TempDir m_dir;
    std::string m_path;
    std::string m_logPath;
    sqlite3* m_db = nullptr;
    std::unique_ptr<ServerLogger> m_log;
};
