#include "WBFrame.h"

#include <algorithm>

#include <QBuffer>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "Logger.h"

namespace {

// Zoomed page sizes and repaint areas stay inside what a widget and a painter take.
constexpr int64_t kCoordLimit = 1 << 24;

int ZoomCoord(int64_t v, int zoom, int base)
{
    if (base <= 0)
        return 0;
    return static_cast<int>(std::clamp<int64_t>(v * zoom / base, -kCoordLimit, kCoordLimit));
}

// A picture whose header claims more pixels than this is not decoded.
constexpr int64_t kMaxPicturePixels = int64_t{64} << 20;

} // namespace

// --- TWBView -----------------------------------------------------------------

TWBView::TWBView(TWBFrame& frame, QWidget* parent) : QAbstractScrollArea(parent), m_frame(frame)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    SetScrollSize(100, 100);
}

bool TWBView::Init(const std::string& name, uint32_t pageId, int width, int height, int subPages)
{
    m_name = name;
    m_pageId = pageId;
    m_width = width;
    m_height = height;
    m_effZoom = m_frame.Zoom();
    m_effBase = m_frame.ZoomBase();
    SetScrollSize(m_effZoom, m_effBase);
    return m_store.Init(subPages);
}

void TWBView::SetScrollSize(int zoom, int base)
{
    if (m_width > 0 && m_height > 0)
        m_scrollSize = QSize(ZoomCoord(m_width, zoom, base), ZoomCoord(m_height, zoom, base));
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, m_scrollSize.width() - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, m_scrollSize.height() - view.height()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
}

QPoint TWBView::ScrollPos() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void TWBView::ParseData(std::span<const uint8_t> data)
{
    const WBRepaint repaint = m_store.Apply(data, m_subPage);
    if (!repaint.area.IsEmpty())
        Repaint(repaint.area, repaint.erase);
}

void TWBView::Repaint(const WBRect& pageArea, bool erase)
{
    const int zoom = m_frame.Zoom(), base = m_frame.ZoomBase();
    const QPoint scroll = ScrollPos();
    const WBRect window{ZoomCoord(pageArea.left, zoom, base) - scroll.x(),
                        ZoomCoord(pageArea.top, zoom, base) - scroll.y(),
                        ZoomCoord(pageArea.right, zoom, base) - scroll.x(),
                        ZoomCoord(pageArea.bottom, zoom, base) - scroll.y()};
    const QRect area = window.ToQRect();
    if (onRepaint)
        onRepaint(area, erase);
    // Each repaint draws picture and objects over its whole area, so whether
    // the old contents are cleared first makes no difference to the result.
    viewport()->update(area);
}

void TWBView::RepaintAll()
{
    if (onRepaint)
        onRepaint(viewport()->rect(), true);
    viewport()->update();
}

bool TWBView::SelectSubPage(int index)
{
    if (index < 0 || index >= m_store.GetCount() || index == m_subPage)
        return false;
    m_background = QImage();
    m_subPage = index;
    RepaintAll();
    return true;
}

void TWBView::ApplyZoom()
{
    m_effZoom = m_frame.Zoom();
    m_effBase = m_frame.ZoomBase();
    if (m_effZoom == 100 && m_width > 0) {
        // At 100 the page and its picture fill the window's width.
        m_effZoom = static_cast<int>(
            std::clamp<int64_t>(int64_t{viewport()->width()} * 100 / m_width, 1, kCoordLimit));
        m_effBase = 100;
    }
    SetScrollSize(m_effZoom, m_effBase);
    m_background = QImage();
    RepaintAll();
}

bool TWBView::LoadBackground()
{
    IWhiteboardFiles* files = m_frame.Files();
    uint32_t length = 0;
    if (!files || !files->FindEmbeddedFile(m_pageId, static_cast<uint32_t>(m_subPage), length) || length == 0)
        return false;
    Logger* log = m_frame.Log();
    if (length > kMaxPictureBytes) {
        if (log)
            log->Print(0, "Whiteboard page %u: picture of %u bytes not read\n", m_pageId, length);
        return false;
    }
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!files->ReadEmbeddedFile(m_pageId, static_cast<uint32_t>(m_subPage),
                                 reinterpret_cast<uint8_t*>(bytes.data()), length))
        return false;
    const int64_t pixels = int64_t{m_scrollSize.width()} * m_scrollSize.height();
    if (m_scrollSize.isEmpty() || pixels > kMaxBackgroundPixels) {
        if (log)
            log->Print(0, "Whiteboard page %u: zoomed page of %d x %d too large for its picture\n", m_pageId,
                       m_scrollSize.width(), m_scrollSize.height());
        return false;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // BMP, PNG, JPEG and GIF decode here; a WMF or EMF picture has no reader,
    // so its page stays white under the objects.
    QImageReader reader(&buffer);
    // The size the header claims, checked here rather than by changing the
    // decoder's limit, which holds for the whole program.
    const QSize declared = reader.size();
    if (declared.isValid() && int64_t{declared.width()} * declared.height() > kMaxPicturePixels) {
        if (log)
            log->Print(0, "Whiteboard page %u: picture of %d x %d not decoded\n", m_pageId, declared.width(),
                       declared.height());
        return false;
    }
    const QImage picture = reader.read();
    if (picture.isNull())
        return false;
    QImage background(m_scrollSize, QImage::Format_RGB32);
    if (background.isNull())
        return false;
    background.fill(Qt::white);
    QPainter painter(&background);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(background.rect(), picture);
    painter.end();
    m_background = std::move(background);
    return true;
}

bool TWBView::DrawBackground(QPainter& painter, const QRect& area)
{
    if (m_background.isNull() && !LoadBackground()) {
        painter.fillRect(area, Qt::white);
        return false;
    }
    painter.drawImage(area.topLeft(), m_background, area);
    return true;
}

void TWBView::Render(QPainter& painter, const QRect& area)
{
    const TWBSubPage* list = m_store.GetSubPage(m_subPage);
    if (!list)
        return;
    const QRect cut = area.intersected(QRect(QPoint(0, 0), m_scrollSize));
    if (cut.isEmpty())
        return;
    painter.save();
    painter.setClipRect(cut);
    DrawBackground(painter, cut);
    const int zoom = m_frame.Zoom(), base = m_frame.ZoomBase();
    for (const auto& obj : *list) {
        if (zoom == base)
            obj->Draw(painter);
        else
            obj->DrawScaled(painter, zoom, base);
    }
    painter.restore();
}

void TWBView::Paint(const QRect& windowArea)
{
    QPainter window(viewport());
    // Outside the page the window is black.
    window.fillRect(windowArea, Qt::black);
    const QPoint scroll = ScrollPos();
    const QRect area = windowArea.translated(scroll).intersected(QRect(QPoint(0, 0), m_scrollSize));
    if (area.isEmpty() || !m_store.GetSubPage(m_subPage))
        return;
    // Drawn off screen and copied in one go, so that a repaint does not flicker.
    QImage offscreen(area.size(), QImage::Format_RGB32);
    if (offscreen.isNull()) {
        window.translate(-scroll);
        Render(window, area);
        return;
    }
    QPainter painter(&offscreen);
    painter.translate(-area.topLeft());
    Render(painter, area);
    painter.end();
    window.drawImage(area.topLeft() - scroll, offscreen);
}

bool TWBView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        Paint(static_cast<QPaintEvent*>(event)->rect());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TWBView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_frame.Zoom() == 100 && m_width >= 1 && m_height >= 1)
        ApplyZoom();
    else
        SetScrollSize(m_effZoom, m_effBase);
}

void TWBView::hideEvent(QHideEvent* event)
{
    m_background = QImage();
    QAbstractScrollArea::hideEvent(event);
}

void TWBView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// --- TWBViewManView ----------------------------------------------------------

TWBViewManView::TWBViewManView(TWBFrame& frame, QWidget* parent) : QWidget(parent), m_frame(frame)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
}

TWBViewManView::~TWBViewManView() = default;

TWBView* TWBViewManView::CreatePage(uint32_t pageId, const std::string& name, int width, int height,
                                    int subPages)
{
    auto page = std::make_unique<TWBView>(m_frame, this);
    page->hide();
    page->setGeometry(rect());
    if (!page->Init(name, pageId, width, height, subPages))
        return nullptr;
    m_pages.push_back(std::move(page));
    return m_pages.back().get();
}

void TWBViewManView::SelectPage(uint32_t pageId)
{
    // With several pages of the id the last of them ends up shown.
    for (auto& page : m_pages) {
        if (page->PageId() != pageId || page.get() == m_current)
            continue;
        if (m_current)
            m_current->hide();
        m_current = page.get();
        m_current->setGeometry(rect());
        m_current->show();
    }
}

bool TWBViewManView::DeletePage(uint32_t pageId)
{
    auto it =
        std::find_if(m_pages.begin(), m_pages.end(), [&](const auto& p) { return p->PageId() == pageId; });
    if (it == m_pages.end())
        return false;
    if (it->get() == m_current)
        m_current = nullptr;
    m_pages.erase(it);
    return true;
}

void TWBViewManView::RemoveAllPages()
{
    m_current = nullptr;
    m_pages.clear();
    update();
}

TWBView* TWBViewManView::FindPage(uint32_t pageId)
{
    for (auto& page : m_pages)
        if (page->PageId() == pageId)
            return page.get();
    return nullptr;
}

void TWBViewManView::ApplyZoom()
{
    for (auto& page : m_pages)
        page->ApplyZoom();
}

void TWBViewManView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_current)
        m_current->setGeometry(rect());
}

// --- TWBFrame ----------------------------------------------------------------

TWBFrame::TWBFrame(QWidget* owner, Logger* log)
    : QWidget(owner), m_log(log), m_manager(new TWBViewManView(*this, this))
{
    m_manager->setGeometry(rect());
    m_manager->show();
    // A child of the player's window shows with it.
    if (owner)
        show();
}

TWBFrame::~TWBFrame()
{
    // The pages read the frame's zoom until they are gone.
    delete m_manager;
}

size_t TWBFrame::ParseBoardData(const uint8_t* data, size_t length)
{
    if (!data || length == 0)
        return 0;
    return ReplayBoardRecord(std::span<const uint8_t>(data, length), *this, m_log);
}

void TWBFrame::Reset()
{
    m_manager->RemoveAllPages();
    update();
}

bool TWBFrame::event(QEvent* event)
{
    if (event->type() == kWBDataEvent) {
        const auto& payload = static_cast<TWBDataEvent*>(event)->Payload();
        ParseBoardData(payload.data(), payload.size());
        return true;
    }
    if (event->type() == kWBResetEvent) {
        Reset();
        return true;
    }
    return QWidget::event(event);
}

void TWBFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_manager->setGeometry(rect());
}

void TWBFrame::OnPageData(uint32_t pageId, std::span<const uint8_t> data)
{
    if (TWBView* page = m_manager->FindPage(pageId))
        page->ParseData(data);
}

void TWBFrame::OnNewPage(uint32_t pageId, const std::string& name, int width, int height, int subPages)
{
    if (m_manager->CreatePage(pageId, name, width, height, subPages))
        m_manager->SelectPage(pageId);
}

void TWBFrame::OnDeletePage(uint32_t pageId)
{
    m_manager->DeletePage(pageId);
}

void TWBFrame::OnSelectPage(uint32_t pageId)
{
    m_manager->SelectPage(pageId);
}

void TWBFrame::OnZoom(int zoom, int base)
{
    if (base != 100 || zoom < 25 || zoom > 400 || (zoom == m_zoom && base == m_zoomBase))
        return;
    m_zoom = zoom;
    m_zoomBase = base;
    m_manager->ApplyZoom();
}

void TWBFrame::OnSubPage(uint32_t pageId, int index)
{
    if (TWBView* page = m_manager->FindPage(pageId))
        page->SelectSubPage(index);
}
