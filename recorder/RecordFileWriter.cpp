#include "RecordFileWriter.h"

#include <cerrno>
#include <cstring>
#include <span>

#include "ByteOrder.h"
#include "FreeSpaceProbe.h"
#include "Logger.h"
#include "RecordFileName.h"

namespace {
// A queue item: a head of six u32 words, then the block bytes or the path of
// the file to embed with its NUL. The head carries the index entry to be
// written; its offset (and a file's length) are known only once written.
struct RecordQueueItem
{
    static constexpr size_t kHeadSize = 24;

    uint32_t kind = 0;
    uint32_t word1 = 0; // stream type, or id1
    uint32_t word2 = 0; // block time, or id2
    uint32_t offset = kVcrNoOffset;
    uint32_t length = 0; // block length; 0 for a file
    uint32_t reserved = 0;

    void Write(std::span<uint8_t> out) const
    {
        byteorder::PutLe32(out, 0, kind);
        byteorder::PutLe32(out, 4, word1);
        byteorder::PutLe32(out, 8, word2);
        byteorder::PutLe32(out, 12, offset);
        byteorder::PutLe32(out, 16, length);
        byteorder::PutLe32(out, 20, reserved);
    }
    static RecordQueueItem Read(std::span<const uint8_t> in)
    {
        return {byteorder::Le32(in, 0),  byteorder::Le32(in, 4),  byteorder::Le32(in, 8),
                byteorder::Le32(in, 12), byteorder::Le32(in, 16), byteorder::Le32(in, 20)};
    }
};
static_assert(RecordQueueItem::kHeadSize == 6 * 4);
} // namespace

CRecordFileWriter::CRecordFileWriter(RecordWriterEnv env)
    : m_env(env), m_probe(env.probe ? *env.probe : IFreeSpaceProbe::System()), m_file(*env.clock)
{}

CRecordFileWriter::~CRecordFileWriter()
{
    Stop();
}

int CRecordFileWriter::OpenRecordFile(const std::string& meetingName, const std::string& folder)
{
    if (m_started.load())
        return 0;
    m_folder = folder;
    {
        std::lock_guard lock(m_errorLock);
        m_pending.reset();
    }
    const int64_t now = m_env.clock->WallSeconds();
    // Two recordings started within one second under one name would share a
    // file name; the later one takes the next free number instead of emptying
    // the earlier one.
    constexpr unsigned kMaxTries = 1000;
    bool created = false;
    for (unsigned n = 0; n < kMaxTries && !created; ++n) {
        created = m_file.Create(RecordFilePath(folder, meetingName, now, n), meetingName, true);
        const VcrWriteError& error = m_file.Error();
        if (!created && !(error.failure == VcrWriteFailure::Create && error.osError == EEXIST))
            break;
    }
    if (!created) {
        const VcrWriteError& error = m_file.Error();
        if (error.failure == VcrWriteFailure::Create) {
            if (m_env.log)
                m_env.log->Print(0, "%s\n", error.text.c_str());
            return 0;
        }
        CRecordFileException pending;
        pending.cause = CRecordFileException::CauseOf(error.osError);
        pending.osError = error.osError;
        pending.fileName = m_file.Path();
        SetPendingError(pending, error.text);
        return 0;
    }
    m_path = m_file.Path();
    if (!Start()) {
        m_file.Close();
        return 0;
    }
    m_started.store(true);
    return 1;
}

bool CRecordFileWriter::Accepting() const
{
    // The file stays open from OpenRecordFile until the thread ends; the
    // thread alone touches it.
    if (!m_started.load() || m_ended.load())
        return false;
    std::lock_guard lock(m_errorLock);
    return !m_pending.has_value();
}

int CRecordFileWriter::QueueItem(uint32_t kind, uint32_t word1, uint32_t word2, const uint8_t* data,
                                 uint32_t length)
{
    if (!Accepting())
        return 0;
    // Held back while all buffers wait for the disk; a writer that fails
    // meanwhile stops the queue and so releases the wait.
    DataBuffer* buffer = m_queue.GetFree(kInfinite);
    if (!buffer)
        return 0;
    const uint32_t total = static_cast<uint32_t>(RecordQueueItem::kHeadSize) + length;
    uint8_t* bytes = buffer->GetBuffer(total);
    if (!bytes) {
        buffer->Reserve(kQueueBufferSize);
        m_queue.PutFree(buffer);
        return 0;
    }
    const RecordQueueItem head{kind, word1, word2, kVcrNoOffset, kind == kBlockItem ? length : 0, 0};
    head.Write(std::span<uint8_t>(bytes, RecordQueueItem::kHeadSize));
    std::memcpy(bytes + RecordQueueItem::kHeadSize, data, length);
    buffer->SetLength(total);
    m_queue.PutFull(buffer);
    return 1;
}

int CRecordFileWriter::QueueBlock(const uint8_t* data, uint32_t length, uint32_t streamType,
                                  uint32_t blockTime)
{
    if (!data || length == 0 || length > UINT32_MAX - RecordQueueItem::kHeadSize)
        return 0;
    return QueueItem(kBlockItem, streamType, blockTime, data, length);
}

int CRecordFileWriter::QueueFile(const char* path, uint32_t id1, uint32_t id2)
{
    if (!path)
        return 0;
    const size_t length = std::strlen(path) + 1;
    if (length > kQueueBufferSize)
        return 0;
    return QueueItem(kFileItem, id1, id2, reinterpret_cast<const uint8_t*>(path),
                     static_cast<uint32_t>(length));
}

void CRecordFileWriter::Stop()
{
    if (!m_started.load())
        return;
    m_stopAsked.store(true);
    m_queue.Stop(1);
    Wait();
}

std::optional<CRecordFileException> CRecordFileWriter::PendingError() const
{
    std::lock_guard lock(m_errorLock);
    return m_pending;
}

void CRecordFileWriter::SetPendingError(const CRecordFileException& error, const std::string& text)
{
    {
        std::lock_guard lock(m_errorLock);
        if (m_pending)
            return;
        m_pending = error;
    }
    // Written whatever the threshold: the recording has stopped growing here.
    if (m_env.log)
        m_env.log->Print(0, "Recording stopped: %s (cause %d, error %d, file %s)\n", text.c_str(),
                         error.cause, error.osError, error.fileName.c_str());
    m_queue.SetStop();
}

void CRecordFileWriter::FailFromWriter()
{
    const VcrWriteError& error = m_file.Error();
    CRecordFileException pending;
    pending.cause = CRecordFileException::CauseOf(error.osError);
    pending.osError = error.osError == 0 ? -1 : error.osError;
    pending.fileName = m_path;
    SetPendingError(pending, error.text);
}

bool CRecordFileWriter::EnoughSpace()
{
    const int64_t available = m_probe.AvailableBytes(m_folder);
    if (available < 0 || available > kMinFreeBytes)
        return true;
    CRecordFileException pending;
    pending.cause = CRecordFileException::kDiskFull;
    pending.fileName = m_path;
    SetPendingError(pending, "only " + std::to_string(available) + " bytes left on the disk of " + m_folder);
    return false;
}

bool CRecordFileWriter::WriteItem(const DataBuffer& item)
{
    const std::span<const uint8_t> bytes(item.GetData(), item.GetLength());
    if (bytes.size() < RecordQueueItem::kHeadSize)
        return true;
    const RecordQueueItem head = RecordQueueItem::Read(bytes);
    const std::span<const uint8_t> body = bytes.subspan(RecordQueueItem::kHeadSize);
    if (head.kind != kBlockItem && head.kind != kFileItem)
        return true;
    if (!EnoughSpace())
        return false;
    if (head.kind == kBlockItem) {
        if (head.length > body.size())
            return true;
        if (m_file.WriteBlockData(head.word1, head.word2, body.data(), head.length))
            return true;
        FailFromWriter();
        return false;
    }
    const std::string source(reinterpret_cast<const char*>(body.data()),
                             strnlen(reinterpret_cast<const char*>(body.data()), body.size()));
    if (m_file.WriteFileData(source, head.word1, head.word2))
        return true;
    if (m_file.Error().failure == VcrWriteFailure::Source) {
        // A picture gone by now is left out; the recording goes on.
        if (m_env.log)
            m_env.log->Print(0, "Embedded file left out: %s\n", m_file.Error().text.c_str());
        return true;
    }
    FailFromWriter();
    return false;
}

void CRecordFileWriter::PostSizeWarning()
{
    if (m_warned.load() || m_file.FileLength() < m_env.sizeWarningAt)
        return;
    if (m_window.PostCommand())
        m_warned.store(true);
}

bool CRecordFileWriter::Commit()
{
    m_lastCommit = m_env.clock->TickMs();
    m_uncommitted = false;
    if (m_file.Commit())
        return true;
    FailFromWriter();
    return false;
}

uint32_t CRecordFileWriter::ThreadProcEx()
{
    // Items are written as they come; their entries follow with the next
    // commit, which flushes once for everything written since the last one.
    // An item written kCommitMs or more after the last commit is committed at
    // once (a quiet recording flushes each block); others wait at most until
    // that time, so a busy one costs ten flushes a second, not one per block.
    m_lastCommit = m_env.clock->TickMs();
    bool ok = true;
    while (ok) {
        uint32_t wait = kInfinite;
        if (m_uncommitted) {
            const int32_t since = TickDiff(m_env.clock->TickMs(), m_lastCommit);
            wait = since >= static_cast<int32_t>(kCommitMs) ? 0 : kCommitMs - static_cast<uint32_t>(since);
        }
        DataBuffer* item = wait == 0 ? nullptr : m_queue.GetFull(wait);
        if (!item) {
            if (!m_uncommitted)
                break; // stopped, and everything queued is written
            ok = Commit();
            continue;
        }
        ok = WriteItem(*item);
        m_queue.PutFree(item);
        m_uncommitted = true;
        if (!ok)
            break;
        if (TickDiff(m_env.clock->TickMs(), m_lastCommit) >= static_cast<int32_t>(kCommitMs))
            ok = Commit();
        if (ok)
            PostSizeWarning();
    }
    // The items written before a failure are committed all the same.
    if (m_uncommitted)
        m_file.Commit();
    if (ok)
        PostSizeWarning();
    m_file.Close();
    m_ended.store(true);
    // Nobody asked for this end: the window hears of it, so that a recording
    // it shows as running is stopped and its user told why.
    if (!m_stopAsked.load()) {
        const auto error = PendingError();
        m_window.PostCommand(error && error->DiskFull() ? CRecordCommandEvent::kWriterEndedDiskFull
                                                        : CRecordCommandEvent::kWriterEndedOtherError);
    }
    return 0;
}
