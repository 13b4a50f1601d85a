#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "LoopbackUtil.h"
#include "RtpSession.h"

// The next whole message on `session`; nothing when none comes within `timeoutMs`.
inline std::optional<std::vector<uint8_t>> NextMessage(RtpSession& session, int timeoutMs = 3000)
{
    std::optional<std::vector<uint8_t>> out;
    WaitUntil(
        [&] {
            session.Receive();
            RtpMessage m;
            if (session.GetMessage(m))
                out.emplace(m.data.begin(), m.data.end());
            return out.has_value();
        },
        timeoutMs);
    return out;
}
