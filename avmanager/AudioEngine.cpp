#include "AudioEngine.h"

#include <algorithm>
#include <cstring>

#include "AudioDevice.h"
#include "KVAudio.h"
#include "AvLog.h"

CAudioEngine::CAudioEngine(Logger* log) : m_log(log) {}

CAudioEngine::~CAudioEngine()
{
    // The device threads hold the engine as their context.
    Audio_StopCapture();
    Audio_StopPlay();
    std::lock_guard guard(m_lock);
    void* group = m_group.exchange(nullptr);
    KVAudio_SourceGroup_Destroy(group);
    std::lock_guard processorGuard(m_processorLock);
    KVAudio_Processer_Destroy(m_processor);
}

int CAudioEngine::Init(int a, int sampleRate)
{
    std::lock_guard guard(m_lock);
    if (sampleRate != 8000 && sampleRate != 16000 && sampleRate != 22050) {
        AvLog(m_log, "CAudioEngine::Init unsupported sample rate %d\r\n", sampleRate);
        return 0;
    }
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nSamplesPerSec = static_cast<uint32_t>(sampleRate);
    format.nAvgBytesPerSec = static_cast<uint32_t>(sampleRate) * 2;
    m_format = format;
    if (!m_group.load()) {
        void* group = KVAudio_SourceGroup_Create(sampleRate);
        KVAudio_SourceGroup_EnableCalEnergy(group, 1);
        m_group.store(group);
    }
    void* processor = KVAudio_Processer_Create(format);
    {
        std::lock_guard processorGuard(m_processorLock);
        std::swap(m_processor, processor);
    }
    KVAudio_Processer_Destroy(processor);
    return Audio_Init(a, sampleRate);
}

void CAudioEngine::Release()
{
    // The device threads read the group without the lock: they end first.
    Audio_StopCapture();
    Audio_StopPlay();
    std::lock_guard guard(m_lock);
    void* group = m_group.exchange(nullptr);
    KVAudio_SourceGroup_Destroy(group);
    Audio_Release();
}

int CAudioEngine::StartCapture(int device)
{
    std::lock_guard guard(m_lock);
    return Audio_StartCapture(device, this, CaptureEntry);
}

int CAudioEngine::StartPlay(int device)
{
    std::lock_guard guard(m_lock);
    return Audio_StartPlay(device, this, PlayEntry);
}

void CAudioEngine::StopCapture()
{
    Audio_StopCapture();
}

void CAudioEngine::StopPlay()
{
    Audio_StopPlay();
}

void CAudioEngine::SetVolumeControl(int value)
{
    std::lock_guard guard(m_lock);
    Audio_SetVolumeControl(value);
}

int CAudioEngine::AddSource(uint32_t userId)
{
    std::lock_guard guard(m_lock);
    // The list drives the loss reports: a source the group refused (already
    // in the mix, or no group yet) would be reported once more per entry.
    const int added = KVAudio_SourceGroup_AddSource(m_group.load(), userId);
    if (added)
        m_sources.push_back(userId);
    return added;
}

int CAudioEngine::RemoveSource(uint32_t userId)
{
    std::lock_guard guard(m_lock);
    const auto it = std::find(m_sources.begin(), m_sources.end(), userId);
    if (it != m_sources.end())
        m_sources.erase(it);
    return KVAudio_SourceGroup_RemoveSource(m_group.load(), userId);
}

std::vector<uint32_t> CAudioEngine::SourceIds()
{
    std::lock_guard guard(m_lock);
    return m_sources;
}

bool CAudioEngine::GetNetState(uint32_t sourceId, FEC_NET_STATE& state)
{
    std::memset(&state, 0, sizeof state);
    std::lock_guard guard(m_lock);
    void* group = m_group.load();
    return KVAudio_SourceGroup_GetNetState(group, sourceId, &state, nullptr, 0) != 0;
}

void CAudioEngine::SetPlayLocal(int on)
{
    m_playLocal.store(on ? 1 : 0);
    if (on)
        KVAudio_SourceGroup_AddSource(m_group.load(), 0);
    else
        KVAudio_SourceGroup_RemoveSource(m_group.load(), 0);
}

int CAudioEngine::WriteSource(uint32_t sourceId, uint32_t sequence, uint8_t* data, unsigned length)
{
    std::lock_guard guard(m_lock);
    return KVAudio_SourceGroup_WriteSource(m_group.load(), sourceId, sequence, data, length);
}

int CAudioEngine::ReadData(uint8_t* buffer, unsigned bytes)
{
    const int got = static_cast<int>(KVAudio_SourceGroup_ReadData(m_group.load(), buffer, bytes));
    if (got >= 1)
        m_playCallback.Call(this, buffer, bytes);
    return got;
}

int CAudioEngine::OnEncodedFrame(uint8_t*, unsigned)
{
    return 0;
}

int CAudioEngine::Processer_SetParam(int id, int value)
{
    std::lock_guard processorGuard(m_processorLock);
    return KVAudio_Processer_SetParam(m_processor, id, &value);
}

int CAudioEngine::Processer_GetParam(int id, int& value)
{
    std::lock_guard processorGuard(m_processorLock);
    return KVAudio_Processer_GetParam(m_processor, id, &value);
}

int CAudioEngine::SourceIsExist(uint32_t id)
{
    std::lock_guard guard(m_lock);
    return KVAudio_SourceGroup_SourceIsExist(m_group.load(), id);
}

int CAudioEngine::GetSourceVolume(uint32_t id)
{
    std::lock_guard guard(m_lock);
    return KVAudio_SourceGroup_GetSourceVolume(m_group.load(), id);
}

int CAudioEngine::GetSourceEnergy(uint32_t id)
{
    std::lock_guard guard(m_lock);
    return KVAudio_SourceGroup_GetSourceEnergy(m_group.load(), id);
}

int CAudioEngine::GetPlayEnergy()
{
    std::lock_guard guard(m_lock);
    return KVAudio_SourceGroup_GetEnergy(m_group.load());
}

int CAudioEngine::SetSourceVolume(uint32_t id, int volume)
{
    std::lock_guard guard(m_lock);
    KVAudio_SourceGroup_SetSourceVolume(m_group.load(), id, volume);
    return 1;
}

void CAudioEngine::GetPlayFormat(WAVEFORMATEX& format)
{
    std::lock_guard guard(m_lock);
    format = m_format;
}

void CAudioEngine::SetPlayCallback(void* context, AudioDataCallback function)
{
    m_playCallback.Set(context, function);
}

void CAudioEngine::SetCapCallback(void* context, AudioDataCallback function)
{
    m_capCallback.Set(context, function);
}

void CAudioEngine::CapNocodeCallback(void* context, AudioDataCallback function)
{
    m_rawCallback.Set(context, function);
}

void CAudioEngine::CallbackPair::Set(void* ctx, AudioDataCallback fn)
{
    std::lock_guard guard(lock);
    context = ctx;
    function = fn;
}

void CAudioEngine::CallbackPair::Call(CAudioEngine* engine, uint8_t* data, unsigned long length)
{
    std::lock_guard guard(lock);
    if (function)
        function(context, reinterpret_cast<uintptr_t>(engine), data, length);
}

long CAudioEngine::CaptureEntry(void* context, unsigned long, uint8_t* data, unsigned long bytes)
{
    if (!context || !data || bytes == 0)
        return 0;
    static_cast<CAudioEngine*>(context)->OnCapture(data, bytes);
    return static_cast<long>(bytes);
}

long CAudioEngine::PlayEntry(void* context, unsigned long, uint8_t* data, unsigned long bytes)
{
    if (!context)
        return 0;
    return static_cast<CAudioEngine*>(context)->ReadData(data, static_cast<unsigned>(bytes));
}

void CAudioEngine::OnCapture(uint8_t* pcm, unsigned long bytes)
{
    m_rawCallback.Call(this, pcm, bytes);
    uint8_t* frame = m_frame + kHeadRoom;
    AUDIO_STREAM_HEAD head;
    head.pcm = pcm;
    head.pcmBytes = static_cast<uint32_t>(bytes);
    head.bytesPerFrame = static_cast<uint32_t>(bytes);
    head.out = frame;
    head.outCapacity = kFrameCapacity;
    head.outLength = 0;
    {
        std::lock_guard processorGuard(m_processorLock);
        if (!KVAudio_Processer_Process(m_processor, head) || head.outLength == 0)
            return;
    }
    const uint32_t sequence = m_sequence.fetch_add(1) + 1;
    if (m_playLocal.load())
        KVAudio_SourceGroup_WriteSource(m_group.load(), 0, sequence, frame, head.outLength);
    m_capCallback.Call(this, frame, head.outLength);
    OnEncodedFrame(frame, head.outLength);
}
