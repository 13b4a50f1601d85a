#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "FailingFolderSync.h"
#include "FileAcl.h"
#include "FileOwner.h"
#include "ProfileFile.h"
#include "PythonIniReader.h"
#include "TempDir.h"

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

// A crash or a full disk often leaves a block of zeros in a settings file;
// other junk bytes turn up too. None of them hides the keys after it, and a
// write changes the one value and keeps the junk and every other line.
TEST_F(ProfileFileTest, BytesThatAreNoTextHideNoKeyAndSurviveAWrite)
{
    const std::string junk[] = {
        std::string("\0\0\0\0\n", 5),
        std::string(32, '\0'),
        std::string("Bit\0Rate=1\n", 11),
        std::string("\x01\x1a\xff\xfe\x80\n", 6),
        "\r", // an old Macintosh line end is a line end to the reader
    };
    for (const std::string& bad : junk) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        const std::string before =
            "[Config]\nFirst=1\n" + bad + "Video_BitRate=512\nLast=3\n[Other]\nKey=4\n";
        WriteFile(before);
        ProfileFile file(m_path);
        EXPECT_EQ(file.GetInt("Config", "First", 0), 1u);
        EXPECT_EQ(file.GetInt("Config", "Video_BitRate", 0), 512u);
        EXPECT_EQ(file.GetInt("Config", "Last", 0), 3u);
        EXPECT_EQ(file.GetInt("Other", "Key", 0), 4u);

        ASSERT_TRUE(file.WriteString("Config", "Last", "30"));
        ASSERT_TRUE(file.WriteString("Config", "Video_BitRate", "1024"));
        ASSERT_TRUE(file.WriteString("Config", "First", "10"));
        ASSERT_TRUE(file.WriteString("Config", "Added", "5"));
        std::string after = before;
        after.replace(after.find("Last=3"), 6, "Last=30");
        after.replace(after.find("Video_BitRate=512"), 17, "Video_BitRate=1024");
        after.replace(after.find("First=1"), 7, "First=10");
        after.insert(after.find("[Other]"), "Added=5\n");
        std::ifstream in(m_path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), after);
        const ProfileFile reread(m_path);
        EXPECT_EQ(reread.GetInt("Config", "Video_BitRate", 0), 1024u);
        EXPECT_EQ(reread.GetInt("Config", "Last", 0), 30u);
        EXPECT_EQ(reread.GetInt("Other", "Key", 0), 4u);
    }
}

// A settings file that is a symbolic link (to a file kept elsewhere) stays
// one: the write goes to the file it names, whose mode it keeps, and nothing
// is left beside either of them.
TEST_F(ProfileFileTest, WriteThroughASymbolicLinkChangesTheFileItNames)
{
    fs::create_directories(m_dir / "kept");
    const fs::path target = m_dir / "kept" / "real.INI";
    std::ofstream(target, std::ios::binary) << "[Server]\nPassword=a\nTCPPort=7005\n";
    chmod(target.c_str(), 0640);
    fs::create_symlink("kept/middle.INI", m_path);             // relative, to a link
    fs::create_symlink(target, m_dir / "kept" / "middle.INI"); // absolute
    {
        ProfileFile file(m_path);
        ASSERT_EQ(file.GetInt("Server", "TCPPort", 0), 7005u);
        ASSERT_TRUE(file.WriteString("Server", "Password", "b"));
        EXPECT_EQ(file.GetString("Server", "Password", ""), "b");
    }
    EXPECT_TRUE(fs::is_symlink(m_path));
    EXPECT_TRUE(fs::is_symlink(m_dir / "kept" / "middle.INI"));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[Server]\nPassword=b\nTCPPort=7005\n");
    struct stat st
    {
    };
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    size_t entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir))
        entries += entry.is_directory() ? 0 : 1;
    EXPECT_EQ(entries, 3u) << "the two links and the file";

    // A link to a file that does not exist yet: the first write creates it.
    const fs::path dangling = m_dir / "dangling.INI";
    fs::create_symlink("kept/later.INI", dangling);
    ASSERT_TRUE(ProfileFile(dangling.string()).WriteString("A", "b", "c"));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(ProfileFile((m_dir / "kept" / "later.INI").string()).GetString("A", "b", ""), "c");
}

// Why a file reads as empty: the caller can name the reason, not just a
// missing key.
TEST_F(ProfileFileTest, LoadErrorTellsWhyTheFileReadsAsEmpty)
{
    EXPECT_EQ(ProfileFile(m_path).LoadError(), ENOENT);
    fs::create_symlink("nowhere.INI", m_path);
    EXPECT_EQ(ProfileFile(m_path).LoadError(), ENOENT) << "a dangling link";
    fs::remove(m_path);
    fs::create_directory(m_path);
    EXPECT_EQ(ProfileFile(m_path).LoadError(), EISDIR);
    EXPECT_FALSE(ProfileFile(m_path).Exists());
    fs::remove(m_path);
    WriteFile("");
    EXPECT_EQ(ProfileFile(m_path).LoadError(), 0) << "an empty file is read";
    EXPECT_TRUE(ProfileFile(m_path).Exists());
    if (geteuid() == 0)
        return; // mode 000 is no bar to root; the server's program test covers it as another user
    chmod(m_path.c_str(), 0);
    EXPECT_EQ(ProfileFile(m_path).LoadError(), EACCES);
}

// A file saved with a UTF-8 byte-order mark, as editors on Windows save it,
// with either line end and the section at its top, further down or missing:
// a write changes the value the reader finds, keeps the mark, adds no second
// copy of a section, and a hand edit afterwards is what the reader gets.
TEST_F(ProfileFileTest, WriteFindsTheSectionsBehindAByteOrderMark)
{
    const std::string bom = "\xEF\xBB\xBF";
    const struct
    {
        const char* where;
        std::string before; // '\n' stands for the file's line end
        std::string after;
    } layouts[] = {
        {"first", "[Server]\nIPAddr=1.2.3.4\nTCPPort=7005\n\n[Db]\nName=x\n",
         "[Server]\nIPAddr=9.8.7.6\nTCPPort=7005\nPassword=new\n\n[Db]\nName=x\n"},
        {"later", "[Db]\nName=x\n\n[Server]\nTCPPort=7005\nIPAddr=1.2.3.4\n",
         "[Db]\nName=x\n\n[Server]\nTCPPort=7005\nIPAddr=9.8.7.6\nPassword=new\n"},
        {"missing", "[Db]\nName=x\n", "[Db]\nName=x\n[Server]\nIPAddr=9.8.7.6\nPassword=new\n"},
    };
    auto withEol = [](std::string text, const std::string& eol) {
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += eol.size())
            text.replace(at, 1, eol);
        return text;
    };
    for (const bool marked : {true, false})
        for (const std::string eol : {"\n", "\r\n"})
            for (const auto& layout : layouts) {
                SCOPED_TRACE(std::string(marked ? "mark, " : "no mark, ") +
                             (eol == "\n" ? "LF, " : "CRLF, ") + "section " + layout.where);
                const std::string mark = marked ? bom : "";
                WriteFile(mark + withEol(layout.before, eol));
                {
                    ProfileFile file(m_path);
                    ASSERT_TRUE(file.WriteString("Server", "IPAddr", "9.8.7.6"));
                    ASSERT_TRUE(file.WriteString("SERVER", "Password", "old"));
                    ASSERT_TRUE(file.WriteString("server", "password", "new"));
                }
                std::ifstream in(m_path, std::ios::binary);
                std::string text(std::istreambuf_iterator<char>(in), {});
                ASSERT_EQ(text, mark + withEol(layout.after, eol));

                const PythonIni python = ReadWithPython(m_path);
                ASSERT_EQ(python.error, "");
                EXPECT_EQ(python.Get("Server", "ipaddr"), "9.8.7.6");
                EXPECT_EQ(python.Get("Server", "password"), "new");
                EXPECT_EQ(ProfileFile(m_path).GetString("Server", "IPAddr", ""), "9.8.7.6");

                text.replace(text.find("9.8.7.6"), 7, "5.5.5.5");
                WriteFile(text);
                EXPECT_EQ(ProfileFile(m_path).GetString("Server", "IPAddr", ""), "5.5.5.5")
                    << "the hand edit";
            }
}

// However a section's header or a key's line is written, the writer takes it
// for what the reader takes it for: the value written is the value read, and
// the file gets no header of its own for a section it has.
TEST_F(ProfileFileTest, WriterAndReaderAgreeOnWhereASectionIs)
{
    const struct
    {
        const char* what;
        std::string before, after;
    } cases[] = {
        {"blanks inside and after the brackets", "[ Server ]  \nIPAddr=1\n", "[ Server ]  \nIPAddr=2\n"},
        {"tabs and a comment after the header", "\t[Server]\t; main\nIPAddr=1\n",
         "\t[Server]\t; main\nIPAddr=2\n"},
        {"another case", "[SERVER]\nipaddr = 1\n", "[SERVER]\nipaddr =2\n"},
        {"old Macintosh line ends", "[Db]\rIPAddr=0\r[Server]\rIPAddr=1\r",
         "[Db]\rIPAddr=0\r[Server]\rIPAddr=2\r"},
        {"a mark and a line end of CR alone", "\xEF\xBB\xBF[Server]\rIPAddr=1\r",
         "\xEF\xBB\xBF[Server]\rIPAddr=2\r"},
        // The reader takes a repeated key's later value: the write changes that one.
        {"the section twice", "[Server]\nIPAddr=1\n[Db]\nx=1\n[Server]\nIPAddr=3\n",
         "[Server]\nIPAddr=1\n[Db]\nx=1\n[Server]\nIPAddr=2\n"},
        {"the key twice", "[Server]\nIPAddr=1\nIPAddr=3\n", "[Server]\nIPAddr=1\nIPAddr=2\n"},
        // A line that opens a bracket and never closes it is no header.
        {"an unclosed bracket", "[Server]\n[Db\nIPAddr=1\n", "[Server]\n[Db\nIPAddr=2\n"},
        // A mark anywhere but at the start is part of its line.
        {"a mark inside the file", "[Db]\n\xEF\xBB\xBF[Server]\nIPAddr=1\n",
         "[Db]\n\xEF\xBB\xBF[Server]\nIPAddr=1\n[Server]\nIPAddr=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.before);
        ProfileFile file(m_path);
        ASSERT_TRUE(file.WriteString("Server", "IPAddr", "2"));
        std::ifstream in(m_path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.after);
        EXPECT_EQ(ProfileFile(m_path).GetString("Server", "IPAddr", ""), "2");
    }
}

namespace {
// Runs `write` in a child process after `prepare` (say, a drop to another
// user); the child's exit code: `write`'s.
int InChild(const std::function<void()>& prepare, const std::function<int()>& write)
{
    const pid_t pid = fork();
    if (pid == 0) {
        prepare();
        _exit(write());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A settings file another user runs a program on (the server's, set by root's
// panel) stays theirs: the file a write puts in its place gets its owner and
// group, with its own mode or the one given, also behind a link. An owner may
// give it a group of its own; root any.
TEST_F(ProfileFileTest, WriteKeepsTheOwnerAndGroupOfTheFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user takes root";
    const fs::path target = m_dir / "kept.INI";
    for (const bool linked : {false, true})
        for (const bool modeGiven : {false, true}) {
            SCOPED_TRACE(std::string(linked ? "linked" : "plain") + (modeGiven ? ", mode given" : ""));
            const std::string file = linked ? target.string() : m_path;
            fs::remove(m_path);
            std::ofstream(file, std::ios::binary) << "[Server]\nPassword=a\n";
            if (linked)
                fs::create_symlink(target, m_path);
            ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chmod(file.c_str(), 0640), 0);
            ProfileFile profile(m_path);
            if (modeGiven)
                profile.SetFileMode(0600);
            ASSERT_TRUE(profile.WriteString("Server", "Password", "b"));
            EXPECT_EQ(OwnerOf(file), (Owner{65534, 65534, modeGiven ? 0600u : 0640u}));
            EXPECT_EQ(ProfileFile(m_path).GetString("Server", "Password", ""), "b");
        }

    // The owner, not root, in a group besides its own: the file keeps that group.
    const gid_t other = 100;
    fs::remove(m_path);
    WriteFile("[Server]\nPassword=a\n");
    ASSERT_EQ(chown(m_path.c_str(), 65534, other), 0);
    ASSERT_EQ(chown(m_dir.c_str(), 65534, 65534), 0);
    const int code = InChild(
        [&] {
            const gid_t groups[] = {other};
            if (setgroups(1, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(125);
        },
        [&] { return ProfileFile(m_path).WriteString("Server", "Password", "c") ? 0 : 1; });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(OwnerOf(m_path), (Owner{65534, other, 0644u}));
    EXPECT_EQ(ProfileFile(m_path).GetString("Server", "Password", ""), "c");
}

// Each write has a temporary file of its own: a file of any name beside the
// settings file, even the settings file's name with ".tmp", is not another
// write's to take or remove.
TEST_F(ProfileFileTest, AWriteTouchesNoOtherFileBesideIt)
{
    WriteFile("[Server]\nPassword=a\n");
    const fs::path tmp = m_path + ".tmp";
    std::ofstream(tmp, std::ios::binary) << "another program's";
    ASSERT_TRUE(ProfileFile(m_path).WriteString("Server", "Password", "b"));
    EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"config.INI", "config.INI.tmp"}));
    std::ifstream in(tmp, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "another program's");

    // Its name taken by a folder: no bar to the write either.
    fs::remove(tmp);
    fs::create_directory(tmp);
    ASSERT_TRUE(ProfileFile(m_path).WriteString("Server", "Password", "c"));
    EXPECT_EQ(ProfileFile(m_path).GetString("Server", "Password", ""), "c");
}

// A write that fails says why (the errno of the step that failed), leaves the
// file as it was and nothing beside it; the next one that succeeds clears it.
TEST_F(ProfileFileTest, AFailedWriteSaysWhyAndLeavesTheFolderAsItWas)
{
    const std::string before = "[Server]\nPassword=a\n";
    fs::create_symlink("loop.INI", m_dir / "loop.INI");
    // Open to the other user, who may write the file but not the folder.
    chmod(m_dir.c_str(), 0755);
    const std::string big(4096, 'x');
    const struct
    {
        const char* what;
        std::string path;
        std::string value;
        int error;
        std::function<void()> prepare; // in the writing child
    } cases[] = {
        {"a line break in the value", m_path, "b\nc", EINVAL, [] {}},
        {"a missing folder", (m_dir / "gone" / "config.INI").string(), "b", ENOENT, [] {}},
        {"links in a loop", (m_dir / "loop.INI").string(), "b", ELOOP, [] {}},
        {"a folder the writer may not write", m_path, "b", EACCES,
         [this] {
             if (geteuid() == 0) {
                 // Root writes any folder: the writer is the file's owner, not the folder's.
                 if (chown(m_path.c_str(), 65534, 65534) != 0 || setgroups(0, nullptr) != 0 ||
                     setgid(65534) != 0 || setuid(65534) != 0)
                     _exit(125);
             } else if (chmod(m_dir.c_str(), 0555) != 0) {
                 _exit(125);
             }
         }},
        {"a file larger than the writer may write", m_path, big, EFBIG,
         [] {
             signal(SIGXFSZ, SIG_IGN);
             const rlimit small{1024, 1024};
             if (setrlimit(RLIMIT_FSIZE, &small) != 0)
                 _exit(125);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(before);
        const std::vector<std::string> entries = Entries(m_dir);
        const int error = InChild(c.prepare, [&] {
            ProfileFile file(c.path);
            const bool written = file.WriteString("Server", "Password", c.value);
            if (written || file.GetString("Server", "Password", "") != (c.path == m_path ? "a" : ""))
                return 126;
            return file.WriteError();
        });
        chmod(m_dir.c_str(), 0755);
        chown(m_path.c_str(), 0, 0);
        EXPECT_EQ(error, c.error) << std::strerror(error);
        EXPECT_EQ(Entries(m_dir), entries);
        std::ifstream in(m_path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    }

    ProfileFile file(m_path);
    EXPECT_EQ(file.WriteError(), 0);
    ASSERT_FALSE(file.WriteString("Server", "Password", "b\r"));
    EXPECT_EQ(file.WriteError(), EINVAL);
    ASSERT_TRUE(file.WriteString("Server", "Password", "b"));
    EXPECT_EQ(file.WriteError(), 0);
}

// A file whose ACL lets a named user read it and shuts its owning group out
// (the mode's group bits then show the ACL's mask), with an extended
// attribute of its user: a write keeps both, also with a mode given for a
// secret, and so gives the group nothing.
TEST_F(ProfileFileTest, AWriteKeepsTheAclAndTheExtendedAttributesOfTheFile)
{
    for (const bool modeGiven : {false, true}) {
        SCOPED_TRACE(modeGiven ? "mode given" : "the file's mode");
        fs::remove(m_path);
        WriteFile("[Server]\nPassword=a\n");
        ASSERT_EQ(chmod(m_path.c_str(), 0600), 0);
        ASSERT_EQ(SetAclText(m_path, "u::rw-,u:65534:r--,g::---,m::r--,o::---"), 0);
        ASSERT_EQ(setxattr(m_path.c_str(), "user.origin", "by hand", 7, 0), 0) << std::strerror(errno);
        const std::string acl = AclText(m_path);
        const mode_t mode = OwnerOf(m_path).mode;
        ASSERT_EQ(mode, 0640u) << "the mode shows the mask";

        ProfileFile file(m_path);
        if (modeGiven)
            file.SetFileMode(0600);
        ASSERT_TRUE(file.WriteString("Server", "Password", "b")) << std::strerror(file.WriteError());
        EXPECT_EQ(AclText(m_path), acl);
        EXPECT_EQ(OwnerOf(m_path).mode, mode);
        EXPECT_EQ(Attribute(m_path, "user.origin"), "by hand");
        EXPECT_EQ(ProfileFile(m_path).GetString("Server", "Password", ""), "b");
    }
}

// The folder's default ACL gives a named user what a new file in it gets: a
// write of a file that gave that user nothing gives it nothing either.
TEST_F(ProfileFileTest, AWriteGivesNobodyMoreThanTheFileGave)
{
    WriteFile("[Server]\nPassword=a\n");
    ASSERT_EQ(chmod(m_path.c_str(), 0640), 0);
    ASSERT_EQ(SetAclText(m_dir.string(), "u::rwx,u:65534:rw-,g::r-x,m::rwx,o::---", ACL_TYPE_DEFAULT), 0);
    const std::string before = AclText(m_path);
    ASSERT_TRUE(ProfileFile(m_path).WriteString("Server", "Password", "b"));
    EXPECT_EQ(AclText(m_path), before);
    EXPECT_EQ(OwnerOf(m_path).mode, 0640u);
}

// A write replaces the file: a hard link to it keeps the old text, as the
// architecture guide says.
TEST_F(ProfileFileTest, AWriteSplitsAHardLink)
{
    WriteFile("[Server]\nPassword=a\n");
    const fs::path link = m_dir / "linked.INI";
    fs::create_hard_link(m_path, link);
    ASSERT_TRUE(ProfileFile(m_path).WriteString("Server", "Password", "b"));
    EXPECT_EQ(ProfileFile(link.string()).GetString("Server", "Password", ""), "a");
    EXPECT_EQ(fs::hard_link_count(m_path), 1u);
}

// Writers killed in the middle of a write left temporary copies of the file
// (the password in them): the next write of that file removes them, and
// nothing else beside it.
TEST_F(ProfileFileTest, AWriteRemovesTheTemporaryCopiesKilledWritesOfItsFileLeft)
{
    WriteFile("[Server]\nPassword=a\n");
    for (const char* name : {"config.INI.tmp-Ab3dE9", "config.INI.tmp-000000", "config.INI.tmp-zzzzzz"})
        std::ofstream(m_dir / name) << "[Server]\nPassword=old\n";
    for (const char* name : {"config.INI.tmp-short", "config.INI.tmp-toolong1", "config.INI.tmp",
                             "other.INI.tmp-Ab3dE9", "config.INI.tmp-Ab.dE9"})
        std::ofstream(m_dir / name) << "another program's";
    ASSERT_TRUE(ProfileFile(m_path).WriteString("Server", "Password", "b"));
    EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"config.INI", "config.INI.tmp",
                                                        "config.INI.tmp-Ab.dE9", "config.INI.tmp-short",
                                                        "config.INI.tmp-toolong1", "other.INI.tmp-Ab3dE9"}));
}

// A lock a writer left when it was killed (its process is gone, nobody
// holds it) is removed by the next write, which does not wait for it.
TEST_F(ProfileFileTest, ALockItsWriterLeftHoldsNoWriteUp)
{
    WriteFile("[Server]\nPassword=a\n");
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    std::ofstream(m_path + ".lock") << gone << "\ndrevast\nlocalhost\n";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(ProfileFile(m_path).WriteString("Server", "Password", "b"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"config.INI"});
}

// Many values set at once are one write with the same text as one write each.
TEST_F(ProfileFileTest, ManyValuesAtOnceMakeTheTextOfOneWriteEach)
{
    const std::string before = "\xEF\xBB\xBF[Config]\r\nA=1\r\n\r\n[Other]\r\nX=1\r\n";
    WriteFile(before);
    const std::vector<ProfileValue> values = {{"Config", "A", "2"},
                                              {"Config", "B", "3"},
                                              {"New", "C", "4"},
                                              {"config", "a", "5"},
                                              {"Other", "Y", "6"}};
    for (const ProfileValue& v : values)
        ASSERT_TRUE(ProfileFile(m_path).WriteString(v.section, v.key, v.value));
    const std::string oneEach = ReadAll(m_path);
    WriteFile(before);
    struct stat st
    {
    };
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    ProfileFile file(m_path);
    ASSERT_TRUE(file.WriteStrings(values));
    EXPECT_EQ(ReadAll(m_path), oneEach);
    EXPECT_EQ(file.GetString("config", "A", ""), "5");
    EXPECT_EQ(file.GetString("Other", "Y", ""), "6");

    // One value that cannot be written: none is.
    WriteFile(before);
    const std::vector<ProfileValue> broken = {{"Config", "A", "2"}, {"Config", "B", "3\n[X]"}};
    EXPECT_FALSE(file.WriteStrings(broken));
    EXPECT_EQ(file.WriteError(), EINVAL);
    EXPECT_EQ(ReadAll(m_path), before);
}

// Only the sync of the folder after the rename failed: the write says why,
// and that the file holds the values all the same.
TEST_F(ProfileFileTest, AWriteWhoseFolderSyncFailedSaysTheFileHoldsTheValue)
{
    WriteFile("[Server]\nPassword=a\n");
    ProfileFile file(m_path);
    g_folderSyncError = EIO;
    const bool written = file.WriteString("Server", "Password", "b");
    g_folderSyncError = 0;
    EXPECT_FALSE(written);
    EXPECT_EQ(file.WriteError(), EIO);
    EXPECT_TRUE(file.WrittenButNotSynced());
    EXPECT_EQ(ProfileFile(m_path).GetString("Server", "Password", ""), "b");

    // A write that did not reach the file says so too.
    EXPECT_FALSE(file.WriteString("Server", "Password", "c\n"));
    EXPECT_FALSE(file.WrittenButNotSynced());
    ASSERT_TRUE(file.WriteString("Server", "Password", "c"));
    EXPECT_FALSE(file.WrittenButNotSynced());
}
