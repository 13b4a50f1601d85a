#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Fakes.h"
#include "LanguageManager.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "UserManager.h"
#include "VelkronProcess.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One client's side of a login.
struct Client
{
    CallLog calls;
    CUserManager users;
    CLanguageManager language;
    FakeAv av{calls};
    CLoginClient login{users, language, av};
    LoginParams params;
    std::string text;
    int socket = -1;

    Client(uint16_t port, const char* name, const char* password)
    {
        CopyTextField(params.serverAddress, "127.0.0.1");
        params.serverPort = port;
        CopyTextField(params.userName, name);
        params.SetPassword(password);
        params.confId = 1;
        login.SetTimeoutSeconds(5);
    }
    ~Client()
    {
        if (socket >= 0)
            ::close(socket);
    }
    bool LogIn()
    {
        socket = login.Login(params, text);
        return socket >= 0;
    }
};
} // namespace

TEST(VelkronLogin, ClientsLogInAndSeeEachOtherAndAWrongPasswordIsRefused)
{
    Velkron server;
    ASSERT_TRUE(server.Start() && server.WaitStarted());

    Client ann(server.tcpPort, "ann", "pw");
    ASSERT_TRUE(ann.LogIn()) << ann.text;
    EXPECT_EQ(ann.text, ann.language.String(61455));
    EXPECT_NE(ann.params.userId, 0u);
    EXPECT_EQ(ann.params.mcuNo, 10000u);
    EXPECT_NE(ann.params.audioPort, 0);
    EXPECT_EQ(ann.users.GetCount(), 0) << "nobody else is there yet";
    ASSERT_EQ(ann.calls.size(), 1u);
    EXPECT_EQ(ann.calls[0].rfind("MultiCastSet 1 ", 0), 0u) << ann.calls[0];

    Client bob(server.tcpPort, "bob", "pw");
    ASSERT_TRUE(bob.LogIn()) << bob.text;
    EXPECT_NE(bob.params.userId, ann.params.userId);
    std::string name;
    ASSERT_EQ(bob.users.GetUserName(ann.params.userId, name), 1) << "the reply lists who is present";
    EXPECT_EQ(name, "ann");

    Client eve(server.tcpPort, "eve", "wrong");
    EXPECT_FALSE(eve.LogIn());
    EXPECT_EQ(eve.text, eve.language.String(61474));
    EXPECT_EQ(eve.users.GetCount(), 0);
}
