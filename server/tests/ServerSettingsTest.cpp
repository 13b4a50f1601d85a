#include <gtest/gtest.h>

#include "ProfileFile.h"
#include "ServerSettings.h"
#include "TempDir.h"

class ServerSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }
    std::string Config(const std::string& text)
    {
        WriteAll(m_dir / "config.INI", text);
        return m_dir / "config.INI";
    }

    TempDir m_dir;
};

TEST_F(ServerSettingsTest, NoFileGivesDefaultsButRefusesToStart)
{
    ServerSettings s;
    std::string error;
    EXPECT_FALSE(s.Read(m_dir / "config.INI", &error));
    EXPECT_NE(error.find(m_dir / "config.INI"), std::string::npos) << error;
    EXPECT_NE(error.find("Password"), std::string::npos) << error;
    EXPECT_NE(error.find("[Server]"), std::string::npos) << error;
    EXPECT_EQ(s.mcuNo, 10000u);
    EXPECT_EQ(s.ipAddr, "127.0.0.1");
    EXPECT_EQ(s.tcpPort, 6998);
    EXPECT_EQ(s.audioPort, 10000);
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.maxLoginFailures, 10u);
    EXPECT_EQ(s.loginFailureSeconds, 120u);
    EXPECT_EQ(s.loginBanSeconds, 300u);

    // A file without the key refuses the same way.
    EXPECT_FALSE(ServerSettings{}.Read(Config("[Server]\nMcuNo=5\n")));
}

TEST_F(ServerSettingsTest, ValuesReadAsTheServerStoresThem)
{
    ServerSettings s;
    ASSERT_TRUE(s.Read(Config("[server]\n"
                              "mcuno= 42x\n"
                              "TCPPort=abc\n"
                              "AudioPort=70000\n"
                              "IPAddr=192.168.100.200:99\n"
                              "Password=" +
                              std::string(40, 'p') + "\n")));
    EXPECT_EQ(s.mcuNo, 42u);
    EXPECT_EQ(s.tcpPort, 0);                // letters read as 0
    EXPECT_EQ(s.audioPort, 70000 & 0xFFFF); // the low 16 bits
    EXPECT_EQ(s.ipAddr, "192.168.100.200");
    EXPECT_EQ(s.password, std::string(31, 'p'));

    ASSERT_TRUE(s.Read(Config("[Server]\nPassword=\n")));
    EXPECT_EQ(s.password, ""); // present but empty is the owner's choice

    ASSERT_TRUE(s.Read(Config("[Server]\nPassword=x\nMaxLoginFailures=0\nLoginFailureSeconds=30\n"
                              "LoginBanSeconds=7\n")));
    EXPECT_EQ(s.maxLoginFailures, 0u);
    EXPECT_EQ(s.loginFailureSeconds, 30u);
    EXPECT_EQ(s.loginBanSeconds, 7u);
}

TEST_F(ServerSettingsTest, ShippedFileCarriesEveryDefault)
{
    ServerSettings s;
    ASSERT_TRUE(s.Read(QUILLON_SERVER_CONFIG));
    EXPECT_EQ(s.mcuNo, 10000u);
    EXPECT_EQ(s.ipAddr, "127.0.0.1");
    EXPECT_EQ(s.password, "908172");
    EXPECT_EQ(s.tcpPort, 6998);
    EXPECT_EQ(s.audioPort, 10000);
    EXPECT_EQ(s.maxLoginFailures, 10u);
    EXPECT_EQ(s.loginFailureSeconds, 120u);
    EXPECT_EQ(s.loginBanSeconds, 300u);

    const ProfileFile file(QUILLON_SERVER_CONFIG);
    const struct
    {
        const char* section;
        const char* key;
        const char* value;
    } monitorKeys[] = {
        {"VEZAzirid", "McuNo", "xxx-xxxxx"},      {"VEZAzirid", "McuType", "xxx-xxxxx"},
        {"VEZAzirid", "Version", "V4.5.1"},       {"Config", "CpuUsedWarn", "99"},
        {"Config", "MemUsedWarn", "90"},          {"Config", "HardDiscSpace", "100"},
        {"DbServer", "DbName", "pavistra"},       {"DbServer", "DbUserName", "sa"},
        {"DbServer", "DbPassword", "PelnosuRik"},
    };
    for (const auto& k : monitorKeys)
        EXPECT_EQ(file.GetString(k.section, k.key, "<missing>", 19), k.value) << k.section << "/" << k.key;
    EXPECT_TRUE(file.HasKey("DbServer", "DbIPAddress"));
}
