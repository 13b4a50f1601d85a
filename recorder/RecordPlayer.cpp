#include "RecordPlayer.h"

#include <array>
#include <memory>
#include <sys/stat.h>

#include <QCoreApplication>

#include "Dorvan.h"
#include "PlayLog.h"
#include "StreamReader.h"
#include "VcrFileReader.h"

namespace {
const char* StreamName(uint32_t type)
{
    switch (type) {
    case VCR_STREAM_AUDIO:
        return "audio";
    case VCR_STREAM_VIDEO:
        return "video";
    case VCR_STREAM_BOARD:
        return "whiteboard";
    case VCR_STREAM_COMMAND:
        return "layout";
    default:
        return "chat";
    }
}
} // namespace

CRecordPlayer::CRecordPlayer(IPlayLayout& layout, RecordPlayerEnv env)
    : m_layout(layout), m_clock(*env.clock), m_waiter(*env.waiter), m_log(env.log),
      m_blockRead(std::move(env.blockRead))
{}

CRecordPlayer::~CRecordPlayer()
{
    Stop();
}

int CRecordPlayer::StartPlay(QObject* owner, const std::string& path)
{
    return Start(owner, path, nullptr);
}

int CRecordPlayer::StartConvert(QObject* owner, const std::string& path, const std::string& destination)
{
    return Start(owner, path, &destination);
}

int CRecordPlayer::Start(QObject* owner, const std::string& path, const std::string* destination)
{
    if (!m_thread.IsStopped() || m_converting)
        Stop();
    // A thread that ended by itself is joined before it is started again.
    m_thread.Wait();
    m_owner = owner;
    {
        std::lock_guard lock(m_seekLock);
        m_seekTarget = 0;
        m_resumeTick = m_clock.TickMs();
        m_totalTime = 0;
        m_position = 0;
        m_stop = false;
        m_run = true;
        m_clockStarted = false;
    }
    if (!destination)
        PlayLog(m_log, 1, "start play file %s\n", path.c_str());

    CVcrFileReader file;
    if (!file.Open(path)) {
        PlayLogAlways(m_log, "Cannot play %s\n", file.ErrorText().c_str());
        return 0;
    }
    const VCRHEADER& header = file.Header();
    m_meetingName = header.meetingName;
    m_meetingDate = FormatMeetingDate(header.startTime);
    {
        std::lock_guard lock(m_seekLock);
        m_totalTime = header.duration;
    }
    m_fileIndex = file.FileIndex();
    file.Close();

    if (m_panes)
        m_layout.DestroyPanes();
    m_panes = true; // panes made before a failure stay until Stop
    if (!m_layout.CreatePanes(owner, destination != nullptr))
        return 0;
    if (destination) {
        // What the playback shows in the owner's top-left 800 x 600 pixels,
        // with the mix as mono 16-bit PCM at 16000 Hz.
        const VIDEOFORMAT video{{0, 0, 800, 600}, 800, 600, 24, 15};
        const WAVEFORMATEX audio{1, 1, 16000, 32000, 2, 16, 0};
        // The file holds the whole meeting: it is no more readable than the
        // recording it comes from (private when that cannot be told).
        struct stat recording
        {
        };
        const unsigned mode = ::stat(path.c_str(), &recording) == 0 ? recording.st_mode & 0666 : 0600;
        if (!Dorvan_Open(destination->c_str(), video, audio, m_layout.FrameSource(), mode))
            return 0;
        m_converting = true;
    }

    m_path = path;
    {
        std::lock_guard lock(m_seekLock);
        m_playing = true;
    }
    if (!m_thread.Start()) {
        std::lock_guard lock(m_seekLock);
        m_playing = false;
        return 0;
    }
    return 1;
}

void CRecordPlayer::StopThread()
{
    {
        std::lock_guard lock(m_seekLock);
        m_stop = true;
        m_run = true;
    }
    m_wake.notify_all();
    PlayLog(m_log, 1, "Stoping file play thread!\n");
    m_thread.Wait();
}

void CRecordPlayer::Stop()
{
    StopThread();
    // The file is finished while its pictures' panes still exist: the
    // converter draws from them until it stops.
    if (m_converting) {
        Dorvan_Close();
        m_converting = false;
    }
    if (m_panes) {
        m_layout.DestroyPanes();
        m_panes = false;
    }
    m_path.clear();
}

uint32_t CRecordPlayer::ClockLocked() const
{
    if (!m_playing)
        return 0;
    if (!m_run || !m_clockStarted)
        return m_position;
    return m_position + (m_clock.TickMs() - m_resumeTick);
}

uint32_t CRecordPlayer::GetCurTime() const
{
    std::lock_guard lock(m_seekLock);
    return ClockLocked();
}

int CRecordPlayer::Pause()
{
    std::lock_guard lock(m_seekLock);
    if (m_run) {
        m_position = ClockLocked();
        m_run = false;
        ++m_clockMoves;
    }
    m_wake.notify_all();
    return 1;
}

int CRecordPlayer::Resume()
{
    {
        std::lock_guard lock(m_seekLock);
        if (m_run)
            return 1;
        m_run = true;
        m_resumeTick = m_clock.TickMs();
        ++m_clockMoves;
    }
    m_wake.notify_all();
    return 1;
}

int CRecordPlayer::SetCurTime(uint32_t ms)
{
    {
        std::lock_guard lock(m_seekLock);
        if (ms > m_totalTime)
            return 0;
        m_seekTarget = ms;
        m_position = ms;
        m_resumeTick = m_clock.TickMs();
    }
    m_wake.notify_all();
    return 1;
}

uint32_t CRecordPlayer::GetTotalTime() const
{
    std::lock_guard lock(m_seekLock);
    return m_totalTime;
}

std::string CRecordPlayer::GetMeetingName() const
{
    return m_meetingName;
}

std::string CRecordPlayer::GetMeetingDate() const
{
    return m_meetingDate;
}

int CRecordPlayer::SetWindowRect(const QRect& rect)
{
    // A conversion keeps the panes where they are.
    if (m_converting)
        return 1;
    m_layout.SetWindowRect(rect);
    return 1;
}

int CRecordPlayer::FindEmbeddedFile(uint32_t id1, uint32_t id2, VCRFILEENTRY& entry) const
{
    const VCRFILEENTRY* found = m_fileIndex.Find(id1, id2);
    if (!found)
        return 0;
    entry = *found;
    return 1;
}

int CRecordPlayer::ReadEmbeddedFile(uint32_t id1, uint32_t id2, uint8_t* buffer, uint32_t bufferSize) const
{
    VCRFILEENTRY entry;
    if (m_path.empty() || !buffer || !FindEmbeddedFile(id1, id2, entry) || entry.length > bufferSize)
        return 0;
    CRawFile file;
    if (!file.OpenRead(m_path))
        return 0;
    // A short read leaves the end of the buffer stale: the picture is not whole.
    return file.ReadAt(entry.offset, buffer, entry.length) == int64_t{entry.length} ? 1 : 0;
}

void CRecordPlayer::Post(QEvent::Type type)
{
    if (m_owner)
        QCoreApplication::postEvent(m_owner, new QEvent(type));
}

uint32_t CRecordPlayer::ThreadProcEx()
{
    PlayLog(m_log, 1, "Enter Fileparser thread!\n");
    const PlayEnd end = Play();
    {
        std::lock_guard lock(m_seekLock);
        m_playing = false;
    }
    if (end == PlayEnd::Error)
        Post(WM_PLAYER_ERROR);
    else if (end == PlayEnd::End)
        Post(WM_PLAYER_END);
    return 0;
}

bool CRecordPlayer::HandOver(uint32_t streamType, const uint8_t* data, uint32_t length)
{
    switch (streamType) {
    case VCR_STREAM_AUDIO:
        return m_layout.OnAudioRecord(data, length);
    case VCR_STREAM_VIDEO:
        return m_layout.OnVideoRecord(data, length);
    case VCR_STREAM_BOARD:
        return m_layout.OnBoardRecord(data, length);
    case VCR_STREAM_COMMAND:
        return m_layout.OnCommandRecord(data, length);
    default:
        return m_layout.OnChatRecord(data, length);
    }
}

CRecordPlayer::PlayEnd CRecordPlayer::Play()
{
    CVcrFileReader file;
    if (!file.Open(m_path)) {
        PlayLogAlways(m_log, "Cannot play %s\n", file.ErrorText().c_str());
        PlayLog(m_log, 1, "Play thread throw a fatal error!\n");
        return PlayEnd::Error;
    }
    // A damaged recording plays everything that can still be read; the end is
    // then reported as an error, since part of it was not played. Damage met
    // before a seek counts too: the seek starts every stream afresh.
    bool damaged = file.Damaged();
    if (damaged)
        PlayLogAlways(m_log, "Recording %s is damaged: %s\n", m_path.c_str(), file.DamageText().c_str());

    std::array<std::unique_ptr<CStreamReader>, kVcrStreamCount> readers;
    for (uint32_t i = 0; i < kVcrStreamCount; ++i)
        readers[i] = std::make_unique<CStreamReader>(i + 1, file.StreamBlocks(i + 1), file.Header().duration);
    // Made after the readers so that it stops before they go: it answers them.
    CFileReadThread reads(m_log, m_blockRead);
    file.Close();

    std::array<bool, kVcrStreamCount> refused{};
    m_layout.OnClockStart();
    std::unique_lock lock(m_seekLock);
    m_clockStarted = true;
    m_resumeTick = m_clock.TickMs();
    while (!m_stop) {
        m_wake.wait(lock, [this] { return m_run || m_stop; });
        if (m_stop)
            break;
        if (m_seekTarget != kNoSeek) {
            // Taken and cleared now, carried out without the lock: a seek that
            // arrives meanwhile is pending again and runs at the next round.
            const uint32_t target = m_seekTarget;
            m_seekTarget = kNoSeek;
            lock.unlock();
            reads.Stop();
            if (!reads.Open(m_path)) {
                PlayLog(m_log, 1, "Play thread throw a fatal error!\n");
                return PlayEnd::Error;
            }
            m_layout.Reset();
            for (auto& reader : readers) {
                damaged = damaged || reader->Failed();
                const uint32_t type = reader->StreamType();
                reader->Seek(reads, type == VCR_STREAM_AUDIO || type == VCR_STREAM_VIDEO ? target : 0);
            }
            lock.lock();
            continue;
        }
        lock.unlock();

        // The next record of all streams; equal times go to the earlier stream.
        CStreamReader* chosen = nullptr;
        uint32_t due = 0;
        for (auto& reader : readers) {
            uint32_t time;
            if (reader->PeekTime(time) && (!chosen || time < due)) {
                chosen = reader.get();
                due = time;
            }
        }
        if (!chosen) {
            bool failed = damaged;
            for (size_t i = 0; i < readers.size(); ++i) {
                if (readers[i]->Failed())
                    PlayLogAlways(m_log, "The %s stream is damaged: it played what could be read\n",
                                  StreamName(readers[i]->StreamType()));
                failed = failed || readers[i]->Failed() || refused[i];
            }
            reads.Stop();
            return failed ? PlayEnd::Error : PlayEnd::End;
        }
        lock.lock();
        const int32_t delay = static_cast<int32_t>(due - ClockLocked());
        if (delay > 0) {
            // A pause or resume during the wait moves the due time: the record
            // is chosen again at the next round, so it is neither handed over
            // while paused nor hurried after a resume.
            const uint32_t clockMoves = m_clockMoves;
            m_waiter.WaitFor(lock, m_wake, static_cast<uint32_t>(delay), [this, clockMoves] {
                return m_stop || m_seekTarget != kNoSeek || m_clockMoves != clockMoves;
            });
            if (m_stop)
                break;
            if (m_seekTarget != kNoSeek || m_clockMoves != clockMoves)
                continue;
        }
        lock.unlock();

        VcrRecordView record;
        if (!chosen->NextRecord(record)) {
            reads.Stop();
            return PlayEnd::Error;
        }
        const uint32_t type = chosen->StreamType();
        if (!HandOver(type, record.data, record.length) && !refused[type - 1]) {
            // Chat and layout replay from the start after every seek, so a bad
            // record that stopped playback would stop every seek past it too.
            refused[type - 1] = true;
            PlayLogAlways(m_log, "Skipped a %s record at %u ms that playback refused\n", StreamName(type),
                          record.time);
        }
        lock.lock();
    }
    lock.unlock();
    PlayLog(m_log, 1, "Play thread is Stop!\n");
    reads.Stop();
    return PlayEnd::Stopped;
}
