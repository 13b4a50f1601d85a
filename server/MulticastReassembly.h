#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Clock.h"

// Puts the fragments of multicast messages back together, per sender and
// message counter. Every fragment is checked against its header before a byte
// of it is copied, and what a sender can hold is bounded: a few partial
// messages each, a fixed number of buffers in all, and a second to finish.
class MulticastReassembly
{
public:
    // One message buffer: 45 pieces of 1460 bytes fit.
    static constexpr size_t kBufferBytes = 65712;
    // Buffers made when the object is built; more are made on demand up to kMaxBuffers.
    static constexpr size_t kStackBuffers = 20;
    static constexpr size_t kMaxBuffers = 64;
    static constexpr size_t kMaxPartialPerSender = 8;
    static constexpr uint32_t kExpiryMs = 1000;

    using Deliver = std::function<void(std::span<const uint8_t> message)>;

    explicit MulticastReassembly(const Clock& clock);
    MulticastReassembly(const MulticastReassembly&) = delete;
    MulticastReassembly& operator=(const MulticastReassembly&) = delete;

    // One datagram (fragment header and piece) from `sender`; a message it
    // completes, or a message of one piece, goes to `deliver`. False when the
    // datagram was dropped.
    bool Take(uint64_t sender, std::span<const uint8_t> datagram, const Deliver& deliver);
    // Gives up partial messages older than kExpiryMs.
    void Expire();
    // Gives every partial message's buffer back to the stack.
    void Clear();

    size_t PartialCount() const;
    size_t BuffersMade() const;
    size_t StackSize() const;

private:
    struct Partial
    {
        std::unique_ptr<uint8_t[]> buffer;
        uint64_t received = 0; // one bit per piece index
        uint32_t pieces = 0;
        uint32_t count = 0;
        uint32_t length = 0; // known once the last piece is in
        uint32_t started = 0;
    };
    using Key = std::pair<uint64_t, uint32_t>; // sender, message counter

    std::unique_ptr<uint8_t[]> TakeBuffer();
    void GiveBack(std::unique_ptr<uint8_t[]> buffer);
    void ExpireLocked(uint32_t now);
    // Drops the oldest partial message of `sender`.
    void DropOldestOf(uint64_t sender);

    const Clock& m_clock;
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<uint8_t[]>> m_stack;
    size_t m_made = 0;
    std::map<Key, Partial> m_partial;
};
