#include "PlayVideoWnd.h"

#include "PlayerEngine.h"
#include "PlayerMessageBox.h"
#include "RecordPlayer.h"
#include "SkinLanguage.h"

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
        ShowMessageBox(PackString(3009), 0);
        return true;
    }
    return QWidget::event(event);
}

void CPlayVideoWnd::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void CPlayVideoWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_engine.SetWindowRect(rect());
}

void CPlayVideoWnd::keyPressEvent(QKeyEvent* event)
{
    // Escape and Enter would otherwise reach the dialog and close it.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QWidget::keyPressEvent(event);
}

} // namespace ostrel
