#include "WmvPixelFormat.h"

#include "Zenthor.h"

int32_t WmvPixelFormat(const BITMAPINFOHEADER& format, bool withBitfields)
{
    switch (format.biCompression) {
    case BI_RGB:
        switch (format.biBitCount) {
        case 16:
            return WMV_PIXEL_RGB555;
        case 24:
            return WMV_PIXEL_RGB24;
        case 32:
            return WMV_PIXEL_RGB32;
        default:
            return 0;
        }
    case BI_BITFIELDS:
        return withBitfields ? WMV_PIXEL_RGB565 : 0;
    case MakeFourcc('I', '4', '2', '0'):
        return WMV_PIXEL_I420;
    case MakeFourcc('I', 'Y', 'U', 'V'):
        return WMV_PIXEL_IYUV;
    case MakeFourcc('Y', 'V', '1', '2'):
        return WMV_PIXEL_YV12;
    case MakeFourcc('Y', 'U', 'Y', '2'):
        return WMV_PIXEL_YUY2;
    case MakeFourcc('Y', 'U', 'Y', 'V'):
        return WMV_PIXEL_YUYV;
    case MakeFourcc('U', 'Y', 'V', 'Y'):
        return WMV_PIXEL_UYVY;
    case MakeFourcc('Y', 'V', 'Y', 'U'):
        return WMV_PIXEL_YVYU;
    default:
        return 0;
    }
}
