#pragma once
// A participant of the real server program outside a swarm, from a loopback
// host of its own: how it logs in and whether a chat of its reaches another.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackUtil.h"
#include "TestClient.h"

struct Desk
{
    static constexpr uint16_t kCmdChat = 2088;
    static constexpr uint16_t kCmdChatMsg = 6245;

    std::unique_ptr<TestClient> client;
    uint32_t id = 0;
    // The login's answer code; -1 when none came within the limit, or when an
    // admission's reply was cut short.
    int answer = -1;
    size_t replySize = 0;
    // From connect to the answer.
    int64_t ms = 0;

    bool Admitted() const { return answer == 0; }

    // Connects from `host` and logs in with the password the tests' servers
    // take, its login sent `sendAfterMs` after the connection is made.
    static Desk LogIn(uint16_t port, const std::string& host, uint32_t conf, const std::string& name,
                      int limitMs, int sendAfterMs = 0)
    {
        const auto start = std::chrono::steady_clock::now();
        Desk desk{std::make_unique<TestClient>(port, host.c_str())};
        if (desk.client->Connected() && sendAfterMs > 0)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(sendAfterMs));
        if (!desk.client->Connected() || !desk.client->SendBody(LoginBody(conf, name, "pw")))
            return desk;
        const auto reply = desk.client->Recv(limitMs);
        desk.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                      .count();
        if (!reply || reply->size() < 2)
            return desk;
        desk.replySize = reply->size();
        desk.answer = Get16(*reply, 0);
        if (desk.answer == 0 && reply->size() < 86)
            desk.answer = -1;
        else if (desk.answer == 0)
            desk.id = Get32(*reply, 10);
        return desk;
    }

    // True when `to` receives a chat of this desk within `limitMs`, reading past the rest.
    bool ChatReaches(Desk& to, int limitMs)
    {
        std::vector<uint8_t> payload = U32s({0, 0, 0x00FF8000, 5});
        payload.insert(payload.end(), {'h', 'e', 'l', 'l', 'o'});
        client->SendBody(Command(kCmdChat, id, payload));
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < giveUp) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
            const auto packet = to.client->Recv(static_cast<int>(std::max<int64_t>(1, left.count())));
            if (packet && packet->size() >= 2 && Get16(*packet, 0) == kCmdChatMsg)
                return true;
        }
        return false;
    }
};
