#include "TextOverlay.h"

#include <algorithm>
#include <cstring>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

std::vector<uint32_t> DecodeUtf8(const char* text, size_t length)
{
    std::vector<uint32_t> codes;
    const auto* bytes = reinterpret_cast<const FcChar8*>(text);
    size_t at = 0;
    while (at < length) {
        FcChar32 code = 0;
        const int used = FcUtf8ToUcs4(bytes + at, &code, static_cast<int>(length - at));
        if (used <= 0) {
            codes.push_back(0xFFFD);
            ++at;
            continue;
        }
        codes.push_back(code);
        at += static_cast<size_t>(used);
    }
    return codes;
}

} // namespace

TextOverlay::TextOverlay(const char* fontFile) : m_fontFile(fontFile ? fontFile : "")
{
    if (FT_Init_FreeType(&m_library) != 0)
        m_library = nullptr;
}

TextOverlay::~TextOverlay()
{
    if (m_face)
        FT_Done_Face(m_face);
    if (m_library)
        FT_Done_FreeType(m_library);
}

bool TextOverlay::OpenFace(const std::vector<uint32_t>& codes)
{
    if (!m_library)
        return false;
    std::string file = m_fontFile;
    int index = 0;
    if (file.empty()) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        FcCharSet* charset = FcCharSetCreate();
        for (uint32_t code : codes)
            FcCharSetAddChar(charset, code);
        FcPatternAddCharSet(pattern, FC_CHARSET, charset);
        FcCharSetDestroy(charset);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match)
            return false;
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternDestroy(match);
    }
    if (m_face && file == m_faceFile && index == m_faceIndex)
        return true;
    if (m_face)
        FT_Done_Face(m_face);
    m_face = nullptr;
    if (file.empty() || FT_New_Face(m_library, file.c_str(), index, &m_face) != 0) {
        m_face = nullptr;
        return false;
    }
    FT_Set_Pixel_Sizes(m_face, 0, kPixelSize);
    m_faceFile = file;
    m_faceIndex = index;
    return true;
}

void TextOverlay::BuildMask(const char* text)
{
    m_mask.clear();
    m_width = m_height = 0;
    if (!text)
        return;
    // Lines end at line feeds; a final line feed starts no empty line.
    std::vector<std::vector<uint32_t>> lines(1);
    std::vector<uint32_t> all = DecodeUtf8(text, std::strlen(text));
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\n') {
            if (i + 1 < all.size())
                lines.emplace_back();
        } else {
            lines.back().push_back(all[i]);
        }
    }
    if (!OpenFace(all))
        return;
    const int lineHeight = static_cast<int>((m_face->size->metrics.height + 63) >> 6);
    const int ascender = static_cast<int>((m_face->size->metrics.ascender + 63) >> 6);
    int widest = 0;
    for (const auto& line : lines) {
        long advance = 0;
        for (uint32_t code : line)
            if (FT_Load_Char(m_face, code, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0)
                advance += m_face->glyph->advance.x;
        widest = std::max(widest, static_cast<int>((advance + 63) >> 6));
    }
    if (widest == 0)
        return;
    m_width = (widest + 1) & ~1;
    m_height = lineHeight * static_cast<int>(lines.size());
    m_mask.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0);
    for (size_t n = 0; n < lines.size(); ++n) {
        long pen = 0;
        const int baseline = static_cast<int>(n) * lineHeight + ascender;
        for (uint32_t code : lines[n]) {
            if (FT_Load_Char(m_face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
                continue;
            const FT_GlyphSlot glyph = m_face->glyph;
            const FT_Bitmap& bitmap = glyph->bitmap;
            const int left = static_cast<int>(pen >> 6) + glyph->bitmap_left;
            const int top = baseline - glyph->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                const int y = top + static_cast<int>(row);
                if (y < 0 || y >= m_height)
                    continue;
                const uint8_t* bits = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
                for (unsigned column = 0; column < bitmap.width; ++column) {
                    const int x = left + static_cast<int>(column);
                    if (x < 0 || x >= m_width)
                        continue;
                    const bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                        ? (bits[column >> 3] & (0x80 >> (column & 7))) != 0
                                        : bits[column] >= 128;
                    if (on)
                        m_mask[static_cast<size_t>(y) * static_cast<size_t>(m_width) +
                               static_cast<size_t>(x)] = 1;
                }
            }
            pen += glyph->advance.x;
        }
    }
}

void TextOverlay::SetText(const char* text)
{
    BuildMask(text);
}

void TextOverlay::SetTextAt(const char* text, int x, int y)
{
    BuildMask(text);
    m_x = x;
    m_y = y;
    m_positionSet = true;
    if (m_formatKnown)
        m_relative.Apply(m_x, m_y, m_paint.width, m_paint.height, m_width, m_height);
}

void TextOverlay::SetFormat(const BITMAPINFOHEADER& format)
{
    m_paint = OverlayPaint::For(format);
    m_formatKnown = true;
    if (m_positionSet)
        m_relative.Apply(m_x, m_y, format.biWidth, static_cast<int>(std::abs(format.biHeight)), m_width,
                         m_height);
}

void TextOverlay::Draw(uint8_t* picture, size_t length)
{
    const OverlayPaint& p = m_paint;
    if (p.kind == OverlayPaint::Kind::None || m_mask.empty() || !picture || length < p.pictureBytes)
        return;
    const int visibleWidth = std::min(m_width, p.width);
    const int visibleHeight = std::min(m_height, p.height);
    const int left = OverlayLeft(m_x, visibleWidth, p.width);
    const int top = OverlayLeft(m_y, visibleHeight, p.height);
    for (int row = 0; row < visibleHeight; ++row) {
        const uint8_t* mask = m_mask.data() + static_cast<size_t>(row) * static_cast<size_t>(m_width);
        for (int column = 0; column < visibleWidth; ++column) {
            if (!mask[column])
                continue;
            const int x = left + column;
            uint8_t* pixel = p.Pixel(picture, x, top + row);
            switch (p.kind) {
            case OverlayPaint::Kind::Rgb24:
                pixel[0] = 255;
                pixel[1] = 0;
                pixel[2] = 0;
                break;
            case OverlayPaint::Kind::Rgb32:
                pixel[0] = 255;
                pixel[1] = pixel[2] = pixel[3] = 0;
                break;
            case OverlayPaint::Kind::Rgb16:
                pixel[0] = 255;
                pixel[1] = 0;
                break;
            case OverlayPaint::Kind::Yuy2:
                pixel[0] = 0x23;
                pixel[1] = (x & 1) ? 0x6E : 0xED;
                break;
            case OverlayPaint::Kind::Uyvy:
                pixel[0] = (x & 1) ? 0x6E : 0xED;
                pixel[1] = 0x23;
                break;
            case OverlayPaint::Kind::None:
                break;
            }
        }
    }
}
