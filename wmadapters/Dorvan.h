#pragma once
// The Windows Media file writer's C surface (libdorvan.so): converts pushed PCM
// audio and pictures from the caller's frame source into an ASF (.wmv) file.
#include <cstdint>

// The audio libraries' PCM format record; one definition for every library.
#include "../audio/WaveFormat.h"

#if defined(DORVAN_BUILD)
#define DORVAN_API __attribute__((visibility("default")))
#else
#define DORVAN_API
#endif

#ifndef QUILLON_RECT_DEFINED
#define QUILLON_RECT_DEFINED
// A rectangle as Windows lays it out: right and bottom are exclusive.
struct RECT
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
#endif

// The picture format of a conversion, with natural alignment.
struct VIDEOFORMAT
{
    RECT rcCapture;      // the part of the caller's picture to convert
    uint32_t nWidth;     // output pictures, pixels
    uint32_t nHeight;    //
    uint8_t nBitCount;   // 24 or 32
    uint32_t nFrameRate; // frames per second
};
static_assert(sizeof(VIDEOFORMAT) == 32);

// Hands the converter its pictures, in place of a grab of the screen. Called on
// the converter's thread whenever the written audio reaches a new frame.
class IWmvFrameSource
{
public:
    virtual ~IWmvFrameSource() = default;
    // Draws the format's capture rectangle at the output size into picture: a
    // bottom-up picture of nBitCount bits per pixel (byte order B, G, R[, X]),
    // rows rounded up to a multiple of 4 bytes, size bytes in all. False when no
    // picture is available; nothing is written for that frame then.
    virtual bool GrabFrame(const VIDEOFORMAT& format, uint8_t* picture, uint32_t size) = 0;
};

extern "C" {
// Finishes any conversion still open, then opens a new one writing to path: 1
// when the file, both streams and the converter thread are set up, else 0. The
// frame source (may be null: then the file gets no pictures) must stay valid
// until Dorvan_Close returns. The file gets exactly the permission bits of
// fileMode whatever the umask, also where it replaces a file.
DORVAN_API int Dorvan_Open(const char* path, const VIDEOFORMAT& videoFormat, const WAVEFORMATEX& audioFormat,
                           IWmvFrameSource* frameSource = nullptr, unsigned fileMode = 0600);
// Queues a copy of one PCM buffer and never waits; without a conversion it does nothing.
DORVAN_API void Dorvan_WriteAudioData(const uint8_t* data, uint32_t length);
// Writes what is queued, stops the converter and finishes the file.
DORVAN_API void Dorvan_Close();
}
