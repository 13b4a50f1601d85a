// The real server program with more people than a team, started as a login
// shell or a service starts programs: a soft descriptor limit of 1,024 under
// a higher hard one, or 1,024 for both. Participants log in one after another,
// ten to a conference, from hosts 127.0.x.y, as a company's desks would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "CommandHeader.h"
#include "LoopbackUtil.h"
#include "Swarm.h"
#include "TempDir.h"
#include "TestClient.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr uint16_t kCmdChat = 2088;
constexpr uint16_t kCmdChatMsg = 6245;
constexpr uint32_t kFirstConf = 5000;
constexpr int kPerConference = 10;

struct Participant
{
    std::unique_ptr<TestClient> client;
    uint32_t id = 0;
};

// One login of desk n into the conference it shares with the `perConference`
// desks numbered next to it: the participant, or nothing when it was refused
// or not answered within `limit`; `ms` gets the time from connect to the answer.
std::optional<Participant> LogIn(uint16_t port, int n, std::chrono::milliseconds limit, int64_t& ms,
                                 int perConference = kPerConference)
{
    const auto start = SteadyClock::now();
    Participant p{std::make_unique<TestClient>(port, Swarm::HostOf(n).c_str())};
    if (!p.client->Connected() ||
        !p.client->SendBody(LoginBody(kFirstConf + static_cast<uint32_t>(n / perConference),
                                      "desk" + std::to_string(n), "pw")))
        return std::nullopt;
    const auto reply = p.client->Recv(static_cast<int>(limit.count()));
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    if (!reply || reply->size() < 86 || Get16(*reply, 0) != 0)
        return std::nullopt;
    p.id = Get32(*reply, 10);
    return p;
}

// Keeps the participants handed to it present, as their clients would: a
// keep-alive each 10 s (the server drops a participant silent for 60), and
// what the server sends them read and dropped.
class Crowd
{
public:
    Crowd()
    {
        m_thread = std::thread([this] {
            auto last = SteadyClock::now();
            while (!m_stop) {
                std::this_thread::sleep_for(1s);
                const bool due = SteadyClock::now() - last > 10s;
                if (due)
                    last = SteadyClock::now();
                std::lock_guard lock(m_mutex);
                for (Participant& p : m_people) {
                    p.client->DrainAvailable();
                    if (due)
                        p.client->SendBody(EncodeKeepAlive());
                }
            }
        });
    }
    ~Crowd()
    {
        m_stop = true;
        m_thread.join();
    }
    void Add(Participant p)
    {
        std::lock_guard lock(m_mutex);
        m_people.push_back(std::move(p));
    }
    // The first `count` leave (their connections close).
    void Leave(size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_people.erase(m_people.begin(), m_people.begin() + static_cast<std::ptrdiff_t>(count));
    }
    size_t Size()
    {
        std::lock_guard lock(m_mutex);
        return m_people.size();
    }

private:
    std::mutex m_mutex;
    std::vector<Participant> m_people;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// True once every one of `readers` has received a chat (reading past what else comes).
bool ChatReachesAll(std::vector<Participant>& readers)
{
    for (Participant& reader : readers) {
        const bool got = WaitUntil(
            [&] {
                const auto packet = reader.client->Recv(1000);
                return packet && packet->size() >= 2 && Get16(*packet, 0) == kCmdChatMsg;
            },
            30000);
        if (!got)
            return false;
    }
    return true;
}

void SendChat(Participant& from)
{
    std::vector<uint8_t> payload = U32s({0, 0, 0x00FF8000, 5});
    payload.insert(payload.end(), {'h', 'e', 'l', 'l', 'o'});
    from.client->SendBody(Command(kCmdChat, from.id, payload));
}

std::string LogOf(const Velkron& server)
{
    std::string all;
    for (const std::string& file : server.LogFiles())
        all += ReadAll(file);
    return all;
}

// The lines about shortages of descriptors.
size_t ShortageLines(const std::string& log)
{
    size_t count = 0;
    for (size_t at = log.find("ListenThread: "); at != std::string::npos; at = log.find("ListenThread: ", at + 1))
        ++count;
    return count;
}

// Each shortage of descriptors is logged when it begins and when it ends, not
// once per connection refused.
bool OneLinePerShortage(const std::string& log)
{
    bool within = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("refusing new connections on port") != std::string::npos) {
            if (within)
                return false;
            within = true;
        } else if (line.find("accepting connections on port") != std::string::npos) {
            within = false;
        }
    }
    return true;
}

// The log line of a shortage of descriptors, naming the limit.
bool LogsShortage(const Velkron& server, const std::string& limit)
{
    const std::string log = LogOf(server);
    const size_t at = log.find("refusing new connections on port");
    return at != std::string::npos && log.find(limit + " open descriptors", at) != std::string::npos;
}
} // namespace

TEST(VelkronCapacityTest, TakesFiveThousandParticipantsOnAShellsSoftLimit)
{
    constexpr int kPeople = 5000;
    const rlim_t hard = std::min<rlim_t>(Swarm::RaiseOwnLimit(), 65536);
    if (hard < 8000)
        GTEST_SKIP() << "the hard descriptor limit here is " << hard << ", below 8,000";
    Velkron server;
    server.LimitDescriptors(1024, hard);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    EXPECT_NE(LogOf(server).find("Open descriptor limit: " + std::to_string(hard) + " (raised from 1024"),
              std::string::npos)
        << LogOf(server);

    Crowd crowd;
    std::vector<Participant> last;
    int64_t slowest = 0;
    for (int n = 0; n < kPeople; ++n) {
        int64_t ms = 0;
        std::optional<Participant> p = LogIn(server.tcpPort, n, 2s, ms);
        ASSERT_TRUE(p) << "participant " << n << " was not admitted within 2 s; "
                       << server.Console().substr(0, 4000);
        slowest = std::max(slowest, ms);
        if (n >= kPeople - kPerConference)
            last.push_back(std::move(*p));
        else
            crowd.Add(std::move(*p));
    }
    ::testing::Test::RecordProperty("slowest_login_ms", static_cast<int>(slowest));
    SendChat(last.back());
    last.pop_back();
    EXPECT_TRUE(ChatReachesAll(last)) << "the chat of the last conference reaches its other members";
    EXPECT_EQ(server.Terminate(60s), 0);
}

// Two to a conference, as small meetings go: a conference costs no descriptor
// of its own, so the limit holds about as many people however they meet.
TEST(VelkronCapacityTest, RefusesAtOnceWithoutDescriptorsAndTakesLoginsAgainOnceSomeAreFree)
{
    constexpr int kPair = 2;
    Velkron server;
    server.LimitDescriptors(1024, 1024);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();

    // Logins until the server has no descriptor left: that one is refused at
    // once, not left waiting in the queue.
    Crowd crowd;
    std::vector<Participant> first;
    int n = 0;
    for (;; ++n) {
        ASSERT_LT(n, 1024) << "every login admitted on a limit of 1,024 descriptors";
        int64_t ms = 0;
        std::optional<Participant> p = LogIn(server.tcpPort, n, 30s, ms, kPair);
        if (!p) {
            EXPECT_LT(ms, 30000) << "the refused login was answered (closed), not left waiting";
            break;
        }
        if (n < kPair)
            first.push_back(std::move(*p));
        else
            crowd.Add(std::move(*p));
    }
    EXPECT_GE(n, 950) << "admitted before the limit, two to a conference";
    ::testing::Test::RecordProperty("admitted_two_to_a_conference", n);
    EXPECT_TRUE(WaitUntil([&] { return LogsShortage(server, "1024"); }, 2000)) << LogOf(server);

    // The participants in stay: a chat of the first conference reaches its other member.
    SendChat(first.back());
    std::vector<Participant> readers;
    readers.push_back(std::move(first.front()));
    EXPECT_TRUE(ChatReachesAll(readers));

    // 100 leave, 50 whole conferences; 100 newcomers to 50 new conferences
    // are admitted, as people come.
    crowd.Leave(100);
    int next = n + n % kPair;
    const auto newcomer = [&](int limitMs) {
        const int desk = next++;
        return WaitUntil(
            [&] {
                int64_t ms = 0;
                std::optional<Participant> p = LogIn(server.tcpPort, desk, 10s, ms, kPair);
                if (p)
                    crowd.Add(std::move(*p));
                return p.has_value();
            },
            limitMs);
    };
    int admitted = 0;
    for (int i = 0; i < 100; ++i)
        // The server notices the departures as their connections close.
        admitted += newcomer(30000) ? 1 : 0;
    EXPECT_EQ(admitted, 100);
    EXPECT_TRUE(OneLinePerShortage(LogOf(server))) << LogOf(server);

    // At the limit with people coming and going: one leaves and two try to
    // log in, twenty times. The shortage does not write the log full.
    const size_t linesBefore = ShortageLines(LogOf(server));
    int refused = 0;
    for (int round = 0; round < 20; ++round) {
        crowd.Leave(1);
        for (int i = 0; i < 2; ++i) {
            int64_t ms = 0;
            std::optional<Participant> p = LogIn(server.tcpPort, next++, 10s, ms, kPair);
            if (p)
                crowd.Add(std::move(*p));
            else
                ++refused;
        }
    }
    EXPECT_GE(refused, 10) << "the rounds were at the limit";
    EXPECT_LE(ShortageLines(LogOf(server)) - linesBefore, 4u) << LogOf(server);
    EXPECT_EQ(server.Terminate(60s), 0);
}
