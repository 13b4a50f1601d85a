// The library's C surface over the one AudioDeviceManager of the process. No
// exception leaves through here: a failure is a 0 result and a log line.
#include <cstdlib>
#include <exception>
#include <memory>

#include "AudioDevice.h"
#include "AudioDeviceManager.h"
#include "AudioLog.h"
#include "PortAudioBackend.h"

namespace {

AudioDeviceManager& Manager()
{
    // The log is touched first so that it outlives the manager at exit.
    static const bool logReady = (AudioLogReady(), true);
    (void)logReady;
    static AudioDeviceManager manager(
        []() -> std::unique_ptr<AudioBackend> {
            auto cards = std::make_unique<PortAudioBackend>();
            if (!cards->IsInitialized())
                return nullptr;
            return cards;
        },
        std::make_shared<VirtualAudioBackend>());
    return manager;
}

template <typename F, typename R> R Guarded(const char* what, R failed, F&& f)
{
    try {
        return f();
    } catch (const std::exception& e) {
        AudioLog("%s failed: %s\n", what, e.what());
    } catch (...) {
        AudioLog("%s failed\n", what);
    }
    return failed;
}

template <typename F> void GuardedVoid(const char* what, F&& f)
{
    Guarded(what, 0, [&] {
        f();
        return 0;
    });
}

} // namespace

extern "C" {

int Audio_Init(int a, int sampleRate)
{
    return Guarded("Audio_Init", 0, [&] {
        // Without a sound card nothing is heard; a scripted run names a file here
        // to keep what the virtual device plays and check it afterwards.
        if (const char* path = std::getenv(AUDIO_PLAYBACK_WAV_ENV); path && *path)
            Manager().Virtual().SetPlaybackWav(path);
        return Manager().Init(a, sampleRate);
    });
}

void Audio_Release(void)
{
    GuardedVoid("Audio_Release", [] { Manager().Release(); });
}

int Audio_GetCapDevicesCount(void)
{
    return Guarded("Audio_GetCapDevicesCount", 0, [] { return Manager().GetCapDevicesCount(); });
}

int Audio_GetCapDeviceName(unsigned index, char* name, unsigned size)
{
    return Guarded("Audio_GetCapDeviceName", 0,
                   [&] { return Manager().GetCapDeviceName(index, name, size); });
}

int Audio_GetPlayDevicesCount(void)
{
    return Guarded("Audio_GetPlayDevicesCount", 0, [] { return Manager().GetPlayDevicesCount(); });
}

int Audio_GetPlayDeviceName(unsigned index, char* name, unsigned size)
{
    return Guarded("Audio_GetPlayDeviceName", 0,
                   [&] { return Manager().GetPlayDeviceName(index, name, size); });
}

int Audio_StartCapture(int device, void* context, AudioDeviceCallback callback)
{
    return Guarded("Audio_StartCapture", 0,
                   [&] { return Manager().StartCapture(device, context, callback); });
}

void Audio_StopCapture(void)
{
    GuardedVoid("Audio_StopCapture", [] { Manager().StopCapture(); });
}

int Audio_StartPlay(int device, void* context, AudioDeviceCallback callback)
{
    return Guarded("Audio_StartPlay", 0, [&] { return Manager().StartPlay(device, context, callback); });
}

void Audio_StopPlay(void)
{
    GuardedVoid("Audio_StopPlay", [] { Manager().StopPlay(); });
}

void Audio_SetAEC(int on)
{
    GuardedVoid("Audio_SetAEC", [&] { Manager().SetAEC(on); });
}

void Audio_SetVolumeControl(int value)
{
    GuardedVoid("Audio_SetVolumeControl", [&] { Manager().SetVolumeControl(value); });
}

int AudioVirtual_SetCaptureTone(int frequencyHz, int amplitude)
{
    return Guarded("AudioVirtual_SetCaptureTone", 0, [&] {
        if (frequencyHz < 0 || amplitude < 0 || amplitude > 32767)
            return 0;
        Manager().Virtual().SetToneSource(frequencyHz, amplitude);
        return 1;
    });
}

int AudioVirtual_SetCaptureWav(const char* path)
{
    return Guarded("AudioVirtual_SetCaptureWav", 0, [&] {
        if (!path)
            return 0;
        std::string error;
        if (Manager().Virtual().SetWavSource(path, error))
            return 1;
        AudioLog("virtual capture: %s\n", error.c_str());
        return 0;
    });
}

int AudioVirtual_InjectCapture(const void* pcm, unsigned bytes)
{
    return Guarded("AudioVirtual_InjectCapture", 0, [&] {
        if (!pcm && bytes != 0)
            return 0;
        Manager().Virtual().InjectCapture(static_cast<const int16_t*>(pcm), bytes / 2);
        return 1;
    });
}

unsigned AudioVirtual_ReadPlayback(void* pcm, unsigned bytes)
{
    return Guarded("AudioVirtual_ReadPlayback", 0u, [&] {
        if (!pcm)
            return 0u;
        return static_cast<unsigned>(Manager().Virtual().ReadPlayback(static_cast<int16_t*>(pcm), bytes / 2) *
                                     2);
    });
}

int AudioVirtual_SetPlaybackWav(const char* path)
{
    return Guarded("AudioVirtual_SetPlaybackWav", 0, [&] {
        Manager().Virtual().SetPlaybackWav(path ? path : "");
        return 1;
    });
}

} // extern "C"
