// One conference participant with real audio and no windows: logs in to the
// server, takes the floor and runs the audio channel on the virtual device.
// Usage: AvPeer <server tcp port> <name> <tone Hz> <fec mode> <played wav> [audio host:port]
// Prints "id <user id>" and "audio-port <port>" once connected; then reads
// "source <id>" (add a source to the mix) and "quit" from standard input.
#include <QCoreApplication>
#include <QMetaObject>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#include "AudioDevice.h"
#include "AudioManager.h"
#include "CmdManager.h"
#include "IAvManager.h"
#include "INetSocket.h"
#include "LanguageManager.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "Logger.h"
#include "UserManager.h"

namespace {
// The login asks the audio/video side only about multicast, which this peer
// does not join; its audio channel starts once the login is through.
class PeerAv final : public IAvManager
{
public:
    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 1; }
    int AddSource(uint32_t) override { return 1; }
    int DelSource(uint32_t) override { return 1; }
    int StartSend(int, int, const char*, uint16_t) override { return 1; }
    void StopSend() override {}
    void SetVideoWidth(int, int) override {}
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: AvPeer port name toneHz fecMode played.wav [host:port]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    Logger log(Logger::kConsole, 0);

    CUserManager users;
    CLanguageManager language;
    PeerAv av;
    CLoginClient login(users, language, av, &log);
    LoginParams params;
    CopyTextField(params.serverAddress, "127.0.0.1");
    params.serverPort = static_cast<uint32_t>(std::stoi(argv[1]));
    CopyTextField(params.userName, argv[2]);
    params.SetPassword("pw");
    params.confId = 1;
    login.SetTimeoutSeconds(5);
    std::string text;
    const int fd = login.Login(params, text);
    if (fd < 0) {
        std::fprintf(stderr, "login failed: %s\n", text.c_str());
        return 1;
    }
    INetSocket* socket = NetCreateObject();
    if (!socket || !socket->Attach(fd)) {
        std::fprintf(stderr, "command channel failed\n");
        return 1;
    }
    CCmdManager commands(params, &log);
    commands.SetSocket(socket);
    socket->Release();

    std::string audioHost = "127.0.0.1";
    uint16_t audioPort = params.audioPort;
    if (argc > 6) {
        const std::string where = argv[6];
        const size_t colon = where.rfind(':');
        audioHost = where.substr(0, colon);
        audioPort = static_cast<uint16_t>(std::stoi(where.substr(colon + 1)));
    }

    CAudioManager manager(&log);
    AudioVirtual_SetCaptureTone(std::stoi(argv[3]), 8000);
    AudioVirtual_SetPlaybackWav(argv[5]);
    if (manager.Init(1, 16000) != 1 || manager.Processer_SetParam(10, 7) != 1 ||
        manager.Processer_SetParam(7, std::stoi(argv[4])) != 1) {
        std::fprintf(stderr, "audio init failed\n");
        return 1;
    }
    if (!manager.Connect(params.confId, params.userId, audioHost.c_str(), audioPort)) {
        std::fprintf(stderr, "audio connect failed\n");
        return 1;
    }
    if (!commands.SendRequestSpeak()) {
        std::fprintf(stderr, "request to speak failed\n");
        return 1;
    }
    manager.SetSendAudio(1);
    manager.StartPlay(Audio_GetPlayDevicesCount() - 1);
    manager.StartCapture(Audio_GetCapDevicesCount() - 1);
    std::printf("id %u\naudio-port %u\n", params.userId, params.audioPort);
    std::fflush(stdout);

    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.rfind("source ", 0) == 0)
                manager.AddSource(static_cast<uint32_t>(std::stoul(line.substr(7))));
            else if (line == "quit")
                break;
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int result = app.exec();
    input.join();
    manager.SetSendAudio(0);
    manager.Disconnect();
    manager.Release();
    commands.Close();
    return result;
}
