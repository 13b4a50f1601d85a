// The run-time writers: each builds its statement with bound values and
// queues it for its worker.
#include <algorithm>
#include <ctime>
#include <span>

#include "Commands.h"
#include "DatabaseObject.h"
#include "ServerLogger.h"

namespace {
using V = SqlStatement::Value;

V Int(int32_t value)
{
    return V(static_cast<int64_t>(value));
}

V Text(std::string_view text)
{
    return V(std::string(text));
}

template <class List, class Pred> void RemoveIf(List& list, Pred pred)
{
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

std::string LocalTimeText()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d   %H:%M:%S", &local);
    return text;
}
} // namespace

bool DatabaseObject::SetUserBroadcasting(int32_t userID, int32_t mcuID, int32_t confID, int32_t value)
{
    if (userID <= 0 || mcuID <= 0 || confID <= 0 || value < 0)
        return false;
    Append(Queue::kUser,
           {"update RT_UserInfo set bBroadcasting=? where (confID = ?) and (userID = ?) and mcuID = ?",
            {Int(value), Int(confID), Int(userID), Int(mcuID)}});
    return true;
}

bool DatabaseObject::SetUserDataStatus(int32_t userID, int32_t mcuID, int32_t confID, int32_t value)
{
    if (userID <= 0 || mcuID <= 0 || confID <= 0 || value < 0)
        return false;
    Append(Queue::kUser,
           {"update RT_UserInfo set bDataStatus=? where (confID = ?) and (userID = ?) and mcuID = ?",
            {Int(value), Int(confID), Int(userID), Int(mcuID)}});
    return true;
}

bool DatabaseObject::SetUserSpeakStatus(int32_t userID, int32_t mcuID, int32_t confID, int32_t value)
{
    if (userID <= 0 || mcuID <= 0 || confID <= 0 || value < 0)
        return false;
    Append(Queue::kUser,
           {"update RT_UserInfo set bSpeekStatus=? where (confID = ?) and (userID = ?) and mcuID = ?",
            {Int(value), Int(confID), Int(userID), Int(mcuID)}});
    return true;
}

bool DatabaseObject::SetUserDevices(int32_t userID, int32_t mcuID, int32_t confID, int32_t hasVideo,
                                    int32_t hasAudio, int32_t deviceCount, int32_t currentDevice)
{
    if (userID <= 0 || mcuID <= 0 || confID <= 0)
        return false;
    Append(Queue::kUser, {"update RT_UserInfo set bHasAudio=?,bHasVideo = ?,nVideoDeviceCount = ?,"
                          "nCurVideoDevIndex= ? where (confID = ?) and (userID = ?) and mcuID = ?",
                          {Int(hasAudio), Int(hasVideo), Int(deviceCount), Int(currentDevice), Int(confID),
                           Int(userID), Int(mcuID)}});
    return true;
}

bool DatabaseObject::InsertRtUser(int32_t userID, int32_t mcuID, int32_t confID, int32_t userType,
                                  std::string_view userName)
{
    Append(Queue::kUser,
           {"INSERT INTO RT_UserInfo (userID,mcuID,confID,bUserType,szUserName) VALUES(?,?,?,?,?)",
            {Int(userID), Int(mcuID), Int(confID), Int(userType), Text(userName)}});
    return true;
}

bool DatabaseObject::DeleteRtUser(int32_t userID, int32_t mcuID, int32_t confID)
{
    if (userID < 0 || mcuID < 0 || confID < 0)
        return false;
    if (mcuID != 0)
        Append(Queue::kUser, {"DELETE FROM RT_UserInfo where (confID = ?) and (userID = ?) and (mcuID = ?)",
                              {Int(confID), Int(userID), Int(mcuID)}});
    else
        Append(Queue::kUser,
               {"DELETE FROM RT_UserInfo where (confID = ?) and (userID = ?) ", {Int(confID), Int(userID)}});
    RemoveIf(m_rtUsers, [&](const RtUserRecord& r) {
        return r.confID == confID && r.userID == userID && (mcuID == 0 || r.mcuID == mcuID);
    });
    return true;
}

bool DatabaseObject::DeleteRtUsersOfMcu(int32_t mcuID, int32_t confID)
{
    if (confID != 0)
        Append(Queue::kUser,
               {"DELETE FROM RT_UserInfo WHERE (mcuID = ?) and (confID = ?)", {Int(mcuID), Int(confID)}});
    else
        Append(Queue::kUser, {"DELETE FROM RT_UserInfo WHERE (mcuID = ?)", {Int(mcuID)}});
    RemoveIf(m_rtUsers,
             [&](const RtUserRecord& r) { return r.mcuID == mcuID && (confID == 0 || r.confID == confID); });
    return true;
}

bool DatabaseObject::UpdateConfUserCount(int32_t confID, int32_t count)
{
    Append(Queue::kConference,
           {"update RT_ConfInfo set CurUserCount=? where ConfID=?", {Int(count), Int(confID)}});
    Append(Queue::kConference,
           {"update T_ConfInfo set CurUserCount=? where ConfID=?", {Int(count), Int(confID)}});
    return true;
}

bool DatabaseObject::InsertRtConf(int32_t confID)
{
    Append(
        Queue::kConference,
        {"INSERT INTO RT_ConfInfo (confID,CurUserCount,ConfLocked,ConferCharSize,ConferChar,UserControlerId,"
         "UserControledId,RollTime,FontColor)Values(?,0,0,0,'',0,0,5,3368652)",
         {Int(confID)}});
    return true;
}

bool DatabaseObject::DeleteRtConf(int32_t confID)
{
    Append(Queue::kConference, {"delete from RT_ConfInfo where ConfID = ?", {Int(confID)}});
    return true;
}

bool DatabaseObject::DeleteRtConfsOfMcu(int32_t mcuID)
{
    for (const McuConfRecord& serverConf : m_serverConferences) {
        if (serverConf.mcuID != mcuID)
            continue;
        RemoveIf(m_rtConferences, [&](const RtConfRecord& r) { return r.confID == serverConf.confID; });
        Append(Queue::kConference, {"DELETE FROM RT_ConfInfo WHERE (ConfID = ?)", {Int(serverConf.confID)}});
    }
    return true;
}

bool DatabaseObject::SetConfBanner(int32_t confID, uint32_t length, const uint8_t* command)
{
    if (!command)
        return false;
    const auto banner = ParseCommand<SetBanner>(std::span<const uint8_t>(command, length));
    if (!banner)
        return false;
    // A cleared banner is stored as an empty text.
    const int32_t bytes = banner->clears ? 0 : static_cast<int32_t>(banner->text.size() + 1);
    Append(Queue::kConference,
           {"update RT_ConfInfo set ConferCharSize=?,ConferChar=?,RollTime=?,FontColor=? where confID = ?",
            {Int(bytes), Text(banner->text), Int(static_cast<int32_t>(banner->rollTime)),
             Int(static_cast<int32_t>(banner->fontColor)), Int(confID)}});
    return true;
}

bool DatabaseObject::SetConfLocked(int32_t confID, int32_t locked)
{
    Append(Queue::kConference,
           {"update RT_ConfInfo set ConfLocked = ? where confID = ?", {Int(locked), Int(confID)}});
    return true;
}

bool DatabaseObject::SetConfController(int32_t confID, int32_t controller, int32_t controlled)
{
    Append(Queue::kConference,
           {"update RT_ConfInfo set UserControlerId = ?,UserControledId =?  where confID = ?",
            {Int(controller), Int(controlled), Int(confID)}});
    return true;
}

bool DatabaseObject::InsertMcuConf(int32_t mcuID, int32_t confID)
{
    Append(Queue::kMcu, {"INSERT INTO RT_McuConfInfo (mcuID,confID)Values(?,?)", {Int(mcuID), Int(confID)}});
    return true;
}

bool DatabaseObject::udpateMcuConfUserCount(int32_t mcuID, int32_t confID, int32_t count)
{
    SqlStatement statement("update RT_McuConfInfo set userNum = ? where mcuID =? and confID =?",
                           {Int(count), Int(mcuID), Int(confID)});
    SERVER_LOG(ServerLogger::kInfo, "udpateMcuConfUserCount,sql: %s", statement.text.c_str());
    Append(Queue::kMcu, std::move(statement));
    return true;
}

bool DatabaseObject::DeleteMcuConf(int32_t confID, int32_t mcuID)
{
    if (confID != 0)
        Append(Queue::kMcu,
               {"DELETE FROM RT_McuConfInfo WHERE (mcuID=?) and (confID=?)", {Int(mcuID), Int(confID)}});
    else
        Append(Queue::kMcu, {"DELETE FROM RT_McuConfInfo WHERE (mcuID=?)", {Int(mcuID)}});
    return true;
}

bool DatabaseObject::clearMcuInfor(int32_t mcuID)
{
    const bool conferences = DeleteMcuConf(0, mcuID);
    const bool users = DeleteRtUsersOfMcu(mcuID, 0);
    if (!conferences || !users) {
        SERVER_LOG(ServerLogger::kError, "clearMcuInfor,error!");
        return false;
    }
    return true;
}

bool DatabaseObject::InsertUserKicked(int32_t userID, int32_t confID, int32_t kicked, int32_t leftTime,
                                      int32_t lastTime)
{
    if (userID <= 0 || confID <= 0)
        return false;
    Append(Queue::kKick,
           {"INSERT INTO RT_UserKickedInfo ( userID,confID ,bKicked,LeftTime ,lastTime) values(?,?,?,?,?)",
            {Int(userID), Int(confID), Int(kicked), Int(leftTime), Int(lastTime)}});
    return true;
}

bool DatabaseObject::UpdateUserKicked(int32_t userID, int32_t confID, int32_t kicked, int32_t leftTime,
                                      int32_t lastTime)
{
    if (userID <= 0 || confID <= 0)
        return false;
    Append(
        Queue::kKick,
        {"update RT_UserKickedInfo set bKicked=?,LeftTime=?,lastTime=? where (confID = ?) and (userID = ?)",
         {Int(kicked), Int(leftTime), Int(lastTime), Int(confID), Int(userID)}});
    return true;
}

bool DatabaseObject::DeleteUserKicked(int32_t userID, int32_t confID)
{
    if (userID < 0 || confID < 0)
        return false;
    if (userID != 0)
        Append(Queue::kKick, {"delete from RT_UserKickedInfo where (confID = ?) and (userID = ?)",
                              {Int(confID), Int(userID)}});
    else
        Append(Queue::kKick, {"delete from RT_UserKickedInfo where (confID = ?)", {Int(confID)}});
    return true;
}

int DatabaseObject::WriteToT_Log(int32_t userID, int32_t confID, std::string_view address,
                                 std::string_view operation)
{
    const UserInfoRecord* user = FindUser(userID);
    const ConfInfoRecord* conf = FindConf(confID);
    if (!user || !conf || !FindConfUser(userID, confID))
        return 1;
    Append(Queue::kLog,
           {"INSERT INTO T_Log (UserName,DisplayName,TelUserName,ConfName,TelConfName,Operation,"
            "LogTime,IPAddress,ConfID) VALUES(?,?,?,?,?,?,?,?,?)",
            {Text(user->UserName), Text(user->DisplayName), Text(user->TelUserName), Text(conf->ConfName),
             Text(conf->TelConfName), Text(operation), Text(LocalTimeText()), Text(address), Int(confID)}});
    return 1;
}
