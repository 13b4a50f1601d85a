// Participants joining a large conference: each join is the server's login
// info (2050) and device info (2051) through the command receiver into the
// registry and a shown main frame (offscreen) — the participant list, the
// video area, the chat's addressee box, the notices and the system log — then
// the event-loop turns that lay the frame out and paint it. Times are the
// processor time of the whole process (Qt paints partly on pooled threads),
// which a busy machine disturbs less than the clock on the wall; "wall_us"
// gives the latter beside it.
//   BM_NthJoin/n                 one more join with n - 1 participants present;
//                                "vs_n250" is its time over that at n = 250
//   BM_JoinsIntoRegistryAlone    5,000 joins into a receiver whose window does nothing
//   BM_JoinsIntoMainFrame        the same 5,000 joins into the main frame; "vs_registry"
//                                is its time over the registry's alone
#include "ClientSettings.h"
#include "CmdManager.h"
#include "CmdReceiver.h"
#include "Commands.h"
#include "DlgLeft.h"
#include "FrameTimers.h"
#include "IAvManager.h"
#include "IRecorder.h"
#include "LanguageManager.h"
#include "LoginParams.h"
#include "MainFrame.h"
#include "QtVideoWindowHost.h"
#include "QuietConferenceWindow.h"
#include "SkinFiles.h"
#include "SkinMessages.h"
#include "UserListCtrl.h"
#include "UserManager.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kOwnId = 1;
constexpr int kJoins = 5000;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_participant_list";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        SetSkinProgramFolder(QStringLiteral(QUILLON_DIST_FOLDER));
        return a;
    }();
    return *app;
}

class SilentAv final : public IAvManager
{
public:
    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 0; }
    int AddSource(uint32_t) override { return 1; }
    int DelSource(uint32_t) override { return 1; }
    int StartSend(int, int, const char*, uint16_t) override { return 0; }
    void StopSend() override {}
    void SetVideoWidth(int, int) override {}
};

class SilentRecorder final : public IRecorder
{
public:
    int AddAudio(int) override { return 0; }
    int DelAudio(int) override { return 0; }
    int WriteAudioData(const uint8_t*, int, int, uint32_t) override { return 0; }
};

// The frame's keep-alive and device start are left out: they are no part of a join.
class StillTimers final : public IFrameTimers
{
public:
    void Start(int, int) override {}
    void Kill(int) override {}
};

// Chairs, speakers and listeners in turn, so that a new row lands among the others.
uint8_t TypeOf(uint32_t userId)
{
    return uint8_t(1 + userId % 3);
}

Bytes LoginInfo(uint32_t userId, uint8_t type)
{
    UserLoginInfo info;
    info.userID = userId;
    info.userName = "participant " + std::to_string(userId);
    info.userType = type;
    return EncodeCommand(CommandHeader{}, info);
}

Bytes DeviceInfo(uint32_t userId)
{
    UserDeviceInfo info;
    info.userID = userId;
    info.hasAudio = 1;
    info.hasVideo = 1;
    info.videoDeviceCount = 1;
    return EncodeCommand(CommandHeader{}, info);
}

Bytes QuitInfo(uint32_t userId)
{
    UserQuitInfo info;
    info.userID = userId;
    return EncodeCommand(CommandHeader{}, info);
}

// The event loop's turns after a command: the posted work, the layout and the paint.
void Turns()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// One client: the registry, the receiver and, with `withFrame`, a shown main frame.
class Client
{
public:
    explicit Client(bool withFrame)
    {
        App();
        login.userId = kOwnId;
        login.userType = 1;
        users.AddUser(kOwnId, "me", 1);
        if (withFrame) {
            auto made = std::make_unique<CMainFrame>(CMainFrame::Context{users, commands, av, recorder, login,
                                                                         settings, language, host, nullptr,
                                                                         MixerContext{}, &timers});
            frame = made.get();
            frame->Create();
            frame->resize(1000, 700);
            frame->show();
            window = std::move(made);
        } else {
            window = std::make_unique<QuietConferenceWindow>();
        }
        receiver = new CCmdReceiver(ReceiverContext{login, users, commands, language, *window, av, recorder});
        Turns();
    }
    ~Client()
    {
        receiver->Release();
        window.reset();
        DestroyNoticeWindow();
    }

    void Send(const Bytes& packet) { receiver->OnCommand(packet.data(), int(packet.size())); }
    void Join(uint32_t userId, uint8_t type)
    {
        Send(LoginInfo(userId, type));
        Send(DeviceInfo(userId));
    }

    LoginParams login;
    CUserManager users;
    CLanguageManager language;
    CCmdManager commands{login};
    SilentAv av;
    SilentRecorder recorder;
    ClientSettings settings;
    QtVideoWindowHost host;
    StillTimers timers;
    CMainFrame* frame = nullptr;
    std::unique_ptr<IConferenceWindow> window;
    CCmdReceiver* receiver = nullptr;
};

// Processor time of the process, in seconds.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::map<int64_t, double> g_nthJoin; // n -> seconds per join
double g_registryJoins = 0;          // seconds for kJoins joins

void BM_NthJoin(benchmark::State& state)
{
    const auto n = uint32_t(state.range(0));
    Client client(true);
    // n - 1 participants, the own one included, in their own turn at the end.
    for (uint32_t id = 2; id < n; ++id)
        client.Join(id, TypeOf(id));
    Turns();
    const uint32_t joiner = n + 100000;
    double total = 0, wall = 0;
    for (auto _ : state) {
        const double startWall = WallSeconds();
        const double start = CpuSeconds();
        client.Join(joiner, 2);
        Turns();
        const double took = CpuSeconds() - start;
        wall += WallSeconds() - startWall;
        state.SetIterationTime(took);
        total += took;
        client.Send(QuitInfo(joiner));
        Turns();
    }
    state.counters["rows"] = client.users.GetCount();
    state.counters["wall_us"] = wall / double(state.iterations()) * 1e6;
    const double perJoin = total / double(state.iterations());
    g_nthJoin[n] = perJoin;
    if (n != 250 && g_nthJoin.count(250))
        state.counters["vs_n250"] = perJoin / g_nthJoin[250];
}
BENCHMARK(BM_NthJoin)->Arg(250)->Arg(1000)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Each join in a turn of its own, as the command channel delivers them; the
// processor time, and the wall time into `wall`.
double JoinAll(Client& client, double& wall)
{
    const double startWall = WallSeconds();
    const double start = CpuSeconds();
    for (uint32_t id = 2; id < 2 + kJoins; ++id) {
        client.Join(id, TypeOf(id));
        Turns();
    }
    wall = WallSeconds() - startWall;
    return CpuSeconds() - start;
}

void BM_JoinsIntoRegistryAlone(benchmark::State& state)
{
    double wall = 0;
    for (auto _ : state) {
        Client client(false);
        const double took = JoinAll(client, wall);
        state.SetIterationTime(took);
        g_registryJoins = took;
    }
    state.counters["joins"] = kJoins;
    state.counters["wall_ms"] = wall * 1e3;
}
BENCHMARK(BM_JoinsIntoRegistryAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JoinsIntoMainFrame(benchmark::State& state)
{
    double took = 0, wall = 0;
    for (auto _ : state) {
        Client client(true);
        took = JoinAll(client, wall);
        state.SetIterationTime(took);
        state.counters["rows"] = client.frame->LeftPanel()->UserList()->count();
    }
    state.counters["wall_ms"] = wall * 1e3;
    if (g_registryJoins > 0)
        state.counters["vs_registry"] = took / g_registryJoins;
}
BENCHMARK(BM_JoinsIntoMainFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
