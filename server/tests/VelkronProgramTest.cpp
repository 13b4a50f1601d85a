#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <vector>

#include "BasicSocket.h"
#include "LoopbackUtil.h"
#include "PacketSocket.h"
#include "TempDir.h"
#include "VelkronProcess.h"
#include "WaitUntil.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<uint8_t> Answer(uint16_t code)
{
    return Frame({static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)});
}

// Position of `text` in `all`, or npos; for checking the order of log lines.
size_t At(const std::string& all, const std::string& text)
{
    return all.find(text);
}
} // namespace

TEST(VelkronProgramTest, StartsOnItsSettingsAndStopsInOrderOnSigterm)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();

    const int client = ConnectTo(server.tcpPort);
    EXPECT_GE(client, 0) << "listens on TCPPort";
    close(client);
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = Loopback(server.udpPort);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_NE(bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << "AudioPort is bound";
    close(udp);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Terminate(), 0);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    RecordProperty("stop_ms", static_cast<int>(took.count()));
    EXPECT_LT(took, 5s);

    const std::vector<std::string> logs = server.LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadAll(logs[0]);
    const std::vector<std::string> order = {
        "MCU Server Start.",
        "start audio server succesd,port:" + std::to_string(server.udpPort) + ".",
        "start commond server succesd,port:" + std::to_string(server.tcpPort) + ".",
        "Server startup success! Vesion: 1.3.0.2",
        "Stopping VezAzirid.",
        "stop client user login socket connect.",
        "stop audio server.",
        "MCU Server Exit.",
    };
    size_t last = 0;
    for (const std::string& line : order) {
        const size_t at = At(log, line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        EXPECT_GE(at, last) << line;
        last = at;
    }
}

// Its arguments are answered before the server opens anything: no socket
// (the kernel would kill it at the first), no log file.
TEST(VelkronProgramTest, AnswersItsArgumentsBeforeItOpensAnything)
{
    const struct
    {
        std::vector<std::string> arguments;
        int exit;
        // On standard output, or on standard error when refused.
        std::vector<std::string> said;
    } cases[] = {
        {{"--version"}, 0, {QUILLON_VERSION}},
        {{"--help"}, 0, {"takes no other argument", "config.INI beside the program", "log/"}},
        {{"--bogus"}, 2, {"\"--bogus\""}},
        {{"version"}, 2, {"\"version\""}},
        {{"--version", "--bogus"}, 2, {"\"--bogus\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        Velkron server;
        server.RemoveLogFolder();
        server.SetArguments(c.arguments);
        server.SeparateErrors();
        server.RefuseSockets();
        const auto before = std::chrono::steady_clock::now();
        ASSERT_TRUE(server.Start());
        EXPECT_EQ(server.WaitExit(60s), c.exit) << server.Errors();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
        if (c.arguments[0] == "--version")
            RecordProperty("version_ms", static_cast<int>(took.count()));
        const std::string said = c.exit == 0 ? server.Console() : server.Errors();
        for (const std::string& text : c.said)
            EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
        if (c.arguments == std::vector<std::string>{"--version"})
            EXPECT_EQ(said, "velkron (Quillon) " QUILLON_VERSION "\n");
        if (c.exit == 0) {
            EXPECT_EQ(server.Errors(), "");
        } else {
            EXPECT_EQ(server.Console(), "");
            EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        }
        EXPECT_FALSE(fs::exists(server.Folder() / "log")) << "no log folder, no log file";
    }
    // The check holds: a velkron that goes on to serve dies at its first socket.
    Velkron serving;
    serving.RefuseSockets();
    ASSERT_TRUE(serving.Start());
    EXPECT_EQ(serving.WaitExit(60s), 128 + SIGSYS);

    // --help names the files of this very program.
    Velkron server;
    server.SetArguments({"--help"});
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(server.WaitExit(60s), 0);
    EXPECT_NE(server.Console().find((server.Folder() / "config.INI").string()), std::string::npos)
        << server.Console();
    EXPECT_NE(server.Console().find((server.Folder() / "log").string() + "/"), std::string::npos)
        << server.Console();
}

// Started where there is no log/ (a fresh program folder, or drevast's
// working folder), it makes one and logs into it.
TEST(VelkronProgramTest, MakesItsLogFolderWhenThereIsNone)
{
    const mode_t mask = umask(0);
    umask(mask);
    Velkron server;
    server.RemoveLogFolder();
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> logs = server.LogFiles();
        return logs.size() == 1 && ReadAll(logs[0]).find("MCU Server Start.") != std::string::npos;
    })) << server.Console();
    RecordProperty("log_file_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - before)
                                                       .count()));
    EXPECT_EQ(fs::status(server.Folder() / "log").permissions(), static_cast<fs::perms>(0750 & ~mask));
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    EXPECT_EQ(server.Terminate(), 0);
    EXPECT_NE(ReadAll(server.LogFiles()[0]).find("MCU Server Exit."), std::string::npos);
}

// Where no log file can be made, standard error says where and why, and the
// server serves with its standard output as its only log.
TEST(VelkronProgramTest, ServesWithItsConsoleAsItsLogWhereNoLogFileCanBeMade)
{
    const struct
    {
        const char* name;
        std::function<void(Velkron&)> prepare;
        std::string named;
        const char* why;
    } cases[] = {
        {"a folder it cannot write", [](Velkron& v) { v.MakeReadOnly(); }, "/log: ", "Permission denied"},
        {"log a file", [](Velkron& v) { std::ofstream(v.Folder() / "log"); }, "/log/", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Velkron server;
        server.RemoveLogFolder();
        server.SeparateErrors();
        c.prepare(server);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.WaitStarted()) << server.Console() << server.Errors();
        const int client = ConnectTo(server.tcpPort);
        ASSERT_TRUE(SendBytes(client, Frame({9})));
        EXPECT_EQ(ReadUntilClose(client, 8000), Answer(4097)) << "it serves";
        close(client);
        EXPECT_EQ(server.Terminate(), 0) << server.Errors();
        const std::string errors = server.Errors();
        EXPECT_NE(errors.find(server.Folder().string() + c.named), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.why), std::string::npos) << errors;
        EXPECT_NE(server.Console().find("MCU Server Start."), std::string::npos);
        EXPECT_NE(server.Console().find("MCU Server Exit."), std::string::npos);
        EXPECT_FALSE(fs::is_directory(server.Folder() / "log"));
    }
}

TEST(VelkronProgramTest, TellsTheServiceManagerWhenReadyAndStopping)
{
    TempDir dir;
    const std::string path = dir / "notify";
    const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval wait{10, 0};
    setsockopt(notify, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const auto next = [&] {
        char text[256] = {};
        const ssize_t n = recv(notify, text, sizeof text - 1, 0);
        return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    };

    Velkron server;
    ASSERT_TRUE(server.Start(path));
    EXPECT_EQ(next(), "READY=1");
    const int client = ConnectTo(server.tcpPort);
    EXPECT_GE(client, 0) << "ready means listening";
    close(client);
    EXPECT_EQ(server.Terminate(), 0);
    EXPECT_EQ(next(), "STOPPING=1");
    close(notify);
}

TEST(VelkronProgramTest, BusyPortEndsStartupWithAClearLineAndNonZeroExit)
{
    for (const int busyType : {SOCK_STREAM, SOCK_DGRAM}) {
        SCOPED_TRACE(busyType == SOCK_STREAM ? "TCPPort busy" : "AudioPort busy");
        Velkron server;
        const uint16_t port = busyType == SOCK_STREAM ? server.tcpPort : server.udpPort;
        const int holder = socket(AF_INET, busyType | SOCK_CLOEXEC, 0);
        sockaddr_in any = Loopback(port);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        if (busyType == SOCK_STREAM)
            listen(holder, 1);

        ASSERT_TRUE(server.Start());
        EXPECT_NE(server.WaitExit(10s), 0);
        const std::string expected =
            busyType == SOCK_STREAM ? "start commend server failed,port:" : "start audio server failed,port:";
        EXPECT_NE(server.Console().find(expected + std::to_string(port) + "."), std::string::npos)
            << server.Console();
        EXPECT_NE(server.Console().find("MCU Server Exit."), std::string::npos);
        // What was bound (every address) and why it failed, on the console and in the log.
        const std::string reason =
            "bind ip:0.0.0.0,Port:" + std::to_string(port) + " failed: Address already in use";
        EXPECT_NE(server.Console().find(reason), std::string::npos) << server.Console();
        const std::vector<std::string> logs = server.LogFiles();
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(ReadAll(logs[0]).find(reason), std::string::npos) << ReadAll(logs[0]);
        close(holder);
    }
}

// Settings the server cannot run with end its start at once, before any port
// is opened, with a line that names the file or key and why.
TEST(VelkronProgramTest, SettingsItCannotUseEndTheStartWithALineNamingThem)
{
    const struct
    {
        const char* name;
        const char* password;
        std::function<void(Velkron&)> prepare;
        std::vector<std::string> named;
    } cases[] = {
        {"empty password", "", [](Velkron&) {}, {"Password", "[Server]"}},
        // One byte over the longest password a login carries: no client could log in with it.
        {"password of 32 bytes",
         "pppppppppppppppppppppppppppppppp",
         [](Velkron&) {},
         {"Password", "31 bytes"}},
        {"TCPPort of letters",
         "pw",
         [](Velkron& v) {
             std::ofstream(v.Folder() / "config.INI", std::ios::trunc)
                 << "[Server]\nPassword=pw\nTCPPort=abc\nAudioPort=" << v.udpPort << "\n";
         },
         {"TCPPort", "abc"}},
        {"no config.INI",
         "pw",
         [](Velkron& v) { fs::remove(v.Folder() / "config.INI"); },
         {"config.INI", "No such file or directory"}},
        {"config.INI a directory",
         "pw",
         [](Velkron& v) {
             fs::remove(v.Folder() / "config.INI");
             fs::create_directory(v.Folder() / "config.INI");
         },
         {"config.INI", "Is a directory"}},
        {"config.INI unreadable to the server's user",
         "pw",
         [](Velkron& v) {
             fs::permissions(v.Folder() / "config.INI", fs::perms::none);
             // Mode 000 bars everyone but root: as root, run the server as nobody.
             if (geteuid() == 0)
                 v.RunAs(65534, 65534);
         },
         {"config.INI", "Permission denied"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Velkron server(c.password, "192.168.1.5");
        c.prepare(server);
        ASSERT_TRUE(server.Start());
        const int exit = server.WaitExit(5s);
        EXPECT_NE(exit, 0);
        EXPECT_NE(exit, -1) << "still running";
        const std::string console = server.Console();
        for (const std::string& word : c.named)
            EXPECT_NE(console.find(word), std::string::npos) << word << "\n" << console;
        EXPECT_EQ(console.find("succesd"), std::string::npos) << "no port was opened\n" << console;
        EXPECT_EQ(console.find("Server startup success!"), std::string::npos) << console;
    }
}

TEST(VelkronProgramTest, RestartRightAfterAStopWithClientsConnectedBindsAtOnce)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted());
    // One connection the server closes itself (it refuses the frame), one left
    // waiting in the login step while the server stops: both leave the
    // server's side of the port in TIME_WAIT.
    const int refused = ConnectTo(server.tcpPort);
    ASSERT_TRUE(SendBytes(refused, Frame({9})));
    bool closed = false;
    EXPECT_EQ(ReadUntilClose(refused, 5000, &closed), Answer(4097));
    const int waiting = ConnectTo(server.tcpPort);
    ASSERT_GE(waiting, 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.Terminate(), 0);

    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(server.WaitStarted(2));
    const std::string console = server.Console();
    EXPECT_EQ(console.find("failed"), std::string::npos) << console;
    EXPECT_EQ(server.Terminate(), 0);
    close(refused);
    close(waiting);
}

TEST(VelkronProgramTest, ReadsFramesWithAnySpareBytesAndFailsEmptyOnes)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted());
    const struct
    {
        const char* name;
        std::vector<uint8_t> wire;
        uint16_t answer;
    } cases[] = {
        // A frame that is read but is no login request: 4097. A frame that cannot be read: 4096.
        {"spare bytes set", Frame({7, 7}, 0x5A, 0xA5), 4097},
        {"spare bytes zero", Frame({7}), 4097},
        // Another server's login (MCU_LOGIN, 36 bytes): this server accepts no links.
        {"server login", Frame({19, 0, 0, 0, 55, 0, 0, 0, 0x20, 0x4E, 0, 0, 's', 'e', 'c',  'r',  'e', 't',
                                0,  0, 0, 0, 0,  0, 0, 0, 0,    0,    0, 0, 0,   0,   0x10, 0x27, 0,   0}),
         4097},
        {"empty body", Frame({}), 4096},
        {"bad marker", Frame({7}, 0, 0, 0xEE, 0xEF), 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int client = ConnectTo(server.tcpPort);
        ASSERT_GE(client, 0);
        ASSERT_TRUE(SendBytes(client, c.wire));
        bool closed = false;
        EXPECT_EQ(ReadUntilClose(client, 8000, &closed), Answer(c.answer));
        EXPECT_TRUE(closed);
        close(client);
    }
    EXPECT_EQ(server.Terminate(), 0);
}

// Connections that say nothing wait outside the work pool: thirty-two of them
// neither fill the manager's queue nor keep each other out, and each gets the
// no-data answer after its four seconds.
TEST(VelkronProgramTest, SilentConnectionsWaitOutsideThePoolAndAllGetNoData)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted());
    // Paced, so that the listen backlog of 5 never overflows.
    std::vector<int> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(ConnectTo(server.tcpPort));
        std::this_thread::sleep_for(20ms);
    }
    for (int fd : clients) {
        ASSERT_GE(fd, 0);
        bool closed = false;
        EXPECT_EQ(ReadUntilClose(fd, 10000, &closed), Answer(4096));
        EXPECT_TRUE(closed);
        close(fd);
    }
    EXPECT_EQ(server.Terminate(), 0);
}

// The program admits a client with the password of its config.INI and
// refuses another.
TEST(VelkronProgramTest, LogsInWithThePasswordOfItsSettings)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted());
    const auto login = [&](const char* password) {
        std::vector<uint8_t> request(108, 0);
        request[0] = 3;
        request[4] = 5;
        request[8] = 'u';
        for (size_t i = 0; password[i]; ++i)
            request[73 + i] = static_cast<uint8_t>(password[i]);
        const int client = ConnectTo(server.tcpPort);
        SendBytes(client, Frame(request));
        return client;
    };
    const int wrong = login("px");
    bool closed = false;
    EXPECT_EQ(ReadUntilClose(wrong, 5000, &closed), Answer(4097));
    EXPECT_TRUE(closed);
    close(wrong);

    const int client = login("pw");
    const std::vector<uint8_t> got = ReadUntilClose(client, 1000, &closed);
    EXPECT_FALSE(closed);
    // The 86-byte reply and the own 92-byte login notice, each in its frame.
    ASSERT_EQ(got.size(), 6u + 86u + 6u + 92u);
    EXPECT_EQ(got[6], 0);
    EXPECT_EQ(got[6 + 86 + 6], 2050 & 0xFF);
    EXPECT_EQ(server.Terminate(), 0);
    close(client);
}

// Started with the password the suite ships, the server warns once how to
// set its own, whatever IPAddr says: it listens on every address. It still
// starts and takes that password. The password itself is never logged.
TEST(VelkronProgramTest, WarnsOfTheShippedPasswordWhereverItListens)
{
    const struct
    {
        const char* name;
        const char* address;
        const char* password;
        bool warned;
    } cases[] = {
        {"the shipped config.INI", nullptr, "908172", true},
        {"another address", "192.168.1.20", "908172", true},
        {"no address", "", "908172", true},
        {"a password of its own", "127.0.0.1", "908173", false},
        {"the shipped one and more", "192.168.1.20", "9081720", false},
    };
    const std::string warning = "WARN  MCU: The server runs with the default password";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Velkron server(c.password, c.address ? c.address : "");
        if (!c.address)
            server.UseSettings(QUILLON_SERVER_CONFIG);
        server.SeparateErrors();
        const auto before = std::chrono::steady_clock::now();
        ASSERT_TRUE(server.Start());
        const auto logText = [&] {
            const std::vector<std::string> logs = server.LogFiles();
            return logs.size() == 1 ? ReadAll(logs[0]) : std::string();
        };
        if (c.warned) {
            EXPECT_TRUE(WaitUntil([&] {
                return logText().find(warning) != std::string::npos &&
                       server.Console().find(warning) != std::string::npos;
            })) << logText()
                << server.Console();
            if (!c.address)
                RecordProperty("warned_ms",
                               static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - before)
                                                    .count()));
        }
        ASSERT_TRUE(server.WaitStarted()) << server.Console();
        EXPECT_EQ(server.Terminate(), 0);
        const std::string log = logText();
        const size_t at = log.find(warning);
        EXPECT_EQ(at != std::string::npos, c.warned) << log;
        EXPECT_EQ(server.Console().find(warning) != std::string::npos, c.warned) << server.Console();
        if (c.warned && at != std::string::npos) {
            const std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_NE(line.find("every address"), std::string::npos) << line;
            EXPECT_NE(line.find("config.INI"), std::string::npos) << line;
            EXPECT_NE(line.find("drevast"), std::string::npos) << line;
            EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "once";
            EXPECT_LT(at, log.find("Server startup success!")) << "at start-up";
        }
        EXPECT_EQ(log.find(c.password), std::string::npos) << log;
        EXPECT_EQ(server.Console().find(c.password), std::string::npos);
    }
}

TEST(VelkronProgramTest, WorksWithDescriptorNumbersAbove1024)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 2048)
        GTEST_SKIP() << "the hard descriptor limit is below 2048";
    Velkron server;
    ASSERT_TRUE(server.Start("", true));
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    const int client = ConnectTo(server.tcpPort);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(SendBytes(client, Frame({8})));
    EXPECT_EQ(ReadUntilClose(client, 8000), Answer(4097));
    close(client);
    EXPECT_EQ(server.Terminate(), 0);
}

// A peer that stops reading: the send gives up after about five seconds
// without progress instead of blocking its thread for good.
TEST(StalledPeerTest, SendFailsAfterAboutFiveSeconds)
{
    // A listener that never accepts: the connection is made, and nobody reads it.
    BasicSocket listener;
    ASSERT_TRUE(listener.Create(SOCK_STREAM) && listener.Bind("127.0.0.1", 0) && listener.Listen());
    sockaddr_in local{};
    ASSERT_TRUE(listener.GetLocalAddress(local));
    PacketSocket* socket = SOCKET_Create();
    ASSERT_EQ(SOCKET_Connect(socket, "127.0.0.1", ntohs(local.sin_port)), 1);

    std::vector<uint8_t> body(60000, 1);
    std::chrono::steady_clock::duration lastSend{};
    int result = 1;
    for (int i = 0; i < 1000 && result > 0; ++i) {
        const auto before = std::chrono::steady_clock::now();
        result = SOCKET_Send(socket, body.data(), static_cast<uint32_t>(body.size()));
        lastSend = std::chrono::steady_clock::now() - before;
    }
    EXPECT_EQ(result, 0);
    EXPECT_GE(lastSend, 4500ms);
    EXPECT_LT(lastSend, 8s);
    SOCKET_Destroy(socket);
}
