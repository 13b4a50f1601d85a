#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "ProfileFile.h"

namespace fs = std::filesystem;

class ProfileFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/profilefile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_path = (m_dir / "config.INI").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }
    void WriteFile(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }

    fs::path m_dir;
    std::string m_path;
};

TEST_F(ProfileFileTest, MissingFileGivesDefaults)
{
    ProfileFile file(m_path);
    EXPECT_FALSE(file.Exists());
    EXPECT_FALSE(file.HasKey("Server", "McuNo"));
    EXPECT_EQ(file.GetString("Server", "IPAddr", "127.0.0.1", 15), "127.0.0.1");
    EXPECT_EQ(file.GetInt("Config", "CpuUsedWarn", 99), 99u);
}

TEST_F(ProfileFileTest, NamesMatchWithoutCaseAndValuesAreCut)
{
    WriteFile("[SERVER]\r\nipaddr=192.168.100.200.7\r\nName=\xe4\xbc\x9a\xe8\xae\xae\r\n");
    ProfileFile file(m_path);
    EXPECT_TRUE(file.Exists());
    EXPECT_TRUE(file.HasKey("Server", "IPAddr"));
    EXPECT_EQ(file.GetString("server", "IPADDR", "", 15), "192.168.100.200");
    // Four bytes leave room for one three-byte character only.
    EXPECT_EQ(file.GetString("Server", "Name", "", 4), "\xe4\xbc\x9a");
    EXPECT_EQ(file.GetString("Server", "Other", "fallback", 3), "fal");
}

TEST_F(ProfileFileTest, NumbersReadLikeAtoi)
{
    const struct
    {
        const char* text;
        int32_t atoi;
    } cases[] = {
        {"42", 42},
        {" 42x", 42},
        {"\t-7", -7},
        {"+8", 8},
        {"abc", 0},
        {"", 0},
        {"- 3", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    std::string ini = "[Config]\n";
    int i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileAtoi(c.text), c.atoi) << '"' << c.text << '"';
        ini += "K" + std::to_string(i++) + "=" + c.text + "\n";
    }
    WriteFile(ini);
    ProfileFile file(m_path);
    EXPECT_EQ(file.GetInt("Config", "K1", 5), 42u);
    EXPECT_EQ(file.GetInt("Config", "K2", 5), 0u); // negative reads as 0
    EXPECT_EQ(file.GetInt("Config", "K4", 5), 0u); // letters read as 0, not the default
    EXPECT_EQ(file.GetInt("Config", "Missing", 5), 5u);
}

TEST_F(ProfileFileTest, WriteKeepsTheRestOfTheFile)
{
    WriteFile("[Server]\nMcuNo=7\n[ProcessServer]\nCount=2\n");
    {
        ProfileFile file(m_path);
        ASSERT_TRUE(file.WriteString("server", "Password", "secret"));
        ASSERT_TRUE(file.WriteString("Server", "McuNo", "8"));
    }
    ProfileFile reread(m_path);
    EXPECT_EQ(reread.GetString("Server", "Password", ""), "secret");
    EXPECT_EQ(reread.GetInt("Server", "McuNo", 0), 8u);
    EXPECT_EQ(reread.GetInt("ProcessServer", "Count", 0), 2u);

    ProfileFile created((m_dir / "new.INI").string());
    EXPECT_TRUE(created.WriteString("A", "b", "c"));
    EXPECT_EQ(ProfileFile((m_dir / "new.INI").string()).GetString("a", "B", ""), "c");
    EXPECT_FALSE(ProfileFile((m_dir / "no/such/dir.INI").string()).WriteString("A", "b", "c"));
}

TEST_F(ProfileFileTest, WriteChangesOnlyTheValueBytes)
{
    struct Case
    {
        std::string before, section, key, value, after;
    };
    const Case cases[] = {
        // the value replaced in place: spacing, comments and line ends stay
        {"; server\r\n[Server]\r\nPassword = old \r\nTCPPort=6998\r\n\r\n[Db]\r\nDbPassword=x\r\n", "SERVER",
         "password", "new", "; server\r\n[Server]\r\nPassword =new\r\nTCPPort=6998\r\n\r\n[Db]\r\nDbPassword=x\r\n"},
        // a key of the same name in another section is not touched
        {"[Db]\nPassword=a\n\n[Server]\nIPAddr=1\n\n[X]\n", "Server", "Password", "b",
         "[Db]\nPassword=a\n\n[Server]\nIPAddr=1\nPassword=b\n\n[X]\n"},
        // a missing section goes to the end, after a line break the file lacked
        {"[A]\nk=v", "Server", "IPAddr", "10.1.2.3", "[A]\nk=v\n[Server]\nIPAddr=10.1.2.3\n"},
        {"[Server]\n;Password=commented\n", "Server", "Password", "p",
         "[Server]\n;Password=commented\nPassword=p\n"},
    };
    for (const Case& c : cases) {
        WriteFile(c.before);
        ProfileFile file(m_path);
        ASSERT_TRUE(file.WriteString(c.section, c.key, c.value));
        std::ifstream in(m_path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.after) << c.before;
        EXPECT_EQ(file.GetString(c.section, c.key, "?"), c.value);
    }
    ProfileFile file(m_path);
    EXPECT_FALSE(file.WriteString("Server", "Password", "a\n[Evil]\nx=1"));
    EXPECT_EQ(ProfileFile(m_path).GetString("Evil", "x", "none"), "none");
}

TEST_F(ProfileFileTest, WriteKeepsTheFileModeAndCreatesWithTheGivenMode)
{
    WriteFile("[Server]\nPassword=a\n");
    chmod(m_path.c_str(), 0640);
    ASSERT_TRUE(ProfileFile(m_path).WriteString("Server", "Password", "b"));
    struct stat st{};
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string created = (m_dir / "new.INI").string();
    ProfileFile file(created);
    file.SetNewFileMode(0600);
    ASSERT_TRUE(file.WriteString("Server", "Password", "c"));
    ASSERT_EQ(stat(created.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A mode given for every write replaces the file's own, also on a file it creates.
    for (const std::string& path : {m_path, (m_dir / "private.INI").string()}) {
        ProfileFile secret(path);
        secret.SetFileMode(0600);
        ASSERT_TRUE(secret.WriteString("Server", "Password", "d"));
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
        EXPECT_EQ(ProfileFile(path).GetString("Server", "Password", ""), "d");
    }
}
