#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DBThread.h"
#include "DbConnection.h"
#include "DbRecords.h"
#include "DocumentRequests.h"
#include "SqlQueue.h"


// The participant asking to add a document: the ids its answer carries and
// its connection's send, which the answer goes out on.
struct DocumentRequester
{
    uint32_t userID = 0;
    uint32_t mcuNo = 0;
    std::function<bool(uint8_t* packet, uint32_t length)> send;
};

// The server's mirror of the conference database: the configuration tables
// loaded into lists that answer login and conference questions, and the
// run-time tables kept up to date through five queues, each drained by its
// own worker. Writers only queue; no caller waits for the database.
class DatabaseObject : public DbConnection
{
public:
    enum class Queue : size_t
    {
        kUser,       // RT_UserInfo, every 100 ms
        kConference, // RT_ConfInfo and T_ConfInfo, every 400 ms
        kMcu,        // RT_McuConfInfo, every 300 ms
        kLog,        // T_Log, every 1000 ms
        kKick,       // RT_UserKickedInfo, every 300 ms
        kCount
    };
    static constexpr size_t kQueues = static_cast<size_t>(Queue::kCount);
    static constexpr uint32_t kIntervalMs[kQueues] = {100, 400, 300, 1000, 300};
    static constexpr size_t kHostAddressBytes = 63;
    // The display name handed back by a login fits a field of this many bytes.
    static constexpr size_t kDisplayNameBytes = 64;
    static constexpr size_t kConferenceEntryBytes = 32;

    // Answers of the login questions.
    static constexpr int kLoginOk = 0;
    static constexpr int kLoadFailed = 4;
    static constexpr int kNoSuchUser = 5;
    static constexpr int kNotOnline = 6;

    DatabaseObject();
    ~DatabaseObject() override;

    // Opens the database named by the connection text, loads the lists and
    // starts the five workers. False when opening or loading fails.
    bool Start(const char* hostAddress);
    // Loads conferences, users, conference users, whiteboard and shared
    // documents, devices and servers, and derives the conference devices;
    // stops at the first failure.
    bool LoadAll();
    // Stops the workers (user, conference, MCU, log, kick), each sending what is still queued.
    void StopWorkers();
    // The server's stop: queues the removal of server `mcuID`'s run-time rows
    // (RT_McuConfInfo, RT_UserInfo) and stops the workers, which send it.
    // Where no database was ever opened there are no rows of this server to
    // remove: nothing is queued, and one INFO line says so.
    void RemoveMcuRowsAndStop(int32_t mcuID);

    bool LoadConfInfo();
    bool LoadDeviceInfo();
    bool LoadUserInfo();
    bool LoadConfUsers();
    bool LoadMcuInfo();
    bool LoadRtConfInfo();
    bool LoadRtUserInfo();
    bool LoadRtUserKicked();
    bool LoadRtMcuConf();
    bool BuildConfDevices();
    bool readConfUsersDetails();

    // Documents. These run their statements directly on this object's own
    // connection, on the thread that loads the lists.
    bool LoadWBDocs();
    bool LoadShareDocs();
    // The shared documents, then the whiteboard documents.
    void ReloadDocs();
    // The highest DocID of the kind's table + 1 (1 when empty); 0 when the
    // table cannot be read.
    uint32_t NextDocID(bool whiteboard);
    // Adds the document of an add request to the conference and answers the
    // participant with the stored document (flag 0) or, when it could not be
    // stored, with flag 1. 0 when stored; 1 when not stored, and when the
    // request is malformed (nothing stored, nothing answered).
    int AddDocument(int32_t confID, std::span<const uint8_t> request, const DocumentRequester& participant);
    // 0 done; 1 when the request is malformed, names no listed document, or the statement failed.
    int DeleteDocument(std::span<const uint8_t> request);
    int SetDocumentName(std::span<const uint8_t> request);
    int MoveDocument(std::span<const uint8_t> request);

    // Run-time writers: false, with nothing queued, when their checks fail.
    bool SetUserBroadcasting(int32_t userID, int32_t mcuID, int32_t confID, int32_t value);
    bool SetUserDataStatus(int32_t userID, int32_t mcuID, int32_t confID, int32_t value);
    bool SetUserSpeakStatus(int32_t userID, int32_t mcuID, int32_t confID, int32_t value);
    bool SetUserDevices(int32_t userID, int32_t mcuID, int32_t confID, int32_t hasVideo, int32_t hasAudio,
                        int32_t deviceCount, int32_t currentDevice);
    bool InsertRtUser(int32_t userID, int32_t mcuID, int32_t confID, int32_t userType,
                      std::string_view userName);
    bool DeleteRtUser(int32_t userID, int32_t mcuID, int32_t confID);
    bool DeleteRtUsersOfMcu(int32_t mcuID, int32_t confID);
    bool UpdateConfUserCount(int32_t confID, int32_t count);
    bool InsertRtConf(int32_t confID);
    bool DeleteRtConf(int32_t confID);
    bool DeleteRtConfsOfMcu(int32_t mcuID);
    // `command` is a CMD_SET_BANNER packet of `length` bytes; false when it is not one.
    bool SetConfBanner(int32_t confID, uint32_t length, const uint8_t* command);
    bool SetConfLocked(int32_t confID, int32_t locked);
    bool SetConfController(int32_t confID, int32_t controller, int32_t controlled);
    bool InsertMcuConf(int32_t mcuID, int32_t confID);
    bool udpateMcuConfUserCount(int32_t mcuID, int32_t confID, int32_t count);
    bool DeleteMcuConf(int32_t confID, int32_t mcuID);
    bool clearMcuInfor(int32_t mcuID);
    bool InsertUserKicked(int32_t userID, int32_t confID, int32_t kicked, int32_t leftTime, int32_t lastTime);
    bool UpdateUserKicked(int32_t userID, int32_t confID, int32_t kicked, int32_t leftTime, int32_t lastTime);
    bool DeleteUserKicked(int32_t userID, int32_t confID);
    // Queues one T_Log row for a user of a conference the lists know; always 1.
    int WriteToT_Log(int32_t userID, int32_t confID, std::string_view address, std::string_view operation);

    // The UserID of the first user whose UserName is `login`, or whose CardID
    // or Accounts is `login` in any letter case, and whose password matches in
    // its first 32 bytes; 0 when none. `displayName` receives the user's
    // display name, cut to kDisplayNameBytes.
    int32_t FindUserByLogin(std::string_view login, std::string_view password,
                            std::string* displayName = nullptr);
    int32_t GetUserRight(int32_t userID, int32_t confID) const;
    // 0, kLoadFailed or kNoSuchUser; on success `loginName` holds the display name.
    int UserLogin(std::string& loginName, std::string_view password, std::string_view address, int32_t confID,
                  int32_t& userRight, int32_t& userID);
    // 1, or kNotOnline.
    int UserLogout(int32_t confID, int32_t userID);
    // One 32-byte entry per conference the user may enter: u32 ConfID, 20
    // bytes ConfName, 2 zero bytes, u16 MaxUserCount, u16 CurUserCount, 2 zero bytes.
    int GetUserConferences(std::vector<uint8_t>& entries, uint32_t& byteCount, std::string& loginName,
                           std::string_view password);
    bool IsConfFull(int32_t confID);

    struct ConfDetails
    {
        int32_t ConfMode = 0;
        int32_t ConfType = 0;
        std::string ftpAddress;
        uint16_t ftpPort = 0;
        std::string strcAddress;
        uint16_t strcPort = 0;
        int32_t ConfLocked = 0;
        std::string banner;
        int32_t bannerBytes = 0;
        int32_t RollTime = 0;
        int32_t FontColor = 0;
        int32_t controller = 0;
        int32_t controlled = 0;
    };
    // 0, or 1 when the conference has no conference-devices record.
    int GetConfDetails(int32_t confID, ConfDetails& details);

    SqlQueue& QueueOf(Queue queue) { return m_queues[static_cast<size_t>(queue)]; }
    CDBThread& WorkerOf(Queue queue) { return m_workers[static_cast<size_t>(queue)]; }
    const std::string& HostAddress() const { return m_hostAddress; }

    const std::vector<ConfInfoRecord>& Conferences() const { return m_conferences; }
    const std::vector<DeviceInfoRecord>& Devices() const { return m_devices; }
    const std::vector<UserInfoRecord>& Users() const { return m_users; }
    const std::vector<ConfUserRecord>& ConfUsers() const { return m_confUsers; }
    const std::vector<McuInfoRecord>& Servers() const { return m_servers; }
    const std::vector<ConfDevicesRecord>& ConfDevices() const { return m_confDevices; }
    const std::vector<ConfUserDetailRecord>& ConfUserDetails() const { return m_confUserDetails; }
    const std::vector<RtConfRecord>& RtConferences() const { return m_rtConferences; }
    const std::vector<RtUserRecord>& RtUsers() const { return m_rtUsers; }
    const std::vector<RtUserKickedRecord>& KickedUsers() const { return m_kickedUsers; }
    const std::vector<McuConfRecord>& ServerConferences() const { return m_serverConferences; }
    const std::vector<OnlineUserRecord>& OnlineUsers() const { return m_onlineUsers; }
    const std::vector<WBDocRecord>& WBDocs() const { return m_wbDocs; }
    const std::vector<ShareDocRecord>& ShareDocs() const { return m_shareDocs; }

private:
    template <class Record, class ReadRow>
    bool Load(const char* select, SqlQueue* lock, const char* failText, const char* exceptionText,
              std::vector<Record>& list, ReadRow readRow);
    void Append(Queue queue, SqlStatement statement) { QueueOf(queue).Append(std::move(statement)); }
    const UserInfoRecord* FindUser(int32_t userID) const;
    const ConfInfoRecord* FindConf(int32_t confID) const;
    const ConfUserRecord* FindConfUser(int32_t userID, int32_t confID) const;
    const RtConfRecord* FindRtConf(int32_t confID) const;

    std::array<SqlQueue, kQueues> m_queues;
    std::array<CDBThread, kQueues> m_workers;
    std::string m_hostAddress;

    std::vector<ConfInfoRecord> m_conferences;
    std::vector<DeviceInfoRecord> m_devices;
    std::vector<UserInfoRecord> m_users;
    std::vector<ConfUserRecord> m_confUsers;
    std::vector<McuInfoRecord> m_servers;
    std::vector<ConfDevicesRecord> m_confDevices;
    std::vector<ConfUserDetailRecord> m_confUserDetails;
    std::vector<RtConfRecord> m_rtConferences;
    std::vector<RtUserRecord> m_rtUsers;
    std::vector<RtUserKickedRecord> m_kickedUsers;
    std::vector<McuConfRecord> m_serverConferences;
    std::vector<OnlineUserRecord> m_onlineUsers;
    std::vector<WBDocRecord> m_wbDocs;
    std::vector<ShareDocRecord> m_shareDocs;
};
