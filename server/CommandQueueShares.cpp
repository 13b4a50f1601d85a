#include "CommandQueueShares.h"

#include <utility>

CommandQueueShares::Taken CommandQueueShares::Take(uint32_t sender, size_t length)
{
    Taken taken;
    SenderShare& share = m_senders[sender];
    if (share.bytes + length > kMaxBytesPerSender || m_bytes + length > kMaxBytes) {
        taken.episodeBegan = share.dropped++ == 0;
        return taken;
    }
    // The episode ends once the sender's commands have drained to half its
    // share: a flood the queue's worker keeps pace with would otherwise end
    // one and begin the next with every command taken, a line each.
    if (share.bytes <= kMaxBytesPerSender / 2)
        taken.episodeEnded = std::exchange(share.dropped, 0);
    share.bytes += length;
    m_bytes += length;
    taken.accepted = true;
    return taken;
}

void CommandQueueShares::Release(uint32_t sender, size_t length)
{
    m_bytes -= length;
    const auto share = m_senders.find(sender);
    if (share == m_senders.end())
        return;
    share->second.bytes -= length;
    if (share->second.bytes == 0 && share->second.dropped == 0)
        m_senders.erase(share);
}

void CommandQueueShares::Clear()
{
    m_bytes = 0;
    m_senders.clear();
}
