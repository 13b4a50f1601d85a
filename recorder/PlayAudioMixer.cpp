#include "PlayAudioMixer.h"

#include <cstring>

#include "AudioDevice.h"
#include "Dorvan.h"
#include "KVAudio.h"

CPlayAudioMixer::CPlayAudioMixer(bool converting)
    : m_converting(converting), m_group(KVAudio_SourceGroup_Create(kSampleRate))
{}

CPlayAudioMixer::~CPlayAudioMixer()
{
    // The device's thread stops reading the group before it goes.
    if (m_playing)
        Audio_StopPlay();
    KVAudio_SourceGroup_Destroy(m_group);
}

bool CPlayAudioMixer::StartPlayback()
{
    m_playing = Audio_StartPlay(-1, this, &CPlayAudioMixer::OutputCallback) != 0;
    return m_playing;
}

int CPlayAudioMixer::AddSource(uint32_t sourceId)
{
    return KVAudio_SourceGroup_AddSource(m_group, sourceId);
}

int CPlayAudioMixer::RemoveSource(uint32_t sourceId)
{
    return KVAudio_SourceGroup_RemoveSource(m_group, sourceId);
}

int CPlayAudioMixer::WriteSource(const uint8_t* packet, uint32_t length, uint32_t sourceId, uint32_t sequence)
{
    return KVAudio_SourceGroup_WriteSource(m_group, sourceId, sequence, const_cast<uint8_t*>(packet), length);
}

long CPlayAudioMixer::Pull(uint8_t* buffer, unsigned long bytes)
{
    const unsigned got = KVAudio_SourceGroup_ReadData(m_group, buffer, static_cast<unsigned>(bytes));
    // Silence where nothing is mixed: the conversion's pictures are clocked by
    // the audio it is given, pauses included.
    if (got < bytes)
        std::memset(buffer + got, 0, bytes - got);
    if (m_feeding)
        Dorvan_WriteAudioData(buffer, static_cast<uint32_t>(bytes));
    return static_cast<long>(bytes);
}

long CPlayAudioMixer::OutputCallback(void* context, unsigned long, uint8_t* data, unsigned long bytes)
{
    if (!context || !data)
        return 0;
    return static_cast<CPlayAudioMixer*>(context)->Pull(data, bytes);
}
