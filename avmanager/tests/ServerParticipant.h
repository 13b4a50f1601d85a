#pragma once
// A participant of a real conference server, in this process: logged in
// through the client core's login exchange, its command connection read by a
// thread of its own. For the tests and benchmarks that carry video through the
// server on loopback.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "FramedSocket.h"
#include "IAvManager.h"
#include "LanguageManager.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "UserManager.h"

class ServerParticipant
{
public:
    ServerParticipant() = default;
    ~ServerParticipant()
    {
        m_channel.Shutdown();
        if (m_reader.joinable())
            m_reader.join();
        m_channel.Close();
    }
    ServerParticipant(const ServerParticipant&) = delete;
    ServerParticipant& operator=(const ServerParticipant&) = delete;

    // Logs in to conference 1 with password "pw"; false with the reason in `error`.
    bool Login(uint16_t tcpPort, const std::string& name, std::string& error)
    {
        CUserManager users;
        CLanguageManager language;
        NoMulticast av;
        CLoginClient login(users, language, av);
        login.SetTimeoutSeconds(5);
        CopyTextField(m_params.serverAddress, "127.0.0.1");
        m_params.serverPort = tcpPort;
        CopyTextField(m_params.userName, name);
        m_params.SetPassword("pw");
        m_params.confId = 1;
        const int fd = login.Login(m_params, error);
        m_params.WipePassword();
        if (fd < 0 || !m_channel.Attach(fd))
            return false;
        m_reader = std::thread([this] { Read(); });
        return true;
    }

    uint32_t Id() const { return m_params.userId; }
    uint32_t ConfId() const { return m_params.confId; }

    template <class T> bool Send(const T& record)
    {
        CommandHeader header;
        header.userID = m_params.userId;
        header.mcuNo = m_params.mcuNo;
        const std::vector<uint8_t> packet = EncodeCommand(header, record);
        int error = 0;
        std::lock_guard guard(m_sendLock);
        return m_channel.Send(packet.data(), static_cast<int>(packet.size()), error) > 0;
    }

    // The first command of that record's kind the server sent, waiting for it.
    template <class T> std::optional<T> WaitFor(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock guard(m_lock);
        std::optional<T> found;
        m_arrived.wait_for(guard, limit, [&] {
            for (const auto& packet : m_packets)
                if ((found = ParseCommand<T>(packet)))
                    return true;
            return false;
        });
        return found;
    }

private:
    // The login asks the audio/video side only about multicast, which is not joined here.
    class NoMulticast final : public IAvManager
    {
    public:
        int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 1; }
        int AddSource(uint32_t) override { return 1; }
        int DelSource(uint32_t) override { return 1; }
        int StartSend(int, int, const char*, uint16_t) override { return 1; }
        void StopSend() override {}
        void SetVideoWidth(int, int) override {}
    };

    void Read()
    {
        std::vector<uint8_t> buffer(65536);
        for (;;) {
            int error = 0;
            const int got = m_channel.Receive(buffer.data(), static_cast<int>(buffer.size()), error);
            if (got <= 0)
                return;
            std::lock_guard guard(m_lock);
            m_packets.emplace_back(buffer.begin(), buffer.begin() + got);
            m_arrived.notify_all();
        }
    }

    LoginParams m_params;
    FramedSocket m_channel;
    std::mutex m_sendLock;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<std::vector<uint8_t>> m_packets;
    std::thread m_reader;
};
