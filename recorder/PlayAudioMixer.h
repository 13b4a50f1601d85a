#pragma once
#include <atomic>
#include <cstdint>

// The recording's audio: a source group at 16000 Hz whose mix the default
// playback device plays and, while converting, the Windows Media file gets too.
// The play thread writes packets; the device's thread pulls the mix.
class CPlayAudioMixer
{
public:
    static constexpr int kSampleRate = 16000;

    explicit CPlayAudioMixer(bool converting);
    ~CPlayAudioMixer();
    CPlayAudioMixer(const CPlayAudioMixer&) = delete;
    CPlayAudioMixer& operator=(const CPlayAudioMixer&) = delete;

    // True when the device started.
    bool StartPlayback();
    int AddSource(uint32_t sourceId);
    int RemoveSource(uint32_t sourceId);
    int WriteSource(const uint8_t* packet, uint32_t length, uint32_t sourceId, uint32_t sequence);

    // A converting mixer hands the mix to the conversion from now on: the
    // device plays from the panes' making, the file starts with the recording.
    void StartConversion() { m_feeding = m_converting; }
    // What the device's callback does: fills the buffer with the mix (silence
    // where there is none) and hands it to a started conversion; the buffer size.
    long Pull(uint8_t* buffer, unsigned long bytes);
    bool Converting() const { return m_converting; }

private:
    static long OutputCallback(void* context, unsigned long spare, uint8_t* data, unsigned long bytes);

    const bool m_converting;
    void* m_group = nullptr;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_feeding{false};
};
