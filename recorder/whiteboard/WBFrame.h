#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QImage>
#include <QWidget>

#include "WBBoardRecord.h"
#include "WBPageData.h"

class Logger;
class TWBFrame;

// The embedded files of the recording being played: a page's pictures are
// files whose ids are (page id, sub-page index).
class IWhiteboardFiles
{
public:
    virtual ~IWhiteboardFiles() = default;
    // False when the recording holds no file with both ids.
    virtual bool FindEmbeddedFile(uint32_t id1, uint32_t id2, uint32_t& length) = 0;
    // Fills exactly `size` bytes; false on any shorter read.
    virtual bool ReadEmbeddedFile(uint32_t id1, uint32_t id2, uint8_t* buffer, uint32_t size) = 0;
};

// The events the play thread posts to the frame: a record's payload (a copy)
// and the reset before a seek replays the whiteboard from the start.
inline constexpr QEvent::Type kWBDataEvent = static_cast<QEvent::Type>(QEvent::User + 500);
inline constexpr QEvent::Type kWBResetEvent = static_cast<QEvent::Type>(QEvent::User + 501);

class TWBDataEvent : public QEvent
{
public:
    explicit TWBDataEvent(std::vector<uint8_t> payload) : QEvent(kWBDataEvent), m_payload(std::move(payload))
    {}
    const std::vector<uint8_t>& Payload() const { return m_payload; }

private:
    std::vector<uint8_t> m_payload;
};

// One page: its objects, its current sub-page and the picture under them.
class TWBView : public QAbstractScrollArea
{
public:
    // A page picture longer than this is not read.
    static constexpr uint32_t kMaxPictureBytes = 32u << 20;
    // The zoomed page's picture is kept only up to this many pixels.
    static constexpr int64_t kMaxBackgroundPixels = int64_t{64} << 20;

    TWBView(TWBFrame& frame, QWidget* parent);

    bool Init(const std::string& name, uint32_t pageId, int width, int height, int subPages);
    // Applies one page-data operation and repaints what it changed.
    void ParseData(std::span<const uint8_t> data);
    bool SelectSubPage(int index);
    void ApplyZoom();
    bool LoadBackground();
    // Copies the area (zoomed page coordinates) of the picture; false when there is none.
    bool DrawBackground(QPainter& painter, const QRect& area);
    // Draws the area (zoomed page coordinates) of the current sub-page: picture, then objects.
    void Render(QPainter& painter, const QRect& area);

    uint32_t PageId() const { return m_pageId; }
    const std::string& Name() const { return m_name; }
    int CurrentSubPage() const { return m_subPage; }
    QSize ScrollSize() const { return m_scrollSize; }
    bool HasBackground() const { return !m_background.isNull(); }
    TWBPageData& Store() { return m_store; }

    // Called with every area the page asks to repaint (window coordinates) and
    // whether the old contents must be cleared first.
    std::function<void(const QRect&, bool erase)> onRepaint;

protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void SetScrollSize(int zoom, int base);
    void Repaint(const WBRect& pageArea, bool erase);
    void RepaintAll();
    void Paint(const QRect& windowArea);
    QPoint ScrollPos() const;

    TWBFrame& m_frame;
    TWBPageData m_store;
    std::string m_name;
    uint32_t m_pageId = 0;
    int m_subPage = 0;
    int m_width = 0;
    int m_height = 0;
    int m_effZoom = 100;
    int m_effBase = 100;
    QSize m_scrollSize{600, 800};
    QImage m_background;
};

// The pages, in the order they were made, and the one shown.
class TWBViewManView : public QWidget
{
public:
    TWBViewManView(TWBFrame& frame, QWidget* parent);
    ~TWBViewManView() override;

    TWBView* CreatePage(uint32_t pageId, const std::string& name, int width, int height, int subPages);
    void SelectPage(uint32_t pageId);
    bool DeletePage(uint32_t pageId);
    void RemoveAllPages();
    TWBView* FindPage(uint32_t pageId);
    void ApplyZoom();
    TWBView* CurrentPage() const { return m_current; }
    size_t PageCount() const { return m_pages.size(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TWBFrame& m_frame;
    std::vector<std::unique_ptr<TWBView>> m_pages;
    TWBView* m_current = nullptr;
};

// The whiteboard of a recording being played, a child of the player's window.
class TWBFrame : public QWidget, private IWBBoard
{
public:
    explicit TWBFrame(QWidget* owner, Logger* log = nullptr);
    ~TWBFrame() override;

    // Replays one whiteboard record; gives the bytes consumed.
    size_t ParseBoardData(const uint8_t* data, size_t length);
    // Removes every page (before a seek replays the whiteboard from the start).
    void Reset();

    void SetFiles(IWhiteboardFiles* files) { m_files = files; }
    IWhiteboardFiles* Files() const { return m_files; }
    Logger* Log() const { return m_log; }
    int Zoom() const { return m_zoom; }
    int ZoomBase() const { return m_zoomBase; }
    TWBViewManView& Manager() { return *m_manager; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnPageData(uint32_t pageId, std::span<const uint8_t> data) override;
    void OnNewPage(uint32_t pageId, const std::string& name, int width, int height, int subPages) override;
    void OnDeletePage(uint32_t pageId) override;
    void OnSelectPage(uint32_t pageId) override;
    void OnZoom(int zoom, int base) override;
    void OnSubPage(uint32_t pageId, int index) override;

    Logger* m_log;
    IWhiteboardFiles* m_files = nullptr;
    int m_zoom = 100;
    int m_zoomBase = 100;
    TWBViewManView* m_manager;
};
