#pragma once
// The pieces the client's start-up tests share: the real server on free
// loopback ports, a program folder of the client's own, and a closer for the
// timed message boxes so that no test waits them out.
#include "Fakes.h"
#include "VelkronProcess.h"
#include "MessageBoxCloser.h"

#include <QApplication>
#include <QTimer>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program folder with the language packs and "Config.ini" naming the
// server's port, and a per-user settings folder beside it.
struct ClientFolders
{
    TempDir dir;
    std::string program = dir / "prog/";
    std::string config = dir / "config/";

    explicit ClientFolders(uint16_t serverPort)
    {
        std::filesystem::create_directories(program + "log");
        std::filesystem::create_directories(config);
        std::filesystem::copy(QUILLON_LANGUAGE_DIR, program + "language");
        WriteFile(program + "Config.ini", "[Config]\nServerPort=" + std::to_string(serverPort) + "\n");
    }
    std::string UserIni() const { return config + "Client.ini"; }
    std::string Log() const { return program + "log/Quillon_Client.log"; }
};

