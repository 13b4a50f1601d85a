#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QRect>

// Little-endian byte strings laid out by hand, the oracle the recorded layouts are checked against.
class Bytes
{
public:
    Bytes& u8(uint8_t v)
    {
        m_b.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& raw(const std::vector<uint8_t>& v)
    {
        m_b.insert(m_b.end(), v.begin(), v.end());
        return *this;
    }
    Bytes& text(const std::string& s)
    {
        m_b.insert(m_b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& zeros(size_t n)
    {
        m_b.insert(m_b.end(), n, 0);
        return *this;
    }
    const std::vector<uint8_t>& get() const { return m_b; }
    operator const std::vector<uint8_t>&() const { return m_b; }
    size_t size() const { return m_b.size(); }

private:
    std::vector<uint8_t> m_b;
};

// Object data of each recorded kind.
inline std::vector<uint8_t> LineData(uint32_t color, uint8_t style, uint8_t width, int x0, int y0, int x1,
                                     int y1)
{
    return Bytes().u32(color).u8(style).u8(width).i32(x0).i32(y0).i32(x1).i32(y1);
}
inline std::vector<uint8_t> BoxData(uint32_t color, uint8_t style, uint8_t width, int l, int t, int r, int b)
{
    return Bytes().u32(color).u8(style).u8(width).i32(l).i32(t).i32(r).i32(b);
}
inline std::vector<uint8_t> FillData(uint32_t color, uint8_t fill, int l, int t, int r, int b)
{
    return Bytes().u32(color).u8(fill).i32(l).i32(t).i32(r).i32(b);
}
inline std::vector<uint8_t> PolyData(uint32_t color, uint8_t style, uint8_t width,
                                     std::initializer_list<std::pair<int, int>> points)
{
    Bytes b;
    b.u32(color).u8(style).u8(width).u32(static_cast<uint32_t>(points.size()));
    for (auto [x, y] : points)
        b.i32(x).i32(y);
    return b;
}
// A LOGFONT of the height, weight 400 and the face name.
inline std::vector<uint8_t> LogFont(int32_t height, const std::string& face = "DejaVu Sans")
{
    Bytes b;
    b.i32(height).zeros(12).i32(400).zeros(8);
    std::string name = face;
    name.resize(32, '\0');
    b.text(name);
    return b;
}
inline std::vector<uint8_t> TextData(uint32_t color, int height, int l, int t, int r, int b,
                                     const std::string& text)
{
    return Bytes()
        .u32(color)
        .raw(LogFont(height))
        .u16(static_cast<uint16_t>(text.size()))
        .i32(l)
        .i32(t)
        .i32(r)
        .i32(b)
        .text(text);
}
inline std::vector<uint8_t> IconData(uint32_t id, int x, int y)
{
    return Bytes().u32(id).i32(x).i32(y);
}

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "brisel_whiteboard_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline QImage WhiteImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The smallest rectangle holding every pixel that is not white; null when there is none.
inline QRect InkBounds(const QImage& image)
{
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                r = r.united(QRect(x, y, 1, 1));
    return r;
}

inline int CountPixels(const QImage& image, QRgb color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == color;
    return n;
}
