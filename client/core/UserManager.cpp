#include "UserManager.h"

#include <algorithm>

#include "LoginParams.h"
#include "LoginRecords.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

// Names are kept to 64 bytes, whatever the sender put in its field.
constexpr size_t kMaxName = 64;
static_assert(sizeof(UserEntry::name) > kMaxName);

void FillEntry(UserEntry& entry, uint32_t userId, const std::string& name, uint8_t userType)
{
    CopyTextField(entry.name, kMaxName + 1, name);
    entry.userId = userId;
    entry.bUserType = userType;
}
} // namespace

void CUserManager::AddUser(uint32_t userId, const std::string& name, uint8_t userType)
{
    auto slot = std::make_unique<Slot>();
    FillEntry(slot->entry, userId, name, userType);
    Append(std::move(slot));
}

void CUserManager::AddUserRecord(const UserRecord& record)
{
    auto slot = std::make_unique<Slot>();
    UserEntry& entry = slot->entry;
    FillEntry(entry, record.userID, record.userName, record.userType);
    entry.bSpeekStatus = record.speakStatus;
    entry.bHasAudio = record.hasAudio;
    entry.bHasVideo = record.hasVideo;
    entry.nVideoDeviceCount = record.videoDeviceCount;
    entry.nCurVideoDevIndex = record.curVideoDevIndex;
    Append(std::move(slot));
}

void CUserManager::Append(std::unique_ptr<Slot> slot)
{
    Lock lock(m_lock);
    slot->arrival = m_arrivals++;
    m_type5 += slot->entry.bUserType == 5;
    m_byId.emplace(slot->entry.userId, slot.get());
    m_users.push_back(std::move(slot));
}

void CUserManager::RemoveUser(uint32_t userId)
{
    Lock lock(m_lock);
    const auto first = FindFirst(userId);
    if (first == m_byId.end())
        return;
    const uint64_t arrival = first->second->arrival;
    m_type5 -= first->second->entry.bUserType == 5;
    m_byId.erase(first);
    const auto at =
        std::lower_bound(m_users.begin(), m_users.end(), arrival,
                         [](const std::unique_ptr<Slot>& s, uint64_t a) { return s->arrival < a; });
    m_users.erase(at);
}

CUserManager::Index::const_iterator CUserManager::FindFirst(uint32_t userId) const
{
    const auto [begin, end] = m_byId.equal_range(userId);
    auto first = begin;
    for (auto it = begin; it != end; ++it)
        if (it->second->arrival < first->second->arrival)
            first = it;
    return first == end ? m_byId.end() : first;
}

UserEntry* CUserManager::Find(uint32_t userId)
{
    const auto first = FindFirst(userId);
    return first == m_byId.end() ? nullptr : &first->second->entry;
}

const UserEntry* CUserManager::Find(uint32_t userId) const
{
    return const_cast<CUserManager*>(this)->Find(userId);
}

int CUserManager::GetUser(uint32_t userId, UserEntry& out) const
{
    Lock lock(m_lock);
    const UserEntry* u = Find(userId);
    if (!u)
        return 0;
    out = *u;
    return 1;
}

int CUserManager::GetUserAt(int index, UserEntry& out) const
{
    Lock lock(m_lock);
    if (index < 0 || static_cast<size_t>(index) >= m_users.size())
        return 0;
    out = m_users[index]->entry;
    return 1;
}

int CUserManager::GetCount() const
{
    Lock lock(m_lock);
    return static_cast<int>(m_users.size());
}

int CUserManager::GetCountExceptType5() const
{
    Lock lock(m_lock);
    return static_cast<int>(m_users.size()) - m_type5;
}

int CUserManager::GetUserType(uint32_t userId, uint8_t& out) const
{
    Lock lock(m_lock);
    const UserEntry* u = Find(userId);
    if (!u)
        return 0;
    out = u->bUserType;
    return 1;
}

int CUserManager::GetUserName(uint32_t userId, std::string& out) const
{
    Lock lock(m_lock);
    const UserEntry* u = Find(userId);
    if (!u)
        return 0;
    out = u->name;
    return 1;
}

int CUserManager::GetFirstUserId(uint32_t& out) const
{
    Lock lock(m_lock);
    if (m_users.empty())
        return 0;
    out = m_users.front()->entry.userId;
    return 1;
}

int CUserManager::IsUserExist(uint32_t userId) const
{
    Lock lock(m_lock);
    return Find(userId) != nullptr;
}

uint8_t CUserManager::GetHasVideo(uint32_t userId) const
{
    Lock lock(m_lock);
    const UserEntry* u = Find(userId);
    return u ? u->bHasVideo : 0;
}

uint8_t CUserManager::GetHasAudio(uint32_t userId) const
{
    Lock lock(m_lock);
    const UserEntry* u = Find(userId);
    return u ? u->bHasAudio : 0;
}

uint8_t CUserManager::GetVideoDeviceCount(uint32_t userId) const
{
    Lock lock(m_lock);
    const UserEntry* u = Find(userId);
    return u ? u->nVideoDeviceCount : 0;
}

uint8_t CUserManager::GetCurVideoDevIndex(uint32_t userId) const
{
    Lock lock(m_lock);
    const UserEntry* u = Find(userId);
    return u ? u->nCurVideoDevIndex : 0;
}

int CUserManager::GetSpeakStatus(uint32_t userId, uint8_t& out) const
{
    Lock lock(m_lock);
    const UserEntry* u = Find(userId);
    if (!u)
        return 0;
    out = u->bSpeekStatus;
    return 1;
}

int CUserManager::GetVideoState(uint32_t userId, uint8_t& out) const
{
    Lock lock(m_lock);
    const UserEntry* u = Find(userId);
    if (!u)
        return 0;
    out = u->videoState;
    return 1;
}

int CUserManager::GetDataStatus(uint32_t userId, uint8_t&) const
{
    return IsUserExist(userId);
}

template <class F> int CUserManager::Update(uint32_t userId, F&& change)
{
    Lock lock(m_lock);
    UserEntry* u = Find(userId);
    if (!u)
        return 0;
    change(*u);
    return 1;
}

void CUserManager::SetSpeakStatus(uint32_t userId, uint8_t status)
{
    Update(userId, [&](UserEntry& u) { u.bSpeekStatus = status; });
}

void CUserManager::SetVideoState(uint32_t userId, uint8_t state)
{
    Update(userId, [&](UserEntry& u) { u.videoState = state; });
}

void CUserManager::SetHasVideo(uint32_t userId, uint8_t value)
{
    Update(userId, [&](UserEntry& u) { u.bHasVideo = value; });
}

void CUserManager::SetHasAudio(uint32_t userId, uint8_t value)
{
    Update(userId, [&](UserEntry& u) { u.bHasAudio = value; });
}

int CUserManager::SetVideoDeviceCount(uint32_t userId, uint8_t value)
{
    return Update(userId, [&](UserEntry& u) { u.nVideoDeviceCount = value; });
}

int CUserManager::SetCurVideoDevIndex(uint32_t userId, uint8_t value)
{
    return Update(userId, [&](UserEntry& u) { u.nCurVideoDevIndex = value; });
}
