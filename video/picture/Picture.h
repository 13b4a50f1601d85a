#pragma once
#include <cstdint>

#include "ColorSpace.h"

class AlignedBuffer;
class ColorConvert;

struct PictureRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One picture as up to four planes. The record owns nothing: its planes belong
// to whoever allocated them.
struct Picture
{
    uint32_t colorSpace = 0;
    ColorSpaceInfo info{};
    int32_t frameType = 0;
    int32_t fieldType = 1; // 1 progressive; 8 and 16 mark interlaced pictures
    PictureRect rect;
    PictureRect visible;
    uint8_t* planes[4] = {};
    uint8_t readOnly[4] = {};
    int strides[4] = {};
    int offsets[4] = {};
};

void PictureInit(Picture& picture, uint32_t code, uint8_t* const planes[4], const int strides[4],
                 const PictureRect& rect, bool readOnly, int32_t frameType, int32_t fieldType);
// Lays out planes for the code at the picture's size in the buffer, growing it
// when needed; exact strides or rows with 16 to 31 spare bytes. False (and no
// planes) when the code is unknown or the buffer cannot be had.
bool PictureAllocate(Picture& picture, uint32_t code, bool exact, AlignedBuffer& buffer);
// Works out the chroma planes of a picture whose planes follow plane 0 in one
// buffer and puts U before V; the code then carries neither flag.
void PictureResolvePlanes(Picture& picture);
// Converts the picture into a new buffer in the code; the record then
// describes the converted picture.
bool PictureConvertTo(Picture& picture, uint32_t code, bool exact, AlignedBuffer& buffer,
                      ColorConvert& converter);
// Fills the rectangle of each writable plane (plane -1: all) with its black.
void PictureClear(Picture& picture, const PictureRect& rect, int plane = -1);
void PictureClearBorders(Picture& picture);
void PictureSetReadOnly(Picture& picture, bool readOnly);
void PictureComputeOffsets(Picture& picture);

// Writes value over rows of rowBytes: 1 byte, 16-bit words, 3-byte triplets
// (low byte first) or 32-bit words per pixel; a row's remainder stays.
void FillPlane(int bytesPerPixel, uint32_t value, uint8_t* plane, int stride, int rowBytes, int rows);
