#include "VideoPorts.h"

#include <algorithm>
#include <bit>

#include "RtpSession.h"

VideoPorts& VideoPorts::Process()
{
    static VideoPorts ports;
    return ports;
}

int VideoPorts::Open(RtpSession& session, uint16_t base)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Port 0 would be the system's choice, not a port of this table.
    for (uint32_t port = LowestUnheld(std::max<uint32_t>(base, 1)); port != 0;
         port = LowestUnheld(port + 1)) {
        const int result = session.OpenPort(static_cast<uint16_t>(port), 0);
        if (result == kRtpOk) {
            m_held[port / kWordBits] |= uint64_t{1} << (port % kWordBits);
            return kRtpOk;
        }
        if (result != kRtpPortTaken)
            return result;
    }
    return kRtpNoPort;
}

void VideoPorts::Close(RtpSession& session)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint16_t port = session.GetPort();
    // Closed first: a port given back is one that an open may bind at once.
    if (session.Close() == kRtpOk && port != 0)
        m_held[port / kWordBits] &= ~(uint64_t{1} << (port % kWordBits));
}

uint32_t VideoPorts::LowestUnheld(uint32_t from) const
{
    // A word at a time: thousands of ports held in a row cost a few dozen steps.
    for (size_t word = from / kWordBits; word < m_held.size(); ++word) {
        uint64_t free = ~m_held[word];
        if (word == from / kWordBits)
            free &= ~uint64_t{0} << (from % kWordBits);
        if (free != 0)
            return static_cast<uint32_t>(word * kWordBits) + static_cast<uint32_t>(std::countr_zero(free));
    }
    return 0;
}
