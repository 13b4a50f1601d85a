#include "Conference.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <utility>

#include "CommandDispatch.h"
#include "CommandHeader.h"
#include "Commands.h"
#include "ConferenceHost.h"
#include "ConferenceVideo.h"
#include "LogText.h"
#include "LoginRecords.h"
#include "McuUser.h"
#include "MeetingUser.h"
#include "PacketSocket.h"
#include "ServerLogger.h"
#include "ShortageLog.h"
#include "ThreadShortage.h"
#include "WorkShortage.h"

namespace {
void Refuse(PacketSocket* connection, LoginRefusal refusal)
{
    const std::vector<uint8_t> bytes = refusal.Encode();
    SOCKET_Send(connection, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// One handler per record type, for the dispatch.
template <class... Handlers> struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
} // namespace

CConference::CConference(ConferenceHost& host, const Clock& clock, ConferenceVideo* video)
    : m_host(host), m_clock(clock), m_video(video), m_multicast(clock)
{}

CConference::~CConference()
{
    Close();
}

int CConference::Init(const ConferenceRecord& record)
{
    ConfEnd end;
    end.confID = record.confId;
    end.reason = kConfEndClosed;
    SharedFrame endNotice(EncodeCommand(CommandHeader{}, end));
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_endNotice.emplace(std::move(endNotice));
    m_record = record;
    m_floor.Reset(record.floorMode);
    {
        std::lock_guard<std::mutex> banner(m_bannerLock);
        m_banner.clear();
    }
    m_active = true;
    m_open = true;
    return 0;
}

bool CConference::Active()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_active;
}

bool CConference::PostMessage(uint32_t type, uint32_t userId, const uint8_t* data, uint32_t length)
{
    bool schedule = false;
    uint32_t episodeEnded = 0;
    // A message that finds no memory is dropped alone, and nothing of it is
    // counted: the copy, the sender's share and the queue's place are taken
    // in turn, and what was taken goes back when the next fails. The
    // handlers only flag it: what follows locks and logs.
    bool noMemory = false;
    try {
        std::vector<uint8_t> bytes(data, data + length);
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (!m_active)
            return false;
        if (type == kCommand) {
            const CommandQueueShares::Taken taken = m_shares.Take(userId, length);
            if (!taken.accepted) {
                // Once per episode, not once per command: a flood would
                // otherwise write the log full.
                if (taken.episodeBegan)
                    SERVER_LOG(ServerLogger::kWarn,
                               "CConference::PostMessage queue full, dropping commands, Userid: %d.", userId);
                return false;
            }
            episodeEnded = taken.episodeEnded;
        }
        try {
            m_queue.push_back({type, userId, std::move(bytes)});
        } catch (const std::bad_alloc&) {
            noMemory = true;
        }
        if (noMemory && type == kCommand)
            m_shares.Release(userId, length);
        if (!noMemory && !m_scheduled)
            schedule = m_scheduled = true;
    } catch (const std::bad_alloc&) {
        noMemory = true;
    }
    if (noMemory) {
        // A departure's post is tried again by its poster, who counts it.
        if (type != kCommand)
            return false;
        WorkShortage::NoMemory("a message to a conference");
        // Without its command the sender's view and the conference's would
        // differ (a logout that never happened): it is ended instead, and
        // learns the state whole when it logs in again. A command comes from
        // its sender's own receive thread, which keeps the participant alive.
        if (CMeetingUser* sender = m_ConferUsers.Find(userId))
            sender->ShotDownIfRunning("CConference::PostMessage out of memory");
        return false;
    }
    if (episodeEnded)
        SERVER_LOG(ServerLogger::kWarn,
                   "CConference::PostMessage queue full: dropped %u commands of Userid: %d.", episodeEnded,
                   userId);
    // The pool takes every queueing while it runs, memory or none: one it
    // refuses means it has stopped. The messages, this one and those others
    // were told were posted, stay queued for the next post to schedule, or
    // for Close to let go of with the conference.
    if (schedule && !Queue()) {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_scheduled = false;
        m_idle.notify_all();
    }
    return true;
}

void CConference::Run(void*, uint32_t)
{
    WorkShortage::Check();
    // One run drains the queue, so the messages of this conference are
    // handled one after another in the order they arrived.
    for (;;) {
        Message message;
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            if (m_queue.empty()) {
                m_scheduled = false;
                m_idle.notify_all();
                return;
            }
            message = std::move(m_queue.front());
            m_queue.pop_front();
            if (message.type == kCommand)
                m_shares.Release(message.userId, message.data.size());
        }
        // A message that meets a shortage is given up alone; the next ones are handled.
        const bool done = WorkShortage::Run(message.type == kCommand ? "a command" : "a departure", [&] {
            switch (message.type) {
            case kCommand:
                Dispatch(message.userId, message.data);
                break;
            case kQuietExit:
                HandleDevExitCmd(message.userId, true);
                break;
            case kFullExit:
                HandleDevExitCmd(message.userId, false);
                break;
            case kConnectTimeout:
                SERVER_LOG(ServerLogger::kWarn, "CConference::HandleDevConnectTimeout Userid: %d.",
                           message.userId);
                break;
            default:
                break;
            }
        });
        // The sender of a command given up would go on believing what this
        // server never did (a floor it does not hold, a chat nobody had): its
        // connection ends as on a failed send, and its client logs in again
        // and learns the state whole. Nothing here allocates, so the end is
        // not lost to the same shortage.
        if (!done && message.type == kCommand) {
            if (const ParticipantRef user = FindUser(message.userId)) {
                user->ShotDownIfRunning();
            } else {
                LockedMap<uint32_t, CMcuUser*>::ReadGuard links(m_links);
                const auto link = links->find(message.userId);
                if (link != links->end())
                    link->second->ShotDownIfRunning();
            }
        }
    }
}

ParticipantRef CConference::FindUser(uint32_t userId)
{
    return FindParticipant(m_ConferUsers, userId);
}

bool CConference::IsKnownDevice(uint32_t userId)
{
    return m_ConferUsers.Find(userId) != nullptr || m_links.Find(userId) != nullptr;
}

bool CConference::RelayToMcu(uint32_t mcuNo, uint8_t* packet, uint32_t length)
{
    LockedMap<uint32_t, CMcuUser*>::ReadGuard links(m_links);
    for (const auto& [id, link] : *links)
        if (link->m_mcuNo == mcuNo)
            return link->Send(packet, length);
    return true;
}

uint32_t CConference::LinkSender(uint32_t linkId, const CommandHeader& header)
{
    uint32_t linkMcuNo = 0;
    {
        LockedMap<uint32_t, CMcuUser*>::ReadGuard links(m_links);
        const auto it = links->find(linkId);
        if (it == links->end())
            return 0;
        linkMcuNo = it->second->m_mcuNo;
    }
    if (linkMcuNo == m_host.McuNo() || header.userID == m_host.McuNo())
        return 0;
    LockedMap<uint32_t, CMeetingUser*>::ReadGuard users(m_ConferUsers);
    const auto it = users->find(header.userID);
    if (it == users->end() || it->second->IsLocal() || it->second->m_mcuNo != linkMcuNo)
        return 0;
    return header.userID;
}

size_t CConference::LocalUserCount()
{
    LockedMap<uint32_t, CMeetingUser*>::ReadGuard users(m_ConferUsers);
    size_t count = 0;
    for (const auto& [id, user] : *users)
        count += user->IsLocal() ? 1 : 0;
    return count;
}

template <class Wants> void CConference::SendToLocal(std::span<const uint8_t> packet, Wants wants)
{
    // One copy for everybody, each queue holding it with only its own
    // header: a chat to a hundred costs one allocation, and while memory is
    // short a failing one costs this frame alone (thrown before anybody got
    // it), never a connection per recipient.
    SendToLocal(SharedFrame(packet), wants);
}

template <class Wants> void CConference::SendToLocal(const SharedFrame& frame, Wants wants)
{
    LockedMap<uint32_t, CMeetingUser*>::ReadGuard users(m_ConferUsers);
    for (const auto& [id, user] : *users) {
        const ParticipantRef held(*user);
        if (held->IsLocal() && wants(id, *held))
            held->Send(frame);
    }
}

void CConference::Broadcast(std::span<const uint8_t> packet, uint32_t excluded)
{
    SendToLocal(packet, [excluded](uint32_t id, const CMeetingUser&) { return id != excluded; });
}

void CConference::Broadcast(const SharedFrame& frame)
{
    SendToLocal(frame, [](uint32_t, const CMeetingUser&) { return true; });
}

bool CConference::SendTo(uint32_t userId, std::span<uint8_t> packet)
{
    const ParticipantRef user = FindUser(userId);
    if (!user)
        return false;
    AddressTo(packet, *user);
    user->Send(packet.data(), static_cast<uint32_t>(packet.size()));
    return true;
}

void CConference::AddressTo(std::span<uint8_t> packet, const CMeetingUser& user)
{
    CommandHeader header;
    if (!CommandHeader::Read(packet, header))
        return;
    header.userID = user.m_userId;
    header.mcuNo = user.m_mcuNo;
    WriteHeader(packet, header);
}

void CConference::Dispatch(uint32_t sender, std::span<const uint8_t> packet)
{
    // Every command that reaches a conference carries at least its header.
    CommandHeader header;
    if (!CommandHeader::Read(packet, header))
        return;
    if (m_links.Find(sender)) {
        // A link speaks for the participants of its own server, never for
        // this server's or in this server's name.
        const uint32_t speaker = LinkSender(sender, header);
        if (!speaker) {
            LogForeignSender(sender, header);
            return;
        }
        sender = speaker;
    } else {
        if (!IsKnownDevice(sender))
            return;
        // Nobody speaks for another participant.
        if (header.userID != sender) {
            LogForeignSender(sender, header);
            return;
        }
    }
    // Unknown ids and commands that fail their length rule are dropped without an answer.
    DispatchCommand(ClientCommands{}, packet,
                    Overloaded{
                        [&](const UserAvInfo& c) { HandleUserAVINFO(sender, c); },
                        [&](const KickUser& c) { HandleConfKickUser(sender, c); },
                        [&](const SetUserSpeak& c) { Announce(m_floor.HandleSetSpeaker(sender, c)); },
                        [&](const RequestSpeak& c) { Announce(m_floor.HandleRequestSpeak(sender, c)); },
                        [&](const StopSpeak& c) { Announce(m_floor.HandleStopSpeak(sender, c)); },
                        [&](const RequestVideo& c) {
                            if (m_video)
                                m_video->HandleRequestVideo(*this, sender, c);
                        },
                        [&](const StopVideo& c) {
                            if (m_video)
                                m_video->HandleStopVideo(*this, sender, c);
                        },
                        [&](const Chat& c) { HandleChat(sender, c); },
                        [&](const CameraControl& c) { HandleCameraControl(sender, c); },
                        [&](const SelectVideoDevice& c) { HandleSelectVideoDevice(sender, c); },
                        [&](const SendBroadcastData& c) { HandleSendData(sender, c); },
                        [&](const UserLogout& c) { HandleUserLogout(sender, c); },
                        [&](const StopAllSpeak& c) {
                            // Made first: the speakers change only when all can be told.
                            const SharedFrame notice(
                                EncodeCommand(CommandHeader{}, StopAllSpeakNotify{c.extra}));
                            m_floor.HandleStopAllSpeak(sender, c);
                            Broadcast(notice);
                        },
                        [&](const SetBanner& c) { HandleSetBanner(sender, c, packet); },
                        [&](const GetMcuInfo& c) { HandleGetMcuInfo(sender, c); },
                        [&](const SetVideoWidth& c) { HandleSetVideoWidth(sender, c); },
                    });
}

void CConference::LogForeignSender(uint32_t sender, const CommandHeader& header)
{
    const uint32_t now = m_clock.TickMs();
    const auto [it, first] = m_foreignSenderLog.try_emplace(sender);
    ForeignSenderLog& log = it->second;
    if (first) {
        log.loggedAt = now;
        SERVER_LOG(ServerLogger::kWarn, "CConference::Dispatch command %d of user %d names user %u: dropped.",
                   header.id, sender, header.userID);
        return;
    }
    ++log.unlogged;
    if (TickDiff(now, log.loggedAt) >= static_cast<int32_t>(kForeignSenderLogMs)) {
        SERVER_LOG(ServerLogger::kWarn,
                   "CConference::Dispatch %u more commands of user %d named another user: dropped.",
                   log.unlogged, sender);
        log.loggedAt = now;
        log.unlogged = 0;
    }
}

void CConference::FlushForeignSenderLog(uint32_t sender)
{
    const auto it = m_foreignSenderLog.find(sender);
    if (it == m_foreignSenderLog.end())
        return;
    if (it->second.unlogged)
        SERVER_LOG(ServerLogger::kWarn,
                   "CConference::Dispatch %u more commands of user %d named another user: dropped.",
                   it->second.unlogged, sender);
    m_foreignSenderLog.erase(it);
}

bool CConference::Admits(uint32_t confId)
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_active && m_record.confId == confId;
}

bool CConference::Deactivate(bool onlyIfEmpty)
{
    // Under the participant map, where the login admits: a login either got
    // its participant in before this, or finds the conference gone.
    LockedMap<uint32_t, CMeetingUser*>::WriteGuard users(m_ConferUsers);
    if (onlyIfEmpty)
        for (const auto& [id, user] : *users)
            if (user->IsLocal())
                return false;
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_active = false;
    return true;
}

int CConference::UserLoginlLocalConfer(LoginData& login)
{
    const std::string name = LogText(login.userName);
    // The object may have been closed and opened again for another id since
    // the login found it; its bans are then not this conference's.
    if (!Admits(login.confId))
        return kConferenceGone;
    {
        std::lock_guard<std::mutex> lock(m_banLock);
        const auto it = m_bans.find(login.userName);
        if (it != m_bans.end()) {
            const uint32_t elapsed = static_cast<uint32_t>(TickDiff(m_clock.TickMs(), it->second.start));
            if (elapsed < it->second.length) {
                Refuse(login.connection,
                       {LOGIN_KICK_BANNED, static_cast<uint16_t>((it->second.length - elapsed) / 60000)});
                SERVER_LOG(ServerLogger::kWarn,
                           "UserLoginlLocalConfer:时间未到,不允许加入会议 UserName:%s, UserID:%d,ConfiID:%d.",
                           name.c_str(), login.userId, login.confId);
                return -1;
            }
            m_bans.erase(it);
        }
    }
    SERVER_LOG(ServerLogger::kInfo, "m_ConferUsers size %d %d", static_cast<int>(m_ConferUsers.Size()),
               login.userId);

    int threadError = 0;
    const int result = Enter(login, name, threadError);
    // What ran short is named once a shortage begins and once a minute while
    // it lasts, and only once the participants' lock is let go: counting the
    // memory maps reads all of /proc/self/maps, megabytes near the limit.
    if (threadError != 0)
        m_host.LoginShortage().Refused([threadError] { return ThreadShortage::Why(threadError); });
    return result;
}

int CConference::Enter(LoginData& login, const std::string& name, int& threadError)
{
    LockedMap<uint32_t, CMeetingUser*>::WriteGuard users(m_ConferUsers);
    if (!Admits(login.confId))
        return kConferenceGone;
    if (users->count(login.userId)) {
        Refuse(login.connection, {LOGIN_ALREADY_IN});
        SERVER_LOG(ServerLogger::kWarn, "CConference::UserLoginlLocalConfer用户已登陆User:%d,ConfiID:%d.",
                   login.userId, login.confId);
        return -1;
    }
    // The reply lists every other participant in one frame.
    if (LoginReply::kHeadSize + UserRecord::kSize * users->size() > kLargestReply) {
        Refuse(login.connection, {LOGIN_USER_START_FAILED});
        SERVER_LOG(ServerLogger::kError,
                   "UserLoginlLocalConfer: conference full, the reply cannot list %d participants. "
                   "User:%s,ConfiID:%d.",
                   static_cast<int>(users->size()), name.c_str(), login.confId);
        return -1;
    }
    // Everything that can fail is made before the participant is taken
    // from the pool, and nothing after its threads run can fail: a login
    // is answered and listed, or refused with nothing left running.
    // The reply is built and sent before the newcomer enters the map, so
    // nothing addressed to it can overtake its reply.
    LoginReply reply;
    reply.floorMode = static_cast<uint8_t>(m_record.floorMode);
    reply.confID = m_record.confId;
    reply.userID = login.userId;
    reply.userType = static_cast<uint8_t>(login.userType);
    reply.audioPort = m_host.AudioPort();
    reply.fileSendingAllowed = static_cast<uint8_t>(m_record.fileSending);
    reply.mcuNo = m_host.McuNo();
    reply.users.reserve(users->size());
    for (const auto& [id, user] : *users) {
        const ParticipantRef other(*user);
        UserRecord& record = reply.users.emplace_back();
        record.userID = id;
        record.userName = other->m_userName;
        record.userType = static_cast<uint8_t>(other->m_type);
        record.speakStatus = other->bSpeekStatus;
        record.dataStatus = other->bDataStatus;
        record.hasAudio = other->bHasAudio;
        record.hasVideo = other->bHasVideo;
        record.videoDeviceCount = other->nVideoDeviceCount;
        record.curVideoDevIndex = other->nCurVideoDevIndex;
        record.broadcasting = other->bBroadcasting;
    }
    const std::vector<uint8_t> replyBytes = reply.Encode();

    UserLoginInfo info;
    info.userID = login.userId;
    info.userName = login.userName;
    info.userType = static_cast<uint8_t>(login.userType);
    info.mcuNo = m_host.McuNo();
    SharedFrame notice(EncodeCommand(CommandHeader{}, info));
    UserQuitInfo quit;
    quit.userID = login.userId;
    quit.mcuNo = m_host.McuNo();
    SharedFrame quitNotice(EncodeCommand(CommandHeader{}, quit));
    UserSpeakStatus speaking;
    speaking.userID = login.userId;
    speaking.speakStatus = 2;
    SharedFrame speakingNotice(EncodeCommand(CommandHeader{}, speaking));
    UserSpeakStatus silent;
    silent.userID = login.userId;
    SharedFrame silentNotice(EncodeCommand(CommandHeader{}, silent));
    std::string userName = login.userName;
    // The participant's place in the map, made now and filled in at the end.
    std::map<uint32_t, CMeetingUser*> made;
    made.emplace(login.userId, nullptr);
    auto place = made.extract(made.begin());

    auto* user = static_cast<CMeetingUser*>(m_host.GetFreeMeetingUser());
    if (!user) {
        Refuse(login.connection, {LOGIN_USER_START_FAILED});
        return -1;
    }
    user->m_userId = login.userId;
    user->m_type = login.userType;
    user->m_confId = login.confId;
    user->m_mcuNo = m_host.McuNo();
    user->m_userName.swap(userName);
    user->m_quitNotice.emplace(std::move(quitNotice));
    user->m_speakingNotice.emplace(std::move(speakingNotice));
    user->m_silentNotice.emplace(std::move(silentNotice));
    user->m_connection = login.connection;
    user->m_conference = this;

    // A start given up throws with nothing of the participant running; the
    // connection stays the login's, to be closed by it.
    const auto giveBack = [&] {
        user->m_connection = nullptr;
        m_host.FreeMeetingUser(user);
    };
    bool started = false;
    ThreadShortage::UndoIfShort([&] { started = user->StartMeetingUser(); }, giveBack);
    if (!started) {
        threadError = user->StartError();
        giveBack();
        Refuse(login.connection, {LOGIN_USER_START_FAILED});
        // A login refused for want of a thread is counted in the Login
        // shortage's lines, not logged a line each.
        if (threadError == 0)
            SERVER_LOG(ServerLogger::kError,
                       "UserLoginlLocalConfer:StartMeetingUser Error!User:%s,ConfiID:%d.", name.c_str(),
                       login.confId);
        return -1;
    }
    // The participant owns the connection from here on; its writer sends the
    // reply first. A reply that finds no memory ends the connection, and the
    // participant leaves as any other does.
    login.connection = nullptr;
    login.notice.emplace(std::move(notice));
    user->QueueFrame(replyBytes.data(), static_cast<uint32_t>(replyBytes.size()));
    user->m_admission = ++m_admissions;
    place.mapped() = user;
    users->insert(std::move(place));
    m_host.LoginShortage().Check();
    return 0;
}

void CConference::SendLoginInfo(uint32_t userId, const SharedFrame& notice)
{
    uint64_t admission = 0;
    {
        const ParticipantRef user = FindUser(userId);
        if (!user)
            return;
        admission = user->m_admission;
    }
    // Logins into one conference run side by side: a participant admitted
    // between this one's admission and this announcement already has it in
    // its reply, and would list it twice.
    SendToLocal(notice, [userId, admission](uint32_t id, const CMeetingUser& user) {
        return id == userId || user.m_admission < admission;
    });
}

void CConference::Announce(const FloorControl::Notices& notices)
{
    for (const UserSpeakStatus& notice : notices)
        AnnounceFloor(notice);
}

void CConference::AnnounceFloor(const UserSpeakStatus& notice)
{
    // The floor has changed already: a participant's notice is the one it
    // brought encoded at its login, so that none is lost for want of memory.
    std::optional<SharedFrame> made;
    if (const ParticipantRef user = FindUser(notice.userID))
        made = notice.speakStatus == 2   ? user->m_speakingNotice
               : notice.speakStatus == 0 ? user->m_silentNotice
                                         : std::nullopt;
    if (made)
        Broadcast(*made);
    else
        Broadcast(notice);
}

int CConference::UserLogoutLocalCofer(uint32_t userId)
{
    SERVER_LOG(ServerLogger::kInfo, "CConference::UserLogoutLocalCofer,UserID:%d.", userId);
    CMeetingUser* user = nullptr;
    {
        LockedMap<uint32_t, CMeetingUser*>::WriteGuard users(m_ConferUsers);
        const auto it = users->find(userId);
        if (it == users->end()) {
            SERVER_LOG(ServerLogger::kInfo, "CConference::UserLogoutLocalCofer, UserID:%d is not existed",
                       userId);
            return -1;
        }
        user = it->second;
        users->erase(it);
        SERVER_LOG(ServerLogger::kInfo,
                   "CConference::UserLogoutLocalCofer, UserID:%d has been deleted ,Current User Count:%d",
                   userId, static_cast<int>(users->size()));
    }
    // Off the list, the participant is nobody's but this departure's, which
    // must end it whole: what follows allocates nothing, and the videos,
    // which may, are given up alone, each source on its own: one that meets
    // a shortage must not leave the departed a viewer of the next, relayed
    // to an address that is no longer in the conference.
    if (m_video) {
        LockedMap<uint32_t, CMeetingUser*>::ReadGuard users(m_ConferUsers);
        for (const auto& [id, other] : *users)
            if (other->m_type != CDeviceItem::kLink)
                WorkShortage::Run("a departure's video", [&] { m_video->StopVideoFor(*other, userId); });
    }
    user->LockForStop();
    if (m_video)
        WorkShortage::Run("a departure's video", [&] { m_video->StopVideoChannel(*user); });
    user->StopMeetingUser();
    user->m_lock.DoneWriting();

    if (const uint32_t next = m_floor.Leave(userId)) {
        UserSpeakStatus speaking;
        speaking.userID = next;
        speaking.speakStatus = 2;
        // One that came by a link has no notice made: encoding it may find
        // no memory, and then the notice alone is given up.
        WorkShortage::Run("a departure's floor notice", [&] { AnnounceFloor(speaking); });
    }
    FlushForeignSenderLog(userId);
    if (user->m_quitNotice)
        Broadcast(*user->m_quitNotice);
    m_host.FreeMeetingUser(user);
    return 0;
}

void CConference::HandleDevExitCmd(uint32_t userId, bool quiet)
{
    SERVER_LOG(ServerLogger::kWarn, "CConference::HandleDevExitCmd Userid: %d,ErrorType: %d.", userId,
               quiet ? 1 : 0);
    if (!IsKnownDevice(userId)) {
        SERVER_LOG(ServerLogger::kError, "CConference::HandleDevExitCmd() ErrorFind User Userid: %d.",
                   userId);
        return;
    }
    // A quiet end gets the same clean-up as a full one: its floor, its video
    // and the notice to the others would otherwise stay behind.
    UserLogoutLocalCofer(userId);
    if (CloseIfEmpty(m_record.confId))
        SERVER_LOG(ServerLogger::kInfo,
                   " CConference::HandleDevExitCmd,本地MCU上指定会议室用户数为零,本地会议室关闭,ConfID:%d.",
                   m_record.confId);
}

bool CConference::CloseIfEmpty(uint32_t confId)
{
    if (LocalUserCount() != 0)
        return false;
    if (!m_host.AddConfToDelList(confId, 0))
        ForgetMeeting(confId);
    return true;
}

void CConference::ForgetMeeting(uint32_t confId)
{
    // Under the participant map, as the manager's close decides: a login
    // that got in meanwhile keeps the meeting it joined.
    LockedMap<uint32_t, CMeetingUser*>::WriteGuard users(m_ConferUsers);
    for (const auto& [id, user] : *users)
        if (user->IsLocal())
            return;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (!m_active || m_record.confId != confId)
            return;
    }
    {
        std::lock_guard<std::mutex> lock(m_banLock);
        m_bans.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_bannerLock);
        m_banner.clear();
    }
    m_floor.Reset(m_record.floorMode);
}

void CConference::SetConfEnd()
{
    SERVER_LOG(ServerLogger::kInfo, "CConference::SetConfEnd 设置会议结束 ConfID:%d.", m_record.confId);
    {
        LockedMap<uint32_t, CMeetingUser*>::WriteGuard users(m_ConferUsers);
        m_leaving.swap(*users);
    }
    // Each connection ends once its notice has gone out, each writer on its
    // own, and all of them get one bounded wait in all (HangUp): a peer that
    // does not read delays nobody else's notice, and the end takes no longer
    // than that wait, however many peers are stuck.
    for (auto& [id, user] : m_leaving) {
        user->m_state = CDeviceItem::kClosing;
        if (user->IsLocal()) {
            if (m_endNotice)
                user->Send(*m_endNotice);
            user->HangUpWhenSent();
        }
    }
}

void CConference::BeginEnd()
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (!m_open || m_ending != Ending::kNone)
            return;
        m_active = false;
    }
    m_ending = Ending::kNotified;
    SetConfEnd();
}

void CConference::HangUp(std::chrono::steady_clock::time_point deadline)
{
    if (m_ending != Ending::kNotified)
        return;
    m_ending = Ending::kHungUp;
    for (auto& [id, user] : m_leaving) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (user->IsLocal())
            user->WaitHungUp(static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)));
    }
    // Their threads are waited for only in Close, once all have been told to
    // end: ending one after another, each would cost a scheduling round of
    // its own, which on a busy machine adds up to seconds for a crowd.
    for (auto& [id, user] : m_leaving) {
        // Waits for anyone still sending to it.
        user->LockForStop();
        if (m_video)
            m_video->StopVideoChannel(*user);
        if (user->IsLocal())
            user->BeginStopMeetingUser();
    }
}

void CConference::EndParticipants()
{
    for (auto& [id, user] : m_leaving) {
        if (user->IsLocal())
            user->EndStop();
        user->m_lock.DoneWriting();
        m_host.FreeMeetingUser(user);
    }
    m_leaving.clear();
    {
        std::lock_guard<std::mutex> lock(m_banLock);
        m_bans.clear();
    }
    std::map<uint32_t, CMcuUser*> links;
    {
        LockedMap<uint32_t, CMcuUser*>::WriteGuard held(m_links);
        links.swap(*held);
    }
    for (auto& [id, link] : links) {
        link->StopMcuUser();
        m_host.FreeMcuUser(link);
    }
    m_floor.Reset(m_record.floorMode);
}

void CConference::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (!m_open)
            return;
    }
    BeginEnd();
    HangUp(std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndFlushMs));
    EndParticipants();
    m_ending = Ending::kNone;
    std::unique_lock<std::mutex> lock(m_queueLock);
    // A close on a pool worker must not wait for this conference's run while
    // it is still queued behind: it takes the run back (its messages are for
    // participants the end has stopped) and waits only for one in progress.
    if (m_scheduled && Cancel())
        m_scheduled = false;
    m_idle.wait(lock, [this] { return !m_scheduled; });
    m_queue.clear();
    m_shares.Clear();
    m_foreignSenderLog.clear();
    m_record = ConferenceRecord{};
    m_open = false;
    std::lock_guard<std::mutex> banner(m_bannerLock);
    m_banner.clear();
}
