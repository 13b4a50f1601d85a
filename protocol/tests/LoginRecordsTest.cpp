#include <gtest/gtest.h>

#include "LoginRecords.h"
#include "ProtocolTestUtil.h"

TEST(LoginRequestTest, GoldenBytesAndRoundTrip)
{
    LoginRequest req;
    req.confID = 42;
    req.userName = "alice";
    req.password = "908172";
    const auto bytes = req.Encode();
    EXPECT_EQ(Hex(bytes), "03000000"
                          "2a000000"
                          "616c696365" +
                              Z(60) + "393038313732" + Z(26) + Z(3));

    const auto back = LoginRequest::Parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->confID, 42u);
    EXPECT_EQ(back->userName, "alice");
    EXPECT_EQ(back->password, "908172");
}

TEST(LoginRequestTest, TextFieldsAtTheirLimits)
{
    LoginRequest req;
    req.userName = std::string(70, 'u');
    req.password = std::string(32, 'p'); // fills the field, no NUL
    auto bytes = req.Encode();
    ASSERT_EQ(bytes.size(), LoginRequest::kSize);
    EXPECT_EQ(bytes[8 + 64], 0); // the name keeps its NUL
    EXPECT_EQ(bytes[105], 0);    // nothing spills into the reserved tail
    auto back = LoginRequest::Parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->userName, std::string(64, 'u'));
    EXPECT_EQ(back->password, std::string(32, 'p'));

    // A name cut inside a multi-byte character drops the whole character.
    req.userName = std::string(63, 'a') + "\xe4\xbc\x9a";
    back = LoginRequest::Parse(req.Encode());
    EXPECT_EQ(back->userName, std::string(63, 'a'));
}

TEST(LoginRequestTest, RefusesWrongTypeOrLength)
{
    auto bytes = LoginRequest{}.Encode();
    EXPECT_FALSE(LoginRequest::Parse(std::span(bytes).first(107)));
    bytes.push_back(0);
    EXPECT_FALSE(LoginRequest::Parse(bytes));
    bytes.pop_back();
    bytes[0] = 19; // a server's login
    EXPECT_FALSE(LoginRequest::Parse(bytes));
}

TEST(LoginRefusalTest, CodeAloneOrWithBanMinutes)
{
    EXPECT_EQ(Hex(LoginRefusal{LOGIN_BAD_REQUEST, 9}.Encode()), "0110");
    EXPECT_EQ(Hex(LoginRefusal{LOGIN_KICK_BANNED, 5}.Encode()), "10010500");

    const uint8_t ban[] = {0x10, 0x01, 0x05, 0x00};
    const auto parsed = LoginRefusal::Parse(ban);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->banMinutes, 5);
    EXPECT_FALSE(LoginRefusal::Parse(std::span(ban).first(2))); // ban answer without its minutes
    const uint8_t success[] = {0, 0};
    EXPECT_FALSE(LoginRefusal::Parse(success));
}

namespace {
LoginReply SampleReply()
{
    LoginReply reply;
    reply.confID = 42;
    reply.userID = 7;
    reply.audioPort = 10000;
    reply.mcuNo = 10000;
    return reply;
}

const std::string kHead = "0000"
                          "00"
                          "000000"
                          "2a000000"
                          "07000000"
                          "01"
                          "00"
                          "1027"
                          "1027"
                          "00"
                          "00"
                          "00000000" +
                          Z(54) + "0000" + "10270000";
} // namespace

TEST(LoginReplyTest, FirstParticipantGetsTheHeadAlone)
{
    const auto bytes = SampleReply().Encode();
    EXPECT_EQ(bytes.size(), 86u);
    EXPECT_EQ(Hex(bytes), kHead);
}

TEST(LoginReplyTest, ThreeParticipantsGoldenAndRoundTrip)
{
    LoginReply reply = SampleReply();
    UserRecord bob;
    bob.userID = 5;
    bob.userName = "bob";
    bob.speakStatus = 2;
    bob.hasAudio = 1;
    bob.hasVideo = 1;
    bob.videoDeviceCount = 2;
    reply.users = {bob, bob, bob};
    reply.users[1].userID = 6;
    reply.users[2].userID = 8;
    reply.users[2].broadcasting = 1;

    const auto bytes = reply.Encode();
    ASSERT_EQ(bytes.size(), 338u);
    const std::string bobHex = "05000000"
                               "626f62" +
                               Z(62) + "01" + Z(6) + "0200010102000000";
    EXPECT_EQ(Hex(bytes).substr(0, 2 * 86 + 2 * 84), kHead + bobHex);

    const auto back = LoginReply::Parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->users, reply.users);
    EXPECT_EQ(back->audioPort, 10000);
    EXPECT_EQ(back->mcuNo, 10000u);
}

TEST(LoginReplyTest, SecondAudioPortAndReplyValueHaveTheirOwnFields)
{
    LoginReply reply = SampleReply();
    reply.audioPort2 = 10001;
    reply.replyValue = 0x01020304;
    reply.groups[1] = {"239.0.0.9", 5004};
    const auto bytes = reply.Encode();
    // 16 AudioPort, 18 the second, 20 the file flag, 21 reserved, 22 the reply value.
    EXPECT_EQ(Hex(bytes).substr(2 * 16, 2 * 10), "1027"
                                                 "1127"
                                                 "00"
                                                 "00"
                                                 "04030201");
    const auto back = LoginReply::Parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->audioPort2, 10001);
    EXPECT_EQ(back->replyValue, 0x01020304u);
    EXPECT_EQ(back->groups[1], reply.groups[1]);

    EXPECT_EQ(LoginResultOf(LoginRefusal{LOGIN_ALREADY_IN, 0}.Encode()), LOGIN_ALREADY_IN);
    EXPECT_EQ(LoginResultOf(bytes), LOGIN_SUCCESS);
    EXPECT_FALSE(LoginResultOf(std::span(bytes).first(1)));
}

TEST(LoginReplyTest, ParseRefusesBrokenReplies)
{
    auto bytes = SampleReply().Encode();
    bytes.push_back(0); // not a whole user record behind the head
    EXPECT_FALSE(LoginReply::Parse(bytes));
    EXPECT_FALSE(LoginReply::Parse(std::span(bytes).first(85)));
    bytes.pop_back();
    bytes[0] = 1; // a non-zero result is a refusal
    EXPECT_FALSE(LoginReply::Parse(bytes));
}

TEST(McuLoginTest, LoginAndReloginLayouts)
{
    McuLogin login;
    login.confID = 1;
    login.mcuNo = 2;
    login.password = "0123456789abcdefXYZ"; // only 16 bytes go out
    login.audioPort = 10000;
    EXPECT_EQ(Hex(login.Encode()), "13000000"
                                   "01000000"
                                   "02000000"
                                   "30313233343536373839616263646566"
                                   "00000000"
                                   "10270000");

    login.type = McuLogin::kTypeRelogin;
    const auto relogin = login.Encode();
    EXPECT_EQ(Hex(relogin), "18000000"
                            "01000000"
                            "02000000"
                            "00000000"
                            "30313233343536373839616263646566"
                            "00000000");
    const auto back = McuLogin::Parse(relogin);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->password, "0123456789abcdef");
    EXPECT_EQ(back->mcuNo, 2u);
}
