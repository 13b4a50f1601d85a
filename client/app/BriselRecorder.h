#pragma once
#include "IRecorder.h"

// The client core's recorder calls over the recorder exports of libbrisel.so.
class CBriselRecorder final : public IRecorder
{
public:
    int AddAudio(int sourceId) override;
    int DelAudio(int sourceId) override;
    int WriteAudioData(const uint8_t* data, int length, int sourceId, uint32_t sequence) override;
};
