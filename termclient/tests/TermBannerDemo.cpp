// The banner as the terminal shows it, for the screenshots: the terminal's
// receiver and hidden frame log in to a running server, a second login in
// this process sets the conference's banner through the server, and once the
// terminal has it scrolling the screen is saved.
//   term_banner_demo <server tcp port> <conference password> <banner text> <out.png>
// The terminal's media calls go to a recording stand-in: the banner needs no devices.
#include "ClientSettings.h"
#include "ClientUtils.h"
#include "CmdManager.h"
#include "Fakes.h"
#include "INetSocket.h"
#include "LanguageManager.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "SessionBus.h"
#include "TermCmdReceiver.h"
#include "TermMainFrame.h"
#include "UserManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

// Logs in to conference 1 on this machine and attaches `listener` to the channel.
bool Join(CLoginClient& client, LoginParams& params, CCmdManager& commands, uint16_t port, const char* name,
          const char* password, INetSocketListener* listener)
{
    CopyTextField(params.serverAddress, "127.0.0.1");
    params.serverPort = port;
    CopyTextField(params.userName, name);
    CopyTextField(params.confName, "demo");
    params.SetPassword(password);
    params.confId = 1;
    client.SetTimeoutSeconds(5);
    std::string text;
    const int fd = client.Login(params, text);
    if (fd < 0) {
        std::fprintf(stderr, "%s: login failed: %s\n", name, text.c_str());
        return false;
    }
    INetSocket* socket = NetCreateObject();
    commands.SetSocket(socket);
    socket->AddListener(listener);
    const bool attached = socket->Attach(fd) != 0;
    socket->Release();
    return attached;
}

class Ignore final : public INetSocketListener
{
public:
    int OnCommand(const uint8_t*, int) override { return 1; }
    void OnError(int, int) override {}
    void OnClose() override {}

private:
    ~Ignore() override = default;
};

template <class Done> bool Pump(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: term_banner_demo <port> <password> <text> <out.png>\n");
        return 2;
    }
    SessionBus::KeepAbsent();
    QApplication app(argc, argv);
    const auto port = uint16_t(std::stoi(argv[1]));
    const std::string text = argv[3];

    CallLog calls;
    FakeAv av(calls);
    ClientSettings settings;
    CUserManager users, operatorUsers;
    CLanguageManager language, operatorLanguage;
    language.ScanLanguageFiles(GetExeDirectory());
    if (language.GetCount() > 0 && !language.SelectByCodePage(GetSystemCodePage()))
        language.SelectByCodePage(1252);
    LoginParams login, operatorLogin;
    CCmdManager commands(login), operatorCommands(operatorLogin);
    CLoginClient client(users, language, av), operatorClient(operatorUsers, operatorLanguage, av);

    pavistra::TermContext context{commands, av, login, settings, language, users};
    context.restart.programPath = [] { return std::string(); };
    auto* receiver = new CTermCmdReceiver(context);
    auto* ignore = new Ignore;
    int result = 1;
    {
        pavistra::CMainFrame frame(context);
        if (Join(client, login, commands, port, "terminal", argv[2], receiver)) {
            receiver->SetFrame(&frame);
            frame.Create();
            if (Join(operatorClient, operatorLogin, operatorCommands, port, "operator", argv[2], ignore) &&
                operatorCommands.SendSetBanner(3, 0x0007A2F3, text) &&
                Pump([&] { return frame.BannerText() == text; }, 10000)) {
                // Far enough in from the right edge for the text to show.
                Pump([] { return false; }, 2500);
                QScreen* screen = QGuiApplication::primaryScreen();
                const bool saved = screen && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[4]), "PNG");
                std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", argv[4]);
                result = saved ? 0 : 1;
            } else {
                std::fprintf(stderr, "the banner did not reach the terminal\n");
            }
        }
        operatorCommands.Close();
        frame.close();
        receiver->SetFrame(nullptr);
        commands.Close();
    }
    operatorCommands.SetSocket(nullptr);
    commands.SetSocket(nullptr);
    receiver->Release();
    ignore->Release();
    return result;
}
