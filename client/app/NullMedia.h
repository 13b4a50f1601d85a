#pragma once
#include "IAvManager.h"
#include "IRecorder.h"

// The media manager and the recorder are not part of the client yet: these
// stand in for them behind the core's interfaces and do nothing.
class CNullAvManager final : public IAvManager
{
public:
    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 0; }
    int AddSource(uint32_t) override { return 0; }
    int DelSource(uint32_t) override { return 0; }
    int StartSend(int, int, const char*, uint16_t) override { return 0; }
    void StopSend() override {}
    void SetVideoWidth(int, int) override {}
    void SetSendAudio(int) override {}
    int ProcesserGetParam(int, int*) override { return 0; }
    int GetPlayEnergy() override { return 0; }
};

class CNullRecorder final : public IRecorder
{
public:
    int AddAudio(int) override { return 0; }
    int DelAudio(int) override { return 0; }
    int WriteAudioData(const uint8_t*, int, int, uint32_t) override { return 0; }
};
