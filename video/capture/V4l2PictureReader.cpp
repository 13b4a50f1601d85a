#include "V4l2PictureReader.h"

#include <cstring>

#include "CaptureDevice.h"

namespace {

void CopyRows(uint8_t* out, size_t outStride, const uint8_t* in, size_t inStride, size_t rowBytes,
              size_t rows)
{
    for (size_t y = 0; y < rows; ++y)
        std::memcpy(out + y * outStride, in + y * inStride, rowBytes);
}

} // namespace

bool V4l2PictureReader::Open(const v4l2_pix_format& format)
{
    Close();
    BITMAPINFOHEADER header;
    if (!DeliveredPictureFormat(format.pixelformat, static_cast<int32_t>(format.width),
                                static_cast<int32_t>(format.height), header))
        return false;
    if (format.pixelformat == V4L2_PIX_FMT_MJPEG &&
        !m_mjpeg.Open(static_cast<int>(format.width), static_cast<int>(format.height)))
        return false;
    m_format = format;
    m_pictureBytes = header.biSizeImage;
    return true;
}

void V4l2PictureReader::Close()
{
    m_mjpeg.Close();
    m_pictureBytes = 0;
}

bool V4l2PictureReader::Read(const uint8_t* data, size_t used, std::vector<uint8_t>& picture)
{
    if (m_pictureBytes == 0 || !data)
        return false;
    const size_t width = m_format.width, height = m_format.height, stride = m_format.bytesperline;
    switch (m_format.pixelformat) {
    case V4L2_PIX_FMT_MJPEG:
        return m_mjpeg.Decode(data, used, picture);
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_YVYU: {
        const size_t rowBytes = width * 2;
        if (stride < rowBytes || used < stride * (height - 1) + rowBytes)
            return false;
        picture.resize(m_pictureBytes);
        CopyRows(picture.data(), rowBytes, data, stride, rowBytes, height);
        return true;
    }
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420: {
        // Chroma rows are half as long as luma rows, in the buffer as in the picture.
        const size_t chromaStride = stride / 2, chromaWidth = width / 2, chromaHeight = height / 2;
        if (stride < width || used < stride * height + chromaStride * (2 * chromaHeight - 1) + chromaWidth)
            return false;
        picture.resize(m_pictureBytes);
        uint8_t* out = picture.data();
        CopyRows(out, width, data, stride, width, height);
        out += width * height;
        data += stride * height;
        for (int plane = 0; plane < 2; ++plane) {
            CopyRows(out, chromaWidth, data, chromaStride, chromaWidth, chromaHeight);
            out += chromaWidth * chromaHeight;
            data += chromaStride * chromaHeight;
        }
        return true;
    }
    case V4L2_PIX_FMT_BGR24: {
        // Device rows are top-down; the bitmap's are bottom-up and padded to 4 bytes.
        const size_t rowBytes = width * 3, outStride = (rowBytes + 3) & ~size_t{3};
        if (stride < rowBytes || used < stride * (height - 1) + rowBytes)
            return false;
        picture.assign(m_pictureBytes, 0);
        for (size_t y = 0; y < height; ++y)
            std::memcpy(picture.data() + (height - 1 - y) * outStride, data + y * stride, rowBytes);
        return true;
    }
    default:
        return false;
    }
}
