#include <gtest/gtest.h>

#include <filesystem>

#include "DbConnection.h"
#include "DbFixture.h"
#include "ModulePath.h"

namespace {
using DbConnectionTest = DbFixture;

TEST(DbConnectionText, NamesTheSqliteFileAndIgnoresTheOtherKeys)
{
    struct Case
    {
        const char* text;
        std::string path;
    };
    const Case cases[] = {
        {"database=pavistra;server=192.168.0.10;uid=sa;pwd=x", ProgramFolder() + "pavistra.db"},
        {" Database = /srv/q/conf.sqlite ; server=1", "/srv/q/conf.sqlite"},
        {"DATABASE=data.v2/conf", ProgramFolder() + "data.v2/conf.db"},
        {"server=1;uid=sa;pwd=x", ""},
        {"database=;server=1", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        DbConnection connection;
        connection.SetConnectionString(c.text);
        EXPECT_EQ(connection.DatabasePath(), c.path) << c.text;
    }
    DbConnection connection;
    connection.SetConnectionString("database=/a.db");
    connection.SetConnectionString(nullptr);
    EXPECT_EQ(connection.ConnectionString(), "database=/a.db") << "a null text changes nothing";
}

TEST_F(DbConnectionTest, OpensOnlyAnExistingDatabaseAndCreatesNothing)
{
    DbConnection none;
    EXPECT_FALSE(none.EnsureOpen()) << "an empty text must not open a temporary database";

    DbConnection missing;
    missing.SetConnectionString(("database=" + (m_dir / "absent")).c_str());
    EXPECT_FALSE(missing.EnsureOpen());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "absent.db"));

    WriteAll(m_dir / "text.db", std::string(4096, 'x'));
    DbConnection notADatabase;
    notADatabase.SetConnectionString(("database=" + (m_dir / "text.db")).c_str());
    EXPECT_FALSE(notADatabase.EnsureOpen());

    DbConnection real;
    real.SetConnectionString(ConnectionText().c_str());
    ASSERT_TRUE(real.EnsureOpen());
    EXPECT_TRUE(real.IsOpen());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_path.c_str(), &other), SQLITE_OK);
    sqlite3_stmt* mode = nullptr;
    sqlite3_prepare_v2(other, "PRAGMA journal_mode", -1, &mode, nullptr);
    ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
    sqlite3_finalize(mode);
    sqlite3_close(other);
}

TEST_F(DbConnectionTest, CursorReadsColumnsByNameInAnyCase)
{
    Exec("INSERT INTO T_DeviceInfo (DeviceID,DeviceTypeID,DeviceServerIP,DeviceServerPort) VALUES"
         "(1,2,'10.1.2.3',21),(2,3,'10.200.200.200.1',8080)");
    DbConnection db;
    db.SetConnectionString(ConnectionText().c_str());
    ASSERT_TRUE(db.Execute(SqlStatement("select * from T_DeviceInfo order by DeviceID"), false));
    ASSERT_FALSE(db.IsEof());
    EXPECT_EQ(db.GetInt("deviceid"), 1);
    EXPECT_EQ(db.GetText("DEVICESERVERIP"), "10.1.2.3");
    EXPECT_THROW(db.GetInt("NoSuchColumn"), std::runtime_error);
    EXPECT_TRUE(db.MoveNext());
    EXPECT_EQ(db.GetInt("DeviceServerPort"), 8080);
    EXPECT_EQ(db.GetText("DeviceServerIP", 15), "10.200.200.200.");
    EXPECT_FALSE(db.MoveNext());
    EXPECT_TRUE(db.IsEof());
    db.CloseRecordset();

    EXPECT_FALSE(db.Execute(SqlStatement("select * from NoSuchTable"), true));
    EXPECT_TRUE(db.Execute(SqlStatement("select count(*) AS n from T_DeviceInfo"), false))
        << "the connection is usable after a failed statement";
    EXPECT_EQ(db.GetInt("n"), 2);
}

TEST_F(DbConnectionTest, FailedStatementReopensOnceAndSaysSoWhenReopeningFails)
{
    DbConnection db;
    db.SetConnectionString(ConnectionText().c_str());
    ASSERT_TRUE(db.Execute(SqlStatement("select count(*) from T_UserInfo"), true));
    std::filesystem::rename(m_path, m_dir / "moved.db");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(db.Execute(SqlStatement("select * from NoSuchTable"), true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "可能因为网络原因,重连远程数据库失败!");
    EXPECT_FALSE(db.IsOpen());

    std::filesystem::rename(m_dir / "moved.db", m_path);
    EXPECT_TRUE(db.Execute(SqlStatement("select count(*) from T_UserInfo"), true)) << "opens again on demand";
}

TEST_F(DbConnectionTest, BatchSkipsAFailingStatementAndCommitsTheOthersInOneTransaction)
{
    DbConnection db;
    db.SetConnectionString(ConnectionText().c_str());
    const std::vector<SqlStatement> batch = {
        {"INSERT INTO RT_McuConfInfo (mcuID,confID)Values(?,?)", {int64_t{1}, int64_t{11}}},
        {"INSERT INTO RT_NoSuchTable (mcuID) Values(?)", {int64_t{2}}},
        {"INSERT INTO RT_McuConfInfo (mcuID,confID)Values(?,?)", {int64_t{3}}}, // a value short
        {"INSERT INTO RT_McuConfInfo (mcuID,confID)Values(?,?)", {int64_t{4}, int64_t{44}}},
    };
    std::vector<size_t> failed;
    ASSERT_TRUE(db.ExecuteBatch(batch, failed));
    EXPECT_EQ(failed, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(Rows("select mcuID, confID from RT_McuConfInfo order by mcuID"),
              (std::vector<std::vector<std::string>>{{"1", "11"}, {"4", "44"}}));
    EXPECT_EQ(db.Commits(), 1u);

    DbConnection closed;
    EXPECT_FALSE(closed.ExecuteBatch(batch, failed));
}
} // namespace
