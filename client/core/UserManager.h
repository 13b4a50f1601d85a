#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct UserRecord;

// One participant as the client knows it.
struct UserEntry
{
    char name[68] = {}; // at most 64 bytes of text, always terminated
    uint32_t userId = 0;
    uint8_t bUserType = 0;
    uint8_t bHasVideo = 0;
    uint8_t bHasAudio = 0;
    uint8_t nVideoDeviceCount = 0;
    uint8_t nCurVideoDevIndex = 0;
    uint8_t bSpeekStatus = 0; // 0 none, 1 waiting for the floor, 2 speaking
    uint8_t videoState = 0;   // 0 no video window, 1 requested, 2 shown
};

// The participants of the conference, the own user included, in the order
// they came, with an index by user id beside that order: a conference of
// thousands finds one participant without a walk. Every operation holds the
// lock for its whole duration and hands out copies, so no caller keeps a
// pointer into the registry.
class CUserManager
{
public:
    CUserManager() = default;
    virtual ~CUserManager() = default;
    CUserManager(const CUserManager&) = delete;
    CUserManager& operator=(const CUserManager&) = delete;

    // Appends a new entry with every flag 0; an id already present gets a second entry.
    void AddUser(uint32_t userId, const std::string& name, uint8_t userType);
    // Appends an entry from a login reply's participant record.
    void AddUserRecord(const UserRecord& record);
    // Removes the first entry with that id.
    void RemoveUser(uint32_t userId);

    int GetUser(uint32_t userId, UserEntry& out) const;
    int GetUserAt(int index, UserEntry& out) const;
    int GetCount() const;
    int GetCountExceptType5() const;
    int GetUserType(uint32_t userId, uint8_t& out) const;
    int GetUserName(uint32_t userId, std::string& out) const;
    int GetFirstUserId(uint32_t& out) const;
    int IsUserExist(uint32_t userId) const;
    int IsUserOnline(uint32_t userId) const { return IsUserExist(userId); }
    uint8_t GetHasVideo(uint32_t userId) const;
    uint8_t GetHasAudio(uint32_t userId) const;
    uint8_t GetVideoDeviceCount(uint32_t userId) const;
    uint8_t GetCurVideoDevIndex(uint32_t userId) const;
    int GetSpeakStatus(uint32_t userId, uint8_t& out) const;
    int GetVideoState(uint32_t userId, uint8_t& out) const;
    // 1 when present; the registry keeps no data-control status, so `out` is left as it is.
    int GetDataStatus(uint32_t userId, uint8_t& out) const;

    void SetSpeakStatus(uint32_t userId, uint8_t status);
    void SetVideoState(uint32_t userId, uint8_t state);
    void SetHasVideo(uint32_t userId, uint8_t value);
    void SetHasAudio(uint32_t userId, uint8_t value);
    int SetVideoDeviceCount(uint32_t userId, uint8_t value);
    int SetCurVideoDevIndex(uint32_t userId, uint8_t value);

private:
    // An entry and its place in the order of arrival, which only grows, so
    // the ordered array stays sorted by it.
    struct Slot
    {
        UserEntry entry;
        uint64_t arrival = 0;
    };
    using Index = std::unordered_multimap<uint32_t, Slot*>;

    void Append(std::unique_ptr<Slot> slot);
    // The index position of the first entry with the id (the earliest
    // arrival), or end; the caller holds the lock.
    Index::const_iterator FindFirst(uint32_t userId) const;
    UserEntry* Find(uint32_t userId);
    const UserEntry* Find(uint32_t userId) const;
    template <class F> int Update(uint32_t userId, F&& change);

    // Re-entrant, as the critical section it stands for.
    mutable std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<Slot>> m_users;
    // Every entry by its id; an id present twice has two.
    Index m_byId;
    uint64_t m_arrivals = 0;
    // Entries of user type 5, which the status bar leaves out of its count.
    int m_type5 = 0;
};
