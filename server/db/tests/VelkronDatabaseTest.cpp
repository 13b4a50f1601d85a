#include <gtest/gtest.h>

#include "TempDir.h"
#include "TextCount.h"
#include "VelkronProcess.h"

namespace {
// The server never starts its database layer: on the shipped config.INI its
// stop finds no database of its own and has no rows to remove, says so once
// and writes no ERROR line.
TEST(VelkronDatabaseTest, StopOnTheShippedSettingsWritesNoErrorAndTriesNoDatabase)
{
    Velkron server;
    server.UseSettings(QUILLON_SERVER_CONFIG);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    EXPECT_EQ(server.Terminate(), 0);

    const std::vector<std::string> logs = server.LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadAll(logs[0]);
    EXPECT_EQ(Count(log, "ERROR"), 0u) << log;
    EXPECT_EQ(Count(log, "CDBThread"), 0u) << "nothing queued: " << log;
    const std::string said = "INFO  MCU: DatabaseObject::RemoveMcuRowsAndStop no database was opened";
    EXPECT_EQ(Count(log, said), 1u) << log;
    EXPECT_LT(log.find("stop audio server."), log.find(said)) << "after the conferences are closed";
    EXPECT_LT(log.find(said), log.find("MCU Server Exit."));
    EXPECT_EQ(server.Console().find("重连"), std::string::npos) << "no reconnect is tried";
}
} // namespace
