#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "BufferQueue.h"
#include "Clock.h"
#include "RecordFileException.h"
#include "RecordWindow.h"
#include "ThreadBase.h"
#include "VcrFileWriter.h"

class IFreeSpaceProbe;
class Logger;

// What a recording writer runs on; tests give a manual clock, a probe of their
// own and a low size-warning mark.
struct RecordWriterEnv
{
    const Clock* clock = &Clock::System();
    const IFreeSpaceProbe* probe = nullptr; // null: the system's
    Logger* log = nullptr;
    // The file length from which the size warning is due: 2 GB less 512 KB.
    uint64_t sizeWarningAt = 2147483648ull - 524288ull;
};

// Writes one recording: producers queue blocks and files to embed, and the
// writer's own thread appends them to the file. The thread commits what it
// has written as one batch with one flush (group commit), so the disk's sync
// latency is paid per batch rather than per block.
class CRecordFileWriter final : public ThreadBase
{
public:
    static constexpr uint32_t kQueueBuffers = 3;
    static constexpr uint32_t kQueueBufferSize = 262144;
    // 5 MB or less left on the disk counts as full.
    static constexpr int64_t kMinFreeBytes = 5242880;
    // Blocks are committed in batches at most this often.
    static constexpr uint32_t kCommitMs = 100;

    explicit CRecordFileWriter(RecordWriterEnv env = {});
    ~CRecordFileWriter() override;

    void SetRecordWindow(const CRecordWindow& window) { m_window = window; }

    // Creates "<folder>/<meeting>-<local time>.vcr" (a taken name gets "-1",
    // "-2", ...), writes the header and starts the thread; 0 on failure, with
    // a pending error when the header could not be written.
    int OpenRecordFile(const std::string& meetingName, const std::string& folder);
    // 0 when nothing may be queued any more (no thread, a pending error, or
    // the thread has ended); may wait for a free queue buffer.
    int QueueBlock(const uint8_t* data, uint32_t length, uint32_t streamType, uint32_t blockTime);
    int QueueFile(const char* path, uint32_t id1, uint32_t id2);
    // Writes everything queued, the duration, closes the file and ends the
    // thread. A thread that ends without it (a full disk, a write failure)
    // posts the command to the record window with the cause as parameter.
    void Stop();

    std::optional<CRecordFileException> PendingError() const;
    // The thread was started and has ended (after a failure, or after Stop).
    bool ThreadEnded() const { return m_started.load() && m_ended.load(); }
    const std::string& Path() const { return m_path; }
    bool SizeWarningPosted() const { return m_warned.load(); }

    uint32_t ThreadProcEx() override;

private:
    enum ItemKind : uint32_t
    {
        kBlockItem = 0,
        kFileItem = 1,
    };

    bool Accepting() const;
    int QueueItem(uint32_t kind, uint32_t word1, uint32_t word2, const uint8_t* data, uint32_t length);
    // One queued item; false after a failure that ends the writer.
    bool WriteItem(const DataBuffer& item);
    bool EnoughSpace();
    // Keeps the first error and logs it.
    void SetPendingError(const CRecordFileException& error, const std::string& text);
    void FailFromWriter();
    void PostSizeWarning();
    // Flushes and indexes what was written since the last commit.
    bool Commit();

    RecordWriterEnv m_env;
    const IFreeSpaceProbe& m_probe;
    CRecordWindow m_window;
    BufferQueue m_queue{kQueueBuffers, kQueueBufferSize};
    CVcrFileWriter m_file;
    std::string m_path;
    std::string m_folder;
    mutable std::mutex m_errorLock;
    std::optional<CRecordFileException> m_pending;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_stopAsked{false};
    std::atomic<bool> m_warned{false};
    // The writer thread's own.
    uint32_t m_lastCommit = 0;
    bool m_uncommitted = false;
};
