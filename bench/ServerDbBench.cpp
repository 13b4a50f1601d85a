// Run-time writer statements per second through the database layer's five
// workers into a WAL file, beside the same rows written by a plain loop of
// prepared statements in one transaction on one connection.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sqlite3.h>
#include <string>
#include <thread>

#include "DatabaseObject.h"
#include "TempDir.h"

namespace {
// Statements per queue in one round; the log queue passes once a second, so a
// round must be large for the workers' waits not to dominate.
constexpr int kPerQueue = 20000;
constexpr int kQueues = 5;

class Database
{
public:
    Database()
    {
        m_path = m_dir / "bench.db";
        sqlite3_open(m_path.c_str(), &m_db);
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_exec(m_db, ReadAll(QUILLON_DB_SCHEMA).c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(m_db,
                     "PRAGMA journal_mode=WAL;"
                     "INSERT INTO T_ConfInfo (ConfID,ConfName) VALUES (1,'Board');"
                     "INSERT INTO T_UserInfo (UserID,UserName,DisplayName) VALUES (1,'alice','Alice');"
                     "INSERT INTO T_ConfUsers VALUES (1,1,1);",
                     nullptr, nullptr, nullptr);
    }
    ~Database() { sqlite3_close(m_db); }

    int64_t Rows()
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(m_db,
                           "select (select count(*) from RT_UserInfo) + (select count(*) from RT_ConfInfo) +"
                           " (select count(*) from RT_McuConfInfo) + (select count(*) from T_Log) +"
                           " (select count(*) from RT_UserKickedInfo)",
                           -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const int64_t rows = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return rows;
    }
    void Empty()
    {
        sqlite3_exec(m_db,
                     "DELETE FROM RT_UserInfo; DELETE FROM RT_ConfInfo; DELETE FROM RT_McuConfInfo;"
                     "DELETE FROM T_Log; DELETE FROM RT_UserKickedInfo;",
                     nullptr, nullptr, nullptr);
    }

    TempDir m_dir;
    std::string m_path;
    sqlite3* m_db = nullptr;
};

void BM_WritersThroughFiveWorkers(benchmark::State& state)
{
    Database file;
    DatabaseObject db;
    db.SetConnectionString(("database=" + file.m_path).c_str());
    if (!db.Start("127.0.0.1")) {
        state.SkipWithError("the database layer did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        file.Empty();
        state.ResumeTiming();
        for (int i = 1; i <= kPerQueue; ++i) {
            db.InsertRtUser(i, 10000, 1, 1, "user");
            db.InsertRtConf(i);
            db.InsertMcuConf(10000, i);
            db.WriteToT_Log(1, 1, "10.0.0.1", "login");
            db.InsertUserKicked(i, 1, 1, 0, 0);
        }
        while (file.Rows() < int64_t{kPerQueue} * kQueues)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    db.StopWorkers();
    state.SetItemsProcessed(state.iterations() * kPerQueue * kQueues);
}

void BM_PlainPreparedLoopInOneTransaction(benchmark::State& state)
{
    Database file;
    const char* texts[kQueues] = {
        "INSERT INTO RT_UserInfo (userID,mcuID,confID,bUserType,szUserName) VALUES(?,10000,1,1,'user')",
        "INSERT INTO RT_ConfInfo (confID,CurUserCount,ConfLocked,ConferCharSize,ConferChar,UserControlerId,"
        "UserControledId,RollTime,FontColor)Values(?,0,0,0,'',0,0,5,3368652)",
        "INSERT INTO RT_McuConfInfo (mcuID,confID)Values(10000,?)",
        "INSERT INTO T_Log "
        "(UserName,DisplayName,TelUserName,ConfName,TelConfName,Operation,LogTime,IPAddress,"
        "ConfID) VALUES('alice','Alice','','Board','','login','2026-01-01   00:00:00','10.0.0.1',?)",
        "INSERT INTO RT_UserKickedInfo ( userID,confID ,bKicked,LeftTime ,lastTime) values(?,1,1,0,0)",
    };
    sqlite3* db = nullptr;
    sqlite3_open(file.m_path.c_str(), &db);
    sqlite3_stmt* statements[kQueues] = {};
    for (int q = 0; q < kQueues; ++q)
        sqlite3_prepare_v2(db, texts[q], -1, &statements[q], nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        file.Empty();
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 1; i <= kPerQueue; ++i)
            for (sqlite3_stmt* stmt : statements) {
                sqlite3_bind_int(stmt, 1, i);
                sqlite3_step(stmt);
                sqlite3_reset(stmt);
            }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    for (sqlite3_stmt* stmt : statements)
        sqlite3_finalize(stmt);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kPerQueue * kQueues);
}
} // namespace

BENCHMARK(BM_WritersThroughFiveWorkers)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPreparedLoopInOneTransaction)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
