#pragma once
#include <cstdint>

// The calls the client core makes into the audio/video manager. The real
// library plugs in behind this; tests use a recording fake.
class IAvManager
{
public:
    virtual ~IAvManager() = default;
    virtual int MultiCastSet(int enable, const char* groupAddress, uint16_t port, uint32_t confId,
                             uint32_t userId) = 0;
    virtual int AddSource(uint32_t userId) = 0;
    virtual int DelSource(uint32_t userId) = 0;
    virtual int StartSend(int confId, int userId, const char* serverAddress, uint16_t port) = 0;
    virtual void StopSend() = 0;
    virtual void SetVideoWidth(int oldWidth, int newWidth) = 0;
    // Own audio leaves only while on.
    virtual void SetSendAudio(int on) = 0;
    // A parameter of the own audio processor (6: input level 0..100); non-zero when read.
    virtual int ProcesserGetParam(int id, int* value) = 0;
    // Level of the whole playback mix, 0..100.
    virtual int GetPlayEnergy() = 0;
};
