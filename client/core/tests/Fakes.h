#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "IAvManager.h"
#include "IConferenceWindow.h"
#include "INetSocket.h"
#include "IRecorder.h"

// A folder of its own for one test, removed afterwards.
class TempDir
{
public:
    TempDir()
    {
        char tmpl[] = "/tmp/clientcore-test-XXXXXX";
        if (mkdtemp(tmpl))
            m_path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // The folder with a trailing '/'.
    std::string Folder() const { return m_path.string() + "/"; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every call into the fakes lands in one list, in order, as short text.
using CallLog = std::vector<std::string>;

// The media calls are noted as they are made; queries (counts, names, lists,
// processor reads) answer from the public members and are not noted.
class FakeAv final : public IAvManager
{
public:
    explicit FakeAv(CallLog& calls) : m_calls(calls) {}

    std::vector<std::string> capDevices, playDevices;
    std::set<unsigned> unreadableCap, unreadablePlay; // their name calls fail
    std::vector<std::pair<uint8_t, std::string>> formats; // codec id, name
    std::vector<std::string> videoDevices, encoders, videoFormats, inputs;
    bool capFails = false, playFails = false, videoFails = false, audioConnectFails = false;
    int fecModes = 6;
    int liveFecLevel = 0;
    // When set, each noted call carries its text in brackets (what the
    // settings held when the call was made).
    std::function<std::string()> note;

    int GetCapDevicesCount() override { return int(capDevices.size()); }
    int GetCapDeviceName(unsigned i, char* name, unsigned size) override
    {
        return CopyName(capDevices, unreadableCap, i, name, size);
    }
    int GetPlayDevicesCount() override { return int(playDevices.size()); }
    int GetPlayDeviceName(unsigned i, char* name, unsigned size) override
    {
        return CopyName(playDevices, unreadablePlay, i, name, size);
    }
    uint8_t GetEncodeFormatCount() override { return uint8_t(formats.size()); }
    unsigned GetEncodeFormatName(uint8_t i, uint8_t& id, char* name, unsigned size) override
    {
        if (i >= formats.size())
            return 0;
        id = formats[i].first;
        std::snprintf(name, size, "%s", formats[i].second.c_str());
        return unsigned(std::strlen(name));
    }
    int StartAudioCapture(int device) override { return Add("StartAudioCapture", device), capFails ? 0 : 1; }
    void StopAudioCapture() override { Note("StopAudioCapture"); }
    int StartPlay(int device) override { return Add("StartPlay", device), playFails ? 0 : 1; }
    void StopPlay() override { Note("StopPlay"); }
    void DisconnectAudio() override { Note("DisconnectAudio"); }
    void SetAEC(int on) override { Add("SetAEC", on); }
    void SetVolumeControl(int v) override { Add("SetVolumeControl", v); }
    void AutoSetFEC(int on) override { Add("AutoSetFEC", on); }
    void SetPlayLocal(int on) override { Add("SetPlayLocal", on); }
    int ProcesserSetParam(int id, void* value) override
    {
        const int v = id == 10 ? *static_cast<uint8_t*>(value) : *static_cast<int*>(value);
        Note("Param " + std::to_string(id) + " " + std::to_string(v));
        return 1;
    }
    int ProcesserGetParam(int id, void* value) override
    {
        if (id == 8)
            *static_cast<int*>(value) = fecModes;
        else if (id == 7)
            *static_cast<int*>(value) = liveFecLevel;
        else if (id == 6)
            *static_cast<int*>(value) = inputLevel;
        else
            return 0;
        return 1;
    }
    int EnumDevices(std::vector<std::string>& names) override { return names = videoDevices, int(names.size()); }
    int EnumEncoders(std::vector<std::string>& names) override { return names = encoders, int(names.size()); }
    void EnableOverlay(int on) override { Add("EnableOverlay", on); }
    void EnablePostProc(int on) override { Add("EnablePostProc", on); }
    int StartVideoCapture(int device, int format, int encoder, int mode, int kbps, int w, int h) override
    {
        Note("StartVideoCapture " + std::to_string(device) + " " + std::to_string(format) + " " +
             std::to_string(encoder) + " " + std::to_string(mode) + " " + std::to_string(kbps) + " " +
             std::to_string(w) + " " + std::to_string(h));
        return videoFails ? 0 : 1;
    }
    void StopVideoCapture() override { Note("StopVideoCapture"); }
    void SetBitRate(int kbps) override { Add("SetBitRate", kbps); }
    int SetFrameRate(int fps) override { return Add("SetFrameRate", fps), 1; }
    int GetDevicesVideoFormat(std::vector<std::string>& names) override
    {
        return names = videoFormats, int(names.size());
    }
    int GetVideoSource(std::vector<std::string>& names) override { return names = inputs, int(names.size()); }
    int SetVideoSourceIndex(int i) override { return Add("SetVideoSourceIndex", i), 1; }
    void ShowPropertyPage(void*) override { Note("ShowPropertyPage"); }
    void ShowCrossBarPage(void*) override { Note("ShowCrossBarPage"); }

    int MultiCastSet(int enable, const char* group, uint16_t port, uint32_t confId, uint32_t userId) override
    {
        m_calls.push_back("MultiCastSet " + std::to_string(enable) + " " + group + " " +
                          std::to_string(port) + " " + std::to_string(confId) + " " + std::to_string(userId));
        return 1;
    }
    int AddSource(uint32_t userId) override { return Add("AddSource", userId); }
    int DelSource(uint32_t userId) override { return Add("DelSource", userId); }
    int StartSend(int confId, int userId, const char* server, uint16_t port) override
    {
        m_calls.push_back("StartSend " + std::to_string(confId) + " " + std::to_string(userId) + " " +
                          server + " " + std::to_string(port));
        return 1;
    }
    void StopSend() override { m_calls.push_back("StopSend"); }
    void SetVideoWidth(int oldWidth, int newWidth) override
    {
        m_calls.push_back("SetVideoWidth " + std::to_string(oldWidth) + " " + std::to_string(newWidth));
    }
    int ConnectAudio(int confId, uint32_t userId, const char* server, uint16_t port) override
    {
        m_calls.push_back("ConnectAudio " + std::to_string(confId) + " " + std::to_string(userId) + " " + server +
                          " " + std::to_string(port));
        return audioConnectFails ? 0 : 1;
    }
    void SetSendAudio(int on) override { m_calls.push_back("SetSendAudio " + std::to_string(on)); }
    int GetPlayEnergy() override { return playEnergy; }
    int inputLevel = 0;
    int playEnergy = 0;

private:
    int Add(const char* what, int64_t id)
    {
        Note(std::string(what) + " " + std::to_string(id));
        return 1;
    }
    void Note(std::string call)
    {
        if (note)
            call += " [" + note() + "]";
        m_calls.push_back(std::move(call));
    }
    static int CopyName(const std::vector<std::string>& names, const std::set<unsigned>& unreadable, unsigned i,
                        char* name, unsigned size)
    {
        if (i >= names.size() || unreadable.count(i) || size == 0)
            return 0;
        std::snprintf(name, size, "%s", names[i].c_str());
        return 1;
    }
    CallLog& m_calls;
};

class FakeRecorder final : public IRecorder
{
public:
    explicit FakeRecorder(CallLog& calls) : m_calls(calls) {}
    int AddAudio(int id) override
    {
        m_calls.push_back("BSR_AddAudio " + std::to_string(id));
        return 1;
    }
    int DelAudio(int id) override
    {
        m_calls.push_back("BSR_DelAudio " + std::to_string(id));
        return 1;
    }
    int WriteAudioData(const uint8_t* data, int length, int id, uint32_t seq) override
    {
        m_calls.push_back("BSR_WriteAudioData " + std::to_string(length) + " " + std::to_string(id) + " " +
                          std::to_string(seq));
        return 1;
    }

private:
    CallLog& m_calls;
};

class FakeWindow final : public IConferenceWindow
{
public:
    explicit FakeWindow(CallLog& calls) : m_calls(calls) {}
    uint32_t remoteSettingsUser = 0;

    void OnConnectionLost() override { Add("OnConnectionLost"); }
    void OnStartRecvVideo(const StartRecvVideo& reply) override
    {
        Add("OnStartRecvVideo " + N(reply.WireSize()));
    }
    void ShowBannerText(const std::string& text, uint32_t passes, uint32_t colour) override
    {
        Add("ShowBannerText [" + text + "] " + N(passes) + " " + N(colour));
    }
    void StopAllSpeakers() override { Add("StopAllSpeakers"); }
    void PostClose() override { Add("PostClose"); }
    void AddUser(uint32_t id) override { Add("AddUser " + N(id)); }
    void RemoveUser(uint32_t id) override { Add("RemoveUser " + N(id)); }
    void UpdateUser(uint32_t id) override { Add("UpdateUser " + N(id)); }
    void SetSpeakState(uint8_t s) override { Add("SetSpeakState " + N(s)); }
    void UpdateControlMenu(uint8_t s) override { Add("UpdateControlMenu " + N(s)); }
    void HideControlButtons() override { Add("HideControlButtons"); }
    void LogSysInfo(uint32_t title, uint32_t text, const std::string& arg) override
    {
        Add("LogSysInfo " + N(title) + " " + N(text) + " [" + arg + "]");
    }
    void RemoveUserVideo(uint32_t id) override { Add("RemoveUserVideo " + N(id)); }
    void OnRemoteCameraCommand(const RemoteControlCamera& c) override
    {
        Add("OnRemoteCameraCommand " + N(c.data.size()) + (c.data.empty() ? "" : " " + N(c.data[0])));
    }
    void SwitchVideoDevice(uint8_t i) override { Add("SwitchVideoDevice " + N(i)); }
    void SendDeviceReport(uint32_t id) override { Add("SendDeviceReport " + N(id)); }
    void OnDeviceReport(const BroadcastData& report) override
    {
        Add("OnDeviceReport " + N(report.senderUserID) + " " + N(report.data.size()));
    }
    void ApplyRemoteConfig(const BroadcastData& config) override
    {
        Add("ApplyRemoteConfig " + N(config.data.size()));
    }
    bool IsRemoteSettingsOpenFor(uint32_t id) const override { return id == remoteSettingsUser; }
    void CloseRemoteSettings() override { Add("CloseRemoteSettings"); }
    void SetUserCount(int n) override { Add("SetUserCount " + N(n)); }
    void OnChatReceived(uint32_t to, const ChatMsg& m) override
    {
        Add("OnChatReceived " + N(to) + " " + N(m.senderUserID) + " " + N(m.textColor) + " [" + m.text + "]");
    }
    void ChatAddUser(uint32_t id) override { Add("ChatAddUser " + N(id)); }
    void ChatRemoveUser(uint32_t id) override { Add("ChatRemoveUser " + N(id)); }
    void ShowInfoMessage(const std::string& text, int timeout) override
    {
        Add("ShowInfoMessage [" + text + "] " + std::to_string(timeout));
    }
    void ShowNotice(const std::string& text, int kind) override
    {
        Add("ShowNotice [" + text + "] " + N(kind));
    }

private:
    static std::string N(uint64_t v) { return std::to_string(v); }
    void Add(std::string s) { m_calls.push_back(std::move(s)); }
    CallLog& m_calls;
};

// A command socket that keeps what is sent.
class FakeSocket final : public INetSocket
{
public:
    std::vector<std::vector<uint8_t>> sent;
    int disconnects = 0;
    CallLog* calls = nullptr; // where Disconnect is noted, when set
    int RefCount() const { return m_refCount.load(); }

    int Connect(const char*, uint16_t, int) override { return 0; }
    int Disconnect() override
    {
        ++disconnects;
        if (calls)
            calls->push_back("Disconnect");
        return 0;
    }
    int Attach(int) override { return 0; }
    int AddListener(INetSocketListener*) override { return 1; }
    void RemoveListener(INetSocketListener*) override {}
    int SendCommand(const void* data, int size) override
    {
        if (!data || size <= 0 || size > 65535)
            return 0;
        const auto* p = static_cast<const uint8_t*>(data);
        sent.emplace_back(p, p + size);
        return 1;
    }
};
