#pragma once
#include <cstdlib>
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

class FakeAv final : public IAvManager
{
public:
    explicit FakeAv(CallLog& calls) : m_calls(calls) {}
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
    void SetSendAudio(int on) override { m_calls.push_back("SetSendAudio " + std::to_string(on)); }
    // Answers the input level for id 6.
    int ProcesserGetParam(int id, int* value) override
    {
        if (id != 6 || !value)
            return 0;
        *value = inputLevel;
        return 1;
    }
    int GetPlayEnergy() override { return playEnergy; }
    int inputLevel = 0;
    int playEnergy = 0;

private:
    int Add(const char* what, uint32_t id)
    {
        m_calls.push_back(std::string(what) + " " + std::to_string(id));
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
