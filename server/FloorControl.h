#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "Commands.h"
#include "LockedMap.h"

class CMeetingUser;

// Who may speak in one conference: the speakers and the waiting list beside
// each participant's floor state (`bSpeekStatus`: 0 none, 1 waiting, 2
// speaking), and the floor commands. A change comes back as the notices that
// everybody is to get, in their order; the conference sends them. What a
// change needs is taken before it is made: once made, nothing of it or of its
// notices allocates, so that no shortage leaves a participant speaking untold.
class FloorControl
{
public:
    // At most two: a stop, and the promotion it brings.
    class Notices
    {
    public:
        Notices() = default;
        explicit Notices(const UserSpeakStatus& notice) { push_back(notice); }
        void push_back(const UserSpeakStatus& notice) { m_items[m_count++] = notice; }
        const UserSpeakStatus* begin() const { return m_items.data(); }
        const UserSpeakStatus* end() const { return m_items.data() + m_count; }
        size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }

    private:
        std::array<UserSpeakStatus, 2> m_items{};
        size_t m_count = 0;
    };

    explicit FloorControl(LockedMap<uint32_t, CMeetingUser*>& participants) : m_participants(participants) {}
    FloorControl(const FloorControl&) = delete;
    FloorControl& operator=(const FloorControl&) = delete;

    // Empties both lists; `mode` is the conference's floor mode (0: the free floor).
    void Reset(uint32_t mode);

    Notices HandleSetSpeaker(uint32_t sender, const SetUserSpeak& speak);
    Notices HandleRequestSpeak(uint32_t sender, const RequestSpeak&);
    Notices HandleStopSpeak(uint32_t sender, const StopSpeak&);
    // Speakers that have gone or are no participants (type 1) lose the floor
    // without a notice; the participants keep theirs.
    void HandleStopAllSpeak(uint32_t sender, const StopAllSpeak&);

    // `userId` has left: off both lists, and when it spoke, the next one
    // waiting speaks: its id is returned (0: nobody), for the notice. Never
    // allocates, so that a departure is finished whatever runs short.
    uint32_t Leave(uint32_t userId) noexcept;
    bool HoldsFloor(uint32_t userId);

private:
    // The stop rule, for a withdrawn floor and a speaker's own stop.
    Notices Stop(uint32_t userId);
    // The next one waiting speaks; its id, or 0 when nobody waits.
    uint32_t PromoteNextWaiting() noexcept;
    // With m_lock held: `node`, a list of the one id, joins the speakers
    // unless the id is among them already.
    void AddSpeaker(std::list<uint32_t>& node);

    LockedMap<uint32_t, CMeetingUser*>& m_participants;
    std::mutex m_lock;
    uint32_t m_mode = 0;
    std::list<uint32_t> m_waiting;
    std::list<uint32_t> m_speakers;
};
