#include "MulticastReassembly.h"

#include <cstring>

#include "MediaPackets.h"

static_assert(MulticastFragmentHeader::kMaxFragments * MulticastFragmentHeader::kMaxFragment <=
              MulticastReassembly::kBufferBytes);
static_assert(MulticastFragmentHeader::kMaxFragments <= 64, "one bit per piece in a u64");

MulticastReassembly::MulticastReassembly(const Clock& clock) : m_clock(clock)
{
    m_stack.reserve(kMaxBuffers);
    for (size_t i = 0; i < kStackBuffers; ++i)
        m_stack.push_back(std::make_unique<uint8_t[]>(kBufferBytes));
    m_made = kStackBuffers;
}

bool MulticastReassembly::Take(uint64_t sender, std::span<const uint8_t> datagram, const Deliver& deliver)
{
    const auto header = MulticastFragmentHeader::Read(datagram);
    if (!header)
        return false;
    const size_t pieceBytes = datagram.size() - MulticastFragmentHeader::kSize;
    if (header->length > MulticastFragmentHeader::kMaxFragment || header->length > pieceBytes)
        return false;
    const std::span<const uint8_t> piece = datagram.subspan(MulticastFragmentHeader::kSize, header->length);
    if (header->count < 2) {
        deliver(piece);
        return true;
    }
    if (header->count > MulticastFragmentHeader::kMaxFragments || header->index >= header->count)
        return false;
    const bool last = header->index + 1u == header->count;
    // Every piece but the last fills its slot: a short one would leave bytes
    // of an earlier message inside this one.
    if (!last && header->length != MulticastFragmentHeader::kMaxFragment)
        return false;

    std::unique_ptr<uint8_t[]> done;
    uint32_t doneLength = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const uint32_t now = m_clock.TickMs();
        ExpireLocked(now);
        const Key key{sender, header->counter};
        auto it = m_partial.find(key);
        if (it == m_partial.end()) {
            size_t ofSender = 0;
            for (auto at = m_partial.lower_bound({sender, 0});
                 at != m_partial.end() && at->first.first == sender; ++at)
                ++ofSender;
            if (ofSender >= kMaxPartialPerSender)
                DropOldestOf(sender);
            std::unique_ptr<uint8_t[]> buffer = TakeBuffer();
            if (!buffer)
                return false;
            Partial fresh;
            fresh.buffer = std::move(buffer);
            fresh.count = header->count;
            fresh.started = now;
            it = m_partial.emplace(key, std::move(fresh)).first;
        }
        Partial& partial = it->second;
        // A counter reused with another piece count is not the same message.
        if (partial.count != header->count)
            return false;
        const uint64_t bit = uint64_t{1} << header->index;
        if (partial.received & bit)
            return false;
        const size_t at = size_t{header->index} * MulticastFragmentHeader::kMaxFragment;
        std::memcpy(partial.buffer.get() + at, piece.data(), piece.size());
        partial.received |= bit;
        ++partial.pieces;
        if (last)
            partial.length = static_cast<uint32_t>(at + piece.size());
        if (partial.pieces < partial.count)
            return true;
        done = std::move(partial.buffer);
        doneLength = partial.length;
        m_partial.erase(it);
    }
    // Outside the lock: the handler may take its time.
    deliver(std::span<const uint8_t>(done.get(), doneLength));
    std::lock_guard<std::mutex> lock(m_lock);
    GiveBack(std::move(done));
    return true;
}

void MulticastReassembly::Expire()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ExpireLocked(m_clock.TickMs());
}

void MulticastReassembly::ExpireLocked(uint32_t now)
{
    for (auto it = m_partial.begin(); it != m_partial.end();) {
        if (TickDiff(now, it->second.started) > static_cast<int32_t>(kExpiryMs)) {
            GiveBack(std::move(it->second.buffer));
            it = m_partial.erase(it);
        } else {
            ++it;
        }
    }
}

void MulticastReassembly::DropOldestOf(uint64_t sender)
{
    auto oldest = m_partial.end();
    for (auto it = m_partial.lower_bound({sender, 0}); it != m_partial.end() && it->first.first == sender;
         ++it)
        if (oldest == m_partial.end() || TickDiff(oldest->second.started, it->second.started) > 0)
            oldest = it;
    if (oldest == m_partial.end())
        return;
    GiveBack(std::move(oldest->second.buffer));
    m_partial.erase(oldest);
}

void MulticastReassembly::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& [key, partial] : m_partial)
        GiveBack(std::move(partial.buffer));
    m_partial.clear();
}

std::unique_ptr<uint8_t[]> MulticastReassembly::TakeBuffer()
{
    if (!m_stack.empty()) {
        std::unique_ptr<uint8_t[]> buffer = std::move(m_stack.back());
        m_stack.pop_back();
        return buffer;
    }
    if (m_made >= kMaxBuffers)
        return nullptr;
    ++m_made;
    return std::make_unique<uint8_t[]>(kBufferBytes);
}

void MulticastReassembly::GiveBack(std::unique_ptr<uint8_t[]> buffer)
{
    if (buffer)
        m_stack.push_back(std::move(buffer));
}

size_t MulticastReassembly::PartialCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_partial.size();
}

size_t MulticastReassembly::BuffersMade() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_made;
}

size_t MulticastReassembly::StackSize() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stack.size();
}
