#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "WaveFormat.h"

class Logger;
struct FEC_NET_STATE;

// PCM in blocks from the device's capture thread, processed and encoded into
// audio packets; received packets of every remote participant go into one
// source group whose mix the device's playback thread reads. Knows nothing of
// the network: CAudioManager derives from it and sends what OnEncodedFrame gets.
class CAudioEngine
{
public:
    // The engine argument is the engine's address as an opaque value; the
    // result is not read.
    using AudioDataCallback = long (*)(void* context, uintptr_t engine, uint8_t* data, unsigned long length);
    // One call per audio packet sent (own user id, frame sequence) or written
    // into the mix (source id, the packet's sequence); the bytes carry no
    // network header. Same form as the client's recorder callback, so the
    // client hands that one over as it is.
    using AudioRecordCallback = long (*)(void* context, uint32_t userId, uint32_t sequence, const uint8_t* data,
                                         int length);

    static constexpr size_t kHeadRoom = 64;
    static constexpr size_t kFrameCapacity = 4032;

    explicit CAudioEngine(Logger* log = nullptr);
    virtual ~CAudioEngine();
    CAudioEngine(const CAudioEngine&) = delete;
    CAudioEngine& operator=(const CAudioEngine&) = delete;

    virtual int WriteSource(uint32_t sourceId, uint32_t sequence, uint8_t* data, unsigned length);
    // Playback path: the mix, handed also to the playback callback.
    virtual int ReadData(uint8_t* buffer, unsigned bytes);

    // sampleRate 8000, 16000 or 22050; the device library's result, 0 for another rate.
    int Init(int a, int sampleRate);
    void Release();
    int StartCapture(int device);
    int StartPlay(int device);
    void StopCapture();
    void StopPlay();
    void SetVolumeControl(int value);

    int AddSource(uint32_t userId);
    int RemoveSource(uint32_t userId);
    void SetPlayLocal(int on);

    int Processer_SetParam(int id, int value);
    int Processer_GetParam(int id, int& value);

    int SourceIsExist(uint32_t id);
    int GetSourceVolume(uint32_t id);
    int GetSourceEnergy(uint32_t id);
    int GetPlayEnergy();
    int SetSourceVolume(uint32_t id, int volume);
    void GetPlayFormat(WAVEFORMATEX& format);

    void SetPlayCallback(void* context, AudioDataCallback function);
    void SetCapCallback(void* context, AudioDataCallback function);
    void CapNocodeCallback(void* context, AudioDataCallback function);

    uint32_t GetSequence() const { return m_sequence.load(); }

protected:
    // Capture thread, once per encoded frame; kHeadRoom bytes in front of
    // `frame` are the caller's to write into.
    virtual int OnEncodedFrame(uint8_t* frame, unsigned length);

    // Sources in the mix, each once, in the order added.
    std::vector<uint32_t> SourceIds();
    // Reception statistics of one source into `state` (zeroed here first).
    bool GetNetState(uint32_t sourceId, FEC_NET_STATE& state);

    std::recursive_mutex m_lock;
    Logger* const m_log;

    // The device library's callbacks; the context is the engine.
    static long CaptureEntry(void* context, unsigned long spare, uint8_t* data, unsigned long bytes);
    static long PlayEntry(void* context, unsigned long spare, uint8_t* data, unsigned long bytes);

private:
    // A callback and its context change together; a call in progress holds the
    // pair, so turning a callback off returns only after that call returned.
    struct CallbackPair
    {
        std::mutex lock;
        void* context = nullptr;
        AudioDataCallback function = nullptr;

        void Set(void* ctx, AudioDataCallback fn);
        void Call(CAudioEngine* engine, uint8_t* data, unsigned long length);
    };

    void OnCapture(uint8_t* pcm, unsigned long bytes);

    std::vector<uint32_t> m_sources;
    std::atomic<uint32_t> m_playLocal{0};
    std::atomic<void*> m_group{nullptr};
    // Held by the capture path around the processor, so Init swaps it only
    // between two blocks.
    std::mutex m_processorLock;
    void* m_processor = nullptr;
    WAVEFORMATEX m_format{};
    std::atomic<uint32_t> m_sequence{0};
    alignas(8) uint8_t m_frame[kHeadRoom + kFrameCapacity];
    CallbackPair m_playCallback, m_capCallback, m_rawCallback;
};
