#include "FloorControl.h"

#include <algorithm>

#include "MeetingUser.h"
#include "ParticipantRef.h"

namespace {
UserSpeakStatus Notice(uint32_t userId, uint32_t status)
{
    UserSpeakStatus notice;
    notice.userID = userId;
    notice.speakStatus = status;
    return notice;
}
} // namespace

void FloorControl::Reset(uint32_t mode)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_mode = mode;
    m_waiting.clear();
    m_speakers.clear();
}

void FloorControl::AddSpeaker(std::list<uint32_t>& node)
{
    if (std::find(m_speakers.begin(), m_speakers.end(), node.front()) == m_speakers.end())
        m_speakers.splice(m_speakers.end(), node);
}

uint32_t FloorControl::PromoteNextWaiting() noexcept
{
    for (;;) {
        // The entry moves from the waiting list to the speakers as it is,
        // so that a promotion allocates nothing and cannot stop half way.
        std::list<uint32_t> next;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_mode != 0 || m_waiting.empty())
                return 0;
            next.splice(next.end(), m_waiting, m_waiting.begin());
        }
        const uint32_t id = next.front();
        bool waiting = false;
        if (const ParticipantRef user = FindParticipant(m_participants, id)) {
            waiting = user->bSpeekStatus == 1;
            if (waiting)
                user->bSpeekStatus = 2;
        }
        if (!waiting)
            continue;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            AddSpeaker(next);
        }
        return id;
    }
}

FloorControl::Notices FloorControl::Stop(uint32_t userId)
{
    uint8_t old = 0;
    if (const ParticipantRef user = FindParticipant(m_participants, userId))
        old = user->bSpeekStatus.exchange(0);
    if (old == 0)
        return {};
    {
        std::lock_guard<std::mutex> lock(m_lock);
        (old == 2 ? m_speakers : m_waiting).remove(userId);
    }
    Notices notices(Notice(userId, 0));
    if (old != 2)
        return notices;
    if (const uint32_t next = PromoteNextWaiting())
        notices.push_back(Notice(next, 2));
    return notices;
}

FloorControl::Notices FloorControl::HandleSetSpeaker(uint32_t, const SetUserSpeak& speak)
{
    const uint32_t target = speak.targetUserID;
    if (speak.give == 0)
        return Stop(target);
    std::list<uint32_t> node{target};
    bool changed = false;
    if (const ParticipantRef user = FindParticipant(m_participants, target))
        changed = user->bSpeekStatus.exchange(2) != 2;
    if (!changed)
        return {};
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiting.remove(target);
        AddSpeaker(node);
    }
    return Notices(Notice(target, 2));
}

FloorControl::Notices FloorControl::HandleRequestSpeak(uint32_t sender, const RequestSpeak&)
{
    std::list<uint32_t> node{sender};
    bool granted = false;
    if (const ParticipantRef user = FindParticipant(m_participants, sender)) {
        uint8_t expected = 0;
        granted = user->bSpeekStatus.compare_exchange_strong(expected, 2);
    }
    if (!granted)
        return {};
    {
        std::lock_guard<std::mutex> lock(m_lock);
        AddSpeaker(node);
    }
    return Notices(Notice(sender, 2));
}

FloorControl::Notices FloorControl::HandleStopSpeak(uint32_t sender, const StopSpeak&)
{
    return Stop(sender);
}

void FloorControl::HandleStopAllSpeak(uint32_t, const StopAllSpeak&)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_speakers.begin(); it != m_speakers.end();) {
        const ParticipantRef user = FindParticipant(m_participants, *it);
        const bool keep = user && user->m_type == CDeviceItem::kParticipant;
        if (user && !keep)
            user->bSpeekStatus = 0;
        it = keep ? std::next(it) : m_speakers.erase(it);
    }
}

uint32_t FloorControl::Leave(uint32_t userId) noexcept
{
    bool wasSpeaking = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiting.remove(userId);
        const size_t before = m_speakers.size();
        m_speakers.remove(userId);
        wasSpeaking = m_speakers.size() != before;
    }
    return wasSpeaking ? PromoteNextWaiting() : 0;
}

bool FloorControl::HoldsFloor(uint32_t userId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return std::find(m_speakers.begin(), m_speakers.end(), userId) != m_speakers.end();
}
