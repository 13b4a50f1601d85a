#pragma once
#include <algorithm>
#include <cstdint>

#include <QRect>

// A rectangle as the recorded whiteboard carries it: left, top, right and
// bottom in page units, right and bottom outside the area (QRect keeps a width
// instead, and its right() is one less).
struct WBRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool IsEmpty() const { return right <= left || bottom <= top; }
    WBRect Normalized() const
    {
        return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    }
    WBRect Inflated(int32_t d) const
    {
        // Saturating, so that an object at the edge of the i32 range keeps a sane area.
        auto grow = [](int32_t v, int64_t by) {
            return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + by, INT32_MIN, INT32_MAX));
        };
        return {grow(left, -d), grow(top, -d), grow(right, d), grow(bottom, d)};
    }
    // Empty rectangles take no part in a union.
    WBRect United(const WBRect& o) const
    {
        if (o.IsEmpty())
            return *this;
        if (IsEmpty())
            return o;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    bool Intersects(const WBRect& o) const
    {
        return std::max(left, o.left) < std::min(right, o.right) &&
               std::max(top, o.top) < std::min(bottom, o.bottom);
    }
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Contains(const WBRect& o) const
    {
        return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
    }
    // Built from its corners: a width added to left could pass the int range.
    QRect ToQRect() const
    {
        if (IsEmpty())
            return QRect();
        return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    }
    bool operator==(const WBRect&) const = default;
};
