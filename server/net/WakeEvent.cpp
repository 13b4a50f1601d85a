#include "WakeEvent.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

WakeEvent::WakeEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{}

WakeEvent::~WakeEvent()
{
    if (m_fd >= 0)
        close(m_fd);
}

void WakeEvent::Set()
{
    // The counter only has to be non-zero; it never overflows from 1s.
    const uint64_t one = 1;
    if (m_fd >= 0)
        (void)!write(m_fd, &one, sizeof one);
}

void WakeEvent::Reset()
{
    uint64_t value = 0;
    if (m_fd >= 0)
        (void)!read(m_fd, &value, sizeof value);
}

bool WakeEvent::IsSet() const
{
    return Wait(0);
}

bool WakeEvent::Wait(int timeoutMs) const
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & POLLIN);
}
