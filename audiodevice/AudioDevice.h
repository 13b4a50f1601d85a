#pragma once
// The audio device library (libAudio.so): sound card lists, capture and playback
// with data callbacks, echo cancellation and automatic volume. Plain C calls;
// 16-bit mono PCM at the rate given to Audio_Init, in blocks of 20 ms.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(AUDIODEVICE_BUILD)
#define AUDIO_API __attribute__((visibility("default")))
#else
#define AUDIO_API
#endif

// Capture: data holds bytes of captured PCM; the result (bytes taken) is not read.
// Playback: fill data with up to bytes of PCM and return the count delivered (0 or
// less: nothing, silence is played). spare is always 0. Runs on the library's thread.
typedef long (*AudioDeviceCallback)(void* context, unsigned long spare, uint8_t* data, unsigned long bytes);

// 1 when ready at sampleRate (8000 to 48000), else 0; a is not used. Reads the
// device lists; calling it again at the same rate keeps running streams. When the
// environment names a file in QUILLON_AUDIO_PLAYBACK_WAV, what the virtual
// playback device plays from its next start on is also written to that WAV file.
#define AUDIO_PLAYBACK_WAV_ENV "QUILLON_AUDIO_PLAYBACK_WAV"
AUDIO_API int Audio_Init(int a, int sampleRate);
// Stops capture and playback and ends all use until the next Audio_Init.
AUDIO_API void Audio_Release(void);
AUDIO_API int Audio_GetCapDevicesCount(void);
// Non-zero when the name was copied (NUL-terminated, cut at a character boundary to fit).
AUDIO_API int Audio_GetCapDeviceName(unsigned index, char* name, unsigned size);
AUDIO_API int Audio_GetPlayDevicesCount(void);
AUDIO_API int Audio_GetPlayDeviceName(unsigned index, char* name, unsigned size);
// device: an index of the name list, or -1 for the default device. Non-zero when
// started; a running capture (playback) is stopped first.
AUDIO_API int Audio_StartCapture(int device, void* context, AudioDeviceCallback callback);
// Once these return, the callback is not called again.
AUDIO_API void Audio_StopCapture(void);
AUDIO_API int Audio_StartPlay(int device, void* context, AudioDeviceCallback callback);
AUDIO_API void Audio_StopPlay(void);
// Echo cancellation of the capture against what the playback plays.
AUDIO_API void Audio_SetAEC(int on);
// The client's automatic volume setting: non-zero turns the capture's automatic gain on.
AUDIO_API void Audio_SetVolumeControl(int value);

// The virtual device ("Virtual Capture", "Virtual Playback"), there on every machine.
// Capture source: a tone (the default, 440 Hz), a WAV file (16-bit PCM, any rate,
// played in a loop) or buffers handed in here (silence once they run out).
AUDIO_API int AudioVirtual_SetCaptureTone(int frequencyHz, int amplitude);
AUDIO_API int AudioVirtual_SetCaptureWav(const char* path);
AUDIO_API int AudioVirtual_InjectCapture(const void* pcm, unsigned bytes);
// Takes played PCM out of the playback ring; returns the bytes copied.
AUDIO_API unsigned AudioVirtual_ReadPlayback(void* pcm, unsigned bytes);
// Also writes what is played to this WAV file, from the next playback start; null
// or empty turns it off.
AUDIO_API int AudioVirtual_SetPlaybackWav(const char* path);

#ifdef __cplusplus
}
#endif
