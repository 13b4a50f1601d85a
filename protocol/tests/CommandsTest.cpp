#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

#include "Commands.h"
#include "ProtocolTestUtil.h"

namespace {
const CommandHeader kFromClient{0, 0, 7, 10000};
const std::string kClientHeadTail = "00000000"
                                    "07000000"
                                    "10270000"; // sequence, user id, McuNo
} // namespace

TEST(CommandGoldenTest, KeepAlive)
{
    const auto bytes = EncodeKeepAlive();
    EXPECT_EQ(Hex(bytes), "2c08000000000000");
    EXPECT_TRUE(IsKeepAlive(bytes));
    EXPECT_TRUE(CommandLengthOk(bytes));
    auto longer = bytes;
    longer.resize(16);
    EXPECT_FALSE(IsKeepAlive(longer));
    EXPECT_FALSE(CommandLengthOk(longer));
}

TEST(CommandGoldenTest, Chat)
{
    Chat chat;
    chat.textColor = 0x0000FF;
    chat.text = "hi";
    const auto bytes = EncodeCommand(kFromClient, chat);
    EXPECT_EQ(Hex(bytes), "28080000" + kClientHeadTail +
                              "00000000"
                              "00000000"
                              "ff000000"
                              "02000000"
                              "6869");
    const auto back = ParseCommand<Chat>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, "hi");
    EXPECT_EQ(back->textColor, 0xFFu);
}

TEST(CommandGoldenTest, BannerAndEmptyBanner)
{
    Banner banner;
    banner.rollTime = 3;
    banner.fontColor = 0xFF00;
    banner.text = "Hi";
    const CommandHeader toAll{0, 5, 0, 0};
    EXPECT_EQ(Hex(EncodeCommand(toAll, banner)), "92180000"
                                                 "05000000"
                                                 "00000000"
                                                 "00000000"
                                                 "0f000000"
                                                 "03000000"
                                                 "00ff0000"
                                                 "03000000"
                                                 "486900");

    // An empty text still carries its NUL: m = 13, 33 bytes in all.
    SetBanner empty;
    const auto bytes = EncodeCommand(kFromClient, empty);
    EXPECT_EQ(Hex(bytes), "92080000" + kClientHeadTail + "0d000000" + Z(8) + "01000000" + "00");
    const auto back = ParseCommand<SetBanner>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, "");
}

// One row per command id: a packet of `length` bytes with the given fields
// set, and whether the length rule accepts it.
struct LengthCase
{
    uint16_t id;
    size_t length;
    std::initializer_list<std::pair<size_t, uint32_t>> u32Fields; // written little-endian
    bool ok;
};

std::vector<uint8_t> Packet(const LengthCase& c)
{
    std::vector<uint8_t> p(c.length, 0);
    ByteWriter w(std::max<size_t>(c.length, 64));
    w.U16(0, c.id);
    for (auto [at, v] : c.u32Fields)
        w.U32(at, v);
    auto all = w.Take();
    std::copy_n(all.begin(), c.length, p.begin());
    return p;
}

TEST(CommandLengthTest, EveryIdFollowsItsRule)
{
    const LengthCase cases[] = {
        // fixed lengths
        {CMD_USER_AV_INFO, 20, {}, true},
        {CMD_USER_AV_INFO, 19, {}, false},
        {CMD_USER_AV_INFO, 21, {}, false},
        {CMD_KICK_USER, 24, {}, true},
        {CMD_KICK_USER, 20, {}, false},
        {CMD_SET_USER_SPEAK, 24, {}, true},
        {CMD_REQUEST_SPEAK, 16, {}, true},
        {CMD_REQUEST_SPEAK, 20, {}, false},
        {CMD_STOP_SPEAK, 16, {}, true},
        {CMD_REQUEST_VIDEO, 20, {}, true},
        {CMD_REQUEST_VIDEO, 24, {}, false},
        {CMD_STOP_VIDEO, 24, {}, true},
        {CMD_STOP_VIDEO, 100, {}, true},
        {CMD_STOP_VIDEO, 19, {}, false}, // the source id would be missing
        {CMD_SELECT_VIDEO_DEVICE, 24, {}, true},
        {CMD_USER_LOGOUT, 20, {}, true},
        {CMD_GET_MCU_INFO, 20, {}, true},
        {CMD_SET_VIDEO_WIDTH, 24, {}, true},
        {CMD_SET_VIDEO_WIDTH, 20, {}, false},
        {CMD_KEEPALIVE, 8, {}, true},
        {CMD_KEEPALIVE, 16, {}, false},
        {CMD_USER_LOGIN_INFO, 92, {}, true},
        {CMD_USER_LOGIN_INFO, 91, {}, false},
        {CMD_USER_DEVICE_INFO, 24, {}, true},
        {CMD_USER_QUIT_INFO, 24, {}, true},
        {CMD_USER_SPEAK_STATUS, 24, {}, true},
        {CMD_START_RECV_VIDEO, 28, {}, true},
        {CMD_START_RECV_VIDEO, 24, {}, false},
        {CMD_START_SEND_VIDEO, 20, {}, true},
        {CMD_STOP_SEND_VIDEO, 16, {}, true},
        {CMD_SELECT_VIDEO_DEVICE_NOTIFY, 20, {}, true},
        {CMD_CONF_END, 24, {}, true},
        {CMD_CONF_END, 20, {}, false},
        {CMD_MCU_INFO, 24, {}, true},
        {CMD_VIDEO_WIDTH_CHANGE, 20, {}, true},
        {CMD_USER_KICKED, 24, {}, true},
        {CMD_STOP_VIDEO_INFO, 24, {}, true},
        {CMD_BROADCAST_SCREEN_INFO, 24, {}, true},
        {CMD_CHAIR_REMOTE_CONTROL, 24, {}, true},
        {CMD_ALLOW_SEND_FILE, 20, {}, true},
        {CMD_DATA_CONTROL_STATUS, 24, {}, true},
        {CMD_DATA_CONTROL_STATUS, 25, {}, false},
        {CMD_MCU_OPEN_VIDEO, 20, {}, true},
        {CMD_MCU_STOP_VIDEO, 20, {}, true},
        {CMD_MCU_STOP_VIDEO, 16, {}, false},
        // header alone, anything behind it passes
        {CMD_STOP_ALL_SPEAK, 16, {}, true},
        {CMD_STOP_ALL_SPEAK, 40, {}, true},
        {CMD_STOP_ALL_SPEAK_NOTIFY, 16, {}, true},
        {CMD_STOP_ALL_SPEAK_NOTIFY, 15, {}, false},
        {287, 16, {}, true},
        {293, 30, {}, true},
        {CMD_SPEAKER_FULL, 16, {}, true},
        {2085, 16, {}, true},
        {2097, 16, {}, true},
        {2103, 16, {}, true},
        {4352, 16, {}, true},
        {6224, 16, {}, true},
        {6241, 16, {}, true},
        {6242, 16, {}, true},
        {6243, 16, {}, true},
        {6243, 15, {}, false},
        {CMD_LOCK_MEETING_INFO, 17, {}, true},
        {CMD_LOCK_MEETING_INFO, 16, {}, false}, // the flag would be missing
        {2101, 18, {}, true},
        {2101, 17, {}, false},
        // lengths carried in the packet
        {CMD_CHAT, 32, {}, true},
        {CMD_CHAT, 37, {{28, 5}}, true},
        {CMD_CHAT, 37, {{28, 0x10005}}, true}, // only the low 16 bits count
        {CMD_CHAT, 38, {{28, 5}}, false},
        {CMD_CAMERA_CONTROL, 24, {}, false}, // no control bytes
        {CMD_CAMERA_CONTROL, 25, {{20, 1}}, true},
        {CMD_CAMERA_CONTROL, 279, {{20, 255}}, true},
        {CMD_CAMERA_CONTROL, 25, {{20, 0x101}}, true}, // low byte of the count
        {CMD_CAMERA_CONTROL, 26, {{20, 1}}, false},
        {CMD_REMOTE_CONTROL_CAMERA, 23, {{16, 3}}, true},
        {CMD_REMOTE_CONTROL_CAMERA, 24, {{16, 3}}, false},
        {CMD_SEND_BROADCAST_DATA, 20, {}, true},
        {CMD_SEND_BROADCAST_DATA, 31, {{16, 2 | (3 << 16)}}, true},
        {CMD_SEND_BROADCAST_DATA, 30, {{16, 2 | (3 << 16)}}, false},
        {CMD_BROADCAST_DATA, 27, {{20, 3}}, true},
        {CMD_BROADCAST_DATA, 28, {{20, 3}}, false},
        {CMD_SET_BANNER, 33, {{16, 13}}, true},
        {CMD_SET_BANNER, 34, {{16, 13}}, false},
        {CMD_SET_BANNER, 32, {{16, 12}}, false},
        {CMD_BANNER, 40, {{16, 13}}, true}, // the client accepts longer packets
        {CMD_BANNER, 32, {{16, 12}}, false},
        {CMD_CHAT_MSG, 34, {{28, 2}}, true},
        {CMD_CHAT_MSG, 33, {{28, 2}}, false},
        {CMD_RECV_FILE_INFO, 36, {{28, 4}}, true},
        {CMD_RECV_FILE_INFO, 36, {{28, 0xFFFFFFF0u}}, false}, // no wrap-around
        {2095, 47, {{40, 1 | (1 << 8) | (1 << 16)}}, true},
        {2095, 44, {{40, 1}}, false},
        {2099, 30, {{24, 2u << 8}}, true},
        {2099, 28, {{24, 2u << 8}}, false},
        // unknown ids and packets too short to carry an id
        {1, 16, {}, false},
        {9999, 16, {}, false},
        {0, 1, {}, false},
    };

    std::set<uint16_t> covered;
    for (const LengthCase& c : cases) {
        const auto packet = Packet(c);
        EXPECT_EQ(CommandLengthOk(packet), c.ok) << "id " << c.id << " length " << c.length;
        covered.insert(c.id);
    }
    for (const CommandRule& rule : CommandRules())
        EXPECT_TRUE(covered.count(rule.id)) << "no case for id " << rule.id;
}

TEST(CommandLengthTest, ServerAcceptsOnlyClientCommands)
{
    for (uint16_t id : {CMD_USER_AV_INFO, CMD_CHAT, CMD_KEEPALIVE, CMD_SET_VIDEO_WIDTH, CMD_STOP_ALL_SPEAK})
        EXPECT_TRUE(IsClientToServerCommand(id)) << id;
    for (uint16_t id : std::initializer_list<uint16_t>{CMD_CHAT_MSG, CMD_BANNER, CMD_MCU_OPEN_VIDEO, 287, 1})
        EXPECT_FALSE(IsClientToServerCommand(id)) << id;
}

TEST(CommandRecordTest, RoundTripsKeepEveryField)
{
    const CommandHeader toUser{0, 17, 7, 10000};

    StartRecvVideo recv;
    recv.result = 4;
    recv.sourceUserID = 9;
    recv.sendPort = 20002;
    recv.broadcast = 1;
    const auto recvBytes = EncodeCommand(toUser, recv);
    EXPECT_EQ(Hex(recvBytes), "0b080000" + std::string("11000000") + "07000000" + "10270000" +
                                  "04000000"
                                  "09000000"
                                  "224e0100");
    CommandHeader head;
    ASSERT_TRUE(CommandHeader::Read(recvBytes, head));
    EXPECT_EQ(head.id, CMD_START_RECV_VIDEO);
    EXPECT_EQ(head.sequence, 17u);
    const auto recvBack = ParseCommand<StartRecvVideo>(recvBytes);
    ASSERT_TRUE(recvBack);
    EXPECT_EQ(recvBack->sendPort, 20002);
    EXPECT_EQ(recvBack->broadcast, 1);

    SendBroadcastData send;
    send.addressees = {3, 4};
    send.data = {1, 0, 9};
    const auto sendBack = ParseCommand<SendBroadcastData>(EncodeCommand(kFromClient, send));
    ASSERT_TRUE(sendBack);
    EXPECT_EQ(sendBack->addressees, send.addressees);
    EXPECT_EQ(sendBack->data, send.data);

    CameraControl cam;
    cam.targetUserID = 3;
    cam.data.assign(300, 0xAB); // more than the count byte can carry
    const auto camBytes = EncodeCommand(kFromClient, cam);
    EXPECT_EQ(camBytes.size(), 279u);
    const auto camBack = ParseCommand<CameraControl>(camBytes);
    ASSERT_TRUE(camBack);
    EXPECT_EQ(camBack->data.size(), 255u);

    // The relayed chat keeps the sender's length word as it was written.
    ChatMsg msg;
    msg.senderUserID = 7;
    msg.text = "abc";
    msg.lengthWord = 0x00010000;
    const auto msgBack = ParseCommand<ChatMsg>(EncodeCommand(toUser, msg));
    ASSERT_TRUE(msgBack);
    EXPECT_EQ(msgBack->lengthWord, 0x00010003u);
    EXPECT_EQ(msgBack->text, "abc");

    StopAllSpeak stop;
    stop.extra = {1, 2, 3};
    const auto stopBack = ParseCommand<StopAllSpeak>(EncodeCommand(kFromClient, stop));
    ASSERT_TRUE(stopBack);
    EXPECT_EQ(stopBack->extra, stop.extra);
}

TEST(CommandRecordTest, ParseRefusesWrongIdsAndInconsistentBanners)
{
    const auto avInfo = EncodeCommand(kFromClient, UserAvInfo{});
    EXPECT_TRUE(ParseCommand<UserAvInfo>(avInfo));
    EXPECT_FALSE(ParseCommand<UserDeviceInfo>(avInfo));

    // m says 14 but count says 1: the record does not describe its own text.
    SetBanner banner;
    banner.text = "x";
    auto bytes = EncodeCommand(kFromClient, banner);
    bytes[28] = 1;
    EXPECT_FALSE(ParseCommand<SetBanner>(bytes));

    // A banner whose count points past the packet.
    Banner longer;
    longer.text = "abc";
    bytes = EncodeCommand(kFromClient, longer);
    bytes[16] = 200;
    bytes[28] = 188;
    EXPECT_FALSE(ParseCommand<Banner>(bytes));
}

TEST(CommandRecordTest, UnnamedServerCommandsReadTheirTexts)
{
    // 2095: flag at 16; text lengths 3, 2 and 1 at 40, 41 and 42; the texts from 44.
    const std::string message = "2f080000" + Z(12) + "0100" + Z(22) +
                                "03"
                                "02"
                                "0100"
                                "686900"
                                "6162"
                                "7a";
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < message.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(message.substr(i, 2), nullptr, 16)));
    const auto parsed = ParseCommand<ServerMessage>(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->flag, 1);
    EXPECT_EQ(parsed->text, "hi"); // up to its NUL
    EXPECT_EQ(parsed->secondText, "ab");
    EXPECT_EQ(parsed->thirdText, "z");

    // 2099: the text length at 25, the text from 28.
    ServerNote note;
    note.text = "abc";
    EXPECT_EQ(Hex(EncodeCommand(CommandHeader{}, note)), "33080000" + Z(12) + Z(9) + "03" + Z(2) + "616263");

    // 2101: the flag at 16; what follows passes unread.
    ServerRefusal refusal;
    refusal.flag = 5;
    refusal.extra = {0, 0, 7};
    EXPECT_EQ(Hex(EncodeCommand(CommandHeader{}, refusal)), "35080000" + Z(12) + "0500" + "000007");
}

TEST(CommandRecordTest, ClientsTakeLongerCameraCommandsAndShortBanners)
{
    RemoteControlCamera camera;
    camera.data = {0x33, 0x44};
    auto bytes = EncodeCommand(CommandHeader{}, camera);
    bytes.push_back(0);
    EXPECT_FALSE(CommandLengthOk(bytes)) << "the server writes exactly 20 + n";
    const auto cameraBack = ParseCommand<RemoteControlCamera>(bytes);
    ASSERT_TRUE(cameraBack);
    EXPECT_EQ(cameraBack->data, camera.data);
    bytes.resize(21);
    EXPECT_FALSE(ParseCommand<RemoteControlCamera>(bytes));

    // A banner record of 1 byte (m = 1) in a longer packet: the bytes past the
    // record read as 0 and there is no text.
    std::vector<uint8_t> banner(24, 0);
    banner[0] = static_cast<uint8_t>(CMD_BANNER);
    banner[1] = static_cast<uint8_t>(CMD_BANNER >> 8);
    banner[16] = 1;
    banner[20] = 0x55, banner[21] = 0x66, banner[22] = 0x77, banner[23] = 0x88;
    const auto bannerBack = ParseCommand<Banner>(banner);
    ASSERT_TRUE(bannerBack);
    EXPECT_EQ(bannerBack->rollTime, 0x55u);
    EXPECT_EQ(bannerBack->text, "");
    banner[16] = 5; // the record would end past the packet
    EXPECT_FALSE(ParseCommand<Banner>(banner));
    EXPECT_FALSE(ParseCommand<SetBanner>(banner)) << "the server takes only a banner that holds its text";
}

// Senders write 20 bytes, but the server has always taken a video request with
// more bytes after the source id.
TEST(CommandRecordTest, ServerTakesLongerVideoRequests)
{
    RequestVideo request;
    request.sourceUserID = 42;
    auto bytes = EncodeCommand(CommandHeader{}, request);
    bytes.resize(24);
    const auto back = ParseCommand<RequestVideo>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sourceUserID, 42u);
    bytes.resize(19);
    EXPECT_FALSE(ParseCommand<RequestVideo>(bytes));
}
