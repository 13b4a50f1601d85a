#include "PlayVideoWnd.h"

#include "PlayerEngine.h"
#include "PlayerMessageBox.h"
#include "RecordPlayer.h"
#include "SkinLanguage.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

namespace ostrel {

CPlayVideoWnd::CPlayVideoWnd(IPlayerEngine& engine, QWidget* parent) : QWidget(parent), m_engine(engine)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CPlayVideoWnd::event(QEvent* event)
{
    if (event->type() == WM_PLAYER_END) {
        if (m_onEnd)
            m_onEnd();
        return true;
    }
    if (event->type() == WM_PLAYER_ERROR) {
        if (m_onError)
            m_onError();
        ShowMessageBox(PackString(3009), 0);
        return true;
    }
    return QWidget::event(event);
}

void CPlayVideoWnd::SetProgressText(const QString& text)
{
    if (text == m_progress)
        return;
    const bool bandChanged = text.isEmpty() != m_progress.isEmpty();
    m_progress = text;
    // The panes give the band room, so that a conversion, which takes only
    // what the panes draw, never records the line.
    if (bandChanged)
        m_engine.SetWindowRect(PaneRect());
    update(QRect(0, height() - kProgressHeight, width(), kProgressHeight));
}

QRect CPlayVideoWnd::PaneRect() const
{
    if (m_progress.isEmpty())
        return rect();
    return QRect(0, 0, width(), std::max(0, height() - kProgressHeight));
}

void CPlayVideoWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_progress.isEmpty())
        return;
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, height() - kProgressHeight, width() - 16, kProgressHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, m_progress);
}

void CPlayVideoWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_engine.SetWindowRect(PaneRect());
}

void CPlayVideoWnd::keyPressEvent(QKeyEvent* event)
{
    // Escape and Enter would otherwise reach the dialog and close it.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QWidget::keyPressEvent(event);
}

void CPlayVideoWnd::closeEvent(QCloseEvent* event)
{
    // Full screen, this is the only window the user sees, the dialog hidden
    // behind it: closing it alone would leave the program running, and a
    // conversion writing, with nothing on the screen.
    if (isWindow() && m_onClose) {
        event->ignore();
        m_onClose();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace ostrel
