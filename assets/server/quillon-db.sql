-- Tables of the conference server's database (SQLite). The operator creates
-- the database from this file, for example:
--   sqlite3 pavistra.db < quillon-db.sql
-- The server reads the T_ tables and keeps the RT_ tables and T_Log up to
-- date; it never creates or alters a table.

CREATE TABLE T_ConfInfo (
    ConfID INTEGER PRIMARY KEY,
    ConfName TEXT NOT NULL DEFAULT '',
    TelConfName TEXT NOT NULL DEFAULT '',
    MaxUserCount INTEGER NOT NULL DEFAULT 0,
    CurUserCount INTEGER NOT NULL DEFAULT 0,
    StartTime TEXT NOT NULL DEFAULT '',
    EndTime TEXT NOT NULL DEFAULT '',
    ConfDesc TEXT NOT NULL DEFAULT '',
    ConfMode INTEGER NOT NULL DEFAULT 0,
    ConfType INTEGER NOT NULL DEFAULT 0,
    FTPDeviceID INTEGER NOT NULL DEFAULT 0,
    STRCDeviceID INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE T_DeviceInfo (
    DeviceID INTEGER PRIMARY KEY,
    DeviceTypeID INTEGER NOT NULL DEFAULT 0,
    GroupDeviceID INTEGER NOT NULL DEFAULT 0,
    DeviceServerIP TEXT NOT NULL DEFAULT '',
    DeviceServerPort INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE T_UserInfo (
    UserID INTEGER PRIMARY KEY,
    UserName TEXT NOT NULL DEFAULT '',
    UserPassword TEXT NOT NULL DEFAULT '',
    TelUserName TEXT NOT NULL DEFAULT '',
    TelUserPassword TEXT NOT NULL DEFAULT '',
    DisplayName TEXT NOT NULL DEFAULT '',
    UserSex INTEGER NOT NULL DEFAULT 0,
    EMail TEXT NOT NULL DEFAULT '',
    Telephone TEXT NOT NULL DEFAULT '',
    AdminID INTEGER NOT NULL DEFAULT 0,
    CardID TEXT NOT NULL DEFAULT '',
    Mobile TEXT NOT NULL DEFAULT '',
    Accounts TEXT NOT NULL DEFAULT ''
);

CREATE TABLE T_ConfUsers (
    ConfID INTEGER NOT NULL,
    UserID INTEGER NOT NULL,
    UserRight INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE T_McuInfo (
    mcuID INTEGER PRIMARY KEY,
    mcuIP TEXT NOT NULL DEFAULT '',
    mcuPort INTEGER NOT NULL DEFAULT 0,
    dwAudioPort INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE T_Log (
    UserName TEXT,
    DisplayName TEXT,
    TelUserName TEXT,
    ConfName TEXT,
    TelConfName TEXT,
    Operation TEXT,
    LogTime TEXT,
    IPAddress TEXT,
    ConfID INTEGER
);

CREATE TABLE RT_ConfInfo (
    confID INTEGER NOT NULL,
    CurUserCount INTEGER NOT NULL DEFAULT 0,
    ConfLocked INTEGER NOT NULL DEFAULT 0,
    UserControlerId INTEGER NOT NULL DEFAULT 0,
    UserControledId INTEGER NOT NULL DEFAULT 0,
    ConferCharSize INTEGER NOT NULL DEFAULT 0,
    ConferChar TEXT NOT NULL DEFAULT '',
    RollTime INTEGER NOT NULL DEFAULT 0,
    FontColor INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE RT_UserInfo (
    userID INTEGER NOT NULL,
    mcuID INTEGER NOT NULL,
    confID INTEGER NOT NULL,
    bUserType INTEGER NOT NULL DEFAULT 0,
    bHasAudio INTEGER NOT NULL DEFAULT 0,
    bHasVideo INTEGER NOT NULL DEFAULT 0,
    bSpeekStatus INTEGER NOT NULL DEFAULT 0,
    bDataStatus INTEGER NOT NULL DEFAULT 0,
    nVideoDeviceCount INTEGER NOT NULL DEFAULT 0,
    nCurVideoDevIndex INTEGER NOT NULL DEFAULT 0,
    bBroadcasting INTEGER NOT NULL DEFAULT 0,
    szUserName TEXT NOT NULL DEFAULT ''
);

CREATE TABLE RT_UserKickedInfo (
    userID INTEGER NOT NULL,
    confID INTEGER NOT NULL,
    bKicked INTEGER NOT NULL DEFAULT 0,
    LeftTime INTEGER NOT NULL DEFAULT 0,
    lastTime INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE RT_McuConfInfo (
    mcuID INTEGER NOT NULL,
    confID INTEGER NOT NULL,
    userNum INTEGER NOT NULL DEFAULT 0
);

-- Documents of a conference, in folders by ParentID. Whiteboard documents are
-- files on a host; shared documents are files or web addresses.
CREATE TABLE T_WBDocsList (
    DocID INTEGER PRIMARY KEY,
    ConfID INTEGER NOT NULL DEFAULT 0,
    ParentID INTEGER NOT NULL DEFAULT 0,
    Type INTEGER NOT NULL DEFAULT 0,
    DocName TEXT NOT NULL DEFAULT '',
    HostIP TEXT NOT NULL DEFAULT '',
    FilePath TEXT NOT NULL DEFAULT '',
    CompressType INTEGER NOT NULL DEFAULT 0,
    FileCount INTEGER NOT NULL DEFAULT 0,
    UserID INTEGER NOT NULL DEFAULT 0,
    CheckCode INTEGER NOT NULL DEFAULT 0,
    PicWidth INTEGER NOT NULL DEFAULT 0,
    PicHeight INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE T_ShareDocsList (
    DocID INTEGER PRIMARY KEY,
    ConfID INTEGER NOT NULL DEFAULT 0,
    ParentID INTEGER NOT NULL DEFAULT 0,
    Type INTEGER NOT NULL DEFAULT 0,
    DocName TEXT NOT NULL DEFAULT '',
    HostIP TEXT NOT NULL DEFAULT '',
    Url TEXT NOT NULL DEFAULT '',
    UrlFlag INTEGER NOT NULL DEFAULT 0,
    UserID INTEGER NOT NULL DEFAULT 0,
    CheckCode INTEGER NOT NULL DEFAULT 0,
    FilePath TEXT NOT NULL DEFAULT ''
);

-- The status monitor's rows: one status row per server (TID, Type "MCU"),
-- and a row per warning and per fault it saw. Written only when the monitor
-- runs; the server's start-up does not start it.
CREATE TABLE T_Capability (
    DateTime TEXT,
    TID TEXT NOT NULL,
    Type TEXT NOT NULL,
    CPU TEXT,
    EMS TEXT,
    room_num INTEGER,
    user_num INTEGER,
    HD TEXT,
    RemoteEndPoint TEXT,
    LAN TEXT,
    state TEXT
);

CREATE TABLE WarnInfoList (
    DataTime TEXT,
    ID TEXT,
    TYPE TEXT,
    SorftWareVer TEXT,
    WarnLevel INTEGER,
    WarnDescribe TEXT,
    RemoteEndPoint TEXT
);

CREATE TABLE T_FaultInfo (
    DataTime TEXT,
    ID TEXT,
    FaultDesc INTEGER,
    RemoteEndPoint TEXT
);
