#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ImageOverlay.h"
#include "TextOverlay.h"

// Texts and bitmaps placed at points of the picture, each identified by its
// kind and its exact point. Texts are drawn before bitmaps, each kind in the
// order added.
class OverlayList
{
public:
    explicit OverlayList(Logger* log = nullptr, const char* fontFile = nullptr);
    virtual ~OverlayList();
    OverlayList(const OverlayList&) = delete;
    OverlayList& operator=(const OverlayList&) = delete;

    // Replaces the text at (x, y); a null text only removes it.
    void AddText(const char* text, int x, int y);
    // Replaces the bitmap at (x, y); a null or unreadable file only removes it.
    void AddImage(const char* file, int x, int y);
    void SetFormat(const BITMAPINFOHEADER& format);
    void DrawAll(uint8_t* picture, size_t length);
    void Clear();
    size_t Count() const;

    static int FileExists(const char* path);

private:
    template <class T> struct Entry
    {
        int x;
        int y;
        std::unique_ptr<T> overlay;
    };

    mutable std::mutex m_lock;
    Logger* m_log;
    std::string m_fontFile;
    std::list<Entry<TextOverlay>> m_texts;
    std::list<Entry<ImageOverlay>> m_images;
    std::optional<BITMAPINFOHEADER> m_format;
};
