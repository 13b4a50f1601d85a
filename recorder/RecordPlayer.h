#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <QEvent>
#include <QRect>

#include "Clock.h"
#include "FileReadThread.h"
#include "PlayLayout.h"
#include "PlayWaiter.h"
#include "ThreadBase.h"
#include "VcrIndex.h"

class Logger;
class QObject;

// Posted to the owner as the play thread's last act: playback could not go on
// (a file or record that cannot be read or played) or every stream has ended.
inline constexpr QEvent::Type WM_PLAYER_ERROR = static_cast<QEvent::Type>(QEvent::User + 100);
inline constexpr QEvent::Type WM_PLAYER_END = static_cast<QEvent::Type>(QEvent::User + 101);

// What a player runs on; tests give a manual clock, a waiter that moves it and
// a block read that fails on purpose.
struct RecordPlayerEnv
{
    const Clock* clock = &Clock::System();
    IPlayWaiter* waiter = &IPlayWaiter::RealTime();
    Logger* log = nullptr;
    CFileReadThread::ReadFunction blockRead; // empty: the plain positioned read
};

// Plays one recording in real time into the panes of a layout: the play thread
// ("File Parser Thread") merges the five streams by time and hands each record
// over when the media clock reaches it. The clock can be paused, resumed and
// moved; a seek brings audio and video to the target and replays whiteboard,
// layout and chat from the start.
class CRecordPlayer final
{
public:
    explicit CRecordPlayer(IPlayLayout& layout, RecordPlayerEnv env = {});
    ~CRecordPlayer();
    CRecordPlayer(const CRecordPlayer&) = delete;
    CRecordPlayer& operator=(const CRecordPlayer&) = delete;

    // Reads the header and file index, creates the panes in the owner and starts
    // playing from 0; 0 when the file is no recording or the panes cannot be made.
    int StartPlay(QObject* owner, const std::string& path);
    // As StartPlay, with the panes made for a conversion and the Windows Media
    // file opened on the destination; 0 also when the file cannot be opened.
    int StartConvert(QObject* owner, const std::string& path, const std::string& destination);
    // Ends playback and destroys the panes; does not wait for the owner's
    // thread. A conversion's file is finished first, whole.
    void Stop();
    void StopConvert() { Stop(); }
    // Only ends the play thread, leaving panes and file alone (at the
    // program's end, when the windows are gone).
    void StopThread();
    bool Converting() const { return m_converting; }

    // The media clock in ms; 0 when no playback runs.
    uint32_t GetCurTime() const;
    // A record the play thread waits for is chosen again after either.
    int Pause();
    int Resume();
    // 0 beyond the total time; otherwise the clock moves at once and the play
    // thread carries the seek out at its next round (after a resume when paused).
    int SetCurTime(uint32_t ms);
    uint32_t GetTotalTime() const;
    std::string GetMeetingName() const;
    std::string GetMeetingDate() const;
    int SetWindowRect(const QRect& rect);

    int FindEmbeddedFile(uint32_t id1, uint32_t id2, VCRFILEENTRY& entry) const;
    // 1 only when the whole file was read into the buffer.
    int ReadEmbeddedFile(uint32_t id1, uint32_t id2, uint8_t* buffer, uint32_t bufferSize) const;

private:
    // The play thread. A member rather than a base: the player's Resume (the
    // media clock) is not the thread's.
    class CPlayThread final : public ThreadBase
    {
    public:
        explicit CPlayThread(CRecordPlayer& player) : ThreadBase("File Parser Thread"), m_player(player) {}
        uint32_t ThreadProcEx() override { return m_player.ThreadProcEx(); }

    private:
        CRecordPlayer& m_player;
    };

    enum class PlayEnd
    {
        Stopped,
        End,
        Error,
    };
    static constexpr uint32_t kNoSeek = 0xFFFFFFFF;

    int Start(QObject* owner, const std::string& path, const std::string* destination);
    uint32_t ThreadProcEx();
    PlayEnd Play();
    // The clock with the seek lock held.
    uint32_t ClockLocked() const;
    bool HandOver(uint32_t streamType, const uint8_t* data, uint32_t length);
    void Post(QEvent::Type type);

    IPlayLayout& m_layout;
    const Clock& m_clock;
    IPlayWaiter& m_waiter;
    Logger* m_log;
    CFileReadThread::ReadFunction m_blockRead;

    // The seek lock: the clock, the run and stop flags and the seek target,
    // shared by the owner's calls and the play thread.
    mutable std::mutex m_seekLock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_run = true;
    bool m_playing = false; // the play thread runs and has not ended
    bool m_clockStarted = false; // the play thread started the clock: it holds until then
    uint32_t m_position = 0;
    uint32_t m_resumeTick = 0;
    uint32_t m_seekTarget = kNoSeek;
    uint32_t m_clockMoves = 0; // counts pauses and resumes
    uint32_t m_totalTime = 0;

    // Set by StartPlay on the owner's thread before the play thread starts.
    QObject* m_owner = nullptr;
    std::string m_path;
    std::string m_meetingName;
    std::string m_meetingDate;
    CFileIndex m_fileIndex;
    bool m_panes = false;
    bool m_converting = false;
    CPlayThread m_thread{*this};
};
