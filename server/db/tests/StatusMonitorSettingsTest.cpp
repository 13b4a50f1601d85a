#include <gtest/gtest.h>

#include <memory>

#include "ServerLogger.h"
#include "StatusMonitorSettings.h"
#include "TempDir.h"

namespace {

class StatusMonitorSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        m_logPath = m_dir / "server.log";
        m_log = std::make_unique<ServerLogger>("MCU", m_logPath);
        ServerLogger::SetProcess(m_log.get());
    }
    void TearDown() override
    {
        ServerLogger::SetProcess(nullptr);
        m_log.reset();
    }
    std::string Config(const std::string& text)
    {
        WriteAll(m_dir / "config.INI", text);
        return m_dir / "config.INI";
    }
    std::string LogText()
    {
        ServerLogger::SetProcess(nullptr);
        m_log.reset(); // flushes and closes the file
        return ReadAll(m_logPath);
    }

    TempDir m_dir;
    std::string m_logPath;
    std::unique_ptr<ServerLogger> m_log;
};

TEST_F(StatusMonitorSettingsTest, WithoutPasswordKeepsDefaultsButDoesNotConnect)
{
    for (const std::string& text : {std::string(), std::string("[DbServer]\nDbName=conf\n")}) {
        const std::string path = text.empty() ? m_dir / "missing.INI" : Config(text);
        StatusMonitorSettings s;
        std::string error;
        EXPECT_FALSE(s.Read(path, &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find("DbPassword"), std::string::npos) << error;
        EXPECT_NE(error.find("[DbServer]"), std::string::npos) << error;
        EXPECT_FALSE(s.hasDbPassword);
        EXPECT_EQ(s.ConnectionText(), "") << "no connection text, so no connection";
        EXPECT_EQ(s.deviceId, "xxx-xxxxx");
        EXPECT_EQ(s.deviceType, "xxx-xxxxx");
        EXPECT_EQ(s.version, "V4.5.1");
        EXPECT_EQ(s.cpuUsedWarn, 99u);
        EXPECT_EQ(s.memUsedWarn, 90u);
        EXPECT_EQ(s.hardDiscSpace, 100u);
        EXPECT_EQ(s.dbIpAddress, "192.168.0.10");
        EXPECT_EQ(s.dbUserName, "sa");
    }
    EXPECT_NE(LogText().find("key DbPassword in section [DbServer] is missing"), std::string::npos)
        << "the reason is logged";
}

TEST_F(StatusMonitorSettingsTest, ValuesAsTheMonitorUsesThem)
{
    StatusMonitorSettings s;
    ASSERT_TRUE(s.Read(Config("[vezazirid]\n"
                              "mcuno=MCU-0001-ABCDEFGHIJKLMNOP\n" // 26 characters: cut to 19
                              "McuType=VX-200\n"
                              "Version=V5.0\n"
                              "[Config]\n"
                              "CpuUsedWarn= 80%\n"
                              "MemUsedWarn=lots\n"
                              "HardDiscSpace=-5\n"
                              "[DbServer]\n"
                              "DbName=/srv/q/conf.db\n"
                              "DbIPAddress=10.1.2.3\n"
                              "DbUserName=monitor\n"
                              "DbPassword=s3cret;x\n")));
    EXPECT_EQ(s.deviceId, "MCU-0001-ABCDEFGHIJ");
    EXPECT_EQ(s.deviceType, "VX-200");
    EXPECT_EQ(s.version, "V5.0");
    EXPECT_EQ(s.cpuUsedWarn, 80u);  // digits up to the first other character
    EXPECT_EQ(s.memUsedWarn, 0u);   // letters read as 0
    EXPECT_EQ(s.hardDiscSpace, 0u); // negative reads as 0
    EXPECT_EQ(s.ConnectionText(), "database=/srv/q/conf.db;server=10.1.2.3;uid=monitor;pwd=s3cret;x");

    // Present but empty is the owner's choice.
    ASSERT_TRUE(s.Read(Config("[DbServer]\nDbPassword=\n")));
    EXPECT_EQ(s.ConnectionText(), "database=pavistra;server=192.168.0.10;uid=sa;pwd=");

    EXPECT_EQ(LogText().find("s3cret"), std::string::npos) << "the password is never logged";
}

TEST_F(StatusMonitorSettingsTest, ShippedFileCarriesEveryDefault)
{
    StatusMonitorSettings s;
    ASSERT_TRUE(s.Read(QUILLON_SERVER_CONFIG));
    const StatusMonitorSettings defaults;
    EXPECT_EQ(s.deviceId, defaults.deviceId);
    EXPECT_EQ(s.deviceType, defaults.deviceType);
    EXPECT_EQ(s.version, defaults.version);
    EXPECT_EQ(s.cpuUsedWarn, defaults.cpuUsedWarn);
    EXPECT_EQ(s.memUsedWarn, defaults.memUsedWarn);
    EXPECT_EQ(s.hardDiscSpace, defaults.hardDiscSpace);
    EXPECT_EQ(s.dbName, defaults.dbName);
    EXPECT_EQ(s.dbIpAddress, defaults.dbIpAddress);
    EXPECT_EQ(s.dbUserName, defaults.dbUserName);
}

} // namespace
