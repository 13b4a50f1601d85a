#include "CaptionButtons.h"

#include "SkinBitmap.h"
#include "SkinWindow.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

QEvent::Type SkinCommandEvent::Type()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

CCaptionButtons::CCaptionButtons(QWidget* owner, ICaptionWindow& window, const QMargins& grab)
    : m_owner(owner), m_window(window), m_grab(grab)
{
    owner->installEventFilter(this);
}

bool CCaptionButtons::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_owner)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        MousePress(*static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseMove:
        MouseMove(*static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonRelease:
        Relay(ToSysEvent(*static_cast<QMouseEvent*>(event)));
        return true;
    case QEvent::MouseButtonDblClick:
        if (const unsigned command = DoubleClickCommand(*static_cast<QMouseEvent*>(event)))
            m_window.OnCommand(command);
        return true;
    case QEvent::Leave:
        // The window still sees the mouse leave.
        Relay({SysMessage::MouseMove, QPoint(-100000, -100000)});
        return false;
    case QEvent::ToolTip:
        ShowToolTip(*static_cast<QHelpEvent*>(event));
        return true;
    default:
        if (event->type() == SkinCommandEvent::Type()) {
            m_window.OnCommand(static_cast<SkinCommandEvent*>(event)->CommandId());
            return true;
        }
        return false;
    }
}

void CCaptionButtons::Create(unsigned style, const CaptionButtonStrips& strips, CaptionButtonPlace close,
                             CaptionButtonPlace maximize, CaptionButtonPlace minimize,
                             const std::function<QImage(const QString&)>& load)
{
    m_style = style;
    m_placeClose = close;
    m_placeMax = maximize;
    m_placeMin = minimize;
    if (!(style & kStyleSysMenu))
        return;
    m_close.CreateFromImages(QRect(0, 0, close.width, close.bottom - close.top), this, kCmdClose,
                             CutStrip(load(strips.close)));
    if (!(style & (kStyleMinimizeBox | kStyleMaximizeBox)))
        return;
    if (!strips.maximize.isEmpty()) {
        m_max.CreateFromImages(QRect(0, 0, maximize.width, maximize.bottom - maximize.top), this,
                               kCmdMaximize, kCmdRestore, CutStrip(load(strips.maximize)),
                               CutStrip(load(strips.restore)));
        if (!(style & kStyleMaximizeBox))
            m_max.Enable(false);
    }
    m_min.CreateFromImages(QRect(0, 0, minimize.width, minimize.bottom - minimize.top), this, kCmdMinimize,
                           CutStrip(load(strips.minimize)));
    if (!(style & kStyleMinimizeBox))
        m_min.Enable(false);
}

void CCaptionButtons::Layout(int windowWidth)
{
    auto place = [windowWidth](CSysButton& button, const CaptionButtonPlace& at) {
        button.SetHitRect(QRect(windowWidth - at.fromRight - at.width, at.top, at.width, at.bottom - at.top));
    };
    if (!HasClose())
        return;
    place(m_close, m_placeClose);
    if (HasMaxMin()) {
        place(m_max, m_placeMax);
        place(m_min, m_placeMin);
    }
}

void CCaptionButtons::Draw(QPainter& painter, int windowWidth, int y)
{
    if (!HasClose())
        return;
    Layout(windowWidth);
    int x = windowWidth - m_close.ImageWidth() - 1;
    m_close.Draw(x, y, painter);
    if (!HasMaxMin())
        return;
    x -= m_max.ImageWidth();
    m_max.Draw(x, y, painter);
    x -= m_min.ImageWidth();
    m_min.Draw(x, y, painter);
}

void CCaptionButtons::Relay(const SysEvent& event)
{
    if (!HasClose())
        return;
    m_close.RelayEvent(event);
    if (HasMaxMin()) {
        m_max.RelayEvent(event);
        m_min.RelayEvent(event);
    }
}

bool CCaptionButtons::OnSize(SizeKind kind)
{
    bool swapped = false;
    auto toggle = [&] {
        m_max.Toggle();
        ++m_toggles;
        swapped = true;
    };
    switch (kind) {
    case SizeKind::Maximized:
        if (m_max.m_maximised)
            return false;
        if (!m_max.m_minimised)
            toggle();
        m_max.m_maximised = true;
        m_max.m_minimised = false;
        break;
    case SizeKind::Minimized:
        if (m_max.m_minimised)
            return false;
        if (!m_max.m_maximised)
            toggle();
        m_max.m_minimised = true;
        m_max.m_maximised = false;
        break;
    case SizeKind::Restored:
        if (!m_max.m_maximised && !m_max.m_minimised)
            return false;
        toggle();
        m_max.m_maximised = m_max.m_minimised = false;
        break;
    }
    if (m_owner)
        m_owner->update();
    return swapped;
}

CSysButton* CCaptionButtons::ButtonAt(const QPoint& point)
{
    for (CSysButton* b : {static_cast<CSysButton*>(&m_close), static_cast<CSysButton*>(&m_max), &m_min}) {
        if (b->GetCommandId() != 0 && b->HitRect().contains(point))
            return b;
    }
    return nullptr;
}

bool CCaptionButtons::IsAlive() const
{
    return !m_owner.isNull();
}

void CCaptionButtons::PostCommand(unsigned commandId)
{
    if (m_owner)
        QCoreApplication::postEvent(m_owner, new SkinCommandEvent(commandId));
}

void CCaptionButtons::RepaintButton(CSysButton&)
{
    if (m_owner)
        m_owner->update();
}

SysEvent ToSysEvent(const QMouseEvent& event)
{
    SysEvent out{SysMessage::MouseMove, event.position().toPoint()};
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        out.message = event.button() == Qt::LeftButton ? SysMessage::LButtonDown : SysMessage::MouseMove;
        break;
    case QEvent::MouseButtonRelease:
        out.message = event.button() == Qt::LeftButton ? SysMessage::LButtonUp : SysMessage::MouseMove;
        break;
    default:
        break;
    }
    return out;
}

void CCaptionButtons::Maximize()
{
    if (m_max.m_maximised || !m_owner)
        return;
    m_normalGeometry = m_owner->geometry();
    if (QScreen* s = m_owner->screen())
        m_owner->setGeometry(MaximisedGeometry(s->availableGeometry()));
    OnSize(SizeKind::Maximized);
}

void CCaptionButtons::Minimize()
{
    if (m_owner)
        m_owner->showMinimized();
    OnSize(SizeKind::Minimized);
}

void CCaptionButtons::Restore()
{
    if (!m_owner)
        return;
    if (m_owner->isMinimized())
        m_owner->showNormal();
    if (m_normalGeometry.isValid())
        m_owner->setGeometry(m_normalGeometry);
    OnSize(SizeKind::Restored);
}

void CCaptionButtons::ShowToolTip(const QHelpEvent& help)
{
    CSysButton* button = ButtonAt(help.pos());
    const QString tip = button ? m_window.ToolTipFor(button->GetCommandId()) : QString();
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help.globalPos(), tip, m_owner, button->HitRect());
}

void CCaptionButtons::MousePress(QMouseEvent& event)
{
    Relay(ToSysEvent(event));
    if (m_owner && event.button() == Qt::LeftButton && !CSysButton::CapturedButton())
        StartFrameDrag(m_owner, event.position().toPoint(), m_window.CaptionStrip(), m_grab);
}

void CCaptionButtons::MouseMove(QMouseEvent& event)
{
    Relay(ToSysEvent(event));
    if (m_owner && event.buttons() == Qt::NoButton)
        m_owner->setCursor(FrameCursor(FrameEdgesAt(m_owner, event.position().toPoint(), m_grab)));
}

unsigned CCaptionButtons::DoubleClickCommand(const QMouseEvent& event)
{
    const QPoint at = event.position().toPoint();
    if (event.button() != Qt::LeftButton || !(m_style & kStyleMaximizeBox) ||
        !m_window.CaptionStrip().contains(at) || ButtonAt(at))
        return 0;
    return m_max.m_maximised ? kCmdRestore : kCmdMaximize;
}
