#pragma once
// One participant logged in the way the programs log in: the login exchange,
// with a registry and language of its own, then the connection handed to its
// command channel on a socket object of its own.
#include <cstdint>
#include <string>
#include <utility>

#include "CmdManager.h"
#include "INetSocket.h"
#include "LanguageManager.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "UserManager.h"

struct ParticipantLogin
{
    // Where a login goes: the server's address, the conference it names, and
    // the seconds each step of the exchange may take.
    struct Server
    {
        std::string address;
        std::string confName;
        int timeoutSeconds = 0;
    };
    // The server program on loopback, in its conference "test".
    static inline const Server kLoopback{"127.0.0.1", "test", 5};

    ParticipantLogin(IAvManager& av, Server to) : client(users, language, av), server(std::move(to)) {}
    ~ParticipantLogin()
    {
        commands.Close();
        commands.SetSocket(nullptr);
    }
    ParticipantLogin(const ParticipantLogin&) = delete;
    ParticipantLogin& operator=(const ParticipantLogin&) = delete;

    // Logs in as `name`, with the password "pw", to the server's command port
    // `port`; `listener`, when given, hears the commands that come. False when the login failed or the
    // socket object did not take the connection.
    bool Join(uint16_t port, const char* name, INetSocketListener* listener)
    {
        CopyTextField(params.serverAddress, server.address);
        params.serverPort = port;
        CopyTextField(params.userName, name);
        CopyTextField(params.confName, server.confName);
        params.SetPassword("pw");
        params.confId = 1;
        client.SetTimeoutSeconds(server.timeoutSeconds);
        std::string text;
        const int fd = client.Login(params, text);
        if (fd < 0)
            return false;
        INetSocket* socket = NetCreateObject();
        commands.SetSocket(socket);
        if (listener)
            socket->AddListener(listener);
        const bool attached = socket->Attach(fd) != 0;
        socket->Release();
        return attached;
    }

    CUserManager users;
    CLanguageManager language;
    LoginParams params;
    CLoginClient client;
    CCmdManager commands{params};
    const Server server;
};
