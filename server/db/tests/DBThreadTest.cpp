#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DBThread.h"
#include "DatabaseObject.h"
#include "DbFixture.h"
#include "WaitUntil.h"

namespace {
using DBThreadTest = DbFixture;

constexpr const char* kInsertKick =
    "INSERT INTO RT_UserKickedInfo ( userID,confID ,bKicked,LeftTime ,lastTime) values(?,?,?,?,?)";

SqlStatement Kick(int64_t user, int64_t conf)
{
    return {kInsertKick, {user, conf, int64_t{1}, int64_t{2}, int64_t{3}}};
}

TEST_F(DBThreadTest, TwoStatementsQueuedBeforeAPassArriveInOneTransaction)
{
    SqlQueue queue;
    queue.Append(Kick(1, 12));
    queue.Append(Kick(2, 12));
    CDBThread worker;
    ASSERT_TRUE(worker.Start(&queue, ConnectionText().c_str(), 10));
    EXPECT_TRUE(WaitUntil([&] { return Value("select count(*) from RT_UserKickedInfo") == "2"; }));
    worker.Stop();
    EXPECT_EQ(worker.Commits(), 1u);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(Log(), "") << "nothing failed, nothing to say";
}

TEST_F(DBThreadTest, FailedStatementIsLoggedCutWithoutItsValuesAndTheOthersCommit)
{
    const std::string longText = "INSERT INTO RT_NoSuchTable (a) VALUES(?) /*" + std::string(600, 'c') + "*/";
    SqlQueue queue;
    queue.Append(Kick(1, 12));
    queue.Append({longText, {std::string("secret-value")}});
    queue.Append(Kick(2, 12));
    CDBThread worker;
    ASSERT_TRUE(worker.Start(&queue, ConnectionText().c_str(), 10));
    EXPECT_TRUE(WaitUntil([&] { return Log().find("sql error") != std::string::npos; }));
    worker.Stop();
    EXPECT_EQ(Value("select count(*) from RT_UserKickedInfo"), "2");
    const std::string log = Log();
    EXPECT_NE(log.find("ERROR MCU:  CDBThread::ThreadProcEx:sql error:" + longText.substr(0, 511) + "\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("secret-value"), std::string::npos);
}

TEST_F(DBThreadTest, StopOnAWorkerNeverStartedFlushesItsQueue)
{
    SqlQueue queue;
    CDBThread worker;
    worker.SetQueue(&queue);
    worker.SetConnectionString(ConnectionText().c_str());
    worker.Stop();
    EXPECT_EQ(Log(), "") << "an empty queue has nothing to send";

    queue.Append(Kick(5, 7));
    worker.Stop();
    EXPECT_EQ(Value("select userID from RT_UserKickedInfo"), "5");
    EXPECT_TRUE(queue.Empty());
    EXPECT_NE(Log().find("INFO  MCU:  CDBThread::Stop,sql:" + std::string(kInsertKick) + ";\r\n"),
              std::string::npos)
        << Log();

    // A worker stopped right after its start still sends what it holds.
    ASSERT_TRUE(worker.Start(&queue, ConnectionText().c_str(), 60000));
    queue.Append(Kick(6, 7));
    worker.Stop();
    EXPECT_EQ(Value("select count(*) from RT_UserKickedInfo"), "2");
}

TEST_F(DBThreadTest, WorkerWithoutConnectionTextLogsItsBatchAndTheFailureAtStopWithoutReconnecting)
{
    DatabaseObject db;
    db.DeleteMcuConf(0, 10000);
    db.DeleteRtUsersOfMcu(10000, 0);
    testing::internal::CaptureStdout();
    db.StopWorkers();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "") << "no reconnect is tried";
    const std::string log = Log();
    for (const std::string text :
         {"DELETE FROM RT_UserInfo WHERE (mcuID = ?);", "DELETE FROM RT_McuConfInfo WHERE (mcuID=?);"}) {
        const size_t batch = log.find("INFO  MCU:  CDBThread::Stop,sql:" + text + "\r\n");
        const size_t error = log.find("ERROR MCU:  CDBThread::Stop:sql error:" + text + "\r\n");
        EXPECT_NE(batch, std::string::npos) << log;
        EXPECT_NE(error, std::string::npos) << log;
        EXPECT_LT(batch, error);
    }
    EXPECT_EQ(log.find("10000"), std::string::npos) << "values are never logged";
}

TEST_F(DBThreadTest, FiveWorkersDrainQueuesFedFromEightThreads)
{
    DatabaseObject db;
    db.SetConnectionString(ConnectionText().c_str());
    ASSERT_TRUE(db.Start("127.0.0.1"));
    constexpr int kThreads = 8;
    constexpr int kEach = 150;
    std::atomic<int> refused{0};
    std::vector<std::thread> feeders;
    for (int t = 0; t < kThreads; ++t)
        feeders.emplace_back([&, t] {
            for (int i = 1; i <= kEach; ++i) {
                const int id = t * 1000 + i;
                if (!db.InsertRtUser(id, 10000, 1, 1, "user") || !db.InsertRtConf(id) ||
                    !db.InsertMcuConf(10000, id) || !db.InsertUserKicked(id, 1, 1, 0, 0) ||
                    !db.SetUserSpeakStatus(id, 10000, 1, 2))
                    ++refused;
            }
        });
    for (std::thread& feeder : feeders)
        feeder.join();
    db.StopWorkers();
    EXPECT_EQ(refused.load(), 0);
    const std::string rows = std::to_string(kThreads * kEach);
    EXPECT_EQ(Value("select count(*) from RT_UserInfo where bSpeekStatus = 2"), rows);
    EXPECT_EQ(Value("select count(*) from RT_ConfInfo"), rows);
    EXPECT_EQ(Value("select count(*) from RT_McuConfInfo"), rows);
    EXPECT_EQ(Value("select count(*) from RT_UserKickedInfo"), rows);
    EXPECT_EQ(Log().find("error"), std::string::npos) << Log();
}
} // namespace
