#include "MulticastReassembler.h"

#include <cstring>
#include <new>

#include "MediaPackets.h"

MulticastReassembler::MulticastReassembler(const Clock& clock, Deliver deliver, void* context)
    : m_clock(clock), m_deliver(deliver), m_context(context)
{
    for (int i = 0; i < kSpareBlocks; ++i) {
        if (auto* block = new (std::nothrow) Block)
            m_free.Push(block);
    }
}

MulticastReassembler::~MulticastReassembler()
{
    for (auto& [sender, messages] : m_senders)
        for (auto& [counter, block] : messages)
            delete block;
    while (void* block = m_free.Pop())
        delete static_cast<Block*>(block);
}

MulticastReassembler::Block* MulticastReassembler::TakeBlock()
{
    if (m_inUse >= kMaxBlocksInUse)
        return nullptr;
    auto* block = static_cast<Block*>(m_free.Pop());
    if (!block)
        block = new (std::nothrow) Block;
    if (block)
        ++m_inUse;
    return block;
}

void MulticastReassembler::GiveBack(Block* block)
{
    --m_inUse;
    m_free.Push(block);
}

void MulticastReassembler::ExpireAll(uint32_t now)
{
    // Every sender, not only the one heard now: a sender that goes quiet
    // mid-message would otherwise hold its blocks for good.
    for (auto sender = m_senders.begin(); sender != m_senders.end();) {
        Messages& messages = sender->second;
        for (auto it = messages.begin(); it != messages.end();) {
            if (TickDiff(now, it->second->deadline) > 0) {
                GiveBack(it->second);
                it = messages.erase(it);
            } else {
                ++it;
            }
        }
        sender = messages.empty() ? m_senders.erase(sender) : std::next(sender);
    }
}

void MulticastReassembler::Add(uint32_t sender, std::span<const uint8_t> datagram)
{
    const auto head = MulticastFragmentHeader::Read(datagram);
    if (!head)
        return;
    const size_t piece = head->length;
    if (piece == 0 || piece > MulticastFragmentHeader::kMaxFragment ||
        piece > datagram.size() - MulticastFragmentHeader::kSize)
        return;
    uint8_t* bytes = const_cast<uint8_t*>(datagram.data()) + MulticastFragmentHeader::kSize;
    const unsigned count = head->count;
    const unsigned index = head->index;
    const uint32_t now = m_clock.TickMs();
    if (count <= 1) {
        if (index == 0)
            m_deliver(m_context, bytes, static_cast<unsigned>(piece));
        ExpireAll(now);
        return;
    }
    if (count > MulticastFragmentHeader::kMaxFragments || index >= count)
        return;
    // Pieces sit at index x 1460: a short piece before the last would leave a
    // gap of stale bytes inside the message.
    if (index + 1 < count && piece != MulticastFragmentHeader::kMaxFragment)
        return;

    const uint64_t bit = uint64_t{1} << index;
    const auto known = m_senders.find(sender);
    const auto it = known == m_senders.end() ? Messages::iterator{} : known->second.find(head->counter);
    if (known != m_senders.end() && it != known->second.end()) {
        Messages& messages = known->second;
        Block* block = it->second;
        if (TickDiff(now, block->deadline) > 0) {
            messages.erase(it);
            GiveBack(block);
        } else if (block->count == count && !(block->have & bit)) {
            std::memcpy(block->data + index * MulticastFragmentHeader::kMaxFragment, bytes, piece);
            block->have |= bit;
            block->received += static_cast<uint32_t>(piece);
            if (--block->missing == 0) {
                messages.erase(it);
                m_deliver(m_context, block->data, block->received);
                GiveBack(block);
            }
        }
    } else {
        // What has expired makes room before a new message takes a block.
        ExpireAll(now);
        Block* block = TakeBlock();
        if (!block)
            return;
        block->counter = head->counter;
        block->deadline = now + m_timeoutMs.load();
        block->count = static_cast<uint8_t>(count);
        block->missing = static_cast<uint8_t>(count - 1);
        block->received = static_cast<uint32_t>(piece);
        block->have = bit;
        std::memcpy(block->data + index * MulticastFragmentHeader::kMaxFragment, bytes, piece);
        m_senders[sender].emplace(head->counter, block);
        return;
    }
    ExpireAll(now);
}
