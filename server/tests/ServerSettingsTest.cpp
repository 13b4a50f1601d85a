#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_EQ(s.mcuNo, 10000u);
    EXPECT_EQ(s.tcpPort, 6998);
    EXPECT_EQ(s.audioPort, 10000);
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.maxLoginFailures, 10u);
    EXPECT_EQ(s.loginFailureSeconds, 120u);
    EXPECT_EQ(s.loginBanSeconds, 300u);
}

// What the server cannot run with: no password (a missing key or an empty
// value, which would admit everyone), a password longer than any client
// sends, a file it cannot read, a command port that reads as 0 (one the
// system picks, which no client knows).
TEST_F(ServerSettingsTest, RefusesWhatTheServerCannotRunWith)
{
    const struct
    {
        std::string text;
        std::vector<std::string> named;
    } cases[] = {
        {"[Server]\nMcuNo=5\n", {"Password", "[Server]", "missing"}},
        {"[Server]\nPassword=\n", {"Password", "[Server]", "empty"}},
        {"[Server]\nPassword=  \t\n", {"Password", "empty"}},
        {"[Server]\nPassword=" + std::string(32, 'p') + "\n", {"Password", "[Server]", "31 bytes"}},
        {"[Server]\nPassword=" + std::string(40, 'p') + "\n", {"Password", "31 bytes"}},
        // Eleven Chinese characters, 33 bytes: cut to 32 at a character
        // boundary they would pass for ten.
        {"[Server]\nPassword=密码密码密码密码密码密\n", {"Password", "31 bytes"}},
        {"[Server]\nPassword=pw\nTCPPort=abc\n", {"TCPPort", "\"abc\""}},
        {"[Server]\nPassword=pw\nTCPPort=\n", {"TCPPort", "\"\""}},
        {"[Server]\nPassword=pw\nTCPPort=65536\n", {"TCPPort", "\"65536\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ServerSettings{}.Read(Config(c.text), &error));
        EXPECT_NE(error.find(m_dir / "config.INI"), std::string::npos) << error;
        for (const std::string& word : c.named)
            EXPECT_NE(error.find(word), std::string::npos) << word << ": " << error;
    }

    std::filesystem::remove(m_dir / "config.INI");
    std::filesystem::create_directory(m_dir / "config.INI");
    std::string error;
    EXPECT_FALSE(ServerSettings{}.Read(m_dir / "config.INI", &error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

// A block of zeros in the file, as a crash leaves it, hides none of the keys after it.
TEST_F(ServerSettingsTest, KeysAfterANulLineAreRead)
{
    ServerSettings s;
    ASSERT_TRUE(s.Read(Config(std::string("[Server]\nMcuNo=5\n\0\0\0\0\nPassword=pw\nTCPPort=7005\n", 47))));
    EXPECT_EQ(s.mcuNo, 5u);
    EXPECT_EQ(s.password, "pw");
    EXPECT_EQ(s.tcpPort, 7005);
}

TEST_F(ServerSettingsTest, ValuesReadAsTheServerStoresThem)
{
    ServerSettings s;
    ASSERT_TRUE(s.Read(Config("[server]\n"
                              "mcuno= 42x\n"
                              "TCPPort=65537\n"
                              "AudioPort=70000\n"
                              "IPAddr=192.168.100.200:99\n"
                              "Password=pw\n")));
    EXPECT_EQ(s.mcuNo, 42u);
    EXPECT_EQ(s.tcpPort, 1);                // the low 16 bits
    EXPECT_EQ(s.audioPort, 70000 & 0xFFFF); // the low 16 bits

    ASSERT_TRUE(s.Read(Config("[Server]\nPassword=x\nMaxLoginFailures=0\nLoginFailureSeconds=30\n"
                              "LoginBanSeconds=7\n")));
    EXPECT_EQ(s.maxLoginFailures, 0u);
    EXPECT_EQ(s.loginFailureSeconds, 30u);
    EXPECT_EQ(s.loginBanSeconds, 7u);
}

// The longest password a login carries, in bytes, is taken whole.
TEST_F(ServerSettingsTest, APasswordAtTheMaximumIsTakenWhole)
{
    for (const std::string& password :
         {std::string(31, 'p'), std::string("会议室密码一二三四五") + "x", std::string("pw")}) {
        SCOPED_TRACE(password);
        ServerSettings s;
        ASSERT_TRUE(s.Read(Config("[Server]\nPassword=" + password + "\n")));
        EXPECT_EQ(s.password, password);
    }
}

TEST_F(ServerSettingsTest, ShippedFileCarriesEveryDefault)
{
    ServerSettings s;
    ASSERT_TRUE(s.Read(QUILLON_SERVER_CONFIG));
    EXPECT_EQ(s.mcuNo, 10000u);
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
