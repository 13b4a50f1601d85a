// The real server program under stress: peers that stop reading, clients that
// flood, a console nobody reads, restarts within a second, idle connections
// from one host and a burst of logins. Each case runs beside observers that
// measure what the other participants see: login latency, audio relay
// continuity, chat delivered and the size of the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CommandHeader.h"
#include "LoopbackUtil.h"
#include "MediaPeer.h"
#include "ReconnectFlood.h"
#include "SendQueue.h"
#include "ServerLogger.h"
#include "Swarm.h"
#include "TempDir.h"
#include "TestClient.h"
#include "TextCount.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr uint16_t kCmdChat = 2088;
constexpr uint16_t kCmdChatMsg = 6245;
constexpr uint16_t kCmdConfEnd = 2107;
constexpr uint16_t kCmdKick = 2055;

int64_t MsSince(SteadyClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

std::vector<uint8_t> ChatTo(uint32_t from, uint32_t to, size_t textBytes)
{
    std::vector<uint8_t> payload = U32s({to, 0, 0x00FF8000, static_cast<uint32_t>(textBytes)});
    payload.resize(payload.size() + textBytes, 'c');
    return Command(kCmdChat, from, payload);
}

// A participant that logs in and then never reads again: its receive buffer is
// kept small, so the server's sends to it stall soon.
struct StuckReader
{
    int fd = -1;
    explicit StuckReader(uint16_t port, uint32_t conf, const std::string& name)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const sockaddr_in sa = Loopback(port);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
            !SendBytes(fd, Frame(LoginBody(conf, name, "pw")))) {
            close(fd);
            fd = -1;
        }
    }
    ~StuckReader()
    {
        if (fd >= 0)
            close(fd);
    }
    // True once the server has ended the connection (reading what is left).
    bool Closed(int timeoutMs)
    {
        bool closed = false;
        ReadUntilClose(fd, timeoutMs, &closed);
        return closed;
    }
};

// Keeps a participant of a case that may run longer than the server's
// silence limit on a loaded machine, as its client would: one keep-alive
// every few seconds. Call it from the one thread that sends on the peer.
class KeepAlive
{
public:
    void Tick(MediaPeer& peer)
    {
        const auto now = SteadyClock::now();
        if (now - m_last < 10s)
            return;
        m_last = now;
        peer.tcp->SendBody(EncodeKeepAlive());
    }

private:
    SteadyClock::time_point m_last = SteadyClock::now();
};

// Counts the chats a reading participant receives, on a thread of its own.
class ChatCounter
{
public:
    explicit ChatCounter(MediaPeer& peer) : m_peer(peer)
    {
        m_thread = std::thread([this] {
            KeepAlive keepAlive;
            while (!m_stop) {
                keepAlive.Tick(m_peer);
                const auto packet = m_peer.tcp->Recv(1000);
                if (!packet)
                    continue;
                if (packet->size() >= 2 && Get16(*packet, 0) == kCmdChatMsg)
                    ++m_chats;
                if (packet->size() >= 2 && Get16(*packet, 0) == kCmdConfEnd)
                    m_confEnd = true;
            }
        });
    }
    ~ChatCounter()
    {
        m_stop = true;
        m_thread.join();
    }
    bool WaitFor(int count, std::chrono::milliseconds limit)
    {
        return WaitUntil([&] { return m_chats >= count; }, limit);
    }
    int Chats() const { return m_chats; }
    bool ConfEnd() const { return m_confEnd; }

private:
    MediaPeer& m_peer;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_chats{0};
    std::atomic<bool> m_confEnd{false};
    std::thread m_thread;
};

// Audio through the relay in a conference of its own: a speaker sends a
// datagram every 20 ms, a listener notes the longest gap between arrivals.
class AudioWatch
{
public:
    AudioWatch(Velkron& server, uint32_t conf)
        : m_speaker(MediaPeer::Join(server.tcpPort, conf, "speaker", "pw")),
          m_listener(MediaPeer::Join(server.tcpPort, conf, "listener", "pw"))
    {
        m_ready = m_speaker.tcp && m_listener.tcp && m_speaker.Register(server.udpPort) &&
                  m_listener.Register(server.udpPort) && m_listener.OpenReception(server.udpPort) &&
                  m_speaker.TakeFloor();
        if (!m_ready)
            return;
        const uint16_t port = server.udpPort;
        m_send = std::thread([this, conf, port] {
            KeepAlive speaker, listener;
            for (uint32_t seq = 0; !m_stop; ++seq) {
                speaker.Tick(m_speaker);
                listener.Tick(m_listener);
                SendUdp(m_speaker.udp, Audio(conf, m_speaker.id, seq), port);
                std::this_thread::sleep_for(20ms);
            }
        });
        m_receive = std::thread([this] {
            auto last = SteadyClock::now();
            while (!m_stop) {
                if (RecvUdp(m_listener.udp, 100)) {
                    const auto now = SteadyClock::now();
                    if (m_received++ > 0)
                        m_maxGapMs = std::max<int64_t>(
                            m_maxGapMs,
                            std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
                    last = now;
                } else if (m_received > 0) {
                    m_maxGapMs = std::max<int64_t>(m_maxGapMs, MsSince(last));
                }
            }
        });
    }
    ~AudioWatch() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_send.joinable())
            m_send.join();
        if (m_receive.joinable())
            m_receive.join();
    }
    bool Ready() const { return m_ready; }
    int64_t MaxGapMs() const { return m_maxGapMs; }
    int Received() const { return m_received; }

private:
    MediaPeer m_speaker;
    MediaPeer m_listener;
    bool m_ready = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_received{0};
    std::atomic<int64_t> m_maxGapMs{0};
    std::thread m_send;
    std::thread m_receive;
};

struct LoginResult
{
    // The reply's result code; -1 when the connection ended or nothing came,
    // or for an admission too short to be one.
    int answer = -1;
    // From connect to the reply.
    int64_t ms = 0;
};

// One login; `inTwoParts` sends its frame as two writes 0.3 s apart.
LoginResult TryLogin(uint16_t port, uint32_t conf, const std::string& name, const char* from,
                     bool inTwoParts = false)
{
    const auto start = SteadyClock::now();
    TestClient client(port, from);
    const std::vector<uint8_t> frame = Frame(LoginBody(conf, name, "pw"));
    if (inTwoParts) {
        client.SendRaw({frame.begin(), frame.begin() + 40});
        std::this_thread::sleep_for(300ms);
        client.SendRaw({frame.begin() + 40, frame.end()});
    } else {
        client.SendRaw(frame);
    }
    const auto reply = client.Recv(15000);
    LoginResult result;
    result.ms = MsSince(start);
    if (reply && reply->size() >= 2)
        result.answer = Get16(*reply, 0);
    if (result.answer == 0 && reply->size() < 86)
        result.answer = -1;
    return result;
}

// Milliseconds from connect to the login reply, or -1 when refused or unanswered.
int64_t LoginLatency(uint16_t port, uint32_t conf, const std::string& name, const char* from = "127.0.0.1")
{
    const LoginResult result = TryLogin(port, conf, name, from);
    return result.answer == 0 ? result.ms : -1;
}

std::string LogOf(const Velkron& server)
{
    std::string all;
    for (const std::string& file : server.LogFiles())
        all += ReadAll(file);
    return all;
}

// Sends `count` chats of `bytes` to everyone, as people chat: never more
// ahead of what `reader` has received than the server queues for one
// participant (a reader further behind loses frames by design, however
// well it reads); true when all went out.
bool SendChats(MediaPeer& from, int count, size_t bytes, const ChatCounter& reader)
{
    const std::vector<uint8_t> chat = ChatTo(from.id, 0, bytes);
    const int ahead = static_cast<int>(SendQueue::kMaxBytes / Frame(chat).size());
    for (int i = 0; i < count; ++i) {
        // The limit only bounds a failing run: a loaded machine may keep the
        // reader's thread or the server's writer from running for a while.
        if (!WaitUntil([&] { return reader.Chats() > i - ahead; }, 60s) || !from.tcp->SendBody(chat))
            return false;
    }
    return true;
}

// How a case starts the program: with its console in out.txt, or on a pipe.
enum class Console
{
    kFile,
    kPipeNobodyReads,
    kPipeReaderGone,
};

struct StressCase
{
    const char* name;
    Console console;
    std::function<void(Velkron&)> run;
};

// Logs in and out repeatedly, keeping the worst latency.
int64_t LoginChurn(Velkron& server, int rounds)
{
    int64_t worst = 0;
    for (int i = 0; i < rounds; ++i) {
        const int64_t ms = LoginLatency(server.tcpPort, 900 + static_cast<uint32_t>(i % 3), "churn");
        if (ms < 0)
            return -1;
        worst = std::max(worst, ms);
    }
    return worst;
}

const StressCase kCases[] = {
    {"four peers that stop reading hold up no other conference, login or chat", Console::kFile,
     [](Velkron& server) {
         AudioWatch audio(server, 200);
         ASSERT_TRUE(audio.Ready());
         MediaPeer sender = MediaPeer::Join(server.tcpPort, 100, "sender", "pw");
         MediaPeer reader = MediaPeer::Join(server.tcpPort, 100, "reader", "pw");
         ASSERT_TRUE(sender.tcp && reader.tcp);
         std::vector<std::unique_ptr<StuckReader>> stuck;
         for (int i = 0; i < 4; ++i)
             stuck.push_back(std::make_unique<StuckReader>(server.tcpPort, 100, "stuck" + std::to_string(i)));
         std::this_thread::sleep_for(200ms);
         ChatCounter chats(reader);
         // 12 MB of chat: more than the stuck peers' socket buffers hold.
         ASSERT_TRUE(SendChats(sender, 200, 60000, chats));
         EXPECT_TRUE(chats.WaitFor(200, 120s)) << chats.Chats() << " of 200 chats delivered";
         // While the stuck peers are still in their conference:
         const int64_t loginSame = LoginLatency(server.tcpPort, 100, "late");
         const int64_t loginOther = LoginLatency(server.tcpPort, 300, "elsewhere");
         EXPECT_GE(loginSame, 0);
         EXPECT_LT(loginSame, 1000) << "login into the stuck conference";
         EXPECT_GE(loginOther, 0);
         EXPECT_LT(loginOther, 1000) << "login into another conference";
         // Each stuck peer is dropped after the send time-out, as a failed send,
         // without having read anything meanwhile. The limits only bound a
         // failing run: a loaded machine may take the server long past its
         // time-out to get round to the drops.
         EXPECT_TRUE(WaitUntil([&] { return Count(LogOf(server), "shutting down Userid") >= 4; }, 120s));
         for (auto& peer : stuck)
             EXPECT_TRUE(peer->Closed(120000));
         EXPECT_LT(audio.MaxGapMs(), 1000) << "audio relay of another conference";
         EXPECT_GT(audio.Received(), 50);
     }},
    {"stop with stuck peers sends the conference end to the others and ends at once", Console::kFile,
     [](Velkron& server) {
         MediaPeer sender = MediaPeer::Join(server.tcpPort, 100, "sender", "pw");
         MediaPeer reader = MediaPeer::Join(server.tcpPort, 100, "reader", "pw");
         ASSERT_TRUE(sender.tcp && reader.tcp);
         std::vector<std::unique_ptr<StuckReader>> stuck;
         for (int i = 0; i < 10; ++i)
             stuck.push_back(std::make_unique<StuckReader>(server.tcpPort, 100, "stuck" + std::to_string(i)));
         std::this_thread::sleep_for(200ms);
         ChatCounter chats(reader);
         // Enough to fill the stuck peers' buffers, not enough to have them dropped yet.
         ASSERT_TRUE(SendChats(sender, 80, 60000, chats));
         EXPECT_TRUE(chats.WaitFor(80, 120s)) << chats.Chats() << " of 80 chats delivered";
         const auto before = SteadyClock::now();
         EXPECT_EQ(server.Terminate(120s), 0);
         const int64_t stopMs = MsSince(before);
         EXPECT_LT(stopMs, 5000) << "a stop with ten stuck peers";
         EXPECT_TRUE(WaitUntil([&] { return chats.ConfEnd(); }, 60s))
             << "the reader is told the conference ended";
     }},
    {"a flood of unknown and foreign commands leaves the others' chat whole and the log small",
     Console::kFile,
     [](Velkron& server) {
         MediaPeer sender = MediaPeer::Join(server.tcpPort, 100, "sender", "pw");
         MediaPeer reader = MediaPeer::Join(server.tcpPort, 100, "reader", "pw");
         MediaPeer flooder = MediaPeer::Join(server.tcpPort, 100, "flooder", "pw");
         ASSERT_TRUE(sender.tcp && reader.tcp && flooder.tcp);
         ChatCounter chats(reader);
         // Unknown ids and commands that name another participant, as fast as the socket takes them.
         std::vector<uint8_t> burst;
         for (int i = 0; i < 2000; ++i) {
             const auto frame = Frame(Command(i % 2 ? 9999 : 2063, i % 2 ? flooder.id : reader.id));
             burst.insert(burst.end(), frame.begin(), frame.end());
         }
         std::atomic<bool> stop{false};
         std::atomic<int64_t> flooded{0};
         std::thread flood([&] {
             while (!stop && flooder.tcp->SendRaw(burst))
                 flooded += 2000;
         });
         std::this_thread::sleep_for(500ms);
         for (int i = 0; i < 200; ++i) {
             ASSERT_TRUE(sender.tcp->SendBody(ChatTo(sender.id, 0, 100)));
             std::this_thread::sleep_for(5ms);
         }
         EXPECT_TRUE(chats.WaitFor(200, 120s)) << chats.Chats() << " of 200 chats delivered";
         const int64_t login = LoginLatency(server.tcpPort, 100, "late");
         stop = true;
         flood.join();
         EXPECT_GE(login, 0);
         EXPECT_LT(login, 1000);
         EXPECT_GT(flooded, 100000);
         const std::string log = LogOf(server);
         EXPECT_LE(Count(log, "names user"), 1u) << "the first foreign command of the flooder alone";
         EXPECT_LE(Count(log, "queue full, dropping"), 50u);
         EXPECT_LT(log.size(), 200000u) << "log of a flood of " << flooded << " commands";
     }},
    {"a burst of 200 kicks of one participant by another holds up no chat elsewhere", Console::kFile,
     [](Velkron& server) {
         MediaPeer chair = MediaPeer::Join(server.tcpPort, 100, "chair", "pw");
         MediaPeer target = MediaPeer::Join(server.tcpPort, 100, "target", "pw");
         MediaPeer sender = MediaPeer::Join(server.tcpPort, 300, "sender", "pw");
         MediaPeer reader = MediaPeer::Join(server.tcpPort, 300, "reader", "pw");
         ASSERT_TRUE(chair.tcp && target.tcp && sender.tcp && reader.tcp);
         ChatCounter chats(reader);
         std::vector<uint8_t> kick = U32s({target.id, 0});
         Put16(kick, 4, 1);
         std::vector<uint8_t> burst;
         for (int i = 0; i < 200; ++i) {
             const auto frame = Frame(Command(kCmdKick, chair.id, kick));
             burst.insert(burst.end(), frame.begin(), frame.end());
         }
         ASSERT_TRUE(chair.tcp->SendRaw(burst));
         const auto sent = SteadyClock::now();
         int count = 0;
         for (auto after : {500ms, 2500ms}) {
             std::this_thread::sleep_until(sent + after);
             ASSERT_TRUE(sender.tcp->SendBody(ChatTo(sender.id, 0, 10)));
             ++count;
             EXPECT_TRUE(chats.WaitFor(count, 1s)) << "a chat elsewhere within 1 s, " << after.count() << " ms after";
         }
     }},
    {"a console pipe nobody reads holds up no login and no relay", Console::kPipeNobodyReads,
     [](Velkron& server) {
         AudioWatch audio(server, 200);
         ASSERT_TRUE(audio.Ready());
         // Every login writes several lines: far more than the 64 KB a pipe holds.
         const int64_t worst = LoginChurn(server, 400);
         EXPECT_GE(worst, 0);
         EXPECT_LT(worst, 1000);
         EXPECT_LT(audio.MaxGapMs(), 1000);
         EXPECT_NE(LogOf(server).find("console echo stalled"), std::string::npos) << "the file says so";
     }},
    {"a console whose reader went away does not end the server", Console::kPipeReaderGone,
     [](Velkron& server) {
         const int64_t worst = LoginChurn(server, 50);
         EXPECT_GE(worst, 0);
         EXPECT_LT(worst, 1000);
         EXPECT_EQ(kill(server.Pid(), 0), 0) << "still running";
     }},
    {"idle connections of one host leave room for another's login", Console::kFile,
     [](Velkron& server) {
         std::vector<int> idle;
         for (int i = 0; i < 256; ++i)
             idle.push_back(ConnectFrom("127.0.0.2", server.tcpPort));
         std::this_thread::sleep_for(500ms);
         const int64_t login = LoginLatency(server.tcpPort, 100, "other host");
         EXPECT_GE(login, 0) << "the login from another host is answered";
         EXPECT_LT(login, 1000);
         for (int fd : idle)
             if (fd >= 0)
                 close(fd);
     }},
    {"a burst of 500 logins is answered whole", Console::kFile,
     [](Velkron& server) {
         std::vector<std::unique_ptr<TestClient>> clients;
         const auto start = SteadyClock::now();
         for (int i = 0; i < 500; ++i) {
             clients.push_back(std::make_unique<TestClient>(server.tcpPort));
             clients.back()->SendBody(LoginBody(1000 + static_cast<uint32_t>(i % 10), "storm", "pw"));
         }
         int answered = 0;
         for (auto& client : clients) {
             const auto reply = client->Recv(30000);
             answered += reply && reply->size() >= 86 && Get16(*reply, 0) == 0 ? 1 : 0;
         }
         EXPECT_EQ(answered, 500);
         ::testing::Test::RecordProperty("burst_ms", static_cast<int>(MsSince(start)));
     }},
};
} // namespace

TEST(VelkronStressTest, OthersKeepBeingServed)
{
    for (const StressCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Velkron server;
        int pipeFds[2] = {-1, -1};
        int console = -1;
        if (c.console != Console::kFile) {
            ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
            console = pipeFds[1];
        }
        ASSERT_TRUE(server.Start("", false, console));
        if (console >= 0)
            close(pipeFds[1]);
        if (c.console == Console::kPipeReaderGone)
            close(pipeFds[0]);
        ASSERT_TRUE(server.WaitListening()) << server.Console();
        c.run(server);
        if (server.Pid() > 0) {
            EXPECT_EQ(server.Terminate(120s), 0);
        }
        if (c.console == Console::kPipeNobodyReads)
            close(pipeFds[0]);
    }
}

// Two starts within one second: the second run's log gets a name of its own
// and the first run's log is kept whole.
TEST(VelkronStressTest, ARestartWithinTheSecondKeepsTheEarlierLog)
{
    Velkron server;
    // The names of this second and the next few are taken already, as by a
    // run that started a moment ago.
    const time_t now = std::time(nullptr);
    std::vector<std::filesystem::path> taken;
    for (time_t t = now; t < now + 4; ++t) {
        taken.push_back(server.Folder() / ServerLogger::StartFileName(t));
        std::ofstream(taken.back(), std::ios::binary) << "earlier run\r\n";
    }
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    EXPECT_EQ(server.Terminate(), 0);
    for (const auto& file : taken)
        EXPECT_EQ(ReadAll(file), "earlier run\r\n") << file;
    const std::vector<std::string> logs = server.LogFiles();
    ASSERT_EQ(logs.size(), taken.size() + 1);
    size_t suffixed = 0;
    for (const std::string& file : logs)
        if (file.ends_with("-1.log")) {
            ++suffixed;
            EXPECT_NE(ReadAll(file).find("MCU Server Start."), std::string::npos);
        }
    EXPECT_EQ(suffixed, 1u);
}

// One address floods the command port with connections that send nothing and
// come back at once whenever the server answers or closes them; the logins of
// two other addresses meanwhile are each answered within a second, and the
// log says once that the flooding host is held to its share.
TEST(VelkronStressTest, AReconnectFloodFromOneHostLocksNoOtherHostOut)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitListening()) << server.Console();
    ReconnectFlood flood(server.tcpPort, "127.0.0.2", 300);
    // Until the flood has cycled all its connections at least once.
    ASSERT_TRUE(WaitUntil([&] { return flood.Connects() > 600; }, 20s)) << flood.Connects();

    const auto logins = [&](const char* from, int count, std::vector<int64_t>& latencies) {
        for (int i = 0; i < count; ++i)
            latencies.push_back(
                LoginLatency(server.tcpPort, 500 + static_cast<uint32_t>(i % 5), "user", from));
    };
    std::vector<int64_t> first, third;
    std::thread fromThird([&] { logins("127.0.0.3", 20, third); });
    logins("127.0.0.1", 50, first);
    fromThird.join();
    const int64_t connects = flood.Connects();
    flood.Stop();

    for (const auto& [from, latencies] : {std::pair{"127.0.0.1", &first}, std::pair{"127.0.0.3", &third}})
        for (size_t i = 0; i < latencies->size(); ++i) {
            EXPECT_GE((*latencies)[i], 0) << from << " login " << i << " answered";
            EXPECT_LT((*latencies)[i], 1000) << from << " login " << i;
        }
    int64_t worst = 0;
    for (const std::vector<int64_t>* latencies : {&first, &third})
        for (int64_t ms : *latencies)
            worst = std::max(worst, ms);
    ::testing::Test::RecordProperty("worst_login_ms", static_cast<int>(worst));
    ::testing::Test::RecordProperty("flood_connects", static_cast<int>(connects));
    ::testing::Test::RecordProperty("flood_no_data", static_cast<int>(flood.NoDataAnswers()));
    ::testing::Test::RecordProperty("flood_other_closes", static_cast<int>(flood.OtherCloses()));
    EXPECT_GT(flood.NoDataAnswers(), 0);
    EXPECT_GT(flood.NoDataAnswers(), 10 * flood.OtherCloses()) << "given up with the no-data answer";
    // One line when the flooding host first went over its share and one with
    // the count once its connections have all left: thousands given up, a
    // couple of lines (a second episode only should the flood have paused).
    const auto opened = [&] { return Count(LogOf(server), "giving up connections, host: 127.0.0.2."); };
    const auto ended = [&] { return Count(LogOf(server), "gave up"); };
    EXPECT_TRUE(WaitUntil([&] { return opened() >= 1 && ended() == opened(); }, 15s)) << LogOf(server);
    const std::string log = LogOf(server);
    EXPECT_LE(opened(), 2u) << log;
    EXPECT_EQ(Count(log, "WARN  MCU: LoginWaiter"), 2 * opened()) << log;
    EXPECT_EQ(Count(log, "127.0.0.1"), 0u);
    EXPECT_EQ(Count(log, "127.0.0.3"), 0u);
    EXPECT_EQ(server.Terminate(120s), 0);
}

// Twelve addresses hold 40 connections each that send the first 3 bytes of a
// login frame and then nothing, each replaced at once when the server answers
// or closes it: together more than the whole waiting list, each under its
// share of it. The logins of three other hosts meanwhile, whole or sent in two
// parts, are admitted, never answered with the no-data code, and those sent
// whole each within a second, as without the flood; once the flood has closed
// its connections, the places those held are free again at once.
TEST(VelkronStressTest, PartialLoginFramesFromManyHostsLockNoOtherHostOut)
{
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitListening()) << server.Console();
    const std::vector<uint8_t> frame = Frame(LoginBody(700, "flood", "pw"));
    std::vector<std::unique_ptr<ReconnectFlood>> floods;
    for (int host = 1; host <= 12; ++host)
        floods.push_back(
            std::make_unique<ReconnectFlood>(server.tcpPort, "127.0.1." + std::to_string(host), 40,
                                             std::vector<uint8_t>(frame.begin(), frame.begin() + 3)));
    const auto givenUp = [&] {
        int64_t n = 0;
        for (const auto& flood : floods)
            n += flood->NoDataAnswers();
        return n;
    };
    // 480 connections against 256 places: once the flood has had that many
    // answered, the list is full and being fought over.
    ASSERT_TRUE(WaitUntil([&] { return givenUp() > 480; }, 30s)) << givenUp();
    const int64_t givenUpBefore = givenUp();

    std::vector<LoginResult> first, third;
    const auto logins = [&](const char* from, std::vector<LoginResult>& results) {
        for (int i = 0; i < 10; ++i) {
            results.push_back(TryLogin(server.tcpPort, 700 + static_cast<uint32_t>(i % 5), "user", from));
            std::this_thread::sleep_for(300ms);
        }
    };
    std::thread fromThird([&] { logins("127.0.0.3", third); });
    logins("127.0.0.1", first);
    const LoginResult inTwoParts = TryLogin(server.tcpPort, 700, "user", "127.0.0.4", true);
    fromThird.join();
    EXPECT_GT(givenUp(), givenUpBefore) << "the flood went on meanwhile";
    for (auto& flood : floods)
        flood->Stop();
    std::this_thread::sleep_for(300ms);
    std::vector<LoginResult> after;
    for (int i = 0; i < 3; ++i)
        after.push_back(TryLogin(server.tcpPort, 700, "user", "127.0.0.1"));

    int64_t worst = 0;
    for (const auto& [what, results] :
         {std::pair{"127.0.0.1 during the flood", &first}, std::pair{"127.0.0.3 during the flood", &third},
          std::pair{"127.0.0.1 after the flood", &after}})
        for (size_t i = 0; i < results->size(); ++i) {
            EXPECT_EQ((*results)[i].answer, 0) << what << ", login " << i;
            EXPECT_LT((*results)[i].ms, 1000) << what << ", login " << i;
            worst = std::max(worst, (*results)[i].ms);
        }
    EXPECT_EQ(inTwoParts.answer, 0) << "127.0.0.4, sent in two parts";
    ::testing::Test::RecordProperty("worst_login_ms", static_cast<int>(worst));
    ::testing::Test::RecordProperty("two_part_login_ms", static_cast<int>(inTwoParts.ms));
    ::testing::Test::RecordProperty("flood_no_data", static_cast<int>(givenUp()));
    // No connection of a host holding fewer places than the flooding ones was
    // given up for them.
    const std::string log = LogOf(server);
    for (const char* host : {"127.0.0.1", "127.0.0.3", "127.0.0.4"})
        EXPECT_EQ(Count(log, host), 0u) << host << "\n" << log;
    EXPECT_EQ(server.Terminate(120s), 0);
}

// velkron with two thousand in, ten to a conference, each from an address of
// its own, all answered and admitted.
struct CrowdedServer
{
    static constexpr int kPeople = 2000;
    static constexpr int kPerConference = 10;

    testing::AssertionResult Fill(rlim_t descriptors)
    {
        server.LimitDescriptors(descriptors, descriptors);
        if (!server.Start() || !server.WaitStarted())
            return testing::AssertionFailure() << "the server starts\n" << server.Console();
        swarm = std::make_unique<Swarm>(server.tcpPort, kPeople);
        swarm->Connect(0, kPeople, [](int n) { return 5000u + static_cast<uint32_t>(n / kPerConference); });
        if (!WaitUntil([&] { return swarm->Answered(0, kPeople) == kPeople; }, 120s)) {
            int ended = 0;
            for (int n = 0; n < kPeople; ++n)
                ended += swarm->With(n, [](const Swarm::Member& m) { return !m.answered && m.fd < 0; });
            std::string warnings;
            std::istringstream log(LogOf(server));
            for (std::string line; std::getline(log, line);)
                if (line.find("INFO") == std::string::npos)
                    warnings += line + "\n";
            return testing::AssertionFailure()
                   << swarm->Answered(0, kPeople) << " of " << kPeople << " answered; " << ended
                   << " of the others' connections ended\n"
                   << warnings;
        }
        if (swarm->Admitted(0, kPeople) != kPeople)
            return testing::AssertionFailure()
                   << swarm->Admitted(0, kPeople) << " of " << kPeople << " admitted";
        return testing::AssertionSuccess();
    }

    // SIGTERM, and the milliseconds until the server ended with exit code 0.
    int64_t StopMs()
    {
        const auto stop = SteadyClock::now();
        EXPECT_EQ(server.Terminate(60s), 0) << server.Console();
        const int64_t ms = MsSince(stop);
        const std::string console = server.Console();
        for (const char* report : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(console.find(report), std::string::npos) << console;
        return ms;
    }

    Velkron server;
    std::unique_ptr<Swarm> swarm;
};

// Two hundred chairs kick their nine others at once and SIGTERM follows 0.1 s
// later, while the kicks' shut-downs, due 0.2 s after each kick, still wait on
// the timer queue: the server ends with exit code 0, neither AddressSanitizer
// nor UBSan has anything to say, and the kicks due do not hold the stop up: it
// takes at most twice what the same program's stop of the same crowd with no
// kick due took just before, or 5 s if that is more.
//
// The stop is compared with the other rather than bounded alone, as its time
// is the build's and the machine's. The plain velkron stops five thousand in
// about half a second (VelkronDepartureTest bounds it at 5 s); the sanitized
// one, whose every thread's end costs several times more, took 2.9 to 6.1 s
// to stop these two thousand, kicks due or not, in 21 runs on 8 cores under
// load 3 to 80, pinned to 8, 2 and 1 of them, and 5.8 s in a CI run loaded
// twice over. The two stops, a few seconds apart, see the same build and
// about the same load: in those runs the stop with kicks due took 0.82 to
// 1.32 times the other.
TEST(VelkronStressTest, ATerminationWhileTwoThousandKicksAreDueEndsTheServerCleanly)
{
    constexpr int kPeople = CrowdedServer::kPeople;
    const rlim_t hard = Swarm::RaiseOwnLimit();
    if (hard < 2 * kPeople + 1000)
        GTEST_SKIP() << "the hard descriptor limit here is " << hard << ", below " << 2 * kPeople + 1000;
    int64_t idleStopMs = 0;
    {
        CrowdedServer idle;
        ASSERT_TRUE(idle.Fill(hard));
        idleStopMs = idle.StopMs();
    }
    CrowdedServer kicking;
    ASSERT_TRUE(kicking.Fill(hard));
    kicking.swarm->KickAllButTheFirst(kPeople, CrowdedServer::kPerConference);
    std::this_thread::sleep_for(100ms);
    const int64_t stopMs = kicking.StopMs();
    RecordProperty("stop_ms", static_cast<int>(stopMs));
    RecordProperty("idle_stop_ms", static_cast<int>(idleStopMs));
    EXPECT_LT(stopMs, std::max<int64_t>(5000, 2 * idleStopMs))
        << "the stop with kicks due took " << stopMs << " ms; with none due, " << idleStopMs << " ms";
}
