#include "DatabaseObject.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <strings.h>

#include "ByteIo.h"
#include "ServerLogger.h"

namespace {
constexpr size_t kPasswordBytes = 32;

// The first 32 bytes of a password as a C string would hold them: up to the
// first NUL, zero-padded.
std::array<uint8_t, kPasswordBytes> PasswordBlock(std::string_view password)
{
    std::array<uint8_t, kPasswordBytes> block{};
    for (size_t i = 0; i < password.size() && i < kPasswordBytes && password[i] != '\0'; ++i)
        block[i] = static_cast<uint8_t>(password[i]);
    return block;
}

// Equal in the first 32 bytes, compared in constant time.
bool PasswordsMatch(std::string_view stored, std::string_view given)
{
    const auto a = PasswordBlock(stored);
    const auto b = PasswordBlock(given);
    uint8_t diff = 0;
    for (size_t i = 0; i < kPasswordBytes; ++i)
        diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

std::string_view CString(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Gateways log in with names that begin with "gw".
bool IsGateway(std::string_view name)
{
    return name.size() >= 2 && (name[0] == 'g' || name[0] == 'G') && (name[1] == 'w' || name[1] == 'W');
}

void Console(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}
} // namespace

DatabaseObject::DatabaseObject()
{
    for (size_t i = 0; i < kQueues; ++i)
        m_workers[i].SetQueue(&m_queues[i]);
}

DatabaseObject::~DatabaseObject() = default;

bool DatabaseObject::Start(const char* hostAddress)
{
    m_hostAddress = std::string(CutUtf8(hostAddress ? hostAddress : "", kHostAddressBytes));
    if (!EnsureOpen()) {
        SERVER_LOG(ServerLogger::kError, "open database error!");
        return false;
    }
    if (!LoadAll())
        return false;
    for (Queue queue : {Queue::kConference, Queue::kUser, Queue::kLog, Queue::kMcu, Queue::kKick})
        WorkerOf(queue).Start(&QueueOf(queue), ConnectionString().c_str(),
                              kIntervalMs[static_cast<size_t>(queue)]);
    return true;
}

bool DatabaseObject::LoadAll()
{
    return LoadConfInfo() && LoadUserInfo() && LoadConfUsers() && LoadWBDocs() && LoadShareDocs() &&
           LoadDeviceInfo() && BuildConfDevices() && LoadMcuInfo();
}

void DatabaseObject::StopWorkers()
{
    for (Queue queue : {Queue::kUser, Queue::kConference, Queue::kMcu, Queue::kLog, Queue::kKick})
        WorkerOf(queue).Stop();
}

void DatabaseObject::RemoveMcuRowsAndStop(int32_t mcuID)
{
    if (WasEverOpened()) {
        DeleteMcuConf(0, mcuID);
        DeleteRtUsersOfMcu(mcuID, 0);
    } else {
        SERVER_LOG(
            ServerLogger::kInfo,
            "DatabaseObject::RemoveMcuRowsAndStop no database was opened, no run-time rows to remove.");
    }
    StopWorkers();
}

template <class Record, class ReadRow>
bool DatabaseObject::Load(const char* select, SqlQueue* lock, const char* failText, const char* exceptionText,
                          std::vector<Record>& list, ReadRow readRow)
{
    try {
        std::optional<SqlQueue::ReadGuard> reading;
        if (lock)
            reading.emplace(*lock);
        if (!Execute(SqlStatement(select), false)) {
            SERVER_LOG(ServerLogger::kError, "%s", failText);
            return false;
        }
        std::vector<Record> rows;
        for (; !IsEof(); MoveNext())
            rows.push_back(readRow());
        CloseRecordset();
        list.swap(rows);
        return true;
    } catch (const std::exception&) {
        CloseRecordset();
        SERVER_LOG(ServerLogger::kError, "%s", exceptionText);
        return false;
    }
}

bool DatabaseObject::LoadConfInfo()
{
    using R = ConfInfoRecord;
    return Load("SELECT * FROM T_ConfInfo ORDER BY ConfID", &QueueOf(Queue::kConference),
                "read database ConfInfo table error!", "read database ConfInfo table try catch error!",
                m_conferences, [this] {
                    R r;
                    r.ConfID = GetInt("ConfID");
                    r.ConfName = GetText("ConfName", R::kConfName);
                    r.TelConfName = GetText("TelConfName", R::kTelConfName);
                    r.MaxUserCount = GetInt("MaxUserCount");
                    r.CurUserCount = GetInt("CurUserCount");
                    r.StartTime = GetText("StartTime", R::kTime);
                    r.EndTime = GetText("EndTime", R::kTime);
                    r.ConfDesc = GetText("ConfDesc", R::kConfDesc);
                    r.ConfMode = GetInt("ConfMode");
                    r.ConfType = GetInt("ConfType");
                    r.FTPDeviceID = GetInt("FTPDeviceID");
                    r.STRCDeviceID = GetInt("STRCDeviceID");
                    return r;
                });
}

bool DatabaseObject::LoadDeviceInfo()
{
    using R = DeviceInfoRecord;
    return Load("select * from T_DeviceInfo order by DeviceID", nullptr,
                "read database DeviceInfo table error!", "read database DeviceInfo table try catch error!",
                m_devices, [this] {
                    R r;
                    r.DeviceID = GetInt("DeviceID");
                    r.DeviceTypeID = GetInt("DeviceTypeID");
                    r.GroupDeviceID = GetInt("GroupDeviceID");
                    r.DeviceServerPort = GetInt("DeviceServerPort");
                    r.DeviceServerIP = GetText("DeviceServerIP", R::kServerIP);
                    return r;
                });
}

bool DatabaseObject::LoadUserInfo()
{
    using R = UserInfoRecord;
    return Load("select * from T_UserInfo order by UserID", nullptr, "read database UserInfo table error!",
                "read database UserInfo table try catch error!", m_users, [this] {
                    R r;
                    r.UserID = GetInt("UserID");
                    r.UserName = GetText("UserName", R::kUserName);
                    r.UserPassword = GetText("UserPassword", R::kPassword);
                    r.TelUserName = GetText("TelUserName", R::kTelUserName);
                    r.TelUserPassword = GetText("TelUserPassword", R::kPassword);
                    r.DisplayName = GetText("DisplayName", R::kDisplayName);
                    r.UserSex = GetInt("UserSex");
                    r.EMail = GetText("EMail", R::kEMail);
                    r.Telephone = GetText("Telephone", R::kTelephone);
                    r.AdminID = GetInt("AdminID");
                    r.CardID = GetText("CardID", R::kCardID);
                    r.Mobile = GetText("Mobile", R::kMobile);
                    r.Accounts = GetText("Accounts", R::kAccounts);
                    return r;
                });
}

bool DatabaseObject::LoadConfUsers()
{
    return Load("select * from T_ConfUsers order by ConfID", nullptr, "read database ConfUsers table error!",
                "read database ConfUsers table try catch error!", m_confUsers, [this] {
                    ConfUserRecord r;
                    r.ConfID = GetInt("ConfID");
                    r.UserID = GetInt("UserID");
                    r.UserRight = GetInt("UserRight");
                    return r;
                });
}

bool DatabaseObject::LoadWBDocs()
{
    using R = WBDocRecord;
    return Load("select * from T_WBDocsList order by ParentID", nullptr,
                "read database T_WBDocsList table error!",
                "read database T_WBDocsList table try catch error!", m_wbDocs, [this] {
                    R r;
                    r.DocID = GetInt("DocID");
                    r.ConfID = GetInt("ConfID");
                    r.ParentID = GetInt("ParentID");
                    r.Type = GetSmall("Type");
                    r.DocName = GetText("DocName", R::kText);
                    r.HostIP = GetText("HostIP", kHostAddressBytes);
                    r.FilePath = GetText("FilePath", R::kText);
                    r.CompressType = GetSmall("CompressType");
                    r.FileCount = static_cast<uint16_t>(GetInt("FileCount"));
                    r.UserID = GetInt("UserID");
                    r.CheckCode = GetInt("CheckCode");
                    r.PicWidth = static_cast<uint16_t>(GetInt("PicWidth"));
                    r.PicHeight = static_cast<uint16_t>(GetInt("PicHeight"));
                    return r;
                });
}

bool DatabaseObject::LoadShareDocs()
{
    using R = ShareDocRecord;
    return Load("select * from T_ShareDocsList order by ParentID", nullptr,
                "read database T_ShareDocsList table error!",
                "read database T_ShareDocsList table try catch error!", m_shareDocs, [this] {
                    R r;
                    r.DocID = GetInt("DocID");
                    r.ConfID = GetInt("ConfID");
                    r.ParentID = GetInt("ParentID");
                    r.Type = GetSmall("Type");
                    r.DocName = GetText("DocName", R::kText);
                    r.HostIP = GetText("HostIP", kHostAddressBytes);
                    r.Url = GetText("Url", R::kText);
                    r.UrlFlag = GetSmall("UrlFlag");
                    r.UserID = GetInt("UserID");
                    r.CheckCode = GetInt("CheckCode");
                    return r;
                });
}

void DatabaseObject::ReloadDocs()
{
    LoadShareDocs();
    LoadWBDocs();
}

bool DatabaseObject::LoadMcuInfo()
{
    return Load("select * from T_McuInfo order by mcuID", nullptr, "read database McuInfo table error!",
                "read database McuInfo table try catch error!", m_servers, [this] {
                    McuInfoRecord r;
                    r.mcuID = GetInt("mcuID");
                    r.mcuIP = GetText("mcuIP");
                    r.mcuPort = GetInt("mcuPort");
                    r.dwAudioPort = GetInt("dwAudioPort");
                    return r;
                });
}

bool DatabaseObject::LoadRtConfInfo()
{
    return Load("select * from RT_ConfInfo  order by confID ", &QueueOf(Queue::kConference),
                "read database RT_ConfInfo  table error!", "read database RT_ConfInfo table try catch error!",
                m_rtConferences, [this] {
                    RtConfRecord r;
                    r.confID = GetInt("confID");
                    r.CurUserCount = GetInt("CurUserCount");
                    r.ConfLocked = GetInt("ConfLocked");
                    r.UserControlerId = GetInt("UserControlerId");
                    r.UserControledId = GetInt("UserControledId");
                    r.ConferCharSize = GetInt("ConferCharSize");
                    r.ConferChar = GetText("ConferChar");
                    r.RollTime = GetInt("RollTime");
                    r.FontColor = GetInt("FontColor");
                    return r;
                });
}

bool DatabaseObject::LoadRtUserInfo()
{
    return Load("select * from RT_UserInfo  order by UserID ", &QueueOf(Queue::kUser),
                "read database RT_UserInfo  table error!", "read database RT_UserInfo table try catch error!",
                m_rtUsers, [this] {
                    RtUserRecord r;
                    r.userID = GetInt("userID");
                    r.mcuID = GetInt("mcuID");
                    r.confID = GetInt("confID");
                    r.bUserType = GetSmall("bUserType");
                    r.bHasAudio = GetInt("bHasAudio");
                    r.bHasVideo = GetInt("bHasVideo");
                    r.bSpeekStatus = GetSmall("bSpeekStatus");
                    r.bDataStatus = GetSmall("bDataStatus");
                    r.nVideoDeviceCount = GetInt("nVideoDeviceCount");
                    r.nCurVideoDevIndex = GetInt("nCurVideoDevIndex");
                    r.bBroadcasting = GetInt("bBroadcasting");
                    r.szUserName = GetText("szUserName");
                    return r;
                });
}

bool DatabaseObject::LoadRtUserKicked()
{
    return Load("select * from RT_UserKickedInfo  order by UserID ", &QueueOf(Queue::kKick),
                "read database UserKickedInfo  table error!",
                "read database UserKickedInfo table try catch error!", m_kickedUsers, [this] {
                    RtUserKickedRecord r;
                    r.userID = GetInt("userID");
                    r.confID = GetInt("confID");
                    r.bKicked = GetInt("bKicked");
                    r.LeftTime = GetInt("LeftTime");
                    r.lastTime = GetInt("lastTime");
                    return r;
                });
}

bool DatabaseObject::LoadRtMcuConf()
{
    return Load("select * from RT_McuConfInfo order by mcuID", &QueueOf(Queue::kMcu),
                "read database McuConfInfo table error!", "read database McuConfInfo table try catch error!",
                m_serverConferences, [this] {
                    McuConfRecord r;
                    r.mcuID = GetInt("mcuID");
                    r.confID = GetInt("confID");
                    return r;
                });
}

bool DatabaseObject::BuildConfDevices()
{
    m_confDevices.clear();
    for (const ConfInfoRecord& conf : m_conferences) {
        ConfDevicesRecord r;
        r.ConfID = conf.ConfID;
        for (const DeviceInfoRecord& device : m_devices) {
            if (device.DeviceID == conf.FTPDeviceID) {
                r.FtpIP = device.DeviceServerIP;
                r.FtpPort = device.DeviceServerPort;
            }
            if (device.DeviceID == conf.STRCDeviceID) {
                r.StrcIP = device.DeviceServerIP;
                r.StrcPort = device.DeviceServerPort;
            }
        }
        m_confDevices.push_back(std::move(r));
    }
    return true;
}

bool DatabaseObject::readConfUsersDetails()
{
    m_confUserDetails.clear();
    for (const ConfUserRecord& confUser : m_confUsers) {
        if (confUser.ConfID < 1) {
            SERVER_LOG(ServerLogger::kError, "confId:%d,readConfUsersDetails error!", confUser.ConfID);
            return false;
        }
        for (const UserInfoRecord& user : m_users) {
            if (user.UserID < 0) {
                SERVER_LOG(ServerLogger::kError, "userid:%d,readConfUsersDetails error!", user.UserID);
                return false;
            }
            if (user.UserID == confUser.UserID)
                m_confUserDetails.push_back({confUser.ConfID, user.UserID, user.DisplayName});
        }
    }
    return true;
}

const UserInfoRecord* DatabaseObject::FindUser(int32_t userID) const
{
    for (const UserInfoRecord& user : m_users)
        if (user.UserID == userID)
            return &user;
    return nullptr;
}

const ConfInfoRecord* DatabaseObject::FindConf(int32_t confID) const
{
    for (const ConfInfoRecord& conf : m_conferences)
        if (conf.ConfID == confID)
            return &conf;
    return nullptr;
}

const ConfUserRecord* DatabaseObject::FindConfUser(int32_t userID, int32_t confID) const
{
    for (const ConfUserRecord& confUser : m_confUsers)
        if (confUser.UserID == userID && confUser.ConfID == confID)
            return &confUser;
    return nullptr;
}

const RtConfRecord* DatabaseObject::FindRtConf(int32_t confID) const
{
    for (const RtConfRecord& conf : m_rtConferences)
        if (conf.confID == confID)
            return &conf;
    return nullptr;
}

int32_t DatabaseObject::FindUserByLogin(std::string_view login, std::string_view password,
                                        std::string* displayName)
{
    login = CString(login);
    for (const UserInfoRecord& user : m_users) {
        const bool named = user.UserName == login || EqualIgnoringCase(user.CardID, login) ||
                           EqualIgnoringCase(user.Accounts, login);
        if (!named || !PasswordsMatch(user.UserPassword, password))
            continue;
        if (displayName)
            *displayName = std::string(CutUtf8(user.DisplayName, kDisplayNameBytes));
        return user.UserID;
    }
    return 0;
}

int32_t DatabaseObject::GetUserRight(int32_t userID, int32_t confID) const
{
    const ConfUserRecord* confUser = FindConfUser(userID, confID);
    return confUser ? confUser->UserRight : -1;
}

int DatabaseObject::UserLogin(std::string& loginName, std::string_view password, std::string_view address,
                              int32_t confID, int32_t& userRight, int32_t& userID)
{
    if (!LoadAll())
        return kLoadFailed;
    if (IsGateway(loginName))
        Console("网关登陆\n");
    std::string displayName;
    const int32_t found = FindUserByLogin(loginName, password, &displayName);
    if (found == 0)
        return kNoSuchUser;
    loginName = displayName;
    WriteToT_Log(found, confID, address, "用户登录");
    userID = found;
    const ConfUserRecord* confUser = FindConfUser(found, confID);
    if (!confUser)
        return kNoSuchUser;
    userRight = confUser->UserRight;
    OnlineUserRecord online;
    online.UserID = found;
    online.ConfID = confID;
    online.name = std::string(CutUtf8(loginName, OnlineUserRecord::kName));
    online.address = std::string(CutUtf8(CString(address), OnlineUserRecord::kAddress));
    m_onlineUsers.push_back(std::move(online));
    return kLoginOk;
}

int DatabaseObject::UserLogout(int32_t confID, int32_t userID)
{
    for (auto it = m_onlineUsers.begin(); it != m_onlineUsers.end(); ++it) {
        if (it->UserID != userID || it->ConfID != confID)
            continue;
        const OnlineUserRecord online = std::move(*it);
        m_onlineUsers.erase(it);
        if (IsGateway(online.name))
            Console("网关登出\n");
        return WriteToT_Log(userID, confID, online.address, "用户登出");
    }
    return kNotOnline;
}

int DatabaseObject::GetUserConferences(std::vector<uint8_t>& entries, uint32_t& byteCount,
                                       std::string& loginName, std::string_view password)
{
    if (!LoadAll())
        return kLoadFailed;
    std::string displayName;
    const int32_t userID = FindUserByLogin(loginName, password, &displayName);
    if (userID == 0)
        return kNoSuchUser;
    loginName = displayName;
    LoadRtConfInfo();

    // Every byte of an entry is written: the gaps go out as zeros.
    std::vector<uint8_t> out;
    for (const ConfUserRecord& confUser : m_confUsers) {
        if (confUser.UserID != userID || confUser.UserRight == 0)
            continue;
        for (const ConfInfoRecord& conf : m_conferences) {
            if (conf.ConfID != confUser.ConfID)
                continue;
            const RtConfRecord* running = FindRtConf(conf.ConfID);
            ByteWriter w(kConferenceEntryBytes);
            w.U32(0, static_cast<uint32_t>(conf.ConfID));
            w.Text(4, 20, conf.ConfName, true);
            w.U16(26, static_cast<uint16_t>(conf.MaxUserCount));
            w.U16(28, static_cast<uint16_t>(running ? running->CurUserCount : 0));
            const std::vector<uint8_t> entry = w.Take();
            out.insert(out.end(), entry.begin(), entry.end());
        }
    }
    entries = std::move(out);
    byteCount = static_cast<uint32_t>(entries.size());
    return kLoginOk;
}

bool DatabaseObject::IsConfFull(int32_t confID)
{
    LoadRtConfInfo();
    const ConfInfoRecord* conf = FindConf(confID);
    const RtConfRecord* running = FindRtConf(confID);
    const int32_t maxCount = conf ? conf->MaxUserCount : 0;
    const int32_t curCount = running ? running->CurUserCount : 0;
    SERVER_LOG(ServerLogger::kError, "max_count:%d  cur_count:%d", maxCount, curCount);
    return maxCount == 0 || maxCount <= curCount;
}

int DatabaseObject::GetConfDetails(int32_t confID, ConfDetails& details)
{
    if (const ConfInfoRecord* conf = FindConf(confID)) {
        details.ConfMode = conf->ConfMode;
        details.ConfType = conf->ConfType;
    }
    LoadRtConfInfo();
    if (const RtConfRecord* running = FindRtConf(confID)) {
        details.ConfLocked = running->ConfLocked;
        details.controller = running->UserControlerId;
        details.controlled = running->UserControledId;
        details.banner = running->ConferChar;
        details.bannerBytes = running->ConferCharSize;
        details.RollTime = running->RollTime;
        details.FontColor = running->FontColor;
    }
    for (const ConfDevicesRecord& devices : m_confDevices) {
        if (devices.ConfID != confID)
            continue;
        details.ftpAddress = devices.FtpIP;
        details.ftpPort = static_cast<uint16_t>(devices.FtpPort);
        details.strcAddress = devices.StrcIP;
        details.strcPort = static_cast<uint16_t>(devices.StrcPort);
        return 0;
    }
    return 1;
}
