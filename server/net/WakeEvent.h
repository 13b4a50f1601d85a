#pragma once

// A manual-reset event that a poll() loop can wait on beside its sockets
// (an eventfd): the server's receive and accept loops sleep in poll until a
// socket or this event is ready, so an idle server uses no CPU and a stop is
// seen at once.
class WakeEvent
{
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Readable while set; -1 when the event could not be made.
    int Fd() const { return m_fd; }
    // Waits up to timeoutMs (-1: without limit); true when set.
    bool Wait(int timeoutMs) const;

private:
    int m_fd;
};
