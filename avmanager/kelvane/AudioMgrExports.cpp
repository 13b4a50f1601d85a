// The AUDIO_MGR_ family: the audio engine, its devices and the audio channel
// to the server, all on the one library-wide audio manager.
#include "AudioDevice.h"
#include "AvLog.h"
#include "KVAudio.h"
#include "Kelvane.h"
#include "KelvaneGlobals.h"

namespace {
CAudioManager& Audio()
{
    return Kelvane().audio;
}
} // namespace

int AUDIO_MGR_Init(int a, int sampleRate)
{
    return Audio().Init(a, sampleRate);
}

void AUDIO_MGR_Release()
{
    // The audio thread writes into the source group: it ends before the group goes.
    Audio().Disconnect();
    Audio().Release();
}

int AUDIO_MGR_GetCapDevicesCount()
{
    return Audio_GetCapDevicesCount();
}

int AUDIO_MGR_GetCapDeviceName(unsigned index, char* name, unsigned size)
{
    return Audio_GetCapDeviceName(index, name, size);
}

int AUDIO_MGR_GetPlayDevicesCount()
{
    return Audio_GetPlayDevicesCount();
}

int AUDIO_MGR_GetPlayDeviceName(unsigned index, char* name, unsigned size)
{
    return Audio_GetPlayDeviceName(index, name, size);
}

uint8_t AUDIO_MGR_GetEncodeFormatCount()
{
    return KVAudio_GetEncodeFormatCount(1);
}

unsigned AUDIO_MGR_GetEncodeFormatName(uint8_t index, uint8_t& id, char* name, unsigned size)
{
    return KVAudio_GetEncodeFormatName(index, id, name, size, 1);
}

int AUDIO_MGR_StartCapture(int device)
{
    return Audio().StartCapture(device);
}

void AUDIO_MGR_StopCapture()
{
    Audio().StopCapture();
}

int AUDIO_MGR_StartPlay(int device)
{
    return Audio().StartPlay(device);
}

void AUDIO_MGR_StopPlay()
{
    Audio().StopPlay();
}

void AUDIO_MGR_SetAEC(int on)
{
    Audio_SetAEC(on);
}

void AUDIO_MGR_SetVolumeControl(int value)
{
    Audio().SetVolumeControl(value);
}

int AUDIO_MGR_Connect(int confId, unsigned long userId, const char* serverAddress, unsigned short port)
{
    return Audio().Connect(static_cast<uint32_t>(confId), static_cast<uint32_t>(userId), serverAddress, port);
}

void AUDIO_MGR_Disconnect()
{
    Audio().Disconnect();
}

void AUDIO_MGR_SetSendAudio(int on)
{
    Audio().SetSendAudio(on);
}

void AUDIO_MGR_AutoSetFEC(int on)
{
    Audio().AutoSetFec(on);
}

void AUDIO_MGR_SetPlayLocal(int on)
{
    Audio().SetPlayLocal(on);
}

void AUDIO_MGR_SetRecord(int on, AUDIO_RECORD_CALLBACK callback, void* context)
{
    Audio().SetRecord(on, callback, context);
}

int AUDIO_MGR_Processer_SetParam(int id, void* value)
{
    // The codec row comes as the one byte the encoder list gave; every other value is an int.
    constexpr int kParamCodec = 10;
    if (!value)
        return 0;
    const int v = id == kParamCodec ? int(*static_cast<uint8_t*>(value)) : *static_cast<int*>(value);
    return Audio().Processer_SetParam(id, v);
}

int AUDIO_MGR_Processer_GetParam(int id, void* value)
{
    if (!value)
        return 0;
    return Audio().Processer_GetParam(id, *static_cast<int*>(value));
}

int AUDIO_MGR_GetPlayEnergy()
{
    return Audio().GetPlayEnergy();
}

int AUDIO_MGR_AddSource(unsigned long userId)
{
    AvLog(Kelvane().app.Log(), "AUDIO_MGR_AddSource(%d) \r\n", static_cast<int>(userId));
    return Audio().AddSource(static_cast<uint32_t>(userId));
}

int AUDIO_MGR_DelSource(unsigned long userId)
{
    AvLog(Kelvane().app.Log(), "AUDIO_MGR_DelSource(%d) \r\n", static_cast<int>(userId));
    return Audio().DelSource(static_cast<uint32_t>(userId));
}

int AUDIO_MGR_WriteSource(unsigned long sourceId, unsigned long sequence, uint8_t* data, unsigned length)
{
    return Audio().WriteSource(static_cast<uint32_t>(sourceId), static_cast<uint32_t>(sequence), data,
                               length);
}

int AUDIO_MGR_SourceIsExist(unsigned long id)
{
    return Audio().SourceIsExist(static_cast<uint32_t>(id));
}

int AUDIO_MGR_SetSourceVolume(unsigned long id, int volume)
{
    Audio().SetSourceVolume(static_cast<uint32_t>(id), volume);
    return 1;
}

int AUDIO_MGR_GetSourceVolume(unsigned long id)
{
    return Audio().GetSourceVolume(static_cast<uint32_t>(id));
}

int AUDIO_MGR_GetSourceEnergy(unsigned long id)
{
    return Audio().GetSourceEnergy(static_cast<uint32_t>(id));
}

void AUDIO_MGR_GetPlayFormat(WAVEFORMATEX& format)
{
    Audio().GetPlayFormat(format);
}

void AUDIO_MGR_SetPlayCallback(void* context, AUDIO_DATA_CALLBACK callback)
{
    Audio().SetPlayCallback(context, callback);
}

void AUDIO_MGR_SetCapCallback(void* context, AUDIO_DATA_CALLBACK callback)
{
    Audio().SetCapCallback(context, callback);
}

void AUDIO_MGR_CapNocodeCallback(void* context, AUDIO_DATA_CALLBACK callback)
{
    Audio().CapNocodeCallback(context, callback);
}
