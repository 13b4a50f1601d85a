#pragma once
#include <chrono>
#include <cstdint>

class AudioPortSocket;
class CMcuManager;
class PacketSocket;
struct UdpDatagram;

// The manager keeps conferences, participants and server links in its map and
// pools and hands new connections to the login step; the classes themselves
// are built by the login, conference and server-link work, which implements
// these interfaces. Until then the manager runs with no parts.

// A conference as the manager sees it.
class ManagedConference
{
public:
    // How long the end of a conference, or of all at a stop, waits in all for
    // the end notices to go out before the connections end.
    static constexpr uint32_t kEndFlushMs = 2000;

    virtual ~ManagedConference() = default;
    virtual bool HasParticipant() = 0;
    // Stops admitting participants, at once with the check: false, and
    // nothing changed, when `onlyIfEmpty` and a participant is present. The
    // manager calls it under the conference map before taking the conference out.
    virtual bool Deactivate(bool onlyIfEmpty) { return !onlyIfEmpty || !HasParticipant(); }
    // Ends the conference; the object goes back to the pool afterwards.
    virtual void Close() = 0;
    // A server's stop ends all its conferences together, each step taken for
    // every conference before the next: BeginEnd stops admitting and queues
    // each participant's end notice; HangUp, once the notices have gone out
    // or `deadline` has passed, tells the participants' threads to end
    // without waiting for them; Close then waits for them and ends the
    // conference. Close alone takes every step for its conference.
    virtual void BeginEnd() {}
    virtual void HangUp(std::chrono::steady_clock::time_point) {}
    // An audio or media-control datagram for this conference, on the audio port's thread.
    virtual void OnAudioDatagram(AudioPortSocket* socket, const UdpDatagram& datagram) = 0;
};

// A participant or server-link object of the manager's pools.
class PooledConnection
{
public:
    virtual ~PooledConnection() = default;
    // Forgets identity, state, floor and devices before the object is used again.
    virtual void ResetForPool() {}
    virtual uint32_t DeviceId() const { return 0; }
};

class ManagerParts
{
public:
    virtual ~ManagerParts() = default;
    virtual ManagedConference* NewConference() = 0;
    virtual PooledConnection* NewMeetingUser() = 0;
    virtual PooledConnection* NewMcuUser() = 0;
    // The login exchange for a connection whose first frame (`request`, on a
    // manager work item) begins with 3. The step owns `connection` from here:
    // it keeps it for the participant or destroys it.
    virtual void HandleUserLogin(CMcuManager& manager, PacketSocket*& connection, const uint8_t* request,
                                 uint32_t length, const char* peerAddress) = 0;
};
