// Any run of datagrams from any senders, with the clock moving between them,
// must reassemble without reading outside a datagram, and every message that
// comes out must be one a sender could have cut into pieces.
#include "MulticastReassembler.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
void Check(void*, uint8_t* data, unsigned length)
{
    if (length == 0 || length > MulticastReassembler::kDataBytes)
        std::abort();
    volatile uint8_t sink = data[0] ^ data[length - 1];
    (void)sink;
}
} // namespace

// Datagrams: a 2-byte length, a sender byte, then the datagram; sender byte
// 0 moves the clock on by the length instead.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ManualClock clock;
    MulticastReassembler reassembler(clock, &Check, nullptr);
    size_t at = 0;
    while (at + 3 <= size) {
        const size_t length = data[at] | (data[at + 1] << 8);
        const uint8_t sender = data[at + 2];
        at += 3;
        if (sender == 0) {
            clock.Advance(static_cast<uint32_t>(length));
            continue;
        }
        const size_t n = std::min(length % 1600, size - at);
        // A datagram of its own, so that reading past it is caught.
        const std::vector<uint8_t> datagram(data + at, data + at + n);
        reassembler.Add(sender % 4, datagram);
        at += n;
        if (reassembler.Pending() > MulticastReassembler::kMaxBlocksInUse)
            std::abort();
    }
    return 0;
}
