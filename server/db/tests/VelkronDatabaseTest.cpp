#include <gtest/gtest.h>

#include "TempDir.h"
#include "VelkronProcess.h"

namespace {
size_t Count(const std::string& all, const std::string& text)
{
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++n;
    return n;
}

// The server never starts its database layer: its stop only hands the layer
// the removal of its run-time rows, which cannot reach a database.
TEST(VelkronDatabaseTest, StopLogsTheFailureOfItsTwoStatementsAndNothingElseOfTheLayer)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    EXPECT_EQ(server.Terminate(), 0);

    const std::vector<std::string> logs = server.LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadAll(logs[0]);
    const std::string users = "DELETE FROM RT_UserInfo WHERE (mcuID = ?);";
    const std::string servers = "DELETE FROM RT_McuConfInfo WHERE (mcuID=?);";
    for (const std::string& text : {users, servers}) {
        EXPECT_EQ(Count(log, "INFO  MCU:  CDBThread::Stop,sql:" + text + "\r\n"), 1u) << log;
        EXPECT_EQ(Count(log, "ERROR MCU:  CDBThread::Stop:sql error:" + text + "\r\n"), 1u) << log;
    }
    EXPECT_EQ(Count(log, "CDBThread"), 4u) << log;
    EXPECT_EQ(Count(log, "database"), 0u) << log;
    EXPECT_LT(log.find("stop audio server."), log.find("CDBThread")) << "after the conferences are closed";
    EXPECT_LT(log.find("CDBThread"), log.find("MCU Server Exit."));
    EXPECT_EQ(server.Console().find("重连"), std::string::npos) << "no reconnect is tried";
}
} // namespace
