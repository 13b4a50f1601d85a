#pragma once
#include <array>
#include <cstdint>
#include <mutex>

class RtpSession;

// The UDP ports the video channels of this process hold. A channel's session
// takes the lowest port from its base upward that is free: velkron knows the
// ones it holds and skips them without a system call, so that an open costs
// the same with a hundred channels open or thousands. Only ports that other
// programs (or other sockets of velkron) hold are tried and stepped past.
class VideoPorts
{
public:
    // The one table of the process: ports are the process's, whichever
    // conference or server object opens them.
    static VideoPorts& Process();

    // Opens `session` on the lowest free port from `base` upward: the
    // session's result, kRtpNoPort when no port up to 65535 can be bound
    // (errno then tells why the last one could not).
    int Open(RtpSession& session, uint16_t base);
    // Closes `session` and gives its port back.
    void Close(RtpSession& session);

private:
    static constexpr size_t kWordBits = 64;
    // The lowest port from `from` upward that no session of this table holds; 0 when none is.
    uint32_t LowestUnheld(uint32_t from) const;

    std::mutex m_mutex;
    // One bit per port, set while a session holds it.
    std::array<uint64_t, 65536 / kWordBits> m_held{};
};
