// Streams of multicast fragments from a few senders, with the clock moving
// between them: reassembly never reads or writes outside its buffers, hands
// out no message longer than 45 pieces, and never holds more buffers than its limit.
#include <cstdlib>
#include <span>

#include "Clock.h"
#include "MediaPackets.h"
#include "MulticastReassembly.h"

// Input: records of {u8 sender, u8 clock step in 16 ms, u16 length (little-endian), datagram}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ManualClock clock;
    MulticastReassembly reassembly(clock);
    const auto deliver = [](std::span<const uint8_t> message) {
        if (message.size() > MulticastFragmentHeader::kMaxFragments * MulticastFragmentHeader::kMaxFragment)
            std::abort();
        volatile uint8_t sum = 0;
        for (const uint8_t byte : message)
            sum = static_cast<uint8_t>(sum + byte);
    };
    size_t at = 0;
    while (at + 4 <= size) {
        const uint64_t sender = data[at];
        clock.Advance(data[at + 1] * 16u);
        const size_t length = std::min<size_t>(data[at + 2] | (data[at + 3] << 8), size - at - 4);
        reassembly.Take(sender, std::span<const uint8_t>(data + at + 4, length), deliver);
        at += 4 + length;
        if (reassembly.BuffersMade() > MulticastReassembly::kMaxBuffers ||
            reassembly.PartialCount() > MulticastReassembly::kMaxBuffers)
            std::abort();
    }
    reassembly.Clear();
    if (reassembly.StackSize() != reassembly.BuffersMade())
        std::abort();
    return 0;
}
