#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "BlockFreeList.h"
#include "Clock.h"

// Puts the messages of a multicast group back together from their pieces
// (8-byte fragment head, then at most 1460 bytes), per sender address and
// message counter. Every datagram is outside input: a piece is taken only when
// its head agrees with the datagram and with the pieces already held, so a
// message is delivered only when each of its pieces arrived exactly once.
// Not locked: one thread (the socket's) feeds it.
class MulticastReassembler
{
public:
    // Called with each whole message; the bytes are valid only during the call.
    using Deliver = void (*)(void* context, uint8_t* data, unsigned length);

    static constexpr size_t kDataBytes = 65700;
    static constexpr int kSpareBlocks = 20;
    static constexpr uint32_t kDefaultTimeoutMs = 1000;
    // A flood of first pieces must not take the machine's memory: beyond this
    // many incomplete messages a new one is dropped (about 6.6 MB of blocks).
    static constexpr size_t kMaxBlocksInUse = 100;

    MulticastReassembler(const Clock& clock, Deliver deliver, void* context);
    ~MulticastReassembler();
    MulticastReassembler(const MulticastReassembler&) = delete;
    MulticastReassembler& operator=(const MulticastReassembler&) = delete;

    // May be called while another thread feeds datagrams.
    void SetTimeout(uint32_t ms) { m_timeoutMs.store(ms); }
    // One datagram from the sender's IPv4 address (any order of bytes, used as a key).
    void Add(uint32_t sender, std::span<const uint8_t> datagram);
    // Incomplete messages held now.
    size_t Pending() const { return m_inUse; }

private:
    struct Block
    {
        uint32_t counter;
        uint32_t deadline;
        uint8_t count;
        uint8_t missing;
        // Up to 45 x 1460 bytes: a u16 would wrap.
        uint32_t received;
        // One bit per piece index already copied.
        uint64_t have;
        uint8_t data[kDataBytes];
    };
    using Messages = std::unordered_map<uint32_t, Block*>;

    Block* TakeBlock();
    void GiveBack(Block* block);
    void ExpireAll(uint32_t now);

    const Clock& m_clock;
    Deliver m_deliver;
    void* m_context;
    std::atomic<uint32_t> m_timeoutMs{kDefaultTimeoutMs};
    BlockFreeList m_free{kSpareBlocks};
    size_t m_inUse = 0;
    std::unordered_map<uint32_t, Messages> m_senders;
};
