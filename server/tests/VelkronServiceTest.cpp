// The server's systemd unit: systemd's own rating and checks of it, and the
// administrator's guide's install steps run command by command on a fresh system folder,
// after which the server runs the way the installed unit has it (its user,
// no capabilities, the read-only program folder, the seccomp filters) and
// serves a login. systemd is not the service manager here, so unit_sandbox
// stands in for it and the test plays the manager's part: the readiness
// socket and the stop by SIGTERM.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <vector>

#include "LoopbackUtil.h"
#include "TempDir.h"
#include "TestClient.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kUnit = QUILLON_SOURCE_DIR "/assets/server/velkron.service";
// Where the administrator's guide says a crash of the service leaves its report.
constexpr const char* kReport = "/var/lib/velkron/velkron.RPT";

// Output and exit code of a shell command.
std::pair<std::string, int> Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {"", -1};
    std::array<char, 4096> buffer;
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool HaveTool(const std::string& name)
{
    return Shell("command -v " + name).second == 0;
}

// `text` with the value of each line "key=..." set to `value`.
std::string WithValue(const std::string& text, const std::string& key, const std::string& value)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
        out += (line.starts_with(key + "=") ? key + "=" + value : line) + "\n";
    return out;
}

// The administrator's guide's install steps: the first indented block after
// the paragraph that introduces the service.
std::vector<std::string> InstallSteps()
{
    std::istringstream guide(ReadAll(QUILLON_SOURCE_DIR "/docs/administration.md"));
    std::vector<std::string> steps;
    bool found = false;
    for (std::string line; std::getline(guide, line);) {
        if (line.starts_with("velkron as a systemd service"))
            found = true;
        else if (found && line.starts_with("    "))
            steps.push_back(line.substr(4));
        else if (found && !steps.empty())
            break;
    }
    return steps;
}

// A readiness socket as systemd's, in the abstract namespace: the service's
// private /tmp and read-only folders do not hide it.
class NotifySocket
{
public:
    NotifySocket()
    {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        static int made = 0;
        name = "@velkron-notify-" + std::to_string(getpid()) + "-" + std::to_string(++made);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data() + 1, name.size() - 1);
        bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
    }
    ~NotifySocket() { close(m_fd); }
    // The next message of `service`; empty once it has ended without one.
    std::string Next(pid_t service)
    {
        char text[256] = {};
        ssize_t n = -1;
        WaitUntil([&] {
            n = recv(m_fd, text, sizeof text - 1, MSG_DONTWAIT);
            siginfo_t info{};
            return n > 0 || (waitid(P_PID, static_cast<id_t>(service), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                             info.si_pid == service);
        });
        return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    }
    std::string name;
    bool bound = false;

private:
    int m_fd = -1;
};

// Fields of /proc/<pid>/status, the kernel's view of what the process runs under.
std::map<std::string, std::string> Status(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(line.find_first_not_of(" \t", colon + 1));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        fields[line.substr(0, colon)] = value;
    }
    return fields;
}

// Whether `path` lies on a read-only mount in the mount namespace of `pid`.
bool ReadOnlyFor(pid_t pid, const std::string& path)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/mountinfo");
    std::string best, options;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, opts;
        fields >> id >> parent >> device >> root >> point >> opts;
        const bool covers = path == point || path.starts_with(point == "/" ? "/" : point + "/");
        if (covers && point.size() >= best.size()) {
            best = point;
            options = opts;
        }
    }
    return ("," + options + ",").find(",ro,") != std::string::npos;
}

std::vector<uint8_t> LoginRequest(const std::string& password)
{
    std::vector<uint8_t> request(108, 0);
    request[0] = 3;
    request[4] = 5;
    request[8] = 'u';
    for (size_t i = 0; i < password.size(); ++i)
        request[73 + i] = static_cast<uint8_t>(password[i]);
    return Frame(request);
}
} // namespace

TEST(VelkronServiceTest, SystemdRatesTheUnitSafeAndVerifiesIt)
{
    if (!HaveTool("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is missing";
    TempDir dir;
    fs::copy_file(VELKRON_PROGRAM, dir / "velkron");
    WriteAll(dir / "velkron.service", WithValue(ReadAll(kUnit), "ExecStart", dir / "velkron"));

    const auto [verify, verifyCode] = Shell("systemd-analyze verify " + (dir / "velkron.service"));
    EXPECT_EQ(verifyCode, 0);
    EXPECT_EQ(verify, "");

    const auto [rating, ratingCode] =
        Shell("systemd-analyze security --offline=true --no-pager " + (dir / "velkron.service"));
    const std::string overall = "Overall exposure level for velkron.service: ";
    const size_t at = rating.find(overall);
    ASSERT_NE(at, std::string::npos) << rating;
    const std::string level = rating.substr(at + overall.size(), rating.find(' ', at + overall.size()) - at - overall.size());
    RecordProperty("exposure", level);
    EXPECT_LE(std::stod(level), 2.5) << rating;
}

// The install steps in a mount namespace of the test's own, where /etc, /opt
// and /var are overlays of the real ones: the system user and the files the
// steps make go to the overlays and vanish with the test.
TEST(VelkronServiceTest, InstallStepsThenServesALoginUnderTheUnitsUserAndSandbox)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "installing a service needs root";
    for (const char* tool : {"systemd-analyze", "setpriv", "useradd"})
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " is missing";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace may be made here: " << std::strerror(errno);

    TempDir dir;
    ASSERT_EQ(mount("tmpfs", (dir / "").c_str(), "tmpfs", 0, "mode=0700"), 0) << std::strerror(errno);
    for (const char* system : {"/etc", "/opt", "/var"}) {
        const std::string name = fs::path(system).filename();
        fs::create_directories(dir / ("upper/" + name));
        fs::create_directories(dir / ("work/" + name));
        const std::string options = std::string("lowerdir=") + system + ",upperdir=" + (dir / ("upper/" + name)) +
                                    ",workdir=" + (dir / ("work/" + name));
        ASSERT_EQ(mount("overlay", system, "overlay", 0, options.c_str()), 0)
            << system << ": " << std::strerror(errno);
    }
    ASSERT_FALSE(fs::exists("/opt/quillon")) << "the test needs a fresh system";
    ASSERT_FALSE(fs::exists("/var/lib/velkron")) << "the test needs a fresh system";

    // A checkout after its build, with the operator's settings in build/dist/.
    const std::string checkout = dir / "checkout";
    fs::create_directories(checkout + "/build/dist");
    fs::create_directories(checkout + "/assets/server");
    fs::copy_file(VELKRON_PROGRAM, checkout + "/build/dist/velkron");
    fs::copy_file(kUnit, checkout + "/assets/server/velkron.service");
    const uint16_t tcpPort = FreePort(SOCK_STREAM), udpPort = FreePort(SOCK_DGRAM);
    std::string settings = WithValue(ReadAll(QUILLON_SERVER_CONFIG), "Password", "service pw");
    settings = WithValue(settings, "TCPPort", std::to_string(tcpPort));
    settings = WithValue(settings, "AudioPort", std::to_string(udpPort));
    WriteAll(checkout + "/build/dist/config.INI", settings);
    chmod((checkout + "/build/dist/config.INI").c_str(), 0600);

    const std::vector<std::string> steps = InstallSteps();
    ASSERT_FALSE(steps.empty()) << "no install steps in docs/administration.md";
    std::vector<std::string> managerSteps;
    for (const std::string& step : steps)
        if (step.starts_with("systemctl "))
            managerSteps.push_back(step);
    // Twice, as after a step that failed or over an earlier install: the
    // second run keeps the settings installed, not the checkout's new ones.
    for (int run = 1; run <= 2; ++run) {
        if (run == 2)
            WriteAll(checkout + "/build/dist/config.INI", WithValue(settings, "Password", "not installed"));
        for (const std::string& step : steps) {
            if (step.starts_with("systemctl "))
                continue;
            const auto [out, code] = Shell("cd " + checkout + " && " + step);
            ASSERT_EQ(code, 0) << "run " << run << ": " << step << "\n" << out;
        }
    }
    // The service manager's steps are the ones this test plays.
    EXPECT_EQ(managerSteps, (std::vector<std::string>{"systemctl daemon-reload", "systemctl enable --now velkron"}));

    const passwd* user = getpwnam("velkron");
    ASSERT_NE(user, nullptr);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    EXPECT_LT(uid, 1000u) << "a system user";
    const auto expectPrivate = [&](const std::string& path, mode_t mode) {
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
        EXPECT_EQ(st.st_uid, uid) << path;
        EXPECT_EQ(st.st_gid, gid) << path;
    };
    expectPrivate("/opt/quillon/config.INI", 0600);
    EXPECT_EQ(fs::read_symlink("/opt/quillon/velkron.RPT"), kReport) << "the crash report's place";

    const std::string out = dir / "out.txt";
    // The service as `systemctl start` runs it, the test playing the manager.
    const auto start = [&](NotifySocket& notify) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("NOTIFY_SOCKET", notify.name.c_str(), 1);
            // The leak checker traces the program with ptrace, which the unit's
            // filter refuses it as it would any debugger; the other program tests
            // check for leaks. AddressSanitizer's fault handler stays out of the
            // way of the server's own crash report, as in production.
            const char* asan = getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS",
                   (std::string(asan ? asan : "") + ":detect_leaks=0:handle_segv=0:allow_user_segv_handler=1")
                       .c_str(),
                   1);
            execl(UNIT_SANDBOX, UNIT_SANDBOX, "/etc/systemd/system/velkron.service", nullptr);
            _exit(127);
        }
        return pid;
    };
    struct Reaper
    {
        pid_t pid = -1;
        ~Reaper()
        {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        // The exit status once the service has ended within `limit`, else -1.
        int Ended(std::chrono::milliseconds limit)
        {
            int wait = 0;
            if (!WaitUntil([&] { return waitpid(pid, &wait, WNOHANG) == pid; }, limit))
                return -1;
            pid = -1;
            return wait;
        }
    };
    const auto admitted = [&](const char* from) {
        TestClient client(tcpPort, from);
        client.SendBody(LoginBody(5, "u", "service pw"));
        const auto reply = client.Recv(5000);
        return reply && reply->size() >= 86 && (*reply)[0] == 0 && (*reply)[1] == 0;
    };

    NotifySocket notify;
    ASSERT_TRUE(notify.bound);
    Reaper service{start(notify)};
    const pid_t pid = service.pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(notify.Next(pid), "READY=1") << ReadAll(out);

    // What the kernel says the server runs under.
    const auto status = Status(pid);
    const std::string id = std::to_string(uid), gidText = std::to_string(gid);
    EXPECT_EQ(status.at("Uid"), id + "\t" + id + "\t" + id + "\t" + id);
    EXPECT_EQ(status.at("Gid"), gidText + "\t" + gidText + "\t" + gidText + "\t" + gidText);
    EXPECT_EQ(status.at("Groups"), gidText);
    for (const char* caps : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"})
        EXPECT_EQ(status.at(caps), "0000000000000000") << caps;
    EXPECT_EQ(status.at("NoNewPrivs"), "1");
    EXPECT_EQ(status.at("Seccomp"), "2");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), "/opt/quillon/velkron");
    EXPECT_TRUE(ReadOnlyFor(pid, "/opt/quillon/config.INI"));
    EXPECT_TRUE(ReadOnlyFor(pid, "/etc"));
    EXPECT_FALSE(ReadOnlyFor(pid, "/var/lib/velkron/log"));
    EXPECT_FALSE(ReadOnlyFor(pid, kReport));

    const int wrong = ConnectTo(tcpPort);
    ASSERT_GE(wrong, 0);
    SendBytes(wrong, LoginRequest("pw"));
    bool closed = false;
    EXPECT_EQ(ReadUntilClose(wrong, 5000, &closed), Frame({4097 & 0xFF, 4097 >> 8}));
    EXPECT_TRUE(closed);
    close(wrong);
    const int client = ConnectTo(tcpPort);
    ASSERT_GE(client, 0);
    SendBytes(client, LoginRequest("service pw"));
    const std::vector<uint8_t> got = ReadUntilClose(client, 2000, &closed);
    EXPECT_FALSE(closed);
    ASSERT_EQ(got.size(), 6u + 86u + 6u + 92u);
    EXPECT_EQ(got[6], 0) << "admitted";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(notify.Next(pid), "STOPPING=1");
    const int wait = service.Ended(30s);
    ASSERT_NE(wait, -1) << "within TimeoutStopSec=";
    EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0) << ReadAll(out);
    close(client);

    std::vector<std::string> logs;
    for (const auto& entry : fs::directory_iterator("/var/lib/velkron/log"))
        logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u) << ReadAll(out);
    expectPrivate(logs[0], 0600);
    expectPrivate("/var/lib/velkron", 0700);
    const std::string log = ReadAll(logs[0]);
    size_t last = 0;
    for (const char* line : {"MCU Server Start.", "Open descriptor limit: ", "Server startup success!",
                             "Stopping VezAzirid.", "MCU Server Exit."}) {
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        EXPECT_GE(at, last) << line;
        last = at;
    }

    // The operator deletes the crash report, or the link to it: the service
    // starts and serves all the same, and a crash leaves its report where the
    // administrator's guide says, made anew.
    for (const std::string& deleted : {std::string(kReport), std::string("/opt/quillon/velkron.RPT")}) {
        SCOPED_TRACE("with " + deleted + " deleted");
        fs::remove(deleted);
        NotifySocket again;
        Reaper restarted{start(again)};
        ASSERT_EQ(again.Next(restarted.pid), "READY=1") << ReadAll(out);
        EXPECT_TRUE(admitted("127.0.0.1"));
        if (deleted != kReport) {
            kill(restarted.pid, SIGTERM);
            const int stopped = restarted.Ended(30s);
            EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << ReadAll(out);
            continue;
        }
        // More people than systemd's default descriptor limit would let in,
        // ten to a conference, from desks of their own, each keeping its
        // connection until the crash.
        rlimit own{};
        getrlimit(RLIMIT_NOFILE, &own);
        own.rlim_cur = own.rlim_max;
        setrlimit(RLIMIT_NOFILE, &own);
        std::vector<std::unique_ptr<TestClient>> people;
        for (int n = 0; n < 2000; ++n) {
            const std::string from =
                "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
            people.push_back(std::make_unique<TestClient>(tcpPort, from.c_str()));
            people.back()->SendBody(LoginBody(static_cast<uint32_t>(10 + n / 10), "desk", "service pw"));
            const auto reply = people.back()->Recv(10000);
            ASSERT_TRUE(reply && reply->size() >= 86 && (*reply)[0] == 0 && (*reply)[1] == 0)
                << "participant " << n << " not admitted\n"
                << ReadAll(out);
        }
        kill(restarted.pid, SIGSEGV);
        const int crashed = restarted.Ended(30s);
        EXPECT_TRUE(WIFSIGNALED(crashed) && WTERMSIG(crashed) == SIGSEGV) << ReadAll(out);
        expectPrivate(kReport, 0600);
        EXPECT_NE(ReadAll(kReport).find("Exception code: C0000005 ACCESS_VIOLATION"), std::string::npos);
    }
    expectPrivate("/opt/quillon/config.INI", 0600);
    EXPECT_EQ(ReadAll("/opt/quillon/config.INI"), settings);
}
