// The terminal program pavistra as a process, on the virtual audio device and
// the test-pattern camera named in its settings file, logged in from its
// command line to the real server beside an AvPeer process: the peer watches
// it and gets the test pattern, and its speech joins the terminal's mix.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ClientChildEnvironment.h"
#include "Fakes.h"
#include "Kelvane.h"
#include "LanguageManager.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "ProcessChecker.h"
#include "ProgramFolder.h"
#include "TermPeerSupport.h"
#include "UserManager.h"
#include "VelkronProcess.h"

namespace {
using namespace termpeer;
namespace fs = std::filesystem;

// The terminal's settings: the virtual audio device and the test-pattern
// camera, as this machine's libraries number them.
bool WriteTerminalSettings(const std::string& path)
{
    AUDIO_MGR_Init(1, 16000);
    CKelvaneAvManager av;
    ClientSettings s;
    const bool found = UseVirtualDevices(av, s);
    AUDIO_MGR_Release();
    if (!found)
        return false;
    WriteFile(path, "[SOFTWARE\\Brenfold\\Quillon\\TermClient\\Config]\nAudioCapture=" +
                        std::to_string(s.Audio_Capture) + "\nAudioPlay=" + std::to_string(s.Audio_Play) +
                        "\nVideoCaptureDev=" + std::to_string(s.Video_CaptureDev) +
                        "\nVideoSize=" + std::to_string(s.Video_Size) + "\nFrameRate=" +
                        std::to_string(s.Video_FrameRate) + "\nVideoEncoder=" + std::to_string(s.Video_Encoder) +
                        "\nBitRate=" + std::to_string(s.Video_BitRate) + "\n");
    return true;
}

// The running terminal, stopped by a signal at the end.
class Terminal
{
public:
    Terminal(const std::string& program, const std::string& configHome, std::vector<std::string> args)
    {
        args.insert(args.begin(), "pavistra");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            UseClientChildEnvironment(configHome);
            ::execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Terminal()
    {
        if (m_pid > 0 && Exit(0ms) == -1) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // The exit code, or -1 while it still runs after `limit`.
    int Exit(std::chrono::milliseconds limit)
    {
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit))
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Stop() { ::kill(m_pid, SIGTERM); }

private:
    pid_t m_pid = -1;
};

// The user id of the participant named `name`, as a login after it sees it; 0 when absent.
uint32_t IdOf(uint16_t port, const std::string& name)
{
    CallLog calls;
    FakeAv av(calls);
    CUserManager users;
    CLanguageManager language;
    CLoginClient client(users, language, av);
    client.SetTimeoutSeconds(5);
    LoginParams params;
    CopyTextField(params.serverAddress, "127.0.0.1");
    params.serverPort = port;
    CopyTextField(params.userName, "observer");
    params.SetPassword("pw");
    params.confId = 1;
    std::string text;
    const int socket = client.Login(params, text);
    if (socket < 0)
        return 0;
    ::close(socket);
    UserEntry entry;
    for (int i = 0; users.GetUserAt(i, entry); ++i)
        if (name == entry.name)
            return entry.userId;
    return 0;
}

TEST(TermProgramPeer, TheProgramSendsItsTestPatternToAWatcherAndMixesTheSpeaker)
{
    // Beside two terminals already running a third would end at once.
    if (CProcessChecker::CountRunning("pavistra") > 1)
        GTEST_SKIP() << "terminals already run on this machine";
    Velkron server;
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    TempDir programDir;
    ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, server.tcpPort);
    TempDir config;
    ASSERT_TRUE(WriteTerminalSettings(config / "TermClient.ini"));
    Terminal terminal(program.folder + "pavistra", config / "", {"127.0.0.1", "test", "1", "terminal", "pw"});

    uint32_t terminalId = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::this_thread::sleep_for(200ms);
            return (terminalId = IdOf(server.tcpPort, "terminal")) != 0;
        },
        30s))
        << server.Console();

    AvPeerProcess peer(AV_PEER_PROGRAM,
                       {std::to_string(server.tcpPort), "ann", "440", "1", config / "ann.wav"});
    const uint32_t peerId = uint32_t(peer.Read("id"));
    ASSERT_NE(peerId, 0u);
    // The peer asks again while the terminal's camera announcement is on its way.
    peer.Say("watch " + std::to_string(terminalId));
    ASSERT_NE(peer.Read("recv-video", 30000), 0u) << "the server opened the terminal's video";
    uint64_t frames = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            peer.Say("frames");
            frames = peer.Read("frames");
            if (frames < 50)
                std::this_thread::sleep_for(200ms);
            return frames >= 50;
        },
        90s))
        << frames << " frames from the terminal";
    peer.Say("report");
    EXPECT_EQ(peer.Read("order-faults", 60000), 0u);
    EXPECT_LT(peer.Read("unreadable") * 4, frames) << "the test pattern's number shows in most pictures";
    EXPECT_EQ(peer.Read("not-rising"), 0u);

    peer.Say("speak");
    EXPECT_TRUE(WaitUntil(
        [&] { return program.Log("Kelvane.log").find("AUDIO_MGR_AddSource(" + std::to_string(peerId) + ")") != std::string::npos; },
        30s))
        << "the terminal adds the speaker to its mix";
    EXPECT_EQ(peer.Quit(), 0);

    terminal.Stop();
    EXPECT_EQ(terminal.Exit(20s), 0) << "a stop signal ends the terminal in order";
}

} // namespace
