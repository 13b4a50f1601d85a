#include "ParticipantRef.h"

#include "MeetingUser.h"

ParticipantRef::ParticipantRef(CMeetingUser& user) : m_user(&user)
{
    m_user->m_lock.WaitToRead();
}

ParticipantRef& ParticipantRef::operator=(ParticipantRef&& other) noexcept
{
    if (this != &other) {
        Release();
        m_user = std::exchange(other.m_user, nullptr);
    }
    return *this;
}

void ParticipantRef::Release()
{
    if (m_user)
        std::exchange(m_user, nullptr)->m_lock.DoneReading();
}

ParticipantRef FindParticipant(LockedMap<uint32_t, CMeetingUser*>& users, uint32_t userId)
{
    LockedMap<uint32_t, CMeetingUser*>::ReadGuard map(users);
    const auto it = map->find(userId);
    return it == map->end() ? ParticipantRef() : ParticipantRef(*it->second);
}
