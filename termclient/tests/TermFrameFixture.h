#pragma once
// A hidden terminal frame and its receiver over a recording media manager, a
// command socket that keeps what is sent, recorded timers and a recorded
// restart, with a pseudo-terminal behind COM1 for the camera panel.
#include <gtest/gtest.h>

#include "ClientSettings.h"
#include "CmdManager.h"
#include "Commands.h"
#include "Fakes.h"
#include "FrameTimers.h"
#include "IAvManager.h"
#include "LanguageManager.h"
#include "LoginParams.h"
#include "PtyPair.h"
#include "SkinFiles.h"
#include "TermCmdReceiver.h"
#include "TermMainFrame.h"
#include "UserManager.h"

#include <QApplication>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

inline QApplication& TermTestApp()
{
    static int argc = 1;
    static char name[] = "termclient_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        SetSkinProgramFolder(QStringLiteral(QUILLON_DIST_FOLDER));
        return a;
    }();
    return *app;
}

// Every media call in order as short text; queries answer from the members
// and are not noted.
class TermAv final : public IAvManager
{
public:
    explicit TermAv(CallLog& calls) : m_calls(calls) {}

    std::vector<std::string> capDevices{"mic", "line in"}, playDevices{"speaker", "headset"};
    std::vector<std::pair<uint8_t, std::string>> formats{{9, "G.711"}, {4, "G.723.1"}};
    std::vector<std::string> videoDevices{"Test pattern", "USB camera"}, encoders{"WMV9", "MPEG-4"};
    std::vector<std::string> videoFormats{"352x288"}, inputs{"Camera", "Composite"};
    bool capFails = false, playFails = false, videoFails = false;
    int fecModes = 6;

    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 1; }
    int AddSource(uint32_t id) override { return Note("AddSource", id), 1; }
    int DelSource(uint32_t id) override { return Note("DelSource", id), 1; }
    int StartSend(int confId, int userId, const char* server, uint16_t port) override
    {
        Add("StartSend " + N(confId) + " " + N(userId) + " " + server + " " + N(port));
        return 1;
    }
    void StopSend() override { Add("StopSend"); }
    void SetVideoWidth(int oldWidth, int newWidth) override
    {
        Add("SetVideoWidth " + N(oldWidth) + " " + N(newWidth));
    }
    int ConnectAudio(int confId, uint32_t userId, const char* server, uint16_t port) override
    {
        Add("ConnectAudio " + N(confId) + " " + N(userId) + " " + server + " " + N(port));
        return 0;
    }
    void DisconnectAudio() override { Add("DisconnectAudio"); }
    void SetSendAudio(int on) override { Note("SetSendAudio", on); }

    int GetCapDevicesCount() override { return int(capDevices.size()); }
    int GetCapDeviceName(unsigned i, char* name, unsigned size) override
    {
        return Copy(capDevices, i, name, size);
    }
    int GetPlayDevicesCount() override { return int(playDevices.size()); }
    int GetPlayDeviceName(unsigned i, char* name, unsigned size) override
    {
        return Copy(playDevices, i, name, size);
    }
    uint8_t GetEncodeFormatCount() override { return uint8_t(formats.size()); }
    unsigned GetEncodeFormatName(uint8_t i, uint8_t& codec, char* name, unsigned size) override
    {
        if (i >= formats.size())
            return 0;
        codec = formats[i].first;
        std::snprintf(name, size, "%s", formats[i].second.c_str());
        return unsigned(std::strlen(name));
    }
    int StartAudioCapture(int device) override { return Note("StartAudioCapture", device), capFails ? 0 : 1; }
    void StopAudioCapture() override { Add("StopAudioCapture"); }
    int StartPlay(int device) override { return Note("StartPlay", device), playFails ? 0 : 1; }
    void StopPlay() override { Add("StopPlay"); }
    void SetAEC(int on) override { Note("SetAEC", on); }
    void SetVolumeControl(int v) override { Note("SetVolumeControl", v); }
    void AutoSetFEC(int on) override { Note("AutoSetFEC", on); }
    void SetPlayLocal(int on) override { Note("SetPlayLocal", on); }
    int ProcesserSetParam(int id, void* value) override
    {
        const int v = id == kParamCodec ? *static_cast<uint8_t*>(value) : *static_cast<int*>(value);
        Add("Param " + N(id) + " " + N(v));
        return 1;
    }
    int ProcesserGetParam(int id, void* value) override
    {
        if (id != kParamFECModeCount)
            return 0;
        *static_cast<int*>(value) = fecModes;
        return 1;
    }
    int EnumDevices(std::vector<std::string>& names) override
    {
        return names = videoDevices, int(names.size());
    }
    int EnumEncoders(std::vector<std::string>& names) override { return names = encoders, int(names.size()); }
    void EnableOverlay(int on) override { Note("EnableOverlay", on); }
    void EnablePostProc(int on) override { Note("EnablePostProc", on); }
    int StartVideoCapture(int device, int format, int encoder, int mode, int kbps, int w, int h) override
    {
        Add("StartVideoCapture " + N(device) + " " + N(format) + " " + N(encoder) + " " + N(mode) + " " +
            N(kbps) + " " + N(w) + " " + N(h));
        return videoFails ? 0 : 1;
    }
    void StopVideoCapture() override { Add("StopVideoCapture"); }
    void SetBitRate(int kbps) override { Note("SetBitRate", kbps); }
    int SetFrameRate(int fps) override { return Note("SetFrameRate", fps), 1; }
    int GetDevicesVideoFormat(std::vector<std::string>& names) override
    {
        return names = videoFormats, int(names.size());
    }
    int GetVideoSource(std::vector<std::string>& names) override { return names = inputs, int(names.size()); }
    int SetVideoSourceIndex(int i) override { return Note("SetVideoSourceIndex", i), 1; }

private:
    static std::string N(int64_t v) { return std::to_string(v); }
    void Add(std::string call) { m_calls.push_back(std::move(call)); }
    void Note(const char* what, int64_t v) { Add(std::string(what) + " " + N(v)); }
    static int Copy(const std::vector<std::string>& names, unsigned i, char* name, unsigned size)
    {
        if (i >= names.size() || size == 0)
            return 0;
        std::snprintf(name, size, "%s", names[i].c_str());
        return 1;
    }
    CallLog& m_calls;
};

// The running timers by id, with their periods.
class RecordedTimers final : public IFrameTimers
{
public:
    std::map<int, int> running;
    void Start(int timerId, int periodMs) override { running[timerId] = periodMs; }
    void Kill(int timerId) override { running.erase(timerId); }
};

constexpr uint32_t kOwnId = 7;
constexpr uint32_t kConfId = 5;
constexpr int kPelcoRow = 5;
// Present since the login.
constexpr uint32_t kParticipants[] = {9, 11, 12, 13, 14};

class TermFixture : public ::testing::Test
{
protected:
    TermFixture()
    {
        TermTestApp();
        CopyTextField(login.serverAddress, "127.0.0.1");
        CopyTextField(login.confName, "test");
        CopyTextField(login.userName, "Room 4 terminal");
        login.SetPassword("s3cret pw");
        login.confId = kConfId;
        login.userId = kOwnId;
        login.audioPort = 7010;
        commands.SetSocket(socket);
        socket->calls = &calls;
        settings.Video_FrameRate = 25;
        settings.Video_CameraType = kPelcoRow;
        settings.Video_ControlPort = 1;
        for (size_t i = 0; i < camera.portPaths.size(); ++i)
            camera.portPaths[i] = ports / ("ttyCam" + std::to_string(i + 1));
        std::filesystem::create_symlink(pty.path, camera.portPaths[0]);
        camera.programFolder = ports / "";
        SeatParticipants();
    }
    ~TermFixture() override
    {
        if (receiver)
            receiver->Release();
        frame.reset();
        commands.SetSocket(nullptr);
        socket->Release();
    }

    pavistra::TermContext Context()
    {
        pavistra::TermContext context{commands, av, login, settings, language, users};
        context.camera = camera;
        context.timers = &timers;
        context.restart.programPath = [this] { return programPath; };
        context.restart.spawn = [this](const std::string& program, const std::vector<std::string>& args,
                                       std::string_view secret) {
            calls.push_back("spawn");
            spawned.push_back(program);
            spawnedArgs = args;
            spawnedSecret = std::string(secret);
            return pid_t(4242);
        };
        context.restart.wait = [this](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
        return context;
    }
    // The frame made and created, its receiver attached, the calls of the
    // creation moved to creationCalls.
    pavistra::CMainFrame& Frame()
    {
        if (!frame) {
            frame = std::make_unique<pavistra::CMainFrame>(Context());
            EXPECT_TRUE(frame->Create());
            receiver = new CTermCmdReceiver(Context());
            receiver->SetFrame(frame.get());
            creationCalls = calls;
            calls.clear();
        }
        return *frame;
    }
    // The ids of the commands sent since the last call.
    std::vector<uint16_t> SentIds()
    {
        std::vector<uint16_t> ids;
        for (const auto& packet : socket->sent)
            ids.push_back(PacketCommandId(packet));
        socket->sent.clear();
        return ids;
    }
    // The device announcement as (audio, video, devices, current device).
    std::vector<int> Announced(const std::vector<uint8_t>& packet)
    {
        const auto info = ParseCommand<UserAvInfo>(packet);
        if (!info)
            return {};
        return {info->hasAudio, info->hasVideo, info->videoDeviceCount, info->curVideoDevIndex};
    }
    void Pump()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // The conference as the login reply left it: the terminal and the
    // participants the tests name.
    void SeatParticipants()
    {
        UserEntry entry;
        while (users.GetUserAt(0, entry))
            users.RemoveUser(entry.userId);
        users.AddUser(kOwnId, "Room 4 terminal", 5);
        for (uint32_t id : kParticipants)
            users.AddUser(id, "participant " + std::to_string(id), 2);
    }

    // A new frame and receiver in the conference as it was at the login, with
    // nothing noted or sent so far.
    void Renew()
    {
        SeatParticipants();
        if (receiver)
            receiver->Release();
        receiver = nullptr;
        frame.reset();
        Frame();
        socket->sent.clear();
    }

    CallLog calls;
    CallLog creationCalls;
    TermAv av{calls};
    LoginParams login;
    ClientSettings settings;
    CLanguageManager language;
    CUserManager users;
    FakeSocket* socket = new FakeSocket;
    CCmdManager commands{login};
    RecordedTimers timers;
    TempDir ports;
    PtyPair pty;
    CameraEnvironment camera;
    std::string programPath = "/opt/quillon/pavistra";
    std::vector<std::string> spawned;
    std::vector<std::string> spawnedArgs;
    std::string spawnedSecret;
    std::unique_ptr<pavistra::CMainFrame> frame;
    CTermCmdReceiver* receiver = nullptr;
};
