#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "ClientSettings.h"
#include "Fakes.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "LoginParams.h"
#include "ProfileFile.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kNames[] = {
    "Audio_Capture",
    "Audio_Play",
    "Audio_Format",
    "Audio_PlayLocal",
    "Audio_Denoise",
    "Audio_FECType",
    "Audio_AutoFEC",
    "Audio_ASC",
    "Audio_AEC",
    "Audio_AGC",
    "Audio_AutoVolume",
    "Video_CaptureDev",
    "Video_Input",
    "Video_CameraType",
    "Video_Encoder",
    "Video_EncodeMode",
    "Video_BitRate",
    "Video_Size",
    "Video_EnableImgFilter",
    "Video_UserOverlay",
    "Video_ControlPort",
    "Video_CameraBaudRate",
    "Video_FrameRate",
    "ColorBannerFont",
};

struct Fixture
{
    TempDir dir;
    std::string program = dir / "prog/";
    std::string config = dir / "config/";

    Fixture()
    {
        fs::create_directories(program);
        WriteFile(program + "language/en.ini", "[Info]\nCodePage=1252\nLanguage=English\n");
        WriteFile(program + "language/sc.ini", "[Info]\nCodePage=936\nLanguage=SC\n");
    }
};

mode_t Mode(const std::string& path)
{
    struct stat st
    {
    };
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST(ClientSettings, FreshRunStartsWithDefaultsAndWritesEveryValue)
{
    Fixture f;
    LoginParams login;
    CLanguageManager language;
    ClientSettingsStore store(f.program, f.config);
    store.SetDefaultSettings(login);
    store.LoadSettings(login, language, 936);

    const ClientSettings& s = store.Settings();
    EXPECT_EQ(s.Audio_Denoise, 1u);
    EXPECT_EQ(s.Video_Encoder, 1u) << "MPEG-4, an encoder that exists";
    EXPECT_EQ(s.Video_BitRate, 256u);
    EXPECT_EQ(s.Video_CameraBaudRate, 9600u);
    EXPECT_EQ(s.ColorBannerFont, 0xFFFFFFu);
    EXPECT_EQ(s.videoPollingInterval, 15u);
    EXPECT_EQ(s.Path_PhotoFile, f.program + "Photo");
    EXPECT_EQ(store.Config().serverPort, 6998);
    EXPECT_EQ(store.Config().applicationServerPort, 7002);
    EXPECT_EQ(login.serverPort, 6998u);
    EXPECT_STREQ(login.serverAddress, "255.255.255.0");
    EXPECT_STREQ(login.userName, "No Name");
    EXPECT_EQ(login.userType, 1);
    EXPECT_FALSE(fs::exists(store.ConfigIniPath())) << "Config.ini is not created at start";
    EXPECT_EQ(language.GetCodePage(), 936u);

    store.SaveSettings(language);
    const ProfileFile user(store.UserFilePath());
    for (const char* name : kNames)
        EXPECT_TRUE(user.HasKey(ClientSettingsStore::kKeyPath, name)) << name;
    EXPECT_EQ(user.GetString(ClientSettingsStore::kKeyPath, "ColorBannerFont", ""), "16777215");
    EXPECT_EQ(user.GetString(ClientSettingsStore::kKeyPath, "Path_RecvFile", ""), f.program + "RecvFile");
    EXPECT_EQ(Mode(store.UserFilePath()), 0600u);
    EXPECT_EQ(Mode(f.config), 0700u);
    EXPECT_EQ(ProfileFile(store.ConfigIniPath()).GetInt("Config", "LanguageCode", 0), 936u);
}

TEST(ClientSettings, ChangedValuesSurviveARestartAndBadOnesKeepDefaults)
{
    Fixture f;
    {
        LoginParams login;
        CLanguageManager language;
        ClientSettingsStore store(f.program, f.config);
        store.SetDefaultSettings(login);
        store.LoadSettings(login, language, 1252);
        store.Settings().Video_BitRate = 512;
        store.Settings().Path_PhotoFile = "/photos";
        store.SaveSettings(language);
    }
    {
        ClientSettingsStore store(f.program, f.config);
        store.WriteRegDword(300, "Audio_Format");
        ProfileFile raw(store.UserFilePath());
        raw.WriteString(ClientSettingsStore::kKeyPath, "Video_FrameRate", "fast");
        raw.WriteString(ClientSettingsStore::kKeyPath, "Video_Size", "4294967296");
        raw.WriteString(ClientSettingsStore::kKeyPath, "Path_RecvFile", "");
    }
    WriteFile(f.program + "Config.ini", "[Config]\nServerPort=7100\nAppicationServerPort=7300\n");

    LoginParams login;
    CLanguageManager language;
    ClientSettingsStore store(f.program, f.config);
    store.SetDefaultSettings(login);
    store.LoadSettings(login, language, 1252);
    EXPECT_EQ(store.Settings().Video_BitRate, 512u);
    EXPECT_EQ(store.Settings().Path_PhotoFile, "/photos");
    EXPECT_EQ(store.Settings().Audio_Format, 44u) << "held in one byte";
    EXPECT_EQ(store.Settings().Video_FrameRate, 15u) << "not a number: the default stays";
    EXPECT_EQ(store.Settings().Video_Size, 2u) << "beyond 32 bits: the default stays";
    EXPECT_EQ(store.Settings().Path_RecvFile, "") << "a stored empty folder is empty";
    EXPECT_EQ(login.serverPort, 7100u);
    EXPECT_EQ(store.Config().applicationServerPort, 7300);
    EXPECT_EQ(store.ReadRegDword(77, "Missing_Value"), 77u);
    // A file another program left readable is private again after the next save.
    store.SaveSettings(language);
    EXPECT_EQ(Mode(store.UserFilePath()), 0600u);
}

// A folder is kept whole up to the longest path the system takes (PATH_MAX
// counts its closing NUL), however many characters that is: read, and
// written back at exit.
TEST(ClientSettings, FoldersAreKeptWholeUpToTheLongestPath)
{
    Fixture f;
    const std::string longest = "/" + std::string(4094, 'p');
    std::string chinese = "/";
    for (int i = 0; i < 100; ++i)
        chinese += "照";
    ASSERT_EQ(longest.size(), size_t(PATH_MAX - 1));
    {
        fs::create_directories(f.config);
        ProfileFile raw(f.config + ClientSettingsStore::kUserFileName);
        raw.WriteString(ClientSettingsStore::kKeyPath, "Path_PhotoFile", longest);
        raw.WriteString(ClientSettingsStore::kKeyPath, "Path_RecvFile", chinese);
    }
    LoginParams login;
    CLanguageManager language;
    ClientSettingsStore store(f.program, f.config);
    store.SetDefaultSettings(login);
    store.LoadSettings(login, language, 1252);
    EXPECT_EQ(store.Settings().Path_PhotoFile, longest);
    EXPECT_EQ(store.Settings().Path_RecvFile, chinese);
    store.SaveSettings(language);
    const ProfileFile saved(store.UserFilePath());
    EXPECT_EQ(saved.GetString(ClientSettingsStore::kKeyPath, "Path_PhotoFile", "", 65536), longest);
    EXPECT_EQ(saved.GetString(ClientSettingsStore::kKeyPath, "Path_RecvFile", "", 65536), chinese);
}

TEST(ClientSettings, SavingKeepsWhatOthersWroteToTheFileMeanwhile)
{
    Fixture f;
    LoginParams login;
    CLanguageManager language;
    ClientSettingsStore store(f.program, f.config);
    store.SetDefaultSettings(login);
    store.WriteRegDword(1, "Audio_AEC");
    // The login dialog keeps its history in another section of the same file.
    ProfileFile(store.UserFilePath()).WriteString("SOFTWARE\\Brenfold\\Quillon\\Client", "IP0", "10.0.0.7");
    store.WriteRegDword(0, "Audio_AEC");
    store.SaveSettings(language);
    EXPECT_EQ(ProfileFile(store.UserFilePath()).GetString("SOFTWARE\\Brenfold\\Quillon\\Client", "IP0", ""),
              "10.0.0.7");
}

// Client.ini with a block of zeros after its first value, as a crash leaves
// it, and also as a link to a file kept elsewhere: every value after the zeros
// is read, and saving keeps them, the zeros and the link.
TEST(ClientSettings, ValuesAfterAZeroBlockAreReadAndSavedBackThroughALink)
{
    const std::string section = "[SOFTWARE\\Brenfold\\Quillon\\Client\\Config]\n";
    const std::string before =
        section + "Audio_Capture=0\n" + std::string(16, '\0') +
        "\nVideo_BitRate=512\nVideo_FrameRate=25\n[SOFTWARE\\Brenfold\\Quillon\\Client]\n"
        "IP0=10.0.0.7\n";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "Client.ini a link" : "Client.ini a file");
        Fixture f;
        fs::create_directories(f.config);
        const std::string file = link ? f.dir / "kept.ini" : f.config + ClientSettingsStore::kUserFileName;
        WriteFile(file, before);
        if (link)
            fs::create_symlink(file, f.config + ClientSettingsStore::kUserFileName);

        LoginParams login;
        CLanguageManager language;
        ClientSettingsStore store(f.program, f.config);
        store.SetDefaultSettings(login);
        store.LoadSettings(login, language, 1252);
        EXPECT_EQ(store.Settings().Video_BitRate, 512u);
        EXPECT_EQ(store.Settings().Video_FrameRate, 25u);
        store.SaveSettings(language);

        EXPECT_EQ(fs::is_symlink(store.UserFilePath()), link);
        // The values missing from the file go after the last one of its section.
        const size_t kept = before.find("[SOFTWARE\\Brenfold\\Quillon\\Client]\n");
        std::ifstream in(file, std::ios::binary);
        const std::string after(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(after.substr(0, kept), before.substr(0, kept)) << "the values read are saved as they were";
        EXPECT_NE(after.find("IP0=10.0.0.7\n"), std::string::npos);
        EXPECT_EQ(ProfileFile(file).GetInt(ClientSettingsStore::kKeyPath, "Video_BitRate", 0), 512u);
        EXPECT_EQ(Mode(file), 0600u);
    }
}

// A file the save cannot write is named in the client's log with the reason,
// once per file and save: the per-user file in a settings folder whose place a
// file has taken, Config.ini where a folder has taken its place.
TEST(ClientSettings, ASaveThatCannotWriteAFileLogsTheFileAndWhy)
{
    Fixture f;
    WriteFile(f.dir / "taken", "");
    fs::create_directory(f.program + "Config.ini");
    const std::string logPath = f.dir / "client.log";
    std::string userFile;
    {
        Logger log(Logger::kFile, 1, logPath.c_str());
        LoginParams login;
        CLanguageManager language;
        ClientSettingsStore store(f.program, f.dir / "taken/", &log);
        userFile = store.UserFilePath();
        store.SetDefaultSettings(login);
        store.LoadSettings(login, language, 1252);
        store.SaveSettings(language);
        store.WriteRegDword(1, "Audio_AEC");
    }
    std::ifstream in(logPath, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const auto count = [&](const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("settings not saved: cannot write " + userFile + ": " + std::strerror(ENOTDIR) + "\n"),
              2u)
        << text;
    EXPECT_EQ(count("settings not saved: cannot write " + f.program + "Config.ini: " + std::strerror(EISDIR) +
                    "\n"),
              1u)
        << text;
}

TEST(ClientSettings, PackSelectionFollowsTheSystemCodePage)
{
    Fixture f;
    const struct
    {
        uint32_t systemCodePage, selected;
    } cases[] = {{936, 936}, {1252, 1252}, {950, 1252}};
    for (const auto& c : cases) {
        LoginParams login;
        CLanguageManager language;
        ClientSettingsStore store(f.program, f.config);
        store.LoadSettings(login, language, c.systemCodePage);
        EXPECT_EQ(language.GetCodePage(), c.selected) << c.systemCodePage;
    }
    // No English pack and no match: nothing is selected and nothing is written.
    fs::remove(f.program + "language/en.ini");
    LoginParams login;
    CLanguageManager language;
    ClientSettingsStore store(f.program, f.config);
    store.LoadSettings(login, language, 950);
    EXPECT_EQ(language.GetCurSel(), -1);
    store.SaveSettings(language);
    EXPECT_FALSE(fs::exists(store.ConfigIniPath()));
}

TEST(ClientSettings, ConfigFolderFollowsTheEnvironment)
{
    // The variables are put back as they were, whatever the run set.
    struct SavedEnv
    {
        const char* name;
        std::optional<std::string> value;
        explicit SavedEnv(const char* n) : name(n)
        {
            if (const char* v = std::getenv(n))
                value = v;
        }
        ~SavedEnv()
        {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    } own("QUILLON_CONFIG_HOME"), xdg("XDG_CONFIG_HOME");

    ::setenv("QUILLON_CONFIG_HOME", "/tmp/own", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(ClientSettingsStore::DefaultConfigFolder(), "/tmp/own/");
    ::unsetenv("QUILLON_CONFIG_HOME");
    EXPECT_EQ(ClientSettingsStore::DefaultConfigFolder(), "/tmp/xdg/Brenfold/Quillon/");
}

namespace {
// argv as a program gets it: writable strings.
struct Args
{
    std::vector<std::string> text;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> t) : text(std::move(t))
    {
        for (auto& s : text)
            argv.push_back(s.data());
    }
    int argc() const { return static_cast<int>(argv.size()); }
};
} // namespace

TEST(CommandLine, FiveArgumentsLogInAndThePasswordLeavesArgv)
{
    TempDir dir;
    const std::string logPath = dir / "client.log";
    LoginParams login;
    {
        Logger log(Logger::kFile, 1, logPath.c_str());
        Args four({"teskor", "10.0.0.1", "conf", "12", "ann"});
        EXPECT_EQ(ParseCommandLine(four.argc(), four.argv.data(), login, &log), 0);
        Args named({"teskor", "10.0.0.1", "conf", "12", "ann", "TopSecretWord"});
        EXPECT_EQ(ParseCommandLine(named.argc(), named.argv.data(), login, &log), 1);
    }
    std::ifstream in(logPath);
    const std::string logged((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(logged.find("Bad command params"), std::string::npos);
    EXPECT_NE(logged.find("Command Line Params Count = 6 10.0.0.1 conf 12 ann"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("TopSecretWord"), std::string::npos) << "the password is never logged";

    // A server name longer than its field is refused: cut, it would name another host.
    Args tooLong({"teskor", "meet.example.co.uk", "conf", "12", "ann", "pw"});
    EXPECT_EQ(ParseCommandLine(tooLong.argc(), tooLong.argv.data(), login), 0);

    Args five({"teskor", "192.168.100.200", std::string(30, 'c'), "12abc", std::string(70, 'u'),
               std::string(31, 'p')});
    ASSERT_EQ(ParseCommandLine(five.argc(), five.argv.data(), login), 1);
    EXPECT_STREQ(login.serverAddress, "192.168.100.200");
    EXPECT_EQ(std::string(login.confName), std::string(23, 'c'));
    EXPECT_EQ(login.confId, 12u);
    EXPECT_EQ(std::string(login.userName), std::string(64, 'u'));
    EXPECT_EQ(login.Password(), std::string(31, 'p')) << "the longest password, whole";
    EXPECT_EQ(five.text[5], std::string(31, '\0')) << "the password is wiped from argv";
}

namespace {
// A descriptor that hands `password` and a newline over, as a restart does.
int HandingOver(const std::string& password)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const std::string line = password + "\n";
    if (::write(fds[1], line.data(), line.size()) != ssize_t(line.size()))
        ADD_FAILURE() << "the pipe took less than the password";
    ::close(fds[1]);
    return fds[0];
}
} // namespace

// The longest password a login carries, 31 bytes, is taken whole from either
// form of the command line; a longer one is refused with a reason naming the
// limit, and nothing of it reaches the login data.
TEST(CommandLine, APasswordOverTheMaximumIsRefusedNeverCut)
{
    const struct
    {
        std::string password;
        bool fits;
    } cases[] = {
        {std::string(31, 'p'), true},
        {"会议室密码一二三四五x", true}, // ten Chinese characters and a letter: 31 bytes
        {std::string(32, 'p'), false},
        {"会议室密码一二三四五xy", false},
        {"会议室密码一二三四五六", false}, // 33 bytes, which cut at 32 would leave 30
        {std::string(100, 'p'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        LoginParams login;
        login.SetPassword("earlier");
        Args five({"teskor", "127.0.0.1", "conf", "5", "ann", c.password});
        const std::string argumentError = PasswordArgumentError(five.argc(), five.argv.data());
        EXPECT_EQ(ParseCommandLine(five.argc(), five.argv.data(), login), c.fits ? 1 : 0);
        EXPECT_EQ(login.Password(), c.fits ? c.password : "");

        const int fd = HandingOver(c.password);
        Args handedLine({"teskor", "--password-fd", std::to_string(fd), "127.0.0.1", "conf", "5", "ann"});
        const HandedPassword handed = ReadHandedPassword(handedLine.argc(), handedLine.argv.data());
        EXPECT_EQ(PasswordArgumentError(handedLine.argc(), handedLine.argv.data()), "")
            << "no fifth argument in this form";
        LoginParams fromFd;
        EXPECT_EQ(ParseCommandLine(handedLine.argc(), handedLine.argv.data(), fromFd, nullptr, handed),
                  c.fits ? 1 : 0);
        EXPECT_EQ(fromFd.Password(), c.fits ? c.password : "");
        if (c.fits) {
            EXPECT_EQ(argumentError, "");
            EXPECT_EQ(handed.error, "");
            continue;
        }
        for (const std::string& error : {argumentError, handed.error}) {
            EXPECT_NE(error.find("longer than 31 bytes"), std::string::npos) << error;
            EXPECT_EQ(error.find(c.password), std::string::npos) << "the password is never shown";
        }
        EXPECT_NE(argumentError.find("fifth argument"), std::string::npos) << argumentError;
        EXPECT_EQ(handed.error.rfind("--password-fd " + std::to_string(fd) + ": ", 0), 0u) << handed.error;
        EXPECT_EQ(handed.password, "") << "a refused password is not kept";
    }
}

TEST(CommandLine, RestartLineReadsBackAsTheSameLogin)
{
    LoginParams sent;
    CopyTextField(sent.serverAddress, "192.168.1.20");
    CopyTextField(sent.confName, "weekly review");
    CopyTextField(sent.userName, "Room 4 terminal");
    sent.confId = 4000000000u;
    sent.SetPassword("pass with blanks");

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string secret = std::string(sent.Password()) + "\n";
    ASSERT_EQ(::write(fds[1], secret.data(), secret.size()), ssize_t(secret.size()));
    ::close(fds[1]);

    std::vector<std::string> line = PasswordFdCommandLine(sent, fds[0]);
    EXPECT_EQ(line.size(), 6u) << "each field one argument, blanks and all";
    line.insert(line.begin(), "pavistra");
    Args args(line);
    const HandedPassword handed = ReadHandedPassword(args.argc(), args.argv.data());
    LoginParams read;
    ASSERT_EQ(ParseCommandLine(args.argc(), args.argv.data(), read, nullptr, handed), 1);
    EXPECT_STREQ(read.serverAddress, sent.serverAddress);
    EXPECT_STREQ(read.confName, sent.confName);
    EXPECT_STREQ(read.userName, sent.userName);
    EXPECT_EQ(read.confId, sent.confId);
    EXPECT_EQ(read.Password(), sent.Password());
}

TEST(CommandLine, PasswordFromADescriptorIsReadOnceAndClosed)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "s3cret\n", 7), 7);
    ::close(fds[1]);

    LoginParams login;
    Args args({"teskor", "--password-fd", std::to_string(fds[0]), "127.0.0.1", "conf", "5", "ann"});
    const HandedPassword handed = ReadHandedPassword(args.argc(), args.argv.data());
    EXPECT_TRUE(handed.given);
    EXPECT_EQ(handed.error, "");
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1) << "the descriptor is closed";
    ASSERT_EQ(ParseCommandLine(args.argc(), args.argv.data(), login, nullptr, handed), 1);
    EXPECT_EQ(login.Password(), "s3cret");
    EXPECT_STREQ(login.serverAddress, "127.0.0.1");
    EXPECT_EQ(login.confId, 5u);
    EXPECT_STREQ(login.userName, "ann");

    // A parent that keeps its end open: the newline ends the password.
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "open\nlater", 10), 10);
    Args stillOpen({"teskor", "--password-fd", std::to_string(fds[0]), "127.0.0.1", "conf", "5", "ann"});
    EXPECT_EQ(ReadHandedPassword(stillOpen.argc(), stillOpen.argv.data()).password, "open");
    ::close(fds[1]);

    // The five-argument form names no descriptor.
    Args five({"teskor", "127.0.0.1", "conf", "5", "ann", "pw"});
    EXPECT_FALSE(ReadHandedPassword(five.argc(), five.argv.data()).given);
    // Without the handed password the descriptor form is incomplete.
    EXPECT_EQ(ParseCommandLine(args.argc(), args.argv.data(), login), 0);
    Args shortForm({"teskor", "--password-fd", "3", "127.0.0.1", "conf", "5"});
    EXPECT_EQ(ParseCommandLine(shortForm.argc(), shortForm.argv.data(), login, nullptr, handed), 0);
}

// What gives no password says why, naming the option as given, and leaves a
// descriptor that is not the caller's to read alone.
TEST(CommandLine, ADescriptorWithoutAPasswordGivesAnError)
{
    int empty[2], writeOnly[2];
    ASSERT_EQ(::pipe(empty), 0);
    ::close(empty[1]);
    ASSERT_EQ(::pipe(writeOnly), 0);
    const int notOpen = ::dup(empty[0]);
    ::close(notOpen);
    const struct
    {
        std::string number;
        bool leftOpen;
    } cases[] = {
        {std::to_string(notOpen), false},
        {std::to_string(writeOnly[1]), true},
        {std::to_string(empty[0]), false},
        {"x", false},
        {"-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        Args args({"teskor", "--password-fd", c.number, "127.0.0.1", "conf", "5", "ann"});
        const HandedPassword handed = ReadHandedPassword(args.argc(), args.argv.data());
        EXPECT_TRUE(handed.given);
        EXPECT_EQ(handed.error.rfind("--password-fd " + c.number + ": ", 0), 0u) << handed.error;
        EXPECT_EQ(handed.password, "");
        if (c.leftOpen) {
            EXPECT_NE(::fcntl(std::stoi(c.number), F_GETFD), -1) << "not the program's to close";
        }
        LoginParams login;
        EXPECT_EQ(ParseCommandLine(args.argc(), args.argv.data(), login, nullptr, handed), 0);
    }
    ::close(writeOnly[0]);
    ::close(writeOnly[1]);
}
