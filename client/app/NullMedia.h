#pragma once
#include "IAvManager.h"

// The media manager is not part of the client yet: this stands in for it
// behind the core's interface and does nothing.
class CNullAvManager final : public IAvManager
{
public:
    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 0; }
    int AddSource(uint32_t) override { return 0; }
    int DelSource(uint32_t) override { return 0; }
    int StartSend(int, int, const char*, uint16_t) override { return 0; }
    void StopSend() override {}
    void SetVideoWidth(int, int) override {}
};
