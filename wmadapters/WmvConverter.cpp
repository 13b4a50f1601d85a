#include "WmvConverter.h"

WmvConverter::WmvConverter() : ThreadBase(nullptr)
{}

WmvConverter::~WmvConverter()
{
    Close();
}

bool WmvConverter::Open(const char* path, const VIDEOFORMAT& video, const WAVEFORMATEX& audio,
                        IWmvFrameSource* source, unsigned fileMode)
{
    if (m_running || !path || !m_writer.Open(path, video, audio, static_cast<mode_t>(fileMode & 07777)))
        return false;
    m_video = video;
    m_audio = audio;
    m_source = source;
    m_capture.assign(WmvFileWriter::PictureSize(video), 0);
    m_sampleCount = 0;
    m_lastFrame = -1;
    m_audioQueue = std::make_unique<BufferQueue>(kAudioBuffers, 0);
    if (!Start()) {
        m_writer.Close();
        m_audioQueue.reset();
        return false;
    }
    m_running = true;
    SetPriority(kPriorityHighest);
    return true;
}

void WmvConverter::QueueAudio(const uint8_t* data, uint32_t length)
{
    if (!m_running || !data || length == 0)
        return;
    DataBuffer* buffer = m_audioQueue->GetFree(0);
    if (!buffer) {
        m_audioQueue->DropFull(m_audioQueue->GetFullCount(), 0);
        buffer = m_audioQueue->GetFree(0);
        if (!buffer)
            return;
    }
    if (!buffer->Assign(data, length)) {
        m_audioQueue->PutFree(buffer);
        return;
    }
    m_audioQueue->PutFull(buffer);
}

void WmvConverter::Close()
{
    if (!m_running)
        return;
    m_running = false;
    // Draining: the thread writes every buffer still queued before it ends.
    m_audioQueue->Stop(1);
    Wait();
    m_writer.Close();
    m_audioQueue.reset();
}

uint32_t WmvConverter::ThreadProcEx()
{
    while (DataBuffer* buffer = m_audioQueue->GetFull(kInfinite)) {
        WriteAudio(*buffer);
        m_audioQueue->PutFree(buffer);
    }
    return 0;
}

void WmvConverter::WriteAudio(const DataBuffer& buffer)
{
    m_writer.WriteAudio(buffer.GetData(), buffer.GetLength());
    m_sampleCount += buffer.GetLength() / m_audio.nBlockAlign;
    // The audio is the clock: the picture of the frame it has reached.
    const int64_t frame = FrameNumberAt(m_sampleCount, m_video.nFrameRate, m_audio.nSamplesPerSec);
    if (frame == m_lastFrame)
        return;
    m_lastFrame = frame;
    const RECT& r = m_video.rcCapture;
    if (!m_source || r.right <= r.left || r.bottom <= r.top)
        return;
    if (m_source->GrabFrame(m_video, m_capture.data(), static_cast<uint32_t>(m_capture.size())))
        m_writer.WriteVideo(m_capture.data(), static_cast<uint32_t>(m_capture.size()), frame);
}
