#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "BitmapInfoHeader.h"
#include "ColorConvert.h"

// Converts whole pictures between two bitmap formats of one size.
class ColorConverter
{
public:
    ColorConverter() = default;
    virtual ~ColorConverter();

    // False when either format is unknown, the two sizes differ or a picture
    // would not fit in memory; Convert then converts nothing.
    bool Setup(const BITMAPINFOHEADER& source, const BITMAPINFOHEADER& destination);
    // Pictures shorter than their format needs are refused.
    bool Convert(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destinationLength);

    // Bytes of one picture in a format (0 for one outside the mapping).
    static size_t PictureBytes(const BITMAPINFOHEADER& format);

private:
    std::unique_ptr<ColorConvert> m_convert;
    int m_sourceStrides[4] = {};
    int m_destinationStrides[4] = {};
    uint32_t m_sourceCode = 0;
    uint32_t m_destinationCode = 0;
    BITMAPINFOHEADER m_source;
    BITMAPINFOHEADER m_destination;
    size_t m_sourceBytes = 0;
    size_t m_destinationBytes = 0;
};

ColorConverter* CreateColorConverter();
bool ColorConverterSetup(ColorConverter* converter, const BITMAPINFOHEADER& source,
                         const BITMAPINFOHEADER& destination);
bool ColorConverterConvert(ColorConverter* converter, const uint8_t* source, size_t sourceLength,
                           uint8_t* destination, size_t destinationLength);
void DestroyColorConverter(ColorConverter*& converter);
