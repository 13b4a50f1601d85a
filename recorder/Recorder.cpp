#include "Recorder.h"

#include <QString>
#include <cstring>
#include <new>

#include "ByteOrder.h"
#include "Logger.h"

namespace {
constexpr uint32_t kAudio = 0, kVideo = 1, kBoard = 2, kCommand = 3, kChat = 4;
static_assert(kVcrStreams[kAudio].type == VCR_STREAM_AUDIO && kVcrStreams[kVideo].type == VCR_STREAM_VIDEO &&
              kVcrStreams[kBoard].type == VCR_STREAM_BOARD &&
              kVcrStreams[kCommand].type == VCR_STREAM_COMMAND && kVcrStreams[kChat].type == VCR_STREAM_CHAT);
// The order in which a stop flushes the buffers.
constexpr uint32_t kStopOrder[] = {kAudio, kVideo, kBoard, kChat, kCommand};
} // namespace

void CRecorder::CFlusher::Stop()
{
    m_stop.Set();
    Wait();
}

uint32_t CRecorder::CFlusher::ThreadProcEx()
{
    // The flusher takes only the stream locks: a stop holds the recorder lock
    // while it waits for this thread.
    while (!m_stop.Wait(1000))
        m_recorder.FlushAgedUnlocked();
    return 0;
}

CRecorder::CRecorder(RecorderEnv env) : m_env(env)
{}

CRecorder::~CRecorder()
{
    StopRecord();
}

int CRecorder::SetRecordDlg(QObject* window, int commandId)
{
    std::lock_guard lock(m_lock);
    m_window = CRecordWindow(window, commandId);
    return window ? 1 : 0;
}

void CRecorder::DeleteRecording()
{
    m_writer.reset();
    for (auto& stream : m_streams)
        stream.reset();
}

int CRecorder::StartRecord(const char* meetingName, const char* folder)
{
    std::lock_guard lock(m_lock);
    if (m_writer)
        StopRecordLocked();
    if (!meetingName || !folder)
        return 0;
    try {
        m_writer = std::make_unique<CRecordFileWriter>(
            RecordWriterEnv{m_env.clock, m_env.probe, m_env.log, m_env.sizeWarningAt});
        for (uint32_t i = 0; i < kVcrStreamCount; ++i)
            m_streams[i] = std::make_unique<CRecordStream>(kVcrStreams[i].type, kVcrStreams[i].bufferSize);
    } catch (const std::bad_alloc&) {
        DeleteRecording();
        return 0;
    }
    m_writer->SetRecordWindow(m_window);
    if (!m_writer->OpenRecordFile(meetingName, folder)) {
        if (const auto error = m_writer->PendingError())
            SetStateFrom(*error);
        DeleteRecording();
        return 0;
    }
    m_startTick.store(m_env.clock->TickMs());
    m_writtenFiles.Clear();
    m_flusher = std::make_unique<CFlusher>(*this);
    if (!m_flusher->Start()) {
        m_flusher.reset();
        if (m_env.log)
            m_env.log->Print(0, "No flusher thread: buffers are written when full and at the stop\n");
    }
    return 1;
}

void CRecorder::StopRecord()
{
    std::lock_guard lock(m_lock);
    StopRecordLocked();
}

void CRecorder::StopRecordLocked()
{
    if (m_writer) {
        // The flusher ends first, so that it queues nothing behind the drain.
        if (m_flusher) {
            m_flusher->Stop();
            m_flusher.reset();
        }
        for (uint32_t index : kStopOrder) {
            if (m_streams[index]->Flush(*m_writer) == CRecordStream::Result::FileError)
                break;
        }
        m_writer->Stop();
        DeleteRecording();
    }
    m_errorState = kNoError;
}

void CRecorder::SetStateFrom(const CRecordFileException& error)
{
    m_errorState = error.DiskFull() ? kDiskFull : kOtherError;
}

bool CRecorder::WriterAccepts()
{
    if (const auto error = m_writer->PendingError()) {
        SetStateFrom(*error);
        return false;
    }
    if (m_writer->ThreadEnded()) {
        m_errorState = kOtherError;
        return false;
    }
    return true;
}

int CRecorder::Write(uint32_t streamIndex, const uint8_t* prefix, uint32_t prefixLength, const uint8_t* data,
                     int length)
{
    std::lock_guard lock(m_lock);
    if (!m_writer || m_errorState != kNoError)
        return 0;
    if (length < 0 || (length > 0 && !data))
        return 0;
    CRecordStream& stream = *m_streams[streamIndex];
    if (static_cast<uint64_t>(prefixLength) + static_cast<uint64_t>(length) > stream.MaxRecord()) {
        // Such a record fits no block; it alone is refused, the recording goes on.
        if (m_env.log)
            m_env.log->Print(0, "Record of %u bytes refused: stream %u takes at most %u\n",
                             prefixLength + static_cast<uint32_t>(length), stream.Type(), stream.MaxRecord());
        return 0;
    }
    if (!WriterAccepts())
        return 0;
    const uint32_t time = m_env.clock->TickMs() - m_startTick.load();
    switch (stream.Append(data, static_cast<uint32_t>(length), *m_writer, prefix, prefixLength, time)) {
    case CRecordStream::Result::Done:
        return 1;
    case CRecordStream::Result::FileError:
        SetStateFrom(*m_writer->PendingError());
        return 0;
    case CRecordStream::Result::Refused:
        m_errorState = kOtherError;
        return 0;
    }
    return 0;
}

int CRecorder::WriteAudio(const uint8_t* data, int length, uint32_t sourceId, uint32_t sequence)
{
    uint8_t prefix[8];
    byteorder::PutLe32(prefix, 0, sourceId);
    byteorder::PutLe32(prefix, 4, sequence);
    return Write(kAudio, prefix, sizeof prefix, data, length);
}

int CRecorder::WriteVideo(const uint8_t* data, int length, uint32_t videoId)
{
    uint8_t prefix[4];
    byteorder::PutLe32(prefix, 0, videoId);
    return Write(kVideo, prefix, sizeof prefix, data, length);
}

int CRecorder::WriteBoard(const uint8_t* data, int length)
{
    return Write(kBoard, nullptr, 0, data, length);
}

int CRecorder::WriteCommand(const uint8_t* data, int length)
{
    return Write(kCommand, nullptr, 0, data, length);
}

int CRecorder::WriteChat(const char* text, uint32_t colour)
{
    if (!text)
        return 0;
    uint8_t prefix[4];
    byteorder::PutLe32(prefix, 0, colour);
    const size_t length = std::strlen(text) + 1;
    if (length > INT32_MAX)
        return 0;
    return Write(kChat, prefix, sizeof prefix, reinterpret_cast<const uint8_t*>(text),
                 static_cast<int>(length));
}

int CRecorder::WriteFile(const char* path, uint32_t id1, uint32_t id2)
{
    std::lock_guard lock(m_lock);
    if (!m_writer || m_errorState != kNoError || !path)
        return 0;
    if (!WriterAccepts())
        return 0;
    if (!m_writtenFiles.Add(id1, id2))
        return 1;
    if (m_writer->QueueFile(path, id1, id2))
        return 1;
    m_errorState = kOtherError;
    return 0;
}

int CRecorder::GetErrorMsg(QString& text) const
{
    std::lock_guard lock(m_lock);
    switch (m_errorState) {
    case kNoError:
        text = QString::fromUtf8("无错误发生");
        return 1;
    case kDiskFull:
        text = QString::fromUtf8("磁盘空间不够,请检查磁盘剩余空间");
        return 1;
    case kOtherError:
        text = QString::fromUtf8("未知错误");
        return 1;
    default:
        return 0;
    }
}

void CRecorder::ResetError()
{
    std::lock_guard lock(m_lock);
    m_errorState = kNoError;
}

void CRecorder::FlushAgedUnlocked()
{
    const uint32_t now = m_env.clock->TickMs() - m_startTick.load();
    for (auto& stream : m_streams)
        stream->FlushIfOlder(*m_writer, now, kFlushAgeMs);
}

void CRecorder::FlushAgedBuffers()
{
    std::lock_guard lock(m_lock);
    if (m_writer)
        FlushAgedUnlocked();
}

uint32_t CRecorder::ErrorState() const
{
    std::lock_guard lock(m_lock);
    return m_errorState;
}

bool CRecorder::IsRecording() const
{
    std::lock_guard lock(m_lock);
    return m_writer != nullptr;
}

std::string CRecorder::RecordingPath() const
{
    std::lock_guard lock(m_lock);
    return m_writer ? m_writer->Path() : std::string();
}
