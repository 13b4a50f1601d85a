#include "CommandFrame.h"

#include "ByteOrder.h"

void CommandFrame::WriteHeader(uint8_t (&header)[kHeaderSize], uint16_t bodyLength)
{
    header[kMarker0Offset] = kMarker;
    header[kMarker0Offset + 1] = 0;
    byteorder::PutLe16(header, kLengthOffset, bodyLength);
    header[kMarker4Offset] = kMarker;
    header[kMarker4Offset + 1] = 0;
}

bool CommandFrame::ReadHeader(const uint8_t (&header)[kHeaderSize], uint16_t& bodyLength)
{
    bodyLength = byteorder::Le16(header, kLengthOffset);
    return header[kMarker0Offset] == kMarker && header[kMarker4Offset] == kMarker;
}
