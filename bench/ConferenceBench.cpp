// Logins per second into the conference server, and chat broadcast latency
// (p50/p99) and throughput in one conference of 10 and of 100 participants,
// beside a plain relay thread that copies each frame to the same sockets; the
// same chat to 100 participants with one among them that has stopped reading;
// and the time a stop takes with ten such participants.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ByteOrder.h"
#include "CommandHeader.h"
#include "Commands.h"
#include "ConferenceServer.h"
#include "LoginRecords.h"

namespace {
using Steady = std::chrono::steady_clock;

int Connect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendFrame(int fd, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> wire(6 + body.size());
    wire[0] = wire[4] = 0xEE;
    byteorder::PutLe16(wire, 2, static_cast<uint16_t>(body.size()));
    std::copy(body.begin(), body.end(), wire.begin() + 6);
    size_t sent = 0;
    while (sent < wire.size()) {
        const ssize_t n = send(fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool ReadFull(int fd, uint8_t* into, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t n = recv(fd, into + got, count - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint8_t> RecvFrame(int fd)
{
    uint8_t head[6];
    if (!ReadFull(fd, head, 6))
        return {};
    std::vector<uint8_t> body(byteorder::Le16(head, 2));
    if (!ReadFull(fd, body.data(), body.size()))
        return {};
    return body;
}

// Frame bodies out of a byte stream, one connection each.
struct FrameReader
{
    std::vector<uint8_t> pending;
    template <class Fn> void Feed(const uint8_t* data, size_t n, Fn onFrame)
    {
        pending.insert(pending.end(), data, data + n);
        size_t at = 0;
        while (pending.size() - at >= 6) {
            const size_t length = byteorder::Le16(pending, at + 2);
            if (pending.size() - at < 6 + length)
                break;
            onFrame(pending.data() + at + 6, length);
            at += 6 + length;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
    }
};

class Server
{
public:
    bool Started() const { return m_started; }
    uint16_t Port() { return m_server.Manager().BoundTcpPort(); }

    // A logged-in connection and its user id; the reply and its own notice are read.
    int Login(uint32_t confId, const std::string& name, uint32_t* userId)
    {
        const int fd = Connect(Port());
        LoginRequest request;
        request.confID = confId;
        request.userName = name;
        request.password = "bench";
        SendFrame(fd, request.Encode());
        const auto reply = LoginReply::Parse(RecvFrame(fd));
        if (!reply) {
            close(fd);
            return -1;
        }
        *userId = reply->userID;
        RecvFrame(fd);
        return fd;
    }

    // The manager's stop, as a SIGTERM runs it, in seconds.
    double Stop()
    {
        const auto start = Steady::now();
        m_server.Manager().Stop();
        return std::chrono::duration<double>(Steady::now() - start).count();
    }

private:
    ConferenceServer m_server{"bench"};
    bool m_started = m_server.Start();
};

void BM_Logins(benchmark::State& state)
{
    Server server;
    if (!server.Started()) {
        state.SkipWithError("server did not start");
        return;
    }
    uint32_t conf = 1;
    for (auto _ : state) {
        uint32_t id = 0;
        const int fd = server.Login(conf++, "bench user", &id);
        if (fd < 0) {
            state.SkipWithError("login refused");
            return;
        }
        close(fd);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Logins)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Receives chat messages on `fds` and records, per message index, when each
// arrived; stops when `expected` have arrived or the time is up.
struct Receivers
{
    std::vector<int> fds;
    std::vector<FrameReader> readers;
    std::vector<int64_t> latenciesNs;
    const std::vector<Steady::time_point>* sentAt = nullptr;

    size_t Collect(size_t expected, std::chrono::milliseconds limit)
    {
        readers.resize(fds.size());
        std::vector<pollfd> polls;
        for (int fd : fds)
            polls.push_back({fd, POLLIN, 0});
        size_t got = 0;
        uint8_t buffer[65536];
        const auto deadline = Steady::now() + limit;
        while (got < expected && Steady::now() < deadline) {
            if (poll(polls.data(), polls.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < polls.size(); ++i) {
                if (!(polls[i].revents & POLLIN))
                    continue;
                const ssize_t n = recv(polls[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    continue;
                readers[i].Feed(buffer, static_cast<size_t>(n), [&](const uint8_t* body, size_t length) {
                    const auto chat = ParseCommand<ChatMsg>({body, length});
                    if (!chat || chat->text.size() != 4)
                        return;
                    const uint32_t index = byteorder::Le32(
                        {reinterpret_cast<const uint8_t*>(chat->text.data()), chat->text.size()}, 0);
                    latenciesNs.push_back((Steady::now() - (*sentAt)[index]).count());
                    ++got;
                });
            }
        }
        return got;
    }
};

// A chat to everybody whose four text bytes are the message's index.
std::vector<uint8_t> ChatBody(uint32_t sender, uint32_t index)
{
    CommandHeader header;
    header.userID = sender;
    header.mcuNo = 10000;
    uint8_t text[4];
    byteorder::PutLe32(text, 0, index);
    Chat chat;
    chat.text.assign(std::begin(text), std::end(text));
    return EncodeCommand(header, chat);
}

void Report(benchmark::State& state, Receivers& receivers, double seconds, size_t delivered)
{
    auto& l = receivers.latenciesNs;
    std::sort(l.begin(), l.end());
    if (!l.empty()) {
        state.counters["p50_us"] = static_cast<double>(l[l.size() / 2]) / 1000.0;
        state.counters["p99_us"] = static_cast<double>(l[l.size() * 99 / 100]) / 1000.0;
    }
    state.counters["delivered_per_s"] = static_cast<double>(delivered) / seconds;
}

constexpr uint32_t kPaced = 200;
constexpr uint32_t kBlast = 2000;

// The sender chats to everybody: first one message at a time (latency),
// then a burst (throughput of deliveries to the other participants).
template <class SendFn> void RunChat(benchmark::State& state, Receivers& receivers, SendFn sendChat)
{
    const size_t others = receivers.fds.size();
    std::vector<Steady::time_point> sentAt(kPaced + kBlast);
    receivers.sentAt = &sentAt;
    for (auto _ : state) {
        receivers.latenciesNs.clear();
        for (uint32_t i = 0; i < kPaced; ++i) {
            sentAt[i] = Steady::now();
            sendChat(i);
            if (receivers.Collect(others, std::chrono::milliseconds(5000)) != others) {
                state.SkipWithError("chat lost");
                return;
            }
        }
        Receivers paced = receivers;
        receivers.latenciesNs.clear();
        const auto start = Steady::now();
        std::thread sender([&] {
            for (uint32_t i = kPaced; i < kPaced + kBlast; ++i) {
                sentAt[i] = Steady::now();
                sendChat(i);
            }
        });
        const size_t delivered = receivers.Collect(others * kBlast, std::chrono::milliseconds(60000));
        sender.join();
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        Report(state, paced, seconds, delivered);
    }
}

void BM_ChatBroadcast(benchmark::State& state)
{
    const auto participants = static_cast<uint32_t>(state.range(0));
    Server server;
    if (!server.Started()) {
        state.SkipWithError("server did not start");
        return;
    }
    std::vector<int> fds;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < participants; ++i) {
        uint32_t id = 0;
        const int fd = server.Login(42, "p" + std::to_string(i), &id);
        if (fd < 0) {
            state.SkipWithError("login refused");
            return;
        }
        fds.push_back(fd);
        ids.push_back(id);
    }
    // Drain the notices of later joiners before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int fd : fds) {
        uint8_t buffer[65536];
        while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    Receivers receivers;
    receivers.fds.assign(fds.begin() + 1, fds.end());
    RunChat(state, receivers, [&](uint32_t i) { SendFrame(fds[0], ChatBody(ids[0], i)); });
    for (int fd : fds)
        close(fd);
}
BENCHMARK(BM_ChatBroadcast)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A participant that has stopped reading: a small receive buffer it never empties.
int StuckLogin(Server& server, uint32_t confId, const std::string& name)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    LoginRequest request;
    request.confID = confId;
    request.userName = name;
    request.password = "bench";
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 || !SendFrame(fd, request.Encode())) {
        close(fd);
        return -1;
    }
    return fd;
}

// Big chats to everybody until the stuck participants' socket buffers and
// queues are full; the readers read them away meanwhile.
constexpr uint32_t kFillChats = 100;
constexpr size_t kFillText = 60000;

bool FillStuck(int senderFd, uint32_t senderId, const std::vector<int>& readers)
{
    CommandHeader header;
    header.userID = senderId;
    header.mcuNo = 10000;
    Chat chat;
    chat.text.assign(kFillText, 'f');
    const std::vector<uint8_t> body = EncodeCommand(header, chat);
    std::vector<size_t> left(readers.size(), 0);
    uint8_t buffer[65536];
    for (uint32_t i = 0; i < kFillChats; ++i) {
        if (!SendFrame(senderFd, body))
            return false;
        for (size_t r = 0; r < readers.size(); ++r) {
            left[r] += 6 + body.size(); // the relayed chat is as long as the sent one
            while (left[r] > 0) {
                const ssize_t n = recv(readers[r], buffer, std::min(sizeof buffer, left[r]), 0);
                if (n <= 0)
                    return false;
                left[r] -= static_cast<size_t>(n);
            }
        }
    }
    return true;
}

// Latencies of chats sent one at a time to the receivers, sorted; empty when one was lost.
template <class SendFn> std::vector<int64_t> PacedLatencies(Receivers& receivers, SendFn sendChat)
{
    const size_t others = receivers.fds.size();
    std::vector<Steady::time_point> sentAt(kPaced);
    receivers.sentAt = &sentAt;
    receivers.latenciesNs.clear();
    for (uint32_t i = 0; i < kPaced; ++i) {
        sentAt[i] = Steady::now();
        sendChat(i);
        if (receivers.Collect(others, std::chrono::milliseconds(5000)) != others)
            return {};
    }
    std::sort(receivers.latenciesNs.begin(), receivers.latenciesNs.end());
    return receivers.latenciesNs;
}

// Paced chat to 100 participants, with or without one that has stopped reading among them.
std::vector<int64_t> ChatAmongHundred(bool stuck)
{
    constexpr uint32_t kParticipants = 100;
    Server server;
    if (!server.Started())
        return {};
    std::vector<int> fds;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i + (stuck ? 1 : 0) < kParticipants; ++i) {
        uint32_t id = 0;
        const int fd = server.Login(42, "p" + std::to_string(i), &id);
        if (fd < 0)
            return {};
        fds.push_back(fd);
        ids.push_back(id);
    }
    const int stuckFd = stuck ? StuckLogin(server, 42, "stuck") : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int fd : fds) {
        uint8_t buffer[65536];
        while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    const std::vector<int> readers(fds.begin() + 1, fds.end());
    std::vector<int64_t> latencies;
    if (FillStuck(fds[0], ids[0], readers)) {
        Receivers receivers;
        receivers.fds = readers;
        latencies = PacedLatencies(receivers, [&](uint32_t i) { SendFrame(fds[0], ChatBody(ids[0], i)); });
    }
    for (int fd : fds)
        close(fd);
    if (stuckFd >= 0)
        close(stuckFd);
    return latencies;
}

// The latency the others see with one stuck reader among 100 participants,
// beside the same run without it (the reference): the ratios should stay
// within 1.5.
void BM_ChatWithStuckReader(benchmark::State& state)
{
    for (auto _ : state) {
        const std::vector<int64_t> plain = ChatAmongHundred(false);
        const std::vector<int64_t> stuck = ChatAmongHundred(true);
        if (plain.empty() || stuck.empty()) {
            state.SkipWithError("chat lost");
            return;
        }
        const auto at = [](const std::vector<int64_t>& l, size_t percent) {
            return static_cast<double>(l[l.size() * percent / 100]) / 1000.0;
        };
        state.counters["p50_us"] = at(plain, 50);
        state.counters["p99_us"] = at(plain, 99);
        state.counters["stuck_p50_us"] = at(stuck, 50);
        state.counters["stuck_p99_us"] = at(stuck, 99);
        state.counters["p50_ratio"] = at(stuck, 50) / at(plain, 50);
        state.counters["p99_ratio"] = at(stuck, 99) / at(plain, 99);
    }
}
BENCHMARK(BM_ChatWithStuckReader)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stop of a server (what SIGTERM runs) with ten participants that stopped
// reading, their buffers and queues full, beside one that reads.
void BM_StopWithStuckReaders(benchmark::State& state)
{
    const auto stuckCount = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Server server;
        if (!server.Started()) {
            state.SkipWithError("server did not start");
            return;
        }
        uint32_t senderId = 0, readerId = 0;
        const int sender = server.Login(42, "sender", &senderId);
        const int reader = server.Login(42, "reader", &readerId);
        std::vector<int> stuck;
        for (int i = 0; i < stuckCount; ++i)
            stuck.push_back(StuckLogin(server, 42, "stuck" + std::to_string(i)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        uint8_t buffer[65536];
        while (recv(reader, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        if (!FillStuck(sender, senderId, {reader})) {
            state.SkipWithError("fill failed");
            return;
        }
        state.counters["stop_s"] = server.Stop();
        close(sender);
        close(reader);
        for (int fd : stuck)
            close(fd);
    }
}
BENCHMARK(BM_StopWithStuckReaders)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: one thread reads the sender's frames and writes each, re-headed,
// to every other socket; no conference, no queue, no per-recipient numbering.
void BM_PlainRelay(benchmark::State& state)
{
    const auto participants = static_cast<int>(state.range(0));
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof any;
    bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any);
    listen(listener, 128);
    getsockname(listener, reinterpret_cast<sockaddr*>(&any), &len);
    const uint16_t port = ntohs(any.sin_port);
    std::vector<int> clients, served;
    for (int i = 0; i < participants; ++i) {
        clients.push_back(Connect(port));
        served.push_back(accept(listener, nullptr, nullptr));
    }
    std::atomic<bool> stop{false};
    std::thread relay([&] {
        FrameReader reader;
        uint8_t buffer[65536];
        while (!stop) {
            pollfd p{served[0], POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(served[0], buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reader.Feed(buffer, static_cast<size_t>(n), [&](const uint8_t* body, size_t length) {
                std::vector<uint8_t> out(body, body + length);
                CommandHeader header;
                CommandHeader::Read(out, header);
                header.id = CMD_CHAT_MSG;
                WriteHeader(out, header);
                for (size_t i = 1; i < served.size(); ++i)
                    SendFrame(served[i], out);
            });
        }
    });
    Receivers receivers;
    receivers.fds.assign(clients.begin() + 1, clients.end());
    RunChat(state, receivers, [&](uint32_t i) { SendFrame(clients[0], ChatBody(1, i)); });
    stop = true;
    relay.join();
    for (int fd : clients)
        close(fd);
    for (int fd : served)
        close(fd);
    close(listener);
}
BENCHMARK(BM_PlainRelay)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
