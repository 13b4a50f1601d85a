#include <gtest/gtest.h>

#include <functional>

#include "Commands.h"
#include "DatabaseObject.h"
#include "DbFixture.h"

namespace {
using Rows_ = std::vector<std::vector<std::string>>;

class DatabaseWritersTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        Exec("INSERT INTO T_ConfInfo (ConfID,ConfName,TelConfName,MaxUserCount) VALUES (11,'Board','tel',5);"
             "INSERT INTO T_UserInfo (UserID,UserName,UserPassword,DisplayName) VALUES "
             "(1,'alice','pw','Alice');"
             "INSERT INTO T_ConfUsers VALUES (11,1,1);"
             "INSERT INTO RT_ConfInfo VALUES (11,1,0,0,0,0,'',5,3368652),(12,0,0,0,0,0,'',5,3368652);"
             "INSERT INTO RT_UserInfo (userID,mcuID,confID,szUserName) VALUES"
             " (1,10000,11,'a'),(2,10000,12,'b'),(3,20000,11,'c'),(4,20000,12,'d');"
             "INSERT INTO RT_UserKickedInfo VALUES (1,12,1,0,0),(2,12,1,0,0),(3,13,1,0,0);"
             "INSERT INTO RT_McuConfInfo VALUES (10000,11,1),(10000,12,1),(20000,11,1);");
        m_db_.SetConnectionString(ConnectionText().c_str());
        ASSERT_TRUE(m_db_.Start("127.0.0.1"));
    }
    void TearDown() override
    {
        m_db_.StopWorkers();
        DbFixture::TearDown();
    }
    // Lets the workers send everything queued.
    void Flush() { m_db_.StopWorkers(); }

    DatabaseObject m_db_;
};

std::vector<uint8_t> BannerCommand(const std::string& text, uint32_t rollTime, uint32_t colour)
{
    SetBanner banner;
    banner.rollTime = rollTime;
    banner.fontColor = colour;
    banner.text = text;
    return EncodeCommand(CommandHeader{}, banner);
}

TEST_F(DatabaseWritersTest, EachWritersStatementReachesTheDatabase)
{
    struct Case
    {
        const char* name;
        std::function<bool(DatabaseObject&)> write;
        const char* query;
        Rows_ rows;
    };
    const std::vector<uint8_t> banner = BannerCommand("it's up", 4, 0x00FF00);
    const Case cases[] = {
        {"SetUserBroadcasting",
         [](DatabaseObject& d) { return d.SetUserBroadcasting(1, 10000, 11, 1); },
         "select bBroadcasting from RT_UserInfo where userID=1",
         {{"1"}}},
        {"SetUserDataStatus",
         [](DatabaseObject& d) { return d.SetUserDataStatus(1, 10000, 11, 3); },
         "select bDataStatus from RT_UserInfo where userID=1",
         {{"3"}}},
        {"SetUserSpeakStatus",
         [](DatabaseObject& d) { return d.SetUserSpeakStatus(3, 20000, 11, 2); },
         "select userID from RT_UserInfo where bSpeekStatus=2",
         {{"3"}}},
        {"SetUserDevices",
         [](DatabaseObject& d) { return d.SetUserDevices(1, 10000, 11, 1, 0, 3, 2); },
         "select bHasVideo,bHasAudio,nVideoDeviceCount,nCurVideoDevIndex from RT_UserInfo where userID=1",
         {{"1", "0", "3", "2"}}},
        {"InsertRtUser",
         [](DatabaseObject& d) { return d.InsertRtUser(9, 10000, 11, 2, "neu"); },
         "select mcuID,confID,bUserType,szUserName from RT_UserInfo where userID=9",
         {{"10000", "11", "2", "neu"}}},
        {"DeleteRtUser",
         [](DatabaseObject& d) { return d.DeleteRtUser(3, 20000, 11); },
         "select userID from RT_UserInfo order by userID",
         {{"1"}, {"2"}, {"4"}}},
        {"DeleteRtUser without server",
         [](DatabaseObject& d) { return d.DeleteRtUser(4, 0, 12); },
         "select userID from RT_UserInfo order by userID",
         {{"1"}, {"2"}, {"3"}}},
        {"DeleteRtUsersOfMcu in a conference",
         [](DatabaseObject& d) { return d.DeleteRtUsersOfMcu(20000, 12); },
         "select userID from RT_UserInfo order by userID",
         {{"1"}, {"2"}, {"3"}}},
        {"UpdateConfUserCount",
         [](DatabaseObject& d) { return d.UpdateConfUserCount(11, 4); },
         "select r.CurUserCount, t.CurUserCount from RT_ConfInfo r, T_ConfInfo t where r.confID=11 and "
         "t.ConfID=11",
         {{"4", "4"}}},
        {"DeleteRtConf",
         [](DatabaseObject& d) { return d.DeleteRtConf(12); },
         "select confID from RT_ConfInfo",
         {{"11"}}},
        {"SetConfBanner",
         [&](DatabaseObject& d) { return d.SetConfBanner(11, banner.size(), banner.data()); },
         "select ConferCharSize,ConferChar,RollTime,FontColor from RT_ConfInfo where confID=11",
         {{"8", "it's up", "4", "65280"}}},
        {"SetConfLocked",
         [](DatabaseObject& d) { return d.SetConfLocked(11, 1); },
         "select ConfLocked from RT_ConfInfo where confID=11",
         {{"1"}}},
        {"SetConfController",
         [](DatabaseObject& d) { return d.SetConfController(11, 5, 6); },
         "select UserControlerId,UserControledId from RT_ConfInfo where confID=11",
         {{"5", "6"}}},
        {"InsertMcuConf",
         [](DatabaseObject& d) { return d.InsertMcuConf(30000, 15); },
         "select userNum from RT_McuConfInfo where mcuID=30000 and confID=15",
         {{"0"}}},
        {"udpateMcuConfUserCount",
         [](DatabaseObject& d) { return d.udpateMcuConfUserCount(20000, 11, 9); },
         "select userNum from RT_McuConfInfo where mcuID=20000",
         {{"9"}}},
        {"DeleteMcuConf",
         [](DatabaseObject& d) { return d.DeleteMcuConf(11, 10000); },
         "select mcuID,confID from RT_McuConfInfo order by mcuID,confID",
         {{"10000", "12"}, {"20000", "11"}}},
        {"DeleteMcuConf of a server",
         [](DatabaseObject& d) { return d.DeleteMcuConf(0, 10000); },
         "select mcuID,confID from RT_McuConfInfo",
         {{"20000", "11"}}},
        {"clearMcuInfor",
         [](DatabaseObject& d) { return d.clearMcuInfor(20000); },
         "select (select count(*) from RT_McuConfInfo where mcuID=20000) + "
         "(select count(*) from RT_UserInfo where mcuID=20000)",
         {{"0"}}},
        {"InsertUserKicked",
         [](DatabaseObject& d) { return d.InsertUserKicked(7, 11, 1, 30, 40); },
         "select bKicked,LeftTime,lastTime from RT_UserKickedInfo where userID=7 and confID=11",
         {{"1", "30", "40"}}},
        {"UpdateUserKicked",
         [](DatabaseObject& d) { return d.UpdateUserKicked(3, 13, 0, 5, 6); },
         "select bKicked,LeftTime,lastTime from RT_UserKickedInfo where userID=3",
         {{"0", "5", "6"}}},
        {"DeleteUserKicked",
         [](DatabaseObject& d) { return d.DeleteUserKicked(2, 12); },
         "select userID from RT_UserKickedInfo order by userID",
         {{"1"}, {"3"}}},
        {"DeleteUserKicked of a conference",
         [](DatabaseObject& d) { return d.DeleteUserKicked(0, 12); },
         "select userID from RT_UserKickedInfo",
         {{"3"}}},
        {"WriteToT_Log",
         [](DatabaseObject& d) { return d.WriteToT_Log(1, 11, "10.9.9.9", "op") == 1; },
         "select UserName,ConfName,Operation,IPAddress,ConfID from T_Log",
         {{"alice", "Board", "op", "10.9.9.9", "11"}}},
        {"WriteToT_Log of a stranger",
         [](DatabaseObject& d) { return d.WriteToT_Log(2, 11, "x", "op") == 1; },
         "select count(*) from T_Log",
         {{"0"}}},
    };
    const std::string seed =
        "DELETE FROM RT_UserInfo; DELETE FROM RT_ConfInfo; DELETE FROM RT_McuConfInfo;"
        "DELETE FROM RT_UserKickedInfo; DELETE FROM T_Log;"
        "INSERT INTO RT_ConfInfo VALUES (11,1,0,0,0,0,'',5,3368652),(12,0,0,0,0,0,'',5,3368652);"
        "INSERT INTO RT_UserInfo (userID,mcuID,confID,szUserName) VALUES"
        " (1,10000,11,'a'),(2,10000,12,'b'),(3,20000,11,'c'),(4,20000,12,'d');"
        "INSERT INTO RT_UserKickedInfo VALUES (1,12,1,0,0),(2,12,1,0,0),(3,13,1,0,0);"
        "INSERT INTO RT_McuConfInfo VALUES (10000,11,1),(10000,12,1),(20000,11,1);";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec(seed);
        DatabaseObject db;
        db.SetConnectionString(ConnectionText().c_str());
        ASSERT_TRUE(db.Start("127.0.0.1"));
        EXPECT_TRUE(c.write(db));
        db.StopWorkers();
        EXPECT_EQ(Rows(c.query), c.rows);
    }
    EXPECT_EQ(Log().find("ERROR"), std::string::npos) << Log();
}

TEST_F(DatabaseWritersTest, IdsFailingTheirChecksQueueNothing)
{
    const std::vector<uint8_t> notABanner(40, 0);
    const std::pair<const char*, std::function<bool(DatabaseObject&)>> cases[] = {
        {"broadcasting, user 0", [](DatabaseObject& d) { return d.SetUserBroadcasting(0, 1, 1, 1); }},
        {"broadcasting, value -1", [](DatabaseObject& d) { return d.SetUserBroadcasting(1, 1, 1, -1); }},
        {"data status, server 0", [](DatabaseObject& d) { return d.SetUserDataStatus(1, 0, 1, 1); }},
        {"speak status, conference 0", [](DatabaseObject& d) { return d.SetUserSpeakStatus(1, 1, 0, 1); }},
        {"devices, user -3", [](DatabaseObject& d) { return d.SetUserDevices(-3, 1, 1, 1, 1, 1, 1); }},
        {"delete user, conference -1", [](DatabaseObject& d) { return d.DeleteRtUser(1, 1, -1); }},
        {"kick, conference 0", [](DatabaseObject& d) { return d.InsertUserKicked(1, 0, 1, 1, 1); }},
        {"kick update, user 0", [](DatabaseObject& d) { return d.UpdateUserKicked(0, 1, 1, 1, 1); }},
        {"kick delete, user -1", [](DatabaseObject& d) { return d.DeleteUserKicked(-1, 1); }},
        {"banner that is not one",
         [&](DatabaseObject& d) { return d.SetConfBanner(11, 40, notABanner.data()); }},
        {"banner without bytes", [](DatabaseObject& d) { return d.SetConfBanner(11, 0, nullptr); }},
    };
    for (const auto& [name, write] : cases) {
        EXPECT_FALSE(write(m_db_)) << name;
        for (size_t q = 0; q < DatabaseObject::kQueues; ++q)
            EXPECT_TRUE(m_db_.QueueOf(static_cast<DatabaseObject::Queue>(q)).Empty()) << name;
    }
}

TEST_F(DatabaseWritersTest, EdgeRowsOfTheRunTimeTables)
{
    m_db_.LoadRtUserInfo();
    ASSERT_EQ(m_db_.RtUsers().size(), 4u);
    m_db_.InsertRtConf(7);
    EXPECT_TRUE(m_db_.DeleteRtUsersOfMcu(10000, 0));
    ASSERT_EQ(m_db_.RtUsers().size(), 2u) << "that server's users leave the list";
    EXPECT_EQ(m_db_.RtUsers()[0].mcuID, 20000);

    m_db_.LoadRtMcuConf();
    m_db_.LoadRtConfInfo();
    m_db_.DeleteRtConfsOfMcu(10000);
    ASSERT_EQ(m_db_.RtConferences().size(), 0u) << "conferences 11 and 12 of server 10000 leave the list";
    Flush();

    EXPECT_EQ(Rows("select CurUserCount,ConfLocked,ConferCharSize,ConferChar,UserControlerId,UserControledId,"
                   "RollTime,FontColor from RT_ConfInfo where confID=7"),
              (Rows_{{"0", "0", "0", "", "0", "0", "5", "3368652"}}));
    EXPECT_EQ(Rows("select userID from RT_UserInfo order by userID"), (Rows_{{"3"}, {"4"}}));
    EXPECT_EQ(Rows("select confID from RT_ConfInfo"), (Rows_{{"7"}}));
}

TEST_F(DatabaseWritersTest, HostileValuesAreStoredByteForByteAndNeverRunAsSql)
{
    const std::vector<std::string> names = {
        "O'Brien",
        "'); DROP TABLE T_UserInfo; --",
        std::string("nul\0inside", 10),
        std::string(64 * 1024, 'x') + "'",
        "\xff\xfe invalid \xc3",
        "%s%n%s%n",
    };
    const std::string tables = Value("select count(*) from sqlite_master where type='table'");
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(m_db_.InsertRtUser(100 + static_cast<int32_t>(i), 10000, 11, 1, names[i]));
    std::vector<std::vector<uint8_t>> banners;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].find('\0') == std::string::npos)
            banners.push_back(BannerCommand(names[i], 1, 2));
    // Each banner overwrites the last; the table checks them one at a time.
    for (const auto& banner : banners) {
        ASSERT_TRUE(m_db_.SetConfBanner(12, banner.size(), banner.data()));
        Flush();
        const SetBanner sent = *ParseCommand<SetBanner>(banner);
        EXPECT_EQ(Rows("select ConferChar, ConferCharSize from RT_ConfInfo where confID=12"),
                  (Rows_{{sent.text, std::to_string(sent.text.size() + 1)}}));
        ASSERT_TRUE(m_db_.Start("127.0.0.1"));
    }
    std::string login = "alice";
    int32_t right = 0, id = 0;
    ASSERT_EQ(m_db_.UserLogin(login, "pw", names[1], 11, right, id), 0);
    Flush();

    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Value("select szUserName from RT_UserInfo where userID=" + std::to_string(100 + i)),
                  names[i])
            << i;
    EXPECT_EQ(Value("select IPAddress from T_Log"), names[1]);
    EXPECT_EQ(Value("select count(*) from sqlite_master where type='table'"), tables);
    EXPECT_EQ(Value("select count(*) from T_UserInfo"), "1");
    EXPECT_EQ(Log().find("ERROR"), std::string::npos) << Log();
}
} // namespace
