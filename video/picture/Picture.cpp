#include "Picture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ColorConvert.h"
#include "CpuFeatures.h"

namespace {
bool IsInterlacedField(int32_t fieldType)
{
    return (fieldType & (8 | 16)) != 0;
}
} // namespace

void PictureInit(Picture& picture, uint32_t code, uint8_t* const planes[4], const int strides[4],
                 const PictureRect& rect, bool readOnly, int32_t frameType, int32_t fieldType)
{
    picture.colorSpace = code;
    const ColorSpaceInfo* info = GetColorSpaceInfo(code);
    picture.info = info ? *info : ColorSpaceInfo{};
    const int count = info ? info->planes : 0;
    for (int i = 0; i < 4; ++i) {
        picture.planes[i] = i < count ? planes[i] : nullptr;
        picture.strides[i] = i < count ? strides[i] : 0;
        picture.readOnly[i] = i < count && readOnly;
        picture.offsets[i] = 0;
    }
    picture.rect = rect;
    picture.visible = rect;
    picture.frameType = frameType;
    picture.fieldType = fieldType;
}

bool PictureAllocate(Picture& picture, uint32_t code, bool exact, AlignedBuffer& buffer)
{
    picture.colorSpace = code;
    const ColorSpaceInfo* info = GetColorSpaceInfo(code);
    picture.info = info ? *info : ColorSpaceInfo{};
    for (int i = 0; i < 4; ++i) {
        picture.planes[i] = nullptr;
        picture.strides[i] = 0;
        picture.readOnly[i] = 0;
    }
    const int width = picture.rect.width;
    const int height = picture.rect.height;
    if (!info || width <= 0 || height <= 0)
        return false;
    size_t sizes[4] = {};
    size_t total = 0;
    if (csp::IsPlanarYuv(code)) {
        for (int i = 0; i < info->planes; ++i) {
            const int planeWidth = width >> info->shiftX[i];
            picture.strides[i] = exact ? planeWidth : (planeWidth / 16 + 2) * 16;
            sizes[i] =
                static_cast<size_t>(height >> info->shiftY[i]) * static_cast<size_t>(picture.strides[i]);
            total += sizes[i];
        }
    } else {
        picture.strides[0] = width * info->bytesPerPixel;
        sizes[0] = static_cast<size_t>(height) * static_cast<size_t>(picture.strides[0]);
        total = sizes[0];
    }
    if (!buffer.Reserve(total)) {
        for (int& stride : picture.strides)
            stride = 0;
        return false;
    }
    uint8_t* at = buffer.Data();
    for (int i = 0; i < info->planes; ++i) {
        picture.planes[i] = at;
        at += sizes[i];
    }
    PictureComputeOffsets(picture);
    return true;
}

void PictureResolvePlanes(Picture& picture)
{
    const uint32_t code = picture.colorSpace;
    if (!csp::IsPlanarYuv(code))
        return;
    const ColorSpaceInfo& info = picture.info;
    if (code & csp::kConsecutive) {
        const int height = picture.rect.height;
        picture.planes[2] =
            picture.planes[0] + static_cast<ptrdiff_t>(height >> info.shiftY[0]) * picture.strides[0];
        picture.strides[1] = picture.strides[0] >> info.shiftX[1];
        picture.planes[1] =
            picture.planes[2] + static_cast<ptrdiff_t>(height >> info.shiftY[1]) * picture.strides[1];
        picture.strides[2] = picture.strides[0] >> info.shiftX[2];
        picture.readOnly[1] = picture.readOnly[2] = picture.readOnly[0];
    }
    if (code & csp::kSwapped) {
        std::swap(picture.planes[1], picture.planes[2]);
        std::swap(picture.strides[1], picture.strides[2]);
        std::swap(picture.readOnly[1], picture.readOnly[2]);
    }
    picture.colorSpace = code & ~(csp::kConsecutive | csp::kSwapped);
    if (const ColorSpaceInfo* row = GetColorSpaceInfo(picture.colorSpace))
        picture.info = *row;
}

bool PictureConvertTo(Picture& picture, uint32_t code, bool exact, AlignedBuffer& buffer,
                      ColorConvert& converter)
{
    // Resolve the old layout's flags so that the conversion sees three planes.
    PictureResolvePlanes(picture);
    const uint32_t from = picture.colorSpace;
    uint8_t* planes[4];
    int strides[4];
    for (int i = 0; i < 4; ++i) {
        planes[i] = picture.planes[i];
        strides[i] = picture.strides[i];
    }
    if (!PictureAllocate(picture, code, exact, buffer))
        return false;
    const uint32_t interlaced = IsInterlacedField(picture.fieldType) ? csp::kInterlaced : 0;
    const uint8_t* source[4] = {planes[0], planes[1], planes[2], planes[3]};
    return converter.Convert(from | interlaced, source, strides, code | interlaced, picture.planes,
                             picture.strides) > 0;
}

void FillPlane(int bytesPerPixel, uint32_t value, uint8_t* plane, int stride, int rowBytes, int rows)
{
    if (!plane || rowBytes <= 0 || rows <= 0)
        return;
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = plane + static_cast<ptrdiff_t>(stride) * y;
        switch (bytesPerPixel) {
        case 1:
            std::memset(row, static_cast<int>(value & 0xFF), static_cast<size_t>(rowBytes));
            break;
        case 2:
            for (int x = 0; x + 2 <= rowBytes; x += 2) {
                row[x] = static_cast<uint8_t>(value);
                row[x + 1] = static_cast<uint8_t>(value >> 8);
            }
            break;
        case 3:
            for (int x = 0; x + 3 <= rowBytes; x += 3) {
                row[x] = static_cast<uint8_t>(value);
                row[x + 1] = static_cast<uint8_t>(value >> 8);
                row[x + 2] = static_cast<uint8_t>(value >> 16);
            }
            break;
        case 4:
            cpu::Fill(row, value, static_cast<size_t>(rowBytes));
            break;
        default:
            return;
        }
    }
}

void PictureClear(Picture& picture, const PictureRect& rect, int plane)
{
    const ColorSpaceInfo& info = picture.info;
    for (int i = 0; i < info.planes; ++i) {
        if ((plane >= 0 && plane != i) || picture.readOnly[i] || !picture.planes[i])
            continue;
        const int x = rect.x >> info.shiftX[i];
        const int y = rect.y >> info.shiftY[i];
        uint8_t* at = picture.planes[i] + static_cast<ptrdiff_t>(y) * picture.strides[i] +
                      static_cast<ptrdiff_t>(x) * info.bytesPerPixel;
        FillPlane(info.bytesPerPixel, info.black[i], at, picture.strides[i],
                  (rect.width >> info.shiftX[i]) * info.bytesPerPixel, rect.height >> info.shiftY[i]);
    }
}

void PictureClearBorders(Picture& picture)
{
    const PictureRect& full = picture.rect;
    const PictureRect& in = picture.visible;
    if (in.x == full.x && in.y == full.y && in.width == full.width && in.height == full.height)
        return;
    const int right = in.x + in.width;
    const int bottom = in.y + in.height;
    PictureClear(picture, {full.x, full.y, full.width, in.y - full.y});
    PictureClear(picture, {full.x, bottom, full.width, full.y + full.height - bottom});
    PictureClear(picture, {full.x, in.y, in.x - full.x, in.height});
    PictureClear(picture, {right, in.y, full.x + full.width - right, in.height});
}

void PictureSetReadOnly(Picture& picture, bool readOnly)
{
    for (uint8_t& flag : picture.readOnly)
        flag = readOnly;
}

void PictureComputeOffsets(Picture& picture)
{
    const ColorSpaceInfo& info = picture.info;
    for (int i = 0; i < 4; ++i) {
        picture.offsets[i] = (picture.visible.y >> info.shiftY[i]) * picture.strides[i] +
                             (picture.visible.x >> info.shiftX[i]) * info.bytesPerPixel;
    }
}
