// A crowd arriving and leaving together, as the desks behind a restarting
// switch do: 1,000 and 5,000 participants, ten to a conference, each from a
// host of its own. How long the conference server takes to admit them all
// when they connect at once, each sending its login as its connection is
// made; to let go of them all when they close their connections together,
// until the last departure is done; to let go of 1,800 kicked by the chairs
// of 200 conferences at once; and to stop with 500 or 5,000 of them in. And a
// crowd that never logs in: 1,000 and 3,000 hosts each holding one silent
// connection, renewed as soon as the server closes it, and how long an honest
// newcomer's login takes beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ConferenceServer.h"
#include "ReconnectFlood.h"
#include "Swarm.h"
#include "TestClient.h"
#include "WaitUntil.h"

namespace {
using Steady = std::chrono::steady_clock;

// The server's connections and the swarm's share this process's limit.
bool RoomFor(int people)
{
    return Swarm::RaiseOwnLimit() >= static_cast<rlim_t>(2 * people + 200);
}

uint32_t ConferenceOf(int n)
{
    return 1000u + static_cast<uint32_t>(n / 10);
}

// Per iteration, a started server in this process and a swarm of state.range(0)
// people for it, handed to `measure`, which times its part and returns null,
// or why the bench cannot go on.
template <class Measure> void WithCrowd(benchmark::State& state, Measure measure)
{
    const int people = static_cast<int>(state.range(0));
    if (!RoomFor(people)) {
        state.SkipWithError("the descriptor limit is too low");
        return;
    }
    for (auto _ : state) {
        ConferenceServer server("pw");
        if (!server.Start()) {
            state.SkipWithError("server did not start");
            return;
        }
        Swarm swarm(server.Manager().BoundTcpPort(), people);
        if (const char* failed = measure(server.Manager(), swarm, people)) {
            state.SkipWithError(failed);
            return;
        }
    }
}

// All of the swarm connect at once and are admitted: null, or why not.
const char* ArriveTogether(Swarm& swarm, int people)
{
    swarm.Connect(0, people, ConferenceOf);
    if (!WaitUntil([&] { return swarm.Answered(0, people) == people; }, std::chrono::seconds(120)))
        return "logins not answered";
    return swarm.Admitted(0, people) == people ? nullptr : "logins refused";
}

void SetTimeSince(benchmark::State& state, Steady::time_point start)
{
    state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
}

void BM_LoginStorm(benchmark::State& state)
{
    WithCrowd(state, [&](CMcuManager&, Swarm& swarm, int people) -> const char* {
        const auto start = Steady::now();
        swarm.Connect(0, people, ConferenceOf);
        const bool done = WaitUntil([&] { return swarm.Answered(0, people) == people; }, std::chrono::seconds(120));
        SetTimeSince(state, start);
        state.counters["admitted"] = swarm.Admitted(0, people);
        return done ? nullptr : "not all answered within 120 s";
    });
}
BENCHMARK(BM_LoginStorm)->Arg(1000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MassDeparture(benchmark::State& state)
{
    WithCrowd(state, [&](CMcuManager& manager, Swarm& swarm, int people) -> const char* {
        constexpr int kBatch = 250;
        for (int first = 0; first < people; first += kBatch) {
            swarm.Connect(first, kBatch, ConferenceOf);
            if (!WaitUntil([&] { return swarm.Answered(first, kBatch) == kBatch; }, std::chrono::seconds(60)))
                return "logins not answered";
        }
        if (swarm.Admitted(0, people) != people)
            return "logins refused";
        const auto start = Steady::now();
        swarm.Leave(0, people, Swarm::Leaving::kClose);
        const bool done = WaitUntil([&] { return manager.UserCount() == 0; }, std::chrono::seconds(120));
        SetTimeSince(state, start);
        state.counters["left"] = people - static_cast<int>(manager.UserCount());
        return done ? nullptr : "not all let go within 120 s";
    });
}
BENCHMARK(BM_MassDeparture)->Arg(1000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first of each conference of 2,000 kicks the other nine, all chairs at
// once: the time until the last kicked one has been let go.
void BM_KickNineOfTen(benchmark::State& state)
{
    WithCrowd(state, [&](CMcuManager& manager, Swarm& swarm, int people) -> const char* {
        if (const char* failed = ArriveTogether(swarm, people))
            return failed;
        const auto idOf = [&](int n) { return swarm.With(n, [](const Swarm::Member& m) { return m.id; }); };
        const auto start = Steady::now();
        for (int chair = 0; chair < people; chair += 10) {
            std::vector<std::vector<uint8_t>> kicks;
            for (int n = chair + 1; n < chair + 10; ++n)
                kicks.push_back(Command(2055, idOf(chair), U32s({idOf(n), 0})));
            swarm.Send(chair, kicks);
        }
        const bool done = WaitUntil([&] { return manager.UserCount() == static_cast<uint32_t>(people / 10); },
                                    std::chrono::seconds(120));
        SetTimeSince(state, start);
        return done ? nullptr : "not all let go within 120 s";
    });
}
BENCHMARK(BM_KickNineOfTen)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The server's stop with the crowd in and idle: every participant is told the
// conference ended and let go.
void BM_StopWithCrowdIn(benchmark::State& state)
{
    WithCrowd(state, [&](CMcuManager& manager, Swarm& swarm, int people) -> const char* {
        if (const char* failed = ArriveTogether(swarm, people))
            return failed;
        const auto start = Steady::now();
        manager.Stop();
        SetTimeSince(state, start);
        return nullptr;
    });
}
BENCHMARK(BM_StopWithCrowdIn)->Arg(500)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ten honest logins one after another, each sent as its connection is made,
// from hosts outside the crowd; the time is their sum. A login not answered
// within teskor's own login time-out of 20 s counts as that long.
void BM_LoginsBesideSilentCrowd(benchmark::State& state)
{
    constexpr int kLogins = 10;
    constexpr int kGiveUpMs = 20000;
    WithCrowd(state, [&](CMcuManager& manager, Swarm&, int hosts) -> const char* {
        const uint16_t port = manager.BoundTcpPort();
        ReconnectFlood crowd(
            port, [](size_t n) { return Swarm::HostOf(static_cast<int>(n)); }, static_cast<size_t>(hosts));
        if (!WaitUntil([&] { return crowd.Holding() == hosts; }, std::chrono::seconds(60)))
            return "the crowd did not connect";
        // Until the first places have run out and the crowd renews them.
        if (!WaitUntil([&] { return crowd.NoDataAnswers() > 0; }, std::chrono::seconds(60)))
            return "the crowd was not answered";
        double total = 0;
        double worst = 0;
        int admitted = 0;
        for (int i = 0; i < kLogins; ++i) {
            const auto start = Steady::now();
            TestClient client(port, ("127.0.251." + std::to_string(1 + i)).c_str());
            client.SendBody(LoginBody(ConferenceOf(i), "newcomer", "pw"));
            const auto reply = client.Recv(kGiveUpMs);
            const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
            total += seconds;
            worst = std::max(worst, seconds);
            admitted += reply && reply->size() >= 86 && Get16(*reply, 0) == 0 ? 1 : 0;
        }
        state.SetIterationTime(total);
        state.counters["mean_login_ms"] = total * 1000 / kLogins;
        state.counters["worst_login_ms"] = worst * 1000;
        state.counters["admitted"] = admitted;
        return nullptr;
    });
}
BENCHMARK(BM_LoginsBesideSilentCrowd)
    ->Arg(1000)
    ->Arg(3000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
