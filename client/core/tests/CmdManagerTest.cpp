#include <cstring>
#include <gtest/gtest.h>

#include "CmdManager.h"
#include "Commands.h"
#include "Fakes.h"
#include "LoginParams.h"

namespace {
using Bytes = std::vector<uint8_t>;

struct Sender : ::testing::Test
{
    LoginParams login;
    FakeSocket* socket = new FakeSocket; // the creator's reference
    CCmdManager manager{login};

    Sender()
    {
        login.userId = 0x01020304;
        login.mcuNo = 0x0A0B0C0D;
        manager.SetSocket(socket);
    }
    ~Sender() override { socket->Release(); }

    CommandHeader Header() const
    {
        CommandHeader h;
        h.userID = login.userId;
        h.mcuNo = login.mcuNo;
        return h;
    }
    const Bytes& Last() const { return socket->sent.back(); }
};

Bytes Text(const char* s)
{
    return Bytes(s, s + std::strlen(s));
}
} // namespace

// Every sender against the protocol's own encoding of the same command.
TEST_F(Sender, EverySenderMatchesTheProtocolRecord)
{
    const CommandHeader h = Header();

    ASSERT_EQ(manager.SendUserAVInfo(1, 0, 3, 2), 1);
    UserAvInfo av;
    av.hasVideo = 1, av.hasAudio = 0, av.videoDeviceCount = 3, av.curVideoDevIndex = 2;
    EXPECT_EQ(Last(), EncodeCommand(h, av));

    manager.SendKickUser(77, 10);
    KickUser kick;
    kick.targetUserID = 77, kick.banMinutes = 10;
    EXPECT_EQ(Last(), EncodeCommand(h, kick));

    manager.SendSetUserSpeak(77, 1);
    SetUserSpeak speak;
    speak.targetUserID = 77, speak.give = 1;
    EXPECT_EQ(Last(), EncodeCommand(h, speak));

    manager.SendRequestSpeak();
    EXPECT_EQ(Last(), EncodeCommand(h, RequestSpeak{}));
    manager.SendStopSpeak();
    EXPECT_EQ(Last(), EncodeCommand(h, StopSpeak{}));
    manager.SendStopAllSpeak();
    EXPECT_EQ(Last(), EncodeCommand(h, StopAllSpeak{}));

    manager.SendRequestVideo(5);
    RequestVideo rv;
    rv.sourceUserID = 5;
    EXPECT_EQ(Last(), EncodeCommand(h, rv));

    manager.SendStopVideo(5);
    StopVideo sv;
    sv.sourceUserID = 5;
    EXPECT_EQ(Last(), EncodeCommand(h, sv));

    manager.SendSelectVideoDevice(9, 2);
    SelectVideoDevice sel;
    sel.targetUserID = 9, sel.deviceIndex = 2;
    EXPECT_EQ(Last(), EncodeCommand(h, sel));

    manager.SendSetVideoWidth(9, 176, 352);
    SetVideoWidth width;
    width.targetUserID = 9, width.oldWidth = 176, width.newWidth = 352;
    EXPECT_EQ(Last(), EncodeCommand(h, width));

    const Bytes cam = {0x11, 0x22};
    manager.SendCameraControl(9, cam.data(), 2);
    CameraControl cc;
    cc.targetUserID = 9, cc.data = cam;
    EXPECT_EQ(Last(), EncodeCommand(h, cc));

    const uint32_t ids[] = {3, 4};
    const Bytes data = {1, 0, 9};
    manager.SendData(ids, data.data(), 3);
    SendBroadcastData bd;
    bd.addressees = {3, 4}, bd.data = data;
    EXPECT_EQ(Last(), EncodeCommand(h, bd));
    EXPECT_EQ(Last().size(), 20u + 8 + 3);

    manager.SendKeepAlive();
    EXPECT_EQ(Last(), EncodeKeepAlive());
    EXPECT_EQ(Last().size(), 8u);
}

TEST_F(Sender, ChatAndBannerLayouts)
{
    const Bytes hello = Text("hello");
    ASSERT_EQ(manager.SendChat(0, 0x00FF00, hello.data(), 5), 1);
    ASSERT_EQ(Last().size(), 37u);
    Chat chat;
    chat.addresseeUserID = 0, chat.textColor = 0x00FF00, chat.text = "hello";
    EXPECT_EQ(Last(), EncodeCommand(Header(), chat));
    EXPECT_EQ(Bytes(Last().begin() + 20, Last().begin() + 24), Bytes(4, 0));
    EXPECT_EQ(Last()[28], 5);

    // Passes 3, a colour and an empty text: the text length is 1 (the NUL).
    ASSERT_EQ(manager.SendSetBanner(3, 0xFF, ""), 1);
    ASSERT_EQ(Last().size(), 33u);
    EXPECT_EQ(Last()[16], 13);
    EXPECT_EQ(Last().back(), 0);
    SetBanner banner;
    banner.rollTime = 3, banner.fontColor = 0xFF, banner.text = "";
    EXPECT_EQ(Last(), EncodeCommand(Header(), banner));
}

TEST_F(Sender, RefusalsSendNothing)
{
    const uint8_t data[2] = {1, 2};
    const uint32_t id = 1;
    EXPECT_EQ(manager.SendData({}, data, 2), 0);
    EXPECT_EQ(manager.SendData(std::span(&id, 1), nullptr, 2), 0);
    EXPECT_EQ(manager.SendData(std::span(&id, 1), data, 0), 0);
    // A command that would pass 65535 bytes is refused before anything is copied.
    std::vector<uint32_t> many(16380, 1);
    Bytes big(0xFFFF, 'x');
    EXPECT_EQ(manager.SendData(many, big.data(), 0xFFFF), 0);
    EXPECT_EQ(manager.SendChat(0, 0, big.data(), 0xFFFF), 0);
    EXPECT_EQ(manager.SendCameraControl(0, big.data(), 0xFFF0), 0);
    // More control bytes than the count byte carries: the server would drop the command.
    EXPECT_EQ(manager.SendCameraControl(0, big.data(), 256), 0);
    EXPECT_TRUE(socket->sent.empty());
}

TEST(CmdManager, WithoutSocketEverySenderAnswersZeroAndReferencesBalance)
{
    LoginParams login;
    CCmdManager manager(login);
    const uint8_t b[1] = {1};
    const uint32_t id = 1;
    EXPECT_EQ(manager.SendKeepAlive(), 0);
    EXPECT_EQ(manager.SendRequestSpeak(), 0);
    EXPECT_EQ(manager.SendChat(0, 0, b, 1), 0);
    EXPECT_EQ(manager.SendData(std::span(&id, 1), b, 1), 0);
    manager.Close();

    auto* first = new FakeSocket;
    auto* second = new FakeSocket;
    {
        CCmdManager held(login);
        held.SetSocket(first);
        EXPECT_EQ(first->RefCount(), 2);
        held.SetSocket(second);
        EXPECT_EQ(first->RefCount(), 1);
        held.Close();
        EXPECT_EQ(second->disconnects, 1);
        EXPECT_EQ(second->RefCount(), 2) << "Close keeps the object";
    }
    EXPECT_EQ(second->RefCount(), 1) << "the destructor releases it";
    EXPECT_EQ(second->disconnects, 2);
    first->Release();
    second->Release();
}
