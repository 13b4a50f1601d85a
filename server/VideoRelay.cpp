#include "VideoRelay.h"

#include <arpa/inet.h>

#include "Commands.h"
#include "Conference.h"
#include "ConferenceLink.h"
#include "DescriptorLimit.h"
#include "ListenThread.h"
#include "McuUser.h"
#include "MeetingUser.h"
#include "ServerLogger.h"
#include "ThreadShortage.h"

namespace {
// CMD_MCU_OPEN_VIDEO and CMD_MCU_STOP_VIDEO: this server's number in the
// header's user field, the source's server in its McuNo field.
template <class Command> std::vector<uint8_t> ToSourceServer(const CMeetingUser& source)
{
    CommandHeader header;
    header.userID = source.ServerMcuNo();
    header.mcuNo = source.m_mcuNo;
    Command command;
    command.sourceUserID = source.m_userId;
    return EncodeCommand(header, command);
}

// CMD_START_SEND_VIDEO: where the source sends its frames.
StartSendVideo AskToSend(const CVideoChannel& channel)
{
    StartSendVideo startSend;
    startSend.recvPort = channel.ReceivePort();
    return startSend;
}
} // namespace

VideoRelay::VideoRelay(const Clock& clock)
    : m_shortage(
          clock,
          ShortageLog::Texts{
              "VideoChannel", "new video channels", "video channels", [] {
                  return "each channel takes two descriptors and a thread; velkron may hold " +
                         std::to_string(DescriptorLimit::Current()) + " open descriptors and keeps " +
                         std::to_string(ListenThread::kHeadroom) +
                         " of them for the participants already in. Viewers asking for a video that "
                         "is not sent yet are refused until some channels close or participants leave.";
              }})
{}

int VideoRelay::OpenVideoFor(CConference& conference, CMeetingUser& source, uint32_t requester,
                             CVideoChannel::Why& why)
{
    m_shortage.Check();
    CVideoChannel& channel = source.m_videoChannel;
    if (source.IsLocal())
        return channel.Start(why) ? 1 : -1;
    // The source's frames come from its server's link address, and the
    // control packets go to that server's media port there.
    LockedMap<uint32_t, CMcuUser*>::ReadGuard links(conference.Links());
    CMcuUser* link = nullptr;
    for (const auto& [id, candidate] : *links)
        if (candidate->m_mcuNo == source.m_mcuNo)
            link = candidate;
    if (!link)
        return -1;
    if (!channel.StartRemote(ntohl(link->m_mediaAddress), link->m_audioPort, why))
        return -1;
    channel.Subscribe(requester);
    std::vector<uint8_t> open = ToSourceServer<McuOpenVideo>(source);
    if (!link->Send(open.data(), static_cast<uint32_t>(open.size()))) {
        channel.Unsubscribe(requester);
        channel.Stop();
        return -1;
    }
    return 0;
}

void VideoRelay::HandleRequestVideo(CConference& conference, uint32_t sender, const RequestVideo& request)
{
    const uint32_t sourceId = request.sourceUserID;
    StartRecvVideo answer;
    std::optional<StartSendVideo> startSend;
    CVideoChannel::Why refused;
    // The answer and the start-send are made before the requester is awaited,
    // and a channel this request opened is closed again when they cannot be:
    // a request given up leaves no channel running for nobody.
    std::vector<uint8_t> answerFrame;
    std::vector<uint8_t> startSendFrame;
    {
        LockedMap<uint32_t, CMeetingUser*>::ReadGuard users(conference.Users());
        if (users->find(sender) == users->end())
            return;
        const auto it = users->find(sourceId);
        CMeetingUser* source = it == users->end() ? nullptr : it->second;
        // Whether a channel was open before: one this request opened is its to close.
        bool wasOpen = true;
        const auto request = [&] {
            if (!source || !source->bHasVideo) {
                answer.result = 1;
            } else {
                answer.sourceUserID = sourceId;
                CVideoChannel& channel = source->m_videoChannel;
                wasOpen = channel.IsOpen();
                if (!wasOpen) {
                    const int result = OpenVideoFor(conference, *source, sender, refused);
                    SERVER_LOG(ServerLogger::kInfo, "打开用户视频源结果---%d---", result);
                    if (result < 0) {
                        answer.result = 2;
                    } else if (result == 1) {
                        startSend = AskToSend(channel);
                        SERVER_LOG(ServerLogger::kInfo, "通知本地视频源开始发送数据---%d-%d--", sourceId,
                                   startSend->recvPort);
                    } else {
                        SERVER_LOG(ServerLogger::kInfo, "请求远程视频源，远程视频源ID:%d，远程McuNo:%d",
                                   sourceId, source->m_mcuNo);
                        answer.result = 4;
                    }
                } else if (channel.IsRemote()) {
                    channel.Subscribe(sender);
                    answer.result = 4;
                } else if (!channel.SourceHeard()) {
                    // Its start-send may have been lost (a shortage here, its
                    // client): asked once only, the source would leave this
                    // viewer and every later one a channel that carries nothing.
                    startSend = AskToSend(channel);
                }
                if (answer.result == 0 || answer.result == 4)
                    answer.sendPort = channel.SendPort();
            }
            answerFrame = EncodeCommand(CommandHeader{}, answer);
            if (startSend)
                startSendFrame = EncodeCommand(CommandHeader{}, *startSend);
            if (answer.result == 0 || answer.result == 4)
                source->m_videoChannel.ExpectViewer(sender);
        };
        // Given up whole, as a command that meets a shortage is (its sender
        // is ended), with the requester no viewer and a channel it opened
        // closed.
        ThreadShortage::UndoIfShort(request, [&] {
            if (!source)
                return;
            CVideoChannel& channel = source->m_videoChannel;
            channel.RemoveReceiver(sender);
            channel.Unsubscribe(sender);
            if (!wasOpen && !channel.Watched())
                channel.Stop();
        });
    }
    // What ran short is worked out once the participants' lock is let go:
    // naming the limit of threads reads all of /proc/self/maps.
    if (refused)
        m_shortage.Refused(refused);
    if (!startSendFrame.empty())
        conference.SendTo(sourceId, startSendFrame);
    conference.SendTo(sender, answerFrame);
}

void VideoRelay::HandleStopVideo(CConference& conference, uint32_t sender, const StopVideo& stop)
{
    LockedMap<uint32_t, CMeetingUser*>::ReadGuard users(conference.Users());
    const auto it = users->find(stop.sourceUserID);
    if (it != users->end())
        StopVideoFor(*it->second, sender);
}

void VideoRelay::StopVideoChannel(CMeetingUser& user)
{
    CVideoChannel& channel = user.m_videoChannel;
    channel.SendClosingControl();
    channel.Stop();
    // Every requester of a source of another server learns that it is gone.
    const std::vector<uint32_t> subscribers = channel.TakeSubscriptions();
    if (subscribers.empty() || !user.m_conference)
        return;
    StartRecvVideo closed;
    closed.result = 1;
    closed.sourceUserID = user.m_userId;
    for (const uint32_t id : subscribers) {
        const ParticipantRef requester = FindParticipant(user.m_conference->Users(), id);
        if (!requester)
            continue;
        CommandHeader header;
        header.userID = id;
        header.mcuNo = requester->m_mcuNo;
        std::vector<uint8_t> packet = EncodeCommand(header, closed);
        requester->Send(packet.data(), static_cast<uint32_t>(packet.size()));
    }
}

void VideoRelay::StopVideoFor(CMeetingUser& source, uint32_t receiver)
{
    CVideoChannel& channel = source.m_videoChannel;
    if (!channel.RemoveReceiver(receiver) || channel.Watched())
        return;
    if (source.IsLocal()) {
        if (channel.Stop())
            channel.TellSourceToStop();
        return;
    }
    if (!channel.IsOpen())
        return;
    StopVideoChannel(source);
    std::vector<uint8_t> stop = ToSourceServer<McuStopVideo>(source);
    if (source.m_conference)
        source.m_conference->RelayToMcu(source.m_mcuNo, stop.data(), static_cast<uint32_t>(stop.size()));
}
