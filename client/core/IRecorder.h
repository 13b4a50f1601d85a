#pragma once
#include <cstdint>

// The recorder calls the client core makes while a conference is recorded.
class IRecorder
{
public:
    virtual ~IRecorder() = default;
    virtual int AddAudio(int sourceId) = 0;
    virtual int DelAudio(int sourceId) = 0;
    virtual int WriteAudioData(const uint8_t* data, int length, int sourceId, uint32_t sequence) = 0;
};
