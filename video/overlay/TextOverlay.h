#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "OverlayPaint.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

// A text drawn into pictures in a fixed colour: the UTF-8 text is turned into
// a one-byte-per-pixel mask once, when it is set, and each picture gets the
// masked pixels painted.
class TextOverlay
{
public:
    static constexpr int kPixelSize = 16;

    // Without a font file, fontconfig's sans-serif that covers the text is used.
    explicit TextOverlay(const char* fontFile = nullptr);
    virtual ~TextOverlay();
    TextOverlay(const TextOverlay&) = delete;
    TextOverlay& operator=(const TextOverlay&) = delete;

    // A null text clears the mask, so nothing is drawn.
    void SetText(const char* text);
    void SetTextAt(const char* text, int x, int y);
    void SetFormat(const BITMAPINFOHEADER& format);
    void Draw(uint8_t* picture, size_t length);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int X() const { return m_x; }
    int Y() const { return m_y; }

private:
    bool OpenFace(const std::vector<uint32_t>& codes);
    void BuildMask(const char* text);

    std::string m_fontFile;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    std::string m_faceFile;
    int m_faceIndex = -1;
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_mask; // rows from the top
    OverlayPaint m_paint;
    int m_x = 0;
    int m_y = 0;
    bool m_positionSet = false;
    bool m_formatKnown = false;
    RelativePosition m_relative;
};
