#pragma once
#include <cstddef>
#include <cstdint>

#include "BitmapInfoHeader.h"

// Saves a picture of any convertible format as a 24-bit bottom-up BMP file,
// replacing one that exists. 0 on failure.
int SaveBitmapFile(const uint8_t* picture, size_t length, const BITMAPINFOHEADER& format, const char* path);
