#include "TermFrameFixture.h"

#include "ByteIo.h"
#include "CaptureSink.h"
#include "DeviceReport.h"
#include "DlgBanner.h"
#include "Logger.h"

#include <functional>
#include <span>

namespace {

using Calls = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

template <class T> Bytes Packet(const T& record)
{
    return EncodeCommand(CommandHeader{}, record);
}

// A header with this id and zeros up to `size` bytes.
Bytes Plain(uint16_t id, size_t size)
{
    ByteWriter w(size);
    CommandHeader header;
    header.id = id;
    header.Write(w);
    return w.Take();
}

// The banner as the server relays it: m = 12 + count, the text with its NUL.
Bytes BannerPacket(const std::string& text, uint32_t rollTime = 2, uint32_t colour = 0xFF)
{
    Banner banner;
    banner.text = text;
    banner.rollTime = rollTime;
    banner.fontColor = colour;
    return Packet(banner);
}

Bytes SpeakPacket(uint32_t userId, uint32_t status)
{
    UserSpeakStatus speak;
    speak.userID = userId;
    speak.speakStatus = status;
    return Packet(speak);
}

Bytes LoginPacket(uint32_t userId)
{
    UserLoginInfo info;
    info.userID = userId;
    info.userName = "participant " + std::to_string(userId);
    return Packet(info);
}

Bytes QuitPacket(uint32_t userId)
{
    UserQuitInfo quit;
    quit.userID = userId;
    return Packet(quit);
}

Bytes BroadcastPacket(uint32_t sender, Bytes data)
{
    BroadcastData broadcast;
    broadcast.senderUserID = sender;
    broadcast.data = std::move(data);
    return Packet(broadcast);
}

const Calls kCloses = {"StopSend",   "DisconnectAudio", "StopAudioCapture", "StopPlay", "StopVideoCapture",
                       "Disconnect", "closed"};
// The media stopped, the next instance started after the restart's pause, then the close.
const Calls kRestarts = [] {
    Calls calls(kCloses.begin(), kCloses.end() - 2);
    calls.insert(calls.end(), {"sleep 5000", "spawn"});
    calls.insert(calls.end(), kCloses.begin(), kCloses.end());
    return calls;
}();

class TermCmdReceiverTest : public TermFixture
{
protected:
    int Receive(const Bytes& packet) { return receiver->OnCommand(packet.data(), int(packet.size())); }
    // What the command led to once the posted events ran: media and socket
    // calls, commands sent, the banner text and the frame's close.
    Calls Effects()
    {
        Pump();
        Calls effects = calls;
        for (uint16_t id : SentIds())
            effects.push_back("sent " + std::to_string(id));
        if (!frame->BannerText().empty())
            effects.push_back("banner [" + frame->BannerText() + "]");
        if (frame->IsClosed())
            effects.push_back("closed");
        return effects;
    }
    // Each packet in turn, with what it alone led to.
    void ExpectSteps(std::span<const std::pair<Bytes, Calls>> steps)
    {
        int step = 0;
        for (const auto& [packet, effects] : steps) {
            SCOPED_TRACE(step++);
            calls.clear();
            EXPECT_EQ(Receive(packet), 1);
            EXPECT_EQ(Effects(), effects);
        }
    }
};

// When a length other than the exact one still acts.
enum class Rule
{
    Exact,   // only the exact length
    AtLeast, // the exact length and longer
    Any,     // every length that carries the id
};

struct TableRow
{
    const char* name;
    Bytes packet;
    Rule rule;
    Calls effects; // of the exact packet (and of those the rule lets through)
    std::function<void(pavistra::CMainFrame&)> before = {};
};

TEST_F(TermCmdReceiverTest, EveryIdAtItsLengthOneShortAndOneLong)
{
    UserQuitInfo quit;
    quit.userID = 9;
    StartSendVideo startSend;
    startSend.recvPort = 6000;
    SelectVideoDeviceNotify select;
    select.deviceIndex = 1;
    ConfEnd end;
    end.confID = kConfId;
    VideoWidthChange width;
    width.oldWidth = 176;
    width.newWidth = 352;
    UserKicked kicked;
    kicked.userID = kOwnId;
    const auto withSource = [](pavistra::CMainFrame& f) { f.AddAudioSource(9); };

    const TableRow rows[] = {
        {"2050 login info", Plain(CMD_USER_LOGIN_INFO, 92), Rule::Any, {}},
        {"2051 device info", Plain(CMD_USER_DEVICE_INFO, 24), Rule::Any, {}},
        {"2052 quit info", Packet(quit), Rule::Exact, {"DelSource 9"}, withSource},
        {"2057 speak status", SpeakPacket(9, 2), Rule::Exact, {"AddSource 9"}},
        {"2059 start receive video", Plain(CMD_START_RECV_VIDEO, 28), Rule::Any, {}},
        {"2060 stop video info", Plain(CMD_STOP_VIDEO_INFO, 24), Rule::Any, {}},
        {"2069 start send video", Packet(startSend), Rule::Exact, {"StartSend 5 7 127.0.0.1 6000"}},
        {"2072 receive file info", Plain(CMD_RECV_FILE_INFO, 40), Rule::Any, {}},
        {"2087 stop send video", Plain(CMD_STOP_SEND_VIDEO, 16), Rule::Any, {"StopSend"}},
        {"2092 keep-alive", EncodeKeepAlive(), Rule::Any, {}},
        {"2106 select video device",
         Packet(select),
         Rule::Exact,
         {"StartVideoCapture 1 2 1 0 256 0 0", "SetVideoSourceIndex 0", "SetFrameRate 25", "sent 2049"}},
        {"2107 conference end of 24 bytes", Packet(end), Rule::Exact, kRestarts},
        {"2110 report request",
         BroadcastPacket(12, DeviceReport::WriteRequest()),
         Rule::Exact,
         {"sent 2109"}},
        {"4354 video width", Packet(width), Rule::Exact, {"SetVideoWidth 176 352"}},
        {"6215 allow send file", Plain(CMD_ALLOW_SEND_FILE, 20), Rule::Any, {}},
        {"6217 kicked",
         Packet(kicked),
         Rule::Exact,
         {"Disconnect", "StopSend", "DisconnectAudio", "StopAudioCapture", "StopPlay", "StopVideoCapture",
          "Disconnect", "closed"}},
        {"6289 stop all speakers",
         Plain(CMD_STOP_ALL_SPEAK_NOTIFY, 16),
         Rule::AtLeast,
         {"DelSource 9", "sent 2064"},
         withSource},
        {"6290 banner", BannerPacket("hello"), Rule::AtLeast, {"banner [hello]"}},
    };
    for (const TableRow& row : rows) {
        Bytes shorter(row.packet.begin(), row.packet.end() - 1);
        Bytes longer = row.packet;
        longer.push_back(0x5A);
        const std::pair<const char*, const Bytes*> lengths[] = {
            {"exact", &row.packet}, {"one short", &shorter}, {"one long", &longer}};
        for (const auto& [what, packet] : lengths) {
            SCOPED_TRACE(std::string(row.name) + ", " + what);
            Renew();
            if (row.before)
                row.before(*frame);
            calls.clear();
            EXPECT_EQ(Receive(*packet), 1);
            const bool acts = packet == &row.packet || row.rule == Rule::Any ||
                              (row.rule == Rule::AtLeast && packet == &longer);
            EXPECT_EQ(Effects(), acts ? row.effects : Calls{});
        }
    }
}

TEST_F(TermCmdReceiverTest, OtherIdsAreLeftToTheChannel)
{
    Frame();
    EXPECT_EQ(Receive(Plain(CMD_USER_AV_INFO, 20)), 0);
    EXPECT_EQ(Receive(Plain(CMD_CHAT_MSG, 40)), 0);
    EXPECT_EQ(Receive(Bytes{0x2C}), 0);
    EXPECT_EQ(receiver->OnCommand(nullptr, 16), 0);
    EXPECT_TRUE(Effects().empty());
}

TEST_F(TermCmdReceiverTest, ConferenceEndOfTwentyBytesChangesNothing)
{
    Frame();
    Bytes twenty = Plain(CMD_CONF_END, 20);
    EXPECT_EQ(Receive(twenty), 1);
    EXPECT_TRUE(Effects().empty());
}

TEST_F(TermCmdReceiverTest, StartSendWithPortZeroStartsNothing)
{
    Frame();
    StartSendVideo request;
    request.recvPort = 0;
    EXPECT_EQ(Receive(Packet(request)), 1);
    EXPECT_TRUE(Effects().empty());
}

TEST_F(TermCmdReceiverTest, OwnFloorSwitchesTheOwnAudioAndOthersJoinThePlayback)
{
    pavistra::CMainFrame& frame = Frame();
    const std::pair<Bytes, Calls> steps[] = {
        {SpeakPacket(kOwnId, 1), {}},
        {SpeakPacket(kOwnId, 2), {"SetSendAudio 1"}},
        {SpeakPacket(kOwnId, 0), {"SetSendAudio 0"}},
        {SpeakPacket(9, 1), {}},
        {SpeakPacket(9, 2), {"AddSource 9"}},
        {SpeakPacket(9, 2), {}}, // already playing
        {SpeakPacket(11, 2), {"AddSource 11"}},
        {SpeakPacket(9, 0), {"DelSource 9"}},
        {SpeakPacket(9, 0), {}},  // already gone
        {SpeakPacket(13, 0), {}}, // never added
        {QuitPacket(12), {}},
        {QuitPacket(11), {"DelSource 11"}},
        {SpeakPacket(13, 2), {"AddSource 13"}},
        {SpeakPacket(14, 2), {"AddSource 14"}},
        {Plain(CMD_STOP_ALL_SPEAK_NOTIFY, 16), {"DelSource 13", "DelSource 14", "sent 2064"}},
        {Plain(CMD_STOP_ALL_SPEAK_NOTIFY, 16), {"sent 2064"}},
    };
    ExpectSteps(steps);
    EXPECT_TRUE(frame.AudioSources().empty());
}

// Speak states, video and device commands naming someone the server never
// announced: no audio source, no report, no configuration, nothing sent, and
// one line for the id however often it comes.
TEST_F(TermCmdReceiverTest, CommandsNamingSomeoneNotInTheConferenceChangeNothing)
{
    constexpr uint32_t kStranger = 99;
    DeviceReport record;
    record.settings = DeviceSettings::From(settings);
    record.settings.Video_BitRate = 512;
    StartRecvVideo start;
    start.sourceUserID = kStranger;
    start.sendPort = 9000;
    StopVideoInfo stop;
    stop.userID = kStranger;
    const struct
    {
        const char* name;
        Bytes packet;
        bool logged;
    } rows[] = {
        {"speak status 2", SpeakPacket(kStranger, 2), true},
        {"speak status 0", SpeakPacket(kStranger, 0), true},
        {"start receive video", Packet(start), false},
        {"stop video", Packet(stop), false},
        {"device report request", BroadcastPacket(kStranger, DeviceReport::WriteRequest()), true},
        {"device report", BroadcastPacket(kStranger, record.WriteReport()), true},
        {"remote settings", BroadcastPacket(kStranger, record.WriteApply()), true},
    };
    const std::string line = "for user 99, who is not in the conference\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Renew();
        DebuggerCapture lines;
        EXPECT_EQ(Receive(row.packet), 1);
        EXPECT_EQ(Receive(row.packet), 1);
        EXPECT_EQ(Effects(), Calls{});
        EXPECT_EQ(users.GetCount(), int(std::size(kParticipants)) + 1);
        EXPECT_EQ(users.IsUserExist(kStranger), 0);
        EXPECT_TRUE(frame->AudioSources().empty());
        EXPECT_EQ(settings.Video_BitRate, 256u);
        EXPECT_EQ(lines.Count(line), row.logged ? 1u : 0u) << lines.Text();
    }
}

// The terminal knows who is present from the login reply and the joins and
// departures after it; a source of someone who left is not added again.
TEST_F(TermCmdReceiverTest, AudioSourcesOnlyForParticipantsPresent)
{
    pavistra::CMainFrame& frame = Frame();
    const std::pair<Bytes, Calls> steps[] = {
        {SpeakPacket(21, 2), {}},
        {LoginPacket(21), {}},
        {SpeakPacket(21, 2), {"AddSource 21"}},
        {QuitPacket(21), {"DelSource 21"}},
        {SpeakPacket(21, 2), {}},
        {SpeakPacket(9, 2), {"AddSource 9"}}, // present since the login
    };
    ExpectSteps(steps);
    EXPECT_EQ(frame.AudioSources(), std::set<uint32_t>{9});
    EXPECT_EQ(users.IsUserExist(21), 0);
    EXPECT_EQ(users.GetCount(), int(std::size(kParticipants)) + 1);
}

TEST_F(TermCmdReceiverTest, RemoteCameraCommandDrivesTheLocalCamera)
{
    Frame();
    RemoteControlCamera command;
    command.data = {1}; // left
    const Bytes exact = Packet(command);
    const auto left = Hex("FF 01 00 04 20 00 25");
    const Bytes shorter(exact.begin(), exact.end() - 1);
    EXPECT_EQ(Receive(shorter), 1);
    EXPECT_TRUE(pty.Drain(20).empty()) << "the count byte promises more than the packet holds";
    EXPECT_EQ(Receive(exact), 1);
    EXPECT_EQ(pty.Expecting(left), left);
    // A moving camera takes only a new code: stop, in a packet one byte longer.
    command.data = {0};
    Bytes longer = Packet(command);
    longer.push_back(3);
    const auto stop = Hex("FF 01 00 00 00 00 01");
    EXPECT_EQ(Receive(longer), 1);
    EXPECT_EQ(pty.Expecting(stop), stop);
    EXPECT_TRUE(Effects().empty()) << "nothing reaches the server";
}

TEST_F(TermCmdReceiverTest, BroadcastDataActsOnRequestsAndApplyRecordsOnly)
{
    pavistra::CMainFrame& frame = Frame();
    DeviceReport record;
    record.settings = DeviceSettings::From(settings);
    record.settings.Video_BitRate = 512;
    const std::pair<Bytes, Calls> cases[] = {
        {BroadcastPacket(12, record.WriteApply()), {"SetBitRate 512", "sent 2049"}},
        {BroadcastPacket(12, record.WriteReport()), {}}, // another client's report
        {BroadcastPacket(12, {1}), {}},                  // no room for the sub-type
        {BroadcastPacket(12, {3, 0, 0, 0}), {}},         // an apply record far too short
        {BroadcastPacket(12, {9, 0}), {}},
    };
    for (const auto& [packet, effects] : cases) {
        SCOPED_TRACE(packet.size());
        calls.clear();
        EXPECT_EQ(Receive(packet), 1);
        EXPECT_EQ(Effects(), effects);
    }
    EXPECT_FALSE(frame.IsClosed());
}

TEST_F(TermCmdReceiverTest, BannerFollowsTheCountInsideThePacket)
{
    pavistra::CMainFrame& frame = Frame();
    frame.Banner()->SetStepInterval(kInfinite);

    // 200 three-byte characters: cut at 511 bytes on a character boundary.
    std::string longText;
    for (int i = 0; i < 200; ++i)
        longText += "会";
    EXPECT_EQ(Receive(BannerPacket(longText, 4, 0x00FF00)), 1);
    EXPECT_EQ(frame.BannerText(), longText.substr(0, 510));
    EXPECT_TRUE(frame.Banner()->isVisible());
    EXPECT_EQ(frame.Banner()->PassesLeft(), 4);

    // A count past the record: the text ends with the record.
    Bytes packet = Plain(CMD_BANNER, 37);
    ByteWriter w(37);
    w.Bytes(0, packet);
    w.U32(16, 17);
    w.U32(20, 1);
    w.U32(28, 1000);
    w.Bytes(32, Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(Receive(w.Take()), 1);
    EXPECT_EQ(frame.BannerText(), "hello");

    // A record of the roll time alone carries no text: the banner hides.
    ByteWriter head(24);
    head.Bytes(0, Plain(CMD_BANNER, 24));
    head.U32(16, 4);
    head.U32(20, 3);
    EXPECT_EQ(Receive(head.Take()), 1);
    EXPECT_EQ(frame.BannerText(), "");
    EXPECT_FALSE(frame.Banner()->isVisible());

    // m = 0, or m past the packet, is dropped.
    Receive(BannerPacket("again"));
    ByteWriter empty(20);
    empty.Bytes(0, Plain(CMD_BANNER, 20));
    EXPECT_EQ(Receive(empty.Take()), 1);
    ByteWriter past(40);
    past.Bytes(0, BannerPacket("x"));
    past.U32(16, 100);
    EXPECT_EQ(Receive(past.Take()), 1);
    EXPECT_EQ(frame.BannerText(), "again");
    EXPECT_TRUE(frame.Banner()->isVisible());
}

} // namespace
