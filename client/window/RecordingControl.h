#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class CDlgRight;
class CUserManager;
class IAvManager;
class IRecorder;
class Logger;
struct LoginParams;

// The full client's side of recording the conference: where and when a
// recording starts and stops, the audio feed, and the video layout mirrored
// into the recording as the player rebuilds it. The main frame owns one and
// calls it on the user-interface thread.
class CRecordingControl
{
public:
    struct Context
    {
        IRecorder& recorder;
        IAvManager& av;
        CUserManager& users;
        const LoginParams& login;
        // The program's folder, ending in '/'; recordings go below its "Record".
        std::string programFolder;
        // The video area, whose windows feed the recording; may be null.
        CDlgRight* videoArea = nullptr;
        // The main frame's split count (0: the chat view's list).
        std::function<int()> splitCount;
        // Telling the user that a recording could not start.
        std::function<void(const std::string& text)> infoMessage;
        std::function<void(uint32_t titleId, uint32_t textId, const std::string& argument)> logSysInfo;
        std::function<std::time_t()> now;
        Logger* log = nullptr;
        // The notice that tells the user why a recording ended.
        std::function<void(const std::string& text)> notice;
    };

    // "String": the recording could not be started in the folder (%s).
    static constexpr uint32_t kIdsRecordStartFailed = 61520;
    // "SysInfoLog": the same, as an event-log line under the conference title.
    static constexpr uint32_t kIdsLogRecordStartFailed = 62018;
    static constexpr uint32_t kIdsLogTitleConference = 61998;
    // "String": the recording stopped, the disk being full / its file not
    // taking more (the notice).
    static constexpr uint32_t kIdsRecordDiskFull = 61521;
    static constexpr uint32_t kIdsRecordWriteFailed = 61522;
    // "SysInfoLog": the same two as event-log lines, with the folder that
    // holds what was recorded (%s).
    static constexpr uint32_t kIdsLogRecordDiskFull = 62019;
    static constexpr uint32_t kIdsLogRecordWriteFailed = 62020;
    // "SysInfoLog": the recording stopped at the size limit of its file, with
    // the folder that holds it (%s).
    static constexpr uint32_t kIdsLogRecordSizeLimit = 62021;

    explicit CRecordingControl(const Context& context) : m_ctx(context) {}

    // Starts a recording unless one runs.
    void StartRecord();
    // Ends the running recording; safe when none runs.
    void StopRecord();
    // The recorder's writer ended on its own (the file is closed whole): the
    // recording is stopped as the user's stop does and the user told why.
    void StopAfterWriterEnd(bool diskFull);
    // The recording just stopped because its file reached the size limit:
    // the event log says so, as it does for the other ends a user did not ask for.
    void LogSizeLimitStop();
    // The split, show-video, hide-board and hide-chat records; the split
    // only when it changed unless forced.
    void SyncRecorderLayout(bool force);

    bool IsRecording() const;
    // "Record/<YYYY-MM-DD>/<conference name>/" below the program folder, the
    // conference name made one folder name.
    std::string RecordFolder() const;

private:
    Context m_ctx;
    int m_lastSplitCount = 0;
    // Where the running recording's file lies.
    std::string m_folder;
};
