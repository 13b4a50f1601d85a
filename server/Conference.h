#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Clock.h"
#include "CommandQueueShares.h"
#include "Commands.h"
#include "ConferenceLink.h"
#include "FloorControl.h"
#include "LockedMap.h"
#include "ManagerParts.h"
#include "MulticastGroup.h"
#include "ParticipantRef.h"
#include "SharedFrame.h"
#include "WorkPool.h"

class CMcuUser;
class CMeetingUser;
class ConferenceHost;
class ConferenceVideo;
class PacketSocket;

// The descriptive record of a conference. Every conference of this server has
// the free floor, no file sending and no multicast groups.
struct ConferenceRecord
{
    uint32_t confId = 0;
    uint32_t floorMode = 0;
    uint32_t fileSending = 0;
    uint32_t opened = 0;
};

// What a login brings to the conference.
struct LoginData
{
    uint32_t userId = 0;
    uint32_t confId = 0;
    uint32_t userType = 1;
    std::string userName;
    PacketSocket* connection = nullptr;
    // Made by the admission, which can then no longer fail: the notice that
    // tells the others of the newcomer (SendLoginInfo), copied for sharing.
    std::optional<SharedFrame> notice;
};

// One conference: its participants, floor, bans and banner. Commands
// arrive as messages on its own queue and are handled one at a time, in the
// order they arrived, on the work pool.
class CConference : public ManagedConference, public WorkItem, public ConferenceLink
{
public:
    // The banner block holds one whole CMD_BANNER packet of at most this many bytes.
    static constexpr uint32_t kBannerBlock = 1024;
    // The frame's 16-bit length field bounds the login reply, and so the
    // participants it can list (779).
    static constexpr uint32_t kLargestReply = 0xFFFF;
    // How long a kicked participant's connection outlasts its notice.
    static constexpr uint32_t kKickWaitMs = 200;
    // UserLoginlLocalConfer's result when the conference closed before the
    // participant was in: nothing was sent, the login looks the id up again.
    static constexpr int kConferenceGone = -2;

    CConference(ConferenceHost& host, const Clock& clock, ConferenceVideo* video = nullptr);
    ~CConference() override;

    // Throws std::bad_alloc, with the conference as it was, when what its
    // close needs finds no memory.
    int Init(const ConferenceRecord& record);
    bool PostMessage(uint32_t type, uint32_t userId, const uint8_t* data, uint32_t length) override;
    void Run(void* context, uint32_t flags) override;

    // Sends to every participant of this server except `excluded` (0: nobody).
    void Broadcast(std::span<const uint8_t> packet, uint32_t excluded);
    // To every local participant, a frame already shared: nothing allocated.
    void Broadcast(const SharedFrame& frame);
    template <class Command>
    requires requires { Command::kId; }
    void Broadcast(const Command& command, uint32_t excluded = 0)
    {
        std::vector<uint8_t> packet = EncodeCommand(CommandHeader{}, command);
        Broadcast(packet, excluded);
    }
    // Sends to one present participant, with its id and McuNo in the header.
    bool SendTo(uint32_t userId, std::span<uint8_t> packet);
    template <class Command>
    requires requires { Command::kId; }
    bool SendTo(uint32_t userId, const Command& command)
    {
        std::vector<uint8_t> packet = EncodeCommand(CommandHeader{}, command);
        return SendTo(userId, packet);
    }

    // Admits the participant (>= 0) or refuses it (< 0, the code already sent).
    int UserLoginlLocalConfer(LoginData& login);
    // Tells the newcomer `userId`, and everybody admitted before it, that it
    // has joined (`notice`, made by its admission): whoever was admitted
    // after it found it in its login reply.
    void SendLoginInfo(uint32_t userId, const SharedFrame& notice);
    // Takes the participant out and ends it whole: its connection, threads,
    // video, floor and pool object, and the others told. Allocates nothing
    // but the frames queued to the others: one that finds no memory ends
    // its recipient, who then learns the state whole at its next login.
    int UserLogoutLocalCofer(uint32_t userId);
    void HandleDevExitCmd(uint32_t userId, bool quiet);
    // Has the manager close the conference, open under `confId`, once its
    // last participant of this server has left; true when none is left. When
    // the close cannot be queued, what the meeting left goes here
    // (ForgetMeeting).
    bool CloseIfEmpty(uint32_t confId);
    // Takes every participant out and queues the end notice to each; they
    // are stopped by HangUp and Close.
    void SetConfEnd();

    bool HasParticipant() override { return LocalUserCount() > 0; }
    bool Deactivate(bool onlyIfEmpty) override;
    void BeginEnd() override;
    void HangUp(std::chrono::steady_clock::time_point deadline) override;
    void Close() override;
    // Audio and media control of this conference's participants, on the audio port's thread.
    void OnAudioDatagram(AudioPortSocket* socket, const UdpDatagram& datagram) override;

    size_t LocalUserCount();
    bool IsKnownDevice(uint32_t userId);
    uint32_t ConfId() const { return m_record.confId; }
    bool Active() override;
    LockedMap<uint32_t, CMeetingUser*>& Users() override { return m_ConferUsers; }
    // The links to other servers, by link id; nothing in this server adds one.
    LockedMap<uint32_t, CMcuUser*>& Links() { return m_links; }
    bool RelayToMcu(uint32_t mcuNo, uint8_t* packet, uint32_t length) override;
    MulticastGroup& Multicast() override { return m_multicast; }

private:
    struct Message
    {
        uint32_t type;
        uint32_t userId;
        std::vector<uint8_t> data;
    };
    struct BanRecord
    {
        uint32_t start;
        uint32_t length;
    };

    // UserLoginlLocalConfer's part under the participants' lock; `threadError`
    // is the errno of a participant's thread that could not be made.
    int Enter(LoginData& login, const std::string& name, int& threadError);
    // The participant with its read share held while the reference lives, or an empty one.
    ParticipantRef FindUser(uint32_t userId);
    // Sends to every participant of this server that `wants`(id, participant) picks.
    template <class Wants> void SendToLocal(std::span<const uint8_t> packet, Wants wants);
    template <class Wants> void SendToLocal(const SharedFrame& frame, Wants wants);
    // Puts the participant's id and McuNo into the header of a packet built for everybody.
    static void AddressTo(std::span<uint8_t> packet, const CMeetingUser& user);
    // Parses the command once into its record and hands it to its handler.
    void Dispatch(uint32_t sender, std::span<const uint8_t> packet);
    // The participant a command that came over link `linkId` speaks for, or
    // 0: only a participant of the link's own server.
    uint32_t LinkSender(uint32_t linkId, const CommandHeader& header);
    // Audio of a participant of this server, as relayed, to every link but
    // the sender's and this server's own number.
    void RelayAudioToLinks(AudioPortSocket* socket, const uint8_t* datagram, uint32_t length,
                           uint32_t sender);
    // A command of `sender` that names another participant: the first is
    // logged, later ones as a count at most once a minute.
    void LogForeignSender(uint32_t sender, const CommandHeader& header);
    // The count not logged yet, at the sender's departure.
    void FlushForeignSenderLog(uint32_t sender);
    // True while the conference is open under `confId` and takes participants.
    bool Admits(uint32_t confId);
    // The last step of the end: waits for the participants' threads, returns
    // them to the pool and lets go of the bans, links and floor.
    void EndParticipants();
    // For a close of conference `confId` that the manager could not queue:
    // while the conference is empty, what the meeting left (its banner, bans
    // and floor) goes as a close would take it, so that the next meeting
    // under the id starts as a new one.
    void ForgetMeeting(uint32_t confId);
    // The floor's changes go to everybody.
    void Announce(const FloorControl::Notices& notices);
    // One of them, from the notice made at its participant's login.
    void AnnounceFloor(const UserSpeakStatus& notice);

    void HandleUserAVINFO(uint32_t sender, const UserAvInfo& info);
    void HandleConfKickUser(uint32_t sender, const KickUser& kick);
    void HandleChat(uint32_t sender, const Chat& chat);
    void HandleCameraControl(uint32_t sender, const CameraControl& control);
    void HandleSelectVideoDevice(uint32_t sender, const SelectVideoDevice& select);
    void HandleSendData(uint32_t sender, const SendBroadcastData& send);
    void HandleUserLogout(uint32_t sender, const UserLogout& logout);
    // The banner goes on as received (`packet`), so its text reaches everybody byte for byte.
    void HandleSetBanner(uint32_t sender, const SetBanner& banner, std::span<const uint8_t> packet);
    void HandleGetMcuInfo(uint32_t sender, const GetMcuInfo& query);
    void HandleSetVideoWidth(uint32_t sender, const SetVideoWidth& width);

    ConferenceHost& m_host;
    const Clock& m_clock;
    ConferenceVideo* m_video;

    std::mutex m_queueLock;
    std::condition_variable m_idle;
    std::deque<Message> m_queue;
    // The commands' bytes in m_queue, and each sender's episodes of drops.
    CommandQueueShares m_shares;

    // Touched only by the run that handles the messages.
    struct ForeignSenderLog
    {
        uint32_t loggedAt = 0;
        uint32_t unlogged = 0;
    };
    static constexpr uint32_t kForeignSenderLogMs = 60000;
    std::map<uint32_t, ForeignSenderLog> m_foreignSenderLog;
    bool m_scheduled = false;
    bool m_active = false;
    // The end notice, made by Init and shared by every participant's queue,
    // so that a close needs no memory.
    std::optional<SharedFrame> m_endNotice;
    // Between Init and the end of Close.
    bool m_open = false;
    ConferenceRecord m_record;

    // How far the end has come, and the participants it took out until Close
    // has stopped them: touched by one step of the end at a time.
    enum class Ending
    {
        kNone,
        kNotified,
        kHungUp,
    };
    Ending m_ending = Ending::kNone;
    std::map<uint32_t, CMeetingUser*> m_leaving;

    LockedMap<uint32_t, CMeetingUser*> m_ConferUsers;
    // Admissions so far, counted with m_ConferUsers held for writing.
    uint64_t m_admissions = 0;
    LockedMap<uint32_t, CMcuUser*> m_links;
    // Built with the conference and never opened by this server.
    MulticastGroup m_multicast;

    // Keyed by user name: a returning participant gets a new id at each login.
    std::mutex m_banLock;
    std::map<std::string, BanRecord> m_bans;

    FloorControl m_floor{m_ConferUsers};

    std::mutex m_bannerLock;
    std::vector<uint8_t> m_banner;
};
