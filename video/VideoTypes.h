#pragma once
#include <cstdint>

#include "VideoWindowHost.h"

// The plain types the video library's callers pass through its exports.

// A window as the callers name it: the id the window host gave it.
using HWND = VideoWindowId;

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

#ifndef QUILLON_POINT_DEFINED
#define QUILLON_POINT_DEFINED
struct POINT
{
    int32_t x;
    int32_t y;
};
#endif

// The capture and encoding parameters the audio/video manager fills: eleven
// signed 32-bit fields, copied whole by the library.
struct VIDEO_CAPENC_PARAM
{
    int32_t unDevice = 0; // capture device index; a change restarts capture
    int32_t unFormat = 0; // capture format index; a change restarts capture
    int32_t nWidth = 0;   // carried, not used: the format decides the size
    int32_t nHeight = 0;
    int32_t unInput = 0;    // crossbar input, counted from 0; a change only routes it
    int32_t unEncoder = 0;  // codec table row (0 WMV9, 1 MPEG-4)
    int32_t EncodeMode = 0; // this and the rest go to the encoder
    int32_t nFrameRate = 0; // below 1 means 15
    int32_t nQualityLevel = 0;
    int32_t nBitRate = 0;
    int32_t nKeyFrameInterval = 0;
};
static_assert(sizeof(VIDEO_CAPENC_PARAM) == 44);
static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8);

inline VideoRect ToVideoRect(const RECT& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}
