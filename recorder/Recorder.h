#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Clock.h"
#include "Event.h"
#include "RecordFileWriter.h"
#include "RecordStream.h"
#include "RecordWindow.h"
#include "ThreadBase.h"
#include "VcrFormat.h"
#include "WrittenFileList.h"

class QString;

// What the recorder runs on; tests give a manual clock and a free-space probe.
struct RecorderEnv
{
    const Clock* clock = &Clock::System();
    const IFreeSpaceProbe* probe = nullptr;
    Logger* log = nullptr;
    uint64_t sizeWarningAt = RecordWriterEnv{}.sizeWarningAt;
};

// The library's one recorder: turns audio, video, layout, whiteboard and chat
// records into one recording file through a stream buffer per stream and a
// writer with its own thread. Every operation may be called from any thread;
// one lock serialises them.
class CRecorder
{
public:
    enum ErrorState : uint32_t
    {
        kNoError = 0,
        kDiskFull = 1,
        kOtherError = 2,
    };
    // A buffer whose oldest record is this old is queued by the flusher.
    static constexpr uint32_t kFlushAgeMs = 1000;

    explicit CRecorder(RecorderEnv env = {});
    ~CRecorder();
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;

    // Kept for the recordings started later; 0 for a null window.
    int SetRecordDlg(QObject* window, int commandId);
    int StartRecord(const char* meetingName, const char* folder);
    void StopRecord();

    int WriteAudio(const uint8_t* data, int length, uint32_t sourceId, uint32_t sequence);
    int WriteVideo(const uint8_t* data, int length, uint32_t videoId);
    int WriteBoard(const uint8_t* data, int length);
    int WriteCommand(const uint8_t* data, int length);
    int WriteChat(const char* text, uint32_t colour);
    int WriteFile(const char* path, uint32_t id1, uint32_t id2);

    int GetErrorMsg(QString& text) const;
    void ResetError();

    // One round of the flusher: queues every buffer whose oldest record is
    // kFlushAgeMs old. The flusher thread runs it once a second.
    void FlushAgedBuffers();

    uint32_t ErrorState() const;
    bool IsRecording() const;
    // The file of the recording running now; empty when none runs.
    std::string RecordingPath() const;

private:
    class CFlusher final : public ThreadBase
    {
    public:
        explicit CFlusher(CRecorder& recorder) : ThreadBase("Record Flusher"), m_recorder(recorder) {}
        void Stop();
        uint32_t ThreadProcEx() override;

    private:
        CRecorder& m_recorder;
        Event m_stop{true};
    };

    int Write(uint32_t streamIndex, const uint8_t* prefix, uint32_t prefixLength, const uint8_t* data,
              int length);
    // False, with the error state set, when the writer takes nothing more.
    bool WriterAccepts();
    void SetStateFrom(const CRecordFileException& error);
    void StopRecordLocked();
    void DeleteRecording();
    // The flusher's round; the writer and the buffers live until it has ended.
    void FlushAgedUnlocked();

    RecorderEnv m_env;
    mutable std::mutex m_lock;
    uint32_t m_errorState = kNoError;
    CRecordWindow m_window;
    std::unique_ptr<CRecordFileWriter> m_writer;
    std::unique_ptr<CRecordStream> m_streams[kVcrStreamCount];
    std::unique_ptr<CFlusher> m_flusher;
    CWrittenFileList m_writtenFiles;
    // Record times count from here; the flusher reads it without the lock.
    std::atomic<uint32_t> m_startTick{0};
};
