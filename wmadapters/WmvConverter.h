#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BufferQueue.h"
#include "Dorvan.h"
#include "ThreadBase.h"
#include "WmvFileWriter.h"

// One conversion: a thread that drains the pushed audio into the file and, each
// time the written audio reaches a new video frame, asks the frame source for a
// picture and writes it stamped with that frame's time.
class WmvConverter : public ThreadBase
{
public:
    static constexpr uint32_t kAudioBuffers = 4;

    WmvConverter();
    ~WmvConverter() override;

    // Opens the file and starts the thread; false when either fails.
    bool Open(const char* path, const VIDEOFORMAT& video, const WAVEFORMATEX& audio, IWmvFrameSource* source,
              unsigned fileMode);
    // Queues a copy of the PCM bytes without waiting. With no free buffer every
    // queued buffer is dropped first, so a stalled writer costs audio, never the
    // caller's time.
    void QueueAudio(const uint8_t* data, uint32_t length);
    // Writes the audio still queued, stops the thread and finishes the file.
    void Close();

    uint32_t ThreadProcEx() override;

    // The video frame that the audio reaches after this many samples, in 64
    // bits: hours of audio at any frame rate stay exact.
    static int64_t FrameNumberAt(uint64_t samples, uint32_t frameRate, uint32_t sampleRate)
    {
        return static_cast<int64_t>(samples * frameRate / sampleRate);
    }

private:
    void WriteAudio(const DataBuffer& buffer);

    WmvFileWriter m_writer;
    std::unique_ptr<BufferQueue> m_audioQueue;
    VIDEOFORMAT m_video{};
    WAVEFORMATEX m_audio{};
    IWmvFrameSource* m_source = nullptr;
    std::vector<uint8_t> m_capture;
    uint64_t m_sampleCount = 0;
    int64_t m_lastFrame = -1;
    bool m_running = false;
};
