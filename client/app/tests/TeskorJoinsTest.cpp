// The full client teskor as a process in a large conference: a server of the
// test's own takes its login and announces participants as the test asks, 500
// at first, then 4,500 at once, then 500 more. Each batch ends with a request
// for the client's device report, answered on the user-interface thread once
// every announcement before it has been handled, so a batch's cost is the time
// to that answer and the processor time of that thread meanwhile. The last 500
// joins, with more than 5,000 participants present, must cost about what the
// first 500 did, in each language pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CommandFrame.h"
#include "Commands.h"
#include "DeviceReport.h"
#include "LoginRecords.h"
#include "LoopbackSockets.h"
#include "ProgramFolder.h"
#include "TempDir.h"
#include "TeskorProcess.h"
#include "WaitUntil.h"

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kOwnId = 1;
// The participants asking for device reports: one while the client starts
// (whose asks before its main frame is up go unanswered), one for the batches.
constexpr uint32_t kStartAskerId = 2;
constexpr uint32_t kAskerId = 3;

Bytes Framed(const Bytes& body)
{
    uint8_t head[CommandFrame::kHeaderSize];
    CommandFrame::WriteHeader(head, uint16_t(body.size()));
    Bytes frame(head, head + sizeof head);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// One connection's server: the login answered with the own participant and the
// asker, keep-alives echoed, participants announced, device reports counted.
class AnnouncingServer
{
public:
    AnnouncingServer() { m_listen = ListenLoopback(m_port, 1); }
    ~AnnouncingServer()
    {
        if (m_client >= 0)
            ::shutdown(m_client, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listen);
    }
    uint16_t Port() const { return m_port; }

    // Takes the client's login and answers it; false when none came.
    bool AcceptLogin()
    {
        pollfd wait{m_listen, POLLIN, 0};
        if (::poll(&wait, 1, 120000) != 1)
            return false;
        m_client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        Bytes request;
        if (m_client < 0 || !ReadFrame(request, 60000) || !LoginRequest::Parse(request))
            return false;
        LoginReply reply;
        reply.userID = kOwnId;
        reply.userType = 2;
        reply.groups[0] = {"0.0.0.0", 0};
        UserRecord own, startAsker, asker;
        own.userID = kOwnId;
        own.userName = "me";
        startAsker.userID = kStartAskerId;
        startAsker.userName = "asker at the start";
        asker.userID = kAskerId;
        asker.userName = "asker";
        reply.users = {own, startAsker, asker};
        if (!Write(Framed(reply.Encode())))
            return false;
        m_reader = std::thread([this] { Read(); });
        return true;
    }

    // Announces participants [first, first + count), then `asker` asks for the
    // device report; the time until it comes back, or a negative time when it
    // does not within `limit`.
    std::chrono::duration<double> Announce(uint32_t first, uint32_t count, uint32_t asker = kAskerId,
                                           std::chrono::seconds limit = 600s)
    {
        Bytes batch;
        for (uint32_t id = first; id < first + count; ++id) {
            UserLoginInfo login;
            login.userID = id;
            login.userName = "participant " + std::to_string(id);
            login.userType = uint8_t(1 + id % 3);
            UserDeviceInfo device;
            device.userID = id;
            device.hasAudio = 1;
            device.hasVideo = 1;
            device.videoDeviceCount = 1;
            for (const Bytes& body :
                 {EncodeCommand(CommandHeader{}, login), EncodeCommand(CommandHeader{}, device)}) {
                const Bytes frame = Framed(body);
                batch.insert(batch.end(), frame.begin(), frame.end());
            }
        }
        BroadcastData ask;
        ask.senderUserID = asker;
        ask.data = DeviceReport::WriteRequest();
        const Bytes request = Framed(EncodeCommand(CommandHeader{}, ask));
        batch.insert(batch.end(), request.begin(), request.end());

        std::unique_lock lock(m_lock);
        const int answered = m_reports[asker];
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        if (!Write(batch))
            return -1s;
        lock.lock();
        if (!m_answered.wait_for(lock, limit, [&] { return m_reports[asker] > answered || m_closed; }) ||
            m_closed)
            return -1s;
        return std::chrono::steady_clock::now() - start;
    }

private:
    bool ReadFrame(Bytes& body, int timeoutMs)
    {
        uint8_t head[CommandFrame::kHeaderSize];
        uint16_t length = 0;
        if (!ReadExactly(m_client, head, sizeof head, timeoutMs) || !CommandFrame::ReadHeader(head, length))
            return false;
        body.resize(length);
        return ReadExactly(m_client, body.data(), body.size(), timeoutMs);
    }
    bool Write(const Bytes& bytes)
    {
        std::lock_guard guard(m_writeLock);
        return WriteAll(m_client, bytes.data(), bytes.size());
    }
    void Read()
    {
        Bytes body;
        // The client is quiet while it works through a batch.
        while (ReadFrame(body, 600000)) {
            if (IsKeepAlive(body)) {
                Write(Framed(body));
                continue;
            }
            const auto sent = ParseCommand<SendBroadcastData>(body);
            if (sent && sent->addressees.size() == 1 && sent->data.size() >= 2 &&
                sent->data[0] == BroadcastData::kDeviceReport) {
                std::lock_guard guard(m_lock);
                ++m_reports[sent->addressees[0]];
                m_answered.notify_all();
            }
        }
        std::lock_guard guard(m_lock);
        m_closed = true;
        m_answered.notify_all();
    }

    int m_listen = -1, m_client = -1;
    uint16_t m_port = 0;
    std::mutex m_writeLock, m_lock;
    std::condition_variable m_answered;
    std::map<uint32_t, int> m_reports; // asker -> reports it got
    bool m_closed = false;
    std::thread m_reader;
};

// Processor time of a thread (user and system), in seconds, from
// /proc/<pid>/task/<tid>/stat: fields 14 and 15, in clock ticks.
double ThreadCpuSeconds(pid_t pid, pid_t tid)
{
    const std::string stat =
        ReadAll("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        else if (i == 15)
            system = std::stoull(field);
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

struct BatchCost
{
    double seconds = 0; // to the answer
    double cpu = 0;     // of the user-interface thread
};

// One teskor, in the pack of `locale`, logged in from its command line; killed at the end.
class Teskor
{
public:
    Teskor(const TempDir& dir, uint16_t port, const std::string& locale)
        : m_program(dir / "prog/", TESKOR_PROGRAM, port),
          m_process(m_program, dir / "config/", {"127.0.0.1", "test", "1", "me"}, "pw", {{"LC_ALL", locale}})
    {}
    pid_t Pid() const { return m_process.Pid(); }
    std::string Log() const { return m_program.Log("Quillon_Client.log"); }

    // What announcing participants [first, first + count) cost it.
    BatchCost Join(AnnouncingServer& server, uint32_t first, uint32_t count) const
    {
        const double before = ThreadCpuSeconds(Pid(), Pid());
        const double seconds = server.Announce(first, count).count();
        return {seconds, ThreadCpuSeconds(Pid(), Pid()) - before};
    }

private:
    ProgramFolder m_program;
    TeskorProcess m_process;
};

struct Costs
{
    BatchCost first, burst, last;
    double SecondsRatio() const { return last.seconds / first.seconds; }
    double CpuRatio() const { return last.cpu / first.cpu; }
};

// 500 joins, 4,500 in one burst, 500 more, into a client in the pack of `locale`.
Costs MeasureJoins(const std::string& locale)
{
    TempDir dir;
    AnnouncingServer server;
    Teskor teskor(dir, server.Port(), locale);
    Costs costs;
    if (teskor.Pid() <= 0 || !server.AcceptLogin()) {
        ADD_FAILURE() << "no login came";
        return costs;
    }
    // Its main frame is up: it answers.
    const bool up = WaitUntil([&] { return server.Announce(0, 0, kStartAskerId, 2s) >= 0s; }, 180s);
    if (!up) {
        ADD_FAILURE() << "no device report came; the client's log:\n" << teskor.Log();
        return costs;
    }
    const uint32_t first = 100;
    costs.first = teskor.Join(server, first, 500);
    costs.burst = teskor.Join(server, first + 500, 4500);
    costs.last = teskor.Join(server, first + 5000, 500);
    EXPECT_GT(costs.first.seconds, 0);
    EXPECT_GT(costs.burst.seconds, 0);
    EXPECT_GT(costs.last.seconds, 0);
    return costs;
}

std::string Describe(const Costs& c)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "first 500: %.2f s (%.2f s of the interface thread), burst of 4,500: %.2f s (%.2f s), "
                  "last 500: %.2f s (%.2f s)",
                  c.first.seconds, c.first.cpu, c.burst.seconds, c.burst.cpu, c.last.seconds, c.last.cpu);
    return text;
}

// A busy machine disturbs the processor time of the interface thread least,
// but it stretches the time to the answer and, less, the processor time too:
// a run that misses the bound by a little is measured again, one that misses
// it plainly (as a cost growing with the participants present does) is not.
TEST(TeskorJoins, TheLastJoinsOfAConferenceOfFiveThousandCostWhatTheFirstDid)
{
    constexpr double kAllowed = 1.5;
    constexpr int kRuns = 3;
    for (const char* locale : {"en_US.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8"}) {
        SCOPED_TRACE(locale);
        for (int run = 1; run <= kRuns; ++run) {
            const Costs costs = MeasureJoins(locale);
            // A pack that failed leaves nothing to learn from the others'
            // minutes of joins.
            if (::testing::Test::HasFailure())
                return;
            std::printf("%s, run %d: %s\n", locale, run, Describe(costs).c_str());
            if (costs.CpuRatio() <= kAllowed && costs.SecondsRatio() <= kAllowed)
                break;
            if (costs.CpuRatio() > 2 * kAllowed || run == kRuns) {
                EXPECT_LE(costs.CpuRatio(), kAllowed) << Describe(costs);
                EXPECT_LE(costs.SecondsRatio(), kAllowed) << Describe(costs);
                break;
            }
        }
    }
}

} // namespace
