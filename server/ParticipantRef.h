#pragma once
#include <cstdint>
#include <utility>

#include "LockedMap.h"

class CMeetingUser;

// A participant with its read share held, so that it cannot be stopped while
// it is used; the share goes back when the reference goes, or at Release.
class ParticipantRef
{
public:
    ParticipantRef() = default;
    // Takes the read share of `user`.
    explicit ParticipantRef(CMeetingUser& user);
    ParticipantRef(ParticipantRef&& other) noexcept : m_user(std::exchange(other.m_user, nullptr)) {}
    ParticipantRef& operator=(ParticipantRef&& other) noexcept;
    ParticipantRef(const ParticipantRef&) = delete;
    ParticipantRef& operator=(const ParticipantRef&) = delete;
    ~ParticipantRef() { Release(); }

    explicit operator bool() const { return m_user != nullptr; }
    CMeetingUser* operator->() const { return m_user; }
    CMeetingUser& operator*() const { return *m_user; }
    // Gives the share back before the reference goes.
    void Release();

private:
    CMeetingUser* m_user = nullptr;
};

// The participant `userId` of `users`, or an empty reference.
ParticipantRef FindParticipant(LockedMap<uint32_t, CMeetingUser*>& users, uint32_t userId);
