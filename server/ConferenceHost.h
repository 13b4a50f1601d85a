#pragma once
#include <cstdint>

class PooledConnection;
class ShortageLog;

// What a conference needs of the manager that keeps it: the server's number
// and audio port that its participants are told, the pools its participant
// and link objects come from and go back to, its own closing once it is
// empty, and the log of logins refused for want of resources.
class ConferenceHost
{
public:
    virtual uint32_t McuNo() const = 0;
    virtual uint16_t AudioPort() const = 0;
    // The server password; a link's login carries its first 16 bytes.
    virtual const char* Password() const = 0;
    // Throws std::bad_alloc when a participant made anew finds no memory.
    virtual PooledConnection* GetFreeMeetingUser() = 0;
    // Never allocates: a departure gives its participant back whatever ran short.
    virtual void FreeMeetingUser(PooledConnection* user) noexcept = 0;
    virtual void FreeMcuUser(PooledConnection* link) = 0;
    // Queues the closing of a conference: always with `unconditional`, else only if it is empty then.
    virtual bool AddConfToDelList(uint32_t confId, uint32_t unconditional) = 0;
    // The log of logins refused for want of threads, memory maps or memory,
    // told as one shortage as the listener's want of descriptors is.
    virtual ShortageLog& LoginShortage() = 0;

protected:
    ~ConferenceHost() = default;
};
