#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The in-memory rows of the conference database. Texts keep at most the
// byte count named beside them (cut at a UTF-8 character boundary).

struct ConfInfoRecord // T_ConfInfo
{
    static constexpr size_t kConfName = 20, kTelConfName = 22, kTime = 49, kConfDesc = 255;
    int32_t ConfID = 0;
    std::string ConfName;
    std::string TelConfName;
    int32_t MaxUserCount = 0;
    int32_t CurUserCount = 0;
    std::string StartTime;
    std::string EndTime;
    std::string ConfDesc;
    int32_t ConfMode = 0;
    int32_t ConfType = 0;
    int32_t FTPDeviceID = 0;
    int32_t STRCDeviceID = 0;
};

struct DeviceInfoRecord // T_DeviceInfo
{
    static constexpr size_t kServerIP = 15;
    int32_t DeviceID = 0;
    int32_t DeviceTypeID = 0;
    int32_t GroupDeviceID = 0;
    int32_t DeviceServerPort = 0;
    std::string DeviceServerIP;
};

struct UserInfoRecord // T_UserInfo
{
    static constexpr size_t kUserName = 20, kPassword = 49, kTelUserName = 19, kDisplayName = 50, kEMail = 49,
                            kTelephone = 49, kCardID = 20, kMobile = 20, kAccounts = 53;
    int32_t UserID = 0;
    std::string UserName;
    std::string UserPassword;
    std::string TelUserName;
    std::string TelUserPassword;
    std::string DisplayName;
    int32_t UserSex = 0;
    std::string EMail;
    std::string Telephone;
    int32_t AdminID = 0;
    std::string CardID;
    std::string Mobile;
    std::string Accounts;
};

struct ConfUserRecord // T_ConfUsers
{
    int32_t ConfID = 0;
    int32_t UserID = 0;
    int32_t UserRight = 0;
};

struct McuInfoRecord // T_McuInfo
{
    int32_t mcuID = 0;
    std::string mcuIP;
    int32_t mcuPort = 0;
    int32_t dwAudioPort = 0;
};

// A conference with the addresses of its FTP and STRC devices (empty when the
// devices are not listed).
struct ConfDevicesRecord
{
    int32_t ConfID = 0;
    std::string FtpIP;
    int32_t FtpPort = 0;
    std::string StrcIP;
    int32_t StrcPort = 0;
};

struct ConfUserDetailRecord
{
    static constexpr uint8_t kState = 5;
    int32_t ConfID = 0;
    int32_t UserID = 0;
    std::string DisplayName;
    uint8_t state = kState;
};

struct RtConfRecord // RT_ConfInfo
{
    int32_t confID = 0;
    int32_t CurUserCount = 0;
    int32_t ConfLocked = 0;
    int32_t UserControlerId = 0;
    int32_t UserControledId = 0;
    int32_t ConferCharSize = 0;
    std::string ConferChar;
    int32_t RollTime = 0;
    int32_t FontColor = 0;
};

struct RtUserRecord // RT_UserInfo
{
    int32_t userID = 0;
    int32_t mcuID = 0;
    int32_t confID = 0;
    uint8_t bUserType = 0;
    int32_t bHasAudio = 0;
    int32_t bHasVideo = 0;
    uint8_t bSpeekStatus = 0;
    uint8_t bDataStatus = 0;
    int32_t nVideoDeviceCount = 0;
    int32_t nCurVideoDevIndex = 0;
    int32_t bBroadcasting = 0;
    std::string szUserName;
};

struct RtUserKickedRecord // RT_UserKickedInfo
{
    int32_t userID = 0;
    int32_t confID = 0;
    int32_t bKicked = 0;
    int32_t LeftTime = 0;
    int32_t lastTime = 0;
};

struct McuConfRecord // RT_McuConfInfo
{
    int32_t mcuID = 0;
    int32_t confID = 0;
};

struct OnlineUserRecord
{
    static constexpr size_t kName = 20, kAddress = 18;
    int32_t UserID = 0;
    int32_t ConfID = 0;
    std::string name;
    std::string address;
};

struct WBDocRecord // T_WBDocsList
{
    static constexpr size_t kText = 255;
    int32_t DocID = 0;
    int32_t ConfID = 0;
    int32_t ParentID = 0;
    uint8_t Type = 0;
    std::string DocName;
    std::string HostIP;
    std::string FilePath;
    uint8_t CompressType = 0;
    uint16_t FileCount = 0;
    int32_t UserID = 0;
    int32_t CheckCode = 0;
    uint16_t PicWidth = 0;
    uint16_t PicHeight = 0;
};

struct ShareDocRecord // T_ShareDocsList
{
    static constexpr size_t kText = 255;
    int32_t DocID = 0;
    int32_t ConfID = 0;
    int32_t ParentID = 0;
    uint8_t Type = 0;
    std::string DocName;
    std::string HostIP;
    std::string Url;
    uint8_t UrlFlag = 0;
    int32_t UserID = 0;
    int32_t CheckCode = 0;
};
