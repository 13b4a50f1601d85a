// The real server program at the limits of the machine it runs on: the memory
// maps its participants cost, what a login meets when maps, threads or memory
// run short, and the largest conference a login answer can list. Participants
// come from loopback hosts of their own, as a company's desks would.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Desk.h"
#include "LoopbackUtil.h"
#include "MediaPeer.h"
#include "PooledThread.h"
#include "Swarm.h"
#include "TempDir.h"
#include "TestClient.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;

constexpr uint16_t kStartFailed = 292;

// The lines of /proc/<pid>/maps: one per memory map of the process.
size_t MapsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

// Whether each thread of process `pid` has mapped its own signal stack, where
// guard pages take maps of their own and so keep each stack a map apart: a
// thread made at the start does that when it first runs, which on a loaded
// machine can come after the start's last line.
bool EveryThreadHasItsSignalStack(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    const size_t bytes = PooledThread::SignalStackBytes();
    size_t stacks = 0;
    for (std::string range, perms, rest; in >> range >> perms && std::getline(in, rest);) {
        const size_t dash = range.find('-');
        const uint64_t size =
            std::stoull(range.substr(dash + 1), nullptr, 16) - std::stoull(range.substr(0, dash), nullptr, 16);
        stacks += perms == "rw-p" && size == bytes;
    }
    const size_t threads = ThreadsOf(pid);
    return threads > 0 && stacks >= threads;
}

long ProcNumber(const std::string& path)
{
    long value = -1;
    std::ifstream(path) >> value;
    return value;
}

// The process's address space in bytes, from /proc/<pid>/status.
rlim_t AddressSpaceOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmSize:"))
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}

std::string LogOf(const Velkron& server)
{
    std::string all;
    for (const std::string& file : server.LogFiles())
        all += ReadAll(file);
    return all;
}

// The log line that begins a shortage of logins, or nothing.
std::optional<std::string> ShortageLine(const Velkron& server)
{
    std::istringstream lines(LogOf(server));
    for (std::string line; std::getline(lines, line);)
        if (line.find("refusing new participants (") != std::string::npos)
            return line;
    return std::nullopt;
}

bool SetLimit(pid_t pid, int resource, rlim_t soft)
{
    rlimit now{};
    if (prlimit(pid, static_cast<__rlimit_resource>(resource), nullptr, &now) != 0)
        return false;
    now.rlim_cur = soft;
    return prlimit(pid, static_cast<__rlimit_resource>(resource), &now, nullptr) == 0;
}

// The soft limit of processes and threads of process `pid`, as /proc shows it.
std::string ThreadLimitOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Max processes")) {
            std::istringstream fields(line.substr(13));
            std::string soft;
            fields >> soft;
            return soft;
        }
    return "";
}
// The processes and threads of user `uid`, as the limit of processes counts them.
long TasksOf(uid_t uid)
{
    long tasks = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "status");
        bool theirs = false;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("Uid:"))
                theirs = std::stol(line.substr(4)) == static_cast<long>(uid);
            else if (theirs && line.starts_with("Threads:"))
                tasks += std::stol(line.substr(8));
        }
    }
    return tasks;
}

// `viewer` asks for `source`'s video: the answer's result within `limitMs`, -1 without one.
int RequestVideo(Desk& viewer, const Desk& source, int limitMs)
{
    viewer.client->SendBody(Command(kCmdRequestVideo, viewer.id, U32s({source.id})));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < giveUp) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        const auto packet = viewer.client->Recv(static_cast<int>(std::max<int64_t>(1, left.count())));
        if (packet && packet->size() == 28 && Get16(*packet, 0) == kCmdStartRecvVideo)
            return (*packet)[16];
    }
    return -1;
}

// The source tells the server of its camera; the server has taken it in
// once a chat the source sends after it has reached the viewer (a
// conference handles its commands in order).
bool CameraKnown(Desk& source, Desk& viewer)
{
    source.client->SendBody(Command(kCmdAvInfo, source.id, {1, 1, 1, 0}));
    return source.ChatReaches(viewer, 5000);
}

// The first log line of `source` ("VideoChannel") that begins a shortage for
// want of `what` ("threads", "memory").
std::optional<std::string> RefusalLine(const Velkron& server, const std::string& source,
                                       const std::string& what)
{
    std::istringstream lines(LogOf(server));
    for (std::string line; std::getline(lines, line);)
        if (line.find(source + ": refusing") != std::string::npos &&
            line.find("(" + what) != std::string::npos)
            return line;
    return std::nullopt;
}
} // namespace

// Each participant holds two threads, each on one map with its signal stack
// inside and its guard page below: at most four maps a participant, where
// eight bound a server on the system's default vm.max_map_count before its
// threads or descriptors. Before Linux 6.13 (Debian 12 runs 6.1) the guard
// pages take maps of their own, which the shim brings about here.
TEST(VelkronLimitsTest, AThousandParticipantsCostAtMostFourMemoryMapsEach)
{
    constexpr int kPeople = 1000;
    const rlim_t hard = Swarm::RaiseOwnLimit();
    if (hard < 2 * kPeople + 200)
        GTEST_SKIP() << "the hard descriptor limit here is " << hard;
    for (const bool oldKernel : {false, true}) {
        SCOPED_TRACE(oldKernel ? "guard pages with maps of their own" : "this machine's kernel");
        Velkron server;
        server.LimitDescriptors(hard, hard);
        if (oldKernel) {
            std::filesystem::copy_file(SHORTAGE_SHIM, server.Folder() / "shortage_shim.so");
            server.AddEnvironment("LD_PRELOAD=" + (server.Folder() / "shortage_shim.so").string());
            server.AddEnvironment("SHORTAGE_SHIM_OLD_KERNEL=1");
        }
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.WaitStarted()) << server.Console();
        if (oldKernel) {
            ASSERT_TRUE(WaitUntil([&] { return EveryThreadHasItsSignalStack(server.Pid()); }))
                << "velkron's threads without a signal stack of their own";
        }
        const size_t none = MapsOf(server.Pid());

        Swarm swarm(server.tcpPort, kPeople);
        swarm.Connect(0, kPeople, [](int n) { return 7000u + static_cast<uint32_t>(n / 10); });
        ASSERT_TRUE(WaitUntil([&] { return swarm.Answered(0, kPeople) == kPeople; }, 60000))
            << swarm.Answered(0, kPeople) << " answered";
        ASSERT_EQ(swarm.Admitted(0, kPeople), kPeople);
        const size_t in = MapsOf(server.Pid());
        const std::string kernel = oldKernel ? "_guard_maps" : "";
        ::testing::Test::RecordProperty("maps_with_none" + kernel, static_cast<int>(none));
        ::testing::Test::RecordProperty("maps_with_1000" + kernel, static_cast<int>(in));
        EXPECT_LE(in - none, 4u * kPeople) << none << " memory maps with none in, " << in << " with " << kPeople;
        EXPECT_EQ(server.Terminate(60s), 0);
    }
}

// A login refused because the participant's threads cannot be made is logged
// as a shortage that names what ran short, while those already in go on; and
// logins are taken again once the shortage ends. A shim preloaded into the
// server brings the shortage of maps or threads about (see ShortageShim.c).
TEST(VelkronLimitsTest, ALoginRefusedForWantOfMapsThreadsOrMemoryIsLoggedNamingWhatRanShort)
{
    const long mapLimit = ProcNumber("/proc/sys/vm/max_map_count");
    struct Shortage
    {
        const char* name;
        // Root may start threads beyond any limit: as root, the server runs as nobody.
        bool notAsRoot;
        // The maps run short where guard pages take maps of their own (before
        // Linux 6.13): elsewhere the participants' stacks take next to none,
        // and a process at the limit fails in whatever allocates next.
        bool oldKernel;
        // Brings the shortage about in the running server, and ends it.
        std::function<bool(Velkron&)> begin;
        std::function<bool(Velkron&)> end;
        std::vector<std::string> named;
    };
    const auto signalled = [](Velkron& v, int signal, const std::function<bool()>& done) {
        return kill(v.Pid(), signal) == 0 && WaitUntil(done, 10000);
    };
    rlimit before{};
    const std::vector<Shortage> cases = {
        {"memory maps at vm.max_map_count", false, true,
         [&](Velkron& v) {
             return signalled(v, SIGUSR1, [&] { return static_cast<long>(MapsOf(v.Pid())) >= mapLimit - 1; });
         },
         [&](Velkron& v) {
             return signalled(v, SIGUSR1, [&] { return static_cast<long>(MapsOf(v.Pid())) < mapLimit / 2; });
         },
         {"memory maps", "vm.max_map_count " + std::to_string(mapLimit)}},
        {"threads at the process limit", true, false,
         [&](Velkron& v) { return signalled(v, SIGUSR2, [&] { return ThreadLimitOf(v.Pid()) == "0"; }); },
         [&](Velkron& v) { return signalled(v, SIGUSR2, [&] { return ThreadLimitOf(v.Pid()) != "0"; }); },
         {"threads", "ulimit -u 0"}},
        {"memory at the address-space limit", false, false,
         [&](Velkron& v) {
             return prlimit(v.Pid(), RLIMIT_AS, nullptr, &before) == 0 &&
                    SetLimit(v.Pid(), RLIMIT_AS, AddressSpaceOf(v.Pid()));
         },
         [&](Velkron& v) { return SetLimit(v.Pid(), RLIMIT_AS, before.rlim_cur); },
         {"memory", "ulimit -v"}},
    };
    for (const Shortage& c : cases) {
        SCOPED_TRACE(c.name);
        Velkron server;
        std::filesystem::copy_file(SHORTAGE_SHIM, server.Folder() / "shortage_shim.so");
        server.AddEnvironment("LD_PRELOAD=" + (server.Folder() / "shortage_shim.so").string());
        if (c.oldKernel)
            server.AddEnvironment("SHORTAGE_SHIM_OLD_KERNEL=1");
        if (c.notAsRoot && geteuid() == 0) {
            server.RunAs(65534, 65534);
            std::filesystem::permissions(server.Folder() / "log", std::filesystem::perms::all);
        }
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.WaitStarted()) << server.Console();
        std::vector<Desk> in;
        for (int i = 0; i < 2; ++i) {
            Desk desk = Desk::LogIn(server.tcpPort, "127.0.9." + std::to_string(1 + i), 1, "in" + std::to_string(i),
                                    10000);
            ASSERT_TRUE(desk.Admitted());
            in.push_back(std::move(desk));
        }

        ASSERT_TRUE(c.begin(server));
        EXPECT_EQ(Desk::LogIn(server.tcpPort, "127.0.9.10", 2, "newcomer", 10000).answer, kStartFailed);
        std::optional<std::string> line;
        EXPECT_TRUE(WaitUntil([&] { return (line = ShortageLine(server)).has_value(); }, 2000))
            << "a shortage line within 2 s of the refusal\n"
            << LogOf(server);
        for (const std::string& word : c.named)
            EXPECT_NE(line.value_or("").find(word), std::string::npos) << word << " in: " << line.value_or("");
        // Counted in the shortage's lines, not logged a line each.
        EXPECT_EQ(LogOf(server).find("UserLoginlLocalConfer:StartMeetingUser Error!"), std::string::npos);
        EXPECT_TRUE(in[0].ChatReaches(in[1], 1000)) << "those in chat on during the shortage";

        ASSERT_TRUE(c.end(server));
        int tries = 0;
        EXPECT_TRUE(WaitUntil(
            [&] { return Desk::LogIn(server.tcpPort, "127.0.9.11", 2, "later" + std::to_string(tries++), 10000).Admitted(); },
            10000))
            << "a login is taken again once the shortage is over";
        EXPECT_EQ(server.Terminate(60s), 0);
    }
}

namespace {
// How a start of the server ended: it started (and was stopped with SIGTERM),
// or it ended by itself within 10 s with its exit code and the line that
// names the thread it could not make.
struct StartOutcome
{
    bool started = false;
    int exit = -1;
    std::string line;
};

StartOutcome StartAndSee(Velkron& server)
{
    StartOutcome outcome;
    if (!server.Start())
        return outcome;
    const bool settled = WaitUntil(
        [&] {
            return server.Ended() || server.Console().find("Server startup success!") != std::string::npos;
        },
        10s);
    outcome.started = !server.Ended() && settled;
    outcome.exit = outcome.started ? server.Terminate(60s) : server.WaitExit(settled ? 10s : 0s);
    std::istringstream lines(LogOf(server));
    for (std::string line; std::getline(lines, line);)
        if (line.find("cannot start: no thread for ") != std::string::npos)
            outcome.line = line;
    return outcome;
}

// Which thread the line names, as "the work pool".
std::string ThreadOf(const std::string& line)
{
    const std::string lead = "no thread for ";
    const size_t from = line.find(lead);
    if (from == std::string::npos)
        return "";
    const size_t to = line.find(" (", from);
    return line.substr(from + lead.size(),
                       to == std::string::npos ? std::string::npos : to - from - lead.size());
}
} // namespace

// Run short of threads at start, the server ends with exit code 1 and a line
// naming the thread it could not make and the limit of threads, never with
// an abort: as its own user under a limit of 12 threads (prlimit --nproc),
// which its memory arenas' makers meet first; and with a shim failing every
// thread from the n-th on, for each n until it starts, so that every thread
// it starts with is the first to run short once.
TEST(VelkronLimitsTest, RunShortOfThreadsAtStartTheServerEndsWithALineNamingThem)
{
    if (geteuid() == 0) {
        Velkron server;
        // Root may start threads beyond any limit: the server runs as nobody.
        server.RunAs(65534, 65534);
        std::filesystem::permissions(server.Folder() / "log", std::filesystem::perms::all);
        server.LimitThreads(12);
        const StartOutcome outcome = StartAndSee(server);
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.exit, 1) << server.Console();
        EXPECT_EQ(ThreadOf(outcome.line), "the memory arenas") << server.Console();
        for (const char* word : {"threads: one thread could not be made", "the limits: ulimit -u 12"})
            EXPECT_NE(outcome.line.find(word), std::string::npos) << word << " in: " << outcome.line;
    }

    std::vector<std::string> named;
    bool started = false;
    for (int from = 1; from < 200 && !started; ++from) {
        SCOPED_TRACE("thread " + std::to_string(from) + " and every one after it failing");
        Velkron server;
        std::filesystem::copy_file(SHORTAGE_SHIM, server.Folder() / "shortage_shim.so");
        server.AddEnvironment("LD_PRELOAD=" + (server.Folder() / "shortage_shim.so").string());
        server.AddEnvironment("SHORTAGE_SHIM_THREADS_FROM=" + std::to_string(from));
        const StartOutcome outcome = StartAndSee(server);
        started = outcome.started;
        if (started) {
            EXPECT_EQ(outcome.exit, 0);
            break;
        }
        ASSERT_EQ(outcome.exit, 1) << server.Console();
        ASSERT_NE(outcome.line.find("(threads: one thread could not be made ("), std::string::npos)
            << server.Console();
        const std::string thread = ThreadOf(outcome.line);
        if (named.empty() || named.back() != thread)
            named.push_back(thread);
    }
    EXPECT_TRUE(started);
    const std::vector<std::string> all = {"the memory arenas",   "the signal watcher", "the work pool",
                                          "the timer queue",     "the UDP port",       "the login waiter",
                                          "the listener of port"};
    ASSERT_EQ(named.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(named[i].starts_with(all[i])) << named[i] << " where " << all[i] << " was expected";
}

// The login answer lists every participant already in, 84 bytes each behind
// its 86-byte head, in one frame whose body is at most 65,535 bytes: 779 others
// fit, so a conference holds 780. The 781st is refused with 292 and the
// conference goes on.
TEST(VelkronLimitsTest, OneConferenceHoldsSevenHundredEightyAndTheNextIsRefused)
{
    constexpr int kOthers = 779;
    constexpr uint32_t kConf = 9000;
    const rlim_t hard = Swarm::RaiseOwnLimit();
    if (hard < 2 * kOthers + 200)
        GTEST_SKIP() << "the hard descriptor limit here is " << hard;
    Velkron server;
    server.LimitDescriptors(hard, hard);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    Swarm swarm(server.tcpPort, kOthers);
    swarm.Connect(0, kOthers, [](int) { return kConf; });
    ASSERT_TRUE(WaitUntil([&] { return swarm.Answered(0, kOthers) == kOthers; }, 60000));
    ASSERT_EQ(swarm.Admitted(0, kOthers), kOthers);

    const Desk last = Desk::LogIn(server.tcpPort, "127.0.9.1", kConf, "seven hundred eightieth", 10000);
    ASSERT_TRUE(last.Admitted());
    EXPECT_EQ(last.replySize, 86u + 84u * kOthers);

    EXPECT_EQ(Desk::LogIn(server.tcpPort, "127.0.9.2", kConf, "one too many", 10000).answer, kStartFailed);

    // One leaves: there is room again.
    swarm.Leave(0, 1, Swarm::Leaving::kClose);
    int tries = 0;
    EXPECT_TRUE(WaitUntil(
        [&] { return Desk::LogIn(server.tcpPort, "127.0.9.3", kConf, "after " + std::to_string(tries++), 10000).Admitted(); },
        10000));
    EXPECT_EQ(server.Terminate(60s), 0);
}

// A video channel takes a thread of its own: at the system's limit of threads
// a viewer's request for a video nobody watches yet is refused (result 2) at
// once and the shortage logged, naming threads, while those in chat on; once
// ten leave, the same request is granted.
TEST(VelkronLimitsTest, AVideoRefusedForWantOfThreadsLeavesTheServerAndThoseInGoingOn)
{
    // Root may start threads beyond any limit: as root, the server runs as nobody.
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();
    // Room for the server's own threads and for some dozens of participants,
    // two threads each, who fill it.
    constexpr long kRoom = 160;
    Velkron server;
    if (user != geteuid()) {
        server.RunAs(user, 65534);
        std::filesystem::permissions(server.Folder() / "log", std::filesystem::perms::all);
    }
    server.LimitThreads(static_cast<rlim_t>(TasksOf(user) + kRoom));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    Desk source = Desk::LogIn(server.tcpPort, "127.0.9.1", 1, "source", 10000);
    Desk viewer = Desk::LogIn(server.tcpPort, "127.0.9.2", 1, "viewer", 10000);
    ASSERT_TRUE(source.Admitted() && viewer.Admitted());
    ASSERT_TRUE(CameraKnown(source, viewer));

    std::vector<Desk> crowd;
    int answer = 0;
    for (int i = 0; i < kRoom && answer != kStartFailed; ++i) {
        Desk desk = Desk::LogIn(server.tcpPort, "127.0.10." + std::to_string(1 + i), 2,
                                "crowd" + std::to_string(i), 10000);
        answer = desk.answer;
        if (desk.Admitted())
            crowd.push_back(std::move(desk));
    }
    ASSERT_EQ(answer, kStartFailed) << "the login after " << crowd.size() << " more";
    ASSERT_GE(crowd.size(), 10u);

    EXPECT_EQ(RequestVideo(viewer, source, 1000), 2) << "the request refused within 1 s";
    std::optional<std::string> line;
    EXPECT_TRUE(
        WaitUntil([&] { return (line = RefusalLine(server, "VideoChannel", "threads")).has_value(); }, 2000))
        << "a line naming threads within 2 s\n"
        << LogOf(server);
    EXPECT_TRUE(source.ChatReaches(viewer, 1000)) << "those in chat on";
    ASSERT_EQ(server.WaitExit(0ms), -1) << server.Console();

    crowd.resize(crowd.size() - 10);
    int result = -1;
    EXPECT_TRUE(WaitUntil([&] { return (result = RequestVideo(viewer, source, 1000)) == 0; }, 10000))
        << "once ten have left, the request is granted; the last answer " << result;
    EXPECT_EQ(server.Terminate(60s), 0);
}

// The same with the address space capped 2 MB above velkron's use: a viewer's
// request is answered within 1 s and velkron stays up; a refusal is logged
// naming memory; once the cap is lifted, the request is granted.
TEST(VelkronLimitsTest, AVideoAskedForAtTheAddressSpaceLimitIsAnsweredAndTheServerStaysUp)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    Desk source = Desk::LogIn(server.tcpPort, "127.0.9.1", 1, "source", 10000);
    Desk viewer = Desk::LogIn(server.tcpPort, "127.0.9.2", 1, "viewer", 10000);
    ASSERT_TRUE(source.Admitted() && viewer.Admitted());
    ASSERT_TRUE(CameraKnown(source, viewer));

    rlimit before{};
    ASSERT_EQ(prlimit(server.Pid(), RLIMIT_AS, nullptr, &before), 0);
    ASSERT_TRUE(SetLimit(server.Pid(), RLIMIT_AS, AddressSpaceOf(server.Pid()) + 2 * 1024 * 1024));
    int result = RequestVideo(viewer, source, 1000);
    EXPECT_NE(result, -1) << "the request answered within 1 s";
    ::testing::Test::RecordProperty("answer_at_the_cap", result);
    if (result == 2) {
        EXPECT_TRUE(
            WaitUntil([&] { return RefusalLine(server, "VideoChannel", "memory").has_value(); }, 2000))
            << "a refusal followed by a line naming memory\n"
            << LogOf(server);
    }
    EXPECT_TRUE(source.ChatReaches(viewer, 1000)) << "those in chat on";
    ASSERT_EQ(server.WaitExit(0ms), -1) << server.Console();

    ASSERT_TRUE(SetLimit(server.Pid(), RLIMIT_AS, before.rlim_cur));
    EXPECT_TRUE(WaitUntil([&] { return (result = RequestVideo(viewer, source, 1000)) == 0; }, 10000))
        << "the cap lifted, the request is granted; the last answer " << result;
    EXPECT_EQ(server.Terminate(60s), 0);
}
