#include "BriselRecorder.h"

#include "Brisel.h"

int CBriselRecorder::AddAudio(int sourceId)
{
    return BSR_AddAudio(sourceId);
}

int CBriselRecorder::DelAudio(int sourceId)
{
    return BSR_DelAudio(sourceId);
}

int CBriselRecorder::WriteAudioData(const uint8_t* data, int length, int sourceId, uint32_t sequence)
{
    // The packet is only read; the export keeps the signature callers have always used.
    return BSR_WriteAudioData(const_cast<uint8_t*>(data), length, sourceId, sequence);
}
