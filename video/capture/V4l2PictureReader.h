#pragma once
#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MjpegDecoder.h"

// Turns one filled V4L2 buffer of a format into a picture of the library's
// layout (DeliveredPictureFormat): rows repacked without the device's padding,
// RGB rows turned bottom-up, MJPEG decoded. Device data is outside input: a
// buffer that does not hold a whole picture of the format gives none.
class V4l2PictureReader
{
public:
    bool Open(const v4l2_pix_format& format);
    void Close();
    // False when the buffer holds no whole picture of the format.
    bool Read(const uint8_t* data, size_t used, std::vector<uint8_t>& picture);

private:
    v4l2_pix_format m_format{};
    size_t m_pictureBytes = 0;
    MjpegDecoder m_mjpeg;
};
