#pragma once
#include <cstdint>

#include "BitmapInfoHeader.h"

// The codec adapter's picture format for a bitmap format; 0 when it has none.
// 16-bit 5-6-5 (BI_BITFIELDS) is one the adapter writes but does not take in.
int32_t WmvPixelFormat(const BITMAPINFOHEADER& format, bool withBitfields);
