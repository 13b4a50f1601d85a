#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "DatabaseObject.h"
#include "DbFixture.h"

namespace {
// Seven characters of three bytes each: 21 bytes, one more than a conference name keeps.
const std::string kSevenHan = "会议室一二三四";

class DatabaseObjectTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        Exec("INSERT INTO T_DeviceInfo VALUES (1,1,0,'10.0.0.21',21),(2,2,0,'10.0.0.22',9000);"
             "INSERT INTO T_ConfInfo VALUES"
             " (11,'" +
             kSevenHan + "','tel-11',5,0,'2026-01-01 08:00:00','','" + std::string(300, 'd') +
             "',1,2,1,2),"
             " (12,'Board','tel-12',0,0,'','','',3,4,1,2),"
             " (13,'Lost devices','',3,0,'','','',0,0,77,78),"
             " (14,'Closed to alice','',9,0,'','','',0,0,0,0);"
             "INSERT INTO T_UserInfo VALUES"
             " (1,'alice','" +
             std::string(32, 'p') +
             "tail-one','tel-alice','','Alice Display',0,'','',0,"
             "  'CARD-7','','acc.alice'),"
             " (2,'gwBridge','pw2','','','Gateway',0,'','',0,'','',''),"
             " (3,'" +
             std::string(25, 'u') + "','pw3','','','" + std::string(60, 'n') +
             "',0,'','',0,'','','');"
             "INSERT INTO T_ConfUsers VALUES (11,1,2),(12,1,1),(14,1,0),(11,2,1),(12,3,1);"
             "INSERT INTO T_McuInfo VALUES (10000,'10.0.0.1',6998,10000);"
             "INSERT INTO RT_ConfInfo VALUES (11,4,1,7,8,6,'hello',3,255),(12,0,0,0,0,0,'',5,3368652);"
             "INSERT INTO RT_UserInfo VALUES (1,10000,11,1,1,1,2,0,1,0,0,'alice'),"
             " (2,20000,11,300,0,0,0,0,0,0,0,'gw');"
             "INSERT INTO RT_UserKickedInfo VALUES (3,12,1,10,20);"
             "INSERT INTO RT_McuConfInfo VALUES (10000,11,4);");
        m_db_.SetConnectionString(ConnectionText().c_str());
    }
    DatabaseObject m_db_;
};

TEST_F(DatabaseObjectTest, LoadersFillTheirListsWithTextsCutToTheirLengths)
{
    ASSERT_TRUE(m_db_.LoadAll());
    ASSERT_EQ(m_db_.Conferences().size(), 4u);
    const ConfInfoRecord& first = m_db_.Conferences()[0];
    EXPECT_EQ(first.ConfID, 11);
    EXPECT_EQ(first.ConfName, kSevenHan.substr(0, 18)) << "cut at a character boundary within 20 bytes";
    EXPECT_EQ(first.ConfDesc, std::string(255, 'd'));
    EXPECT_EQ(first.StartTime, "2026-01-01 08:00:00");
    EXPECT_EQ(first.MaxUserCount, 5);
    EXPECT_EQ(first.STRCDeviceID, 2);
    ASSERT_EQ(m_db_.Users().size(), 3u);
    EXPECT_EQ(m_db_.Users()[0].UserPassword, std::string(32, 'p') + "tail-one");
    EXPECT_EQ(m_db_.Users()[0].CardID, "CARD-7");
    EXPECT_EQ(m_db_.Users()[2].UserName, std::string(20, 'u'));
    EXPECT_EQ(m_db_.Users()[2].DisplayName, std::string(50, 'n'));
    EXPECT_EQ(m_db_.ConfUsers().size(), 5u);
    ASSERT_EQ(m_db_.Devices().size(), 2u);
    EXPECT_EQ(m_db_.Devices()[1].DeviceServerIP, "10.0.0.22");
    ASSERT_EQ(m_db_.Servers().size(), 1u);
    EXPECT_EQ(m_db_.Servers()[0].dwAudioPort, 10000);

    ASSERT_EQ(m_db_.ConfDevices().size(), 4u);
    EXPECT_EQ(m_db_.ConfDevices()[0].FtpIP, "10.0.0.21");
    EXPECT_EQ(m_db_.ConfDevices()[0].StrcPort, 9000);
    EXPECT_EQ(m_db_.ConfDevices()[2].ConfID, 13) << "a conference whose devices are missing keeps its record";
    EXPECT_EQ(m_db_.ConfDevices()[2].FtpIP, "");
    EXPECT_EQ(m_db_.ConfDevices()[2].StrcPort, 0);

    ASSERT_TRUE(m_db_.LoadRtConfInfo());
    ASSERT_TRUE(m_db_.LoadRtUserInfo());
    ASSERT_TRUE(m_db_.LoadRtUserKicked());
    ASSERT_TRUE(m_db_.LoadRtMcuConf());
    ASSERT_EQ(m_db_.RtConferences().size(), 2u);
    EXPECT_EQ(m_db_.RtConferences()[0].ConferChar, "hello");
    ASSERT_EQ(m_db_.RtUsers().size(), 2u);
    EXPECT_EQ(m_db_.RtUsers()[1].bUserType, 300 & 0xFF) << "small columns keep 8 bits";
    EXPECT_EQ(m_db_.RtUsers()[0].bSpeekStatus, 2);
    ASSERT_EQ(m_db_.KickedUsers().size(), 1u);
    EXPECT_EQ(m_db_.KickedUsers()[0].lastTime, 20);
    ASSERT_EQ(m_db_.ServerConferences().size(), 1u);
    EXPECT_EQ(m_db_.ServerConferences()[0].confID, 11);

    ASSERT_TRUE(m_db_.readConfUsersDetails());
    ASSERT_EQ(m_db_.ConfUserDetails().size(), 5u);
    EXPECT_EQ(m_db_.ConfUserDetails()[0].DisplayName, "Alice Display");
    EXPECT_EQ(m_db_.ConfUserDetails()[0].state, 5);
    EXPECT_EQ(Log(), "");
}

TEST_F(DatabaseObjectTest, FailingLoaderIsLoggedAndStopsTheLoad)
{
    Exec("DROP TABLE T_DeviceInfo");
    EXPECT_FALSE(m_db_.LoadAll());
    EXPECT_EQ(m_db_.Conferences().size(), 4u) << "the loaders before the failing one keep what they read";
    EXPECT_TRUE(m_db_.Servers().empty()) << "the loaders after it do not run";
    EXPECT_NE(Log().find("ERROR MCU: read database DeviceInfo table error!\r\n"), std::string::npos) << Log();

    Exec("ALTER TABLE RT_McuConfInfo RENAME COLUMN confID TO other");
    EXPECT_FALSE(m_db_.LoadRtMcuConf());
    EXPECT_NE(Log().find("ERROR MCU: read database McuConfInfo table try catch error!\r\n"),
              std::string::npos);

    Exec("INSERT INTO T_ConfUsers VALUES (0,1,1)");
    m_db_.LoadConfUsers();
    EXPECT_FALSE(m_db_.readConfUsersDetails());
    EXPECT_NE(Log().find("confId:0,readConfUsersDetails error!"), std::string::npos);
}

TEST_F(DatabaseObjectTest, FindsUsersByNameExactlyAndByCardOrAccountInAnyCase)
{
    ASSERT_TRUE(m_db_.LoadAll());
    const std::string alicePassword = std::string(32, 'p') + "tail-one";
    struct Case
    {
        std::string login;
        std::string password;
        int32_t userID;
    };
    const Case cases[] = {
        {"alice", alicePassword, 1},
        {"ALICE", alicePassword, 0},
        {"card-7", alicePassword, 1},
        {"ACC.ALICE", alicePassword, 1},
        {"alice", std::string(32, 'p') + "something else", 1},
        {"alice", std::string(32, 'p'), 1},
        {"alice", std::string(31, 'p'), 0},
        {"alice", std::string(31, 'p') + "q", 0},
        {"alice", "", 0},
        {"gwBridge", "pw2", 2},
        {"gwbridge", "pw2", 0},
        {"nobody", "pw2", 0},
    };
    for (const Case& c : cases) {
        std::string display;
        EXPECT_EQ(m_db_.FindUserByLogin(c.login, c.password, &display), c.userID)
            << c.login << " / " << c.password;
        if (c.userID == 1) {
            EXPECT_EQ(display, "Alice Display");
        }
    }
    EXPECT_EQ(m_db_.GetUserRight(1, 11), 2);
    EXPECT_EQ(m_db_.GetUserRight(1, 13), -1);
}

TEST_F(DatabaseObjectTest, LoginAndLogoutKeepTheOnlineListAndWriteTheLog)
{
    m_db_.LoadAll();
    ASSERT_TRUE(m_db_.Start("192.168.7.7"));
    std::string name = "card-7";
    int32_t right = -1, id = 0;
    EXPECT_EQ(m_db_.UserLogin(name, std::string(32, 'p'), "10.1.1.1", 11, right, id), 0);
    EXPECT_EQ(name, "Alice Display");
    EXPECT_EQ(right, 2);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(m_db_.OnlineUsers().size(), 1u);
    EXPECT_EQ(m_db_.OnlineUsers()[0].name, "Alice Display");
    EXPECT_EQ(m_db_.OnlineUsers()[0].address, "10.1.1.1");

    std::string wrong = "alice";
    EXPECT_EQ(m_db_.UserLogin(wrong, "nope", "10.1.1.2", 11, right, id), 5);
    std::string outsider = "alice";
    EXPECT_EQ(m_db_.UserLogin(outsider, std::string(32, 'p'), "10.1.1.3", 13, right, id), 5)
        << "not a user of that conference";

    testing::internal::CaptureStdout();
    std::string gateway = "gwBridge";
    EXPECT_EQ(m_db_.UserLogin(gateway, "pw2", "10.1.1.4", 11, right, id), 0);
    EXPECT_EQ(m_db_.UserLogout(11, 2), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "网关登陆\n");

    EXPECT_EQ(m_db_.UserLogout(11, 1), 1);
    EXPECT_EQ(m_db_.UserLogout(11, 1), 6) << "no longer online";
    EXPECT_TRUE(m_db_.OnlineUsers().empty());
    m_db_.StopWorkers();

    const auto rows = Rows("select UserName,DisplayName,TelUserName,ConfName,TelConfName,Operation,LogTime,"
                           "IPAddress,ConfID from T_Log order by rowid");
    ASSERT_EQ(rows.size(), 4u) << "alice twice, the gateway twice; the failed attempts write nothing";
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"alice", "Alice Display", "tel-alice", kSevenHan.substr(0, 18),
                                        "tel-11", "用户登录", rows[0][6], "10.1.1.1", "11"}));
    // "YYYY-MM-DD   hh:mm:ss", three blanks between date and time.
    std::string shape = rows[0][6];
    for (char& c : shape)
        c = std::isdigit(static_cast<unsigned char>(c)) ? '9' : c;
    EXPECT_EQ(shape, "9999-99-99   99:99:99");
    EXPECT_EQ(rows[3][5], "用户登出");
    EXPECT_EQ(rows[3][7], "10.1.1.1") << "the logout names the address of the login";
}

TEST_F(DatabaseObjectTest, UserConferencesAreWholeThirtyTwoByteEntries)
{
    std::vector<uint8_t> entries(7, 0xEE);
    uint32_t bytes = 0;
    std::string name = "alice";
    ASSERT_EQ(m_db_.GetUserConferences(entries, bytes, name, std::string(32, 'p')), 0);
    EXPECT_EQ(name, "Alice Display");
    // Conferences 11 and 12 (right 0 for 14 leaves it out), laid out by hand.
    std::vector<uint8_t> expected(64, 0);
    expected[0] = 11;
    std::copy_n(kSevenHan.data(), 18, expected.begin() + 4);
    expected[26] = 5; // MaxUserCount
    expected[28] = 4; // CurUserCount of RT_ConfInfo
    expected[32] = 12;
    std::copy_n("Board", 5, expected.begin() + 36);
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(bytes, 64u);

    std::string stranger = "nobody";
    EXPECT_EQ(m_db_.GetUserConferences(entries, bytes, stranger, "x"), 5);
    Exec("DROP TABLE T_ConfUsers");
    EXPECT_EQ(m_db_.GetUserConferences(entries, bytes, name, "x"), 4);
}

TEST_F(DatabaseObjectTest, FullConferencesAndConferenceDetails)
{
    ASSERT_TRUE(m_db_.LoadAll());
    Exec("INSERT INTO RT_ConfInfo VALUES (14,9,0,0,0,0,'',0,0),(13,2,0,0,0,0,'',0,0)");
    const std::pair<int32_t, bool> cases[] = {{12, true}, {14, true}, {11, false}, {13, false}, {99, true}};
    for (const auto& [conf, full] : cases)
        EXPECT_EQ(m_db_.IsConfFull(conf), full) << conf;
    EXPECT_NE(Log().find("max_count:9  cur_count:9"), std::string::npos);

    DatabaseObject::ConfDetails details;
    EXPECT_EQ(m_db_.GetConfDetails(11, details), 0);
    EXPECT_EQ(details.ConfMode, 1);
    EXPECT_EQ(details.ConfType, 2);
    EXPECT_EQ(details.ftpAddress, "10.0.0.21");
    EXPECT_EQ(details.ftpPort, 21);
    EXPECT_EQ(details.strcAddress, "10.0.0.22");
    EXPECT_EQ(details.strcPort, 9000);
    EXPECT_EQ(details.ConfLocked, 1);
    EXPECT_EQ(details.controller, 7);
    EXPECT_EQ(details.controlled, 8);
    EXPECT_EQ(details.banner, "hello");
    EXPECT_EQ(details.bannerBytes, 6);
    EXPECT_EQ(details.RollTime, 3);
    EXPECT_EQ(details.FontColor, 255);

    DatabaseObject::ConfDetails lost;
    EXPECT_EQ(m_db_.GetConfDetails(13, lost), 0) << "devices missing from T_DeviceInfo";
    EXPECT_EQ(lost.ftpAddress, "");
    EXPECT_EQ(lost.strcPort, 0);
    DatabaseObject::ConfDetails unknown;
    EXPECT_EQ(m_db_.GetConfDetails(99, unknown), 1);
}

TEST_F(DatabaseObjectTest, StartNeedsTheDatabase)
{
    DatabaseObject none;
    EXPECT_FALSE(none.Start("127.0.0.1"));
    EXPECT_NE(Log().find("ERROR MCU: open database error!\r\n"), std::string::npos);
    none.StopWorkers();

    ASSERT_TRUE(m_db_.Start(std::string(80, 'h').c_str()));
    EXPECT_EQ(m_db_.HostAddress(), std::string(63, 'h'));
    EXPECT_EQ(m_db_.Conferences().size(), 4u);
    m_db_.StopWorkers();
}
// The server's stop removes its own run-time rows through the workers; a
// database that refuses the deletes gets its ERROR lines. Where no database
// was ever opened there is nothing of the server's to remove: one INFO line,
// nothing queued, no ERROR.
TEST_F(DatabaseObjectTest, TheServersStopRemovesItsRowsOnlyFromADatabaseItOpened)
{
    const std::string users = "DELETE FROM RT_UserInfo WHERE (mcuID = ?);";
    const std::string servers = "DELETE FROM RT_McuConfInfo WHERE (mcuID=?);";
    {
        DatabaseObject never;
        never.RemoveMcuRowsAndStop(10000);
        const std::string log = Log();
        EXPECT_NE(log.find("INFO  MCU: DatabaseObject::RemoveMcuRowsAndStop no database was opened"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        EXPECT_EQ(log.find("CDBThread"), std::string::npos) << "nothing queued: " << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }

    Exec("CREATE TRIGGER refuse_users BEFORE DELETE ON RT_UserInfo BEGIN SELECT RAISE(ABORT, 'kept'); END;"
         "CREATE TRIGGER refuse_servers BEFORE DELETE ON RT_McuConfInfo BEGIN SELECT RAISE(ABORT, 'kept'); "
         "END;");
    ASSERT_TRUE(m_db_.Start("127.0.0.1"));
    m_db_.RemoveMcuRowsAndStop(10000);
    const std::string log = Log();
    // Sent by the worker's pass or by its stop, whichever came first.
    for (const std::string& text : {users, servers})
        EXPECT_NE(log.find("sql error:" + text + "\r\n"), std::string::npos) << text << "\n" << log;
    EXPECT_EQ(Value("select count(*) from RT_UserInfo where mcuID = 10000"), "1");
    EXPECT_EQ(Value("select count(*) from RT_McuConfInfo where mcuID = 10000"), "1");
    EXPECT_EQ(log.find("no database was opened"), log.rfind("no database was opened")) << "said once, before";

    Exec("DROP TRIGGER refuse_users; DROP TRIGGER refuse_servers;");
    DatabaseObject opened;
    opened.SetConnectionString(ConnectionText().c_str());
    ASSERT_TRUE(opened.Start("127.0.0.1"));
    opened.RemoveMcuRowsAndStop(10000);
    EXPECT_EQ(Value("select count(*) from RT_UserInfo where mcuID = 10000"), "0");
    EXPECT_EQ(Value("select count(*) from RT_McuConfInfo where mcuID = 10000"), "0");
    EXPECT_EQ(Value("select count(*) from RT_UserInfo where mcuID = 20000"), "1") << "another server's row";
}
} // namespace
