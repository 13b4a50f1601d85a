#include "VideoRelay.h"

#include "Commands.h"
#include "Conference.h"
#include "MeetingUser.h"
#include "ServerLogger.h"

void VideoRelay::HandleRequestVideo(CConference& conference, uint32_t sender, const RequestVideo& request)
{
    const uint32_t sourceId = request.sourceUserID;
    StartRecvVideo answer;
    std::optional<StartSendVideo> startSend;
    {
        LockedMap<uint32_t, CMeetingUser*>::ReadGuard users(conference.Users());
        if (users->find(sender) == users->end())
            return;
        const auto it = users->find(sourceId);
        CMeetingUser* source = it == users->end() ? nullptr : it->second;
        if (!source || !source->bHasVideo) {
            answer.result = 1;
        } else {
            answer.sourceUserID = sourceId;
            CVideoChannel& channel = source->m_videoChannel;
            if (!channel.IsOpen()) {
                const int opened = channel.Start() ? 1 : -1;
                SERVER_LOG(ServerLogger::kInfo, "打开用户视频源结果---%d---", opened);
                if (opened < 0) {
                    answer.result = 2;
                } else {
                    startSend = StartSendVideo{};
                    startSend->recvPort = channel.ReceivePort();
                    SERVER_LOG(ServerLogger::kInfo, "通知本地视频源开始发送数据---%d-%d--", sourceId,
                               startSend->recvPort);
                }
            }
            if (answer.result == 0) {
                channel.ExpectViewer(sender);
                answer.sendPort = channel.SendPort();
            }
        }
    }
    if (startSend)
        conference.SendTo(sourceId, *startSend);
    conference.SendTo(sender, answer);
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
    user.m_videoChannel.Stop();
}

void VideoRelay::StopVideoFor(CMeetingUser& source, uint32_t receiver)
{
    CVideoChannel& channel = source.m_videoChannel;
    if (!channel.RemoveReceiver(receiver) || channel.Watched())
        return;
    if (channel.Stop())
        channel.TellSourceToStop();
}
