#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

// The bytes of commands a conference's queue holds, in all and per sender, and
// each sender's episodes of drops. A client that sends faster than the
// conference can relay would otherwise grow the queue without bound; one
// sender may take a part of it only, so that a flooder loses its own commands
// first. Not locked: the conference's queue lock covers it.
class CommandQueueShares
{
public:
    static constexpr size_t kMaxBytes = 4u << 20;
    static constexpr size_t kMaxBytesPerSender = kMaxBytes / 4;

    struct Taken
    {
        bool accepted = false;
        // The sender's first drop of an episode: the line that opens it is due.
        bool episodeBegan = false;
        // The commands an episode that has just ended dropped (0: none ended).
        uint32_t episodeEnded = 0;
    };

    // A command of `length` bytes from `sender` wants a place in the queue.
    Taken Take(uint32_t sender, size_t length);
    // A command taken earlier has left the queue.
    void Release(uint32_t sender, size_t length);
    void Clear();

private:
    struct SenderShare
    {
        size_t bytes = 0;
        uint32_t dropped = 0; // in the current episode; 0 when none
    };
    size_t m_bytes = 0;
    std::map<uint32_t, SenderShare> m_senders;
};
