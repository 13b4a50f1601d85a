#include "ImageButton.h"

#include "PlayerSkin.h"

#include <QGuiApplication>
#include <QPainter>

namespace ostrel {

CImageButton::CImageButton(QWidget* parent) : QPushButton(parent)
{}

QImage CImageButton::MakeMask(const QImage& picture, QRgb transparent)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QImage mask(rgb.size(), QImage::Format_RGB32);
    if (mask.isNull())
        return {};
    const QRgb key = transparent | 0xFF000000;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = (in[x] | 0xFF000000) == key ? 0xFFFFFFFF : 0xFF000000;
    }
    return mask;
}

namespace {
// Each pixel that is not the transparent colour through `change`.
template <typename Change> QImage MapOpaque(const QImage& picture, QRgb transparent, Change change)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb key = transparent | 0xFF000000;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] | 0xFF000000) != key)
                line[x] = change(line[x]);
    }
    return out;
}
} // namespace

QImage CImageButton::BlackenTransparent(const QImage& picture, QRgb transparent)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb key = transparent | 0xFF000000;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] | 0xFF000000) == key)
                line[x] = 0xFF000000;
    }
    return out;
}

QImage CImageButton::GreyCopy(const QImage& picture, QRgb transparent)
{
    return MapOpaque(picture, transparent, [](QRgb c) {
        // In thousandths, so that truncation is exact where doubles would
        // land a hair under a whole number.
        const int grey = (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000;
        return qRgb(grey, grey, grey);
    });
}

QImage CImageButton::DarkerCopy(const QImage& picture, QRgb transparent)
{
    return MapOpaque(picture, transparent, [](QRgb c) {
        auto dim = [](int v) { return v * 3 / 4; }; // c - c x 0.25, truncated
        return qRgb(dim(qRed(c)), dim(qGreen(c)), dim(qBlue(c)));
    });
}

bool CImageButton::Prepare(Picture& picture, const QImage& image, QRgb transparent)
{
    picture.mask = MakeMask(image, transparent);
    if (picture.mask.isNull())
        return false;
    picture.image = BlackenTransparent(image, transparent);
    picture.transparent = transparent;
    return !picture.image.isNull();
}

void CImageButton::FreePictures()
{
    m_in = Picture();
    m_out = Picture();
}

int CImageButton::SetBitmaps(int idIn, QRgb colourIn, int idOut, QRgb colourOut)
{
    const QImage in = LoadPlayerBitmap(idIn);
    QImage out;
    if (idOut == kGreyCopy || idOut == kDarkerCopy) {
        // The copies keep the transparent colour of "in".
        if (!in.isNull())
            out = idOut == kGreyCopy ? GreyCopy(in, colourIn) : DarkerCopy(in, colourIn);
        colourOut = colourIn;
    } else if (idOut != kNoPicture) {
        out = LoadPlayerBitmap(idOut);
        if (out.isNull()) {
            FreePictures();
            update();
            return kBadPicture;
        }
    }
    return SetBitmaps(in, colourIn, out, colourOut);
}

int CImageButton::SetBitmaps(const QImage& in, QRgb colourIn, const QImage& out, QRgb colourOut)
{
    FreePictures();
    int result = kOk;
    if (in.isNull())
        result = kBadPicture;
    else if (!Prepare(m_in, in, colourIn) || (!out.isNull() && !Prepare(m_out, out, colourOut)))
        result = kMaskFailed;
    if (result != kOk)
        FreePictures();
    update();
    return result;
}

int CImageButton::SetPressedStyle(int style, bool repaint)
{
    switch (style) {
    case 0:
        m_pressedOffset = QPoint(1, 1);
        break;
    case 1:
        m_pressedOffset = QPoint(0, 2);
        break;
    case 2:
        m_pressedOffset = QPoint(0, 0);
        break;
    default:
        return kBadStyle;
    }
    if (repaint)
        update();
    return kOk;
}

int CImageButton::SetBtnCursor(int id, bool repaint)
{
    unsetCursor();
    if (id == 0)
        return kOk;
    if (id != kHandCursor)
        return kBadPicture;
    setCursor(Qt::PointingHandCursor);
    if (repaint)
        update();
    return kOk;
}

void CImageButton::SetTooltipText(const QString& text, bool activate)
{
    if (text.isNull())
        return;
    setToolTip(activate ? text : QString());
}

void CImageButton::DrawTransparent(bool repaint)
{
    m_transparent = true;
    if (repaint)
        update();
}

void CImageButton::SizeToContent()
{
    if (HasInPicture())
        resize(m_in.image.size());
}

void CImageButton::SetCheckMode(bool on)
{
    m_checkMode = on;
}

void CImageButton::SetCheck(int state, bool repaint)
{
    if (!m_checkMode)
        return;
    m_checked = state == 1 || state == 2;
    if (repaint)
        update();
}

void CImageButton::nextCheckState()
{
    // A click toggles the tick in check-box mode; the click still reaches
    // whoever listens.
    if (m_checkMode) {
        m_checked = !m_checked;
        update();
    }
}

void CImageButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // Entering with the left button held elsewhere is not hovering.
    if ((QGuiApplication::mouseButtons() & Qt::LeftButton) && !m_mouseOver)
        return;
    if (!m_mouseOver) {
        m_mouseOver = true;
        update();
    }
}

void CImageButton::LeaveHover()
{
    if (m_mouseOver) {
        m_mouseOver = false;
        update();
    }
}

void CImageButton::leaveEvent(QEvent* event)
{
    LeaveHover();
    QPushButton::leaveEvent(event);
}

void CImageButton::focusOutEvent(QFocusEvent* event)
{
    LeaveHover();
    QPushButton::focusOutEvent(event);
}

void CImageButton::changeEvent(QEvent* event)
{
    // Being disabled or the window losing activation ends the hover; a
    // disabled button's focus has already moved on to the next one.
    if ((event->type() == QEvent::EnabledChange && !isEnabled()) ||
        (event->type() == QEvent::ActivationChange && !isActiveWindow()))
        LeaveHover();
    QPushButton::changeEvent(event);
}

void CImageButton::DrawPicture(QPainter& p, const Picture& picture, const QPoint& at, bool disabled) const
{
    if (disabled) {
        // Embossed: the picture over white, every pixel that is not white
        // drawn as highlight one pixel down-right, then as shadow in place.
        // The system's 3-D colours, whatever the button's own state.
        const QColor highlight = palette().color(QPalette::Active, QPalette::Light);
        const QColor shadow = palette().color(QPalette::Active, QPalette::Dark);
        QImage ink(picture.image.size(), QImage::Format_ARGB32);
        QImage light(picture.image.size(), QImage::Format_ARGB32);
        ink.fill(Qt::transparent);
        light.fill(Qt::transparent);
        for (int y = 0; y < picture.image.height(); ++y) {
            const QRgb* mask = reinterpret_cast<const QRgb*>(picture.mask.constScanLine(y));
            const QRgb* pix = reinterpret_cast<const QRgb*>(picture.image.constScanLine(y));
            for (int x = 0; x < picture.image.width(); ++x) {
                const QRgb onWhite = (mask[x] & 0xFFFFFF) ? 0xFFFFFFFF : pix[x];
                if ((onWhite & 0xFFFFFF) != 0xFFFFFF) {
                    ink.setPixel(x, y, shadow.rgba());
                    light.setPixel(x, y, highlight.rgba());
                }
            }
        }
        p.drawImage(at + QPoint(1, 1), light);
        p.drawImage(at, ink);
        return;
    }
    p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.drawImage(at, picture.mask);
    p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    p.drawImage(at, picture.image);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void CImageButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool disabled = !isEnabled();
    const bool pressed = isDown() || (m_checkMode && m_checked);
    const QRect item = rect();
    if (!m_transparent)
        p.fillRect(item, palette().color(QPalette::Button));
    if (HasInPicture()) {
        const bool useOut = !m_out.image.isNull() && !pressed && (m_checkMode || !m_mouseOver);
        const QPoint at = item.topLeft() + (pressed && !m_checkMode ? m_pressedOffset : QPoint());
        DrawPicture(p, useOut ? m_out : m_in, at, disabled);
    }
    const QString caption = text();
    if (caption.isEmpty())
        return;
    QRect captionRect = item.translated(pressed && !m_checkMode ? m_pressedOffset : QPoint());
    const int flags = Qt::TextWordWrap | Qt::AlignHCenter;
    QRect measured = p.boundingRect(captionRect, flags, caption);
    measured.moveCenter(captionRect.center());
    p.setFont(font());
    if (disabled) {
        p.setPen(palette().color(QPalette::Active, QPalette::Light));
        p.drawText(measured.translated(1, 1), flags, caption);
        p.setPen(palette().color(QPalette::Active, QPalette::Dark));
    } else {
        p.setPen(palette().color(QPalette::ButtonText));
    }
    p.drawText(measured, flags, caption);
}

} // namespace ostrel
