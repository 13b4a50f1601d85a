#include "ColorConverter.h"

#include <cstdlib>

#include "ColorSpace.h"
#include "CpuFeatures.h"

namespace {
// Pictures beyond this many bytes are refused, so that no row or plane offset overflows.
constexpr size_t kMaxPictureBytes = 0x7FFFFFFF;
} // namespace

ColorConverter::~ColorConverter() = default;

size_t ColorConverter::PictureBytes(const BITMAPINFOHEADER& format)
{
    uint32_t code = 0;
    int strides[4];
    if (!FormatToColorSpace(format, code, strides) || strides[0] <= 0 || format.biHeight == 0 ||
        format.biWidth <= 0)
        return 0;
    const ColorSpaceInfo* info = GetColorSpaceInfo(code);
    const size_t height = static_cast<size_t>(std::llabs(format.biHeight));
    const size_t stride = static_cast<size_t>(strides[0]);
    size_t total = stride * height;
    if (csp::IsPlanarYuv(code)) {
        for (int i = 1; i < info->planes; ++i)
            total += (height >> info->shiftY[i]) * (stride >> info->shiftX[i]);
    }
    return total <= kMaxPictureBytes ? total : 0;
}

bool ColorConverter::Setup(const BITMAPINFOHEADER& source, const BITMAPINFOHEADER& destination)
{
    m_source = source;
    m_destination = destination;
    m_convert.reset();
    m_sourceBytes = m_destinationBytes = 0;
    FormatToColorSpace(source, m_sourceCode, m_sourceStrides);
    FormatToColorSpace(destination, m_destinationCode, m_destinationStrides);
    const size_t sourceBytes = PictureBytes(source);
    const size_t destinationBytes = PictureBytes(destination);
    if (!sourceBytes || !destinationBytes || source.biWidth != destination.biWidth ||
        std::llabs(source.biHeight) != std::llabs(destination.biHeight))
        return false;
    m_sourceBytes = sourceBytes;
    m_destinationBytes = destinationBytes;
    m_convert = std::make_unique<ColorConvert>(source.biWidth, static_cast<int>(std::llabs(source.biHeight)));
    return true;
}

bool ColorConverter::Convert(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                             size_t destinationLength)
{
    if (!m_convert || !source || !destination || sourceLength < m_sourceBytes ||
        destinationLength < m_destinationBytes)
        return false;
    if (m_source.biCompression == m_destination.biCompression &&
        m_source.biBitCount == m_destination.biBitCount &&
        (m_source.biHeight < 0) == (m_destination.biHeight < 0)) {
        cpu::FastCopy(destination, source, m_sourceBytes);
        return true;
    }
    const uint8_t* in[4] = {source, nullptr, nullptr, nullptr};
    uint8_t* out[4] = {destination, nullptr, nullptr, nullptr};
    return m_convert->Convert(m_sourceCode, in, m_sourceStrides, m_destinationCode, out,
                              m_destinationStrides) > 0;
}

ColorConverter* CreateColorConverter()
{
    return new ColorConverter;
}

bool ColorConverterSetup(ColorConverter* converter, const BITMAPINFOHEADER& source,
                         const BITMAPINFOHEADER& destination)
{
    return converter && converter->Setup(source, destination);
}

bool ColorConverterConvert(ColorConverter* converter, const uint8_t* source, size_t sourceLength,
                           uint8_t* destination, size_t destinationLength)
{
    return converter && converter->Convert(source, sourceLength, destination, destinationLength);
}

void DestroyColorConverter(ColorConverter*& converter)
{
    delete converter;
    converter = nullptr;
}
