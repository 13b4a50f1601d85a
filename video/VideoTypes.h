#pragma once
#include <cstdint>

// What the audio/video manager asks of a capture-and-encode object: which
// camera, format and input, and how to encode. nWidth and nHeight travel with
// the record but the format index alone chooses the picture size.
struct VIDEO_CAPENC_PARAM
{
    int32_t unDevice = 0;
    int32_t unFormat = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t unInput = 0;
    int32_t unEncoder = 0; // row of the video codec table
    int32_t EncodeMode = 0;
    int32_t nFrameRate = 0;
    int32_t nQualityLevel = 0;
    int32_t nBitRate = 0;
    int32_t nKeyFrameInterval = 0;
};
static_assert(sizeof(VIDEO_CAPENC_PARAM) == 44, "the manager hands the record over by reference");
