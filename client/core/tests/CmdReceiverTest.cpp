#include <gtest/gtest.h>
#include <random>

#include "CaptureSink.h"
#include "CmdManager.h"
#include "CmdReceiver.h"
#include "Commands.h"
#include "Fakes.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "LoginParams.h"
#include "RecordingSwitch.h"
#include "UserManager.h"

namespace {
using Bytes = std::vector<uint8_t>;

// A server command built field by field.
struct P
{
    Bytes b;
    P(uint16_t id, size_t size) : b(size, 0)
    {
        b[0] = static_cast<uint8_t>(id);
        b[1] = static_cast<uint8_t>(id >> 8);
    }
    P& u8(size_t at, uint8_t v)
    {
        b.at(at) = v;
        return *this;
    }
    P& u16(size_t at, uint16_t v) { return u8(at, v & 0xFF).u8(at + 1, v >> 8); }
    P& u32(size_t at, uint32_t v) { return u16(at, v & 0xFFFF).u16(at + 2, v >> 16); }
    P& text(size_t at, const std::string& s)
    {
        for (size_t i = 0; i < s.size(); ++i)
            u8(at + i, static_cast<uint8_t>(s[i]));
        return *this;
    }
};

// Own user 1; bob (2) speaks and shows video; cat (3) is present.
struct Client
{
    CallLog calls;
    LoginParams login;
    CUserManager users;
    CLanguageManager language; // no pack: the program's own texts
    FakeWindow window{calls};
    FakeAv av{calls};
    FakeRecorder recorder{calls};
    FakeSocket* socket = new FakeSocket;
    CCmdManager commands{login};
    CCmdReceiver* receiver;

    explicit Client(Logger* log = nullptr)
    {
        login.userId = 1;
        login.confId = 55;
        CopyTextField(login.serverAddress, "127.0.0.1");
        users.AddUser(1, "me", 1);
        users.AddUser(2, "bob", 1);
        users.SetSpeakStatus(2, 2);
        users.SetVideoState(2, 2);
        users.AddUser(3, "cat", 1);
        socket->calls = &calls;
        commands.SetSocket(socket);
        receiver =
            new CCmdReceiver(ReceiverContext{login, users, commands, language, window, av, recorder, log});
    }
    ~Client()
    {
        receiver->Release();
        socket->Release();
    }
    int Send(const Bytes& b) { return receiver->OnCommand(b.data(), static_cast<int>(b.size())); }
};

enum class Rule
{
    Exact,   // one byte less or more is ignored
    AtLeast, // one byte less is ignored
    None,
};

struct Row
{
    const char* what;
    Bytes packet;
    Rule rule;
    CallLog expected;
    bool recording = false;
    uint32_t remoteSettingsUser = 0;
};

std::vector<Row> Rows()
{
    return {
        {"login info",
         P(2050, 92).u32(16, 4).text(20, "dan").u8(85, 1).b,
         Rule::Exact,
         {"ShowNotice [dan has joined the conference.] 2", "AddUser 4", "SetUserCount 4", "ChatAddUser 4",
          "LogSysInfo 61999 62000 [dan]"}},
        {"own login info",
         P(2050, 92).u32(16, 1).text(20, "me").b,
         Rule::Exact,
         {"ShowNotice [me has joined the conference.] 2", "AddUser 1", "SetUserCount 4",
          "LogSysInfo 61999 62000 [me]"}},
        {"device info drops video",
         P(2051, 24).u32(16, 2).u8(20, 1).u8(21, 0).u8(22, 2).b,
         Rule::Exact,
         {"RemoveUserVideo 2", "UpdateUser 2"}},
        {"quit while speaking",
         P(2052, 24).u32(16, 2).b,
         Rule::Exact,
         {"LogSysInfo 61999 62001 [bob]", "ShowNotice [bob has left the conference.] 2", "DelSource 2",
          "BSR_DelAudio 2", "RemoveUserVideo 2", "RemoveUser 2", "SetUserCount 2", "ChatRemoveUser 2",
          "CloseRemoteSettings", "ShowInfoMessage [远程用户已经下线，关闭当前远程调试窗口.] 5000"},
         true,
         2},
        {"quit of an unknown user", P(2052, 24).u32(16, 99).b, Rule::None, {}},
        {"other speaks",
         P(2057, 24).u32(16, 3).u8(20, 2).b,
         Rule::Exact,
         {"UpdateUser 3", "AddSource 3", "BSR_AddAudio 3", "LogSysInfo 61999 62004 [cat]"},
         true},
        {"other stops",
         P(2057, 24).u32(16, 3).u8(20, 0).b,
         Rule::Exact,
         {"UpdateUser 3", "DelSource 3", "LogSysInfo 61999 62005 [cat]"}},
        {"other waits", P(2057, 24).u32(16, 3).u8(20, 1).b, Rule::Exact, {"UpdateUser 3"}},
        {"own speaks",
         P(2057, 24).u32(16, 1).u8(20, 2).b,
         Rule::Exact,
         {"UpdateUser 1", "SetSpeakState 2", "BSR_AddAudio 1", "LogSysInfo 61999 62002 []"},
         true},
        {"own stops",
         P(2057, 24).u32(16, 1).u8(20, 0).b,
         Rule::Exact,
         {"UpdateUser 1", "SetSpeakState 0", "LogSysInfo 61999 62003 []"}},
        {"start receive video", P(2059, 28).u32(20, 2).b, Rule::None, {"OnStartRecvVideo 28"}},
        {"stop video info", P(2060, 24).u32(16, 2).b, Rule::Exact, {"RemoveUserVideo 2", "UpdateUser 2"}},
        {"start send video", P(2069, 20).u16(16, 9000).b, Rule::Exact, {"StartSend 55 1 127.0.0.1 9000"}},
        {"start send video to port 0", P(2069, 20).b, Rule::None, {}},
        {"receive file info", P(2072, 35).u32(28, 3).text(32, "a.b").b, Rule::Exact, {}},
        {"screen broadcast", P(2077, 24).u8(20, 1).b, Rule::Exact, {"LogSysInfo 61998 62011 []"}},
        {"chair remote control", P(2079, 24).b, Rule::Exact, {"LogSysInfo 61999 62013 []"}},
        {"speakers full",
         P(2086, 16).b,
         Rule::None,
         {"ShowInfoMessage [No more speakers can be added.] 5000"}},
        {"stop send video", P(2087, 16).b, Rule::None, {"StopSend"}},
        {"remote camera",
         P(2091, 22).u8(16, 2).u8(20, 0x33).b,
         Rule::AtLeast,
         {"OnRemoteCameraCommand 2 51"}},
        {"server message",
         P(2095, 49).u16(16, 1).u8(40, 3).u16(42, 2).text(44, "hey").b,
         Rule::Exact,
         {"ShowInfoMessage [Message from the server: hey] 5000"}},
        {"server message switched off", P(2095, 44).b, Rule::None, {}},
        {"unnamed 2099", P(2099, 30).u8(25, 2).b, Rule::Exact, {}},
        {"server refusal",
         P(2101, 18).u16(16, 5).b,
         Rule::None,
         {"ShowInfoMessage [The server refused the operation.] 5000"}},
        {"server refusal 2", P(2101, 18).u16(16, 2).b, Rule::None, {}},
        {"select video device", P(2106, 20).u8(16, 3).b, Rule::Exact, {"SwitchVideoDevice 3"}},
        {"conference end",
         P(2107, 24).u32(16, 55).u16(20, 32773).b,
         Rule::Exact,
         {"ShowInfoMessage [The conference has ended.] 15000", "PostClose"}},
        {"report request",
         P(2110, 26).u32(16, 3).u16(20, 2).u16(24, 1).b,
         Rule::Exact,
         {"SendDeviceReport 3"}},
        {"device report",
         P(2110, 28).u32(16, 3).u16(20, 4).u16(24, 2).b,
         Rule::Exact,
         {"OnDeviceReport 3 4"}},
        {"remote config",
         P(2110, 30).u32(16, 3).u16(20, 6).u16(24, 3).b,
         Rule::Exact,
         {"ApplyRemoteConfig 6"}},
        {"video width", P(4354, 20).u16(16, 176).u16(18, 352).b, Rule::Exact, {"SetVideoWidth 176 352"}},
        {"lock meeting",
         P(6214, 17).u8(16, 1).b,
         Rule::AtLeast,
         {"HideControlButtons", "LogSysInfo 61998 62014 []"}},
        {"allow send file",
         P(6215, 20).u8(16, 1).b,
         Rule::Exact,
         {"ShowNotice [Sending files is now allowed.] 1"}},
        {"forbid send file",
         P(6215, 20).b,
         Rule::Exact,
         {"ShowNotice [Sending files is no longer allowed.] 1"}},
        {"kicked",
         P(6217, 24).b,
         Rule::Exact,
         {"Disconnect", "ShowInfoMessage [You have been removed from the conference.] 15000", "PostClose"}},
        {"chat",
         P(6245, 34).u32(8, 0).u32(16, 3).u32(24, 255).u32(28, 2).text(32, "hi").b,
         Rule::Exact,
         {"OnChatReceived 0 3 255 [hi]"}},
        {"own data control",
         P(6273, 24).u32(16, 1).u8(20, 1).b,
         Rule::Exact,
         {"UpdateControlMenu 1", "HideControlButtons", "UpdateUser 1"}},
        {"other data control", P(6273, 24).u32(16, 3).b, Rule::Exact, {"UpdateUser 3"}},
        {"data control of an unknown user", P(6273, 24).u32(16, 99).b, Rule::None, {}},
        {"stop all speakers", P(6289, 16).b, Rule::AtLeast, {"StopAllSpeakers", "LogSysInfo 61998 62016 []"}},
        {"banner",
         P(6290, 36).u32(16, 16).u32(20, 2).u32(24, 7).u32(28, 4).text(32, "abc").b,
         Rule::AtLeast,
         {"ShowBannerText [abc] 2 7"}},
        {"server closed 287",
         P(287, 2).b,
         Rule::None,
         {"Disconnect", "ShowInfoMessage [The server has closed your connection to the conference.] -1",
          "PostClose"}},
        {"server ended 293",
         P(293, 16).b,
         Rule::None,
         {"Disconnect", "ShowInfoMessage [The server has ended your connection to the conference.] -1",
          "PostClose"}},
        {"keep-alive echo", P(2092, 8).b, Rule::None, {}},
    };
}

CallLog RunRow(const Row& row, const Bytes& packet, int* result = nullptr)
{
    Client c;
    c.window.remoteSettingsUser = row.remoteSettingsUser;
    g_bRecording = row.recording ? 1 : 0;
    const int r = c.Send(packet);
    g_bRecording = 0;
    if (result)
        *result = r;
    return c.calls;
}
} // namespace

TEST(CmdReceiver, EveryCommandMakesItsCallsAndWrongLengthsMakeNone)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.what);
        int result = 0;
        EXPECT_EQ(RunRow(row, row.packet, &result), row.expected);
        EXPECT_EQ(result, 1);
        if (row.rule == Rule::None)
            continue;
        Bytes shorter(row.packet.begin(), row.packet.end() - 1);
        EXPECT_EQ(RunRow(row, shorter, &result), CallLog{}) << "one byte short";
        EXPECT_EQ(result, 1) << "a known id is handled whatever its length";
        Bytes longer = row.packet;
        longer.push_back(0);
        EXPECT_EQ(RunRow(row, longer), row.rule == Rule::Exact ? CallLog{} : row.expected) << "one byte long";
    }
}

// Commands that name someone who is not in the conference: the registry, the
// media manager, the recorder and the windows see nothing of them, and each id
// gets one line in the log however often it comes.
TEST(CmdReceiver, CommandsNamingAnUnknownParticipantChangeNothingAndAreLoggedOncePerId)
{
    constexpr uint32_t kStranger = 99;
    const struct
    {
        const char* what;
        Bytes packet;
    } rows[] = {
        {"speak status 2", P(2057, 24).u32(16, kStranger).u8(20, 2).b},
        {"speak status 0", P(2057, 24).u32(16, kStranger).u8(20, 0).b},
        {"speak status 1", P(2057, 24).u32(16, kStranger).u8(20, 1).b},
        {"start receive video", P(2059, 28).u32(20, kStranger).u16(24, 9000).b},
        {"start receive video as a broadcast", P(2059, 28).u32(20, kStranger).u16(24, 9000).u8(26, 1).b},
        {"stop video", P(2060, 24).u32(16, kStranger).b},
        {"device info", P(2051, 24).u32(16, kStranger).u8(20, 1).u8(21, 1).u8(22, 2).b},
        {"device report request", P(2110, 26).u32(16, kStranger).u16(20, 2).u16(24, 1).b},
        {"device report", P(2110, 28).u32(16, kStranger).u16(20, 4).u16(24, 2).b},
        {"remote settings", P(2110, 30).u32(16, kStranger).u16(20, 6).u16(24, 3).b},
    };
    const std::string line = "ignored command %u for user 99, who is not in the conference\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DebuggerCapture lines;
        Logger log(Logger::kDebugger, 1);
        Client c(&log);
        g_bRecording = 1;
        EXPECT_EQ(c.Send(row.packet), 1);
        EXPECT_EQ(c.Send(row.packet), 1);
        g_bRecording = 0;
        EXPECT_EQ(c.calls, CallLog{});
        EXPECT_EQ(c.users.GetCount(), 3);
        EXPECT_EQ(c.users.IsUserExist(kStranger), 0);
        UserEntry bob;
        ASSERT_EQ(c.users.GetUser(2, bob), 1);
        EXPECT_EQ(bob.bSpeekStatus, 2);
        EXPECT_EQ(bob.videoState, 2);
        const uint16_t id = static_cast<uint16_t>(row.packet[0] | (row.packet[1] << 8));
        char expected[96];
        std::snprintf(expected, sizeof expected, line.c_str(), unsigned(id));
        EXPECT_EQ(lines.Count(expected), 1u) << lines.Text();
        EXPECT_EQ(lines.Count("= 99"), 0u) << "the command's own line is not written: " << lines.Text();
    }
}

TEST(CmdReceiver, RegistryAndLoginDataFollowTheServer)
{
    Client c;
    c.Send(P(2050, 92).u32(16, 4).text(20, "dan").u8(85, 5).b);
    uint8_t type = 0;
    ASSERT_EQ(c.users.GetUserType(4, type), 1);
    EXPECT_EQ(type, 5);
    c.Send(P(2051, 24).u32(16, 4).u8(20, 1).u8(21, 1).u8(22, 3).u8(23, 2).b);
    EXPECT_EQ(c.users.GetHasAudio(4), 1);
    EXPECT_EQ(c.users.GetVideoDeviceCount(4), 3);
    EXPECT_EQ(c.users.GetCurVideoDevIndex(4), 2);
    c.Send(P(2057, 24).u32(16, 4).u8(20, 1).b);
    uint8_t speak = 0;
    c.users.GetSpeakStatus(4, speak);
    EXPECT_EQ(speak, 1);
    c.Send(P(2060, 24).u32(16, 2).b);
    uint8_t video = 9;
    c.users.GetVideoState(2, video);
    EXPECT_EQ(video, 0);
    c.Send(P(6214, 17).u8(16, 1).b);
    EXPECT_EQ(c.login.meetingLocked, 1u);
    c.Send(P(6215, 20).u8(16, 1).b);
    EXPECT_EQ(c.login.fileSendingAllowed, 1u);
    c.Send(P(2052, 24).u32(16, 3).b);
    EXPECT_FALSE(c.users.IsUserExist(3));
}

TEST(CmdReceiver, BannerTextStaysInsideItsRecord)
{
    const std::string longText(600, 'b');
    Client c;
    // A stated length beyond 511 shows 511 characters.
    c.Send(P(6290, 33 + 600).u32(16, 13 + 600).u32(28, 601).text(32, longText).b);
    // A stated length beyond the record is cut at the record's end.
    c.Send(P(6290, 40).u32(16, 16).u32(28, 5000).text(32, "abcdefgh").b);
    // A record too short to hold its fields reads them as 0.
    c.Send(P(6290, 21).u32(16, 1).b);
    EXPECT_EQ(c.calls, (CallLog{"ShowBannerText [" + std::string(511, 'b') + "] 0 0",
                                "ShowBannerText [abcd] 0 0", "ShowBannerText [] 0 0"}));
}

TEST(CmdReceiver, UnknownIdsAndConnectionLoss)
{
    Client c;
    EXPECT_EQ(c.Send(P(9999, 16).b), 0);
    EXPECT_EQ(c.Send(Bytes{0x01}), 0);
    c.receiver->OnError(104, 0);
    c.receiver->OnClose();
    EXPECT_EQ(c.calls, (CallLog{"OnConnectionLost", "OnConnectionLost"}));
}

// Random packets of every id and length: AddressSanitizer finds any read
// outside the packet.
TEST(CmdReceiver, RandomPacketsNeverReadOutsideThePacket)
{
    std::vector<uint16_t> ids = {287, 293, 2095, 2099, 2101, 9999};
    for (const Row& row : Rows())
        ids.push_back(static_cast<uint16_t>(row.packet[0] | (row.packet[1] << 8)));
    std::mt19937 rng(12345);
    Client c;
    for (int i = 0; i < 20000; ++i) {
        const size_t size = std::uniform_int_distribution<size_t>(2, 120)(rng);
        Bytes packet(size);
        for (auto& b : packet)
            b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 8);
        const uint16_t id = ids[rng() % ids.size()];
        packet[0] = static_cast<uint8_t>(id);
        packet[1] = static_cast<uint8_t>(id >> 8);
        c.Send(packet);
        if (c.calls.size() > 1000)
            c.calls.clear();
    }
}
